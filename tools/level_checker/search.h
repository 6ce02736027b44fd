#pragma once
// What every solver's search is made of: candidate flicks, what a try led to, and trying many
// candidates at once, each in a forked copy of the game, so that every try starts from exactly
// the state the game is in (the physics world is copied with the process, bit for bit).
#include <functional>
#include <string>
#include <vector>

#include "level_checker/session.h"

namespace platform {
class GameObject;
}

namespace checker {

/// A drag on a named pawn, as the driver's `flick` takes it: the pawn goes along (-dx, -dz),
/// at full strength from a drag of 2 units.
struct Flick {
    std::string pawn;
    float dx = 0, dz = 0;
    std::string Command() const;
};

/// What a try led to, read in the forked game. Each solver fills the fields it scores by.
struct Outcome {
    bool cleared = false;       ///< the level's stored value reached 2 or more
    bool over = false;          ///< lost: game over, or a failed challenge
    int blacksLeft = 0;         ///< black pawns still in play
    int turns = 0;              ///< the mode's own counter (attempts left, flicks used, ...)
    float nearEdges = 0.0f;     ///< how close the black pawns left stand to the board's edges
    float playerSafety = 0.0f;  ///< how far the player's pawns stand inside the edges
    double time = 0.0;          ///< the mode's clock, or simulated seconds
    double value = 0.0;         ///< what the search itself worked out in the fork
};

/// The objects tagged `tag` that are in play (ZPawn::InPlay).
std::vector<platform::GameObject*> Tagged(Session& s, const char* tag);
/// For each pawn within 3 units of the board's edge, how far within: pawns there are easy to
/// knock off next time.
float NearEdges(const std::vector<platform::GameObject*>& pawns);
/// The smallest distance of the player's pawns in play from the board's edge (0 for none).
float PlayerSafety(Session& s);

/// From every player's pawn in play at every black pawn in play, turned by each of `offsets`
/// (degrees) and at each of `drags` (drag lengths, 2 = full strength).
std::vector<Flick> AimedFlicks(Session& s, const std::vector<float>& offsets,
                               const std::vector<float>& drags);
/// From every player's pawn in play straight at every black pawn in play, as hard as it takes
/// to reach it with each of `arrivals` (units per second left at the contact): the soft shots
/// that nudge a pawn off an edge without following it.
std::vector<Flick> ArrivingFlicks(Session& s, const std::vector<float>& arrivals);
/// From `pawn` in every direction of a fan of `steps` around the circle, at each of `drags`.
std::vector<Flick> FanFlicks(const std::string& pawn, int steps, const std::vector<float>& drags);

/// How many forks run at once: the machine's cores, or fewer when LEVEL_CHECKER_JOBS says so
/// (a shared machine).
std::size_t Workers();

/// Runs `attempt(s, i)` for i = 0..count-1, each in its own fork of `s` (Workers() at a time), and
/// returns what each led to. `s` itself is left as it is. A try whose fork fails reads as lost.
std::vector<Outcome> Evaluate(Session& s, std::size_t count,
                              const std::function<Outcome(Session&, std::size_t)>& attempt);

/// The index of the best score; -1 for an empty list.
int Best(const std::vector<double>& scores);

/// A greedy search over flicks: at each turn every candidate is tried in a fork, the one that
/// scores best is played, until the level is cleared, lost, or `maxFlicks` are spent.
struct Greedy {
    std::string label;  ///< for the progress lines: "Classic 3"
    /// The flicks worth trying from the state the game is in.
    std::function<std::vector<Flick>(Session&)> candidates;
    /// In a fork: plays `flick` and looks at what it leads to.
    std::function<Outcome(Session&, const Flick&)> look;
    /// The state the game is in now (as `look` reads it after a flick).
    std::function<Outcome(Session&)> read;
    /// How good `after` is, coming from `before`.
    std::function<double(const Outcome& before, const Outcome& after)> score;
    /// The driver commands that play a chosen flick in the stored solution (the flick and
    /// what follows it before the next one).
    std::function<std::vector<std::string>(const Flick&)> play;
    int maxFlicks = 25;
    /// When above 0, that many of the best candidates are scored again by what the best
    /// flick after them adds (a look two flicks ahead) before one is chosen.
    int lookahead = 0;
};
struct GreedyResult {
    bool cleared = false;
    int flicks = 0;
    Outcome last;  ///< the state after the last flick played
};
/// Runs `g` on `s` from the state it is in, appending the commands it plays to `commands`.
GreedyResult PlayGreedy(Session& s, const Greedy& g, std::vector<std::string>& commands);

}  // namespace checker
