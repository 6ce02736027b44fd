// The driver through the real binary: one JSON line per command, bad input never fatal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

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
    };
    std::string input;
    for (const auto& g : garbage) input += g + "\n";
    input += "set k 7\nget k\nget absent\nquit\nget k\n";
    int code = -1;
    std::vector<std::string> lines = Drive(input, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(lines.size(), std::size(garbage) + 4);  // nothing after quit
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
