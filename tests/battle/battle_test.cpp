// The battle controller through the real scene, headless: judging a turn in both battle
// types, rounds won, lost and drawn, the battle's end on either side's tenth win, continued
// battles, the restart button, and turns whose side was emptied after the board came to rest.
#include <gtest/gtest.h>

#include "battle/cpu_turn.h"
#include "battle_fixture.h"
#include "platform/render/mesh.h"
#include "platform/ui/animation.h"
#include "platform/ui/graphic.h"

namespace {

// A pawn set down on its column settles by a millimetre or two.
constexpr float kSettled = 0.005f;

using battle_test::BattleGame;
using battle_test::ColumnX;

const char* kPlayerFail = "Foul!\nComputer's turn";  // two lines on the banner
const char* kCpuFail = "The computer missed!\nYour turn";

struct TurnCase {
    const char* what;
    int type;              // 1 Standard, 2 Duel
    bool computerFlicked;  // whose flick is judged
    bool enemyFell, playerFell;
    bool computerNext;      // who has the turn after it
    const char* faultText;  // the fault banner's text, "" when none shows
    bool announced;         // the next side's turn is announced in tRound
};

// What happens once the board is at rest after a flick that knocked off what the case says.
TEST(BattleTest, EndOfTurnDecidesWhoFlicksNext) {
    const TurnCase cases[] = {
        {"Standard, player clean", 1, false, true, false, false, "", false},
        {"Standard, player missed", 1, false, false, false, true, kPlayerFail, true},
        {"Standard, player lost own", 1, false, true, true, true, kPlayerFail, true},
        {"Standard, computer clean", 1, true, false, true, true, "", false},
        {"Standard, computer missed", 1, true, false, false, false, kCpuFail, true},
        {"Standard, computer lost own", 1, true, true, true, false, kCpuFail, true},
        {"Duel, player clean", 2, false, true, false, true, "", true},
        {"Duel, player missed", 2, false, false, false, true, "", true},
        {"Duel, computer clean", 2, true, false, true, false, "", true},
        {"Duel, computer missed", 2, true, false, false, false, "", true},
    };
    for (const TurnCase& k : cases) {
        SCOPED_TRACE(k.what);
        BattleGame g;
        g.New(k.type);
        ZBattleController& c = g.c();
        ASSERT_TRUE(g.RunUntil([&] { return !c.tRound->gameObject().activeSelf(); }));
        c.tFault->text = "";
        // The state a flick leaves: the turn closed, the falls reported.
        ZGlobals::nextTurn = false;
        c.blackTurns = k.computerFlicked;
        ZGlobals::enemyCollide = k.enemyFell;
        ZGlobals::playerCollide = k.playerFell;
        const int flicks = c.turnCount;
        c.StartCalc();
        bool announced = false;
        for (int frame = 0; frame < 5 * 60; ++frame) {
            g.Run(1.0 / 60.0);
            if (c.tRound->gameObject().activeSelf()) announced = true;
            if (k.computerNext && c.turnCount > flicks) break;  // the computer has flicked
            if (!k.computerNext && ZGlobals::nextTurn) break;
        }
        if (k.computerNext) {
            EXPECT_EQ(c.turnCount, flicks + 1);
            EXPECT_TRUE(c.blackTurns);
        } else {
            EXPECT_TRUE(ZGlobals::nextTurn);
            EXPECT_FALSE(c.blackTurns);
        }
        EXPECT_EQ(c.tFault->text, k.faultText);
        EXPECT_EQ(announced, k.announced);
        EXPECT_FALSE(c.enemyFault || c.playerFault);
    }
}

TEST(BattleTest, CleanStandardFlickKeepsTheTurnAndShowsANextTurnPicture) {
    BattleGame g;
    g.New(1);
    g.KnockOff("Enemy1");
    g.Tap("Player1");
    const std::string r = g.Do("wait-turn");
    EXPECT_NE(r.find("\"reason\":\"turn\""), std::string::npos) << r;
    EXPECT_FALSE(g.c().blackTurns);
    EXPECT_EQ(g.c().turnCount, 1);
    EXPECT_EQ(g.c().pawns.size(), 2u);
    EXPECT_EQ(g.Find("Enemy1"), nullptr);  // taken out of play
    const float offset =
        g.c().tNextTurn->GetComponent<platform::MeshRenderer>()->material().mainTextureOffset.y;
    EXPECT_TRUE(offset == 0.0f || offset == 0.2f || offset == 0.4f || offset == 0.6f) << offset;
    EXPECT_FALSE(g.c().tCombo->gameObject().activeSelf());  // one pawn is no combo
}

struct EndCase {
    const char* what;
    bool playerSideEmptied, computerSideEmptied;
    bool computerFlicked;
    int playerLevel, enemyLevel;  // after the round
    const char* banner;           // whose animator plays "DrawAnimation"
    bool computerOpens;
};

// A round ends when a side (or both) has no pawn left; the stars, the levels and the stored
// battle follow, and the next round is laid out from the new levels.
TEST(BattleTest, RoundWonLostOrDrawnSetsLevelsStarsAndWhoOpensTheNext) {
    const EndCase cases[] = {
        {"won", false, true, false, 1, 2, "tGreat", false},
        {"lost", true, false, false, 2, 1, "tLose", true},
        {"drawn on the player's flick", true, true, false, 1, 1, "tDraw", true},
        {"drawn on the computer's flick", true, true, true, 1, 1, "tDraw", false},
    };
    for (const EndCase& k : cases) {
        SCOPED_TRACE(k.what);
        BattleGame g;
        g.New(1);
        ZBattleController& c = g.c();
        if (k.computerSideEmptied) g.KnockOffAll("Enemy");
        if (k.playerSideEmptied) g.KnockOffAll("Player");
        c.blackTurns = k.computerFlicked;
        c.PlayerTurned();  // the flick that emptied the side(s)
        // From the moment the round is decided, EndRound lays out the next one 3.5 s later,
        // announces its opener at 4.5 s and opens it at 5.5 s.
        ASSERT_TRUE(g.RunUntil([] { return !ZGlobals::startGame; }));
        platform::GameObject* banner = g.Find("HUD/" + std::string(k.banner));
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->GetComponent<platform::Animator>()->currentState(), "DrawAnimation");
        EXPECT_EQ(ZBattleController::playerLevel, k.playerLevel);
        EXPECT_EQ(ZBattleController::enemyLevel, k.enemyLevel);
        EXPECT_EQ(g.store().GetInt("Battle1PlayerLevel"), k.playerLevel);
        EXPECT_EQ(g.store().GetInt("Battle1EnemyLevel"), k.enemyLevel);
        EXPECT_EQ(g.store().GetInt("Battle1Round"), 2);
        EXPECT_EQ(g.Lit("pStar1"), k.enemyLevel == 2);
        EXPECT_EQ(g.Lit("eStar1"), k.playerLevel == 2);
        EXPECT_FALSE(g.Lit("pStar2") || g.Lit("eStar2"));
        EXPECT_FALSE(ZGlobals::startGame);

        g.Run(5.0);  // the next round is laid out and announced
        EXPECT_EQ(ZBattleController::round, 2);
        EXPECT_EQ(c.tRound->text, k.computerOpens ? "Computer's turn" : "Your turn!");
        EXPECT_NEAR(g.Find("Player1")->transform().position().x, ColumnX(k.playerLevel), kSettled);
        EXPECT_NEAR(g.Find("Enemy1")->transform().position().x, -ColumnX(k.enemyLevel), kSettled);
        EXPECT_EQ(g.Count("Player"), 3);
        EXPECT_EQ(g.Count("Enemy"), 3);
        const int flicks = c.turnCount;
        g.Run(1.2);
        EXPECT_TRUE(ZGlobals::startGame);
        EXPECT_FALSE(c.draw || c.gameOver);
        EXPECT_EQ(c.blackTurns, k.computerOpens);
        EXPECT_EQ(ZGlobals::nextTurn, !k.computerOpens);
        EXPECT_EQ(c.turnCount, flicks + (k.computerOpens ? 1 : 0));  // the computer flicked
    }
}

