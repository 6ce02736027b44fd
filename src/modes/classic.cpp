#include "modes/classic.h"

#include "core/globals.h"
#include "core/table_hud.h"
#include "modes/solo_level.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "progress/progress.h"
#include "services/achievements.h"

void ZGameController::ShowScore() {
    if (tScore) tScore->text = scoreString + std::to_string(score);
}

void ZGameController::ShowRound() {
    SoloLevel::ShowPicture(tAttempts, tAttempt3);
    TableHud::ShowRound(tRound, roundString, round);
}

void ZGameController::OpenPlay() {
    SoloLevel::Watch(*this, pawns);
}

platform::Sequence ZGameController::StartRoutine() {
    Init();
    ZGlobals::Reset(this);
    LookUpCaptions(runtime());
    ShowScore();
    if (!SoloLevel::Create(*this, round, goPlayer, goBlacks)) co_return;
    ShowRound();
    co_await platform::WaitSeconds(1.5);
    ZGlobals::nextTurn = true;
    ZGlobals::startGame = true;
    if (tRound) tRound->text = startString;
    TableHud::PlayParticles(particleFX);
    OpenPlay();
    co_await platform::WaitSeconds(1.0);
    TableHud::SetActive(tRound, false);
}

void ZGameController::AddScore() {
    score += kPointsPerPawn;
    ShowScore();
    if (score > 9999) Achievements::Report(9);
}

void ZGameController::StartCalc() {
    int achievement = TableHud::ShowCombo(tCombo, ZGlobals::maxCombo, comboString, superCombo);
    if (achievement) Achievements::Report(achievement);
    ZGlobals::maxCombo = 0;
    StartSequence(Calc());
    // Tested after Calc is started because Calc can start Fault, whose game-over path sets
    // gameOver without a wait.
    if (gameOver) {
        TableHud::SetActive(tScore, false);
        TableHud::SetActive(tAttempts, false);
        TableHud::SetActive(tCombo, false);
        if (tRestart) tRestart->SetActive(false);
        SetEnabled(false);
    }
}

platform::Sequence ZGameController::Calc() {
    pawns = SoloLevel::Blacks(*this);
    if (!ZGlobals::enemyCollide) fault = true;
    const std::size_t n = pawns.size();
    if (n > 0 && !fault) {
        TableHud::ShowNextTurn(runtime(), tNextTurn, particleFX);
        playerDumb = 0;
        ZGlobals::enemyCollide = false;
        ZGlobals::nextTurn = true;
        co_return;
    }
    if (fault && !gameOver) {
        StartSequence(Fault());
        ZGlobals::enemyCollide = false;
        fault = false;
        if (n > 0) co_return;
        co_await platform::WaitSeconds(1.5);
    } else if (fault && gameOver) {
        co_return;
    }
    // Level cleared.
    if (!(n == 0 && ZGlobals::startGame && !gameOver)) co_return;
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    progress::CompleteLevel(SoloLevel::StoreOf(*this), progress::kClassic, round, turns + 1);
    if (turnCount <= 3) Achievements::Report(6);
    if (round < kLevels) TotalRating();
    TableHud::Celebrate(tGreat, starsFX);
    SoloLevel::ShowResult(*this, turns, round < kLevels ? round + 1 : 0);
    if (round == kLevels) {
        if (ZGlobals::playerCount == 1) Achievements::Report(8);
        Achievements::Report(1);
        TotalRating();
        co_await platform::WaitSeconds(2.0);
        round = 1;
        ZGlobals::LoadScene(runtime(), "MainMenu");
        co_return;
    }
    co_await platform::WaitSeconds(2.0);
    if (!SoloLevel::NextLevel(*this, round, goPlayer, goBlacks)) co_return;
    turns = kAttempts;
    co_await platform::WaitSeconds(1.0);
    OpenPlay();
    ZGlobals::maxCombo = 0;
    ShowRound();
    co_await platform::WaitSeconds(2.0);
    ZGlobals::nextTurn = true;
    playerDumb = 0;
    turnCount = 0;
    ZGlobals::playerCount = 0;
    ZGlobals::enemyCollide = false;
    fault = false;
    if (tRound) tRound->text = startString;
    ZGlobals::startGame = true;
    TableHud::PlayParticles(particleFX);
    co_await platform::WaitSeconds(1.0);
    TableHud::SetActive(tRound, false);
}

platform::Sequence ZGameController::Fault() {
    // From 3 attempts the picture becomes tAttempt2, from 2 tAttempt1; from 1, turns reaches 0 and
    // the game ends below.
    const int before = turns;
    turns -= 1;
    if (before == 3) SoloLevel::ShowPicture(tAttempts, tAttempt2);
    if (before == 2) SoloLevel::ShowPicture(tAttempts, tAttempt1);
    // With attempts left but every one of the player's pawns fallen and black pawns still
    // standing there is nothing to flick: that ends the game as the last attempt would,
    // instead of waiting for ever. (With no black pawn left the level is cleared and the
    // next one brings a fresh set.)
    if (turns > 0 && (PlayerPawnsInPlay() > 0 || pawns.empty())) {
        TableHud::ShowFault(tFault);
        co_await platform::WaitSeconds(1.0);
        ZGlobals::nextTurn = true;
        if (playerDumb > 2) Achievements::Report(4);
        playerDumb = 0;
        co_return;
    }
    // Three pawns lost in one flick with attempts left is the bad day, also when losing them
    // is what ends the game.
    if (turns > 0 && playerDumb > 2) Achievements::Report(4);
    if (tGameOver) tGameOver->SetActive(true);
    ZGlobals::startGame = false;
    gameOver = true;
    ZGlobals::nextTurn = false;
}

int ZGameController::PlayerPawnsInPlay() const {
    int n = 0;
    for (platform::GameObject* o : world().FindGameObjectsWithTag("Player"))
        if (ZPawn::InPlay(*o)) ++n;
    return n;
}

void ZGameController::TotalRating() {
    if (progress::IsClassicChampion(progress::UpdateClassicTotal(SoloLevel::StoreOf(*this))))
        Achievements::Report(2);
}

// ---- pawns ----------------------------------------------------------------------------------

void ZPawnEnemy::Logic() {
    if (ZGameController::I) ZGameController::I->AddScore();
    ZPawn::Logic();
}

// The two flags make a pawn count once even if Logic runs for it again. playerDumb counts pawns,
// so three lost in one flick give 3 and pass Fault's > 2 test, while fault just becomes true.
void ZPawnPlayer::Logic() {
    ZGameController* c = ZGameController::I;
    if (!c) return;
    if (!dumbCounted) {
        dumbCounted = true;
        c->playerDumb += 1;
    }
    if (!wasFault) {
        wasFault = true;
        c->fault = true;
    }
}
