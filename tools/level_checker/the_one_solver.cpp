// The One: the greedy search with the single pawn. Every flick at every black pawn, straight
// on and turned to either side at a range of strengths, and the soft shots that just reach
// each one, is tried to rest in a fork; the ten best are then judged by the best flick after
// them too. The one that clears the level wins, else the one that knocks the most off while
// the pawn stays well inside the edges and leaves the black pawns near them.
#include <cstdio>

#include "level_checker/search.h"
#include "level_checker/solvers.h"
#include "modes/the_one.h"

namespace checker {
namespace {

Outcome Read(Session& s, int level) {
    Outcome o;
    // A fresh store: any value under the level's key means it was cleared.
    o.cleared = s.StoredValue(ClearedKey("TheOne", level)) >= 1;
    const ZTheOneController* c = ZTheOneController::I;
    // After the last level the scene goes back to the menu: no controller, but not lost.
    o.over = !o.cleared && (!c || c->gameOver);
    o.blacksLeft = static_cast<int>(Tagged(s, "Pawn").size());
    o.turns = s.StoredValue(ClearedKey("TheOne", level));  // the rating, once cleared
    o.nearEdges = NearEdges(Tagged(s, "Pawn"));
    o.playerSafety = PlayerSafety(s);
    o.time = s.runtime().time().unscaledTime();
    return o;
}

std::vector<std::string> Play(const Flick& f) {
    return {f.Command(), "wait-turn 60"};
}

// How widely a search looks. The greedy search is sensitive to what it may choose from: the
// wide one clears most levels in fewer flicks, the narrow one finds its way through some that
// the wide one loses itself in.
struct Breadth {
    const char* name;
    std::vector<float> arrivals, offsets, drags;
    int lookahead;
};
const Breadth kBreadths[] = {
    {"wide",
     {0.8f, 1.6f, 2.6f, 4.0f},
     {0.0f, -1.5f, 1.5f, -3.0f, 3.0f, -5.0f, 5.0f, -7.5f, 7.5f, -11.0f, 11.0f, -16.0f, 16.0f,
      -23.0f, 23.0f},
     {2.6f, 2.2f, 1.85f, 1.55f, 1.25f, 1.0f, 0.75f, 0.55f},
     10},
    {"narrow",
     {},
     {0.0f, -2.0f, 2.0f, -4.5f, 4.5f, -8.0f, 8.0f, -13.0f, 13.0f},
     {2.6f, 2.0f, 1.6f, 1.25f, 0.95f, 0.7f},
     6},
};

bool Search(int level, const Breadth& b) {
    Session s;
    Solution sol;
    sol.mode = "TheOne";
    sol.level = level;
    sol.commands = {"load TheOne " + std::to_string(level), "wait-turn"};
    std::string error;
    s.RunScript(sol.commands, error);
    const ZTheOneController* c = ZTheOneController::I;
    const int first = c ? c->firstPlace : 0, third = c ? c->thirdPlace : 0;

    Greedy g;
    g.label = "TheOne " + std::to_string(level) + " (" + b.name + ")";
    g.maxFlicks = third;
    g.lookahead = b.lookahead;
    g.candidates = [&b](Session& game) {
        std::vector<Flick> flicks = ArrivingFlicks(game, b.arrivals);
        const std::vector<Flick> aimed = AimedFlicks(game, b.offsets, b.drags);
        flicks.insert(flicks.end(), aimed.begin(), aimed.end());
        return flicks;
    };
    g.look = [level](Session& fork, const Flick& f) {
        for (const std::string& cmd : Play(f)) fork.Command(cmd);
        return Read(fork, level);
    };
    g.read = [level](Session& game) { return Read(game, level); };
    g.score = [](const Outcome& before, const Outcome& after) {
        if (after.over) return -1e6;
        if (after.cleared) return 1e6;
        // A pawn close to an edge is one flick from being lost.
        return (before.blacksLeft - after.blacksLeft) * 100.0 + after.nearEdges * 8.0 +
               std::min(after.playerSafety, 2.5f) * 20.0;
    };
    g.play = Play;
    const GreedyResult r = PlayGreedy(s, g, sol.commands);
    if (!r.cleared || r.last.over) {
        std::printf("  TheOne %d: no solution within %d flicks (%s search)\n", level, third,
                    b.name);
        return false;
    }
    std::printf("  TheOne %d: cleared in %d flicks (three stars up to %d, one up to %d)\n", level,
                r.flicks, first, third);
    char line[200];
    std::snprintf(line, sizeof line,
                  "# TheOne level %d: cleared in %d flicks, rating %d (firstPlace %d, thirdPlace "
                  "%d); %.1f s simulated; %s search",
                  level, r.flicks, r.last.turns, first, third, s.runtime().time().unscaledTime(),
                  b.name);
    sol.comments = {line, "# found by level-checker --solve; replayed by level-checker --verify"};
    return WriteSolution(sol);
}

}  // namespace

bool SolveTheOne(int level) {
    for (const Breadth& b : kBreadths)
        if (Search(level, b)) return true;
    return false;
}

}  // namespace checker
