/*
 * Connects the title screen's toggles and buttons to the store, the sound and the scene change.
 * Awake copies the stored settings to the toggles and only then attaches the handlers, which from
 * there on write each change back and apply it. Starting and quitting run as sequences, because
 * both must let time pass before they act. IsStarted and leaving_ keep the back key from
 * interfering with a start or asking twice.
 */
#include "frontend/title.h"

#include <string>

#include "core/effects.h"
#include "frontend/progress.h"
#include "frontend/widgets.h"
#include "platform/input/input.h"
#include "platform/render/light.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

void ButtonsTitle::Awake() {
    platform::Store* store = runtime().services().store;
    // With no store the toggles show the defaults and nothing is written.
    auto read = [&](const char* key, int fallback) {
        return store ? store->GetInt(key, fallback) : fallback;
    };
    auto write = [&](const char* key, int value) {
        if (store) store->SetInt(key, value);
    };
    // Any value but 1 means off here, and is rewritten as 0.
    const bool sfx = read(progress::kSfxOn, progress::kSfxOnDefaultMenus) == 1;
    // Set without notifying, because this is the stored value being shown, not a choice by the
    // player to save and answer with a click.
    if (tSFX) tSFX->SetIsOnWithoutNotify(sfx);
    write(progress::kSfxOn, sfx ? 1 : 0);
    const bool music = read(progress::kMusicOn, progress::kMusicOnDefault) == 1;
    if (tSMusic) tSMusic->SetIsOnWithoutNotify(music);
    write(progress::kMusicOn, music ? 1 : 0);
    // The key records shadows being off, so the toggle is its inverse: 0 shows as on, any other
    // value as off.
    if (tShadows)
        tShadows->SetIsOnWithoutNotify(read(progress::kShadowsOff, progress::kShadowsOffDefault) ==
                                       0);
    if (version) version->text = "v " + std::string(platform::System::Version());
    // The button sound follows the setting from the first click on.
    if (platform::AudioSourceComponent* source = Source()) source->SetMute(!sfx);

    // The handlers ignore the bool they are given and read the toggle themselves, so they can also
    // be called directly.
    if (tSFX) tSFX->onValueChanged.AddListener([this](bool) { ToggleSFX(); });
    if (tSMusic) tSMusic->onValueChanged.AddListener([this](bool) { ToggleMusic(); });
    if (tShadows) tShadows->onValueChanged.AddListener([this](bool) { ToggleShadows(); });
}

void ButtonsTitle::RemapRefs(const platform::RefMap& map) {
    map(tSFX);
    map(tSMusic);
    map(tShadows);
    map(fade);
    map(version);
}

platform::AudioSourceComponent* ButtonsTitle::Source() const {
    return gameObject().GetComponent<platform::AudioSourceComponent>();
}

void ButtonsTitle::PlaySound() {
    // The AudioManager on this object comes first; the object's own audio source plays only when
    // there is none.
    if (auto* manager = gameObject().GetComponent<AudioManager>())
        manager->PlayClick();
    else if (platform::AudioSourceComponent* source = Source())
        source->Play();
}

void ButtonsTitle::ToggleSFX() {
    const bool on = tSFX && tSFX->isOn();
    if (platform::Store* store = runtime().services().store)
        store->SetInt(progress::kSfxOn, on ? 1 : 0);
    // Muting has to come before PlaySound, or switching off would still click.
    if (platform::AudioSourceComponent* source = Source()) source->SetMute(!on);
    PlaySound();  // heard when switched on, silent when off
}

void ButtonsTitle::ToggleMusic() {
    const bool on = tSMusic && tSMusic->isOn();
    // Stored before Apply, which takes no argument and so is not handed the new choice.
    if (platform::Store* store = runtime().services().store)
        store->SetInt(progress::kMusicOn, on ? 1 : 0);
    // The player hears the choice at once.
    if (MusicPlayer::I) MusicPlayer::I->Apply();
    PlaySound();
}

void ButtonsTitle::ToggleShadows() {
    const bool on = tShadows && tShadows->isOn();
    if (platform::Store* store = runtime().services().store)
        store->SetInt(progress::kShadowsOff, on ? 0 : 1);
    // The table behind the title shows the choice at once.
    for (platform::Light* light : world().FindObjectsOfType<platform::Light>()) light->shadows = on;
    PlaySound();
}

void ButtonsTitle::ButtonStart() {
    if (IsStarted) return;
    // Set before the fade begins, so a second press cannot start another one; it also stops the
    // back key in Update.
    IsStarted = true;
    PlaySound();
    StartSequence(FadeToMenu());
}

platform::Sequence ButtonsTitle::FadeToMenu() {
    // Single precision on purpose: twenty steps of 0.05 end just above 1, so the screen is
    // black on the 20th frame and the menu loads on the 21st.
    float c = 0.0f;
    while (c < 1.0f) {
        c += kFadeStep;
        // Without a fade image the loop still counts its frames, so the menu loads at the same
        // moment.
        if (fade) fade->color = {0.0f, 0.0f, 0.0f, c};
        co_await platform::NextFrame();
    }
    runtime().LoadScene("MainMenu");
}

void ButtonsTitle::Update() {
    platform::Input* in = runtime().services().input;
    // leaving_ is never cleared, so further back presses during the exit delay start no second
    // Quit.
    if (!in || !in->backPressed() || IsStarted || leaving_) return;
    leaving_ = true;
    ButtonExit();
}

void ButtonsTitle::ButtonExit() {
    PlaySound();
    StartSequence(Quit());
}

platform::Sequence ButtonsTitle::Quit() {
    // The delay gives the click started in ButtonExit time to sound before the quit request.
    co_await platform::WaitSeconds(kExitDelay);
    if (platform::System* system = runtime().services().system) system->RequestQuit();
}
