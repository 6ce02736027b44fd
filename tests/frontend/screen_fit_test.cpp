// Every shape of screen sees the whole board: a phone held upright, the reference 16:9, and
// windows wider than that, which once cropped the far pawns and the near edge. Upright, the
// board fills the width below the HUD; it once sat small in the middle of the felt.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/driver.h"
#include "core/camera_fit.h"
#include "fixtures/driven_game.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/tuning.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "scenes/game_scenes.h"
#include "services/ads_layout.h"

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

struct Game {
    explicit Game(int width, int height)
        : options(fixtures::DrivenGameOptions(width, height)),
          app(options, scenes::DescribeGame()) {}
    app::Options options;
    app::App app;
};

// The lowest edge of the HUD's top rows: every button shown in the upper part of the screen.
float HudBottom(platform::GameObject& o, float height) {
    float bottom = 0.0f;
    if (!o.activeInHierarchy()) return bottom;
    for (platform::Transform* child : o.transform().children())
        bottom = std::max(bottom, HudBottom(child->gameObject(), height));
    if (o.GetComponent<platform::Selectable>() && platform::ui::IsShown(o)) {
        const glm::vec4 b = platform::ui::FrameOf(o).ScreenBounds();
        if (b.y + b.w < 0.4f * height) bottom = std::max(bottom, b.y + b.w);
    }
    return bottom;
}

TEST(ScreenFitTest, UprightTheBoardFillsTheWidthBelowTheHud) {
    const int width = 540, height = 960;
    const struct {
        const char* load;
        bool playerTwo;  // seen from the far edge, as the networked match's client sees it
    } cases[] = {{"Classic 1", false}, {"Classic 1", true}, {"Battle 1", false},
                 {"Quest_1", false},   {"TheOne", false},   {"Challenges 1", false}};
    for (const auto& c : cases) {
        const std::string where =
            std::string(c.load) + (c.playerTwo ? " from player 2's side" : "");
        Game g(width, height);
        ASSERT_EQ(g.app.Init(), "") << where;
        app::Driver driver(g.app);
        driver.Handle(std::string("load ") + c.load);
        platform::World& world = g.app.runtime().world();
        platform::Camera* cam = platform::Camera::Main(world);
        ASSERT_NE(cam, nullptr) << where;
        driver.Handle("run 0.1");
        // The client goes round the board once the match has started.
        if (c.playerTwo) {
            const glm::vec3 p = cam->transform().position();
            cam->transform().SetPosition({-p.x, p.y, -p.z});
            cam->transform().LookAt({0.0f, 0.0f, 0.6f});
        }
        driver.Handle("run 0.1");
        float hud = 0.0f;
        for (platform::GameObject* root : world.Roots())
            hud = std::max(hud, HudBottom(*root, static_cast<float>(height)));
        EXPECT_GT(hud, 0.0f) << where << ": no HUD buttons found";
        platform::GameObject* board = world.Find("Board");
        ASSERT_NE(board, nullptr) << where;
        glm::vec3 lo, hi;
        board->GetComponent<platform::MeshRenderer>()->WorldBounds(lo, hi);
        float left = width, right = 0.0f;
        for (float x : {lo.x, hi.x})
            for (float y : {lo.y, hi.y})
                for (float z : {lo.z, hi.z}) {
                    const glm::vec3 p = cam->WorldToScreenPoint({x, y, z});
                    EXPECT_GT(p.z, 0.0f) << where;
                    EXPECT_GE(p.x, 0.0f) << where;
                    EXPECT_LE(p.x, static_cast<float>(width)) << where;
                    EXPECT_GT(p.y, hud) << where << ": a corner under the HUD";
                    EXPECT_LE(p.y, static_cast<float>(height)) << where;
                    left = std::min(left, p.x);
                    right = std::max(right, p.x);
                }
        // Battle frames its star rows beside the board too, so its board is a little narrower.
        const float least = std::string(c.load) == "Battle 1" ? 0.75f : 0.9f;
        EXPECT_GE((right - left) / width, least) << where;
    }
}

TEST(ScreenFitTest, TheFarEdgeStaysBelowTheBannerStripOnEveryShape) {
    // The strip across the top (the banner's) once hid the far edge and the pawns standing
    // there on a wide screen. The far corners, with a pawn's height on them, lie below it;
    // the near corners stay on the screen; upright, the board fills the width as before.
    const struct {
        int width, height;
    } screens[] = {{1280, 720}, {844, 390}, {640, 360}, {1200, 450}, {2560, 720}, {390, 844}};
    for (const auto& s : screens) {
        const std::string where = std::to_string(s.width) + "x" + std::to_string(s.height);
        Game g(s.width, s.height);
        ASSERT_EQ(g.app.Init(), "") << where;
        app::Driver driver(g.app);
        driver.Handle("load Classic 1");
        driver.Handle("run 0.1");
        platform::Camera* cam = platform::Camera::Main(g.app.runtime().world());
        ASSERT_NE(cam, nullptr) << where;
        const float strip =
            ads::kBannerHeight *
            platform::CanvasScaler().ScaleFor(cam->pixelSize(), g.app.runtime().screen().dpiScale);
        const float h = platform::tuning::kBoardSize * 0.5f;
        const float top = platform::tuning::kBoardTop + platform::tuning::kPawnHeight;
        for (float x : {-h, h}) {
            // The far edge is the one away from the camera (the top of the screen).
            const glm::vec3 far = cam->WorldToScreenPoint({x, top, h});
            const glm::vec3 near = cam->WorldToScreenPoint({x, platform::tuning::kBoardTop, -h});
            EXPECT_GT(far.y, strip) << where << ": a far corner under the strip";
            EXPECT_LE(near.y, static_cast<float>(s.height)) << where;
            EXPECT_GE(std::min(far.x, near.x), 0.0f) << where;
            EXPECT_LE(std::max(far.x, near.x), static_cast<float>(s.width)) << where;
        }
    }
}

TEST(ScreenFitTest, ADriverFlickIsTheSameShotOnEveryShapeOfScreen) {
    // The drag goes through the screen, whose framing differs with its shape; the shot it
    // gives must not, to the last bit, or stored solutions would replay differently on
    // another camera.
    const struct {
        float dx, dz;
    } drags[] = {{0.8123f, -1.1357f}, {-1.3071f, 0.4419f}, {0.0313f, 2.4f}};
    for (const auto& d : drags) {
        std::optional<glm::vec3> first;
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{844, 390}, std::pair{2560, 720},
                                   std::pair{390, 844}}) {
            const std::string where = std::to_string(w) + "x" + std::to_string(h) + " drag " +
                                      std::to_string(d.dx) + "," + std::to_string(d.dz);
            Game g(w, h);
            ASSERT_EQ(g.app.Init(), "") << where;
            app::Driver driver(g.app);
            driver.Handle("load Classic 1");
            driver.Handle("press Tutorial/Overlay/Panel/bTutorialOk");
            driver.Handle("wait-turn");
            const std::string answer =
                driver.Handle("flick Player2 " + std::to_string(d.dx) + " " + std::to_string(d.dz));
            ASSERT_NE(answer.find("\"ok\":true"), std::string::npos) << where << answer;
            platform::GameObject* pawn = g.app.runtime().world().Find("Player2");
            ASSERT_NE(pawn, nullptr) << where;
            const glm::vec3 v = pawn->GetComponent<platform::Rigidbody>()->velocity();
            ASSERT_GT(glm::length(v), 1.0f) << where;
            if (!first) first = v;
            EXPECT_EQ(v.x, first->x) << where;
            EXPECT_EQ(v.z, first->z) << where;
        }
    }
}

}  // namespace