// The player's tenth round won ends the battle: its achievement, the saved battle cleared,
// and the result screen two seconds later.
TEST(BattleTest, PlayersTenthRoundWinEndsTheBattle) {
    const struct {
        int type;
        const char* achievement;
    } cases[] = {{1, "achievement17_fighter"}, {2, "achievement18_head_to_head"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        BattleGame g;
        const std::string t = std::to_string(k.type);
        g.Do("set Battle" + t + "EnemyLevel 10");
        g.Do("set Battle" + t + "PlayerLevel 4");
        g.Do("set Battle" + t + "Round 13");
        g.Do("set Battle" + t + "Type 1");
        g.Do("load Battle " + t);
        g.Do("wait-turn");
        g.KnockOffAll("Enemy");
        g.Tap("Player1");
        g.Run(2.0);
        EXPECT_EQ(g.scene(), "Battle");
        EXPECT_EQ(g.store().GetInt(k.achievement), 1);
        for (const char* key : {"EnemyLevel", "PlayerLevel", "Round"})
            EXPECT_EQ(g.store().GetInt("Battle" + t + key), 1) << key;
        EXPECT_EQ(ZBattleController::enemyLevel, 1);
        EXPECT_EQ(ZBattleController::playerLevel, 1);
        EXPECT_EQ(ZBattleController::round, 1);
        const std::string r = g.Do("wait-turn 5");
        EXPECT_NE(r.find("\"reason\":\"scene\""), std::string::npos) << r;
        EXPECT_EQ(g.scene(), "FireworkCPU");
    }
}

TEST(BattleTest, ComputersTenthWinShowsTheGameOverPanelAndRestartBeginsAnew) {
    BattleGame g;
    g.Do("set Battle2PlayerLevel 10");
    g.Do("set Battle2EnemyLevel 6");
    g.Do("set Battle2Round 17");
    g.Do("set Battle2Type 2");
    g.Do("load Battle 2");
    g.Do("wait-turn");
    g.KnockOffAll("Player");
    g.c().PlayerTurned();
    const std::string r = g.Do("wait-turn");
    EXPECT_NE(r.find("\"reason\":\"over\""), std::string::npos) << r;
    EXPECT_EQ(g.scene(), "Battle");
    EXPECT_TRUE(g.c().tGameOver->activeSelf());
    EXPECT_FALSE(g.c().tRestart->activeSelf());
    EXPECT_FALSE(g.c().enabled());
    EXPECT_FALSE(ZGlobals::startGame || ZGlobals::nextTurn);
    for (const char* key : {"EnemyLevel", "PlayerLevel", "Round"})
        EXPECT_EQ(g.store().GetInt(std::string("Battle2") + key), 1) << key;
    EXPECT_EQ(ZBattleController::playerLevel, 11);  // the statics keep their values
    EXPECT_TRUE(g.Lit("eStar10"));

    // Replaying a decided battle would lay out no pawns for the player: the panel's restart
    // begins a new battle of the same type and difficulty instead.
    ZBattleController::Restart(g.runtime());
    g.Run(0.1);
    EXPECT_EQ(ZBattleController::playerLevel, 1);
    EXPECT_EQ(ZBattleController::enemyLevel, 1);
    EXPECT_EQ(ZBattleController::round, 1);
    EXPECT_EQ(ZBattleController::logicNum, 2);
    EXPECT_EQ(ZBattleController::gameType, 2);
    EXPECT_NE(g.Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos);
    EXPECT_EQ(g.Count("Player"), 3);
}

TEST(BattleTest, ContinuedBattleStartsFromTheStoredLevelsRoundAndDifficulty) {
    BattleGame g;
    g.Do("set Battle2EnemyLevel 4");
    g.Do("set Battle2PlayerLevel 3");
    g.Do("set Battle2Round 6");
    g.Do("set Battle2Type 2");
    g.Do("load Battle 2");
    EXPECT_EQ(g.c().tRound->text, "Round 6");
    EXPECT_NE(g.Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos);
    EXPECT_FALSE(g.c().blackTurns);  // the player flicks first
    EXPECT_EQ(ZBattleController::logicNum, 2);
    EXPECT_EQ(ZBattleController::gameType, 2);
    EXPECT_EQ(ZBattleController::round, 6);
    EXPECT_NEAR(g.Find("Player1")->transform().position().x, ColumnX(3), kSettled);
    EXPECT_NEAR(g.Find("Enemy1")->transform().position().x, -ColumnX(4), kSettled);
    // Each side's lit stars count the rounds it has won.
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(g.Lit("pStar" + std::to_string(n)), n <= 3) << n;
        EXPECT_EQ(g.Lit("eStar" + std::to_string(n)), n <= 2) << n;
    }
}

