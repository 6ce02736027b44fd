// The primary pointer: edges, quick taps, the scripted feed and SDL's mouse/touch merge.
#include "platform/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/window/window.h"

namespace platform {
namespace {

struct Frame {
    bool held, pressed, released;
};

// Runs one frame and returns the pointer state the frame saw.
Frame Step(Runtime& rt, Input& in) {
    rt.RunFrame(1.0 / 60.0);
    return {in.pointerHeld(), in.pointerPressed(), in.pointerReleased()};
}

std::string Show(const Frame& f) {
    return std::string(f.held ? "H" : "-") + (f.pressed ? "P" : "-") + (f.released ? "R" : "-");
}

TEST(InputTest, ScriptedPressAndReleaseAreEdgesOfOneFrameEach) {
    Runtime rt;
    Input in;
    rt.AddSubsystem(&in);
    std::vector<std::string> seen;
    in.PointerDown(100, 200);
    seen.push_back(Show(Step(rt, in)));
    in.PointerMove(150, 210);
    seen.push_back(Show(Step(rt, in)));
    EXPECT_EQ(in.pointerPosition(), glm::vec2(150, 210));
    in.PointerUp();
    seen.push_back(Show(Step(rt, in)));
    seen.push_back(Show(Step(rt, in)));
    EXPECT_EQ(seen, (std::vector<std::string>{"HP-", "H--", "--R", "---"}));
    // The release happens where the pointer last was.
    EXPECT_EQ(in.pointerPosition(), glm::vec2(150, 210));
}

TEST(InputTest, TapWithinOneFrameIsHeldForAFrameThenReleased) {
    Runtime rt;
    Input in;
    rt.AddSubsystem(&in);
    // Two whole taps between two frames: nothing may be lost or merged.
    in.PointerDown(10, 10);
    in.PointerUp();
    in.PointerDown(20, 20);
    in.PointerUp();
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(Show(Step(rt, in)));
    EXPECT_EQ(seen, (std::vector<std::string>{"HP-", "--R", "HP-", "--R", "---"}));
    EXPECT_EQ(in.pointerPosition(), glm::vec2(20, 20));
}

TEST(InputTest, BackKeyAndQuitFromTheScript) {
    Runtime rt;
    Input in;
    rt.AddSubsystem(&in);
    in.PressBack();
    Step(rt, in);
    EXPECT_TRUE(in.backPressed());
    Step(rt, in);
    EXPECT_FALSE(in.backPressed());
    in.RequestQuit();
    Step(rt, in);
    Step(rt, in);
    EXPECT_TRUE(in.quitRequested());  // sticky until the app has acted on it
}

// SDL events through the desktop window backend (offscreen: a real EGL window).
class SdlInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WindowSettings settings;
        settings.width = 1280;
        settings.height = 720;
        settings.vsync = false;
        window = Window::Open(settings);
        if (!window) GTEST_SKIP() << "no window here";
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        rt.screen().width = window->drawableWidth();
        rt.screen().height = window->drawableHeight();
        in.AttachWindow(window.get());
        rt.AddSubsystem(&in);
    }
    static void Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID touch = 7) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = touch;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    }
    static void Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.which = which;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.which = which;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    static void Key(SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
    Runtime rt;
    Input in;
    std::unique_ptr<Window> window;
};

TEST_F(SdlInputTest, TouchAndMouseMergeIntoOnePrimaryPointer) {
    // A finger, with SDL's mouse echo of it: one press, at the finger's drawable pixel.
    Finger(SDL_FINGERDOWN, 1, 0.5f, 0.25f);
    Mouse(SDL_MOUSEBUTTONDOWN, 320, 90, SDL_TOUCH_MOUSEID);
    EXPECT_EQ(Show(Step(rt, in)), "HP-");
    EXPECT_EQ(in.pointerPosition(), glm::vec2(640, 180));
    // A second finger and the real mouse are ignored while the first finger is down.
    Finger(SDL_FINGERDOWN, 2, 0.9f, 0.9f);
    Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    Finger(SDL_FINGERMOTION, 2, 0.8f, 0.8f);
    Finger(SDL_FINGERMOTION, 1, 0.25f, 0.5f);
    EXPECT_EQ(Show(Step(rt, in)), "H--");
    EXPECT_EQ(in.pointerPosition(), glm::vec2(320, 360));
    Finger(SDL_FINGERUP, 2, 0.8f, 0.8f);
    Mouse(SDL_MOUSEBUTTONUP, 10, 10);
    EXPECT_EQ(Show(Step(rt, in)), "H--");
    Finger(SDL_FINGERUP, 1, 0.25f, 0.5f);
    Mouse(SDL_MOUSEBUTTONUP, 160, 180, SDL_TOUCH_MOUSEID);
    EXPECT_EQ(Show(Step(rt, in)), "--R");
    // Then the mouse alone (window points are drawable pixels here); touches that SDL makes
    // up from the mouse do not press a second time.
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 50);
    Finger(SDL_FINGERDOWN, 0, 0.1f, 0.1f, SDL_MOUSE_TOUCHID);
    EXPECT_EQ(Show(Step(rt, in)), "HP-");
    EXPECT_EQ(in.pointerPosition(), glm::vec2(100, 50));
    Mouse(SDL_MOUSEBUTTONUP, 110, 60);
    Finger(SDL_FINGERUP, 0, 0.1f, 0.1f, SDL_MOUSE_TOUCHID);
    EXPECT_EQ(Show(Step(rt, in)), "--R");
    EXPECT_EQ(Show(Step(rt, in)), "---");
}

TEST_F(SdlInputTest, KeysAndWindowEvents) {
    int fullscreen = 0, screenshots = 0;
    std::vector<std::string> keys;
    in.onToggleFullscreen = [&] { ++fullscreen; };
    in.onScreenshot = [&] { ++screenshots; };
    in.onKey = [&](const std::string& name) { keys.push_back(name); };
    Key(SDL_SCANCODE_AC_BACK);
    Key(SDL_SCANCODE_F11);
    Key(SDL_SCANCODE_F12);
    Key(SDL_SCANCODE_GRAVE);
    Step(rt, in);
    EXPECT_TRUE(in.backPressed());
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(screenshots, 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"Back", "F11", "F12", "`"}));
    Key(SDL_SCANCODE_ESCAPE);
    Step(rt, in);
    EXPECT_TRUE(in.backPressed());
    Step(rt, in);
    EXPECT_FALSE(in.backPressed());
    EXPECT_FALSE(in.quitRequested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    Step(rt, in);
    EXPECT_TRUE(in.quitRequested());
}

}  // namespace
}  // namespace platform
