// The game played by a person, as near as a machine gets: the real binary in a real X window
// (a virtual display), started as scripts/play starts it, and driven by mouse clicks, a mouse
// drag and the Escape key. Title -> menu -> Classic page -> level 1 -> a flick -> the pause
// menu -> back to the menu, with a screenshot (the game's own F12) at every step that must
// show something, and the game's log saying which scene it is in.
//
// Where to click is read from the same game run headless in this process at the window's
// size: the layout is computed the same way with or without a window.
//
// Needs xvfb-run and xdotool (scripts/setup installs them); skipped without them.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "fixtures/temp_dir.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "scenes/game_scenes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Screen points of the things the player touches, from a headless run of the same layout.
struct Points {
    glm::vec2 start, adClose, classic, level1, tutorialOk, pawnFrom, pawnTo, pauseMenuButton;
};

glm::vec2 Centre(app::HeadlessGame& g, const std::string& path) {
    platform::GameObject* o = g.runtime().world().Find(path);
    EXPECT_NE(o, nullptr) << path;
    return o ? o->GetComponent<platform::RectTransform>()->ScreenCenter() : glm::vec2(-1);
}

std::vector<float> Numbers(const std::string& json, const std::string& key) {
    std::vector<float> out;
    const auto at = json.find("\"" + key + "\":[");
    if (at == std::string::npos) return out;
    std::istringstream in(json.substr(at + key.size() + 4));
    for (float v; in >> v;) {
        out.push_back(v);
        if (in.peek() != ',') break;
        in.get();
    }
    return out;
}

Points Layout() {
    Points p;
    app::HeadlessGame g(scenes::DescribeGame());
    auto ok = [&](const std::string& c) {
        const std::string r = g.Command(c);
        EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << c << ": " << r;
        return r;
    };
    ok("load Title");
    p.start = Centre(g, "TitleCanvas/Panel/bStart");
    ok("load MainMenu");
    ok("run 2.2");
    p.adClose = Centre(g, "ADSManager/AdCards/AdInterstitial/Card/bAdClose");
    ok("press ADSManager/AdCards/AdInterstitial/Card/bAdClose");
    p.classic = Centre(g, "Menu/Main/bClassic");
    ok("press Menu/Main/bClassic");
    ok("run 0.5");
    p.level1 = Centre(g, "Menu/mClassic/Levels/Content/Page1/Button_1");
    ok("load Classic 1");
    ok("run 0.1");
    p.tutorialOk = Centre(g, "Tutorial/Overlay/Panel/bTutorialOk");
    ok("press Tutorial/Overlay/Panel/bTutorialOk");
    ok("wait-turn");
    // A full-strength shot of the middle pawn straight up the board.
    const std::string flick = ok("flick Player2 0 -2");
    const std::vector<float> from = Numbers(flick, "from"), to = Numbers(flick, "to");
    if (from.size() == 2 && to.size() == 2) {
        p.pawnFrom = {from[0], from[1]};
        p.pawnTo = {to[0], to[1]};
    }
    ok("back");
    p.pauseMenuButton = Centre(g, "PauseMenu/Panel/bMenu");
    return p;
}

std::string Xy(glm::vec2 v) {
    return std::to_string(static_cast<int>(v.x)) + " " + std::to_string(static_cast<int>(v.y));
}

// Mean and spread of a screenshot's brightness: a blank frame has no spread at all.
struct Picture {
    bool read = false;
    int width = 0, height = 0;
    double mean = 0, spread = 0;
    std::vector<unsigned char> pixels;
};

Picture Read(const fs::path& file) {
    Picture p;
    int n = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &p.width, &p.height, &n, 3);
    if (!data) return p;
    p.read = true;
    p.pixels.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 3);
    stbi_image_free(data);
    double sum = 0, sq = 0;
    const std::size_t count = p.pixels.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = (p.pixels[i * 3] + p.pixels[i * 3 + 1] + p.pixels[i * 3 + 2]) / 3.0;
        sum += v;
        sq += v * v;
    }
    p.mean = sum / static_cast<double>(count);
    p.spread = std::sqrt(std::max(0.0, sq / static_cast<double>(count) - p.mean * p.mean));
    return p;
}

// The share of pixels that differ clearly between two screenshots of one size.
double Changed(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
        if (d > 30) ++changed;
    }
    return static_cast<double>(changed) / static_cast<double>(a.pixels.size() / 3);
}

