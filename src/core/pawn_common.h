#pragma once
// What every pawn behaviour shares, whichever game it belongs to (the table modes', the
// quest's, the networked match's): its sound source and body, the speeds of the last sound,
// the two kinds of impact sound, and the steps that take a fallen pawn off the board.
//
// Sounds: a horizontal sound plays its clip at volume max(|vx|, |vz|) / d, a vertical one at
// |vy| / d, d the divisor the caller names. The speed is the one the pawn had before the
// physics step that reported the contact: after it, the bounce has taken the speed away, so
// each behaviour records it every physics step.
#include <glm/glm.hpp>

#include "platform/audio/clip.h"
#include "platform/runtime/component.h"

namespace platform {
class AudioSourceComponent;
class GameObject;
class Rigidbody;
}  // namespace platform

class PawnCommon {
  public:
    float forceX = 0, forceY = 0, forceZ = 0;  ///< absolute speeds last used for a sound
    float volume = 0;                          ///< the last sound's speed, before division
    platform::AudioSourceComponent* aud = nullptr;
    platform::Rigidbody* rb = nullptr;

    /// How long a pawn that fell stays where it is before it is taken out.
    static constexpr double kTakeOutDelay = 0.5;

  protected:
    /// Finds the body and the sound source on the behaviour's object.
    void Fetch(platform::Component& self);
    /// Keeps the body's velocity (0 without a body) for the next sound.
    void RecordVelocity();
    /// Keeps `velocity` for the next sound, for a pawn whose body does not move it.
    void RecordVelocity(const glm::vec3& velocity) { velocityBeforeStep_ = velocity; }
    /// The current velocity (0 without a body).
    glm::vec3 Velocity() const;
    void PlayAudio(const platform::audio::Clip* clip, float divider);
    void PlayAudioV(const platform::audio::Clip* clip, float divider);
    /// Leaves `fx` (a template, may be null) where the pawn stands and stills its body; what
    /// then becomes of the pawn itself is the behaviour's own.
    void TakeOut(platform::Component& self, const platform::GameObject* fx);
    void Remap(const platform::RefMap& map);

  private:
    glm::vec3 velocityBeforeStep_{0.0f};
};
