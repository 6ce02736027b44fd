// Quest: a beam search over flicks. A state is the list of flicks from the level's start; the
// game is the same from the same start and the same flicks, so each try forks a copy of the
// freshly loaded level, replays the state's flicks and plays one more. At every depth each
// kept state is tried with flicks at its target pawns, buttons and zones (straight on and a
// little to either side) and in a fan of directions for bank shots, at a few strengths, and
// in levels with a turning tower after a few waits.
//
// A route must be one a casual player can follow, not one that wins only when every flick is
// exact: the most promising tries of each depth (by what they did, played exactly) are each
// played again a few times by the casual player (casual.h: each flick aimed afresh from where
// the pawn stands, with the finger's errors), and the beam keeps those that do best on
// average. Every route that wins played exactly is a candidate; the one the casual player
// wins most often, measured again at length, is written out as the level's solution.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "level_checker/casual.h"
#include "level_checker/session.h"
#include "level_checker/solvers.h"
#include "platform/physics/physics.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/animation.h"
#include "quest/controller.h"
#include "quest/mechanisms.h"
#include "quest/pawns.h"
#include "scenes/quest_scene.h"

namespace checker {

std::size_t Workers();  // search.cpp: the forks that run at once
namespace {

constexpr int kBeam = 8;       // kept for how the casual player does
constexpr int kBeamExact = 4;  // and for how the exact flicks do
constexpr int kMaxTargets = 16;
constexpr double kTurnSeconds = 60.0;
// Tries of a depth played again by the casual player, and how often each.
constexpr int kShaken = 96;
constexpr int kShakenWinners = 24;
constexpr int kShakes = 24;
// Winning routes measured at length at the end, and how often each.
constexpr int kFinalists = 12;
constexpr int kFinalShakes = 400;
// What a casual replay's end counts for, against a state's score (a target off is 100).
constexpr double kShakenWin = 2000.0;
constexpr double kShakenLoss = -300.0;

struct Flick {
    float wait = 0.0f;  // seconds before the flick (a turning tower's timing)
    float dx = 0.0f, dz = 0.0f;
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        char buf[128];
        if (wait > 0.0f) {
            std::snprintf(buf, sizeof buf, "run %.2f", wait);
            out.push_back(buf);
        }
        std::snprintf(buf, sizeof buf, "flick Player %.4f %.4f", dx, dz);
        out.push_back(buf);
        std::snprintf(buf, sizeof buf, "wait-turn %.0f", kTurnSeconds);
        out.push_back(buf);
        return out;
    }
};

// What a try ends in, passed from the forked copy to the search as plain bytes.
struct Report {
    int won = 0;
    int lost = 1;
    int turns = 0;
    int targets = 0;
    int buttons = 0;   // pressed
    int override = 0;  // failOverride set
    int doors = 0;     // doors and baffles turned away from where they stood, gates up
    float px = 0, pz = 0;
    float tx[kMaxTargets] = {}, tz[kMaxTargets] = {};
    float goal = 0;  // distance of the pawn to the nearest zone that ends the round
    float edges = 0;
    int inSight = 0;  // targets the pawn could be shot at straight
    double simulated = 0;
    // What the try's last flick went at (casual.h's RouteAims), when anything.
    int aimed = 0;
    float ax = 0, az = 0, offx = 0, offz = 0;
    char aimBody[48] = {};
    QuestProgress progress;  // after the try's last step
};

struct State {
    std::vector<Flick> flicks;
    std::vector<RouteStep> steps;  // as the casual player follows them
    Report report;
    double score = 0;
    double shaken = 0;  // mean of the casual replays' ends
    int shakenWins = 0;
};

// The yaws of the turning parts at the level's start, by name (read before any try).
std::map<std::string, float>& StartYaws() {
    static std::map<std::string, float> yaws;
    return yaws;
}

void RememberStart(Session& s) {
    StartYaws().clear();
    for (aDoor* d : s.runtime().world().FindObjectsOfType<aDoor>())
        StartYaws()[d->gameObject().name] = Yaw(d->transform());
    for (aBaffle* b : s.runtime().world().FindObjectsOfType<aBaffle>())
        StartYaws()[b->gameObject().name] = Yaw(b->transform());
}

std::vector<platform::GameObject*> Targets(Session& s) {
    return s.runtime().world().FindGameObjectsWithTag("Pawn");
}

Report Read(Session& s, int level) {
    Report r;
    using C = GameControllerAdv;
    r.won = s.StoredValue(C::LevelKey(level)) >= 2;
    // Lost, or a turn that never ended: nothing more can be played from there.
    r.lost = !r.won && (scenes::QuestLevelLost() || !C::I || !C::startGame || !C::nextTurn);
    platform::World& world = s.runtime().world();
    if (C* c = C::I) {
        r.turns = c->turns;
        r.override = c->failOverride;
    }
    if (platform::GameObject* p = world.Find("Player")) {
        r.px = p->transform().position().x;
        r.pz = p->transform().position().z;
    }
    const auto targets = Targets(s);
    r.targets = static_cast<int>(targets.size());
    // Only pawns that do not count as a hit left: no turn can win any more, unless a zone
    // ends the round.
    bool hitLeft = false;
    for (platform::GameObject* t : targets)
        if (auto* pawn = t->GetComponent<PawnControlEnemyAdv>(); pawn && !pawn->dontFall)
            hitLeft = true;
    bool endZone = false;
    for (aTarget* z : world.FindObjectsOfType<aTarget>())
        endZone = endZone || (z->control && z->control->GetComponent<aEndRound>());
    if (!r.won && r.targets > 0 && !hitLeft && !endZone) r.lost = 1;
    platform::Physics* physics = s.runtime().services().physics;
    for (int i = 0; i < r.targets && i < kMaxTargets; ++i) {
        platform::GameObject* target = targets[static_cast<std::size_t>(i)];
        const glm::vec3 t = target->transform().position();
        r.tx[i] = t.x;
        r.tz[i] = t.z;
        r.edges += std::max(0.0f, 2.5f - (6.0f - std::max(std::abs(t.x), std::abs(t.z))));
        // In sight: a ray at pawn height from just outside the pawn meets the target first.
        const glm::vec3 from{r.px, t.y, r.pz};
        const glm::vec3 d = t - from;
        if (physics && glm::length(d) > 1.2f) {
            const glm::vec3 u = glm::normalize(d);
            auto hit = physics->Raycast(from + u * 0.55f, u);
            r.inSight += hit && hit->gameObject == target;
        }
    }
    for (aButton* b : world.FindObjectsOfType<aButton>()) r.buttons += b->played;
    r.goal = 0.0f;
    for (aTarget* z : world.FindObjectsOfType<aTarget>()) {
        if (z->control && z->control->GetComponent<aEndRound>()) {
            const glm::vec3 at = z->transform().position();
            const float d = std::hypot(at.x - r.px, at.z - r.pz);
            r.goal = r.goal == 0.0f ? d : std::min(r.goal, d);
        }
    }
    // Doors and baffles turned from where the level stood them, gates up.
    for (IButton* part : world.FindObjectsOfType<IButton>()) {
        auto* c = dynamic_cast<platform::Component*>(part);
        if (!c || !(dynamic_cast<aDoor*>(part) || dynamic_cast<aBaffle*>(part))) continue;
        auto it = StartYaws().find(c->gameObject().name);
        if (it != StartYaws().end())
            r.doors += std::abs(Wrap180(Yaw(c->transform()) - it->second)) > 10.0f;
    }
    for (aGates* g : world.FindObjectsOfType<aGates>()) {
        const auto* clip = g->anim ? g->anim->state(aGates::kClip) : nullptr;
        if (clip && !clip->clip.tracks.empty() && !clip->clip.tracks[0].curve.keys.empty())
            r.doors +=
                g->transform().localPosition.y > clip->clip.tracks[0].curve.keys[0].value + 0.3f;
    }
    r.simulated = s.runtime().time().unscaledTime();
    return r;
}

double Score(const Report& r, int startTargets) {
    if (r.won) return 1e6 - r.simulated;
    if (r.lost) return -1e9;
    // A zone counts by what it did (a part turned, a gate up, the round's end switched on),
    // not by being sat on.
    return (startTargets - r.targets) * 100.0 + r.buttons * 70.0 + r.doors * 30.0 +
           r.override * 80.0 + r.edges * 4.0 - r.goal * 6.0 + r.turns * 10.0 + r.inSight * 20.0;
}

// Flicks worth trying from a state: at every target, button and zone, and a fan of
// directions, each at a few strengths (and waits when something turns by itself).
std::vector<Flick> Candidates(Session& root, const Report& at, bool timed) {
    std::vector<glm::vec2> aims;
    for (int i = 0; i < at.targets && i < kMaxTargets; ++i) aims.push_back({at.tx[i], at.tz[i]});
    platform::World& world = root.runtime().world();
    for (aButton* b : world.FindObjectsOfType<aButton>())
        aims.push_back({b->transform().position().x, b->transform().position().z});
    for (aTarget* z : world.FindObjectsOfType<aTarget>())
        aims.push_back({z->transform().position().x, z->transform().position().z});
    // Aimed flicks get fine strengths, so a pawn can be stopped on a zone or a button; the
    // fan is for bank shots and coarse.
    std::vector<float> aimed, fan;
    for (const glm::vec2& a : aims) {
        const float base = std::atan2(a.x - at.px, a.y - at.pz);
        for (float off : {0.0f, -3.0f, 3.0f, -7.0f, 7.0f})
            aimed.push_back(base + glm::radians(off));
    }
    for (int i = 0; i < 72; ++i) fan.push_back(glm::radians(5.0f * i));
    std::vector<float> fine;
    for (int i = 6; i <= 20; ++i) fine.push_back(i * 0.1f);
    fine.push_back(2.6f);
    fine.push_back(3.4f);
    const std::vector<float> coarse = {0.9f, 1.3f, 1.8f, 2.6f, 3.4f};
    std::vector<float> waits = {0.0f};
    if (timed) waits = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f};
    std::vector<Flick> out;
    auto add = [&](const std::vector<float>& angles, const std::vector<float>& drags) {
        for (float w : waits)
            for (float a : angles)
                for (float d : drags) out.push_back({w, -std::sin(a) * d, -std::cos(a) * d});
    };
    add(aimed, fine);
    add(fan, coarse);
    return out;
}

