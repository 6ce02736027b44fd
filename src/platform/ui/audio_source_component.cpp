/*
 * Lets a scene object pick its sounds by name and ties playback to the component being enabled and
 * disabled.
 */
#include "platform/ui/audio_source_component.h"

#include "platform/audio/clip.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"

namespace platform {

void AudioSourceComponent::SetClip(const std::string& name) {
    const audio::Clip* c = audio::FindClip(name);
    if (!c) log::Warning("No sound clip named '" + name + "' (on '" + gameObject().name + "')");
    source_.SetClip(c);
}

std::string AudioSourceComponent::clipName() const {
    return source_.GetClip() ? source_.GetClip()->name : std::string();
}

// An unknown name returns before the source is touched, so its own clip stays set, unlike in
// SetClip.
void AudioSourceComponent::PlayOneShot(const std::string& name, float volumeScale) {
    const audio::Clip* c = audio::FindClip(name);
    if (!c) {
        log::Warning("No sound clip named '" + name + "' (on '" + gameObject().name + "')");
        return;
    }
    source_.PlayOneShot(c, volumeScale);
}

// SetClip does not start playback, so a clip assigned after enabling waits for Play.
void AudioSourceComponent::OnEnable() {
    if (playOnAwake && source_.GetClip()) source_.Play();
}

void AudioSourceComponent::OnDisable() {
    source_.Stop();
}

}  // namespace platform
