// The driver through the real binary: one JSON line per command, bad input never fatal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "fixtures/temp_dir.h"
#include "platform/store.h"
#include "scenes/game_scenes.h"

namespace {

// Runs `pawnflick --headless --drive` with `input` on stdin; returns its stdout lines.
std::vector<std::string> Drive(const std::string& input, int* exitCode = nullptr,
                               const std::string& flags = "") {
    const fixtures::TempDir temp("driver");
    const std::filesystem::path& dir = temp.path();
    const std::filesystem::path in = dir / "in.txt";
    std::ofstream(in) << input;
    std::string cmd = std::string(PAWNFLICK_BINARY) + " --headless --drive " + flags +
                      " --data-dir " + (dir / "data").string() + " < " + in.string() +
                      " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    if (exitCode) *exitCode = WEXITSTATUS(status);
    std::vector<std::string> lines;
    std::istringstream s(out);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80                 ? 1
                              : c >= 0xC2 && c <= 0xDF ? 2
                              : (c & 0xF0) == 0xE0     ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        if (n == 3 && c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return false;
        i += n;
    }
    return true;
}

TEST(DriverTest, AnswersEveryLineEvenGarbageAndKeepsGoing) {
    const std::string garbage[] = {
        "",
        "frobnicate",
        "run",
        "run -5",
        "run nan",
        "run 1e308",
        "flick",
        "flick Pawn1 x 0",
        "touch sideways 1 2",
        "get",
        "set a b",
        "set k 99999999999",
        "load",
        "load NoSuchScene",
        "wait-turn abc",
        std::string(10000, 'x'),
        "\x01\x02\xff\xfe",
        "load \xff\xfe\xc0",
        "set \xed\xa0\x80 x",
    };
    std::string input;
    for (const auto& g : garbage) input += g + "\n";
    input += "set k 7\nget k\nget absent\nquit\nget k\n";
    int code = -1;
    std::vector<std::string> lines = Drive(input, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(lines.size(), std::size(garbage) + 4);  // nothing after quit
    for (const std::string& l : lines) EXPECT_TRUE(ValidUtf8(l)) << l;
    for (std::size_t i = 0; i < std::size(garbage); ++i)
        EXPECT_EQ(lines[i].rfind("{\"ok\":false,\"error\":", 0), 0u)
            << "line " << i << ": " << lines[i];
    EXPECT_EQ(lines[std::size(garbage)], R"({"ok":true,"key":"k","value":7})");
    EXPECT_EQ(lines[std::size(garbage) + 1], R"({"ok":true,"key":"k","value":7})");
    EXPECT_EQ(lines[std::size(garbage) + 2], R"({"ok":true,"key":"absent","value":0})");
}

TEST(DriverTest, StateAndRunReportSceneAndTime) {
    std::vector<std::string> lines = Drive("load TheOne\nrun 0.5\nstate\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(R"("scene":"TheOne")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("time":0.51666)"), std::string::npos) << lines[1];  // 1 + 30 frames
    for (const char* field :
         {"\"globals\":", "\"controller\":", "\"objects\":", "\"hud\":", "\"log\":"})
        EXPECT_NE(lines[2].find(field), std::string::npos) << field;
}

// The driver's commands right after a scene change or a level change the game made itself:
// the objects of the old level or scene are gone, and nothing may still reach them.
TEST(DriverTest, CommandsAfterTheGameChangedLevelOrSceneItself) {
    auto solution = [](const std::string& name, bool stateAfterEach) {
        std::ifstream file(std::string(PAWNFLICK_SOURCE_DIR) + "/assets/solutions/" + name);
        std::string out;
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line[0] != '#')
                out += line + (stateAfterEach ? "\nstate\n" : "\n");
        return out;
    };
    std::string betweenLevels;  // Time Attack's pause between level 1 cleared and level 2
    for (int i = 0; i < 40; ++i) betweenLevels += "run 0.1\nstate\n";
    const std::pair<const char*, std::string> cases[] = {
        {"Time Attack between two levels", solution("TimeAttack_1.txt", true) + betweenLevels},
        {"load after a quest level won",
         solution("Quest_1.txt", false) + "load Classic 1\nrun 1\nstate\n"},
    };
    for (const auto& [what, input] : cases) {
        int code = -1;
        const std::vector<std::string> lines = Drive(input + "quit\n", &code);
        EXPECT_EQ(code, 0) << what;
        ASSERT_FALSE(lines.empty()) << what;
        for (const std::string& l : lines)
            ASSERT_EQ(l.rfind("{\"ok\":true", 0), 0u) << what << ": " << l.substr(0, 200);
    }
}

// A load while the old scene has time stopped (Classic's first-run tutorial, a pause menu)
// starts the new scene running.
TEST(DriverTest, LoadFromAScenePausedStartsTheNextRunning) {
    for (const char* pause : {"load Classic 1", "load TheOne 1\npress HUD/bPause"}) {
        const std::vector<std::string> lines =
            Drive(std::string(pause) + "\nrun 1\nload Battle 11\nrun 1\nstate\n");
        ASSERT_GE(lines.size(), 3u) << pause;
        const std::string& state = lines.back();
        EXPECT_NE(state.find(R"("timeScale":1)"), std::string::npos) << pause;
        EXPECT_NE(state.find(R"("time":1.0)"), std::string::npos)
            << pause << ": " << state.substr(0, 200);
    }
}

TEST(DriverTest, AFreshGameStartsOnTheTitleUnlessTheSceneIsGiven) {
    std::vector<std::string> lines = Drive("state\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("scene":"Title","buildIndex":0)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("SFX_ON":1)"), std::string::npos);
    EXPECT_NE(lines[0].find(R"("Music_ON":1)"), std::string::npos);
    EXPECT_EQ(lines[0].find("Shadows_OFF"), std::string::npos);
    lines = Drive("state\n", nullptr, "--scene Classic --level 2");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("scene":"Classic")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("round":2)"), std::string::npos);
}

// Progress that cannot be saved is never answered as saved: on a read-only store (opened as
// an ordinary user: root ignores file modes, so the game runs in a child that drops to
// nobody) `set` answers ok:false with the reason, and the value still reads back this run.
TEST(DriverTest, WriteThatCannotBeSavedAnswersNotOk) {
    namespace fs = std::filesystem;
    fixtures::TempDir dir("driver-readonly");
    {
        app::HeadlessGame game(scenes::DescribeGame(), "", dir.path().string());
        ASSERT_EQ(game.Command("set Classic_1 4"), R"({"ok":true,"key":"Classic_1","value":4})");
    }
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != "pawnflick.log")
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path() / "pawnflick.log", fs::perms::all);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::string out;
        {
            app::HeadlessGame game(scenes::DescribeGame(), "", dir.path().string());
            for (const char* command : {"get Classic_1", "set Classic_2 3", "get Classic_2"})
                out += game.Command(command) + "\n";
        }
        if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[1024];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::permissions(dir.path(), fs::perms::all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(
        out,
        R"({"ok":true,"key":"Classic_1","value":4})"
        "\n"
        R"({"ok":false,"key":"Classic_2","value":3,"error":"progress cannot be saved: the progress file is read-only"})"
        "\n"
        R"({"ok":true,"key":"Classic_2","value":3})"
        "\n");
}

