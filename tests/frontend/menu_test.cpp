// The main menu and the pause menu, played through the driver as a player would: buttons
// pressed where they are shown, pages swiped, the back key; what shows, what is usable, which
// scene follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/headless_game.h"
#include "battle/battle.h"
#include "core/controller.h"
#include "fixtures/temp_dir.h"
#include "frontend/menu.h"
#include "frontend/menu_multiplayer.h"
#include "frontend/pause.h"
#include "platform/audio/audio_source.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"
#include "quest/controller.h"
#include "scenes/game_scenes.h"
#include "scenes/pause_menu.h"

namespace {

constexpr const char* kTutorialButton = "Tutorial/Overlay/Panel/bTutorialOk";

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The menu's statics outlive scenes, and so tests: each starts on the main screen.
        MenuController::mode.clear();
        ScrollRectSnap::startIndex = 0;
        game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame());
    }
    void TearDown() override {
        platform::audio::AudioListener::SetPaused(false);
        MenuController::mode.clear();
        ScrollRectSnap::startIndex = 0;
    }
    std::string Do(const std::string& command) { return game->Command(command); }
    void Ok(const std::string& command) {
        const std::string r = Do(command);
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << ": " << r;
    }
    /// Presses a button and lets the page fade run its course.
    void Press(const std::string& path) {
        Ok("press " + path);
        Ok("run 0.4");
    }
    /// The advertising card that greets some arrivals at the menu, closed as a player would
    /// once its close button shows.
    void CloseAd() {
        const std::string card = "ADSManager/AdCards/AdInterstitial/Card";
        Ok("run 0.05");  // the scene's first frames: the menu and the card set themselves up
        if (!Shown(card)) return;
        Ok("run 2.1");
        Ok("press " + card + "/bAdClose");
    }
    void LoadMenu() {
        Ok("load MainMenu");
        CloseAd();
    }
    platform::Runtime& rt() { return game->runtime(); }
    platform::Store& store() { return game->app().store(); }
    std::string scene() { return rt().activeScene().name; }
    platform::GameObject* Find(const std::string& path) { return rt().world().Find(path); }
    bool Shown(const std::string& path) {
        platform::GameObject* o = Find(path);
        return o && platform::ui::IsShown(*o);
    }
    bool Usable(const std::string& path) {
        platform::GameObject* o = Find(path);
        auto* b = o ? o->GetComponent<platform::Button>() : nullptr;
        return b && b->IsInteractable();
    }
    std::string Text(const std::string& path) {
        platform::GameObject* o = Find(path);
        auto* t = o ? o->GetComponent<platform::Text>() : nullptr;
        return t ? t->visibleText() : "<none>";
    }
    static std::string Level(const char* page, int n) {
        return std::string("Menu/") + page + "/Levels/Content/Page" + (n <= 6 ? "1" : "2") +
               "/Button_" + std::to_string(n);
    }
    /// Swipes the page view of `page` one page to the left, as a finger would.
    void SwipeLeft(const char* page) {
        platform::GameObject* view = Find(std::string("Menu/") + page + "/Levels");
        ASSERT_NE(view, nullptr);
        const glm::vec2 c = view->GetComponent<platform::RectTransform>()->ScreenCenter();
        Ok("touch down " + std::to_string(c.x + 300) + " " + std::to_string(c.y));
        for (int i = 1; i <= 8; ++i)
            Ok("touch move " + std::to_string(c.x + 300 - 60 * i) + " " + std::to_string(c.y));
        Ok("touch up");
        Ok("run 2");
    }

    std::unique_ptr<app::HeadlessGame> game;
};

const struct {
    const char* button;
    const char* page;
} kModePages[] = {{"bClassic", "mClassic"},
                  {"bTimeAttack", "mTimeAttack"},
                  {"bTheOne", "mTheOne"},
                  {"bChallenges", "mChallenges"},
                  {"bQuest", "mQuest"}};

