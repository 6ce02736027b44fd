/*
 * Turns a pawn's contacts into sounds and, at its first table contact during play, into a delayed
 * removal and the mode's Logic. The rule runs at once, while the pawn stays active until the delay
 * ends.
 */
#include "core/pawn.h"

#include "core/globals.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"

void ZPawn::Start() {
    Fetch(*this);
}

void ZPawn::FixedUpdate() {
    RecordVelocity();
    UpdateLogic();
}

void ZPawn::RemapRefs(const platform::RefMap& map) {
    map(FX);
    Remap(map);
}

void ZPawn::OnCollisionEnter(const platform::Collision& collision) {
    if (!ZGlobals::startGame) return;
    platform::GameObject* other = collision.gameObject;
    if (!other) return;
    if (other->CompareTag("Player")) PlayAudio(fxHitted, 15.0f);
    if (other->name == "Board") PlayAudioV(fxDropped, 10.0f);
    // The destroyed flag keeps a bounce on the table from starting a second removal.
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

platform::Sequence ZPawn::DestroyPawn() {
    co_await platform::WaitSeconds(kTakeOutDelay);
    TakeOut(*this, FX);
    gameObject().SetActive(false);
}

bool ZPawn::Guard() {
    if (isTable) return false;
    isTable = true;
    return true;
}

// Two pawns landing take maxCombo from 0 to 2; enemyCollide just stays true.
void ZPawn::Count() {
    ZGlobals::enemyCollide = true;
    ZGlobals::maxCombo += 1;
}

// Once retagged, a pawn no longer passes the "Player" test in OnCollisionEnter.
void ZPawn::Retag() {
    gameObject().tag = "Droped";
}

void ZPawn::Logic() {
    if (!Guard()) return;
    Count();
    Retag();
}
