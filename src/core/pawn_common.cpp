/*
 * Turns the speed a pawn had before a physics step into the loudness of its impact sound, and
 * stills its body when it leaves play. Fetch has to run first, because the other steps work
 * through the two pointers it caches and do less, without complaint, while those are null.
 */
#include "core/pawn_common.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/audio_source_component.h"

void PawnCommon::Fetch(platform::Component& self) {
    rb = self.gameObject().GetComponent<platform::Rigidbody>();
    aud = self.gameObject().GetComponent<platform::AudioSourceComponent>();
}

void PawnCommon::RecordVelocity() {
    velocityBeforeStep_ = Velocity();
}

glm::vec3 PawnCommon::Velocity() const {
    return rb ? rb->velocity() : glm::vec3(0.0f);
}

void PawnCommon::PlayAudio(const platform::audio::Clip* clip, float divider) {
    // A recorded velocity of (-3, 0, 2) with divider 10 stores speeds 3 and 2, keeps volume 3 and
    // plays at 0.3. The fields are updated even without a sound source.
    forceX = std::abs(velocityBeforeStep_.x);
    forceZ = std::abs(velocityBeforeStep_.z);
    volume = std::max(forceX, forceZ);
    if (!aud) return;
    aud->SetVolume(volume / divider);
    aud->PlayOneShot(clip);
}

void PawnCommon::PlayAudioV(const platform::audio::Clip* clip, float divider) {
    forceY = std::abs(velocityBeforeStep_.y);
    volume = forceY;
    if (!aud) return;
    aud->SetVolume(volume / divider);
    aud->PlayOneShot(clip);
}

void PawnCommon::TakeOut(platform::Component& self, const platform::GameObject* fx) {
    if (fx)
        self.world().Instantiate(*fx, self.transform().position(),
                                 glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (rb) {
        rb->SetVelocity(glm::vec3(0.0f));
        rb->SetKinematic(true);
    }
}

void PawnCommon::Remap(const platform::RefMap& map) {
    map(aud);
    map(rb);
}
