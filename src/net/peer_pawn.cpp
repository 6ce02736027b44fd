#include "net/peer_pawn.h"

#include <cmath>

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/audio_source_component.h"

PawnMatch PeerPawn::match;

void PeerPawn::RemapRefs(const platform::RefMap& map) {
    map(FX);
    Remap(map);
    map(m_Collider);
}

void PeerPawn::Start() {
    Fetch(*this);
    m_Collider = gameObject().GetComponent<platform::Collider>();
    Init();
    if (!pawnName.empty()) gameObject().name = pawnName;
    // The client's copy follows the host's physics; its own would drift apart.
    if (!isServer() && rb) rb->SetKinematic(true);
    lastPosition_ = transform().position();
}

void PeerPawn::FixedUpdate() {
    if (isServer()) {
        RecordVelocity();
        return;
    }
    // The client's kinematic copy is moved, not pushed: its speed is how far it went.
    const glm::vec3 p = transform().position();
    const double dt = runtime().time().deltaTime();
    if (dt > 0) RecordVelocity((p - lastPosition_) / static_cast<float>(dt));
    lastPosition_ = p;
}

void PeerPawn::OnDestroy() {
    // The controller's lists name pawns; a pawn the host removed leaves them at once.
    if (match.gone) match.gone(*this);
}

void PeerPawn::OnNameChanged(std::string value) {
    gameObject().name = value;
}

void PeerPawn::OnCollisionEnter(const platform::Collision& collision) {
    if (!match.inPlay) return;
    if (!match.inPlay() && gameObject().tag != pawnTag) return;  // fallen: out of it
    platform::GameObject* other = collision.gameObject;
    if (!other) return;
    if (other->CompareTag("Player") || other->CompareTag("Enemy")) PlayAudio(fxHitted, 15.0f);
    if (other->name == "Board") PlayAudioV(fxDropped, 10.0f);
    if (other->CompareTag("Table") && !destroyed) TouchedTable();
}

void PeerPawn::TouchedTable() {
    if (destroyed) return;
    if (isServer())
        if (auto* motion = gameObject().GetComponent<PeerPawnMotion>()) motion->MarkFell();
    PlayAudioV(fxDropped, 15.0f);
    destroyed = true;
    StartSequence(DestroyPawn());
    Logic();
}

platform::Sequence PeerPawn::DestroyPawn() {
    co_await platform::WaitSeconds(kTakeOutDelay);
    TakeOut(*this, FX);
    transform().SetPosition(kOutOfPlay);
    if (m_Collider) m_Collider->SetEnabled(false);
}

void PeerPawn::Fell(int mySide) {
    if (isTable) return;
    isTable = true;
    gameObject().tag = "Droped";
    if (match.fell) match.fell(mySide);
}

void PeerPawn::Logic() {
    Fell(1);
}

void PeerPawnEnemy::Logic() {
    Fell(2);
}

// ---- PeerPawnMotion --------------------------------------------------------------------------

void PeerPawnMotion::Start() {
    position = transform().position();
    euler = transform().eulerAngles();
}

void PeerPawnMotion::OnFell(bool value) {
    // The host's own fall rule has run already; a client's copy falls now. (The hook stores
    // nothing: on the host, the setter stores the value after it.)
    if (!value || isServer()) return;
    auto* pawn = gameObject().GetComponent<PeerPawn>();
    const PawnMatch& m = PeerPawn::match;
    // As the contact rule: a pawn already marked fallen between rounds stays out of it.
    if (pawn && !(m.inPlay && !m.inPlay() && gameObject().tag != pawn->pawnTag))
        pawn->TouchedTable();
}

void PeerPawnMotion::FixedUpdate() {
    if (!isServer()) return;
    SetSyncVar(position, transform().position());
    SetSyncVar(euler, transform().eulerAngles());
}

void PeerPawnMotion::Update() {
    if (isServer() || !identity() || identity()->netId() == 0) return;
    // Glide towards the host's pose: it comes 20 times a second, the screen shows more.
    const float k = 1.0f - std::exp(-static_cast<float>(runtime().time().deltaTime()) * 25.0f);
    const glm::vec3 p = transform().position();
    transform().SetPosition(glm::length(position - p) > 5.0f ? position : p + (position - p) * k);
    transform().SetEulerAngles(euler);
}