TEST_F(MenuTest, FreshStoreRatingsReadZeroAndOnlyTheFirstClassicAndQuestLevelsAreUsable) {
    LoadMenu();
    // A shut mode says what opens it where its rating line would be.
    const struct {
        const char* page;
        const char* line;
        const char* rating;
    } ratings[] = {
        {"mClassic", "tRating", "Rating: 0/36"},
        {"mTimeAttack", "tLocked", "Earn 15 stars in Classic to open this mode (you have 0)"},
        {"mTheOne", "tLocked", "Earn 36 stars in Classic to open this mode (you have 0)"},
        {"mChallenges", "tLocked", "Earn 25 stars in Classic to open this mode (you have 0)"}};
    for (const auto& mode : kModePages) {
        Press(std::string("Menu/Main/") + mode.button);
        EXPECT_TRUE(Shown(std::string("Menu/") + mode.page)) << mode.page;
        EXPECT_FALSE(Shown("Menu/Main")) << mode.page;
        EXPECT_FALSE(Shown("Menu/bAchievements")) << mode.page;
        for (const auto& r : ratings)
            if (std::string(r.page) == mode.page) {
                EXPECT_EQ(Text(std::string("Menu/") + r.page + "/" + r.line), r.rating);
                EXPECT_EQ(Shown(std::string("Menu/") + r.page + "/tRating"),
                          std::string(r.line) == "tRating");
            }
        const bool firstOpen =
            std::string(mode.page) == "mClassic" || std::string(mode.page) == "mQuest";
        for (int n = 1; n <= 12; ++n) {
            EXPECT_EQ(Usable(Level(mode.page, n)), firstOpen && n == 1) << mode.page << " " << n;
            // A locked level hides its number behind the padlock.
            EXPECT_EQ(Shown(Level(mode.page, n) + "/Number"), firstOpen && n == 1)
                << mode.page << " " << n;
        }
        Press(std::string("Menu/") + mode.page + "/bMenuBack");
        EXPECT_TRUE(Shown("Menu/Main"));
        EXPECT_TRUE(Shown("Menu/bAchievements"));
    }
}

// Completing Classic levels, as the Classic controller does, opens the other modes' first
// levels at totals of 15, 25 and 36 stars; stars show on the Classic buttons.

TEST_F(MenuTest, AStoreOfTheFirstChallengeOrderOpensTheChallengesItsPlayerHadEarned) {
    // A store file as the game wrote it before the challenges' present order: four done and
    // the fifth open. Started on it, the challenges page opens what the mapping says.
    fixtures::TempDir dir("challenge-order");
    {
        platform::Store old = platform::Store::Open(dir.path() / "prefs.sqlite");
        for (int n = 1; n <= 4; ++n) old.SetInt("Challenge_" + std::to_string(n), 2);
        old.SetInt("Challenge_5", 1);
        old.SetInt("Classic_1", 4);
    }
    game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(), "", dir.path().string());
    LoadMenu();
    Press("Menu/Main/bChallenges");
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(Usable(Level("mChallenges", n)), n <= 5 || n >= 9) << n;
    EXPECT_EQ(store().GetInt("Challenge_3"), 2);   // the old first, done
    EXPECT_EQ(store().GetInt("Challenge_11"), 2);  // the old third, done
    EXPECT_EQ(store().GetInt("Classic_1"), 4);
}

