// The achievements page and the unlock notice, in the game: opened from the menu's
// achievements button, scrolled by a finger, left by its back button or the back key; and the
// notice an unlock brings up in play.
#include <gtest/gtest.h>

#include <memory>

#include "app/headless_game.h"
#include "frontend/achievements_page.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "scenes/achievements_page.h"
#include "scenes/game_scenes.h"
#include "services/achievements.h"

namespace {

class AchievementsPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame());
        platform::log::SetEcho(false);
        Ok("set SFX_ON 1");
    }
    void TearDown() override { platform::log::SetEcho(true); }
    void Ok(const std::string& command) {
        const std::string r = game->Command(command);
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << ": " << r;
    }
    platform::GameObject* Find(const std::string& path) {
        return game->runtime().world().Find(path);
    }
    glm::vec2 Centre(const std::string& path) {
        platform::GameObject* o = Find(path);
        EXPECT_NE(o, nullptr) << path;
        return o ? o->GetComponent<platform::RectTransform>()->ScreenCenter() : glm::vec2(0.0f);
    }
    void Tap(const std::string& path) {
        const glm::vec2 at = Centre(path);
        Ok("touch down " + std::to_string(at.x) + " " + std::to_string(at.y));
        Ok("touch up");
    }
    // The menu as a player reaches it, past the first arrival's advertising card.
    void OpenMenu() {
        Ok("load MainMenu");
        Ok("run 2.1");
        if (Find("ADSManager/AdCards/AdInterstitial/Card/bAdClose"))
            Tap("ADSManager/AdCards/AdInterstitial/Card/bAdClose");
        Ok("run 0.1");
    }
    std::string scene() { return game->runtime().activeScene().name; }
    std::unique_ptr<app::HeadlessGame> game;
};

const std::string kPage = PageAchievement::kObjectName;

TEST_F(AchievementsPageTest, ListsEveryAchievementScrollsAndGoesBackToTheMenu) {
    Ok("set achievement03_combo_x3 1");  // unlocked earlier
    OpenMenu();
    Tap("Menu/bAchievements");
    ASSERT_NE(Find(kPage), nullptr);
    platform::GameObject* content = Find(kPage + "/Window/View/Content");
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->transform().children().size(), 19u);
    int veiled = 0;
    for (platform::Transform* t : content->transform().children())
        if (t->Find("Locked")->gameObject().GetComponent<platform::Image>()->enabled()) ++veiled;
    EXPECT_EQ(veiled, 18);
    EXPECT_EQ(Find(kPage + "/Window/tAchievementsUnlocked")->GetComponent<platform::Text>()->text,
              "Unlocked: 1/19");

    // A drag up the list scrolls it and is no click.
    auto* rect = content->GetComponent<platform::RectTransform>();
    const float before = rect->anchoredPosition.y;
    const glm::vec2 mid = Centre(kPage + "/Window/View");
    Ok("touch down " + std::to_string(mid.x) + " " + std::to_string(mid.y));
    for (int i = 1; i <= 10; ++i)
        Ok("touch move " + std::to_string(mid.x) + " " + std::to_string(mid.y - 20.0f * i));
    Ok("touch up");
    EXPECT_GT(rect->anchoredPosition.y, before + 100.0f);
    EXPECT_NE(Find(kPage), nullptr);

    Tap(kPage + "/Window/bBack");
    EXPECT_EQ(scene(), "MainMenu");
    EXPECT_EQ(Find(kPage), nullptr);
    EXPECT_NE(Find("Menu/bAchievements"), nullptr);  // the main screen

    // The back key leaves the page the same way, not the menu for the title.
    Ok("run 0.5");
    Tap("Menu/bAchievements");
    ASSERT_NE(Find(kPage), nullptr);
    Ok("back");
    Ok("run 0.1");
    EXPECT_EQ(scene(), "MainMenu");
    EXPECT_EQ(Find(kPage), nullptr);
}

TEST_F(AchievementsPageTest, AnUnlockInPlayShowsANoticeForAFewSecondsOnce) {
    Ok("load Title");
    Ok("load Classic 1");
    ASSERT_NE(Achievements::I, nullptr);
    Achievements::I->Unlock(9);
    platform::GameObject* notice = Find(scenes::kNoticeName);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(platform::ui::IsShown(*Find(std::string(scenes::kNoticeName) + "/Panel/Name")));
    EXPECT_NE(Find(std::string(scenes::kNoticeName) + "/Panel/Name")
                  ->GetComponent<platform::Text>()
                  ->text,
              "");
    // It sits at the foot of the screen, clear of the HUD's lines and the banner.
    const glm::vec4 box = Find(std::string(scenes::kNoticeName) + "/Panel")
                              ->GetComponent<platform::RectTransform>()
                              ->frame()
                              .ScreenBounds();
    EXPECT_GE(box.y, 720.0f / 2.0f);
    EXPECT_LE(box.y + box.w, 720.0f);
    Ok("run 2.9");
    EXPECT_NE(Find(scenes::kNoticeName), nullptr);
    Ok("run 0.2");
    EXPECT_EQ(Find(scenes::kNoticeName), nullptr);
    Achievements::I->Unlock(9);  // reported again: nothing new to tell
    EXPECT_EQ(Find(scenes::kNoticeName), nullptr);
}

}  // namespace
