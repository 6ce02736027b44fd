// The game played by a person, as near as a machine gets: the real binary in a real X window
// (a virtual display), started as scripts/play starts it, and driven by mouse clicks, a mouse
// drag and the Escape key. Title -> menu -> Classic page -> level 1 -> a flick -> the pause
// menu -> back to the menu, with a screenshot (the game's own F12) at every step that must
// show something, and the game's log saying which scene it is in.
//
// Where to click is read from the same game run headless in this process at the window's
// size: the layout is computed the same way with or without a window.
//
// And a networked match as two players play it: a relay and two small game windows in the
// same display, met through the lobby's buttons by mouse, a few turns flicked by mouse drags,
// then one window closed by its player.
//
// Needs xvfb-run and xdotool (scripts/setup installs them); skipped without them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "bots/net_match.h"
#include "fixtures/temp_dir.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "scenes/game_scenes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

// A player closes a window with its close button: the window manager asks it to close
// (WM_DELETE_WINDOW). With no window manager in the virtual display and no such command in
// xdotool, this binary asks, when run as PAWNFLICK_E2E_CLOSE=WINDOW-ID inside the display.
// (libX11 is loaded here rather than linked: only this path needs it.)
[[maybe_unused]] const bool kCloser = [] {
    const char* window = std::getenv("PAWNFLICK_E2E_CLOSE");
    if (!window) return false;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) std::_Exit(2);
    using Open = void* (*)(const char*);
    using Intern = unsigned long (*)(void*, const char*, int);
    using Send = int (*)(void*, unsigned long, int, long, void*);
    using Flush = int (*)(void*);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Send>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XCloseDisplay"));
    void* display = open ? open(nullptr) : nullptr;
    if (!display || !intern || !send || !flush) std::_Exit(3);
    // XClientMessageEvent, laid out as Xlib's, inside an XEvent's 24 longs.
    struct ClientMessage {
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
    };
    union {
        ClientMessage message;
        long pad[24];
    } event{};
    const unsigned long target = std::strtoul(window, nullptr, 0);
    event.message.type = 33;  // ClientMessage
    event.message.window = target;
    event.message.messageType = intern(display, "WM_PROTOCOLS", 0);
    event.message.format = 32;
    event.message.data[0] = static_cast<long>(intern(display, "WM_DELETE_WINDOW", 0));
    event.message.data[1] = 0;  // CurrentTime
    const int sent = send(display, target, 0, 0, &event);
    flush(display);  // closing the display flushes the request
    std::_Exit(sent ? 0 : 4);
}();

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
    ASSERT_FALSE(::testing::Test::HasFailure());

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

// --- two real windows: a networked match met and played by mouse --------------------------

// The two ways two players meet: through the relay (Create a match / Invitation! / Accept)
// and by address (Host a match / Join / 127.0.0.1 on the keypad / Connect), then Ready.
enum class Way { Relay, Address };

// Where the player of each window clicks and drags, read from the same two games run headless
// at the windows' size, met through the same presses: each control by its path where it was
// pressed, and the first turns' flicks as each side sees its board.
struct MatchPoints {
    std::map<std::string, glm::vec2> a, b;  // a the host, b the client
    glm::vec2 hostFrom, hostTo, clientFrom, clientTo, hostFrom2, hostTo2;
};

constexpr int kSmallW = 640, kSmallH = 360;

glm::vec2 At(const platform::Json& answer) {
    const platform::Json* at = answer.Get("at");
    if (!at || at->array().size() != 2) return glm::vec2(-1);
    return {static_cast<float>(at->array()[0].number()),
            static_cast<float>(at->array()[1].number())};
}

std::pair<glm::vec2, glm::vec2> Drag(const platform::Json& answer) {
    auto pt = [&](const char* k) {
        const platform::Json* p = answer.Get(k);
        if (!p || p->array().size() != 2) return glm::vec2(-1);
        return glm::vec2(static_cast<float>(p->array()[0].number()),
                         static_cast<float>(p->array()[1].number()));
    };
    return {pt("from"), pt("to")};
}

