#include "frontend/title.h"

#include <string>

#include "core/effects.h"
#include "frontend/widgets.h"
#include "platform/audio/audio_source.h"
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
#include "progress/settings.h"

void ButtonsTitle::Awake() {
    // Any stored value but 1 means off here, and is rewritten as 0.
    const progress::Settings settings = progress::Settings::Normalise(runtime().services().store);
    if (tSFX) tSFX->SetIsOnWithoutNotify(settings.sfxInMenus);
    if (tSMusic) tSMusic->SetIsOnWithoutNotify(settings.music);
    if (tShadows) tShadows->SetIsOnWithoutNotify(settings.shadows);
    if (version) version->text = "v " + std::string(platform::System::Version());
    // The button sound follows the setting from the first click on: the effects switch
    // speaks for it, not the audio manager's reading of a key this start has only now written.
    platform::audio::AudioListener::SetEffectsMuted(!settings.sfxInMenus);
    if (platform::AudioSourceComponent* source = Source()) source->SetMute(false);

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
    progress::Settings::StoreSfx(runtime().services().store, on);
    platform::audio::AudioListener::SetEffectsMuted(!on);
    PlaySound();  // heard when switched on, silent when off
}

void ButtonsTitle::ToggleMusic() {
    const bool on = tSMusic && tSMusic->isOn();
    progress::Settings::StoreMusic(runtime().services().store, on);
    // The player hears the choice at once.
    if (MusicPlayer::I) MusicPlayer::I->Apply();
    PlaySound();
}

void ButtonsTitle::ToggleShadows() {
    const bool on = tShadows && tShadows->isOn();
    progress::Settings::StoreShadows(runtime().services().store, on);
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
    if (!in || !in->backPressed() || IsStarted || leaving_ || !platform::System::CanQuit()) return;
    leaving_ = true;
    ButtonExit();
}

void ButtonsTitle::ButtonExit() {
    // Where the game cannot end itself (a page) it has no Exit; a stray call leaves it running.
    if (!platform::System::CanQuit()) return;
    PlaySound();
    StartSequence(Quit());
}

platform::Sequence ButtonsTitle::Quit() {
    // The delay gives the click started in ButtonExit time to sound before the quit request.
    co_await platform::WaitSeconds(kExitDelay);
    if (platform::System* system = runtime().services().system) system->RequestQuit();
}
