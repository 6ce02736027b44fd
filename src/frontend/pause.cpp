#include "frontend/pause.h"

#include "platform/audio/audio_source.h"
#include "platform/input/input.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/canvas.h"
#include "progress/settings.h"

namespace {
constexpr const char* kMenuScene = "MainMenu";
constexpr const char* kNetworkedScene = "Multiplayer";
}  // namespace

void PauseControls::RemapRefs(const platform::RefMap& map) {
    map(ButtonRestart);
    map(cv);
}

void PauseControls::Start() {
    // Taken from this component's own object, replacing whatever cv held before.
    cv = gameObject().GetComponent<platform::Canvas>();
    if (runtime().activeScene().name == kNetworkedScene && ButtonRestart)
        ButtonRestart->SetActive(false);
}

bool PauseControls::shown() const {
    return cv && cv->enabled();
}

void PauseControls::Update() {
    platform::Input* in = runtime().services().input;
    if (!in || !in->backPressed()) return;
    if (shown())
        Resume();
    else if (runtime().time().timeScale > 0.0)  // an overlay that stopped time keeps the key
        ShowMenu();
}

void PauseControls::ShowMenu() {
    if (cv) cv->SetEnabled(true);
    runtime().time().timeScale = 0.0;
    platform::audio::AudioListener::SetPaused(true);
}

void PauseControls::Resume() {
    runtime().time().timeScale = 1.0;
    if (progress::Settings::Read(runtime().services().store).sfxInGame)
        platform::audio::AudioListener::SetPaused(false);
    if (cv) cv->SetEnabled(false);
}

void PauseControls::Levels() {
    runtime().time().timeScale = 1.0;
    // Empty where no match exists, and calling an empty std::function throws.
    if (dropMatch) dropMatch();
    runtime().LoadScene(kMenuScene);
}

void PauseControls::Restart() {
    runtime().time().timeScale = 1.0;
    platform::audio::AudioListener::SetPaused(false);
    runtime().LoadScene(runtime().activeScene().buildIndex);
}

void GameButtons::Restart() {
    // Leaves time scale and sound as they are, unlike PauseControls::Restart.
    runtime().LoadScene(runtime().activeScene().buildIndex);
}

void GameButtons::RetryNo() {
    runtime().LoadScene(1);
}

void GameButtons::QuitGame() {
    runtime().LoadScene(kMenuScene);
}

void ButtonsCommon::ButtonExit() {
    runtime().LoadScene(kMenuScene);
}
