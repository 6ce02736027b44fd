#include "frontend/widgets.h"

#include <algorithm>
#include <cstdio>

#include "core/game_tally.h"
#include "l10n/localization.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/render/light.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "progress/settings.h"

// ---- settings -------------------------------------------------------------------------------

void DisableShadows::Start() {
    if (progress::Settings::Read(runtime().services().store).shadows) return;
    if (auto* light = gameObject().GetComponent<platform::Light>()) light->shadows = false;
}

// ---- widgets --------------------------------------------------------------------------------

void DisableText::Start() {
    platform::Text* label = gameObject().GetComponent<platform::Text>();
    const platform::Transform* parent = transform().parent();
    platform::Button* button =
        parent ? parent->gameObject().GetComponent<platform::Button>() : nullptr;
    // Only the direct parent is searched; an object without a parent leaves button null and gets
    // the same warning.
    if (!label || !button) {
        platform::log::Warning("DisableText on \"" + gameObject().name +
                               "\": needs a text label and a button on its parent");
        return;
    }
    label->SetEnabled(button->IsInteractable());
}

void Blink::Start() {
    mText = gameObject().GetComponent<platform::Text>();
    // Flips once by hand because the repeat first fires after kPeriod: a label that starts enabled
    // is hidden at 0 s, shown at 0.3 s and hidden again at 0.6 s.
    BlinkText();
    InvokeRepeating([this] { BlinkText(); }, kPeriod, kPeriod);
}

void Blink::BlinkText() {
    if (mText) mText->SetEnabled(!mText->enabled());
}

void RotateIndicator::Update() {
    // Scaling by the frame's time keeps the speed independent of the frame rate: a frame of 0.02 s
    // turns the object by -4 degrees.
    transform().RotateLocal({0.0f, 0.0f, 1.0f},
                            kDegreesPerSecond * static_cast<float>(runtime().time().deltaTime()));
}

void FPSCounter::Update() {
    // The average starts at 0 and needs some dozens of frames to settle: steady frames of 0.020 s
    // give 0.002, 0.0038, 0.00542 and so on.
    deltaTime += (static_cast<float>(runtime().time().unscaledDeltaTime()) - deltaTime) * 0.1f;
    UpdateText();
}

std::string FPSCounter::Format(float delta) {
    char text[64];
    // A delta of 0 reads as 0 fps instead of dividing by zero; 0.02 gives "20.0 ms (50 fps)".
    const float fps = delta > 0.0f ? 1.0f / delta : 0.0f;
    std::snprintf(text, sizeof text, "%.1f ms (%.0f fps)", delta * 1000.0f, fps);
    return text;
}

void FPSCounter::UpdateText() {
    if (tFPS) tFPS->text = Format(deltaTime);
}

void GameOverPanel::OnEnable() {
    transform().SetAsLastSibling();
    if (!finalScore) return;
    // A mode may hide its score line as the game ends (The One does, before the panel shows):
    // the line still holds the score. A line with no number in it (a caption alone, or
    // nothing) is a mode that kept no score.
    const std::string text = score ? score->visibleText() : std::string();
    const bool kept =
        std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    finalScore->text = kept ? text : std::string();
    if (!summary) return;
    platform::Runtime& rt = runtime();
    auto fill = [](std::string caption, int n) {
        const auto at = caption.find("{n}");
        if (at != std::string::npos) caption.replace(at, 3, std::to_string(n));
        return caption;
    };
    const GameTally& game = GameTally::Current();
    if (game.levelsCleared == 0) {
        summary->text = Localization::Caption(rt, "tNoLevelCleared");
        return;
    }
    std::string line =
        game.withStars ? fill(Localization::Caption(rt, "tStarsThisGame"), game.starsEarned) + " · "
                       : std::string();
    line += game.levelOpened > 0 ? fill(Localization::Caption(rt, "tLevelOpened"), game.levelOpened)
                                 : Localization::Caption(rt, "tLastLevel");
    summary->text = line;
}

void GameOverPanel::RemapRefs(const platform::RefMap& map) {
    map(score);
    map(finalScore);
    map(summary);
}

void OnDisabled::OnDisable() {
    platform::log::Info("Disabled");
}

// ---- the console ----------------------------------------------------------------------------

DebugConsole* DebugConsole::sInstance = nullptr;
std::string DebugConsole::stringBuilder;

// Covers a console that goes away without OnDestroy; after OnDestroy the pointer no longer matches
// and nothing happens here.
DebugConsole::~DebugConsole() {
    if (sInstance == this) {
        sInstance = nullptr;
        platform::log::SetMirror({});
    }
}

void DebugConsole::Awake() {
    // A newer console simply takes over. The older one then fails the sInstance checks in its
    // teardown and leaves the new mirror in place.
    sInstance = this;
    // Every line of the log reaches the text, DebugConsole::Log's own included.
    platform::log::SetMirror([](const std::string& line) { Append(line); });
    // The static text may already hold lines from an earlier scene, or from Log calls made while
    // there was no console.
    Show();
}