TEST_F(MenuTest, AModeOpenedByClassicStarsShowsItsRatingAndAShutOneCountsTheStarsInRussian) {
    // Fifteen Classic stars, as five cleared levels with three each leave them: Time Attack
    // is open, Challenges still wants 25.
    for (int n = 1; n <= 5; ++n) store().SetInt("Classic_" + std::to_string(n), 4);
    store().SetInt("TimeAttack_1", 1);
    LoadMenu();
    Press("Menu/Main/bTimeAttack");
    EXPECT_FALSE(Shown("Menu/mTimeAttack/tLocked"));
    EXPECT_EQ(Text("Menu/mTimeAttack/tRating"), "Rating: 0/36");
    Press("Menu/mTimeAttack/bMenuBack");
    Press("Menu/Main/bChallenges");
    EXPECT_EQ(Text("Menu/mChallenges/tLocked"),
              "Earn 25 stars in Classic to open this mode (you have 15)");

    ASSERT_TRUE(rt().services().system->SetLanguageOverride("ru"));
    Press("Menu/mChallenges/bMenuBack");
    LoadMenu();
    Press("Menu/Main/bChallenges");
    EXPECT_EQ(Text("Menu/mChallenges/tLocked"), "Откроется за 25 звёзд в Классике (у вас 15)");
}
TEST_F(MenuTest, ClassicStarTotalsOpenTimeAttackChallengesAndTheOne) {
    const struct {
        int threeStarLevels, extraValue;  // levels completed with 3 stars, then one more level
        int total;
        bool timeAttack, challenges, theOne;
    } cases[] = {
        {4, 3, 14, false, false, false}, {5, 0, 15, true, false, false},
        {8, 2, 25, true, true, false},   {11, 3, 35, true, true, false},
        {12, 0, 36, true, true, true},
    };
    for (const auto& k : cases) {
        SetUp();
        for (int n = 1; n <= k.threeStarLevels; ++n)
            progress::CompleteLevel(store(), progress::kClassic, n, 4);
        if (k.extraValue)
            progress::CompleteLevel(store(), progress::kClassic, k.threeStarLevels + 1,
                                    k.extraValue);
        EXPECT_EQ(progress::UpdateClassicTotal(store()), k.total);
        LoadMenu();
        Press("Menu/Main/bClassic");
        EXPECT_EQ(Text("Menu/mClassic/tRating"), "Rating: " + std::to_string(k.total) + "/36");
        auto* rank = Find(Level("mClassic", 1) + "/Rank")->GetComponent<platform::Image>();
        EXPECT_EQ(rank->activeSprite()->name, "stars3of3");
        Press("Menu/mClassic/bMenuBack");
        Press("Menu/Main/bTimeAttack");
        EXPECT_EQ(Usable(Level("mTimeAttack", 1)), k.timeAttack) << k.total;
        EXPECT_FALSE(Usable(Level("mTimeAttack", 2)));
        Press("Menu/mTimeAttack/bMenuBack");
        Press("Menu/Main/bChallenges");
        EXPECT_EQ(Usable(Level("mChallenges", 1)), k.challenges) << k.total;
        Press("Menu/mChallenges/bMenuBack");
        Press("Menu/Main/bTheOne");
        EXPECT_EQ(Usable(Level("mTheOne", 1)), k.theOne) << k.total;
    }
}

TEST_F(MenuTest, QuestSevenOnTheSecondPageLoadsItsSceneWithItsRound) {
    store().SetInt("Quest_7", 1);
    LoadMenu();
    Press("Menu/Main/bQuest");
    EXPECT_NE(Do("press " + Level("mQuest", 7)).find("off the screen"), std::string::npos);
    SwipeLeft("mQuest");
    EXPECT_EQ(ScrollRectSnap::startIndex, 1);
    GameControllerAdv::round = 1;
    Ok("press " + Level("mQuest", 7));
    EXPECT_EQ(scene(), "Quest_7");
    EXPECT_EQ(GameControllerAdv::round, 7);
    ScrollRectSnap::startIndex = 0;
}