std::vector<std::string> Commands(const std::vector<Flick>& flicks) {
    std::vector<std::string> out;
    for (const Flick& f : flicks)
        for (const std::string& c : f.Commands()) out.push_back(c);
    return out;
}

// Runs `count` tries, each in a forked copy of `root` (the level just loaded), a few at a time.
std::vector<Report> Fork(Session& root, std::size_t count,
                         const std::function<Report(Session&, std::size_t)>& play) {
    std::vector<Report> results(count);
    const std::size_t workers = Workers();
    std::size_t next = 0;
    struct Running {
        pid_t pid;
        int fd;
        std::size_t index;
    };
    std::vector<Running> running;
    auto reap = [&](Running r) {
        Report rep;
        ssize_t n = read(r.fd, &rep, sizeof rep);
        close(r.fd);
        waitpid(r.pid, nullptr, 0);
        if (n != static_cast<ssize_t>(sizeof rep)) rep = Report{};
        results[r.index] = rep;
    };
    while (next < count || !running.empty()) {
        while (next < count && running.size() < workers) {
            int fds[2];
            if (pipe(fds) != 0) break;
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                Report rep = play(root, next);
                if (write(fds[1], &rep, sizeof rep) < 0) _exit(1);
                _exit(0);
            }
            close(fds[1]);
            running.push_back({pid, fds[0], next++});
        }
        if (running.empty()) break;
        reap(running.front());
        running.erase(running.begin());
    }
    return results;
}

