// The One through the real scene, headless: the rating by flicks used, the pictures and limit
// labels switching off as flicks pass the limits, game over when the pawn falls (even with
// the board cleared), scoring, and the end of the last level.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "modes/the_one.h"
#include "solo_game.h"

namespace {

using testing_solo::SoloGame;

// Level 1 (limits 4, 6, 8) and level 12 (9, 11, 13) with two black pawns, level 2 with one.
const auto kLayout = SoloGame::TwoPawnLevels(12, "XmlFileTheOne.xml");

ZTheOneController& C() {
    return *ZTheOneController::I;
}

// Clears the level with flick number `flick`: both black pawns go off the board with it.
void ClearWithFlick(SoloGame& g, int flick) {
    C().turnCount = flick;
    g.KnockOff("Pawn1");
    g.KnockOff("Pawn2");
    g.Tap("Player1");
    g.Ok("run 1.0");
}

TEST(TheOneTest, RatingFallsWithTheFlicksUsed) {
    // Level 1: three stars up to 4 flicks, two up to 6, one up to 8; more keeps the level open
    // without a star (a stored 1 stays 1).
    const std::pair<int, int> cases[] = {{1, 4}, {4, 4}, {5, 3}, {6, 3},
                                         {7, 2}, {8, 2}, {9, 1}, {12, 1}};
    for (const auto& [flicks, rating] : cases) {
        SCOPED_TRACE(std::to_string(flicks) + " flicks");
        SoloGame g(kLayout);
        g.store().SetInt("TheOne_1", 1);
        g.Open("TheOne", 1);
        ClearWithFlick(g, flicks);
        EXPECT_EQ(C().turnCount, flicks);
        EXPECT_EQ(C().rating, rating);
        EXPECT_EQ(g.store().GetInt("TheOne_1"), std::max(rating, 1));
        EXPECT_EQ(g.store().GetInt("TheOne_2"), 1);
    }
    ZTheOneController::round = 1;
}

TEST(TheOneTest, PicturesAndLimitsSwitchOffAsFlicksPassTheLimits) {
    struct After {
        int flicks;
        const char* picture;  // "" once the picture is switched off
        bool first, second, third;
    };
    const After steps[] = {
        {1, "stars3of3", true, true, true},  {4, "stars2of3", false, true, true},
        {5, "stars2of3", false, true, true}, {6, "stars1of3", false, false, true},
        {8, "", false, false, false},        {9, "", false, false, false},
    };
    SoloGame g(kLayout);
    g.Open("TheOne", 1);
    EXPECT_EQ(C().tNext->text, "1");
    int done = 0;
    for (const After& s : steps) {
        for (; done < s.flicks; ++done) {
            g.Tap("Player1");
            ASSERT_EQ(g.WaitTurn(), "turn");
        }
        SCOPED_TRACE("after flick " + std::to_string(s.flicks));
        EXPECT_EQ(C().tNext->text, std::to_string(s.flicks + 1));
        EXPECT_EQ(SoloGame::Active(C().tAttempts), s.picture[0] != '\0');
        if (s.picture[0]) {
            EXPECT_EQ(SoloGame::Picture(C().tAttempts), s.picture);
        }
        EXPECT_EQ(SoloGame::Active(C().t1st), s.first);
        EXPECT_EQ(SoloGame::Active(C().t2nd), s.second);
        EXPECT_EQ(SoloGame::Active(C().t3rd), s.third);
    }
    // The next level shows them all again, and counts from flick 1.
    ClearWithFlick(g, done + 1);
    ASSERT_EQ(g.WaitTurn(), "turn");
    EXPECT_EQ(ZTheOneController::round, 2);
    EXPECT_EQ(SoloGame::Picture(C().tAttempts), "stars3of3");
    for (const platform::Component* c : std::initializer_list<const platform::Component*>{
             C().tAttempts, C().t1st, C().t2nd, C().t3rd})
        EXPECT_TRUE(SoloGame::Active(c));
    EXPECT_EQ(C().t1st->text, "4");
    EXPECT_EQ(C().t3rd->text, "8");
    EXPECT_EQ(C().turnCount, 1);
    EXPECT_EQ(C().tNext->text, "1");
    ZTheOneController::round = 1;
}

TEST(TheOneTest, BlacksScoreFiveHundredAndTheComboShowsWithoutAnAchievement) {
    SoloGame g(kLayout);
    g.Open("TheOne", 1);
    EXPECT_EQ(C().tScore->text, "Score: 0");
    g.KnockOff("Pawn1");
    g.KnockOff("Pawn2");
    g.Tap("Player1");
    g.Ok("run 0.5");
    EXPECT_EQ(C().score, 1000);
    EXPECT_EQ(C().tScore->text, "Score: 1000");
    EXPECT_EQ(C().tCombo->text, "Combo x2");
    EXPECT_EQ(ZGlobals::maxCombo, 0);
    ZTheOneController::round = 1;
}

TEST(TheOneTest, PawnOffTheBoardEndsTheGameEvenWhenTheBoardIsCleared) {
    for (bool boardCleared : {false, true}) {
        SCOPED_TRACE(boardCleared ? "board cleared too" : "blacks left");
        SoloGame g(kLayout);
        g.Open("TheOne", 1);
        if (boardCleared) {
            g.KnockOff("Pawn1");
            g.KnockOff("Pawn2");
        }
        g.KnockOff("Player1");
        C().PlayerTurned();  // the flick that sent it off
        EXPECT_EQ(g.WaitTurn(), "over");
        EXPECT_TRUE(C().gameOver);
        EXPECT_FALSE(C().enabled());
        EXPECT_TRUE(C().tGameOver->activeSelf());
        EXPECT_FALSE(ZGlobals::startGame);
        for (const platform::Component* c : std::initializer_list<const platform::Component*>{
                 C().tScore, C().tAttempts, C().t1st, C().t2nd, C().t3rd})
            EXPECT_FALSE(SoloGame::Active(c));
        EXPECT_FALSE(C().tRestart->activeInHierarchy());
        EXPECT_EQ(g.store().GetInt("TheOne_1"), 0);  // not cleared
    }
}

TEST(TheOneTest, LastLevelReportsItsAchievementsThenReturnsToTheMenu) {
    struct Case {
        bool ach13Off;  // "Ach13" holds 1: no report, no pause
        double menuAfter;
    };
    for (const Case& k : {Case{false, 7.0}, Case{true, 4.0}}) {
        SCOPED_TRACE(k.ach13Off ? "Ach13 set" : "both reported");
        SoloGame g(kLayout);
        for (int level = 1; level <= 11; ++level)
            g.store().SetInt("TheOne_" + std::to_string(level), 4);
        if (k.ach13Off) g.store().SetInt("Ach13", 1);
        g.Open("TheOne", 12);
        C().turnCount = 1;
        g.KnockOff("Pawn1");
        g.KnockOff("Pawn2");
        g.Tap("Player1");
        // The level-cleared banner starts when the settle check is done.
        while (g.store().GetInt("TheOne_12") == 0) g.Ok("run 0.05");
        const double cleared = g.time();
        EXPECT_EQ(g.store().GetInt("TheOne_12"), 4);
        EXPECT_EQ(g.store().GetInt("achievement13_im_the_one"), k.ach13Off ? 0 : 1);
        g.Ok("run " + std::to_string(k.menuAfter - 0.1 - (g.time() - cleared)));
        EXPECT_EQ(g.store().GetInt("achievement14_only_one"), 1);
        EXPECT_EQ(ZTheOneController::round, 12);
        g.Ok("run 0.2");
        EXPECT_EQ(ZTheOneController::round, 1);
    }
}

}  // namespace