// Back from a mode's scene opens that mode's page at once; after Back (or the battle page)
// the main screen opens.
TEST_F(MenuTest, TheMenuReopensOnTheLastModesPage) {
    LoadMenu();
    Press("Menu/Main/bClassic");
    Ok("press " + Level("mClassic", 1));
    EXPECT_EQ(scene(), "Classic");
    Ok("run 0.1");
    Ok("press " + std::string(kTutorialButton));
    Ok("press HUD/bPause");
    Ok("press PauseMenu/Panel/bMenu");
    EXPECT_EQ(scene(), "MainMenu");
    CloseAd();
    EXPECT_TRUE(Shown("Menu/mClassic"));
    EXPECT_FALSE(Shown("Menu/Main"));
    Press("Menu/mClassic/bMenuBack");
    Press("Menu/Main/bBattle");
    Press("Menu/mBattle/Standard/bBattleNewGame");
    Ok("press Menu/mBattle/Standard/DifficulityStandard/bBattleNormal");
    EXPECT_EQ(scene(), "Battle");
    Ok("back");
    Ok("press PauseMenu/Panel/bMenu");
    EXPECT_EQ(scene(), "MainMenu");
    CloseAd();
    EXPECT_TRUE(Shown("Menu/Main"));
}

// The battle page: continue usable only while that type's battle is in progress; New game
// opens its difficulty choice; a new game replaces that type's saved battle.
TEST_F(MenuTest, BattlePageContinuesOrStartsEachType) {
    store().SetInt("Battle2Round", 4);
    store().SetInt("Battle2Type", 2);
    store().SetInt("Battle1Round", 1);
    LoadMenu();
    Press("Menu/Main/bBattle");
    EXPECT_FALSE(Usable("Menu/mBattle/Standard/bContinueStandard"));
    EXPECT_TRUE(Usable("Menu/mBattle/Duel/bContinueDuel"));
    EXPECT_FALSE(Shown("Menu/mBattle/Duel/DifficulityDuel"));
    Ok("press Menu/mBattle/Duel/bBattleNewGame");
    EXPECT_TRUE(Shown("Menu/mBattle/Duel/DifficulityDuel"));
    // The back key closes the choice first, then leaves the page.
    Ok("back");
    EXPECT_FALSE(Shown("Menu/mBattle/Duel/DifficulityDuel"));
    EXPECT_TRUE(Shown("Menu/mBattle"));
    Ok("press Menu/mBattle/Duel/bContinueDuel");
    EXPECT_EQ(scene(), "Battle");
    EXPECT_EQ(ZBattleController::logicNum, 2);
    EXPECT_EQ(ZBattleController::gameType, 2);
    EXPECT_EQ(ZBattleController::round, 4);
    LoadMenu();
    Press("Menu/Main/bBattle");
    Ok("press Menu/mBattle/Duel/bBattleNewGame");
    Ok("press Menu/mBattle/Duel/DifficulityDuel/bBattleHard");
    EXPECT_EQ(scene(), "Battle");
    EXPECT_EQ(store().GetInt("Battle2Round"), 1);
    EXPECT_EQ(store().GetInt("Battle2Type"), 2);
    EXPECT_EQ(store().GetInt("Battle1Round"), 1);
    ZBattleController::logicNum = ZBattleController::gameType = ZBattleController::round = 1;
}

// Every menu page goes back one page with the back key; the networked page walks back
// through its panel first.
TEST_F(MenuTest, BackKeyGoesBackOnePage) {
    LoadMenu();
    Press("Menu/Main/bTheOne");
    Ok("back");
    Ok("run 0.4");
    EXPECT_TRUE(Shown("Menu/Main"));
    EXPECT_FALSE(Shown("Menu/mTheOne"));
    Press("Menu/Main/bMultiplayer");
    Press("Menu/mMultiplayer/Viewport/rootMenu/Choice/bBluetooth");
    EXPECT_TRUE(Shown("Menu/mMultiplayer/Viewport/rootMenu/menuBluetooth/tBluetoothSoon"));
    EXPECT_NE(Text("Menu/mMultiplayer/Viewport/rootMenu/menuBluetooth/tBluetoothSoon"), "");
    auto* strip =
        Find("Menu/mMultiplayer/Viewport/rootMenu")->GetComponent<platform::RectTransform>();
    EXPECT_FLOAT_EQ(strip->anchoredPosition.x, -ButtonsMultiplayer::kPageWidth);
    Ok("back");
    Ok("run 0.4");
    EXPECT_FLOAT_EQ(strip->anchoredPosition.x, 0.0f);
    EXPECT_FALSE(Shown("Menu/mMultiplayer/Viewport/rootMenu/menuBluetooth"));
    EXPECT_TRUE(Shown("Menu/mMultiplayer"));
    Ok("back");
    Ok("run 0.4");
    EXPECT_TRUE(Shown("Menu/Main"));
    // From the main screen the back key goes to the title.
    Ok("back");
    Ok("run 0.1");
    EXPECT_EQ(scene(), scenes::kTitleScene);
}

