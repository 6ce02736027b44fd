#include "battle/battle.h"

#include "battle/cpu_turn.h"
#include "core/effects.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/level_notice.h"
#include "core/table_hud.h"
#include "l10n/localization.h"
#include "platform/log.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/particles.h"
#include "services/achievements.h"

ZBattleController* ZBattleController::I = nullptr;
int ZBattleController::logicNum = 1;
int ZBattleController::gameType = 1;
int ZBattleController::playerLevel = 1;
int ZBattleController::enemyLevel = 1;
int ZBattleController::round = 1;

namespace {

// The saved campaign's keys, as progress spells them.
constexpr auto kPlayerLevel = progress::BattlePlayerLevelKey;
constexpr auto kEnemyLevel = progress::BattleEnemyLevelKey;
constexpr auto kRound = progress::BattleRoundKey;

// The start sequence's pauses, then the pauses of a turn handed over and of a round's end.
constexpr double kFirstLayout = 0.5;
constexpr double kStarsShown = 1.0;
constexpr double kBannerHold = 1.0;
constexpr double kFaultBanner = 1.2;
constexpr double kStandardJudge = 0.5;
constexpr double kDuelJudge = 0.3;
constexpr double kRoundBanner = 2.0;
constexpr double kClearSides = 0.5;
constexpr double kNewSides = 1.0;
constexpr double kClearEffects = 1.0;
constexpr double kBattleWonBanner = 2.0;
constexpr double kLeaveAfterLoad = 1.0;

}  // namespace

// ---- set-up ---------------------------------------------------------------------------------

void ZBattleController::Prepare(int battleMode,
                                const std::optional<progress::SavedBattle>& campaign) {
    if (campaign) {
        gameType = campaign->difficulty;
        round = campaign->round;
        playerLevel = campaign->playerLevel;
        enemyLevel = campaign->enemyLevel;
    }
    logicNum = battleMode;
}

void ZBattleController::Restart(platform::Runtime& runtime) {
    // GameOver stores ones but leaves the static playerLevel at 11, and that is what marks a
    // decided battle here. With both levels at 10 or less the scene reloads with its statics
    // unchanged.
    if (playerLevel > kLevels || enemyLevel > kLevels) {
        playerLevel = 1;
        enemyLevel = 1;
        round = 1;
    }
    runtime.LoadScene("Battle");
}

platform::Store* ZBattleController::store() const {
    return runtime().services().store;
}

void ZBattleController::Store(std::string (*key)(int battleType), int value) {
    if (platform::Store* s = store()) s->SetInt(key(logicNum), value);
}

void ZBattleController::RemapRefs(const platform::RefMap& map) {
    ZController::RemapRefs(map);
    map(cpuTemplate);
    map(goPlayer);
    map(goCPU);
}

void ZBattleController::Start() {
    StartSequence(StartRoutine());
}

void ZBattleController::Update() {
    // A side emptied on the player's open turn (its last pawn tipped off an edge after the
    // board came to rest) ends the turn at once: with no pawn of its own the player cannot
    // flick, with none of the computer's nothing is left to aim at.
    if (!ZGlobals::nextTurn || !ZGlobals::startGame || blackTurns) return;
    if (world().FindWithTag("Player") && world().FindWithTag("Enemy")) return;
    PlayerTurned();
}

void ZBattleController::OnDestroy() {
    if (I == this) I = nullptr;
    ZController::OnDestroy();
}

void ZBattleController::Announce(const std::string& text) {
    if (!tRound) return;
    tRound->text = text;
    TableHud::SetActive(tRound, true);
}

void ZBattleController::HideRound() {
    TableHud::SetActive(tRound, false);
}

platform::Sequence ZBattleController::StartRoutine() {
    Init();
    ZGlobals::Reset(this);
    pStars = world().FindGameObjectsWithTag("StarP");
    eStars = world().FindGameObjectsWithTag("StarE");
    platform::Runtime& rt = runtime();
    // The captions must be read before Reset, which already shows the round banner with
    // roundString.
    roundString = Localization::Caption(rt, "tRound");
    start1P = Localization::Caption(rt, "tYourTurn");
    startCPU = Localization::Caption(rt, "tCPUTurn");
    playerFail = Localization::Caption(rt, "tPlayerFail");
    CPUFail = Localization::Caption(rt, "tCPUFail");
    comboString = Localization::Caption(rt, "tCombo");
    superCombo = Localization::Caption(rt, "tSuperCombo");
    if (!Reset()) co_return;
    co_await platform::WaitSeconds(kFirstLayout);
    ObserveE();
    ObserveP();
    co_await platform::WaitSeconds(kStarsShown);
    // The player always opens the first round of a scene, a continued battle too.
    ZGlobals::nextTurn = true;
    ZGlobals::startGame = true;
    Announce(start1P);
    TableHud::PlayParticles(particleFX);
    co_await platform::WaitSeconds(kBannerHold);
    HideRound();
}

