#pragma once
// A sound source on a scene object: the audio facility's AudioSource as a component, so that
// pawns, banners and buttons carry their sound with them and templates copy it.
//
// Settings follow the source at once (a volume set mid-sound is heard). Switching the object
// off stops what the source plays; with playOnAwake it starts its clip whenever it is enabled.
#include <string>

#include "platform/audio/audio_source.h"
#include "platform/runtime/component.h"

namespace platform {

class AudioSourceComponent : public Behaviour<AudioSourceComponent> {
  public:
    /// Play the clip whenever the component is enabled (scene start, object switched on).
    bool playOnAwake = false;

    const char* TypeName() const override { return "AudioSource"; }

    /// A clip from the synthesized table by name; an unknown name is logged and clears it.
    void SetClip(const std::string& name);
    void SetClip(const audio::Clip* clip) { source_.SetClip(clip); }
    const audio::Clip* clip() const { return source_.GetClip(); }
    /// Name of the clip, empty when none.
    std::string clipName() const;

    void SetVolume(float v) { source_.SetVolume(v); }
    float volume() const { return source_.Volume(); }
    void SetPitch(float p) { source_.SetPitch(p); }
    float pitch() const { return source_.Pitch(); }
    void SetMute(bool m) { source_.SetMute(m); }
    /// See audio::AudioSource::SetRingOut.
    void SetRingOut(bool r) { source_.SetRingOut(r); }
    bool mute() const { return source_.Mute(); }
    void SetLoop(bool l) { source_.SetLoop(l); }
    bool loop() const { return source_.Loop(); }

    /// Starts the clip from its beginning.
    void Play() { source_.Play(); }
    void Stop() { source_.Stop(); }
    bool isPlaying() const { return source_.IsPlaying(); }
    /// Mixes `shot` once over whatever plays, at volume × volumeScale.
    void PlayOneShot(const audio::Clip* shot, float volumeScale = 1.0f) {
        source_.PlayOneShot(shot, volumeScale);
    }
    /// The same with a table clip by name; an unknown name is logged and plays nothing.
    void PlayOneShot(const std::string& name, float volumeScale = 1.0f);
    /// See audio::AudioSource::PlayOneShotOverPause.
    void PlayOneShotOverPause(const audio::Clip* shot) { source_.PlayOneShotOverPause(shot); }

    audio::AudioSource& source() { return source_; }

    void OnEnable() override;
    void OnDisable() override;

  private:
    audio::AudioSource source_;
};

}  // namespace platform
