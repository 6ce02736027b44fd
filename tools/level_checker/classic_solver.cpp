// Classic: a greedy search over flicks (search.h). At each turn every player's pawn is tried
// against every black pawn, straight on and a little to either side, at three strengths; the
// flick that clears the level wins, else the one that knocks the most pawns off without a
// fault and leaves the rest near the edges.
#include <cstdio>

#include "level_checker/search.h"
#include "level_checker/solvers.h"
#include "modes/classic.h"

namespace checker {
namespace {

Outcome Read(Session& s, int level) {
    Outcome o;
    o.cleared = s.StoredValue(ClearedKey("Classic", level)) >= 2;
    ZGameController* c = ZGameController::I;
    o.over = c ? c->gameOver : true;
    o.turns = c ? c->turns : 0;
    const auto blacks = Tagged(s, "Pawn");
    o.blacksLeft = static_cast<int>(blacks.size());
    o.nearEdges = NearEdges(blacks);
    return o;
}

std::vector<std::string> Play(const Flick& f) {
    return {f.Command(), "wait-turn 60"};
}

}  // namespace

bool SolveClassic(int level) {
    Session s;  // its store lives in memory: forked tries must not share a file
    Solution sol;
    sol.mode = "Classic";
    sol.level = level;
    // A fresh store: the first-run tutorial shows over the table until it is tapped away.
    sol.commands = {"load Classic " + std::to_string(level),
                    "press Tutorial/Overlay/Panel/bTutorialOk", "wait-turn"};
    std::string error;
    s.RunScript(sol.commands, error);

    Greedy g;
    g.label = "Classic " + std::to_string(level);
    g.candidates = [](Session& game) {
        return AimedFlicks(game, {0.0f, -2.0f, 2.0f, -4.5f, 4.5f, -8.0f, 8.0f, -12.0f, 12.0f},
                           {2.6f, 1.7f, 1.1f});
    };
    g.look = [level](Session& fork, const Flick& f) {
        for (const std::string& c : Play(f)) fork.Command(c);
        return Read(fork, level);
    };
    g.read = [level](Session& game) { return Read(game, level); };
    g.score = [](const Outcome& before, const Outcome& after) {
        if (after.cleared) return 1e6 + after.turns * 1000;
        if (after.over) return -1e6;
        double score = (before.blacksLeft - after.blacksLeft) * 100.0 + after.nearEdges * 5.0;
        if (after.turns < before.turns) score -= 250.0;  // a fault costs an attempt
        return score;
    };
    g.play = Play;
    const GreedyResult r = PlayGreedy(s, g, sol.commands);
    if (!r.cleared) {
        std::printf("  Classic %d: no solution found\n", level);
        return false;
    }
    // Let the cleared banner run so the stored value is written before the script ends.
    s.Command("run 1");
    sol.commands.push_back("run 1");
    sol.comments = {"# Classic level " + std::to_string(level) + ": cleared in " +
                        std::to_string(r.flicks) + " flicks with " + std::to_string(r.last.turns) +
                        " of 3 attempts left",
                    "# found by level-checker --solve; replayed by level-checker --verify"};
    return WriteSolution(sol);
}

const std::vector<SolverEntry>& Solvers() {
    static const std::vector<SolverEntry> solvers = {{"Classic", 12, SolveClassic},
                                                     {"TimeAttack", 12, SolveTimeAttack},
                                                     {"TheOne", 12, SolveTheOne},
                                                     {"Challenges", 12, SolveChallenges},
                                                     {"Quest", 12, SolveQuest}};
    return solvers;
}

bool Solve(const std::string& mode, const std::vector<int>& levels) {
    for (const SolverEntry& e : Solvers()) {
        if (mode != e.mode) continue;
        std::vector<int> todo = levels;
        if (todo.empty())
            for (int i = 1; i <= e.levels; ++i) todo.push_back(i);
        bool all = true;
        for (int level : todo) all = e.solve(level) && all;
        return all;
    }
    std::fprintf(stderr, "level-checker: no solver for mode '%s'\n", mode.c_str());
    return false;
}

}  // namespace checker