// The page snap after a drag, on a view of three pages (at 0, 0.5 and 1).
TEST_F(MenuTest, PageViewsSnapToTheNearestPageOrOneOnAfterAFlick) {
    LoadMenu();
    Press("Menu/Main/bClassic");
    auto* snap = Find("Menu/mClassic/Levels")->GetComponent<ScrollRectSnap>();
    ASSERT_NE(snap, nullptr);
    snap->points = {0.0f, 0.5f, 1.0f};
    const struct {
        float start, end;
        glm::vec2 velocity;
        int page;
        bool snaps;
    } cases[] = {
        {0.0f, 0.3f, {-50, 0}, 1, true},      // a slow drag past half a page: the nearer page
        {0.0f, 0.1f, {-50, 0}, 1, true},      // ... over a third of the grid: a page on too
        {0.5f, 0.42f, {50, 0}, 0, true},      // ... and back the other way
        {0.0f, 0.05f, {-50, 0}, 0, true},     // ... short of it: back to where it began
        {0.0f, 0.1f, {-900, 0}, 1, true},     // a quick flick to the left: the next page
        {0.5f, 0.4f, {900, 0}, 0, true},      // to the right: the previous page
        {0.5f, 0.45f, {0.5f, 900}, 1, true},  // right but slower than 1 across: stays
        {1.0f, 0.95f, {-900, 0}, 2, true},    // next from the last page: back onto it
        {0.0f, -0.05f, {-50, 0}, 0, false},   // beyond the first page: no snap, the spring
    };
    for (const auto& k : cases) {
        auto* scroll = snap->scroll;
        // The view sits at `start` when the drag begins, and at `end` when it ends.
        snap->dragInit = true;
        snap->LerpH = false;
        scroll->SetHorizontalNormalizedPosition(k.start);
        snap->OnDrag({});
        scroll->SetHorizontalNormalizedPosition(k.end);
        scroll->velocity = k.velocity;
        snap->DragEnd();
        EXPECT_EQ(ScrollRectSnap::startIndex, k.page) << k.start << " -> " << k.end;
        EXPECT_EQ(snap->LerpH, k.snaps) << k.start << " -> " << k.end;
        if (snap->LerpH) {
            EXPECT_FLOAT_EQ(snap->targetH, snap->points[k.page]);
        }
        EXPECT_TRUE(snap->dragInit);
    }
    EXPECT_EQ(ScrollRectSnap::FindNearest(0.25f, {0.0f, 0.5f, 1.0f}), 0);  // a tie: the lower
    ScrollRectSnap::startIndex = 0;
}

// The arrows beside the grid turn its pages, as a player presses them, and only go where
// there is a page.
TEST_F(MenuTest, ArrowsBesideTheGridTurnItsPages) {
    LoadMenu();
    Press("Menu/Main/bClassic");
    auto* snap = Find("Menu/mClassic/Levels")->GetComponent<ScrollRectSnap>();
    ASSERT_NE(snap, nullptr);
    Ok("run 0.1");
    EXPECT_NE(Do("press Menu/mClassic/bPrevPage").find("not usable"), std::string::npos);
    Ok("press Menu/mClassic/bNextPage");
    Ok("run 1");
    EXPECT_EQ(ScrollRectSnap::startIndex, 1);
    EXPECT_NEAR(snap->scroll->horizontalNormalizedPosition(), 1.0f, 1e-3);
    EXPECT_NE(Do("press Menu/mClassic/bNextPage").find("not usable"), std::string::npos);
    Ok("press Menu/mClassic/bPrevPage");
    Ok("run 1");
    EXPECT_EQ(ScrollRectSnap::startIndex, 0);
    EXPECT_NEAR(snap->scroll->horizontalNormalizedPosition(), 0.0f, 1e-3);
}

