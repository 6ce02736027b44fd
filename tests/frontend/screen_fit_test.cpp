// Every shape of screen sees the whole board: a phone held upright, the reference 16:9, and
// windows wider than that, which once cropped the far pawns and the near edge.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "app/driver.h"
#include "platform/physics/tuning.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "scenes/game_scenes.h"

namespace {

TEST(ScreenFitTest, TheWholeBoardIsInViewWhateverTheWindowsShape) {
    const struct {
        int width, height;
    } screens[] = {{1280, 720}, {540, 960}, {1200, 450}, {2560, 720}, {800, 800}};
    for (const auto& s : screens) {
        app::Options o;
        o.headless = true;
        o.drive = true;
        o.ephemeral = true;
        o.noFirstScene = true;
        o.windowWidth = s.width;
        o.windowHeight = s.height;
        app::App game(o, scenes::DescribeGame());
        ASSERT_EQ(game.Init(), "");
        app::Driver driver(game);
        driver.Handle("load Classic 1");
        driver.Handle("run 0.1");
        platform::Camera* cam = platform::Camera::Main(game.runtime().world());
        ASSERT_NE(cam, nullptr);
        const float h = platform::tuning::kBoardSize * 0.5f;
        for (float x : {-h, h})
            for (float z : {-h, h}) {
                const glm::vec3 p = cam->WorldToScreenPoint({x, platform::tuning::kBoardTop, z});
                const std::string where = std::to_string(s.width) + "x" + std::to_string(s.height) +
                                          " corner " + std::to_string(x) + "," + std::to_string(z);
                EXPECT_GT(p.z, 0.0f) << where;
                EXPECT_GE(p.x, 0.0f) << where;
                EXPECT_LE(p.x, static_cast<float>(s.width)) << where;
                EXPECT_GE(p.y, 0.0f) << where;
                EXPECT_LE(p.y, static_cast<float>(s.height)) << where;
            }
    }
}

}  // namespace
