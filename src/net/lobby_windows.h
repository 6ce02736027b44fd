#pragma once
// The lobby's small windows: the countdown window (WaitWindow, used by the host while it waits
// for a player and by the joining device while it waits for the match) and the note that an
// invitation has gone (LostInvite).
#include <string>

#include "platform/runtime/component.h"

namespace platform {
class Button;
class CanvasGroup;
class Image;
class Text;
}  // namespace platform

/// A window with a title and a countdown; when the countdown reaches 0 its cancel button is
/// pressed (in every frame until the window is hidden). While it is up, what it lies over
/// (`under`) is hidden and takes no touch; the lobby shows one window at a time.
class WaitWindow : public platform::Behaviour<WaitWindow> {
  public:
    platform::Text* tInfo = nullptr;   ///< the title (rich text)
    platform::Text* tTimer = nullptr;  ///< wait + ": " + seconds left
    platform::Button* bCancel = nullptr;
    platform::Button* bOk = nullptr;         ///< optional
    platform::CanvasGroup* under = nullptr;  ///< optional
    float elapseTime = 20.0f;                ///< the countdown, seconds
    float currentTime = 0.0f;                ///< seconds left
    std::string baseTitle, wait;             ///< "tWaitPlayer", "tWait"

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    /// A new title; the countdown starts again.
    void SetTittle(const std::string& tittle);
    /// Back to the waiting title and a full countdown; the ok button hidden.
    void Reset();

    /// The seconds shown for `secondsLeft`: rounded to the nearest whole number, halves to
    /// the even neighbour (so 0 shows with about half a second left).
    static int Shown(float secondsLeft);

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "WaitWindow"; }

  private:
    void ShowTimer(int seconds);
    void Cover(bool on);
};

/// A note that fades out: shown for 2 s, then 1 % less opaque per frame until it hides.
class LostInvite : public platform::Behaviour<LostInvite> {
  public:
    static constexpr double kShowSeconds = 2.0;
    platform::Image* panel = nullptr;
    platform::Text* text = nullptr;
    float alpha = 1.0f;

    void OnEnable() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "LostInvite"; }

  private:
    platform::Sequence Fade();
    void SetAlpha(float a);
};
