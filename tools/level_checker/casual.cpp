// The casual measure: how often the tools' casual player (bots/casual.h) clears each level
// from its start. On the table modes it chooses its own flicks turn by turn; on a quest level
// it means to play the level's stored route, with its finger's errors on every flick. Each
// try is a fork of the freshly loaded level with a seed of its own, so a run is repeatable.
#include "level_checker/casual.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "bots/casual.h"
#include "core/globals.h"
#include "core/pawn.h"
#include "level_checker/search.h"
#include "level_checker/session.h"
#include "modes/challenges.h"
#include "modes/classic.h"
#include "modes/the_one.h"
#include "modes/time_attack.h"
#include "platform/physics/physics.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "quest/controller.h"
#include "quest/mechanisms.h"
#include "scenes/quest_scene.h"

namespace checker {
namespace {

// Flicks a try may take before it counts as not cleared (a level's stored solutions take at
// most 30).
constexpr int kMaxFlicks = 40;

struct ModeRule {
    const char* name;
    std::vector<std::string> (*start)(int level);
    /// Lost, with the level not cleared: no more flicks will clear it.
    bool (*lost)(Session& s);
    int clearedAt;  ///< the level's stored value once cleared
};

std::vector<std::string> TableStart(const char* mode, int level, bool tutorial) {
    std::vector<std::string> c = {std::string("load ") + mode + " " + std::to_string(level)};
    if (tutorial) c.push_back("press Tutorial/Overlay/Panel/bTutorialOk");
    c.push_back("wait-turn");
    return c;
}

const ModeRule kRules[] = {
    {"Classic", [](int l) { return TableStart("Classic", l, true); },
     [](Session&) { return !ZGameController::I || ZGameController::I->gameOver; }, 2},
    {"TimeAttack", [](int l) { return TableStart("TimeAttack", l, false); },
     [](Session&) { return !ZTimeAttackController::I || !ZTimeAttackController::I->enabled(); }, 2},
    {"TheOne", [](int l) { return TableStart("TheOne", l, false); },
     [](Session&) { return !ZTheOneController::I || ZTheOneController::I->gameOver; }, 1},
    {"Challenges", [](int l) { return TableStart("Challenges", l, false); },
     [](Session& s) {
         const ZChallengesController* c = ZChallengesController::I;
         return !c || c->fault || c->gameOver || (c->turns == 0 && !Tagged(s, "Pawn").empty());
     },
     2},
    {"Quest",
     [](int l) {
         return std::vector<std::string>{"load Quest_" + std::to_string(l), "wait-turn"};
     },
     [](Session&) { return scenes::QuestLevelLost(); }, 2},
};

std::vector<bots::PawnAt> Standing(Session& s, const char* tag) {
    std::vector<bots::PawnAt> out;
    for (platform::GameObject* o : Tagged(s, tag)) {
        const glm::vec3 p = o->transform().position();
        out.push_back({o->name, {p.x, p.z}});
    }
    return out;
}

bool Cleared(Session& s, const ModeRule& m, int level) {
    return s.StoredValue(ClearedKey(m.name, level)) >= m.clearedAt;
}

// One try on a table mode: the casual player's own flick every turn.
bool PlayTable(Session& s, const ModeRule& m, int level, bots::CasualPlayer& player) {
    // A scene loaded again before the level is cleared is the level played afresh (a failed
    // challenge starts over): the try is lost.
    int loads = 0;
    s.runtime().AddSceneLoadedListener([&loads](const platform::SceneInfo&) { ++loads; });
    for (int flicks = 0; flicks < kMaxFlicks;) {
        if (Cleared(s, m, level)) return true;
        if (loads > 0 || m.lost(s)) return false;
        const std::string answer = s.Command("wait-turn 60");
        if (Cleared(s, m, level)) return true;
        if (answer.find("\"reason\":\"turn\"") == std::string::npos) return false;
        // A pawn the finger cannot reach (hidden behind another from the camera) takes no
        // flick: the player tries another, as the battle bot does.
        std::set<std::string> unreachable;
        bool played = false;
        while (const auto f =
                   player.Choose(Standing(s, "Player"), Standing(s, "Pawn"), unreachable)) {
            s.Command(f->Command());
            if (!ZGlobals::nextTurn) {
                played = true;
                break;
            }
            unreachable.insert(f->pawn);
        }
        if (!played) s.Command("run 0.5");  // a side is empty: the mode decides in a moment
        ++flicks;
    }
    return Cleared(s, m, level);
}

}  // namespace

glm::vec2 RouteAim::Now(Session& s) const {
    if (!body.empty())
        if (platform::GameObject* o = s.runtime().world().Find(body); o && ZPawn::InPlay(*o)) {
            const glm::vec3 at = o->transform().position();
            return glm::vec2{at.x, at.z} + offset;
        }
    return point;
}

bool QuestProgress::Behind(const QuestProgress& o) const {
    return targets > o.targets || buttons < o.buttons || zones < o.zones || override < o.override;
}

QuestProgress QuestProgress::Of(Session& s) {
    QuestProgress p;
    platform::World& world = s.runtime().world();
    p.targets = static_cast<int>(world.FindGameObjectsWithTag("Pawn").size());
    for (aButton* b : world.FindObjectsOfType<aButton>()) p.buttons += b->played;
    for (aTarget* z : world.FindObjectsOfType<aTarget>()) p.zones += z->played;
    p.override = GameControllerAdv::I && GameControllerAdv::I->failOverride;
    return p;
}

namespace {

bool FlickLine(const std::string& line, bots::Drag& d) {
    std::istringstream words(line);
    std::string cmd;
    words >> cmd;
    return cmd == "flick" && static_cast<bool>(words >> d.pawn >> d.dx >> d.dz);
}

// What the flick `d` goes at from where its pawn stands.
std::optional<RouteAim> AimOf(Session& s, const bots::Drag& d) {
    platform::GameObject* pawn = s.runtime().world().Find(d.pawn);
    platform::Physics* physics = s.runtime().services().physics;
    const float length = std::hypot(d.dx, d.dz);
    if (!pawn || !physics || length <= 0.0f) return std::nullopt;
    // The first thing along its line at the pawn's height, a zone or a button too, from just
    // outside the pawn.
    const glm::vec3 at = pawn->transform().position();
    const glm::vec3 u{-d.dx / length, 0.0f, -d.dz / length};
    const auto hit = physics->Raycast(at + u * 0.55f, u, 20.0f, platform::QueryTriggers::Collide);
    if (!hit) return std::nullopt;
    RouteAim aim{{hit->point.x, hit->point.z}, "", {}};
    // A pawn is aimed at where it stands, whatever moved it since.
    if (hit->rigidbody && hit->gameObject) {
        const glm::vec3 middle = hit->gameObject->transform().position();
        aim.body = hit->gameObject->name;
        aim.offset = aim.point - glm::vec2{middle.x, middle.z};
    }
    return aim;
}

}  // namespace

std::vector<RouteStep> RouteSteps(Session& s, const std::vector<std::string>& route) {
    std::vector<RouteStep> steps;
    RouteStep step;
    bool flicked = false;
    auto close = [&] {
        step.after = QuestProgress::Of(s);
        steps.push_back(std::move(step));
        step = RouteStep{};
        flicked = false;
    };
    for (const std::string& line : route) {
        bots::Drag d;
        if (FlickLine(line, d)) {
            if (flicked) close();
            step.aim = AimOf(s, d);
            flicked = true;
        }
        step.lines.push_back(line);
        s.Command(line);
        if (flicked && line.rfind("wait-turn", 0) == 0) close();
    }
    if (!step.lines.empty()) close();
    return steps;
}

namespace {

// One try on a quest level (PlayQuestRoute).
bool PlayRoute(Session& s, const ModeRule& m, int level, const std::vector<RouteStep>& steps,
               bots::CasualPlayer& player) {
    constexpr int kAgain = 3;  // a step is tried at most this many times more
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (int again = 0;; ++again) {
            const RouteStep& step = steps[i];
            for (const std::string& line : step.lines) {
                bots::Drag d;
                if (!FlickLine(line, d)) {
                    s.Command(line);
                    continue;
                }
                platform::GameObject* pawn = s.runtime().world().Find(d.pawn);
                if (step.aim && pawn) {
                    const glm::vec3 at = pawn->transform().position();
                    const glm::vec2 to = step.aim->Now(s) - glm::vec2{at.x, at.z};
                    const float length = std::hypot(d.dx, d.dz);
                    if (glm::length(to) > 0.3f) {
                        const glm::vec2 u = glm::normalize(to);
                        d.dx = -u.x * length;
                        d.dz = -u.y * length;
                    }
                }
                s.Command(player.Blur(d).Command());
            }
            if (Cleared(s, m, level)) return true;
            if (m.lost(s) || !GameControllerAdv::I) return false;
            const int spare = GameControllerAdv::I->turns - static_cast<int>(steps.size() - i - 1);
            if (again >= kAgain || spare <= 0 || !QuestProgress::Of(s).Behind(step.after)) break;
        }
    }
    s.Command("run 1");
    return Cleared(s, m, level);
}

const ModeRule& QuestRule() {
    for (const ModeRule& m : kRules)
        if (std::string(m.name) == "Quest") return m;
    return kRules[0];
}

}  // namespace