// Each try played exactly, with what its last flick went at.
std::vector<Report> Evaluate(Session& root, int level,
                             const std::vector<std::vector<Flick>>& tries) {
    return Fork(root, tries.size(), [&](Session& s, std::size_t i) {
        const auto steps = RouteSteps(s, Commands(tries[i]));
        Report rep = Read(s, level);
        if (!steps.empty()) {
            rep.progress = steps.back().after;
            if (const auto& a = steps.back().aim) {
                rep.aimed = 1;
                rep.ax = a->point.x, rep.az = a->point.y;
                rep.offx = a->offset.x, rep.offz = a->offset.y;
                std::snprintf(rep.aimBody, sizeof rep.aimBody, "%s", a->body.c_str());
            }
        }
        return rep;
    });
}

// Each state's route played `shakes` times by the casual player: its mean end and its wins.
void Shake(Session& root, int level, int startTargets, std::vector<State*>& states, int shakes,
           std::uint64_t seedBase) {
    const std::size_t n = states.size() * static_cast<std::size_t>(shakes);
    const std::vector<Report> reports = Fork(root, n, [&](Session& s, std::size_t i) {
        const std::size_t k = i / static_cast<std::size_t>(shakes);
        PlayQuestRoute(s, level, states[k]->steps, seedBase + i);
        return Read(s, level);
    });
    for (std::size_t k = 0; k < states.size(); ++k) {
        double sum = 0;
        int wins = 0;
        for (int j = 0; j < shakes; ++j) {
            const Report& r = reports[k * static_cast<std::size_t>(shakes) + j];
            wins += r.won;
            sum += r.won ? kShakenWin : r.lost ? kShakenLoss : Score(r, startTargets);
        }
        states[k]->shaken = sum / shakes;
        states[k]->shakenWins = wins;
    }
}

