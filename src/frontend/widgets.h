#pragma once
// Small interface widgets and the components that apply the stored settings in a scene.
//
// Settings (progress/settings.h) are written on the title screen only; these components read
// them before their first frame and keep the effect for the life of their scene. Sound
// effects need no component: the scenes set the audio's one effects switch as they load.
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/component.h"

namespace platform {
class GameObject;
class Text;
class Button;
class AudioSourceComponent;
}  // namespace platform

/// Switches its object's light's shadows off when the shadows setting is off; before its
/// first frame.
class DisableShadows : public platform::Behaviour<DisableShadows> {
  public:
    void Start() override;
    const char* TypeName() const override { return "DisableShadows"; }
};

/// Hides a button's caption while the button takes no input: before its first frame, the text
/// label on its own object is enabled exactly when the parent's button is interactable. It
/// runs after every object of the scene was created, so it sees what SetRank made of the
/// button.
class DisableText : public platform::Behaviour<DisableText> {
  public:
    void Start() override;
    const char* TypeName() const override { return "DisableText"; }
};

/// A button that asks before it acts, for one that undoes the player's work (the HUD's
/// Restart): the first tap puts `askText` on its caption, a second tap within kWindow seconds
/// (unscaled: a paused game counts too) runs `action`; after that the caption comes back.
class ConfirmTap : public platform::Behaviour<ConfirmTap> {
  public:
    static constexpr double kWindow = 3.0;
    platform::Text* caption = nullptr;
    std::string askText;
    std::function<void()> action;

    /// The button's click.
    void Tap();
    bool armed() const { return armedUntil_ >= 0.0; }
    void Update() override;
    void OnDisable() override { Disarm(); }
    void RemapRefs(const platform::RefMap& map) override { map(caption); }
    const char* TypeName() const override { return "ConfirmTap"; }

  private:
    void Disarm();
    double armedUntil_ = -1.0;
    std::string normalText_;
};

/// Makes its label blink: shown and hidden in turn, flipped at once and then every 0.3 s.
class Blink : public platform::Behaviour<Blink> {
  public:
    static constexpr double kPeriod = 0.3;
    platform::Text* mText = nullptr;

    void Start() override;
    void BlinkText();
    void RemapRefs(const platform::RefMap& map) override { map(mText); }
    const char* TypeName() const override { return "Blink"; }
};

/// Page content laid out around the middle of a landscape canvas that, on a screen held
/// upright, keeps its place below the page's title instead: the object rises by half of what
/// the canvas is taller than kLandscapeHeight, so a tall phone's spare height goes below the
/// content, not above it. Follows the window as it turns.
class NearTopWhenUpright : public platform::Behaviour<NearTopWhenUpright> {
  public:
    /// The canvas height (under the banner) the page is laid out for: 1280x720's.
    static constexpr float kLandscapeHeight = 644.0f;
    void Start() override;
    void Update() override;
    const char* TypeName() const override { return "NearTopWhenUpright"; }

  private:
    float laidOutY_ = 0.0f;
    float appliedFor_ = -1.0f;
};

/// A busy indicator: spins its object about its own z axis, 200 degrees a second clockwise.
class RotateIndicator : public platform::Behaviour<RotateIndicator> {
  public:
    static constexpr float kDegreesPerSecond = -200.0f;
    void Update() override;
    const char* TypeName() const override { return "RotateIndicator"; }
};

/// The smoothed frame time and rate: every frame `deltaTime` moves a tenth of the way to the
/// unscaled frame time (so it keeps running while the game is paused), and `tFPS` reads
/// "16.7 ms (60 fps)".
class FPSCounter : public platform::Behaviour<FPSCounter> {
  public:
    platform::Text* tFPS = nullptr;
    float deltaTime = 0.0f;

    void Update() override;
    void UpdateText();
    /// "{ms with one decimal} ms ({fps without decimals} fps)".
    static std::string Format(float deltaTime);
    void RemapRefs(const platform::RefMap& map) override { map(tFPS); }
    const char* TypeName() const override { return "FPSCounter"; }
};

/// A game-over panel: when it shows it moves over everything else of its HUD (what a scene
/// added to the HUD after it, like The One's flick number, dims under it too) and writes the
/// final score, read from the HUD's score line, into its own line. A mode that keeps no
/// score leaves the line empty.
class GameOverPanel : public platform::Behaviour<GameOverPanel> {
  public:
    platform::Text* score = nullptr;       ///< the HUD's score line
    platform::Text* finalScore = nullptr;  ///< the panel's own line
    /// What this game earned (core/game_tally.h): the stars and the furthest level opened.
    platform::Text* summary = nullptr;

    void OnEnable() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "GameOverPanel"; }
};

/// Writes "Disabled" to the log when its object is switched off.
class OnDisabled : public platform::Behaviour<OnDisabled> {
  public:
    void OnDisable() override;
    const char* TypeName() const override { return "OnDisabled"; }
};

/// The developer's on-screen log. The text is kept across scene loads (it is static); the
/// label showing it is that of the latest console created. Every line the game logs is added
/// too, so the console shows what the log file gets; only the last kMaxLines are kept.
class DebugConsole : public platform::Behaviour<DebugConsole> {
  public:
    static DebugConsole* sInstance;
    static std::string stringBuilder;
    static constexpr const char* newLine = "\n";
    static constexpr std::size_t kMaxLines = 40;

    platform::Text* Info = nullptr;
    platform::GameObject* Cosole = nullptr;

    /// Appends `message` and a new line to the text, shows it in the latest console and
    /// writes it to the log.
    static void Log(const std::string& message);
    /// Shows or hides the console panel (button handler).
    void ShowConsole();
    /// Empties the text and the label (button handler).
    void ClearConsole();

    void Awake() override;
    void OnDestroy() override;
    ~DebugConsole() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "DebugConsole"; }

  private:
    static void Append(const std::string& line);
    static void Show();
};

/// The developer's keys on the overlay that every scene gets: the backquote key (left of 1)
/// shows and hides the console, F3 the frame counter. The frame counter's state is kept
/// across scene loads.
class DeveloperKeys : public platform::Behaviour<DeveloperKeys> {
  public:
    static bool frameCounterShown;
    DebugConsole* console = nullptr;
    platform::GameObject* frameCounter = nullptr;

    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "DeveloperKeys"; }
};

/// The menus' music: the synthesized loop on its object's sound source, playing while
/// the music setting is on and the scene is one of `scenes`; the effects switch leaves it alone.
/// One lives across scene loads (a copy brought by a later scene removes itself), so the loop goes
/// on unbroken from the title into the main menu and stops in the game scenes.
class MusicPlayer : public platform::Behaviour<MusicPlayer> {
  public:
    static MusicPlayer* I;
    /// The scenes the music plays in.
    std::vector<std::string> scenes;

    void Awake() override;
    void OnDestroy() override;
    ~MusicPlayer() override;
    const char* TypeName() const override { return "MusicPlayer"; }

    /// Starts or stops the loop by the stored setting and the running scene.
    void Apply();

  private:
    int listener_ = 0;
};
