// Time Attack through the real scene, headless: the clock and its rounding, the rating at the
// limits, the star picture as the clock passes them, a level cleared in the same step as the
// last pawn of the player's falls, game over, and flicking without waiting.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "modes/time_attack.h"
#include "solo_game.h"

namespace {

using testing_solo::SoloGame;

// Levels 1 and 11 with two black pawns each; level 2 with one.
const auto kLayout = SoloGame::TwoPawnLevels(11, "XmlFileTimeAttack.xml");

ZTimeAttackController& C() {
    return *ZTimeAttackController::I;
}

// Puts the clock at `seconds` (it goes on from there).
void SetClock(float seconds) {
    C().time = seconds;
}

TEST(TimeAttackTest, ClockShowsWholeSecondsWithHalvesToTheEvenOne) {
    const std::pair<double, int> cases[] = {{0.49, 0}, {0.5, 0}, {1.5, 2},  {4.5, 4},
                                            {4.51, 5}, {5.5, 6}, {9.5, 10}, {10.5, 10}};
    for (const auto& [seconds, shown] : cases)
        EXPECT_EQ(ZTimeAttackController::RoundHalfToEven(seconds), shown) << seconds;
}

TEST(TimeAttackTest, RatingAtTheLimitsIsStoredWhenTheLastBlackFalls) {
    struct Case {
        int level;
        float clock;  // seconds on the clock when the last black pawn falls
        int rating;
        bool fastTouch;  // achievement 15
    };
    const Case cases[] = {
        {1, 4.5f, 4, true},   {1, 5.0f, 4, false},  {1, 6.0f, 3, false},   {1, 9.0f, 3, false},
        {1, 10.0f, 2, false}, {11, 9.0f, 4, false}, {11, 12.0f, 3, false}, {11, 13.0f, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("level " + std::to_string(k.level) + " at " + std::to_string(k.clock));
        SoloGame g(kLayout);
        g.Open("TimeAttack", k.level);
        g.KnockOff("Pawn1");
        g.Ok("run 0.3");
        ASSERT_EQ(C().pawnCount, 1);
        // The clock runs on for the frame of the fall: set it just short of the case's value.
        SetClock(k.clock - 1.0f / 60.0f);
        g.KnockOff("Pawn2");
        g.Ok("run 0.1");
        EXPECT_EQ(C().rating, k.rating);
        EXPECT_EQ(g.store().GetInt("TimeAttack_" + std::to_string(k.level)), k.rating);
        EXPECT_EQ(g.store().GetInt("TimeAttack_" + std::to_string(k.level + 1)), 1);
        EXPECT_EQ(g.store().GetInt("achievement15_fast_touch"), k.fastTouch ? 1 : 0);
        EXPECT_FALSE(ZGlobals::startGame);  // the clock has stopped
    }
    ZTimeAttackController::round = 1;
}

TEST(TimeAttackTest, StarPictureAndLimitLabelsFollowTheClock) {
    struct Step {
        float clock;
        int shown;
        const char* picture;
        bool first, second;  // t1st, t2nd shown
    };
    // Level 1: three stars up to 5 s, two up to 9 s.
    const Step steps[] = {
        {4.4f, 5, "stars3of3", true, true},
        {5.45f, 6, "stars2of3", false, true},
        {9.2f, 9, "stars2of3", false, true},
        {9.45f, 10, "stars1of3", false, false},
    };
    SoloGame g(kLayout);
    g.Open("TimeAttack", 1);
    EXPECT_EQ(C().t1st->text, "5");
    EXPECT_EQ(C().t2nd->text, "9");
    for (const Step& s : steps) {
        SetClock(s.clock);
        g.Ok("run 0.1");
        EXPECT_EQ(C().intTime, s.shown);
        EXPECT_EQ(C().tTimer->text, "Time: " + std::to_string(s.shown));
        EXPECT_EQ(SoloGame::Picture(C().tAttempts), s.picture) << s.clock;
        EXPECT_EQ(SoloGame::Active(C().t1st), s.first) << s.clock;
        EXPECT_EQ(SoloGame::Active(C().t2nd), s.second) << s.clock;
    }
}

TEST(TimeAttackTest, LastBlackAndLastOwnPawnFallingTogetherClearTheLevel) {
    // The same step: the level is cleared. The own pawn alone: the game is over.
    for (bool lastBlackToo : {true, false}) {
        SCOPED_TRACE(lastBlackToo ? "together" : "own pawn alone");
        SoloGame g(kLayout);
        g.Open("TimeAttack", 1);
        for (const char* name : {"Player1", "Player2", "Player3", "Player4", "Pawn1"})
            g.KnockOff(name);
        g.Ok("run 0.3");
        ASSERT_EQ(C().playerCount, 1);
        g.KnockOff("Player5");
        if (lastBlackToo) g.KnockOff("Pawn2");
        g.Ok("run 0.02");  // one frame: both land in its physics step
        EXPECT_EQ(C().playerCount, 0);
        EXPECT_EQ(g.store().GetInt("TimeAttack_1") >= 2, lastBlackToo);
        EXPECT_EQ(C().enabled(), lastBlackToo);
        EXPECT_EQ(C().tGameOver->activeSelf(), !lastBlackToo);
        EXPECT_EQ(SoloGame::Active(C().tTimer), lastBlackToo);
        EXPECT_EQ(g.WaitTurn(5), lastBlackToo ? "turn" : "over");
    }
    ZTimeAttackController::round = 1;
}

TEST(TimeAttackTest, ClockStandsStillBetweenLevelsAndStartsFromZero) {
    SoloGame g(kLayout);
    g.Ok("load TimeAttack 1");
    g.Ok("run 1.0");  // the round banner: no clock yet
    EXPECT_EQ(C().time, 0.0f);
    ASSERT_EQ(g.WaitTurn(), "turn");
    g.Ok("run 2.0");
    EXPECT_NEAR(C().time, 2.0f, 0.05f);
    g.KnockOff("Pawn1");
    g.KnockOff("Pawn2");
    g.Ok("run 0.3");
    const float cleared = C().time;
    g.Ok("run 1.0");  // the level-cleared banner
    EXPECT_EQ(C().time, cleared);
    g.Ok("run 1.0");  // the next level is laid out
    EXPECT_EQ(C().time, 0.0f);
    EXPECT_EQ(C().tTimer->text, C().timeString + " 0");
    EXPECT_EQ(ZTimeAttackController::round, 2);
    g.Ok("run 0.6");  // and counted
    EXPECT_EQ(C().pawnCount, 1);
    EXPECT_EQ(C().playerCount, 5);
    ASSERT_EQ(g.WaitTurn(), "turn");
    EXPECT_EQ(C().time, 0.0f);
    g.Ok("run 1.0");
    EXPECT_NEAR(C().time, 1.0f, 0.05f);
    ZTimeAttackController::round = 1;
}

TEST(TimeAttackTest, FlicksFollowOneAnotherWithoutWaitingForRest) {
    SoloGame g(kLayout);
    g.Open("TimeAttack", 1);
    g.Ok("flick Player1 0 -2");
    // The first pawn is still sliding up the board, and the turn is still open.
    EXPECT_GT(glm::length(g.Find("Player1")->GetComponent<platform::Rigidbody>()->velocity()),
              1.0f);
    EXPECT_EQ(g.WaitTurn(0), "turn");
    g.Ok("flick Player2 0 -2");
    EXPECT_GT(glm::length(g.Find("Player2")->GetComponent<platform::Rigidbody>()->velocity()),
              1.0f);
    EXPECT_EQ(C().turnCount, 0);  // no settle check counts flicks here
}

}  // namespace
