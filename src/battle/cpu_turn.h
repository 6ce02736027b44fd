#pragma once
// ZCPUTurn: the computer's side of a battle. Given the turn, it picks one of its black pawns
// ("Enemy") and a target among the player's pawns ("Player"), flicks the one at the other
// and hands the turn back to the controller's settle check, as the player's flick does.
//
// It looks at nothing but straight-line (3D) distances between pawn positions: not the
// board, the edges, the other black pawns or what stands in the way.
//   TurnA (normal): the nearest pair of opposing pawns, aimed with a small random error and
//     a force that grows with the distance (at least a least force).
//   TurnB (hard): the black pawn nearest to any player's pawn, aimed at a player's pawn
//     picked at random with a smaller error, always with force kHardForce.
// How strong each is was set against the tools' casual player (tools/bots/casual.h, played by
// battle-bot): a battle is first to ten rounds and a side that loses gets harder positions, so
// a small edge in rounds is a large one in battles. Per battle type, since a clean hit keeps
// the turn in Standard and the stronger side gains more there: the normal computer wins about
// a third of the battles, the hard one about two thirds (README, battle-bot).
// Both searches start from a squared distance of kStartValue, which the board's size keeps
// every pair below; should no pair be nearer (a pawn stranded far off), the nearest pair is
// taken anyway, so the computer always flicks while both sides have pawns.
//
// The component sits on the template of the computer's side, so each round has its own
// instance; its fields keep their values between the turns of a round.
#include <vector>

#include <glm/glm.hpp>

#include "platform/runtime/component.h"

namespace platform {
class Random;
}

class ZCPUTurn : public platform::Behaviour<ZCPUTurn> {
  public:
    /// Half-width of the normal routine's random aim error, per axis.
    static constexpr float rand = 0.2f;
    /// The normal routine's force, by battle type (index 0 Standard, 1 Duel): at least
    /// `least`, and `perUnit` for each unit of distance.
    struct NormalForce {
        float least;
        float perUnit;
    };
    static constexpr NormalForce kNormalForce[2] = {{82.0f, 17.0f}, {84.0f, 17.0f}};
    /// The hard routine's one force.
    static constexpr float kHardForce = 120.0f;
    /// Half-width of the hard routine's aim error, per axis, by battle type (as above).
    static constexpr float kHardError[2] = {0.17f, 0.14f};
    /// Where every search starts (a squared distance: about 31.6 units).
    static constexpr float kStartValue = 1000.0f;
    /// Between being given the turn and flicking, seconds.
    static constexpr double kThinkSeconds = 0.5;

    std::vector<platform::GameObject*> blackPawns;  ///< "Enemy" pawns, collected each turn
    std::vector<platform::GameObject*> bluePawns;   ///< "Player" pawns, collected each turn
    glm::vec3 fVector{0.0f};                        ///< unit direction of the flick
    float fDistance = 0.0f;                         ///< squared distance of the pair last examined
    int blackIndex = 0;                             ///< the pawn to flick, in blackPawns
    int blueIndex = 0;                              ///< its target, in bluePawns
    float minValue = kStartValue;                   ///< nearest squared distance found so far
    glm::vec3 tVec{0.0f};                           ///< scratch difference of the hard routine

    /// One planned flick: which black pawn, the impulse, and the flick sound's volume.
    struct Shot {
        int black = -1;
        glm::vec3 impulse{0.0f};
        float volume = 0.0f;
    };

    /// `type` 1 starts TurnA, anything else TurnB. Returns at once; the flick follows
    /// kThinkSeconds later. Call only while both sides have a pawn on the board.
    void Turn(int type);
    /// The battle type the plans are for: 1 Standard, 2 Duel (Turn takes the battle's).
    int battleType = 1;
    platform::Sequence TurnA();
    platform::Sequence TurnB();

    /// The aiming of each routine over pawn positions (indices as in the lists), updating the
    /// fields as the routine does; `random` supplies the aim error (A) or the target (B).
    /// A Shot with black -1 when either list is empty.
    Shot PlanA(const std::vector<glm::vec3>& blacks, const std::vector<glm::vec3>& blues,
               platform::Random& random);
    Shot PlanB(const std::vector<glm::vec3>& blacks, const std::vector<glm::vec3>& blues,
               platform::Random& random);

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZCPUTurn"; }

  private:
    void Collect();
    /// Nearest pair search from `start`; true when some pair was nearer than it.
    bool Nearest(const std::vector<glm::vec3>& blacks, const std::vector<glm::vec3>& blues,
                 float start, bool keepTarget);
    void Flick(const Shot& shot);
    static std::vector<glm::vec3> Positions(const std::vector<platform::GameObject*>& objects);
};