// A driven game whose presses are noted: where on the screen each control was when pressed.
class Noting final : public net_match::Driven {
  public:
    Noting(net_match::Device& d, std::map<std::string, glm::vec2>& into) : d_(d), into_(into) {}
    platform::Json Command(const std::string& line) override {
        platform::Json r = d_.Command(line);
        if (line.rfind("press ", 0) == 0) into_[line.substr(6)] = At(r);
        return r;
    }

  private:
    net_match::Device& d_;
    std::map<std::string, glm::vec2>& into_;
};

constexpr const char* kTitleStart = "TitleCanvas/Panel/bStart";
constexpr const char* kAdClose = "ADSManager/AdCards/AdInterstitial/Card/bAdClose";
constexpr const char* kMultiplayer = "Menu/Main/bMultiplayer";
constexpr const char* kHostFlick = "PawnPlayer1 0 -0.4";  // knocks nothing off: a fault
constexpr const char* kClientFlick = "PawnEnemy5 0 0.3";
constexpr const char* kHostFlick2 = "PawnPlayer3 0 -0.4";  // another pawn: the first moved

std::string Panel(Way way) {
    return std::string(net_match::kPage) + "Choice/" +
           (way == Way::Relay ? "bWiFi" : "bWiFiDirect");
}

// The games' arguments besides their data: the window's size and the relay.
std::vector<std::string> SmallWindow(std::uint16_t relayPort) {
    return {"--window", std::to_string(kSmallW) + "x" + std::to_string(kSmallH), "--relay",
            "127.0.0.1:" + std::to_string(relayPort)};
}

MatchPoints MatchLayout(const fs::path& dir, Way way, std::uint16_t relayPort,
                        std::uint16_t directPort) {
    MatchPoints m;
    net_match::Relay relay(PAWNFLICK_RELAY_BINARY, relayPort);
    std::vector<std::string> args = SmallWindow(relayPort);
    args.insert(args.end(), {"--scene", "Title"});
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    net_match::Device a(PAWNFLICK_BINARY, (dir / "a").string(), 1, args);
    net_match::Device b(PAWNFLICK_BINARY, (dir / "b").string(), 2, args);
    Noting na(a, m.a), nb(b, m.b);
    for (Noting* d : {&na, &nb}) {
        d->Command("run 0.5");
        const platform::Json r = d->Command(std::string("press ") + kTitleStart);
        EXPECT_TRUE(r.Get("ok") && r.Get("ok")->boolean()) << r.Dump();
        d->Command("run 1");
    }
    std::string why;
    const bool met = way == Way::Relay ? net_match::MeetThroughRelay(na, nb, &why)
                                       : net_match::Meet(na, nb, directPort, &why);
    EXPECT_TRUE(met) << why;
    EXPECT_TRUE(net_match::StepBoth(a, b, 15, [&] {
        return a.Command("wait-turn 0").Dump().find("\"turn\"") != std::string::npos;
    }));
    std::tie(m.hostFrom, m.hostTo) = Drag(a.Command(std::string("aim ") + kHostFlick));
    std::tie(m.clientFrom, m.clientTo) = Drag(b.Command(std::string("aim ") + kClientFlick));
    std::tie(m.hostFrom2, m.hostTo2) = Drag(a.Command(std::string("aim ") + kHostFlick2));
    return m;
}

// Xdotool's "X Y" for a control of one window.
std::string XyOf(const std::map<std::string, glm::vec2>& points, const std::string& path) {
    const auto it = points.find(path);
    EXPECT_NE(it, points.end()) << path << " was not pressed in the layout run";
    return it == points.end() ? "0 0" : Xy(it->second);
}

// A mouse drag from `from` to `to` in window `$win` (a shell variable's name).
std::string DragIn(const std::string& win, glm::vec2 from, glm::vec2 to) {
    std::ostringstream s;
    s << "xdotool mousemove --window $" << win << " " << Xy(from) << " mousedown 1\n"
      << "for t in 1 2 3 4 5 6 7 8; do xdotool mousemove --window $" << win << " $(( "
      << int(from.x) << " + (" << int(to.x - from.x) << ") * t / 8 )) $(( " << int(from.y) << " + ("
      << int(to.y - from.y) << ") * t / 8 )); sleep 0.05; done\n"
      << "xdotool mouseup 1\n";
    return s.str();
}

