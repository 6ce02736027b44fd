#include "modes/time_attack.h"

#include <cmath>

#include "core/globals.h"
#include "core/table_hud.h"
#include "l10n/localization.h"
#include "modes/solo_level.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"
#include "services/achievements.h"

int ZTimeAttackController::RoundHalfToEven(double seconds) {
    // Written out rather than left to the floating-point rounding mode, which a library
    // could have changed.
    const double down = std::floor(seconds);
    const double rest = seconds - down;
    int whole = static_cast<int>(down);
    // The parity test uses != 0 because a negative odd number leaves -1. A clock of 4.5 stays at 4
    // and still meets kFastTouch; 4.51 becomes 5 and misses it.
    if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0)) whole += 1;
    return whole;
}

// Level 10 gets 5 and 9 seconds, level 11 gets 9 and 12. Must run before ShowLimits and Calc read
// the members.
void ZTimeAttackController::GetRating(int roundNum) {
    const bool late = roundNum > 10;
    firstPlace = late ? kLateFirstPlace : kFirstPlace;
    secondPlace = late ? kLateSecondPlace : kSecondPlace;
}

void ZTimeAttackController::TotalRating() {
    if (SoloLevel::AllThreeStars(SoloLevel::StoreOf(*this), progress::kTimeAttack))
        Achievements::Report(12);
}

void ZTimeAttackController::RemapRefs(const platform::RefMap& map) {
    ZController::RemapRefs(map);
    map(tTimer);
}

void ZTimeAttackController::Recount() {
    pawns = SoloLevel::Blacks(*this);
    players = world().FindGameObjectsWithTag("Player");
    pawnCount = static_cast<int>(pawns.size());
    playerCount = static_cast<int>(players.size());
}

platform::Sequence ZTimeAttackController::StartRoutine() {
    Init();
    ZGlobals::Reset(this);
    platform::Runtime& rt = runtime();
    timeString = Localization::Caption(rt, "tTime");
    roundString = Localization::Caption(rt, "tLevel");
    startString = Localization::Caption(rt, "tStart");
    GetRating(round);
    if (!SoloLevel::Create(*this, round, goPlayer, goBlacks)) co_return;
    TableHud::ShowRound(tRound, roundString, round);
    SoloLevel::ShowPicture(tAttempts, tAttempt3);
    if (tTimer) tTimer->text = timeString + " 0";
    SoloLevel::ShowLimits(*this, firstPlace, secondPlace);
    co_await platform::WaitSeconds(1.5);
    time = 0.0f;
    ZGlobals::nextTurn = true;
    ZGlobals::startGame = true;
    if (tRound) tRound->text = startString;
    TableHud::PlayParticles(particleFX);
    Recount();
    co_await platform::WaitSeconds(1.0);
    TableHud::SetActive(tRound, false);
}

void ZTimeAttackController::Update() {
    if (ZGlobals::startGame) {
        time += static_cast<float>(runtime().time().deltaTime());
        intTime = RoundHalfToEven(time);
        SoloLevel::ShowReachable(*this, intTime, firstPlace, secondPlace);
        if (tTimer) tTimer->text = timeString + std::to_string(intTime);
    }
    // The clock moves first, so Calc rates the level with this frame's seconds. Calc itself turns
    // away the repeated starts.
    if (pawnCount == 0 || playerCount == 0) StartSequence(Calc());
}

platform::Sequence ZTimeAttackController::Calc() {
    if (playerCount == 0 && pawnCount > 0) {
        TableHud::SetActive(tTimer, false);
        TableHud::SetActive(tAttempts, false);
        TableHud::SetActive(t1st, false);
        TableHud::SetActive(t2nd, false);
        ZGlobals::startGame = false;
        ZGlobals::nextTurn = false;
        if (tGameOver) tGameOver->SetActive(true);
        SetEnabled(false);
        co_return;
    }
    if (pawnCount > 0 || !ZGlobals::startGame) co_return;
    // Level cleared (also when the last of the player's pawns fell in the same step).
    if (intTime <= kFastTouch) Achievements::Report(15);
    ZGlobals::startGame = false;
    ZGlobals::nextTurn = false;
    rating = SoloLevel::Rating(intTime, firstPlace, secondPlace);
    progress::CompleteLevel(SoloLevel::StoreOf(*this), progress::kTimeAttack, round, rating);
    TableHud::Celebrate(tGreat, starsFX);
    SoloLevel::ShowResult(*this, progress::Stars(rating), round < kLevels ? round + 1 : 0);
    if (round == kLevels) {
        Achievements::Report(11);
        TotalRating();
        round = 1;
        ZGlobals::LoadScene(runtime(), "MainMenu");
        co_return;
    }
    TotalRating();
    co_await platform::WaitSeconds(1.5);
    // Next level.
    SoloLevel::ShowPicture(tAttempts, tAttempt3);
    time = 0.0f;
    // The clock reads 0 until it runs again, in the player's language like the rest of it.
    if (tTimer) tTimer->text = timeString + " 0";
    if (!SoloLevel::NextLevel(*this, round, goPlayer, goBlacks)) co_return;
    // The old player's set is freed at the frame's end, a second before the recount below:
    // nothing may read it from this list meanwhile. The counts keep their values, so the
    // per-frame check still sees the level as cleared until then.
    players.clear();
    GetRating(round);
    SoloLevel::ShowLimits(*this, firstPlace, secondPlace);
    co_await platform::WaitSeconds(1.0);
    Recount();
    TableHud::ShowRound(tRound, roundString, round);
    co_await platform::WaitSeconds(2.0);
    if (tRound) tRound->text = startString;
    ZGlobals::startGame = true;
    ZGlobals::nextTurn = true;
    TableHud::PlayParticles(particleFX);
    co_await platform::WaitSeconds(1.0);
    TableHud::SetActive(tRound, false);
}

// ---- pawns ----------------------------------------------------------------------------------

void ZPawnEnemyTA::Logic() {
    // A refused Guard leaves tag and count alone. Nothing is evaluated here; Update notices when
    // the count reaches 0.
    if (!Guard()) return;
    Retag();
    if (ZTimeAttackController::I) ZTimeAttackController::I->pawnCount -= 1;
}

void ZPawnPlayerTA::Logic() {
    if (!Guard()) return;
    Retag();
    if (ZTimeAttackController::I) ZTimeAttackController::I->playerCount -= 1;
}
