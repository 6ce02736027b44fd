// What a new player saw wrong on the tabletop HUDs: banners drawn over each other, the final
// score hidden under the game-over dim, words of the scene left bright above it.
#include <gtest/gtest.h>

#include <memory>

#include "app/headless_game.h"
#include "core/controller.h"
#include "core/table_hud.h"
#include "modes/the_one.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

class HudTest : public ::testing::Test {
  protected:
    void SetUp() override { game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame()); }
    void Ok(const std::string& command) {
        const std::string r = game->Command(command);
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << ": " << r;
    }
    std::unique_ptr<app::HeadlessGame> game;
};

// The battle shows the next caption 1.2 s after a fault banner: by then the banner is gone.
TEST_F(HudTest, TheBattlesFaultBannerIsGoneWhenTheNextCaptionComes) {
    Ok("load Battle 11");
    ASSERT_NE(UI::I, nullptr);
    platform::Text* fault = UI::I->tFault;
    TableHud::ShowFault(fault);
    Ok("run 0.6");
    EXPECT_TRUE(platform::ui::IsShown(fault->gameObject()));
    Ok("run 0.6");
    EXPECT_FALSE(platform::ui::IsShown(fault->gameObject()));
}

TEST_F(HudTest, TheGameOverPanelShowsTheFinalScoreAndDimsEverythingElse) {
    Ok("load TheOne 1");
    ASSERT_NE(UI::I, nullptr);
    // The One's own ending: two black pawns scored, then its pawn falls; the mode hides the
    // score line before the panel shows.
    auto* one = game->runtime().world().FindObjectOfType<ZTheOneController>();
    ASSERT_NE(one, nullptr);
    one->AddScore();
    one->AddScore();
    one->gameOver = true;
    one->StartCalc();
    ASSERT_TRUE(UI::I->tGameOver->activeSelf());
    EXPECT_FALSE(UI::I->tScore->isActiveAndEnabled());
    platform::GameObject* line = game->runtime().world().Find("HUD/tGameOver/tFinalScore");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetComponent<platform::Text>()->text,
              one->scoreString + std::to_string(2 * ZTheOneController::kPointsPerPawn));
    // The panel is the last thing of the HUD: The One's flick number lies under its dim.
    const auto& children = UI::I->gameObject().transform().children();
    EXPECT_EQ(&children.back()->gameObject(), UI::I->tGameOver);

    Ok("load Battle 11");  // no score kept: the line stays empty
    UI::I->tGameOver->SetActive(true);
    EXPECT_EQ(game->runtime()
                  .world()
                  .Find("HUD/tGameOver/tFinalScore")
                  ->GetComponent<platform::Text>()
                  ->text,
              "");
}

}  // namespace
