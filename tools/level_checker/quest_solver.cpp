// Quest: a beam search over flicks. A state is the list of flicks from the level's start; the
// game is the same from the same start and the same flicks, so each try forks a copy of the
// freshly loaded level, replays the state's flicks and plays one more. At every depth each
// kept state is tried with flicks at its target pawns, buttons and zones (straight on and a
// little to either side) and in a fan of directions for bank shots, at a few strengths, and
// in levels with a turning tower after a few waits; the best few that have not lost are kept.
// The first flicks that win the level are written out as its solution.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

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

constexpr int kBeam = 8;
constexpr int kMaxTargets = 16;
constexpr double kTurnSeconds = 60.0;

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
};

struct State {
    std::vector<Flick> flicks;
    Report report;
    double score = 0;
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

void Play(Session& s, const std::vector<Flick>& flicks) {
    for (const Flick& f : flicks)
        for (const std::string& c : f.Commands()) s.Command(c);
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

// Runs every try in a forked copy of `root` (the level just loaded), a few at a time.
std::vector<Report> Evaluate(Session& root, int level,
                             const std::vector<std::vector<Flick>>& tries) {
    std::vector<Report> results(tries.size());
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
    while (next < tries.size() || !running.empty()) {
        while (next < tries.size() && running.size() < workers) {
            int fds[2];
            if (pipe(fds) != 0) break;
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                Play(root, tries[next]);
                Report rep = Read(root, level);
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
    const int allowance = GameControllerAdv::I ? GameControllerAdv::I->turns : 1;
    for (int depth = 1; depth <= allowance && !beam.empty(); ++depth) {
        std::vector<std::vector<Flick>> tries;
        for (const State& st : beam)
            for (const Flick& f : Candidates(root, st.report, timed)) {
                tries.push_back(st.flicks);
                tries.back().push_back(f);
            }
        std::vector<Report> reports = Evaluate(root, level, tries);
        std::vector<State> next;
        for (std::size_t i = 0; i < tries.size(); ++i) {
            State st{tries[i], reports[i], Score(reports[i], startTargets)};
            if (!st.report.won && st.report.lost) continue;
            next.push_back(st);
        }
        std::sort(next.begin(), next.end(),
                  [](const State& a, const State& b) { return a.score > b.score; });
        std::printf("  %s depth %d: %zu tries, %zu alive, best %.0f\n", scene.c_str(), depth,
                    tries.size(), next.size(), next.empty() ? 0.0 : next.front().score);
        std::fflush(stdout);
        if (!next.empty() && next.front().report.won) {
            const State& win = next.front();
            Solution sol;
            sol.mode = "Quest";
            sol.level = level;
            sol.commands = start;
            for (const Flick& f : win.flicks)
                for (const std::string& c : f.Commands()) sol.commands.push_back(c);
            char line[160];
            std::snprintf(line, sizeof line,
                          "# Quest level %d: won with %d of %d flicks, %.1f s simulated", level,
                          depth, allowance, win.report.simulated);
            sol.comments = {line,
                            "# found by level-checker --solve Quest; replayed by "
                            "level-checker --verify"};
            // The replay must win on its own, from a fresh game.
            Session check;
            if (!check.RunScript(sol.commands, error) ||
                check.StoredValue(GameControllerAdv::LevelKey(level)) < 2) {
                std::printf("  %s: the solution did not replay\n", scene.c_str());
                return false;
            }
            return WriteSolution(sol);
        }
        // Keep the best few, but no two that left the board alike.
        beam.clear();
        for (const State& st : next) {
            bool same = false;
            for (const State& kept : beam)
                same = same || (std::abs(kept.report.px - st.report.px) < 0.3f &&
                                std::abs(kept.report.pz - st.report.pz) < 0.3f &&
                                kept.report.targets == st.report.targets &&
                                kept.report.buttons == st.report.buttons &&
                                kept.report.doors == st.report.doors);
            if (!same) beam.push_back(st);
            if (static_cast<int>(beam.size()) == kBeam) break;
        }
    }
    std::printf("  %s: no solution found\n", scene.c_str());
    return false;
}

}  // namespace checker
