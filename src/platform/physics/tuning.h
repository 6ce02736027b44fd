#pragma once
// Every number that sets how the table feels, in one place, with the reason for it.
//
// The game fixes only the flick: an impulse of up to 130 applied at the pawn's centre
// (143 in the quest, 120 for the hard computer, 70 and up for the normal one). Everything
// here is chosen so that such a flick reads right on a board of about 12 x 12 units:
//   - full strength (130) crosses the board and flies off it,
//   - a light flick (about 15) nudges a pawn by a fraction of its own width,
//   - everything is at rest - Bullet asleep, velocity exactly 0 - within a few seconds.
//
// Measured with these values at 60 steps per second, a pawn alone on the board flicked along
// +x at its centre (tests/platform/physics_test.cpp holds the same cases with margins):
//   impulse  speed   travel        speed < 0.1 (rest check)   asleep, velocity exactly 0
//   130      13 u/s  15.9 units*   2.4 s                      3.4 s
//    65      6.5     4.6           1.5 s                      2.4 s
//    15      1.5     0.25          0.3 s                      1.3 s
//    13      1.3     0.19          0.3 s                      1.3 s
//   * from x = -5: off the far edge after 1.1 s, then onto the felt; on an endless board the
//     same flick slides 16.7 units.
//   A pawn rolling on its side at 3 units/s stops after 1.3 units and sleeps after 1.7 s.
//   A rack of ten pawns broken by a full flick: all asleep after 2.1 s.
//   A pawn dropped 2 units onto the board: one contact, asleep 1.9 s later.
//
// Scene builders take the sizes from here so that the scenes and the tuning agree.
#include "platform/physics/physic_material.h"

