#include "bots/battle_bot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "battle/battle.h"
#include "core/flick.h"
#include "core/globals.h"
#include "core/pawn.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"

namespace battle_bot {

std::string Flick::Command() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "flick %s %.4f %.4f", pawn.c_str(), dx, dz);
    return buf;
}

const char* SkillName(Skill skill) {
    return skill == Skill::Search ? "search" : "casual";
}

namespace {

// Sliding on the battle's board brakes at friction x g (the pawn's and the board's friction
// multiply).
constexpr float kBraking = platform::tuning::kPawnMaterial.friction *
                           platform::tuning::kBattleBoardMaterial.friction * 9.81f;
// A struck pawn leaves with this share of the striker's speed (restitution 0.64 between pawns).
constexpr float kPassOn = 0.82f;
constexpr float kKeepOn = 1.0f - kPassOn;
// Spare strength, for the speed lost to spin and to a hit off centre.
constexpr float kMargin = 1.2f;
constexpr float kPawnMass = platform::tuning::kPawnMass;
constexpr float kMaxImpulse = ::Flick::kMaxImpulse;
// The driver's flick: full strength from a drag of 2 units.
constexpr float kImpulsePerDragUnit = 65.0f;
constexpr float kHalfBoard = platform::tuning::kBoardSize * 0.5f;

std::vector<platform::GameObject*> Side(platform::World& world, const char* tag) {
    std::vector<platform::GameObject*> out;
    for (auto* o : world.FindGameObjectsWithTag(tag))
        if (ZPawn::InPlay(*o)) out.push_back(o);
    return out;
}

// Distance from `p` along the unit `u` (x, z) to the board's edge.
float ToEdge(glm::vec2 p, glm::vec2 u) {
    float t = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 2; ++axis) {
        if (std::abs(u[axis]) < 1e-6f) continue;
        const float wall = u[axis] > 0 ? kHalfBoard : -kHalfBoard;
        t = std::min(t, (wall - p[axis]) / u[axis]);
    }
    return std::max(t, 0.0f);
}

// Whether any other pawn stands in the strip a pawn sweeps from `a` to `b`.
bool Blocked(glm::vec2 a, glm::vec2 b, const std::vector<glm::vec2>& others) {
    const glm::vec2 d = b - a;
    const float len = glm::length(d);
    const glm::vec2 u = d / len;
    for (glm::vec2 q : others) {
        const float along = glm::dot(q - a, u);
        if (along <= 0.0f || along >= len) continue;
        const float across = std::abs(u.x * (q.y - a.y) - u.y * (q.x - a.x));
        if (across < 2.0f * platform::tuning::kPawnRadius) return true;
    }
    return false;
}

glm::vec2 Flat(const platform::GameObject* o) {
    const glm::vec3 p = o->transform().position();
    return {p.x, p.z};
}

// One shot the bot could play: its pawn `shooter` straight at the other side's `target`.
struct Shot {
    std::string shooter;
    glm::vec2 u{0};         // direction, unit, in x and z
    float impulse = 0;      // what should carry the target over the edge, capped at a full flick
    bool reach = true;      // the needed strength is within a full flick
    bool clear = true;      // no other pawn in the way
    bool overruns = false;  // the shooter should follow the target off the board
};

std::vector<PawnAt> Standing(platform::World& world, const char* tag) {
    std::vector<PawnAt> out;
    for (const platform::GameObject* o : Side(world, tag)) out.push_back({o->name, Flat(o)});
    return out;
}

std::vector<Shot> Shots(std::vector<PawnAt> mine, const std::vector<PawnAt>& theirs,
                        const std::set<std::string>& skip) {
    std::erase_if(mine, [&](const PawnAt& p) { return skip.count(p.name) > 0; });
    std::vector<Shot> out;
    if (mine.empty() || theirs.empty()) return out;
    std::vector<glm::vec2> all;
    for (const PawnAt& p : mine) all.push_back(p.at);
    for (const PawnAt& p : theirs) all.push_back(p.at);
    for (std::size_t i = 0; i < mine.size(); ++i)
        for (std::size_t j = 0; j < theirs.size(); ++j) {
            const glm::vec2 a = all[i], b = all[mine.size() + j];
            const float dist = glm::length(b - a);
            if (dist < 1e-3f) continue;
            Shot s;
            s.shooter = mine[i].name;
            s.u = (b - a) / dist;
            // The struck pawn must slide past the edge and its own radius with it.
            const float travel = ToEdge(b, s.u) + platform::tuning::kPawnRadius;
            const float hitSpeed = std::sqrt(2.0f * kBraking * travel) / kPassOn;
            const float speed = std::sqrt(hitSpeed * hitSpeed + 2.0f * kBraking * dist);
            s.impulse = std::min(kMaxImpulse, speed * kPawnMass * kMargin);
            s.reach = speed * kPawnMass * kMargin <= kMaxImpulse;
            // What the shooter keeps after the hit must not take it over the edge too.
            const float kept = kKeepOn * hitSpeed * kMargin;
            s.overruns = kept * kept / (2.0f * kBraking) > ToEdge(b, s.u) - 0.2f;
            std::vector<glm::vec2> others;
            for (std::size_t k = 0; k < all.size(); ++k)
                if (k != i && k != mine.size() + j) others.push_back(all[k]);
            s.clear = !Blocked(a, b, others);
            out.push_back(s);
        }
    return out;
}