bool ZBattleController::Reset() {
    platform::World& w = world();
    // Every round plays in a fresh physics world, so a round plays the same whether it is
    // reached in play or continued from the saved battle.
    if (auto* physics = platform::Physics::Of(runtime())) physics->ResetWorld();
    const glm::quat none(1.0f, 0.0f, 0.0f, 0.0f);
    goPlayer = player ? w.Instantiate(*player, player->transform().position(), none) : nullptr;
    platform::GameObject* cpuSide = nullptr;
    if (cpuTemplate) {
        const platform::GameObject& side = cpuTemplate->gameObject();
        cpuSide = w.Instantiate(side, side.transform().position(), side.transform().rotation());
    }
    goCPU = cpuSide ? cpuSide->GetComponent<ZCPUTurn>() : nullptr;
    if (goPlayer) goPlayer->SetActive(true);
    if (cpuSide) cpuSide->SetActive(true);
    // The computer's side is laid out first, and if that fails the player's layout is not tried. A
    // side that has no copy counts as laid out.
    const bool laidOut =
        (!cpuSide || SetCoordsXML::SetCoordsFromXML(enemyLevel, "Enemy", *cpuSide)) &&
        (!goPlayer || SetCoordsXML::SetCoordsFromXML(playerLevel, "Player", *goPlayer));
    if (!laidOut) {
        for (platform::GameObject* side : {goPlayer, cpuSide})
            if (side) side->SetActive(false);
        LevelNotice::Stop(*this, "XmlFileEnemy / XmlFilePlayer: no usable layout for round " +
                                     std::to_string(round));
        return false;
    }
    // Placed pawns come to rest and then sleep, so a round stands the same however long its
    // banner shows.
    SetCoordsXML::Settle(runtime(), {goPlayer, cpuSide});
    TableHud::ShowRound(tRound, roundString, round);
    pawns = w.FindGameObjectsWithTag("Enemy");
    m_Pawns = ActiveBodies();
    return true;
}

// The player's stars follow enemyLevel because that is the level a player's win raises: after
// three wins SetRank receives 4. ObserveE mirrors this with playerLevel.
void ZBattleController::ObserveP() {
    for (platform::GameObject* s : pStars)
        if (auto* star = s->GetComponent<StarController>()) star->SetRank(enemyLevel);
}

void ZBattleController::ObserveE() {
    for (platform::GameObject* s : eStars)
        if (auto* star = s->GetComponent<StarController>()) star->SetRank(playerLevel);
}

// ---- end of a turn --------------------------------------------------------------------------

void ZBattleController::StartCalc() {
    // The combo is shown before maxCombo goes back to zero, so the next flick starts its own
    // count.
    TableHud::ShowCombo(tCombo, ZGlobals::maxCombo, comboString, superCombo);
    ZGlobals::maxCombo = 0;
    if (logicNum == 1)
        StartSequence(Calc());
    else if (logicNum == 2)
        StartSequence(Calc2());
}

void ZBattleController::CountSides() {
    pawns = world().FindGameObjectsWithTag("Enemy");
    blues = world().FindGameObjectsWithTag("Player");
}

void ZBattleController::DenyRestartWhenThin() {
    // With a limit of 5, a count of 5 against 5 keeps the button and 5 against 4 hides it.
    if ((pawns.size() < kRestartPawns || blues.size() < kRestartPawns) && tRestart)
        tRestart->SetActive(false);
}

void ZBattleController::CpuTurn() {
    if (goCPU) goCPU->Turn(gameType);
}

