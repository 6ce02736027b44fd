#include "quest/pawns.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/audio_source_component.h"
#include "quest/controller.h"

namespace {

// Divisors of the sounds' volumes: a strike, a landing on the board, a fall onto the table.
constexpr float kHitDivider = 15.0f;
constexpr float kBoardDivider = 10.0f;
constexpr float kTableDivider = 15.0f;

}  // namespace

// ---- sounds --------------------------------------------------------------------------------

void AdvPawnSound::Fetch(platform::Component& self) {
    rb = self.gameObject().GetComponent<platform::Rigidbody>();
    aud = self.gameObject().GetComponent<platform::AudioSourceComponent>();
}

void AdvPawnSound::RecordVelocity() {
    velocityBeforeStep_ = Velocity();
}

glm::vec3 AdvPawnSound::Velocity() const {
    return rb ? rb->velocity() : glm::vec3(0.0f);
}

void AdvPawnSound::PlayAudio(const platform::audio::Clip* clip, float divider) {
    forceX = std::abs(velocityBeforeStep_.x);
    forceZ = std::abs(velocityBeforeStep_.z);
    volume = std::max(forceX, forceZ);
    if (!aud) return;
    aud->SetVolume(volume / divider);
    aud->PlayOneShot(clip);
}

void AdvPawnSound::PlayAudioV(const platform::audio::Clip* clip, float divider) {
    forceY = std::abs(velocityBeforeStep_.y);
    volume = forceY;
    if (!aud) return;
    aud->SetVolume(volume / divider);
    aud->PlayOneShot(clip);
}

void AdvPawnSound::Remap(const platform::RefMap& map) {
    map(aud);
    map(rb);
}

// ---- the player's pawn -----------------------------------------------------------------------

void PawnControlPlayerAdv::Start() {
    Fetch(*this);
}

void PawnControlPlayerAdv::OnCollisionEnter(const platform::Collision& collision) {
    platform::GameObject* other = collision.gameObject;
    if (!other) return;
    using C = GameControllerAdv;
    if (C::startGame) {
        if (other->CompareTag("Player")) PlayAudio(fxHitted, kHitDivider);
        if (other->name == "Board") PlayAudioV(fxDropped, kBoardDivider);
        if (other->CompareTag("Pawn") || other->CompareTag("Player") || other->name == "Blue") {
            isMove = true;
            if (!wasCounted) {
                C::pMoveCount += 1;
                wasCounted = true;
            }
        }
    }
    if (other->CompareTag("Table")) {
        PlayAudioV(fxDropped, kTableDivider);
        destroy = true;
        isMove = false;
        if (!wasFault) {
            wasFault = true;
            C::gameOver = true;
            if (wasCounted) C::pMoveCount -= 1;
            C::startCalc = true;
        }
        wasCounted = true;  // a fallen pawn is never counted again
    }
}

void PawnControlPlayerAdv::Update() {
    if (!isMove) return;
    using C = GameControllerAdv;
    if (!wasCounted) {
        C::pMoveCount += 1;
        wasCounted = true;
    }
    const glm::vec3 v = Velocity();
    if (!destroy && v.x == 0.0f && v.z == 0.0f) {
        isMove = false;
        if (wasCounted) {
            C::pMoveCount -= 1;
            wasCounted = false;
        }
        C::startCalc = true;
    }
}

// ---- target pawns --------------------------------------------------------------------------

void PawnControlEnemyAdv::Start() {
    Fetch(*this);
}

void PawnControlEnemyAdv::OnCollisionEnter(const platform::Collision& collision) {
    using C = GameControllerAdv;
    platform::GameObject* other = collision.gameObject;
    if (!other || !C::startGame) return;
    if (other->CompareTag("Player")) PlayAudio(fxHitted, kHitDivider);
    if (other->name == "Board") PlayAudioV(fxDroped, kBoardDivider);
    if (!wasCounted) {
        C::moveCount += 1;
        wasCounted = true;
    }
    if (other->CompareTag("Table") && !destroyed) {
        PlayAudioV(fxDroped, kTableDivider);
        destroy = true;
        if (!isTable) {
            gameObject().tag = "Droped";  // no longer a target
            if (!dontFall) C::collide = true;
            C::moveCount -= 1;
            isCollide = false;
            isTable = true;
        }
        destroyed = true;
    }
}

void PawnControlEnemyAdv::Update() {
    using C = GameControllerAdv;
    const glm::vec3 v = Velocity();
    if (v.x != 0.0f || (v.z != 0.0f && !oneMove)) {
        if (!wasCounted) {
            C::moveCount += 1;
            wasCounted = true;
        }
        isCollide = true;
        oneMove = true;
    }
    if (isCollide && !isTable && !destroy && v.x == 0.0f && v.z == 0.0f) {
        isCollide = false;
        oneMove = false;
        C::moveCount -= 1;
        wasCounted = false;
    }
}
