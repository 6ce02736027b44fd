// The small widgets, each on a scene object of a bare runtime, and the developer's overlay
// that every scene of the game gets (its keys, its console fed by the log).
#include "frontend/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/headless_game.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

TEST(WidgetsTest, BlinkSpinCountAndHide) {
    platform::Runtime rt;
    platform::log::SetEcho(false);
    platform::log::ClearRecent();

    platform::GameObject* blinking = rt.world().CreateObject("Blinking");
    auto* label = blinking->AddComponent<platform::Text>();
    blinking->AddComponent<Blink>();
    platform::GameObject* spinner = rt.world().CreateObject("Spinner");
    spinner->AddComponent<RotateIndicator>();
    platform::GameObject* counter = rt.world().CreateObject("Counter");
    auto* fps = counter->AddComponent<FPSCounter>();
    fps->tFPS = counter->AddComponent<platform::Text>();
    // A level button left unusable hides its caption; a usable one shows it.
    auto button = [&](bool usable) {
        platform::GameObject* b = rt.world().CreateObject("Button_1");
        b->AddComponent<platform::Image>();
        b->AddComponent<platform::Button>()->interactable = usable;
        platform::GameObject* caption = rt.world().CreateObject("Caption", b);
        auto* t = caption->AddComponent<platform::Text>();
        caption->AddComponent<DisableText>();
        return t;
    };
    platform::Text* locked = button(false);
    platform::Text* open = button(true);
    platform::GameObject* watched = rt.world().CreateObject("Watched");
    watched->AddComponent<OnDisabled>();

    rt.RunFrame(kFrame);  // Start: the blink flips at once
    EXPECT_FALSE(label->enabled());
    EXPECT_FALSE(locked->enabled());
    EXPECT_TRUE(open->enabled());
    for (int i = 0; i < 18; ++i) rt.RunFrame(kFrame);  // 0.3 s later: back
    EXPECT_TRUE(label->enabled());
    for (int i = 0; i < 41; ++i) rt.RunFrame(kFrame);  // one second in all
    const glm::vec3 euler = glm::degrees(glm::eulerAngles(spinner->transform().localRotation));
    EXPECT_NEAR(std::fmod(euler.z + 360.0f, 360.0f), 360.0f - 200.0f, 1.0f);  // 200° clockwise
    // A tenth of the way each frame: after 60 frames of 1/60 s, 1 - 0.9^60 of the way there.
    EXPECT_NEAR(fps->deltaTime, kFrame * (1.0 - std::pow(0.9, 60)), 1e-6);
    EXPECT_EQ(fps->tFPS->text, "16.6 ms (60 fps)");
    EXPECT_EQ(FPSCounter::Format(0.0125f), "12.5 ms (80 fps)");

    watched->SetActive(false);
    const auto lines = platform::log::Recent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Disabled"), 1);
    platform::log::SetEcho(true);
}

// A button that undoes the player's work asks first: one tap only changes its caption, a
// second within the window acts; left alone (the game paused too) it goes back to itself.
TEST(WidgetsTest, ConfirmTapActsOnTheSecondTapWithinItsWindow) {
    platform::Runtime rt;
    platform::GameObject* o = rt.world().CreateObject("bRestart");
    auto* confirm = o->AddComponent<ConfirmTap>();
    confirm->caption = o->AddComponent<platform::Text>();
    confirm->caption->text = "Restart";
    confirm->askText = "Really?";
    int acted = 0;
    confirm->action = [&] { ++acted; };
    auto wait = [&](double seconds) {
        for (double t = 0; t < seconds; t += kFrame) rt.RunFrame(kFrame);
    };

    confirm->Tap();
    EXPECT_EQ(acted, 0);
    EXPECT_EQ(confirm->caption->text, "Really?");
    wait(1.0);
    confirm->Tap();
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(confirm->caption->text, "Restart");

    rt.time().timeScale = 0.0;  // a paused game: the window still closes
    confirm->Tap();
    wait(ConfirmTap::kWindow + 0.1);
    EXPECT_EQ(confirm->caption->text, "Restart");
    confirm->Tap();
    EXPECT_EQ(acted, 1) << "a tap after the window only asks again";
    o->SetActive(false);  // hidden while asking: shown again, it is itself
    EXPECT_EQ(confirm->caption->text, "Restart");
}

TEST(WidgetsTest, EverySceneHasTheFrameCounterAndTheConsoleOnTheirKeys) {
    app::HeadlessGame game(scenes::DescribeGame());
    platform::log::SetEcho(false);
    ASSERT_NE(game.Command("load Classic 1").find("\"ok\":true"), std::string::npos);
    platform::World& world = game.runtime().world();
    EXPECT_EQ(world.Find("DeveloperOverlay/tFPS"), nullptr);  // hidden at first
    EXPECT_EQ(world.Find("DeveloperOverlay/Console"), nullptr);

    game.app().input().PressKey("F3");
    game.app().input().PressKey("`");
    game.app().Frame();
    ASSERT_NE(world.Find("DeveloperOverlay/tFPS"), nullptr);
    ASSERT_NE(world.Find("DeveloperOverlay/Console"), nullptr);
    DebugConsole::Log("a line for the console");
    EXPECT_NE(world.Find("DeveloperOverlay/Console/Info")
                  ->GetComponent<platform::Text>()
                  ->text.find("a line for the console"),
              std::string::npos);

    // The frame counter stays on in the next scene; the console starts closed there but keeps
    // its text.
    ASSERT_NE(game.Command("load Classic 2").find("\"ok\":true"), std::string::npos);
    EXPECT_NE(world.Find("DeveloperOverlay/tFPS"), nullptr);
    EXPECT_EQ(world.Find("DeveloperOverlay/Console"), nullptr);
    EXPECT_NE(DebugConsole::stringBuilder.find("a line for the console"), std::string::npos);
    game.app().input().PressKey("F3");
    game.app().Frame();
    EXPECT_EQ(world.Find("DeveloperOverlay/tFPS"), nullptr);
    platform::log::SetEcho(true);
}

}  // namespace
