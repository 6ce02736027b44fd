#pragma once
// The title screen: the version, the three settings and the way into the game.
//
// When created it shows the stored settings on its toggles, writing "SFX_ON" and "Music_ON"
// back as exactly 1 or 0 (so after the first start both keys exist); "Shadows_OFF" is only
// read. A toggle stores its key whenever its value changes. Start fades the screen to black,
// 0.05 of alpha a frame (20 frames), and loads "MainMenu" on the next; a second press while
// it runs does nothing. Exit waits a second for its click to be heard and quits. The title is
// the first screen, so the back key leaves the game as Exit does: once, and not while Start
// is fading into the menu.
//
// Build the object inactive, set the fields, then switch it on: the settings are applied
// when it wakes.
#include "platform/runtime/component.h"

namespace platform {
class Image;
class Text;
class Toggle;
class AudioSourceComponent;
}  // namespace platform

class ButtonsTitle : public platform::Behaviour<ButtonsTitle> {
  public:
    static constexpr float kFadeStep = 0.05f;
    static constexpr double kExitDelay = 1.0;
    /// What a button of the title sounds like (played through the scene's AudioManager).
    static constexpr const char* kButtonSound = "Next";

    platform::Toggle* tSFX = nullptr;
    platform::Toggle* tSMusic = nullptr;
    platform::Toggle* tShadows = nullptr;
    platform::Image* fade = nullptr;
    platform::Text* version = nullptr;

    bool IsStarted = false;

    void Awake() override;
    /// The back key.
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ButtonsTitle"; }

    void ButtonStart();
    void ButtonExit();
    void ToggleSFX();
    void ToggleMusic();
    void ToggleShadows();
    /// The button sound, once.
    void PlaySound();

  private:
    bool leaving_ = false;  ///< the back key has asked to leave
    platform::Sequence FadeToMenu();
    platform::Sequence Quit();
    platform::AudioSourceComponent* Source() const;
};