bool SameBoard(const Report& a, const Report& b) {
    return std::abs(a.px - b.px) < 0.3f && std::abs(a.pz - b.pz) < 0.3f && a.targets == b.targets &&
           a.buttons == b.buttons && a.doors == b.doors;
}

}  // namespace

bool SolveQuest(int level) {
    const std::string scene = "Quest_" + std::to_string(level);
    Session root;  // its store lives in memory: forked tries must not share a file
    std::string error;
    const std::vector<std::string> start = {"load " + scene, "wait-turn"};
    if (!root.RunScript(start, error)) {
        std::printf("  %s: %s\n", scene.c_str(), error.c_str());
        return false;
    }
    const bool timed = !root.runtime().world().FindObjectsOfType<aTower>().empty();
    const int startTargets = static_cast<int>(Targets(root).size());
    RememberStart(root);
    State first;
    first.report = Read(root, level);
    std::vector<State> beam = {first};
    std::vector<State> winners;
    const int allowance = GameControllerAdv::I ? GameControllerAdv::I->turns : 1;
    std::uint64_t seeds = 1000003ULL * static_cast<std::uint64_t>(level) * 7919ULL;
    for (int depth = 1; depth <= allowance && !beam.empty(); ++depth) {
        std::vector<std::vector<Flick>> tries;
        std::vector<const State*> from;
        for (const State& st : beam)
            for (const Flick& f : Candidates(root, st.report, timed)) {
                tries.push_back(st.flicks);
                tries.back().push_back(f);
                from.push_back(&st);
            }
        std::vector<Report> reports = Evaluate(root, level, tries);
        std::vector<State> next;
        for (std::size_t i = 0; i < tries.size(); ++i) {
            State st{tries[i], from[i]->steps, reports[i], Score(reports[i], startTargets)};
            if (!st.report.won && st.report.lost) continue;
            const Report& r = reports[i];
            RouteStep step{tries[i].back().Commands(), std::nullopt, r.progress};
            if (r.aimed) step.aim = RouteAim{{r.ax, r.az}, r.aimBody, {r.offx, r.offz}};
            st.steps.push_back(std::move(step));
            next.push_back(std::move(st));
        }
        std::sort(next.begin(), next.end(),
                  [](const State& a, const State& b) { return a.score > b.score; });
        // The most promising tries that left the board each its own way, played again by
        // the casual player.
        // Winning routes all leave the board alike (cleared): each counts on its own.
        std::vector<State*> shaken;
        int won = 0, going = 0;
        for (State& st : next) {
            if (st.report.won) {
                if (won < kShakenWinners) shaken.push_back(&st), ++won;
                continue;
            }
            bool same = false;
            for (const State* kept : shaken)
                same = same || (!kept->report.won && SameBoard(kept->report, st.report));
            if (!same && going < kShaken) shaken.push_back(&st), ++going;
        }
        Shake(root, level, startTargets, shaken, kShakes, seeds);
        seeds += 1000000ULL;
        std::sort(shaken.begin(), shaken.end(),
                  [](const State* a, const State* b) { return a->shaken > b->shaken; });
        beam.clear();
        int bestWins = 0;
        for (const State* st : shaken) {
            if (st->report.won) {
                winners.push_back(*st);
                bestWins = std::max(bestWins, st->shakenWins);
            } else if (static_cast<int>(beam.size()) < kBeam) {
                beam.push_back(*st);
            }
        }
        // And a few of the best played exactly, so that a level whose only ways through are
        // narrow is still solved.
        int exact = 0;
        for (const State& st : next) {
            if (exact == kBeamExact) break;
            if (st.report.won) continue;
            bool same = false;
            for (const State& kept : beam) same = same || SameBoard(kept.report, st.report);
            if (!same) beam.push_back(st), ++exact;
        }
        std::printf(
            "  %s depth %d: %zu tries, %zu alive, best %.0f, casual best %.0f, %zu winning "
            "routes (best %d of %d casual)\n",
            scene.c_str(), depth, tries.size(), next.size(),
            next.empty() ? 0.0 : next.front().score, shaken.empty() ? 0.0 : shaken.front()->shaken,
            winners.size(), bestWins, kShakes);
        std::fflush(stdout);
    }
    if (!winners.empty()) {
        // The most promising winning routes measured at length; the best is kept.
        std::sort(winners.begin(), winners.end(), [](const State& a, const State& b) {
            return a.shakenWins != b.shakenWins ? a.shakenWins > b.shakenWins
                                                : a.flicks.size() < b.flicks.size();
        });
        if (winners.size() > static_cast<std::size_t>(kFinalists)) winners.resize(kFinalists);
        std::vector<State*> finalists;
        for (State& w : winners) finalists.push_back(&w);
        Shake(root, level, startTargets, finalists, kFinalShakes, seeds);
        const State& win = **std::max_element(
            finalists.begin(), finalists.end(),
            [](const State* a, const State* b) { return a->shakenWins < b->shakenWins; });
        Solution sol;
        sol.mode = "Quest";
        sol.level = level;
        sol.commands = start;
        for (const std::string& c : Commands(win.flicks)) sol.commands.push_back(c);
        char line[200];
        std::snprintf(line, sizeof line,
                      "# Quest level %d: won with %zu of %d flicks, %.1f s simulated; the casual "
                      "player won %d of %d tries at it",
                      level, win.flicks.size(), allowance, win.report.simulated, win.shakenWins,
                      kFinalShakes);
        sol.comments = {line,
                        "# found by level-checker --solve Quest; replayed by "
                        "level-checker --verify"};
        std::printf("  %s: %s\n", scene.c_str(), line + 2);
        // The replay must win on its own, from a fresh game.
        Session check;
        if (!check.RunScript(sol.commands, error) ||
            check.StoredValue(GameControllerAdv::LevelKey(level)) < 2) {
            std::printf("  %s: the solution did not replay\n", scene.c_str());
            return false;
        }
        return WriteSolution(sol);
    }
    std::printf("  %s: no solution found\n", scene.c_str());
    return false;
}

}  // namespace checker
