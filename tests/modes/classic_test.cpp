// Classic through the real scene, headless: attempts, faults, combos, a cleared level's
// stored value, what the star total opens, game over.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "core/globals.h"
#include "core/pawn.h"
#include "progress/progress.h"
#include "modes/classic.h"
#include "modes/solo_game.h"
#include "platform/audio/audio_source.h"
#include "platform/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"

namespace {

// A headless Classic game on an in-memory store; `layout` (if given) replaces the level
// layout file for this game.
class ClassicGame : public testing_solo::SoloGame {
  public:
    explicit ClassicGame(const std::string& layout = "", int level = 1)
        : SoloGame(layout.empty() ? std::map<std::string, std::string>{}
                                  : std::map<std::string, std::string>{{"XmlFile.xml", layout}}) {
        Do("load Classic " + std::to_string(level));
        // A fresh store: the first-run tutorial holds the game until it is tapped away.
        Ok("press " + std::string(kTutorialButton));
    }
    static constexpr const char* kTutorialButton = "Tutorial/Overlay/Panel/bTutorialOk";
    ZGameController& c() { return *ZGameController::I; }
    std::string Picture() { return SoloGame::Picture(c().tAttempts); }
};

const std::string kTwoPawnLevel1 =
    R"(<Levels><Level1><Pawn x="-2" y="0.6" z="3"/><Pawn x="2" y="0.6" z="3"/></Level1>
       <Level2><Pawn x="0" y="0.6" z="3"/></Level2></Levels>)";

TEST(ClassicTest, LevelOpensAfterItsBannerWithThreeAttempts) {
    ClassicGame g(kTwoPawnLevel1);
    EXPECT_FALSE(ZGlobals::nextTurn);
    EXPECT_EQ(g.c().tRound->text, "Level 1");
    EXPECT_NE(g.Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos);
    EXPECT_TRUE(ZGlobals::startGame);
    EXPECT_EQ(g.c().tRound->text, "Start!");
    EXPECT_EQ(g.c().turns, 3);
    EXPECT_EQ(g.Picture(), "attempts3");
    EXPECT_EQ(g.c().pawns.size(), 2u);
    EXPECT_EQ(g.Find("Pawn3"), nullptr);  // switched off: the level uses two
}

TEST(ClassicTest, TapSpendsAnAttemptAndThirdFaultEndsTheGame) {
    ClassicGame g(kTwoPawnLevel1);
    g.Do("wait-turn");
    const char* pictures[] = {"attempts2", "attempts1"};
    for (int fault = 1; fault <= 3; ++fault) {
        g.Tap("Player2");
        EXPECT_EQ(g.c().turnCount, fault);
        std::string r = g.Do("wait-turn");
        EXPECT_EQ(g.c().turns, 3 - fault);
        if (fault < 3) {
            EXPECT_NE(r.find("\"reason\":\"turn\""), std::string::npos) << r;
            EXPECT_EQ(g.Picture(), pictures[fault - 1]);
        } else {
            EXPECT_NE(r.find("\"reason\":\"over\""), std::string::npos) << r;
        }
    }
    EXPECT_TRUE(g.c().gameOver);
    EXPECT_TRUE(g.c().tGameOver->activeSelf());
    EXPECT_FALSE(g.c().tRestart->activeInHierarchy());
    EXPECT_FALSE(g.c().enabled());
    EXPECT_FALSE(ZGlobals::startGame || ZGlobals::nextTurn);
}

TEST(ClassicTest, PlayersPawnThatFallsIsAFaultEvenWhenABlackFellToo) {
    ClassicGame g(kTwoPawnLevel1);
    g.Do("wait-turn");
    g.KnockOff("Player1");
    g.KnockOff("Pawn1");
    g.Tap("Player2");
    g.Do("run 0.2");
    EXPECT_EQ(g.Find("Player1")->tag, "Player");  // a fallen player's pawn keeps its tag
    g.Do("wait-turn");
    EXPECT_EQ(g.c().turns, 2);
    EXPECT_EQ(g.c().score, 100);
    EXPECT_EQ(g.c().playerDumb, 0);  // reset once the fault banner is done
    EXPECT_EQ(g.c().pawns.size(), 1u);
}

