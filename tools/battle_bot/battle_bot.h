#pragma once
// A bot for the player's side of a battle, playing whole battles headless through the driver
// (load, wait-turn, flick). It reads where the pawns stand from the game in this process and
// answers every turn of the player with one flick:
//
//   for each pair of one of its pawns and a computer's pawn with a clear line between them,
//   the impulse that should carry the struck pawn over the board's edge along that line
//   (sliding friction both ways, a wood-on-wood hit passing on about 0.82 of the speed);
//   the pair needing the least wins, as long as the shooter itself should stay on the board.
//   With no clear line it takes the cheapest pair anyway.
//
// Used by the battle tests, the battle benchmark and the battle-bot program that measures
// how often the computer wins a round against it. Header-only so each of them builds it in.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/driver.h"
#include "battle/battle.h"
#include "core/pawn.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"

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
struct Flick {
    std::string pawn;
    float dx = 0.0f, dz = 0.0f;
    std::string Command() const {
        char buf[128];
        std::snprintf(buf, sizeof buf, "flick %s %.4f %.4f", pawn.c_str(), dx, dz);
        return buf;
    }
};

// ---- the aim ----------------------------------------------------------------------------------

namespace detail {

// Sliding on the board brakes at friction x g (pawn 0.6 on board 0.7).
constexpr float kBraking = 0.42f * 9.81f;
// A struck pawn leaves with this share of the striker's speed (restitution 0.64 between pawns).
constexpr float kPassOn = 0.82f;
constexpr float kKeepOn = 1.0f - kPassOn;
// Spare strength, for the speed lost to spin and to a hit off centre.
constexpr float kMargin = 1.2f;
constexpr float kPawnMass = platform::tuning::kPawnMass;
constexpr float kMaxImpulse = 130.0f;
// The driver's flick: full strength from a drag of 2 units.
constexpr float kImpulsePerDragUnit = 65.0f;
constexpr float kHalfBoard = platform::tuning::kBoardSize * 0.5f;

inline std::vector<platform::GameObject*> Side(platform::World& world, const char* tag) {
    std::vector<platform::GameObject*> out;
    for (auto* o : world.FindGameObjectsWithTag(tag))
        if (ZPawn::InPlay(*o)) out.push_back(o);
    return out;
}

// Distance from `p` along the unit `u` (x, z) to the board's edge.
inline float ToEdge(glm::vec2 p, glm::vec2 u) {
    float t = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 2; ++axis) {
        if (std::abs(u[axis]) < 1e-6f) continue;
        const float wall = u[axis] > 0 ? kHalfBoard : -kHalfBoard;
        t = std::min(t, (wall - p[axis]) / u[axis]);
    }
    return std::max(t, 0.0f);
}

// Whether any other pawn stands in the strip a pawn sweeps from `a` to `b`.
inline bool Blocked(glm::vec2 a, glm::vec2 b, const std::vector<glm::vec2>& others) {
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

inline glm::vec2 Flat(const platform::GameObject* o) {
    const glm::vec3 p = o->transform().position();
    return {p.x, p.z};
}

}  // namespace detail

