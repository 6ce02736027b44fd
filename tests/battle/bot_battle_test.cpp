// The player's-side bot plays a whole battle of each type at each difficulty, headless, to
// its end: the result screen when it wins, the game-over panel when the computer does.
#include <gtest/gtest.h>

#include "battle/battle.h"
#include "bots/battle_bot.h"
#include "core/globals.h"
#include "platform/store.h"

namespace {

class WholeBattle : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(WholeBattle, PlaysToTheEnd) {
    const auto [type, difficulty] = GetParam();
    app::HeadlessGame game(scenes::DescribeGame());
    const battle_bot::Result r = battle_bot::PlayBattle(game, type, difficulty);
    ASSERT_TRUE(r.finished) << r.stall;
    const int winnerRounds = r.playerWon ? r.playerRounds : r.computerRounds;
    EXPECT_EQ(winnerRounds, ZBattleController::kLevels);
    EXPECT_LT(r.playerWon ? r.computerRounds : r.playerRounds, ZBattleController::kLevels);
    EXPECT_EQ(game.scene(), r.playerWon ? "FireworkCPU" : "Battle");
    // Either way the saved battle is over: nothing to continue.
    const std::string t = std::to_string(type);
    for (const char* key : {"EnemyLevel", "PlayerLevel", "Round"})
        EXPECT_EQ(game.app().store().GetInt("Battle" + t + key), 1) << key;
    EXPECT_EQ(game.app().store().GetInt("Battle" + t + "Type"), difficulty);
    if (r.playerWon) {
        EXPECT_EQ(game.app().store().GetInt(type == 1 ? "achievement17_fighter"
                                                      : "achievement18_head_to_head"),
                  1);
    }
    ZBattleController::playerLevel = ZBattleController::enemyLevel = ZBattleController::round = 1;
}

INSTANTIATE_TEST_SUITE_P(TypesAndDifficulties, WholeBattle,
                         ::testing::Values(std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1},
                                           std::pair{2, 2}),
                         [](const auto& param) {
                             return std::string(param.param.first == 1 ? "Standard" : "Duel") +
                                    (param.param.second == 1 ? "Normal" : "Hard");
                         });

}  // namespace
