#include "modes/the_one.h"

#include <initializer_list>

#include "core/globals.h"
#include "core/table_hud.h"
#include "modes/solo_level.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/animation.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"
#include "services/achievements.h"

void ZTheOneController::RemapRefs(const platform::RefMap& map) {
    ZController::RemapRefs(map);
    // The base class remaps its own references; tNext is the one this class adds.
    map(tNext);
}

void ZTheOneController::GetScore() {
    // The tables are indexed by round - 1, so a round outside 1..kLevels would read past them; the
    // limits then keep their former values.
    if (round < 1 || round > kLevels) return;
    firstPlace = kFirstPlace[round - 1];
    secondPlace = kSecondPlace[round - 1];
    thirdPlace = kThirdPlace[round - 1];
}

void ZTheOneController::TotalRating() {
    if (SoloLevel::AllThreeStars(SoloLevel::StoreOf(*this), progress::kTheOne))
        Achievements::Report(14);
}

void ZTheOneController::AddScore() {
    // The score runs on from level to level, as only StartRoutine sets it back to 0.
    score += kPointsPerPawn;
    if (tScore) tScore->text = scoreString + std::to_string(score);
    if (score > 49999) Achievements::Report(10);
}

void ZTheOneController::ShowNext() {
    if (!tNext) return;
    tNext->text = std::to_string(turnCount);
    if (auto* anim = tNext->gameObject().GetComponent<platform::LegacyAnimation>()) anim->Play();
}

platform::Sequence ZTheOneController::StartRoutine() {
    Init();
    ZGlobals::Reset(this);
    LookUpCaptions(runtime());
    score = 0;
    if (tScore) tScore->text = scoreString + std::to_string(score);
    gameOver = false;
    if (!SoloLevel::Create(*this, round, goPlayer, goBlacks)) co_return;
    TableHud::ShowRound(tRound, roundString, round);
    SoloLevel::ShowPicture(tAttempts, tAttempt3);
    GetScore();
    SoloLevel::ShowLimits(*this, firstPlace, secondPlace, thirdPlace);
    turnCount = 1;
    co_await platform::WaitSeconds(1.5);
    ZGlobals::nextTurn = true;
    ZGlobals::startGame = true;
    ZGlobals::maxCombo = 0;
    if (tRound) tRound->text = startString;
    ShowNext();
    TableHud::PlayParticles(particleFX);
    SoloLevel::Watch(*this, pawns);
    co_await platform::WaitSeconds(1.0);
    commonCount = static_cast<int>(pawns.size());
    TableHud::SetActive(tRound, false);
}

void ZTheOneController::StartCalc() {
    TableHud::ShowCombo(tCombo, ZGlobals::maxCombo, comboString, superCombo);
    ZGlobals::maxCombo = 0;
    StartSequence(Calc());
    // gameOver comes from the player's pawn, and Calc changes nothing but the pawn list and count
    // when it is set. So losing that pawn ends the game even if the same flick cleared the board.
    if (!gameOver) return;
    for (platform::Component* label :
         std::initializer_list<platform::Component*>{tScore, tAttempts, t1st, t2nd, t3rd})
        TableHud::SetActive(label, false);
    if (tRestart) tRestart->SetActive(false);
    ZGlobals::startGame = false;
    if (tGameOver) tGameOver->SetActive(true);
    SetEnabled(false);
}

platform::Sequence ZTheOneController::Calc() {
    pawns = SoloLevel::Blacks(*this);
    commonCount = static_cast<int>(pawns.size());
    if (commonCount > 0) {
        if (gameOver) co_return;
        SoloLevel::ShowReachable(*this, turnCount, firstPlace, secondPlace, thirdPlace);
        TableHud::PlayParticles(particleFX);
        ShowNext();
        ZGlobals::nextTurn = true;
        co_return;
    }
    if (!ZGlobals::startGame || gameOver) co_return;
    // Level cleared.
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    turnCount -= 1;  // now the flicks used
    rating = SoloLevel::Rating(turnCount, firstPlace, secondPlace, thirdPlace);
    platform::Store& store = SoloLevel::StoreOf(*this);
    progress::CompleteLevel(store, progress::kTheOne, round, rating);
    if (round < kLevels) TotalRating();
    TableHud::Celebrate(tGreat, starsFX);
    SoloLevel::ShowResult(*this, progress::Stars(rating), round < kLevels ? round + 1 : 0);
    if (round == kLevels) {
        if (store.GetInt(progress::kAch13, 0) == 0) {
            Achievements::Report(13);
            co_await platform::WaitSeconds(3.0);
        }
        if (SoloLevel::AllThreeStars(store, progress::kTheOne) &&
            store.GetInt(progress::kAch14, 0) == 0) {
            Achievements::Report(14);
            co_await platform::WaitSeconds(4.0);
        }
        round = 1;
        ZGlobals::LoadScene(runtime(), "MainMenu");
        co_return;
    }
    co_await platform::WaitSeconds(1.5);
    // Next level.
    if (!SoloLevel::NextLevel(*this, round, goPlayer, goBlacks)) co_return;
    SoloLevel::ShowPicture(tAttempts, tAttempt3);
    TableHud::SetActive(tAttempts, true);
    GetScore();
    SoloLevel::ShowLimits(*this, firstPlace, secondPlace, thirdPlace);
    co_await platform::WaitSeconds(1.0);
    SoloLevel::Watch(*this, pawns);
    turnCount = 1;
    TableHud::ShowRound(tRound, roundString, round);
    co_await platform::WaitSeconds(2.0);
    ZGlobals::maxCombo = 0;
    ZGlobals::nextTurn = true;
    ZGlobals::startGame = true;
    commonCount = static_cast<int>(pawns.size());
    if (tRound) tRound->text = startString;
    // The flick number still shows the last level's count: the new level starts at 1.
    ShowNext();
    TableHud::PlayParticles(particleFX);
    co_await platform::WaitSeconds(1.0);
    TableHud::SetActive(tRound, false);
}

// ---- pawns ----------------------------------------------------------------------------------

void ZPawnEnemyTheOne::Logic() {
    if (ZTheOneController::I) ZTheOneController::I->AddScore();
    ZPawn::Logic();
}

void ZPawnPlayerTheOne::Logic() {
    // Only marks the loss; StartCalc acts on it when the flick is evaluated.
    if (ZTheOneController::I) ZTheOneController::I->gameOver = true;
}
