#pragma once
// The one casual player of the tools: someone flicking for fun on a phone. The battle bot's
// casual side plays it, and the level checker's --casual measure plays every level with it.
//
// What it does on a turn (Choose): it looks at a few pairs of one of its pawns and one of
// the other side's, takes the pair that looks cheapest to knock off (sliding friction both
// ways, a wood-on-wood hit passing on about 0.82 of the speed), never minding where its own
// pawn ends up, and flicks with a finger that is neither exact in direction nor in strength.
// Where a route is known (a quest level's stored flicks), it means to play those flicks and
// its finger is off in the same way (Blur).
//
// The finger: the direction turned by a normal error of kAimDegrees, the strength times a
// normal factor around 1 with kStrength deviation. A drag of a few centimetres on a phone
// held in the hand lands a few degrees off the line and a sixth off the strength.
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace bots {

/// One flick, as the driver's `flick NAME DX DZ` takes it: the pawn goes along (-dx, -dz),
/// at full strength from a drag of 2 units in any direction.
struct Drag {
    std::string pawn;
    float dx = 0.0f, dz = 0.0f;
    std::string Command() const;
};

/// A pawn standing on the board: its name and where it stands (x, z).
struct PawnAt {
    std::string name;
    glm::vec2 at{0.0f};
};

/// How hard a pawn sliding on a board of friction `boardFriction` brakes (units/s^2): the
/// pawn's and the board's friction multiply.
float Braking(float boardFriction);

/// A shot one could play: `shooter` straight at the other side's `target`.
struct Shot {
    std::string shooter;
    glm::vec2 u{0};         ///< direction, unit, in x and z
    float impulse = 0;      ///< what should carry the target over the edge, at most a full flick
    bool reach = true;      ///< the needed strength is within a full flick
    bool clear = true;      ///< no other pawn in the way
    bool overruns = false;  ///< the shooter should follow the target off the board
};
/// Every shot of `mine` (but those named in `skip`) at `theirs` on a board of `halfBoard`
/// either side of the centre that brakes at `braking`.
std::vector<Shot> Shots(std::vector<PawnAt> mine, const std::vector<PawnAt>& theirs,
                        const std::set<std::string>& skip, float braking, float halfBoard);
/// The drag that plays `impulse` along `u` with `shooter`.
Drag DragFor(const std::string& shooter, glm::vec2 u, float impulse);

class CasualPlayer {
  public:
    /// How many pairs it looks at before flicking.
    static constexpr int kTries = 3;
    /// Its aim error: normal, this standard deviation in degrees.
    static constexpr float kAimDegrees = 4.0f;
    /// Its strength error: normal, this share of the intended strength.
    static constexpr float kStrength = 0.15f;

    /// Its choices and its finger's errors come from a generator of its own, seeded here, so
    /// the game's random draws stay the game's. `braking` is the board's (Braking()).
    CasualPlayer(std::uint64_t seed, float braking);

    /// Its flick for `mine` against `theirs`, none of the pawns named in `skip`; nullopt when
    /// either side is empty.
    std::optional<Drag> Choose(const std::vector<PawnAt>& mine, const std::vector<PawnAt>& theirs,
                               const std::set<std::string>& skip = {});
    /// `intended` as its finger plays it.
    Drag Blur(const Drag& intended);

  private:
    float braking_;
    std::mt19937_64 random_;
};

}  // namespace bots
