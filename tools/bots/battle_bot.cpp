#include "bots/battle_bot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "battle/battle.h"
#include "core/globals.h"
#include "core/pawn.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"

namespace battle_bot {

const char* SkillName(Skill skill) {
    return skill == Skill::Search ? "search" : "casual";
}

namespace {

// Sliding on the battle's board brakes at friction x g (the pawn's and the board's friction
// multiply).
const float kBraking = bots::Braking(platform::tuning::kBattleBoardMaterial.friction);
constexpr float kHalfBoard = platform::tuning::kBoardSize * 0.5f;

std::vector<PawnAt> Standing(platform::World& world, const char* tag) {
    std::vector<PawnAt> out;
    for (auto* o : world.FindGameObjectsWithTag(tag))
        if (ZPawn::InPlay(*o)) {
            const glm::vec3 p = o->transform().position();
            out.push_back({o->name, {p.x, p.z}});
        }
    return out;
}

}  // namespace

Bot::Bot(Skill skill, std::uint64_t seed)
    : skill_(skill), braking_(kBraking), casual_(seed, kBraking) {}

Bot::Bot(Skill skill, std::uint64_t seed, float boardFriction)
    : skill_(skill), braking_(bots::Braking(boardFriction)), casual_(seed, braking_) {}

std::optional<Flick> Bot::Choose(platform::World& world, const std::set<std::string>& skip) {
    return Choose(Standing(world, "Player"), Standing(world, "Enemy"), skip);
}

std::optional<Flick> Bot::Choose(const std::vector<PawnAt>& mine, const std::vector<PawnAt>& theirs,
                                 const std::set<std::string>& skip) {
    if (skill_ == Skill::Casual) return casual_.Choose(mine, theirs, skip);
    const std::vector<bots::Shot> shots = bots::Shots(mine, theirs, skip, braking_, kHalfBoard);
    if (shots.empty()) return std::nullopt;
    // Every pair weighed: a clear line before a blocked one, then the cheapest, with a
    // shooter that would follow its target off and a shot out of reach counted dearer.
    const bots::Shot* pick = nullptr;
    auto key = [](const bots::Shot& s) {
        return std::pair{!s.clear,
                         s.impulse + (s.overruns ? 100.0f : 0.0f) + (s.reach ? 0.0f : 50.0f)};
    };
    for (const bots::Shot& s : shots)
        if (!pick || key(s) < key(*pick)) pick = &s;
    return bots::DragFor(pick->shooter, pick->u, pick->impulse);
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