// Judges a Standard turn in two steps: first whether the flick was a fault, then what is left on
// the board. An emptied side ends the round whatever the fault flags say, so a player who clears
// the last ebony pawn wins even if an ivory one fell too, as long as another ivory pawn remains.
platform::Sequence ZBattleController::Calc() {
    CountSides();
    co_await platform::WaitSeconds(kStandardJudge);
    // A flick is clean when it knocked off at least one opposing pawn and none of its own.
    if (blackTurns) {
        if (ZGlobals::enemyCollide || !ZGlobals::playerCollide) enemyFault = true;
    } else {
        if (ZGlobals::playerCollide || !ZGlobals::enemyCollide) playerFault = true;
    }
    DenyRestartWhenThin();
    if (pawns.empty() && blues.empty()) {
        Draw();
    } else if (!pawns.empty() && !blues.empty() && !draw && !gameOver) {
        // The collision flags have been turned into fault flags above. Left set, they would be
        // charged to the next flick as well.
        ZGlobals::enemyCollide = false;
        ZGlobals::playerCollide = false;
        if (enemyFault) {
            if (tFault) tFault->text = CPUFail;
            TableHud::ShowFault(tFault);
            co_await platform::WaitSeconds(kFaultBanner);
            Announce(start1P);
            co_await platform::WaitSeconds(kBannerHold);
            HideRound();
            blackTurns = false;
            enemyFault = false;
            playerFault = false;
            // Set last, once the banner is hidden and blackTurns is false, because Update reads
            // these flags together as the player's open turn.
            ZGlobals::nextTurn = true;
        } else if (blackTurns) {
            // The computer flicked cleanly: it goes again, unannounced.
            enemyFault = false;
            playerFault = false;
            CpuTurn();
        } else if (playerFault) {
            if (tFault) tFault->text = playerFail;
            TableHud::ShowFault(tFault);
            co_await platform::WaitSeconds(kFaultBanner);
            Announce(startCPU);
            co_await platform::WaitSeconds(kBannerHold);
            blackTurns = true;
            enemyFault = false;
            playerFault = false;
            HideRound();
            CpuTurn();
        } else {
            TableHud::ShowNextTurn(runtime(), tNextTurn, particleFX);
            ZGlobals::nextTurn = true;
        }
    } else if (pawns.empty() && !blues.empty() && ZGlobals::startGame && !gameOver && !draw) {
        RoundWon();
    } else if (blues.empty() && ZGlobals::startGame && !draw) {
        gameOver = true;
        Fail();
    }
}

// Judges a Duel turn by the pawn counts alone; the fault and collision flags are cleared without
// deciding who flicks next.
platform::Sequence ZBattleController::Calc2() {
    CountSides();
    co_await platform::WaitSeconds(kDuelJudge);
    DenyRestartWhenThin();
    if (pawns.empty() && blues.empty()) {
        Draw();
    } else if (!pawns.empty()) {
        if (gameOver || draw) co_return;
        ZGlobals::enemyCollide = false;
        ZGlobals::playerCollide = false;
        if (blues.empty()) {
            Fail();
            // EndRound clears gameOver only after its pauses, so setting it once Fail has started
            // that sequence still holds for the rest of this round.
            gameOver = true;
        } else if (blackTurns) {
            // Whatever fell, the turn passes.
            enemyFault = false;
            Announce(start1P);
            co_await platform::WaitSeconds(kBannerHold);
            blackTurns = false;
            HideRound();
            ZGlobals::nextTurn = true;
        } else {
            playerFault = false;
            Announce(startCPU);
            co_await platform::WaitSeconds(kBannerHold);
            blackTurns = true;
            HideRound();
            CpuTurn();
        }
    } else if (ZGlobals::startGame && !gameOver && !draw) {
        RoundWon();
    }
}

// ---- end of a round -------------------------------------------------------------------------

void ZBattleController::RoundWon() {
    // A win at level 3 stores 4, which also picks the computer's layout in the next Reset. A win
    // at 10 gives 11 and goes to EndGame before anything above kLevels is stored.
    enemyLevel += 1;
    if (enemyLevel > kLevels) {
        StartSequence(EndGame());
        return;
    }
    Store(kPlayerLevel, playerLevel);
    Store(kEnemyLevel, enemyLevel);
    ObserveP();
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    TableHud::Celebrate(tGreat, starsFX);
    StartSequence(EndRound(false));
}

// Saves and updates the stars before testing for the end, unlike RoundWon. A tenth loss is
// therefore stored as 11 until GameOver, called right after, overwrites it with 1.
void ZBattleController::Fail() {
    playerLevel += 1;
    Store(kEnemyLevel, enemyLevel);
    Store(kPlayerLevel, playerLevel);
    ObserveE();
    if (playerLevel > kLevels) {
        GameOver();
        return;
    }
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    if (tLose) TableHud::PlayBanner(&tLose->gameObject(), "DrawAnimation");
    if (starsFX) starsFX->Play();
    StartSequence(EndRound(true));
}

