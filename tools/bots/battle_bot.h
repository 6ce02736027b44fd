#pragma once
// Bots for the player's side of a battle, and whole battles played by them headless through
// the driver (load, wait-turn, flick). A bot reads where the pawns stand from the game in this
// process and answers every turn of the player with one flick.
//
// The search bot plans like a careful player who has all the time in the world:
//   for each pair of one of its pawns and a computer's pawn with a clear line between them,
//   the impulse that should carry the struck pawn over the board's edge along that line
//   (sliding friction both ways, a wood-on-wood hit passing on about 0.82 of the speed);
//   the pair needing the least wins, as long as the shooter itself should stay on the board.
//   With no clear line it takes the cheapest pair anyway. Its flick is played exactly.
//
// The casual bot is the tools' one casual player (bots/casual.h) on the battle's waxed
// board: a few pairs looked at, the cheapest taken, and a finger off in aim and strength.
//
// Used by the battle tests, the battle benchmark and the battle-bot program that measures
// how often the computer wins a round against each bot.
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/headless_game.h"
#include "bots/casual.h"
#include "scenes/game_scenes.h"

namespace platform {
class World;
}

namespace battle_bot {

/// What one battle came to.
struct Result {
    bool finished = false;   ///< a side won the battle (else the flick cap or a stall stopped it)
    bool playerWon = false;  ///< the result screen came up
    int playerRounds = 0;    ///< rounds the bot won
    int computerRounds = 0;  ///< rounds the computer won
    int draws = 0;
    int flicks = 0;          ///< the bot's flicks
    double simulated = 0.0;  ///< seconds of game time
    double wall = 0.0;       ///< seconds of real time
    std::string stall;       ///< why it stopped early, if it did
    int rounds() const { return playerRounds + computerRounds + draws; }
};

/// One planned flick, as the driver's `flick` takes it.
using Flick = bots::Drag;
/// A pawn standing on the board: its name and where it stands (x, z).
using PawnAt = bots::PawnAt;

/// The two players the bots can be.
enum class Skill {
    Search,  ///< every pair weighed, the shooter's overrun checked, the flick exact
    Casual,  ///< a few pairs, no thought for the shooter, aim and strength off a little
};
const char* SkillName(Skill skill);

/// A player for the light side. The casual one draws its choices and its finger's errors
/// from a generator of its own, seeded here, so the game's random draws stay the game's.
class Bot {
  public:
    explicit Bot(Skill skill = Skill::Search, std::uint64_t seed = 1);
    /// The same on another board than the battle's: its flicks are weighed for a board of
    /// `boardFriction` (the tabletop's is rougher, and a flick weighed for the battle's waxed
    /// board stops its target short of the edge there).
    Bot(Skill skill, std::uint64_t seed, float boardFriction);
    /// The flick for the pawns standing in `world` now, with none of the pawns named in
    /// `skip`; nullopt when either side is empty.
    std::optional<Flick> Choose(platform::World& world, const std::set<std::string>& skip = {});
    /// The same for any two sides, as another process reports them (the networked match's
    /// bots read both devices' pawns from their drivers): `mine` flicks at `theirs`.
    std::optional<Flick> Choose(const std::vector<PawnAt>& mine, const std::vector<PawnAt>& theirs,
                                const std::set<std::string>& skip = {});
    /// Plays the bot's flick on the player's turn through the driver. A pawn the finger
    /// cannot reach (hidden behind another from the camera) takes no flick: the bot then
    /// tries its next choice, as a player would. False when no pawn takes one.
    bool Play(app::HeadlessGame& game);
    Skill skill() const { return skill_; }

  private:
    Skill skill_;
    float braking_;
    bots::CasualPlayer casual_;  ///< the casual side (bots/casual.h); unused by the search
};

/// Longest the bot waits for its turn, seconds of game time; a round of the computer's
/// clean flicks takes well under a minute.
inline constexpr double kTurnWait = 600.0;

/// Plays a new battle of `type` (1 Standard, 2 Duel) at `difficulty` (1 normal, 2 hard) in
/// `game` to its end with `bot` for the player, or until `maxFlicks` of the bot's flicks.
Result PlayBattle(app::HeadlessGame& game, int type, int difficulty, Bot& bot,
                  int maxFlicks = 4000);
/// The same with the search bot.
Result PlayBattle(app::HeadlessGame& game, int type, int difficulty, int maxFlicks = 4000);

}  // namespace battle_bot