bool PlayQuestRoute(Session& s, int level, const std::vector<RouteStep>& steps,
                    std::uint64_t seed) {
    bots::CasualPlayer player(seed, bots::Braking(platform::tuning::kBoardMaterial.friction));
    return PlayRoute(s, QuestRule(), level, steps, player);
}

namespace {

// Wilson's 95 % interval for `k` of `n`.
void Interval(int k, int n, double& lo, double& hi) {
    const double z = 1.96, p = static_cast<double>(k) / n;
    const double d = 1 + z * z / n;
    const double centre = (p + z * z / (2.0 * n)) / d;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / d;
    lo = std::max(0.0, centre - half), hi = std::min(1.0, centre + half);
}

}  // namespace

bool MeasureCasual(int tries, const std::vector<std::string>& modes) {
    const float braking = bots::Braking(platform::tuning::kBoardMaterial.friction);
    bool all = true;
    for (const ModeRule& m : kRules) {
        if (!modes.empty() && std::find(modes.begin(), modes.end(), m.name) == modes.end())
            continue;
        std::printf("%s: casual clear rate of %d tries a level (95 %% interval)\n", m.name, tries);
        for (int level = 1; level <= 12; ++level) {
            std::vector<std::string> route;
            if (std::string(m.name) == "Quest") {
                Solution sol;
                if (!ReadSolution(SolutionPath("Quest", level), sol)) {
                    std::printf("  level %2d: no stored route\n", level);
                    all = false;
                    continue;
                }
                // The route is what follows the level's start.
                const std::vector<std::string> start = m.start(level);
                route.assign(sol.commands.begin() + std::min(sol.commands.size(), start.size()),
                             sol.commands.end());
            }
            std::vector<RouteStep> steps;
            if (!route.empty()) {
                Session clean;
                std::string ignored;
                if (clean.RunScript(m.start(level), ignored)) steps = RouteSteps(clean, route);
            }
            Session s;
            std::string error;
            // The start ends in a wait for the first turn: one that never comes is a level
            // that cannot be played (a layout that does not load, say), not one never cleared.
            if (!s.RunScript(m.start(level), error) ||
                s.Command("wait-turn 1").find("\"reason\":\"turn\"") == std::string::npos) {
                std::printf("  level %2d: does not start%s%s\n", level, error.empty() ? "" : ": ",
                            error.c_str());
                all = false;
                continue;
            }
            const std::vector<Outcome> outs =
                Evaluate(s, static_cast<std::size_t>(tries), [&](Session& fork, std::size_t i) {
                    // Seeds of their own per level and try, apart from the game's.
                    bots::CasualPlayer player(1000003ULL * level + i + 1, braking);
                    Outcome o;
                    o.cleared = route.empty() ? PlayTable(fork, m, level, player)
                                              : PlayRoute(fork, m, level, steps, player);
                    return o;
                });
            int cleared = 0;
            for (const Outcome& o : outs) cleared += o.cleared;
            double lo = 0, hi = 0;
            Interval(cleared, tries, lo, hi);
            std::printf("  level %2d: %4d of %d cleared, %5.1f %% (%.1f-%.1f)\n", level, cleared,
                        tries, 100.0 * cleared / tries, 100 * lo, 100 * hi);
            std::fflush(stdout);
        }
    }
    return all;
}

}  // namespace checker