void ZBattleController::Draw() {
    // Neither level changes on a draw, so the next round uses the same two layouts under a higher
    // round number.
    draw = true;
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    if (tDraw) TableHud::PlayBanner(&tDraw->gameObject(), "DrawAnimation");
    // The side that did not make the last flick opens the next round.
    StartSequence(EndRound(!blackTurns));
}

// The pauses up to the handover add up to 5.5 seconds: 2.0 for the result banner, 0.5 after the
// old sides are destroyed, 1.0 for the new sides, 1.0 before the effects are cleared and 1.0 for
// the opening banner.
platform::Sequence ZBattleController::EndRound(bool team) {
    // The next round's number is stored before the first pause, so a battle left during the banner
    // continues there. The static round goes up later, once the old sides are gone.
    Store(kRound, round + 1);
    if (enemyLevel > kLevels || playerLevel > kLevels) {
        enemyLevel = 1;
        playerLevel = 1;
        Store(kRound, 0);
        co_await platform::WaitSeconds(kLeaveAfterLoad);
        ZGlobals::LoadScene(runtime(), "MainMenu");
        co_return;
    }
    co_await platform::WaitSeconds(kRoundBanner);
    if (goPlayer) world().Destroy(goPlayer);
    if (goCPU) world().Destroy(&goCPU->gameObject());
    // The lists point into the sides just destroyed; the next count refills them.
    goPlayer = nullptr;
    goCPU = nullptr;
    pawns.clear();
    blues.clear();
    co_await platform::WaitSeconds(kClearSides);
    round += 1;
    if (!Reset()) co_return;
    co_await platform::WaitSeconds(kNewSides);
    boom.clear();
    for (platform::GameObject* fx : world().FindGameObjectsWithTag("FX")) boom.push_back(fx->id());
    ZGlobals::maxCombo = 0;
    co_await platform::WaitSeconds(kClearEffects);
    for (std::uint32_t id : boom)
        if (platform::GameObject* fx = world().FindById(id)) world().Destroy(fx);
    boom.clear();
    // Cleared after the pauses, so a fall recorded while the new sides were being set up does not
    // count in the first turn.
    ZGlobals::enemyCollide = false;
    ZGlobals::playerCollide = false;
    enemyFault = false;
    playerFault = false;
    Announce(team ? startCPU : start1P);
    ZGlobals::startGame = true;
    gameOver = false;
    draw = false;
    TableHud::PlayParticles(particleFX);
    co_await platform::WaitSeconds(kBannerHold);
    HideRound();
    if (team) {
        // Marked before the computer's thinking pause, so a black pawn that falls meanwhile is
        // already the computer's fault.
        blackTurns = true;
        ZGlobals::nextTurn = false;
        CpuTurn();
    } else {
        blackTurns = false;
        ZGlobals::nextTurn = true;
    }
}

void ZBattleController::GameOver() {
    // Storing round 1 leaves nothing to continue in the menu. The static levels are kept, since
    // Restart needs them to see that the battle is decided.
    Store(kEnemyLevel, 1);
    Store(kPlayerLevel, 1);
    Store(kRound, 1);
    if (tGameOver) {
        tGameOver->SetActive(true);
        if (auto* sound = tGameOver->GetComponent<platform::AudioSourceComponent>()) sound->Play();
    }
    ZGlobals::startGame = false;
    ZGlobals::nextTurn = false;
    if (tRestart) tRestart->SetActive(false);
    SetEnabled(false);
}

platform::Sequence ZBattleController::EndGame() {
    TableHud::Celebrate(tGreat, starsFX);
    if (logicNum == 1) Achievements::Report(kStandardWon);
    if (logicNum == 2) Achievements::Report(kDuelWon);
    // Store and statics are both reset before the pause, so leaving during the banner cannot bring
    // the finished battle back.
    Store(kEnemyLevel, 1);
    Store(kPlayerLevel, 1);
    Store(kRound, 1);
    round = 1;
    playerLevel = 1;
    enemyLevel = 1;
    co_await platform::WaitSeconds(kBattleWonBanner);
    ZGlobals::LoadScene(runtime(), "FireworkCPU");
    co_await platform::WaitSeconds(kLeaveAfterLoad);
}

// ---- pawns ----------------------------------------------------------------------------------

void ZPawnCPUBattle::Logic() {
    if (!Guard()) return;
    Count();
    if (ZBattleController::I && ZBattleController::I->blackTurns)
        ZBattleController::I->enemyFault = true;
    Retag();
}

void ZPawnPlayerBattle::Logic() {
    if (!Guard()) return;
    // Calc reads this flag as a fault in the player's turn and as a hit in the computer's.
    ZGlobals::playerCollide = true;
    Retag();
}