TEST(BattleTest, RestartButtonGoesForGoodOnceASideIsDownToFourPawns) {
    // The game's own layouts, continuing a battle at the levels where each side stands in
    // its block of twelve.
    BattleGame g(false);
    for (const auto& [key, value] :
         {std::pair{"PlayerLevel", 7}, {"EnemyLevel", 9}, {"Round", 2}, {"Type", 1}})
        g.store().SetInt(std::string("Battle1") + key, value);
    g.Do("load Battle 1");
    ASSERT_NE(g.Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos);
    ASSERT_EQ(g.Count("Enemy"), 12);
    ASSERT_EQ(g.Count("Player"), 12);
    g.KnockOffAll("Enemy", 7);
    g.Tap("Player1");
    g.Do("wait-turn");
    EXPECT_TRUE(g.c().tRestart->activeSelf());  // five left
    g.KnockOff("Enemy8");
    g.Tap("Player1");
    g.Do("wait-turn");
    EXPECT_FALSE(g.c().tRestart->activeSelf());
    for (int n = 9; n <= 12; ++n) g.KnockOff("Enemy" + std::to_string(n));
    g.Tap("Player1");
    EXPECT_NE(g.Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos);
    EXPECT_EQ(ZBattleController::round, 3);  // a fresh round, and still no restart
    EXPECT_FALSE(g.c().tRestart->activeSelf());
}

