#pragma once
// Incidental sound and effects of the tabletop scenes: a named sound-effect player, rank
// stars that light up as a counter grows, a self-removing effect, and a firework rocket.
#include <string>

#include "platform/audio/clip.h"
#include "platform/runtime/component.h"

namespace platform {
class AudioSourceComponent;
class ParticleSystem;
}  // namespace platform

/// Plays the scene's sound effects by name ("Draw", "Dropped", "Complete", "Fail", "Hitted",
/// "Next", "Push", "Slide"), exactly matched.
class AudioManager : public platform::Behaviour<AudioManager> {
  public:
    const platform::audio::Clip* complete = nullptr;
    const platform::audio::Clip* dropped = nullptr;
    const platform::audio::Clip* fail = nullptr;
    const platform::audio::Clip* hitted = nullptr;
    const platform::audio::Clip* next = nullptr;
    const platform::audio::Clip* push = nullptr;
    const platform::audio::Clip* slide = nullptr;
    const platform::audio::Clip* draw = nullptr;
    platform::AudioSourceComponent* ad = nullptr;

    void Awake() override;
    void PlayAudio(const std::string& sfx);
    /// The button click ("Next"), heard even in a paused game: the pause menu's buttons, and
    /// the Pause button itself, which pauses everything the moment it is pressed.
    void PlayClick();
    void RemapRefs(const platform::RefMap& map) override { map(ad); }
    const char* TypeName() const override { return "AudioManager"; }
};

/// One rank star of a row ("pStar" + n tagged "StarP", or "eStar" + n tagged "StarE"); lit
/// by SetRank and never put out again.
class StarController : public platform::Behaviour<StarController> {
  public:
    int num = 0;
    void Start() override;
    /// Lights the star when rank - 1 is at least its number.
    void SetRank(int rank);
    const char* TypeName() const override { return "StarController"; }
};

/// Removes its object two seconds after it first runs.
class DestroyFX : public platform::Behaviour<DestroyFX> {
  public:
    static constexpr double kLifetime = 2.0;
    void Start() override;
    const char* TypeName() const override { return "DestroyFX"; }
};

/// A firework rocket: flies up, bursts, fades and removes itself. Child 0 is the burst,
/// child 1 the trail, each with a particle system.
class Firework : public platform::Behaviour<Firework> {
  public:
    const platform::audio::Clip* fire = nullptr;
    const platform::audio::Clip* explode = nullptr;
    platform::GameObject* sub1 = nullptr;
    platform::GameObject* sub2 = nullptr;

    void Start() override;
    platform::Sequence Launch();
    void RemapRefs(const platform::RefMap& map) override {
        map(sub1);
        map(sub2);
    }
    const char* TypeName() const override { return "Firework"; }
};