TEST(ClassicTest, ClearedLevelStoresItsStarsOpensTheNextAndLaysItOut) {
    ClassicGame g(kTwoPawnLevel1);
    g.store().SetInt("Classic_1", 2);  // played before with one star: the better result stays
    g.Do("wait-turn");
    g.KnockOff("Pawn1");
    g.KnockOff("Pawn2");
    g.Tap("Player2");
    std::string r = g.Do("wait-turn");
    EXPECT_NE(r.find("\"reason\":\"turn\""), std::string::npos) << r;
    EXPECT_EQ(g.store().GetInt("Classic_1"), 4);
    EXPECT_EQ(g.store().GetInt("Classic_2"), 1);
    EXPECT_EQ(g.store().GetInt("TotalRating"), 3);
    EXPECT_EQ(ZGameController::round, 2);
    EXPECT_EQ(g.c().turns, 3);
    EXPECT_EQ(g.c().turnCount, 0);
    EXPECT_EQ(g.c().score, 200);  // the score carries over
    EXPECT_EQ(g.c().pawns.size(), 1u);
    ZGameController::round = 1;
}

TEST(ClassicTest, FourteenStarsAndAClearedLevelOpenTimeAttack) {
    ClassicGame g(kTwoPawnLevel1);
    for (int level = 2; level <= 5; ++level)
        g.store().SetInt(progress::LevelKey("Classic_", level), 4);
    g.store().SetInt("Classic_6", 3);  // 4 x 3 + 2 = 14 stars
    g.Do("wait-turn");
    g.Tap("Player2");  // a fault first: the level is then cleared with two stars
    g.Do("wait-turn");
    g.KnockOff("Pawn1");
    g.KnockOff("Pawn2");
    g.Tap("Player2");
    g.Do("wait-turn");
    EXPECT_EQ(g.store().GetInt("Classic_1"), 3);
    EXPECT_EQ(g.store().GetInt("TotalRating"), 16);
    EXPECT_EQ(g.store().GetInt("TimeAttack_1"), 1);
    EXPECT_EQ(g.store().GetInt("Challenge_1"), 0);
    ZGameController::round = 1;
}

TEST(ClassicTest, ComboCaptionColourAndAchievementByCount) {
    struct Case {
        int combo;
        const char* text;
        glm::vec4 colour;
    };
    const Case cases[] = {
        {2, "Combo x2", {0, 1, 0, 1}},
        {3, "Combo x3", {0, 1, 1, 1}},
        {4, "Combo x4", {1, 0.92156863f, 0.015686275f, 1}},
        {6, "Super combo!", {1, 0, 0, 1}},
    };
    ClassicGame g(kTwoPawnLevel1);
    g.Do("wait-turn");
    for (const Case& k : cases) {
        ZGlobals::maxCombo = k.combo;
        ZGlobals::enemyCollide = true;
        g.c().StartCalc();
        EXPECT_EQ(ZGlobals::maxCombo, 0);
        EXPECT_TRUE(g.c().tCombo->gameObject().activeSelf()) << k.combo;
        EXPECT_EQ(g.c().tCombo->text, k.text);
        EXPECT_EQ(g.c().tCombo->color, k.colour) << k.combo;
        g.Do("run 0.1");
    }
    // Combos of three, four and five or more report achievements 3, 5 and 7.
    for (const char* id :
         {"achievement03_combo_x3", "achievement05_combo_x4", "achievement07_maximum_combo"})
        EXPECT_EQ(g.store().GetInt(id), 1) << id;
}

TEST(ClassicTest, AClearingFlickIsHeard) {
    // A full flick straight up the middle of level 1 knocks a pawn off and keeps the turn.
    ClassicGame g;
    platform::audio::ClearRecentPlays();
    g.Do("wait-turn");
    g.Do("flick Player2 0 -2.6");
    g.Do("wait-turn");
    std::set<std::string> heard;
    for (const auto& play : platform::audio::RecentPlays())
        if (play.volume > 0.0f) heard.insert(play.clip);
    // The flick's whoosh and clack, pawn on pawn, a fall onto the felt, the next turn.
    for (const char* clip : {"FlickWhoosh", "WoodClack", "TableThud", "NextTurnBlip"})
        EXPECT_EQ(heard.count(clip), 1u) << clip;
}

TEST(ClassicTest, ReloadAfterGameOverReplaysTheSameLevelFromScratch) {
    ClassicGame g(kTwoPawnLevel1, 2);
    g.Do("wait-turn");
    for (int i = 0; i < 3; ++i) {
        g.Tap("Player2");
        g.Do("wait-turn");
    }
    ASSERT_TRUE(g.c().gameOver);
    g.Do("load Classic");
    g.Do("wait-turn");
    EXPECT_EQ(ZGameController::round, 2);
    EXPECT_EQ(g.c().turns, 3);
    EXPECT_EQ(g.c().score, 0);
    EXPECT_FALSE(g.c().gameOver);
    ZGameController::round = 1;
}