TEST(CommandLineTest, BadFlagsExitTwoWithOneLine) {
    // A scene or level the game lacks is refused before any window opens: one line, no
    // renderer's greeting before it.
    for (const char* flags :
         {"--bogus", "--level", "--level zero", "--lang fr", "--window 10", "--help=1",
          "--scene Nope", "--scene", "--scene --level 3", "--level 99", "--scene Battle --level 5",
          "--scene Classic --level 13", "--scene MainMenu --level 1",
          "--scene Quest_3 --level 4"}) {
        std::string cmd = std::string(PAWNFLICK_BINARY) + " " + flags + " 2>&1 >/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string err;
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) err.append(buf, n);
        int status = ::pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), 2) << flags;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << flags << ": " << err;
    }
}

// Without --seed every start plays differently and logs the seed it chose; that seed plays the
// same game again (the driver, like every test, stays on seed 1 unless given one).
TEST(CommandLineTest, EachStartHasItsOwnLoggedSeedThatReplaysTheSameNames) {
    auto loggedSeed = [] {
        const fixtures::TempDir temp("seed");
        const std::string cmd = std::string(PAWNFLICK_BINARY) +
                                " --headless --frames 2 --data-dir " +
                                (temp.path() / "data").string() + " 2>&1 >/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string err;
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) err.append(buf, n);
        EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0) << err;
        const auto at = err.find("seed ");
        return at == std::string::npos ? std::string()
                                       : err.substr(at + 5, err.find('\n', at) - at - 5);
    };
    const std::string first = loggedSeed(), second = loggedSeed();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);

    auto name = [](const std::string& flags) {
        const std::vector<std::string> lines =
            Drive("load MainMenu\nrun 1\nstate\n", nullptr, flags);
        const std::string& state = lines.empty() ? std::string() : lines.back();
        const auto at = state.find("\"playerName\":\"");
        return at == std::string::npos ? std::string()
                                       : state.substr(at, state.find('"', at + 14) - at);
    };
    const std::string named = name("--seed " + first);
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(name("--seed " + first), named);
    EXPECT_EQ(name(""), name("--seed 1"));
    EXPECT_NE(name("--seed 1"), name("--seed 2"));
}

// Quality tiers change pixels only: a level played with a GL renderer at the lowest and the
// highest tier ends exactly where the headless game does.
TEST(DriverTest, QualityTiersLeaveThePlayUnchanged) {
    std::ifstream in(std::string(PAWNFLICK_TEST_DATA) + "/../../assets/solutions/Classic_1.txt");
    std::string script((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(script.empty());
    script += "\nrun 2\nstate\n";
    auto finalState = [&](const std::string& flags) {
        std::vector<std::string> lines = Drive(script, nullptr, flags);
        std::string last = lines.empty() ? std::string() : lines.back();
        return last.substr(0, last.find("\"log\":"));  // the log names the renderer
    };
    const fixtures::TempDir temp("quality");
    // A small window (the pixels do not matter here, only that a GL renderer draws them),
    // and the same size headless: flicks are aimed in screen pixels.
    const std::string size = " --window 128x96";
    const std::string shot = size + " --screenshot " + (temp.path() / "x.png").string();
    std::string headless = finalState(size);
    ASSERT_NE(headless.find("\"objects\""), std::string::npos) << headless;
    EXPECT_EQ(finalState(shot + " --quality low"), headless);
    EXPECT_EQ(finalState(shot + " --quality high"), headless);
}

}  // namespace
