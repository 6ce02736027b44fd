#pragma once
// The quest's two pawn behaviours. They tell the quest controller when the board has come to
// rest and what fell, by counting themselves as moving in its statics: the player's pawn in
// pMoveCount, every target pawn in moveCount. The player's pawn raises startCalc when it has
// stopped or fallen; the controller evaluates the turn once that is set and both counts are
// 0 (controller.h). Both play impact and landing sounds (core/pawn_common.h), at the
// divisors named in the .cpp.
//
// At rest means a horizontal velocity of exactly 0 (x and z), which is what a sleeping body
// reports: the physics sends a body to sleep once it stays slower than its sleep thresholds
// for a moment (platform/physics/tuning.h), and kinematic parts sleep while they stand still,
// so a pawn leaning on a shut door comes to rest too. A pawn that a turning part keeps on
// pushing is moving, and the turn waits for it.
#include <glm/glm.hpp>

#include "core/pawn_common.h"
#include "platform/audio/clip.h"
#include "platform/runtime/component.h"

/// The player's light pawn (tag "Player").
class PawnControlPlayerAdv : public platform::Behaviour<PawnControlPlayerAdv>, public PawnCommon {
  public:
    const platform::audio::Clip* fxHitted = nullptr;   ///< struck by or striking a pawn
    const platform::audio::Clip* fxDropped = nullptr;  ///< landing on the board or the table
    /// In play after a flick (set by the aim 0.2 s after it) or a hit, until at rest.
    bool isMove = false;
    bool wasCounted = false;  ///< counted in pMoveCount
    bool wasFault = false;    ///< its fall has been reported
    bool destroy = false;     ///< it has fallen onto the table

    void Start() override;
    void FixedUpdate() override { RecordVelocity(); }
    void Update() override;
    void OnCollisionEnter(const platform::Collision& collision) override;
    void RemapRefs(const platform::RefMap& map) override { Remap(map); }
    const char* TypeName() const override { return "PawnControlPlayerAdv"; }
};

/// A target pawn (tag "Pawn"); retagged "Droped" when it falls onto the table.
class PawnControlEnemyAdv : public platform::Behaviour<PawnControlEnemyAdv>, public PawnCommon {
  public:
    const platform::audio::Clip* fxHitted = nullptr;  ///< struck by the player's pawn
    const platform::audio::Clip* fxDroped = nullptr;  ///< landing on the board or the table
    /// Its fall does not count as a hit: it sets no `collide`, so a turn in which only such
    /// pawns fell is not won and costs a flick.
    bool dontFall = false;
    bool isCollide = false;   ///< marked as moving
    bool destroy = false;     ///< it has fallen onto the table
    bool destroyed = false;   ///< that fall has been handled
    bool wasCounted = false;  ///< counted in moveCount
    bool oneMove = false;     ///< set and cleared with isCollide
    bool isTable = false;     ///< its fall has been reported

    void Start() override;
    void FixedUpdate() override { RecordVelocity(); }
    void Update() override;
    void OnCollisionEnter(const platform::Collision& collision) override;
    void RemapRefs(const platform::RefMap& map) override { Remap(map); }
    const char* TypeName() const override { return "PawnControlEnemyAdv"; }
};
