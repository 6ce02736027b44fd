// A table level whose layout data is missing or broken is not played, in every mode that lays
// out levels from data: the notice shows the reason, nothing can be flicked, nothing is stored
// however long the player waits, and the notice's button leads back to the main menu.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/headless_game.h"
#include "core/globals.h"
#include "fixtures/temp_dir.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

TEST(UnplayableLevelTest, NoticeInsteadOfALevelThatCannotBeClearedOrClearsAtOnce) {
    struct Case {
        const char* load;
        const char* resource;  // replaced by `text`
        const char* text;
        const char* storedKey;
    };
    const Case cases[] = {
        {"load Classic 2", "XmlFile", "<Levels/>", "Classic_2"},
        {"load TimeAttack 1", "XmlFileTimeAttack",
         "<Levels><Level1><Pawn x=\"a\" y=\"0\" z=\"0\"/></Level1></Levels>", "TimeAttack_1"},
        {"load TheOne 1", "XmlFileTheOne", "<Levels><Level1>", "TheOne_1"},
        {"load Battle 11", "XmlFileEnemy", "<Levels/>", "Battle1Round"},
        {"load Challenges 1", "Challenges", "<Challenges><Challenge/></Challenges>", "Challenge_1"},
    };
    platform::log::SetEcho(false);
    for (const Case& c : cases) {
        fixtures::TempDir dir("unplayable");
        std::ofstream(dir.path() / (std::string(c.resource) + ".xml")) << c.text;
        app::HeadlessGame game(scenes::DescribeGame(), dir.path().string());
        ASSERT_NE(game.Command(c.load).find("\"ok\":true"), std::string::npos) << c.load;
        // (A new battle is stored by the load itself, as the battle page does.)
        const std::string before = game.Command(std::string("get ") + c.storedKey);
        game.Command("run 6");
        platform::World& world = game.runtime().world();
        platform::GameObject* notice = world.Find("tLevelNotice");
        ASSERT_NE(notice, nullptr) << c.load;
        EXPECT_TRUE(notice->activeInHierarchy()) << c.load;
        auto* why = world.Find("tLevelNotice/tLevelUnplayableWhy")->GetComponent<platform::Text>();
        EXPECT_NE(why->text.find(c.resource), std::string::npos) << c.load << ": " << why->text;
        EXPECT_FALSE(ZGlobals::startGame) << c.load;
        EXPECT_FALSE(ZGlobals::nextTurn) << c.load;
        EXPECT_EQ(game.Command("wait-turn 5").find("\"reason\":\"turn\""), std::string::npos)
            << c.load;
        EXPECT_EQ(game.Command(std::string("get ") + c.storedKey), before) << c.load;

        world.Find("tLevelNotice/bLevelNoticeMenu")
            ->GetComponent<platform::Button>()
            ->onClick.Invoke();
        game.Command("run 0.1");
        EXPECT_EQ(game.runtime().activeScene().name, "MainMenu") << c.load;
    }
    platform::log::SetEcho(true);
}

}  // namespace