// The players' clicks from the connection panels to the joining window's Ready, on `way`:
// four screenshots, the host's waiting window and the client's invitation or keypad among them.
std::string MeetingSteps(const MatchPoints& m, Way way, std::uint16_t directPort) {
    std::ostringstream s;
    if (way == Way::Relay) {
        const std::string relay = net_match::kRelay;
        s << "click $wa " << XyOf(m.a, relay + "bCreateMatch") << "\n"
          << "await \"$A\" 'OnMatchCreate' 1; shot $wa \"$A\"\n"
          << "await \"$B\" 'Invitation from' 1 150; sleep 0.3; shot $wb \"$B\"\n"
          << "click $wb " << XyOf(m.b, relay + "Invite/bInvitation") << "\n"
          << "click $wb " << XyOf(m.b, relay + "Invite/PanelInvite/bAccept") << "\n"
          << "await \"$B\" 'Joined the match of' 1 100\n";
    } else {
        const std::string direct = net_match::kDirect;
        s << "click $wa " << XyOf(m.a, direct + "HostPage/bHostMatch") << "\n"
          << "await \"$A\" 'Hosting on port " << directPort << "' 1; sleep 0.3; shot $wa \"$A\"\n"
          << "click $wb " << XyOf(m.b, direct + "bJoin") << "; sleep 0.3\n";
        // A key a finger taps, one after another.
        for (const char* k = net_match::kTypedKeys; *k; ++k)
            s << "xdotool mousemove --window $wb "
              << XyOf(m.b, direct + "KeyPadPage/Key" + std::string(1, *k))
              << " click 1; sleep 0.15\n";
        s << "sleep 0.2; shot $wb \"$B\"\n"
          << "click $wb " << XyOf(m.b, direct + "KeyPadPage/bConnect") << "\n";
    }
    s << "await \"$B\" 'The ready button is shown' 1 100; await \"$A\" 'Player found' 1 100\n"
      << "sleep 0.3; shot $wa \"$A\"; shot $wb \"$B\"\n"
      << "click $wb " << XyOf(m.b, std::string(net_match::kJoinWindow) + "bReady") << "\n";
    return s.str();
}