// A snap once started runs to its page in the frames that follow.
TEST_F(MenuTest, ASnapMovesTheViewOntoItsPage) {
    LoadMenu();
    Press("Menu/Main/bClassic");
    SwipeLeft("mClassic");
    auto* snap = Find("Menu/mClassic/Levels")->GetComponent<ScrollRectSnap>();
    EXPECT_FALSE(snap->LerpH);
    EXPECT_NEAR(snap->scroll->horizontalNormalizedPosition(), 1.0f, 1e-3f);
    EXPECT_TRUE(Shown(Level("mClassic", 7)));
    ScrollRectSnap::startIndex = 0;
}

// The pause menu stops time and sound; Resume brings sound back only with sound effects on;
// Restart always does, and replays the scene.
TEST_F(MenuTest, PauseStopsTimeResumeHonoursSoundAndRestartUnpauses) {
    for (int sfx : {0, 1}) {
        SetUp();
        store().SetInt("SFX_ON", sfx);
        Ok("load TimeAttack 1");
        Ok("run 0.5");
        EXPECT_FALSE(Shown("PauseMenu/Panel"));
        Ok("press HUD/bPause");
        EXPECT_TRUE(Shown("PauseMenu/Panel/bResume"));
        EXPECT_EQ(rt().time().timeScale, 0.0);
        EXPECT_TRUE(platform::audio::AudioListener::Paused());
        const double before = rt().time().time();
        Ok("run 1");
        EXPECT_EQ(rt().time().time(), before);  // the game stands still
        Ok("press PauseMenu/Panel/bResume");
        EXPECT_EQ(rt().time().timeScale, 1.0);
        EXPECT_EQ(platform::audio::AudioListener::Paused(), sfx == 0) << sfx;
        EXPECT_FALSE(Shown("PauseMenu/Panel"));
        // The back key opens it too, and Restart replays the level running again.
        Ok("back");
        EXPECT_EQ(rt().time().timeScale, 0.0);
        int loads = 0;
        rt().AddSceneLoadedListener([&loads](const platform::SceneInfo&) { ++loads; });
        Ok("press PauseMenu/Panel/bRestart");
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(scene(), "TimeAttack");
        EXPECT_EQ(rt().time().timeScale, 1.0);
        EXPECT_FALSE(platform::audio::AudioListener::Paused());
        TearDown();
    }
}

// Every game scene can be paused; the quest's own Pause button opens the same menu; the
// networked play scene has no Restart.
TEST_F(MenuTest, EveryGameSceneHasThePauseMenu) {
    for (const char* load : {"load Classic 1", "load TimeAttack 1", "load TheOne 1",
                             "load Challenges 1", "load Battle 11", "load Quest_3"}) {
        Ok(load);
        if (Find(kTutorialButton)) Ok(std::string("press ") + kTutorialButton);
        Ok("run 0.2");
        const std::string pause = Find("HUD/bQuestPause") ? "HUD/bQuestPause" : "HUD/bPause";
        Ok("press " + pause);
        EXPECT_TRUE(Shown("PauseMenu/Panel/bRestart")) << load;
        EXPECT_EQ(rt().time().timeScale, 0.0) << load;
        Ok("press PauseMenu/Panel/bResume");
        EXPECT_EQ(rt().time().timeScale, 1.0) << load;
    }
    rt().scenes().Register("Multiplayer", 40,
                           [](platform::Runtime& r) { scenes::BuildPauseMenu(r, false); });
    Ok("load Multiplayer");
    Ok("back");
    EXPECT_TRUE(Shown("PauseMenu/Panel/bMenu"));
    EXPECT_EQ(Find("PauseMenu/Panel/bRestart"), nullptr);  // hidden
}

