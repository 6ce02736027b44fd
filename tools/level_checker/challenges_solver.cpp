// Challenges: a one-flick challenge is searched over a fan of every direction around the
// player's pawn at a range of strengths. Of the flicks that complete it, the one stored is the
// one with the most completing neighbours in the fan, so that it does not hang on a hair; the
// share of the fan that completes tells how hard the challenge is. Challenge 6 (three flicks)
// is searched greedily: each flick must knock something off and keep the player's pawn on.
#include <cstdio>

#include "level_checker/search.h"
#include "level_checker/solvers.h"
#include "modes/challenges.h"

namespace checker {
namespace {

constexpr int kFanSteps = 720;  // half a degree apart
const std::vector<float> kDrags = {0.7f, 0.9f, 1.1f, 1.3f, 1.5f, 1.7f, 1.9f, 2.1f, 2.3f, 2.6f};

Outcome Read(Session& s, int challenge) {
    Outcome o;
    o.cleared = s.StoredValue(ClearedKey("Challenges", challenge)) >= 2;
    const ZChallengesController* c = ZChallengesController::I;
    o.blacksLeft = static_cast<int>(Tagged(s, "Pawn").size());
    o.turns = c ? c->turns : 0;
    // A miss or a lost pawn dooms the attempt even with flicks left.
    o.over = !o.cleared && (!c || c->fault || c->gameOver || (c->turns == 0 && o.blacksLeft > 0));
    o.nearEdges = NearEdges(Tagged(s, "Pawn"));
    o.playerSafety = PlayerSafety(s);
    o.time = s.runtime().time().unscaledTime();
    return o;
}

// Plays the flick and runs until the controller has counted it (the settle check is done).
Outcome Look(Session& s, int challenge, const Flick& f) {
    const ZChallengesController* c = ZChallengesController::I;
    const int before = c ? c->turns : 0;
    s.Command(f.Command());
    for (int i = 0;
         i < 300 && ZChallengesController::I && ZChallengesController::I->turns == before; ++i)
        s.Command("run 0.1");
    return Read(s, challenge);
}

std::vector<std::string> Play(const Flick& f) {
    return {f.Command(), "wait-turn 30"};
}

// Completing neighbours of fan entry i (angle steps and strengths next to it).
int Neighbours(const std::vector<Outcome>& outs, std::size_t i) {
    const int drags = static_cast<int>(kDrags.size());
    const int a = static_cast<int>(i) / drags, d = static_cast<int>(i) % drags;
    int n = 0;
    for (int da = -2; da <= 2; ++da)
        for (int dd = -1; dd <= 1; ++dd) {
            const int aa = (a + da + kFanSteps) % kFanSteps, ddd = d + dd;
            if ((da || dd) && ddd >= 0 && ddd < drags && outs[aa * drags + ddd].cleared) ++n;
        }
    return n;
}

bool SolveOneFlick(Session& s, int challenge, Solution& sol) {
    const std::vector<Flick> fan = FanFlicks("Player1", kFanSteps, kDrags);
    const std::vector<Outcome> outs = Evaluate(
        s, fan.size(), [&](Session& fork, std::size_t i) { return Look(fork, challenge, fan[i]); });
    std::vector<double> scores;
    int completing = 0;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        completing += outs[i].cleared;
        scores.push_back(outs[i].cleared ? 1.0 + Neighbours(outs, i) : 0.0);
    }
    const int best = Best(scores);
    std::printf("  Challenges %d: %d of %zu flicks of the fan complete it (%.2f%%)\n", challenge,
                completing, outs.size(), 100.0 * completing / static_cast<double>(outs.size()));
    if (completing == 0) return false;
    for (const std::string& c : Play(fan[best])) {
        s.Command(c);
        sol.commands.push_back(c);
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "# Challenges %d: completed in 1 flick; %d of %zu flicks of a fan of %d "
                  "directions x %zu strengths complete it",
                  challenge, completing, outs.size(), kFanSteps, kDrags.size());
    sol.comments.push_back(line);
    return true;
}

bool SolveSeveralFlicks(Session& s, int challenge, Solution& sol) {
    Greedy g;
    g.label = "Challenges " + std::to_string(challenge);
    g.maxFlicks = ZChallengesController::FlicksAllowed(challenge);
    g.candidates = [](Session&) { return FanFlicks("Player1", kFanSteps / 2, kDrags); };
    g.look = [challenge](Session& fork, const Flick& f) { return Look(fork, challenge, f); };
    g.read = [challenge](Session& game) { return Read(game, challenge); };
    g.score = [](const Outcome& before, const Outcome& after) {
        if (after.cleared) return 1e6;
        if (after.over) return -1e6;
        return (before.blacksLeft - after.blacksLeft) * 100.0 + after.nearEdges * 10.0 +
               after.playerSafety;
    };
    g.play = Play;
    const GreedyResult r = PlayGreedy(s, g, sol.commands);
    if (!r.cleared) return false;
    sol.comments.push_back("# Challenges " + std::to_string(challenge) + ": completed in " +
                           std::to_string(r.flicks) + " of " + std::to_string(g.maxFlicks) +
                           " flicks");
    return true;
}

}  // namespace

bool SolveChallenges(int challenge) {
    Session s;
    Solution sol;
    sol.mode = "Challenges";
    sol.level = challenge;
    sol.commands = {"load Challenges " + std::to_string(challenge), "wait-turn"};
    std::string error;
    s.RunScript(sol.commands, error);
    const bool solved = ZChallengesController::FlicksAllowed(challenge) == 1
                            ? SolveOneFlick(s, challenge, sol)
                            : SolveSeveralFlicks(s, challenge, sol);
    if (!solved || s.StoredValue(ClearedKey("Challenges", challenge)) < 2) {
        std::printf("  Challenges %d: no solution found\n", challenge);
        return false;
    }
    char line[96];
    std::snprintf(line, sizeof line, "# %.1f s simulated", s.runtime().time().unscaledTime());
    sol.comments.push_back(line);
    sol.comments.push_back("# found by level-checker --solve; replayed by level-checker --verify");
    return WriteSolution(sol);
}

}  // namespace checker