// A pawn asleep on the board's edge can tip over after the board came to rest, emptying a
// side while the other side's turn is open. The turn must still end and decide the round.
TEST(BattleTest, SideEmptiedAfterTheBoardCameToRestStillEndsTheRound) {
    {
        SCOPED_TRACE("the computer's last pawns fall while it takes aim");
        BattleGame g;
        g.New(1);
        g.Tap("Player1");  // a miss: the fault banner, then the computer's turn
        ASSERT_TRUE(g.RunUntil([&] { return g.c().tFault->text == kPlayerFail; }));
        g.KnockOffAll("Enemy");
        EXPECT_TRUE(g.RunUntil([] { return ZBattleController::enemyLevel == 2; }))
            << "the player has not won the round";
    }
    {
        SCOPED_TRACE("the player's last pawns fall on the player's turn");
        BattleGame g;
        g.New(1);
        g.KnockOffAll("Player");
        EXPECT_TRUE(g.RunUntil([] { return ZBattleController::playerLevel == 2; }))
            << "the computer has not won the round";
    }
    {
        // The player had nothing left to aim at and no flick would end the turn: a whole
        // battle once stopped there.
        SCOPED_TRACE("the computer's last pawns fall on the player's turn");
        BattleGame g;
        g.New(1);
        g.KnockOffAll("Enemy");
        EXPECT_TRUE(g.RunUntil([] { return ZBattleController::enemyLevel == 2; }))
            << "the player has not won the round";
    }
}

TEST(BattleTest, ThePauseMenuSaysLeavingInTheFirstRoundEndsTheBattle) {
    // A battle is kept from its second round on: before, leaving it loses it, and the pause
    // menu says so; after the first round it says nothing.
    BattleGame g;
    g.New(1);
    auto warning = [&] {
        g.Do("back");
        platform::GameObject* o = g.Find("PauseMenu/Panel/tLeaveEndsBattle");
        const std::string text = o ? o->GetComponent<platform::Text>()->text : "<none>";
        g.Do("back");
        return text;
    };
    EXPECT_EQ(warning(), "Leave now and this battle ends: it is kept from round 2 on");
    g.KnockOffAll("Enemy");
    ASSERT_TRUE(g.RunUntil([] { return ZBattleController::round == 2; }));
    EXPECT_EQ(warning(), "");
}

TEST(BattleTest, APawnUnderTheComputersPawnCanStillBeFlicked) {
    // Enemy1 has come to rest on top of Player1, overhanging it towards the player's camera:
    // nothing of Player1 shows that the finger could touch first.
    BattleGame g;
    g.New(1);
    platform::GameObject* under = g.Find("Player1");
    platform::GameObject* over = g.Find("Enemy1");
    ASSERT_TRUE(under && over);
    const glm::vec3 p = under->transform().position();
    over->transform().SetPosition({p.x, p.y + 0.42f, p.z - 0.3f});
    g.Run(0.6);
    ASSERT_NEAR(over->transform().position().y, p.y + 0.4f, 0.05f) << "it did not stay on top";
    g.Tap("Player1");  // a flick of no strength: a miss, so the fault banner tells it was made
    EXPECT_TRUE(g.RunUntil([&] { return g.c().tFault->text == kPlayerFail; }))
        << "Player1 could not be picked";
}

}  // namespace