void DebugConsole::OnDestroy() {
    if (sInstance != this) return;
    sInstance = nullptr;
    platform::log::SetMirror({});
}

void DebugConsole::Log(const std::string& message) {
    // With a console, the mirror adds the line; without one, add it here.
    if (!sInstance) Append(message);
    platform::log::Info(message);
}

// Must not log anything itself: it runs from the log's mirror, so the line would come straight
// back here.
void DebugConsole::Append(const std::string& line) {
    stringBuilder += line;
    stringBuilder += newLine;
    // Keep the last lines only: a long session must not grow the text without end.
    std::size_t lines = std::count(stringBuilder.begin(), stringBuilder.end(), '\n');
    // Counts line breaks, not messages: a message of three lines uses three of the 40. Each pass
    // cuts through the first break, so 42 breaks take two passes.
    while (lines > kMaxLines) {
        stringBuilder.erase(0, stringBuilder.find('\n') + 1);
        --lines;
    }
    Show();
}

void DebugConsole::Show() {
    if (sInstance && sInstance->Info) sInstance->Info->text = stringBuilder;
}

void DebugConsole::ShowConsole() {
    if (Cosole) Cosole->SetActive(!Cosole->activeInHierarchy());
}

void DebugConsole::ClearConsole() {
    stringBuilder.clear();
    if (Info) Info->text.clear();
}

void DebugConsole::RemapRefs(const platform::RefMap& map) {
    map(Info);
    map(Cosole);
}

// ---- developer keys -------------------------------------------------------------------------

bool DeveloperKeys::frameCounterShown = false;

void DeveloperKeys::Start() {
    if (frameCounter) frameCounter->SetActive(frameCounterShown);
}

void DeveloperKeys::Update() {
    platform::Input* input = runtime().services().input;
    if (!input) return;
    if (input->keyPressed("`") && console) console->ShowConsole();
    if (input->keyPressed("F3") && frameCounter) {
        // Flipped only when there is a counter to switch, so F3 in a scene without one does not
        // change what the next scene shows.
        frameCounterShown = !frameCounterShown;
        frameCounter->SetActive(frameCounterShown);
    }
}

void DeveloperKeys::RemapRefs(const platform::RefMap& map) {
    map(console);
    map(frameCounter);
}

// ---- music ----------------------------------------------------------------------------------

MusicPlayer* MusicPlayer::I = nullptr;

MusicPlayer::~MusicPlayer() {
    if (I == this) I = nullptr;
}

void MusicPlayer::Awake() {
    if (I && I != this) {
        world().Destroy(&gameObject());
        return;
    }
    I = this;
    // The loop is music: the sound-effects switch leaves it alone.
    if (auto* source = gameObject().GetComponent<platform::AudioSourceComponent>())
        source->source().SetMusic(true);
    world().KeepAcrossLoads(&gameObject());
    listener_ = runtime().AddSceneLoadedListener([this](const platform::SceneInfo&) { Apply(); });
    Apply();
}

void MusicPlayer::OnDestroy() {
    if (I != this) return;
    I = nullptr;
    runtime().RemoveSceneLoadedListener(listener_);
}

void MusicPlayer::Apply() {
    auto* source = gameObject().GetComponent<platform::AudioSourceComponent>();
    if (!source) return;
    const std::string& scene = runtime().activeScene().name;
    const bool wanted = progress::Settings::Read(runtime().services().store).music &&
                        std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
    if (wanted && !source->isPlaying()) {
        source->SetLoop(true);
        source->Play();
    } else if (!wanted && source->isPlaying()) {
        source->Stop();
    }
}

// ---- ConfirmTap ---------------------------------------------------------------------------------

void ConfirmTap::Tap() {
    if (armed()) {
        Disarm();
        if (action) action();
        return;
    }
    armedUntil_ = runtime().time().unscaledTime() + kWindow;
    if (caption) {
        normalText_ = caption->text;
        caption->text = askText;
    }
}

void ConfirmTap::Update() {
    if (armed() && runtime().time().unscaledTime() > armedUntil_) Disarm();
}

void ConfirmTap::Disarm() {
    if (!armed()) return;
    armedUntil_ = -1.0;
    if (caption) caption->text = normalText_;
}

// ---- NearTopWhenUpright -------------------------------------------------------------------------

void NearTopWhenUpright::Start() {
    if (auto* r = gameObject().GetComponent<platform::RectTransform>())
        laidOutY_ = r->anchoredPosition.y;
    Update();
}

void NearTopWhenUpright::Update() {
    auto* r = gameObject().GetComponent<platform::RectTransform>();
    const platform::Canvas* canvas = platform::ui::CanvasOf(gameObject());
    if (!r || !canvas) return;
    const glm::vec2 size = canvas->rootCanvas().size();
    if (size.y == appliedFor_) return;
    appliedFor_ = size.y;
    const float lift = size.y > size.x ? std::max(0.0f, (size.y - kLandscapeHeight) * 0.5f) : 0.0f;
    r->anchoredPosition.y = laidOutY_ + lift;
}