// The cheapest of `shots` by `cost`, a clear one before any blocked one; nullptr for none.
template <class Cost>
const Shot* Cheapest(const std::vector<const Shot*>& shots, Cost cost) {
    const Shot* best = nullptr;
    auto key = [&](const Shot* s) { return std::pair{!s->clear, cost(*s)}; };
    for (const Shot* s : shots)
        if (!best || key(s) < key(best)) best = s;
    return best;
}

Flick Played(const Shot& s, glm::vec2 u, float impulse) {
    const float drag = impulse / kImpulsePerDragUnit;
    // The driver drags away from where the pawn should go.
    return Flick{s.shooter, -u.x * drag, -u.y * drag};
}

}  // namespace

Bot::Bot(Skill skill, std::uint64_t seed) : skill_(skill), random_(seed) {}

std::optional<Flick> Bot::Choose(platform::World& world, const std::set<std::string>& skip) {
    return Choose(Standing(world, "Player"), Standing(world, "Enemy"), skip);
}

std::optional<Flick> Bot::Choose(const std::vector<PawnAt>& mine, const std::vector<PawnAt>& theirs,
                                 const std::set<std::string>& skip) {
    const std::vector<Shot> shots = Shots(mine, theirs, skip);
    if (shots.empty()) return std::nullopt;
    std::vector<const Shot*> looked;
    if (skill_ == Skill::Search) {
        for (const Shot& s : shots) looked.push_back(&s);
        const Shot* pick = Cheapest(looked, [](const Shot& s) {
            return s.impulse + (s.overruns ? 100.0f : 0.0f) + (s.reach ? 0.0f : 50.0f);
        });
        return Played(*pick, pick->u, pick->impulse);
    }
    // A few pairs that catch the eye, each one at most once.
    std::vector<std::size_t> order(shots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random_);
    for (std::size_t i = 0; i < order.size() && i < static_cast<std::size_t>(kCasualTries); ++i)
        looked.push_back(&shots[order[i]]);
    const Shot* pick =
        Cheapest(looked, [](const Shot& s) { return s.impulse + (s.reach ? 0.0f : 50.0f); });
    std::normal_distribution<float> aim(0.0f, kCasualAimDegrees * std::numbers::pi_v<float> / 180);
    std::normal_distribution<float> strength(1.0f, kCasualStrength);
    const float turn = aim(random_);
    const glm::vec2 u{pick->u.x * std::cos(turn) - pick->u.y * std::sin(turn),
                      pick->u.x * std::sin(turn) + pick->u.y * std::cos(turn)};
    const float impulse = std::clamp(pick->impulse * strength(random_), 5.0f, kMaxImpulse);
    return Played(*pick, u, impulse);
}

bool Bot::Play(app::HeadlessGame& game) {
    std::set<std::string> unreachable;
    while (const std::optional<Flick> f = Choose(game.world(), unreachable)) {
        game.Command(f->Command());
        // A flick the game took has closed the player's turn.
        if (!ZGlobals::nextTurn) return true;
        unreachable.insert(f->pawn);
    }
    return false;
}

Result PlayBattle(app::HeadlessGame& game, int type, int difficulty, int maxFlicks) {
    Bot bot;
    return PlayBattle(game, type, difficulty, bot, maxFlicks);
}

Result PlayBattle(app::HeadlessGame& game, int type, int difficulty, Bot& bot, int maxFlicks) {
    Result r;
    const auto start = std::chrono::steady_clock::now();
    const double simStart = game.runtime().time().time();
    game.Command("load Battle " + std::to_string(type * 10 + difficulty));
    int pl = ZBattleController::playerLevel, el = ZBattleController::enemyLevel;
    int rd = ZBattleController::round;
    int idleTurns = 0;
    constexpr int kIdleTurns = 20;
    for (;;) {
        const std::string answer = game.Command("wait-turn " + std::to_string(kTurnWait));
        if (game.scene() == "FireworkCPU") {
            // The tenth win: the statics were reset on the way to the result screen.
            r.playerRounds += 1;
            r.playerWon = r.finished = true;
            break;
        }
        const int npl = ZBattleController::playerLevel, nel = ZBattleController::enemyLevel;
        const int nrd = ZBattleController::round;
        r.computerRounds += npl - pl;
        r.playerRounds += nel - el;
        if (nrd > rd) r.draws += (nrd - rd) - (npl - pl) - (nel - el);
        pl = npl, el = nel, rd = nrd;
        if (answer.find("\"reason\":\"over\"") != std::string::npos) {
            r.finished = true;
            break;
        }
        if (answer.find("\"reason\":\"turn\"") == std::string::npos) {
            r.stall = answer;
            break;
        }
        if (r.flicks >= maxFlicks) {
            r.stall = "flick cap";
            break;
        }
        if (!bot.Play(game)) {
            // The last pawn of a side tipped off the edge after the board came to rest: the
            // game ends the turn by itself in a moment.
            if (++idleTurns > kIdleTurns) {
                r.stall = "no pawn to flick on the player's turn";
                break;
            }
            game.Command("run 0.1");
            continue;
        }
        idleTurns = 0;
        r.flicks += 1;
    }
    r.simulated = game.runtime().time().time() - simStart;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

}  // namespace battle_bot