// The first Classic level shows the tutorial, with the game held, until it is tapped away;
// once the level has been completed it shows no more.
TEST_F(MenuTest, TutorialHoldsTheFirstClassicLevelUntilTapped) {
    Ok("load Classic 1");
    EXPECT_TRUE(Shown("Tutorial/Overlay/Panel/tTutorial"));
    EXPECT_NE(Text("Tutorial/Overlay/Panel/tTutorial"), "");
    EXPECT_EQ(rt().time().timeScale, 0.0);
    Ok("back");  // the pause menu leaves a held game alone
    EXPECT_FALSE(Shown("PauseMenu/Panel"));
    Ok("press " + std::string(kTutorialButton));
    EXPECT_FALSE(Shown("Tutorial/Overlay"));
    EXPECT_EQ(rt().time().timeScale, 1.0);
    store().SetInt("Classic_1", 2);
    Ok("load Classic 1");
    EXPECT_FALSE(Shown("Tutorial/Overlay"));
    EXPECT_EQ(rt().time().timeScale, 1.0);
}

// Every button is heard: the click goes through the scene's sound player, so it follows the
// sound setting like every other sound.
TEST_F(MenuTest, ButtonsClickThroughTheScenesSoundPlayer) {
    for (int sfx : {1, 0}) {
        SetUp();
        store().SetInt("SFX_ON", sfx);
        Ok("load MainMenu");
        Ok("run 2.2");  // the first arrival's advertising card, its close button shown
        const struct {
            const char* path;
        } presses[] = {{"ADSManager/AdCards/AdInterstitial/Card/bAdClose"},
                       {"Menu/Main/bBattle"},
                       {"Menu/mBattle/Standard/bBattleNewGame"},
                       {"Menu/mBattle/bMenuBack"},
                       {"Menu/Main/bClassic"},
                       {"Menu/mClassic/Levels/Content/Page1/Button_1"},
                       {"Tutorial/Overlay/Panel/bTutorialOk"},
                       {"HUD/bPause"},
                       {"PauseMenu/Panel/bResume"}};
        for (const auto& p : presses) {
            if (std::string(p.path) == "Tutorial/Overlay/Panel/bTutorialOk") Ok("run 0.1");
            platform::audio::ClearRecentPlays();
            Ok(std::string("press ") + p.path);
            const auto plays = platform::audio::RecentPlays();
            const bool clicked = std::any_of(plays.begin(), plays.end(), [&](const auto& play) {
                return play.clip == "NextTurnBlip" && play.muted == (sfx == 0);
            });
            EXPECT_TRUE(clicked) << p.path << " with SFX_ON " << sfx;
            Ok("run 0.4");
        }
        TearDown();
    }
}

// The game-over panel offers the menu beside Restart.
TEST_F(MenuTest, GameOverPanelLeadsToTheMenu) {
    Ok("load TheOne 1");
    const UI* ui = rt().world().FindObjectOfType<UI>();
    ASSERT_NE(ui, nullptr);
    ui->tGameOver->SetActive(true);
    Ok("run 0.1");
    EXPECT_TRUE(Shown("HUD/tGameOver/bRestart"));
    Ok("press HUD/tGameOver/bMenu");
    EXPECT_EQ(scene(), "MainMenu");
    CloseAd();
    // The battle's result screen has its way back for a finger too, not only the back key.
    Ok("load FireworkCPU");
    Ok("run 0.1");
    Ok("press HUD/bMenu");
    EXPECT_EQ(scene(), "MainMenu");
}

// The main screen's achievements button opens the achievements list.
TEST_F(MenuTest, AchievementsButtonOpensTheList) {
    LoadMenu();
    EXPECT_FALSE(Shown("PageAchievement"));
    Ok("press Menu/bAchievements");
    Ok("run 0.1");
    EXPECT_TRUE(Shown("PageAchievement"));
}

}  // namespace