namespace platform::tuning {

// ---- World -------------------------------------------------------------------------------

/// Earth gravity in units (metres) per second squared, along -y.
inline constexpr float kGravity = -9.81f;

// ---- Sizes (world units) -----------------------------------------------------------------

/// The board is square and lies on the table with its top face at kBoardTop: twelve pawn
/// widths across, so a full flick from one edge just clears the other.
inline constexpr float kBoardSize = 12.0f;
inline constexpr float kBoardThickness = 0.4f;
/// The table top is the plane y = 0; the board stands on it.
inline constexpr float kTableTop = 0.0f;
inline constexpr float kBoardTop = kTableTop + kBoardThickness;
/// The table reaches far past the board so a pawn knocked off lands on felt and stays in
/// view; even a full flick that leaves the board stops well before the table's edge.
inline constexpr float kTableSize = 60.0f;
inline constexpr float kTableThickness = 1.0f;

/// Pawns are flat cylinders, upright along y: wide enough to pick with a fingertip on a
/// phone held at arm's length, low enough that a hit slides them rather than tips them.
inline constexpr float kPawnRadius = 0.5f;
inline constexpr float kPawnHeight = 0.4f;
/// Height of a pawn's centre when it stands on the board.
inline constexpr float kPawnRestY = kBoardTop + kPawnHeight * 0.5f;

// ---- Bodies ------------------------------------------------------------------------------

/// A pawn's mass. With 130 units of impulse a pawn leaves at 13 units/s: fast enough to
/// cross the board, slow enough that it moves less than half its radius per step, so no
/// pawn tunnels through another.
inline constexpr float kPawnMass = 10.0f;
/// The mass a new Rigidbody gets before the scene sets one.
inline constexpr float kDefaultMass = 1.0f;

/// Air drag, as Bullet applies it: velocity x (1 - damping) per second. Small, so sliding
/// friction does most of the braking and a flick's reach follows the rule of thumb
/// distance ~ speed squared; large enough that a pawn tumbling in the air loses energy.
inline constexpr float kLinearDamping = 0.1f;
/// Spin drag. A pawn that lands on its rim or falls on its side would otherwise roll and
/// wobble for many seconds; with rolling friction this stops it within about two.
inline constexpr float kAngularDamping = 0.4f;

/// Below these speeds (units/s, radians/s) for kDeactivationTime a body falls asleep and
/// reports velocity exactly 0. The linear one is well above the rest check's 0.1 units/s:
/// a pawn creeping slower than 0.3 is stopped by friction within a few hundredths of a
/// unit, so sleeping it costs nothing visible and ends the turn sooner.
inline constexpr float kLinearSleepThreshold = 0.3f;
inline constexpr float kAngularSleepThreshold = 0.5f;
/// Seconds below the thresholds before sleeping. Bullet's default of 2 s made every turn
/// feel sluggish; 1 s still lets a pawn rocking on its rim finish the rock.
inline constexpr float kDeactivationTime = 1.0f;

/// Continuous collision starts when a body moves further than this share of its smallest
/// half extent in one step (a pawn: 0.2 x 1.5 = 0.3 units, i.e. faster than 18 units/s):
/// the fastest computer shots and any network-sent force stay solid against thin walls,
/// while ordinary play never pays for the sweep.
inline constexpr float kCcdMotionFactor = 1.5f;
/// The swept sphere is this share of the smallest half extent, so it stays inside the body.
inline constexpr float kCcdSweptFactor = 0.8f;

/// A kinematic body whose transform jumps further than this in one step is placed there,
/// not swept there: a fallen pawn parked far off the table must not hit anything on the way
/// nor report the jump as a huge speed. Nothing in the game drives a kinematic body this
/// fast (a turning door's edge moves about 0.05 units per step).
inline constexpr float kKinematicTeleportDistance = 2.0f;

// ---- Surfaces (see physic_material.h: Bullet multiplies the two sides) --------------------

/// Lacquered wood. Friction 0.6 against the board's 0.7 gives 0.42, which brakes a full
/// flick over about 17 units. Restitution 0.8 against another pawn's 0.8 gives the lively
/// 0.64 of wood striking wood; against the board (0.3) only 0.24, so landings barely bounce.
/// Rolling friction 0.03 (a lever arm in units) stops a pawn that rolls on its rim.
inline constexpr PhysicMaterial kPawnMaterial{0.6f, 0.8f, 0.03f, 0.03f};
/// The wooden board. Rolling friction 1 makes the pawn's own value the one that counts (the
/// product), so pawns alone decide how they roll, and one whose centre is past the edge tips.
inline constexpr PhysicMaterial kBoardMaterial{0.7f, 0.3f, 1.0f, 1.0f};
/// The battle's board is waxed: friction 0.4 against the pawn's 0.6 (0.24) brakes a sliding
/// pawn at 2.4 units/s^2 instead of 4.1, so the computer's gentle shots (an impulse of 70 and
/// up along the nearest pair) carry a struck pawn over an edge from nearly twice as far in
/// and the normal computer becomes a match for a casual player. `battle-bot` measures it,
/// with the layouts of XmlFilePlayer/XmlFileEnemy and the computer's strengths in
/// battle/cpu_turn.h (README, battle-bot, has the battles and rounds it wins).
inline constexpr PhysicMaterial kBattleBoardMaterial{0.4f, 0.3f, 1.0f, 1.0f};
/// Felt: grippy and dead, so a pawn knocked off the board stops soon after it lands.
inline constexpr PhysicMaterial kTableMaterial{0.9f, 0.1f, 1.0f, 1.0f};
/// Walls, doors, gates, baffles: smooth, a little bouncy, so a pawn glances off them.
inline constexpr PhysicMaterial kWallMaterial{0.3f, 0.5f, 1.0f, 1.0f};
/// What a collider has until the scene gives it a material.
inline constexpr PhysicMaterial kDefaultMaterial{0.5f, 0.0f, 0.0f, 0.0f};

// ---- Queries -----------------------------------------------------------------------------

/// The length of a ray "with no distance limit": far past anything a scene holds, short
/// enough that the hit distance keeps sub-millimetre precision in float.
inline constexpr float kRayInfinity = 1000.0f;
/// Half the size of the box the broadphase covers: far past the table, which catches
/// everything that leaves the board.
inline constexpr float kWorldExtent = 500.0f;
/// Bodies the broadphase has room for before it grows (which it logs). The fullest scenes
/// hold about 40 (a battle's 32 pawns with the board and table; a networked match 34).
inline constexpr int kBroadphaseBodies = 1024;

}  // namespace platform::tuning