// A relay and two 640x360 game windows in one virtual display, started as scripts/play starts
// them; the players meet on `way` by mouse, play three turns by mouse drags on their own boards
// (host, client, host), and the client's player closes its window (WM_DELETE_WINDOW, what a
// close button sends). The host applied the three flicks and refused none; the closing game
// says it is leaving and exits within 5 s; the host is back in the menu within 3 s with the
// note; eight screenshots (F12) of the windows' size, none blank.
void PlayInTwoWindows(Way way, int portOffset) {
    if (!Have("xvfb-run") || !Have("xdotool")) GTEST_SKIP() << "needs xvfb-run and xdotool";
    fixtures::TempDir dir("window-match");
    const MatchPoints m = MatchLayout(dir.path() / "layout", way, net_match::TestPort(portOffset),
                                      net_match::TestPort(portOffset + 1));
    ASSERT_FALSE(::testing::Test::HasFailure());

    const std::uint16_t relayPort = net_match::TestPort(portOffset + 2);
    const std::uint16_t directPort = net_match::TestPort(portOffset + 3);
    const fs::path pictures = dir.path() / "pictures";
    fs::create_directories(pictures);
    const fs::path logA = dir.path() / "a" / "pawnflick.log",
                   logB = dir.path() / "b" / "pawnflick.log";
    // Set-up: both games play by address on this test's own port (the setting a player's own
    // choice of port would be), written to their stores through the driver.
    for (const char* who : {"a", "b"}) {
        fs::create_directories(dir.path() / who);
        net_match::Device setUp(PAWNFLICK_BINARY, (dir.path() / who).string(), 1,
                                {"--scene", "Title"});
        const platform::Json r = setUp.Command("set DirectPort " + std::to_string(directPort));
        ASSERT_TRUE(r.Get("ok") && r.Get("ok")->boolean()) << r.Dump();
    }
    const std::string size = std::to_string(kSmallW) + "x" + std::to_string(kSmallH);
    std::ostringstream s;
    s << "set -u\n"
      // A failed step reports what each game last said.
      << "fail() { echo \"window match: $*\" >&2; tail -n 30 \"$A\" \"$B\" >&2;"
      << " kill $relay $ga $gb 2>/dev/null; exit 1; }\n"
      << "seen() { [ -f \"$1\" ] && [ $(grep -c \"$2\" \"$1\") -ge $3 ]; }\n"
      // await LOG TEXT COUNT [TENTHS]: the game's log says TEXT COUNT times, within TENTHS/10 s.
      << "await() { for i in $(seq ${4:-300}); do seen \"$1\" \"$2\" $3 && return 0; sleep 0.1;"
      << " done; fail \"no '$2' (x$3) in $1\"; }\n"
      << "shot() { n=$(grep -c 'Screenshot saved' \"$2\"); xdotool key --window $1 F12;"
      << " await \"$2\" 'Screenshot saved' $((n + 1)); }\n"
      << "click() { xdotool mousemove --window $1 $2 $3 click 1; sleep 0.4; }\n"
      << "A='" << logA.string() << "'; B='" << logB.string() << "'\n"
      << "export SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null XDG_PICTURES_DIR='" << pictures.string()
      << "'\n"
      << "'" << PAWNFLICK_RELAY_BINARY << "' --port " << relayPort
      << " --bind 127.0.0.1 --log-level warning 2>/dev/null &\n"
      << "relay=$!\n"
      // Two players' games as scripts/play starts them, each told where the relay is.
      << "start() { '" << PAWNFLICK_BINARY << "' --data-dir \"$1\" --window " << size
      << " --relay 127.0.0.1:" << relayPort << " --seed $2 2>/dev/null & }\n"
      << "start '" << (dir.path() / "a").string() << "' 1; ga=$!\n"
      << "wa=$(timeout 20 xdotool search --sync --onlyvisible --pid $ga | head -1)\n"
      << "[ -n \"$wa\" ] || fail 'no window A'\n"
      << "xdotool windowmove $wa 0 0\n"
      << "start '" << (dir.path() / "b").string() << "' 2; gb=$!\n"
      << "wb=$(timeout 20 xdotool search --sync --onlyvisible --pid $gb | head -1)\n"
      << "[ -n \"$wb\" ] || fail 'no window B'\n"
      << "xdotool windowmove $wb " << kSmallW + 20 << " 0\n"
      << "for w in a b; do\n"
      << "  if [ $w = a ] ; then win=$wa; log=$A; else win=$wb; log=$B; fi\n"
      << "  await \"$log\" 'Scene Title loaded' 1; sleep 0.5\n"
      << "  click $win " << XyOf(m.a, kTitleStart) << "\n"
      << "done\n"
      << "for w in a b; do\n"
      << "  if [ $w = a ] ; then win=$wa; log=$A; else win=$wb; log=$B; fi\n"
      << "  await \"$log\" 'Scene MainMenu loaded' 1\n"
      << "done\n"
      << "sleep 2.5\n"
      << "click $wa " << XyOf(m.a, kAdClose) << "; click $wb " << XyOf(m.b, kAdClose) << "\n"
      << "click $wa " << XyOf(m.a, kMultiplayer) << "; click $wb " << XyOf(m.b, kMultiplayer)
      << "\n"
      << "sleep 0.4\n"
      << "click $wa " << XyOf(m.a, Panel(way)) << "; click $wb " << XyOf(m.b, Panel(way)) << "\n"
      << "sleep 0.4; shot $wa \"$A\"\n"
      << MeetingSteps(m, way, directPort)
      << "await \"$A\" 'Scene Multiplayer loaded' 1 100; await \"$B\" 'Scene Multiplayer loaded' 1 "
         "100\n"
      // Player 1's turn opens 1.5 s into the round: a flick that knocks nothing off, a fault.
      << "await \"$A\" 'StartRound' 1; sleep 2.5\n"
      << DragIn("wa", m.hostFrom, m.hostTo) << "await \"$B\" 'RpcPlayAnimation: 3' 1 150; sleep 3\n"
      << "shot $wb \"$B\"\n"
      // Player 2's turn, on the client's own board: its flick, another fault.
      << DragIn("wb", m.clientFrom, m.clientTo)
      << "await \"$A\" 'RpcPlayAnimation: 4' 1 150; sleep 3\n"
      << DragIn("wa", m.hostFrom2, m.hostTo2)
      << "await \"$A\" 'RpcPlayAnimation: 3' 2 150; sleep 0.5\n"
      << "shot $wa \"$A\"\n"
      // Player 2 closes the window.
      << "PAWNFLICK_E2E_CLOSE=$wb \"$SELF\" || fail 'could not ask window B to close'\n"
      << "await \"$B\" 'Leaving the match' 1 50\n"
      << "await \"$A\" 'Scene MainMenu loaded' 2 30\n"
      << "sleep 0.3; shot $wa \"$A\"\n"
      << "for i in $(seq 50); do kill -0 $gb 2>/dev/null || break; sleep 0.1; done\n"
      << "kill -0 $gb 2>/dev/null && fail 'window B closed but its game runs on'\n"
      << "kill $ga $relay; wait $ga $relay 2>/dev/null\n"
      << "exit 0\n";
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path script = dir.path() / "steps.sh";
    std::ofstream(script) << s.str();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "SELF='" + self + "' xvfb-run -a -s '-screen 0 " +
                            std::to_string(2 * kSmallW + 40) + "x" + std::to_string(kSmallH + 40) +
                            "x24' bash '" + script.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << s.str();

    auto lines = [](const fs::path& log, const std::string& what) {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
        return n;
    };
    // The host applied three flicks, two of its own player's and the client's, and refused none.
    EXPECT_EQ(lines(logA, "PlayerTurned True"), 3);
    EXPECT_EQ(lines(logA, "ignored"), 0);
    EXPECT_EQ(lines(logA, "The other player left"), 1);
    EXPECT_EQ(lines(logB, "Leaving the match: the game is closing"), 1);
    // The screenshots: A's panel, A waiting, B's invitation or keypad, both in the lobby, B's
    // turn, A after the turns, A back in the menu with the note.
    std::vector<fs::path> shots;
    for (const fs::path& log : {logA, logB}) {
        std::ifstream in(log);
        const std::regex shotLine("Screenshot saved: (.+)$");
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, shotLine)) shots.push_back(match[1].str());
        }
    }
    EXPECT_EQ(shots.size(), 8u);
    // PAWNFLICK_WINDOW_SHOTS=DIR keeps the screenshots there, to look at them.
    const std::string name = way == Way::Relay ? "relay" : "address";
    if (const char* keep = std::getenv("PAWNFLICK_WINDOW_SHOTS"))
        for (std::size_t i = 0; i < shots.size(); ++i)
            fs::copy_file(shots[i], fs::path(keep) / (name + std::to_string(i + 1) + ".png"),
                          fs::copy_options::overwrite_existing);
    for (const fs::path& shot : shots) {
        const Picture pic = Read(shot);
        ASSERT_TRUE(pic.read) << shot;
        EXPECT_EQ(pic.width, kSmallW) << shot;
        EXPECT_GT(pic.spread, 8.0) << shot << " looks blank";
    }
}

TEST(WindowTest, TwoPlayersMeetThroughTheRelayPlayByMouseAndOneClosesItsWindow) {
    PlayInTwoWindows(Way::Relay, 30);
}

TEST(WindowTest, TwoPlayersMeetByAddressPlayByMouseAndOneClosesItsWindow) {
    PlayInTwoWindows(Way::Address, 34);
}

}  // namespace