TEST(WindowTest, APersonCanPlayFromTheTitleToAFlickAndBackToTheMenu) {
    if (!Have("xvfb-run") || !Have("xdotool")) GTEST_SKIP() << "needs xvfb-run and xdotool";
    const Points p = Layout();
    ASSERT_FALSE(HasFailure());

    fixtures::TempDir dir("window");
    const fs::path data = dir.path() / "data", pictures = dir.path() / "pictures";
    fs::create_directories(pictures);
    const fs::path log = data / "pawnflick.log";
    // The steps, run inside the virtual display: each waits for the game to say (in its log)
    // that the scene it needs is there before it clicks.
    std::ostringstream s;
    s << "set -u\n"
      << "log='" << log.string() << "'\n"
      << "fail() { echo \"window test: $*\" >&2; kill $game 2>/dev/null; exit 1; }\n"
      << "seen() { [ -f \"$log\" ] && [ $(grep -c \"$1\" \"$log\") -ge $2 ]; }\n"
      << "await() { for i in $(seq 300); do seen \"$1\" $2 && return 0; sleep 0.1; done;"
      << " fail \"no '$1' (x$2) in the log\"; }\n"
      << "shot() { n=$(grep -c 'Screenshot saved' \"$log\"); xdotool key --window $win F12;"
      << " await 'Screenshot saved' $((n + 1)); }\n"
      << "click() { xdotool mousemove --window $win $1 $2 click 1; sleep 0.3; }\n"
      << "export SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null XDG_PICTURES_DIR='" << pictures.string()
      << "'\n"
      // As scripts/play starts it: the plain binary, no flags but where its data goes.
      << "'" << PAWNFLICK_BINARY << "' --data-dir '" << data.string() << "' --window " << kWidth
      << "x" << kHeight << " 2>/dev/null &\n"
      << "game=$!\n"
      << "win=$(timeout 20 xdotool search --sync --onlyvisible --name Pawnflick | head -1)\n"
      << "[ -n \"$win\" ] || fail 'no window'\n"
      << "await 'Scene Title loaded' 1; sleep 0.5; shot\n"
      << "click " << Xy(p.start) << "\n"
      << "await 'Scene MainMenu loaded' 1; sleep 2.5\n"
      << "click " << Xy(p.adClose) << "\n"
      << "shot\n"
      << "click " << Xy(p.classic) << "\n"
      << "sleep 0.6; shot\n"
      << "click " << Xy(p.level1) << "\n"
      << "await 'Scene Classic loaded' 1; sleep 0.5\n"
      << "click " << Xy(p.tutorialOk) << "\n"
      << "sleep 4; shot\n"
      // The flick: press on the pawn, drag back away from it, let go.
      << "xdotool mousemove --window $win " << Xy(p.pawnFrom) << " mousedown 1\n"
      << "for t in 1 2 3 4 5 6 7 8; do xdotool mousemove --window $win"
      << " $(( " << int(p.pawnFrom.x) << " + (" << int(p.pawnTo.x - p.pawnFrom.x) << ") * t / 8 ))"
      << " $(( " << int(p.pawnFrom.y) << " + (" << int(p.pawnTo.y - p.pawnFrom.y) << ") * t / 8 ));"
      << " sleep 0.05; done\n"
      << "xdotool mouseup 1\n"
      << "sleep 2; shot\n"
      << "xdotool key --window $win Escape\n"
      << "sleep 0.5; shot\n"
      << "click " << Xy(p.pauseMenuButton) << "\n"
      << "await 'Scene MainMenu loaded' 2; sleep 0.6; shot\n"
      << "kill $game; wait $game 2>/dev/null\n"
      << "exit 0\n";
    const fs::path script = dir.path() / "steps.sh";
    std::ofstream(script) << s.str();
    const std::string cmd = "xvfb-run -a -s '-screen 0 " + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + "x24' bash '" + script.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << s.str();

    // The log: the scenes in the order a player walks them, and the screenshots' files.
    std::ifstream in(log);
    std::vector<std::string> scenes;
    std::vector<fs::path> shots;
    const std::regex sceneLine("Scene (\\S+) loaded"), shotLine("Screenshot saved: (.+)$");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, sceneLine)) scenes.push_back(m[1]);
        if (std::regex_search(line, m, shotLine)) shots.push_back(m[1].str());
    }
    EXPECT_EQ(scenes, (std::vector<std::string>{"Title", "MainMenu", "Classic", "MainMenu"}));
    ASSERT_EQ(shots.size(), 7u);
    const char* steps[] = {"title",           "menu",       "Classic page", "level 1",
                           "after the flick", "pause menu", "menu again"};
    // PAWNFLICK_WINDOW_SHOTS=DIR keeps the screenshots there, to look at them.
    if (const char* keep = std::getenv("PAWNFLICK_WINDOW_SHOTS"))
        for (std::size_t i = 0; i < shots.size(); ++i)
            fs::copy_file(shots[i], fs::path(keep) / ("step" + std::to_string(i + 1) + ".png"),
                          fs::copy_options::overwrite_existing);
    std::vector<Picture> seen;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        Picture pic = Read(shots[i]);
        ASSERT_TRUE(pic.read) << steps[i] << ": " << shots[i];
        EXPECT_EQ(pic.width, kWidth) << steps[i];
        EXPECT_EQ(pic.height, kHeight) << steps[i];
        EXPECT_GT(pic.spread, 8.0) << steps[i] << " looks blank";
        seen.push_back(std::move(pic));
    }
    // Each step shows something new: the menu is not the title, the page not the main screen,
    // the table not the page; the flick moved pawns; the pause menu dims the table.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(Changed(seen[i - 1], seen[i]), 0.002) << steps[i - 1] << " -> " << steps[i];
    EXPECT_LT(seen[5].mean, seen[4].mean) << "the pause menu dims the table";
}

}  // namespace
