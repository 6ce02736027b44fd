/*
 * Counts the quest's pawns in and out of the controller's static totals as they start and stop
 * moving. Collisions catch hits and falls, while Update watches the velocity for the moment of
 * rest. The wasCounted flag keeps a pawn from adding itself twice, so that the totals can return
 * to 0.
 */
#include "quest/pawns.h"

#include "platform/physics/collider.h"
#include "platform/runtime/game_object.h"
#include "quest/controller.h"

namespace {

// Divisors of the sounds' volumes: a strike, a landing on the board, a fall onto the table.
constexpr float kHitDivider = 15.0f;
constexpr float kBoardDivider = 10.0f;
constexpr float kTableDivider = 15.0f;

}  // namespace

// ---- the player's pawn -----------------------------------------------------------------------

void PawnControlPlayerAdv::Start() {
    Fetch(*this);
}

void PawnControlPlayerAdv::OnCollisionEnter(const platform::Collision& collision) {
    platform::GameObject* other = collision.gameObject;
    if (!other) return;
    using C = GameControllerAdv;
    // Hits and landings on the board count only once the game has started; a fall onto the table
    // is handled below in either case.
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
            // The pawn may fall without having been counted, and then it has nothing to give back.
            if (wasCounted) C::pMoveCount -= 1;
            C::startCalc = true;
        }
        wasCounted = true;  // a fallen pawn is never counted again
    }
}

void PawnControlPlayerAdv::Update() {
    if (!isMove) return;
    using C = GameControllerAdv;
    // isMove can be set from outside by the aim, with no collision, so the pawn is counted here if
    // a hit has not done it.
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
            // Target zones and the player's collision test look for the tag "Pawn", so neither
            // reacts to this pawn any more.
            gameObject().tag = "Droped";  // no longer a target
            if (!dontFall) C::collide = true;
            // The pawn was counted above at the latest. wasCounted stays true, so later contacts
            // and movement do not add it again.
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
    // Without the isCollide test a resting pawn would subtract one in every frame.
    if (isCollide && !isTable && !destroy && v.x == 0.0f && v.z == 0.0f) {
        isCollide = false;
        oneMove = false;
        C::moveCount -= 1;
        wasCounted = false;
    }
}
