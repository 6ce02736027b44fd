// The battle page's operations over the saved battles, the driver's way to start and continue
// battles, and the result screen.
#include <gtest/gtest.h>

#include "battle/fireworks.h"
#include "battle_fixture.h"
#include "core/effects.h"
#include "frontend/battle_menu.h"
#include "net/peer_game_controller.h"
#include "platform/input/input.h"
#include "platform/runtime/world.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

namespace {

using battle_test::BattleGame;

// The page, built into whatever scene runs: two continue buttons and two difficulty panels.
struct Page {
    ButtonsBattleMode* menu = nullptr;
    platform::GameObject* root = nullptr;
    explicit Page(BattleGame& g) {
        platform::World& w = g.runtime().world();
        root = w.CreateObject("BattlePage");
        root->SetActive(false);
        auto button = [&](const char* name) {
            return w.CreateObject(name, root)->AddComponent<platform::Button>();
        };
        platform::Button* standard = button("bContinueStandard");
        platform::Button* duel = button("bContinueDuel");
        menu = root->AddComponent<ButtonsBattleMode>();
        menu->prepareBattle = ZBattleController::Prepare;  // as the menu scene binds it
        menu->bContinueStandard = standard;
        menu->bContinueDuel = duel;
        menu->DifficulityStandard = w.CreateObject("DifficulityStandard", root);
        menu->DifficulityDuel = w.CreateObject("DifficulityDuel", root);
    }
    void Open() {
        root->SetActive(false);
        root->SetActive(true);
    }
};

// A battle counts as in progress only once its stored round is above 1. With rounds 1 and 7,
// Standard stays disabled because round 1 has nothing to continue, while Duel is enabled. Each
// type is judged by its own key alone.
TEST(BattleMenuTest, ContinueButtonsAreUsableWhileTheirBattleIsInProgress) {
    const struct {
        int standardRound, duelRound;  // -1: key absent
        bool standard, duel;
    } cases[] = {{-1, -1, false, false},
                 {1, 0, false, false},
                 {2, 1, true, false},
                 {1, 7, false, true},
                 {3, 3, true, true}};
    for (const auto& k : cases) {
        BattleGame g;
        // A negative round writes nothing, which keeps an absent key distinct from a stored 0. The
        // keys go in before the page is opened, since the buttons are checked straight after
        // opening.
        if (k.standardRound >= 0) g.store().SetInt("Battle1Round", k.standardRound);
        if (k.duelRound >= 0) g.store().SetInt("Battle2Round", k.duelRound);
        Page page(g);
        page.Open();
        EXPECT_EQ(page.menu->bContinueStandard->interactable, k.standard) << k.standardRound;
        EXPECT_EQ(page.menu->bContinueDuel->interactable, k.duel) << k.duelRound;
    }
}

TEST(BattleMenuTest, NewGameOverwritesItsOwnSavedBattleOnlyAndLoadsTheBattle) {
    BattleGame g;
    // The other type's keys hold 5, a value a new battle never writes, so a stray write to them
    // would show up below.
    for (const char* key : {"Battle2EnemyLevel", "Battle2PlayerLevel", "Battle2Round"})
        g.store().SetInt(key, 5);
    g.store().SetInt("Battle2Type", 2);
    // Round 9 makes the later check for 1 prove an overwrite rather than a value that was already
    // there.
    g.store().SetInt("Battle1Round", 9);
    Page page(g);
    page.Open();
    // The argument is the battle type, and the difficulty comes from the method: type 1 ends up in
    // logicNum and picks the Battle1 keys, while hard is stored as 2 in gameType and Battle1Type.
    page.menu->NewGameHard(1);
    EXPECT_EQ(ZBattleController::logicNum, 1);
    EXPECT_EQ(ZBattleController::gameType, 2);
    EXPECT_EQ(g.store().GetInt("Battle1EnemyLevel"), 1);
    EXPECT_EQ(g.store().GetInt("Battle1PlayerLevel"), 1);
    EXPECT_EQ(g.store().GetInt("Battle1Round"), 1);
    EXPECT_EQ(g.store().GetInt("Battle1Type"), 2);
    for (const char* key : {"Battle2EnemyLevel", "Battle2PlayerLevel", "Battle2Round"})
        EXPECT_EQ(g.store().GetInt(key), 5) << key;
    // About three frames at 60 per second, enough for the requested scene to be up before its name
    // and round text are read.
    g.Run(0.05);
    EXPECT_EQ(g.scene(), "Battle");
    EXPECT_EQ(g.c().tRound->text, "Round 1");
}

TEST(BattleMenuTest, ContinueKeepsTheDifficultyItWasStartedWith) {
    BattleGame g;
    progress::NewBattle(g.store(), 2, 2);  // a hard Duel...
    progress::NewBattle(g.store(), 1, 1);  // ...then a normal Standard
    g.store().SetInt("Battle2Round", 4);
    g.store().SetInt("Battle2EnemyLevel", 3);
    Page page(g);
    page.Open();
    page.menu->DifficulityDuel->SetActive(true);
    page.menu->Continue(2);
    EXPECT_FALSE(page.menu->DifficulityDuel->activeSelf());
    EXPECT_EQ(ZBattleController::logicNum, 2);
    EXPECT_EQ(ZBattleController::gameType, 2);
    EXPECT_EQ(ZBattleController::round, 4);
    EXPECT_EQ(ZBattleController::enemyLevel, 3);
    EXPECT_EQ(ZBattleController::playerLevel, 1);
    g.Run(0.05);
    EXPECT_EQ(g.c().tRound->text, "Round 4");
}

TEST(BattleMenuTest, BackClosesTheDifficultyPanelsAndReturnsToTheMainPage) {
    BattleGame g;
    Page page(g);
    page.Open();
    int backs = 0;
    // The page leaves the return to the main page to this callback; the counter checks that Back
    // calls it exactly once.
    page.menu->menuBack = [&] { ++backs; };
    page.menu->DifficulityStandard->SetActive(true);
    page.menu->Back();
    EXPECT_FALSE(page.menu->DifficulityStandard->activeSelf());
    EXPECT_FALSE(page.menu->DifficulityDuel->activeSelf());
    EXPECT_EQ(backs, 1);
}

// `load Battle N`: 1 or 2 continue that type's saved battle, TD starts a new one of type T at
// difficulty D; anything else is no level of the battle.
TEST(BattleMenuTest, DriverLevelsContinueOrStartBattles) {
    BattleGame g;
    g.Do("set Battle2Round 5");
    g.Do("set Battle2Type 2");
    g.Do("set Battle2EnemyLevel 2");
    g.Do("set Battle2PlayerLevel 3");
    EXPECT_NE(g.Do("load Battle 2").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(ZBattleController::round, 5);
    EXPECT_EQ(ZBattleController::gameType, 2);
    EXPECT_EQ(ZBattleController::playerLevel, 3);
    // 21 reads as type 2, difficulty 1. It replaces the saved Duel, so the stored round falls from
    // 5 to 1 and the stored difficulty from 2 to 1.
    EXPECT_NE(g.Do("load Battle 21").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(ZBattleController::logicNum, 2);
    EXPECT_EQ(ZBattleController::gameType, 1);
    EXPECT_EQ(ZBattleController::round, 1);
    EXPECT_EQ(g.store().GetInt("Battle2Round"), 1);
    EXPECT_EQ(g.store().GetInt("Battle2Type"), 1);
    // Each of these has a digit out of range: 3 and 31 name a type 3, 13 and 23 a difficulty 3,
    // and 10 a difficulty 0.
    for (const char* level : {"3", "13", "23", "31", "10"})
        EXPECT_NE(g.Do(std::string("load Battle ") + level).find("\"ok\":false"), std::string::npos)
            << level;
}

// Continuing a type with nothing saved (a fresh store, or a battle just ended) starts a new
// battle of that type at normal, with pawns on the board and the round stored as 1, instead
// of empty rounds that never end.
TEST(BattleMenuTest, ContinuingWithNothingSavedStartsANewNormalBattle) {
    for (const char* saved : {"", "set Battle1Round 1"}) {
        BattleGame g;
        if (*saved) g.Do(saved);
        ASSERT_NE(g.Do("load Battle 1").find("\"ok\":true"), std::string::npos);
        EXPECT_EQ(ZBattleController::logicNum, 1) << saved;
        EXPECT_EQ(ZBattleController::gameType, 1) << saved;
        EXPECT_EQ(ZBattleController::round, 1) << saved;
        EXPECT_EQ(g.store().GetInt("Battle1Round"), 1) << saved;
        EXPECT_EQ(g.store().GetInt("Battle1Type"), 1) << saved;
        EXPECT_EQ(g.store().GetInt("Battle2Round"), 0) << saved;  // the other type untouched
        EXPECT_NE(g.Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos) << saved;
        EXPECT_GT(g.Count("Enemy"), 0) << saved;
    }
}

TEST(ResultScreenTest, ShowsThePlayerWinTextAndLaunchesARocketEverySecond) {
    BattleGame g;
    // Both network flags are raised to show that this screen ignores them when choosing its text,
    // and that loading it clears them.
    PeerGameController::p1Win = true;
    PeerGameController::p2Win = true;
    g.Do("load FireworkCPU");
    auto* screen = g.runtime().world().FindObjectOfType<FireworksCPU>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->wText->text, "You win!");
    EXPECT_EQ(screen->p1Win, "Player 1 wins!");  // the base's texts were looked up too
    EXPECT_FALSE(PeerGameController::p1Win || PeerGameController::p2Win);
    // Four rockets in 3.5 seconds fit launches near 0, 1, 2 and 3 seconds; waiting a full second
    // for the first would give three. Stopping halfway between launches keeps a frame's rounding
    // from changing the count.
    g.Run(3.5);
    EXPECT_EQ(g.runtime().world().FindObjectsOfType<Firework>().size(), 4u);
    g.runtime().services().input->PressBack();
    g.Run(0.05);
    EXPECT_EQ(g.scene(), "MainMenu");
}

// Player one's flag alone decides the text: with both flags set player one is named, and with
// neither set player two is.
TEST(ResultScreenTest, NetworkedWinnerTextIsPlayerOnesOnlyWhenPlayerOneWon) {
    const struct {
        bool p1, p2;
        const char* text;
    } cases[] = {{true, false, "Player 1 wins!"},
                 {false, true, "Player 2 wins!"},
                 {false, false, "Player 2 wins!"},
                 {true, true, "Player 1 wins!"}};
    BattleGame g;
    g.Do("load FireworkCPU");
    platform::World& w = g.runtime().world();
    for (const auto& k : cases) {
        // Set after the scene load and again for every case, because loading the result screen
        // clears the flags.
        PeerGameController::p1Win = k.p1;
        PeerGameController::p2Win = k.p2;
        PeerGameController::p1TotalScore = 7;
        // The two totals differ, so showing the wrong player's score would fail the check for 7.
        PeerGameController::p2TotalScore = 3;
        platform::GameObject* o = w.CreateObject("Result");
        auto* screen = o->AddComponent<FireworksMultiplayer>();
        // The text fields are filled in after the component is added but before the first frame
        // runs, as the screen writes into them by the end of that frame.
        screen->wText = w.CreateObject("wText", o)->AddComponent<platform::Text>();
        screen->t1Score = w.CreateObject("t1Score", o)->AddComponent<platform::Text>();
        g.Run(0.02);  // its first frame
        EXPECT_EQ(screen->wText->text, k.text);
        EXPECT_EQ(screen->t1Score->text, "Player 1: 7");
        // Removes this case's screen so that it does not keep running beside the next one in the
        // shared world.
        w.Destroy(o);
    }
}

}  // namespace
