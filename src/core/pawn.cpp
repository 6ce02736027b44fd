#include "core/pawn.h"

#include <cmath>

#include "core/globals.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"

void ZPawn::Start() {
    rb = gameObject().GetComponent<platform::Rigidbody>();
    aud = gameObject().GetComponent<platform::AudioSourceComponent>();
}

void ZPawn::FixedUpdate() {
    if (rb) velocityBeforeStep_ = rb->velocity();
    UpdateLogic();
}

void ZPawn::RemapRefs(const platform::RefMap& map) {
    map(FX);
    map(aud);
    map(rb);
}

void ZPawn::OnCollisionEnter(const platform::Collision& collision) {
    if (!ZGlobals::startGame) return;
    platform::GameObject* other = collision.gameObject;
    if (!other) return;
    if (other->CompareTag("Player")) PlayAudio(fxHitted, 15.0f);
    if (other->name == "Board") PlayAudioV(fxDropped, 10.0f);
    if (other->CompareTag("Table") && !destroyed) {
        PlayAudioV(fxDropped, 15.0f);
        destroyed = true;
        StartSequence(DestroyPawn());
        Logic();
    }
}

bool ZPawn::InPlay(const platform::GameObject& object) {
    const auto* pawn = object.GetComponent<ZPawn>();
    return object.activeInHierarchy() && !(pawn && pawn->destroyed);
}

void ZPawn::PlayAudio(const platform::audio::Clip* aClip, float divider) {
    forceX = std::abs(velocityBeforeStep_.x);
    forceZ = std::abs(velocityBeforeStep_.z);
    volume = std::max(forceX, forceZ);
    if (!aud) return;
    aud->SetVolume(volume / divider);
    aud->PlayOneShot(aClip);
}

void ZPawn::PlayAudioV(const platform::audio::Clip* aClip, float divider) {
    forceY = std::abs(velocityBeforeStep_.y);
    volume = forceY;
    if (!aud) return;
    aud->SetVolume(volume / divider);
    aud->PlayOneShot(aClip);
}

platform::Sequence ZPawn::DestroyPawn() {
    co_await platform::WaitSeconds(0.5);
    if (FX) world().Instantiate(*FX, transform().position(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (rb) {
        rb->SetVelocity(glm::vec3(0.0f));
        rb->SetKinematic(true);
    }
    gameObject().SetActive(false);
}

bool ZPawn::Guard() {
    if (isTable) return false;
    isTable = true;
    return true;
}

void ZPawn::Count() {
    ZGlobals::enemyCollide = true;
    ZGlobals::maxCombo += 1;
}

void ZPawn::Retag() {
    gameObject().tag = "Droped";
}

void ZPawn::Logic() {
    if (!Guard()) return;
    Count();
    Retag();
}
