// Stored progress: what completing a level writes, star totals, what the Classic total opens,
// and what the menus make of stored values.
#include "progress/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/store.h"
#include "scenes/modes.h"

namespace {

// Classic levels 1.. holding values that add up to `stars` (three per level, the rest last).
void StoreClassicStars(platform::Store& store, int stars) {
    for (int n = 1; stars > 0; ++n) {
        const int s = std::min(stars, 3);
        store.SetInt(progress::LevelKey(progress::kClassic, n), s + 1);
        stars -= s;
    }
}

TEST(ProgressTest, CompletingALevelRaisesItsValueAndOpensTheNext) {
    platform::Store store;
    EXPECT_EQ(progress::CompleteLevel(store, progress::kClassic, 5, 4), 4);
    EXPECT_EQ(store.GetInt("Classic_5"), 4);
    EXPECT_EQ(store.GetInt("Classic_6"), 1);

    // A worse replay keeps the better result; a level already open further keeps its value.
    store.SetInt("Classic_6", 3);
    EXPECT_EQ(progress::CompleteLevel(store, progress::kClassic, 5, 2), 4);
    EXPECT_EQ(store.GetInt("Classic_5"), 4);
    EXPECT_EQ(store.GetInt("Classic_6"), 3);

    // The last level opens a thirteenth key that nothing reads.
    progress::CompleteLevel(store, progress::kQuest, 12, progress::kLevelCompleted);
    EXPECT_EQ(store.GetInt("Quest_12"), 2);
    EXPECT_EQ(store.GetInt("Quest_13"), 1);
    EXPECT_EQ(store.All().size(), 4u);  // nothing else was written
}

TEST(ProgressTest, StarTotalCountsCompletedLevelsOnly) {
    platform::Store store;
    store.SetInt("TheOne_1", 1);  // completed with the lowest rating: no star, yet open
    store.SetInt("TheOne_2", 4);
    store.SetInt("TheOne_3", 2);
    store.SetInt("TheOne_12", 3);
    store.SetInt("TheOne_13", 4);  // not a level
    store.SetInt("TheOne_0", 4);   // not a level
    store.SetInt("Classic_1", 4);  // another mode
    EXPECT_EQ(progress::StarTotal(store, progress::kTheOne), 3 + 1 + 2);
    EXPECT_EQ(progress::StarTotal(platform::Store(), progress::kClassic), 0);
}

TEST(ProgressTest, ClassicTotalOpensTheOtherModesAtItsThresholds) {
    const struct {
        int stars;
        int timeAttack, challenge, theOne;
    } cases[] = {
        {0, 0, 0, 0},  {14, 0, 0, 0}, {15, 1, 0, 0}, {24, 1, 0, 0},
        {25, 1, 1, 0}, {35, 1, 1, 0}, {36, 1, 1, 1},
    };
    for (const auto& c : cases) {
        platform::Store store;
        StoreClassicStars(store, c.stars);
        EXPECT_EQ(progress::UpdateClassicTotal(store), c.stars);
        EXPECT_EQ(store.GetInt("TotalRating", -1), c.stars);
        EXPECT_EQ(store.GetInt("TimeAttack_1"), c.timeAttack) << c.stars << " stars";
        EXPECT_EQ(store.GetInt("Challenge_1"), c.challenge) << c.stars << " stars";
        EXPECT_EQ(store.GetInt("TheOne_1"), c.theOne) << c.stars << " stars";
        EXPECT_EQ(progress::IsClassicChampion(c.stars), c.stars == 36);
    }
}

TEST(ProgressTest, ClassicTotalNeverLowersAModeAlreadyPlayed) {
    platform::Store store;
    StoreClassicStars(store, 36);
    store.SetInt("TimeAttack_1", 4);
    store.SetInt("TheOne_1", -3);  // a hand-edited file: 0 or less counts as not open
    progress::UpdateClassicTotal(store);
    EXPECT_EQ(store.GetInt("TimeAttack_1"), 4);
    EXPECT_EQ(store.GetInt("TheOne_1"), 1);
}

TEST(ProgressTest, FourteenStarsAndOneMoreLevelOpensTimeAttack) {
    platform::Store store;
    StoreClassicStars(store, 14);  // levels 1..4 three stars, level 5 two
    progress::UpdateClassicTotal(store);
    ASSERT_EQ(store.GetInt("TimeAttack_1"), 0);
    progress::CompleteLevel(store, progress::kClassic, 6, 2);  // one star, one attempt left
    EXPECT_EQ(progress::UpdateClassicTotal(store), 15);
    EXPECT_EQ(store.GetInt("TimeAttack_1"), 1);
    EXPECT_EQ(store.GetInt("Classic_7"), 1);
}

TEST(ProgressTest, RatingLinesAndTutorialFromTheStore) {
    platform::Store store;
    progress::RatingLines fresh = progress::MakeRatingLines(store, "Rating");
    EXPECT_EQ(fresh.classic, "Rating: 0/36");
    EXPECT_EQ(fresh.challenge, "Rating: 0/12");
    EXPECT_EQ(fresh.timeAttack, "Rating: 0/36");
    EXPECT_EQ(fresh.theOne, "Rating: 0/36");
    EXPECT_TRUE(progress::TutorialShows(store));

    store.SetInt("Classic_1", 4);  // not yet summed into TotalRating: the line shows the total
    store.SetInt("TotalRating", 17);
    store.SetInt("Challenge_3", 2);
    store.SetInt("Challenge_4", 1);
    store.SetInt("TimeAttack_1", 3);
    store.SetInt("TheOne_2", 1);
    progress::RatingLines lines = progress::MakeRatingLines(store, "Рейтинг");
    EXPECT_EQ(lines.classic, "Рейтинг: 17/36");
    EXPECT_EQ(lines.challenge, "Рейтинг: 1/12");
    EXPECT_EQ(lines.timeAttack, "Рейтинг: 2/36");
    EXPECT_EQ(lines.theOne, "Рейтинг: 0/36");
    EXPECT_FALSE(progress::TutorialShows(store));
}

TEST(ProgressTest, LevelButtonsReadTheirModeAndLevel) {
    const struct {
        int gameType;
        const char* prefix;
        bool stars;
    } types[] = {{-1, "Classic_", true},   {0, "Classic_", true}, {1, "Classic_", true},
                 {2, "TimeAttack_", true}, {3, "TheOne_", true},  {4, "Challenge_", false},
                 {5, "Advanced_", false},  {6, "Quest_", false},  {7, "Classic_", false}};
    for (const auto& t : types) {
        EXPECT_EQ(scenes::RankPrefix(t.gameType), t.prefix) << t.gameType;
        EXPECT_EQ(progress::RankShowsStars(t.gameType), t.stars) << t.gameType;
    }
    EXPECT_EQ((std::vector<int>{progress::RankPicture(0), progress::RankPicture(1),
                                progress::RankPicture(2), progress::RankPicture(3),
                                progress::RankPicture(4), progress::RankPicture(5)}),
              (std::vector<int>{0, 0, 1, 2, 3, 0}));
    EXPECT_FALSE(progress::LevelButtonUsable(0));
    EXPECT_TRUE(progress::LevelButtonUsable(1));

    EXPECT_EQ(progress::LevelFromButtonName("Button_7"), 7);
    EXPECT_EQ(progress::LevelFromButtonName("Button_12"), 12);
    EXPECT_EQ(progress::LevelFromButtonName("Button_Button_3"), 3);
    EXPECT_EQ(progress::LevelFromButtonName("Level_3"), std::nullopt);
    EXPECT_EQ(progress::LevelFromButtonName("Button_"), std::nullopt);
}

TEST(ProgressTest, KeysAreSpelledAsStored) {
    EXPECT_EQ(progress::LevelKey(progress::kChallenge, 7), "Challenge_7");
    EXPECT_EQ(progress::BattleRoundKey(progress::kBattleStandard), "Battle1Round");
    EXPECT_EQ(progress::BattlePlayerLevelKey(progress::kBattleDuel), "Battle2PlayerLevel");
    EXPECT_EQ(progress::BattleEnemyLevelKey(progress::kBattleDuel), "Battle2EnemyLevel");
    EXPECT_EQ(progress::BattleTypeKey(progress::kBattleStandard), "Battle1Type");

    platform::Store store;
    store.SetInt("Battle1Round", 1);
    store.SetInt("Battle2Round", 2);
    EXPECT_FALSE(progress::CanContinueBattle(store, progress::kBattleStandard));
    EXPECT_TRUE(progress::CanContinueBattle(store, progress::kBattleDuel));
}

TEST(ProgressTest, ChallengesOfTheFirstOrderMoveWithTheirChallengesOnce) {
    // Values 1..12 of a store from before the order, and what each new number holds after.
    // New 3.. were old 1, 2, 7, 6, 9, 10, 5, 4, 3; new 1, 2 and 12 are new challenges.
    const struct {
        const char* what;
        std::vector<int> was, now;
    } cases[] = {
        {"the mode not open yet",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"just opened: the two new first ones open with it",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"four done, the fifth open: after a done one the next is open",
         {2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0},
         {1, 1, 2, 2, 1, 0, 0, 0, 1, 2, 2, 1}},
        {"all done, the dropped three too",
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
         {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Store store;
        for (int n = 1; n <= 12; ++n)
            if (c.was[n - 1])
                store.SetInt(progress::LevelKey(progress::kChallenge, n), c.was[n - 1]);
        store.SetInt("Classic_1", 4);  // other modes are left as they are
        ASSERT_TRUE(progress::MigrateChallengeOrder(store));
        for (int n = 1; n <= 12; ++n)
            EXPECT_EQ(progress::LevelValue(store, progress::kChallenge, n), c.now[n - 1]) << n;
        EXPECT_EQ(store.GetInt("Classic_1"), 4);
        EXPECT_EQ(store.GetInt(progress::kChallengeOrder), progress::kChallengeOrderNow);
        // Once moved, never again: a second start leaves the store as it is.
        const auto moved = store.All();
        ASSERT_TRUE(progress::MigrateChallengeOrder(store));
        EXPECT_EQ(store.All(), moved);
    }
}

}  // namespace
