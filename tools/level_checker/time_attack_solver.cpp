// Time Attack: the greedy search against the clock. The player may flick again at once, so
// each try is a flick followed by a short look ahead (the pawns still moving from earlier
// flicks go on moving in it); the flick that clears the level soonest wins, else the one that
// knocks the most off and leaves the rest near the edges. The chosen flick is played and the
// next is chosen a moment later, while the table is still moving.
#include <cstdio>

#include "level_checker/search.h"
#include "level_checker/solvers.h"
#include "modes/time_attack.h"
#include "platform/runtime/runtime.h"

namespace checker {
namespace {

// How long a try is watched for, and how long the game runs between two chosen flicks.
constexpr double kLookAhead = 1.6;
constexpr const char* kGap = "run 0.1";

// The clock as it last read, also across the scene change that follows the last level (the
// menu loads at once): read at the end of every frame and just before a scene goes.
struct ClockWatch : platform::Subsystem {
    double last = 0.0;
    void Read() {
        if (const ZTimeAttackController* c = ZTimeAttackController::I) last = c->time;
    }
    void EndFrame(platform::Runtime&) override { Read(); }
    void SceneUnloading(platform::Runtime&) override { Read(); }
};
ClockWatch watch;  // one game per process; forks take their copy with them

Outcome Read(Session& s, int level) {
    Outcome o;
    o.cleared = s.StoredValue(ClearedKey("TimeAttack", level)) >= 2;
    const ZTimeAttackController* c = ZTimeAttackController::I;
    // After the last level the scene goes back to the menu: no controller, but not lost.
    o.over = !o.cleared && (!c || !c->enabled());
    o.blacksLeft = c ? c->pawnCount : 0;
    o.turns = c ? c->rating : 0;
    o.nearEdges = NearEdges(Tagged(s, "Pawn"));
    o.playerSafety = static_cast<float>(c ? c->playerCount : 0);
    o.time = watch.last;
    return o;
}

Outcome Look(Session& s, int level, const Flick& f) {
    s.Command(f.Command());
    for (double t = 0; t < kLookAhead; t += 0.1) {
        const Outcome o = Read(s, level);
        if (o.cleared || o.over) return o;
        s.Command("run 0.1");
    }
    return Read(s, level);
}

std::vector<std::string> Play(const Flick& f) {
    return {f.Command(), kGap};
}

}  // namespace

bool SolveTimeAttack(int level) {
    Session s;
    s.runtime().AddSubsystem(&watch);
    Solution sol;
    sol.mode = "TimeAttack";
    sol.level = level;
    sol.commands = {"load TimeAttack " + std::to_string(level), "wait-turn"};
    std::string error;
    s.RunScript(sol.commands, error);
    const ZTimeAttackController* c = ZTimeAttackController::I;
    const int first = c ? c->firstPlace : 0;

    Greedy g;
    g.label = "TimeAttack " + std::to_string(level);
    g.maxFlicks = 30;
    g.candidates = [](Session& game) {
        return AimedFlicks(game, {0.0f, -3.0f, 3.0f, -7.0f, 7.0f, -12.0f, 12.0f},
                           {2.6f, 2.0f, 1.5f});
    };
    g.look = [level](Session& fork, const Flick& f) { return Look(fork, level, f); };
    g.read = [level](Session& game) { return Read(game, level); };
    g.score = [](const Outcome& before, const Outcome& after) {
        if (after.over) return -1e6;
        if (after.cleared) return 1e6 - after.time * 1000.0;
        return (before.blacksLeft - after.blacksLeft) * 100.0 + after.nearEdges * 5.0 +
               after.playerSafety;
    };
    g.play = Play;
    const GreedyResult r = PlayGreedy(s, g, sol.commands);
    if (!r.cleared) {
        std::printf("  TimeAttack %d: no solution found\n", level);
        return false;
    }
    s.Command("run 0.5");
    sol.commands.push_back("run 0.5");
    const double clock = watch.last;
    std::printf("  TimeAttack %d: cleared in %d flicks, clock %.2f s (three stars up to %d s)\n",
                level, r.flicks, clock, first);
    char line[160];
    std::snprintf(line, sizeof line,
                  "# TimeAttack level %d: cleared in %d flicks with the clock at %.2f s (shows "
                  "%d; three stars up to %d); %.1f s simulated",
                  level, r.flicks, clock, ZTimeAttackController::RoundHalfToEven(clock), first,
                  s.runtime().time().unscaledTime());
    sol.comments = {line, "# found by level-checker --solve; replayed by level-checker --verify"};
    return WriteSolution(sol);
}

}  // namespace checker
