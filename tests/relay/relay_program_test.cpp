// pawnflick-relay as an operator meets it: its flags, its answer to a bad one, and a real
// process serving a match request and stopping cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "relay_fixture.h"

namespace {

using namespace relaytest;

// The -1 marks a result that was never filled in, because Wait yields an exit code of 0 to 255 or
// 128 plus a signal number.
struct Finished {
    int exitCode = -1;
    std::string out, err;
};

/// Starts the relay with `args`, stdout and stderr into files; returns its pid.
pid_t Start(const std::vector<std::string>& args, const std::string& outFile,
            const std::string& errFile) {
    // The child redirects its own streams before it becomes the relay, so the parent's test output
    // stays on its terminal. The parent gets the pid at once and has to pass it to Wait, or the
    // ended child stays behind as a zombie.
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(outFile.c_str(), "w", stdout);
        std::freopen(errFile.c_str(), "w", stderr);
        // By convention argv[0] is the program itself. The pointers borrow from `args`, which
        // stays alive until execv replaces the process, and execv needs the closing null to find
        // the end.
        std::vector<char*> argv{const_cast<char*>(PAWNFLICK_RELAY_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PAWNFLICK_RELAY_BINARY, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 can't be mistaken for the 0 or 2 the tests expect.
        _exit(127);
    }
    return pid;
}

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// search in the caller.
std::string Slurp(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Blocks until the child ends. A death by signal is mapped as shells do it: an unhandled SIGTERM
// (15) gives 143, so a 0 after SIGTERM means the process caught it and exited by itself.
int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Finished RunToEnd(const std::vector<std::string>& args) {
    // The pid keeps test processes that run side by side out of each other's files. Calls within
    // one process share the names, which works because each run is waited for and the next one
    // truncates the files.
    const std::string base = ::testing::TempDir() + "relay_run_" + std::to_string(getpid());
    Finished r;
    // The wait has to come before the files are read, or they could still be incomplete.
    r.exitCode = Wait(Start(args, base + ".out", base + ".err"));
    r.out = Slurp(base + ".out");
    r.err = Slurp(base + ".err");
    return r;
}

TEST(RelayProgram, HelpNamesEveryFlag) {
    const Finished r = RunToEnd({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* flag :
         {"--port", "--max-matches", "--idle-timeout", "--net-sim", "--log-level",
          "--matches-per-connection", "--requests-per-second", "--busy-poll", "--public-address",
          "--threads", "--stop-grace", "--status-interval", "--help"})
        EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
}

TEST(RelayProgram, ABadFlagIsOneLineAndExitTwo) {
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"--port"},
                                                       {"--port", "0"},
                                                       {"--port", "70000"},
                                                       {"--max-matches", "x"},
                                                       {"--idle-timeout", "-1"},
                                                       {"--idle-timeout", "1,5"},
                                                       {"--net-sim", "loss=500"},
                                                       {"--log-level", "loud"},
                                                       {"--sockets", "2", "--net-sim", "loss=1"},
                                                       {"--connections-per-socket", "8"},
                                                       {"--busy-poll", "-5"},
                                                       {"--connections-per-address", "0"},
                                                       {"--first-request-timeout", "0"},
                                                       {"--max-held-mb", "lots"},
                                                       {"--public-address", "host:99999"},
                                                       {"--public-address", ""},
                                                       {"--stop-grace", "-1"},
                                                       {"--threads", "0"},
                                                       {"--threads", "2", "--net-sim", "loss=1"},
                                                       {"--status-interval", "soon"},
                                                       {"positional"}};
    for (const auto& args : bad) {
        const Finished r = RunToEnd(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("pawnflick-relay: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(RelayProgram, ServesOnItsPortAndStopsOnSigterm) {
    // A port that was free a moment ago.
    std::uint16_t port = 0;
    {
        // Port 0 lets the system choose. The inner scope destroys the probe before the relay
        // starts, since the relay has to bind the same port.
        auto probe = net::EnetTransport::Create({.bindHost = "127.0.0.1"}, nullptr);
        ASSERT_TRUE(probe->Listen(0, nullptr));
        port = probe->LocalPort();
    }
    const std::string base = ::testing::TempDir() + "relay_serve_" + std::to_string(getpid());
    const pid_t pid = Start({"--port", std::to_string(port), "--bind", "127.0.0.1",
                             "--idle-timeout", "30", "--log-level", "info", "--busy-poll", "500"},
                            base + ".out", base + ".err");
    // Nothing waits for the new process to come up first. The poll loop below gives start-up,
    // connection and answer eight seconds together.
    net::MatchmakerClient client(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", port});
    bool done = false;
    Status status = Status::Unreachable;
    client.CreateMatch({.name = "from a test"}, [&](Status s, std::uint64_t) {
        done = true;
        status = s;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Sent whether or not an answer came, and before any check, so a failed request neither leaves
    // the relay running nor blocks the Wait that follows.
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(status, Status::Ok);
    // Read after the process has ended, when its log is complete.
    const std::string log = Slurp(base + ".err");
    EXPECT_NE(log.find("serving on UDP port " + std::to_string(port)), std::string::npos) << log;
    EXPECT_NE(log.find("create match "), std::string::npos) << log;
    EXPECT_NE(log.find("\"from a test\""), std::string::npos) << log;
}

TEST(RelayProgram, TheFirstSigtermLetsAMatchInPlayFinishTheSecondStopsAtOnce) {
    std::uint16_t port = 0;
    {
        auto probe = net::EnetTransport::Create({.bindHost = "127.0.0.1"}, nullptr);
        ASSERT_TRUE(probe->Listen(0, nullptr));
        port = probe->LocalPort();
    }
    const std::string base = ::testing::TempDir() + "relay_drain_" + std::to_string(getpid());
    const pid_t pid =
        Start({"--port", std::to_string(port), "--bind", "127.0.0.1", "--public-address",
               "relay.invalid", "--stop-grace", "60", "--status-interval", "0.2", "--threads", "3"},
              base + ".out", base + ".err");
    net::MatchmakerClient host(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", port});
    net::MatchmakerClient guest(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", port});
    std::uint64_t id = 0;
    bool joined = false;
    host.CreateMatch({.name = "long game"}, [&](Status s, std::uint64_t m) {
        if (s == Status::Ok) id = m;
    });
    auto pollUntil = [&](const std::function<bool()>& done, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            host.Poll();
            guest.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const bool created = pollUntil([&] { return id != 0; }, 8000);
    if (created)
        guest.JoinMatch({.matchId = id},
                        [&](Status s, std::uint64_t) { joined = s == Status::Ok; });
    const bool inPlay = created && pollUntil([&] { return joined; }, 8000);
    pollUntil([] { return false; }, 300);  // a status line or two

    kill(pid, SIGTERM);
    pollUntil([] { return false; }, 500);
    const bool runningAfterFirst = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGTERM);
    const auto secondAt = std::chrono::steady_clock::now();
    const int exitCode = Wait(pid);
    EXPECT_LE(std::chrono::steady_clock::now() - secondAt, std::chrono::seconds(2));
    ASSERT_TRUE(inPlay);
    EXPECT_TRUE(runningAfterFirst);
    EXPECT_EQ(exitCode, 0);
    const std::string log = Slurp(base + ".err");
    const std::string version = std::string("pawnflick-relay ") + PAWNFLICK_VERSION;
    const std::string at = "relay.invalid:" + std::to_string(port);
    EXPECT_NE(log.find(version + " serving on UDP port " + std::to_string(port) + " as " + at),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(version + " at " + at + ": 1 matches (1 in play), 2 connections"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(version + " stopping: 0 waiting matches ended, 1 in play"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(version + " stopped (1 matches dropped)"), std::string::npos) << log;
}

}  // namespace

namespace {

// The game's own network flags are checked before anything opens, like its other flags.
TEST(GameNetworkFlags, ABadRelayOrNetSimIsOneLineAndExitTwo) {
    // The first element spells out its type because the list's element type is deduced from it;
    // the nested braces after it give the compiler nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--relay", "nohostport"},
                                                 {"--relay", "host:99999"},
                                                 {"--net-sim", "loss=5,lag=3"}}) {
        const std::string base = ::testing::TempDir() + "game_flags_" + std::to_string(getpid());
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen((base + ".err").c_str(), "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            std::vector<char*> argv{const_cast<char*>(PAWNFLICK_BINARY)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(PAWNFLICK_BINARY, argv.data());
            _exit(127);
        }
        // A binary that could not be started would give 127 here, not 2.
        EXPECT_EQ(Wait(pid), 2) << args[0];
        const std::string err = Slurp(base + ".err");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The one line has to name the offending flag, where the relay's test checks a fixed
        // prefix instead.
        EXPECT_NE(err.find(args[0]), std::string::npos) << err;
    }
}

}  // namespace