/// The bot's flick for the pawns standing in `world` now; nullopt when either side is empty.
inline std::optional<Flick> ChooseFlick(platform::World& world) {
    using namespace detail;
    const auto mine = Side(world, "Player");
    const auto theirs = Side(world, "Enemy");
    if (mine.empty() || theirs.empty()) return std::nullopt;
    std::vector<glm::vec2> all;
    for (auto* o : mine) all.push_back(Flat(o));
    for (auto* o : theirs) all.push_back(Flat(o));
    struct Choice {
        float cost = std::numeric_limits<float>::infinity();
        float impulse = 0;
        glm::vec2 u{0};
        const platform::GameObject* pawn = nullptr;
    } clear, any;
    for (std::size_t i = 0; i < mine.size(); ++i)
        for (std::size_t j = 0; j < theirs.size(); ++j) {
            const glm::vec2 a = all[i], b = all[mine.size() + j];
            const float dist = glm::length(b - a);
            if (dist < 1e-3f) continue;
            const glm::vec2 u = (b - a) / dist;
            // The struck pawn must slide past the edge and its own radius with it.
            const float travel = ToEdge(b, u) + platform::tuning::kPawnRadius;
            const float hitSpeed = std::sqrt(2.0f * kBraking * travel) / kPassOn;
            const float speed = std::sqrt(hitSpeed * hitSpeed + 2.0f * kBraking * dist);
            const float impulse = std::min(kMaxImpulse, speed * kPawnMass * kMargin);
            // What the shooter keeps after the hit must not take it over the edge too.
            const float kept = kKeepOn * hitSpeed * kMargin;
            const float overrun = kept * kept / (2.0f * kBraking);
            float cost = impulse;
            if (overrun > ToEdge(b, u) - 0.2f) cost += 100.0f;
            // Cheaper in cost still when the needed strength is out of reach.
            if (speed * kPawnMass * kMargin > kMaxImpulse) cost += 50.0f;
            std::vector<glm::vec2> others;
            for (std::size_t k = 0; k < all.size(); ++k)
                if (k != i && k != mine.size() + j) others.push_back(all[k]);
            Choice c{cost, impulse, u, mine[i]};
            if (cost < any.cost) any = c;
            if (!Blocked(a, b, others) && cost < clear.cost) clear = c;
        }
    const Choice& pick = clear.pawn ? clear : any;
    if (!pick.pawn) return std::nullopt;
    const float drag = pick.impulse / kImpulsePerDragUnit;
    // The driver drags away from where the pawn should go.
    return Flick{pick.pawn->name, -pick.u.x * drag, -pick.u.y * drag};
}

// ---- a whole battle ---------------------------------------------------------------------------

/// A headless game of its own (in-memory store, fixed frames) that the bot plays.
class Game {
  public:
    explicit Game(std::uint64_t seed = 1) {
        app::Options o;
        o.headless = true;
        o.drive = true;
        o.ephemeral = true;
        o.seed = seed;
        app_ = std::make_unique<app::App>(o, app::MakeGameHooks());
        app_->Init();
        driver_ = std::make_unique<app::Driver>(*app_);
    }
    ~Game() {
        driver_.reset();
        app_.reset();
    }
    std::string Do(const std::string& command) { return driver_->Handle(command); }
    app::App& app() { return *app_; }
    platform::World& world() { return app_->runtime().world(); }
    std::string scene() { return app_->runtime().activeScene().name; }

  private:
    std::unique_ptr<app::App> app_;
    std::unique_ptr<app::Driver> driver_;
};

/// Longest the bot waits for its turn, seconds of game time; a round of the computer's
/// clean flicks takes well under a minute.
inline constexpr double kTurnWait = 600.0;

/// Plays a new battle of `type` (1 Standard, 2 Duel) at `difficulty` (1 normal, 2 hard) in
/// `game` to its end, or until `maxFlicks` of the bot's flicks.
inline Result PlayBattle(Game& game, int type, int difficulty, int maxFlicks = 4000) {
    Result r;
    const auto start = std::chrono::steady_clock::now();
    const double simStart = game.app().runtime().time().time();
    game.Do("load Battle " + std::to_string(type * 10 + difficulty));
    int pl = ZBattleController::playerLevel, el = ZBattleController::enemyLevel;
    int rd = ZBattleController::round;
    int idleTurns = 0;
    constexpr int kIdleTurns = 20;
    for (;;) {
        const std::string answer = game.Do("wait-turn " + std::to_string(kTurnWait));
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
        const std::optional<Flick> f = ChooseFlick(game.world());
        if (!f) {
            // The last pawn of a side tipped off the edge after the board came to rest: the
            // game ends the turn by itself in a moment.
            if (++idleTurns > kIdleTurns) {
                r.stall = "no pawn to flick on the player's turn";
                break;
            }
            game.Do("run 0.1");
            continue;
        }
        idleTurns = 0;
        game.Do(f->Command());
        r.flicks += 1;
    }
    r.simulated = game.app().runtime().time().time() - simStart;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

}  // namespace battle_bot