TEST(ClassicTest, LosingEveryPawnWithAttemptsLeftEndsTheGameAndIsABadDay) {
    ClassicGame g(kTwoPawnLevel1);
    g.Do("wait-turn");
    g.KnockOff("Player1");
    g.KnockOff("Player3");
    g.KnockOff("Player2");
    g.Do("run 0.1");
    g.c().PlayerTurned();  // the last flick, whose pawn went off the board
    std::string r = g.Do("wait-turn");
    EXPECT_NE(r.find("\"reason\":\"over\""), std::string::npos) << r;
    EXPECT_EQ(g.c().turns, 2);
    EXPECT_EQ(g.store().GetInt("achievement04_bad_day"), 1);
}

TEST(ClassicTest, BadDayNeedsThreePawnsInOneFlickAndAnAttemptLeft) {
    // Player's pawns that fall in one flick, attempts spent before it, whether the flick also
    // takes the level's last black pawns: whether achievement 4 comes.
    const struct {
        int fallen;
        int faultsBefore;
        bool clears;
        bool badDay;
    } cases[] = {{2, 0, false, false}, {3, 2, false, false}, {3, 0, true, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fallen << " fallen after " << k.faultsBefore);
        ClassicGame g(kTwoPawnLevel1);
        g.Do("wait-turn");
        for (int i = 0; i < k.faultsBefore; ++i) {
            g.Tap("Player1");
            g.Do("wait-turn");
        }
        for (int i = 1; i <= k.fallen; ++i) g.KnockOff("Player" + std::to_string(i));
        if (k.clears) {
            g.KnockOff("Pawn1");
            g.KnockOff("Pawn2");
        }
        g.Do("run 0.1");
        g.c().PlayerTurned();
        g.Do("wait-turn");
        EXPECT_EQ(g.store().GetInt("achievement04_bad_day"), k.badDay ? 1 : 0);
        if (k.clears) g.Do("run 3");  // the fault banner first, then the next level
        EXPECT_EQ(ZGameController::round, k.clears ? 2 : 1);
        ZGameController::round = 1;
    }
}

}  // namespace

TEST(ClassicTest, DriverFlickOfOneLengthIsOneStrengthInEveryDirection) {
    // The drag's length in world units sets the strength whichever way it points, even
    // along the camera's line of sight (z), where the screen foreshortens it: a drag of 1 is
    // half strength, 65 of impulse, 6.5 units/s on a pawn of mass 10.
    const float h = std::sqrt(0.5f);
    const struct {
        float dx, dz;
    } drags[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {h, h}, {-h, h}, {h, -h}};
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << "drag " << d.dx << ", " << d.dz);
        ClassicGame g(kTwoPawnLevel1);
        ASSERT_EQ(g.WaitTurn(), "turn");
        g.Ok("flick Player2 " + std::to_string(d.dx) + " " + std::to_string(d.dz));
        const auto* body = g.Find("Player2")->GetComponent<platform::Rigidbody>();
        const glm::vec3 v = body->velocity();
        EXPECT_NEAR(std::hypot(v.x, v.z), 6.5f, 0.1f);
        // The shot goes the other way from the drag.
        EXPECT_GT(-(v.x * d.dx + v.z * d.dz) / std::hypot(v.x, v.z), 0.999f);
    }
}

TEST(ClassicTest, ABlackLeftWithItsCentrePastTheEdgeTipsOffAndCounts) {
    // Where a black pawn of level 1 once came to rest asleep, 0.19 past the far edge, and the
    // turn read as a miss: it must tip onto the felt and count as knocked off.
    ClassicGame g(kTwoPawnLevel1);
    ASSERT_EQ(g.WaitTurn(), "turn");
    g.Tap("Player2");
    platform::GameObject* black = g.Find("Pawn1");
    black->transform().SetPosition({0.15f, 0.6f, 6.193f});
    ASSERT_EQ(g.WaitTurn(60), "turn");
    EXPECT_FALSE(ZPawn::InPlay(*black));
    EXPECT_EQ(g.c().turns, 3);  // not a miss
    EXPECT_EQ(g.c().score, 100);
}
