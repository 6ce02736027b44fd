// A device of a networked match killed (kill -9) in round 2 and started again within 10 s
// comes back into the same match by the way it first got in (a host from the snapshot it
// keeps), and the match is played to its end with both devices agreeing; meanwhile the other
// device says it waits. Two real game
// processes (and a relay) on 127.0.0.1, met by the buttons a player presses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bots/net_match.h"
#include "fixtures/temp_dir.h"
#include "platform/physics/tuning.h"

namespace {

using platform::Json;
using Clock = std::chrono::steady_clock;

const Json* At(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = &j;
    for (const char* k : path)
        if (!(p = p->Get(k))) return nullptr;
    return p;
}

double Number(const Json& j, std::initializer_list<const char*> path) {
    const Json* v = At(j, path);
    return v ? v->number() : -1;
}

std::string String(const Json& j, std::initializer_list<const char*> path) {
    const Json* v = At(j, path);
    return v && v->isString() ? v->string() : "";
}

bool Shows(const Json& state, const std::string& prefix) {
    const Json* ui = state.Get("ui");
    if (!ui) return false;
    for (const Json& e : ui->array())
        if (const Json* t = e.Get("text"); t && t->string().rfind(prefix, 0) == 0) return true;
    return false;
}

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

constexpr const char* kBadLink = "loss=5,delay=100,jitter=30,dup=2";

struct Route {
    const char* name;
    bool killHost;  // the host is killed (else the client)
    bool relay;
    const char* netSim;   // both devices and the relay receive through it; null: a clean link
    double restartAfter;  // seconds between the kill and the new start
    int port;             // TestPort offset
};

// The other device's wait (the killed one away, shown, then back) and the whole state back
// on both, timed from the kill.
struct Timings {
    double noticed = -1, back = -1, resumed = -1;
};

std::string Described(net_match::Device& d) {
    const Json s = d.Command("state");
    const Json* log = s.Get("log");
    return "scene " + String(s, {"scene"}) + ", lobby " + String(s, {"net", "lobby", "state"}) +
           ", log " + (log ? log->Dump() : "none");
}

bool InTheMatch(const Json& state) {
    return String(state, {"scene"}) == "Multiplayer" &&
           Number(state, {"controller", "players"}) == 2 &&
           Number(state, {"net", "lobby", "awaySeconds"}) <= 0;
}

class MatchComebackTest : public ::testing::TestWithParam<Route> {};

TEST_P(MatchComebackTest, ADeviceKilledInRoundTwoAndStartedAgainPlaysTheMatchToTheEnd) {
    const Route& route = GetParam();
    fixtures::TempDir temp{"net-comeback"};
    std::filesystem::create_directories(temp.path() / "host");
    std::filesystem::create_directories(temp.path() / "client");
    std::vector<std::string> extra;
    std::unique_ptr<net_match::Relay> relay;
    const std::uint16_t port = net_match::TestPort(route.port);
    if (route.relay) {
        std::vector<std::string> relayExtra;
        if (route.netSim) relayExtra = {"--net-sim", route.netSim};
        relay = std::make_unique<net_match::Relay>(PAWNFLICK_RELAY_BINARY, port, relayExtra);
        extra = {"--relay", "127.0.0.1:" + std::to_string(port)};
    }
    if (route.netSim) {
        extra.push_back("--net-sim");
        extra.push_back(route.netSim);
        net_match::SetPace(30);  // the lobby's countdowns run in game time
    }
    const std::string hostDir = (temp.path() / "host").string();
    const std::string clientDir = (temp.path() / "client").string();
    auto host = std::make_unique<net_match::Device>(PAWNFLICK_BINARY, hostDir, 1, extra);
    auto client = std::make_unique<net_match::Device>(PAWNFLICK_BINARY, clientDir, 2, extra);
    std::string why;
    if (route.relay)
        ASSERT_TRUE(net_match::MeetThroughRelay(*host, *client, &why)) << why;
    else
        ASSERT_TRUE(net_match::Meet(*host, *client, port, &why)) << why;

    if (route.netSim) net_match::SetPace(5);
    // Bots that weigh their flicks for the match's board: weighed for the battle's waxed
    // board, on this rougher one a side's last pawn and the other's were seen to knock each
    // other back and forth short of the edge for hundreds of turns.
    const float board = platform::tuning::kBoardMaterial.friction;
    battle_bot::Bot bot1(battle_bot::Skill::Search, 11, board),
        bot2(battle_bot::Skill::Search, 12, board);
    const net_match::Result first = net_match::Play(*host, *client, bot1, bot2, 3000, 2);
    ASSERT_EQ(first.stall, "round reached") << first.stall;
    const Json before = host->Command("state");
    const double p1Level = Number(before, {"controller", "synced", "p1Level"});
    const double p2Level = Number(before, {"controller", "synced", "p2Level"});
    const std::string scores =
        String(before, {"controller", "t1Score"}) + " " + String(before, {"controller", "t2Score"});

    // What the host's snapshots cost so far (one at every turn that opened).
    const Json* snaps = At(before, {"net", "lobby", "snapshots"});
    ASSERT_TRUE(snaps);
    EXPECT_GT(Number(*snaps, {"saves"}), 0);
    std::printf(
        "host snapshots: %.0f saved, %.0f bytes the last, %.0f us each on average, "
        "%.0f us at most\n",
        Number(*snaps, {"saves"}), Number(*snaps, {"lastBytes"}),
        Number(*snaps, {"totalMicros"}) / std::max(1.0, Number(*snaps, {"saves"})),
        Number(*snaps, {"mostMicros"}));
    std::unique_ptr<net_match::Device>& dead = route.killHost ? host : client;
    std::unique_ptr<net_match::Device>& alive = route.killHost ? client : host;
    dead->Kill();
    const auto killed = Clock::now();
    Timings t;
    bool sawWaiting = false;
    auto otherSaysItWaits = [&] {
        const Json h = alive->Command("state");
        const bool waits = Number(h, {"net", "lobby", "awaySeconds"}) > 0;
        if (waits && t.noticed < 0) {
            t.noticed = Since(killed);
            sawWaiting = Shows(h, "Waiting for the other player… ");
        }
        return waits;
    };
    // The way back runs on wall-clock time (the old connection timing out, the relay's seat
    // coming free): the game's clock no faster than the wall's meanwhile, as on a phone.
    net_match::SetPace(50);
    // Started again a while later, from the same data (its token and the match it was in):
    // soon, the other may not have seen the old connection go yet; later, it has, and waits.
    while (Since(killed) < route.restartAfter) {
        alive->Command("run 0.05");
        otherSaysItWaits();
        net_match::Pace();
    }
    dead = std::make_unique<net_match::Device>(PAWNFLICK_BINARY,
                                               route.killHost ? hostDir : clientDir, 3, extra);
    if (route.killHost && !route.relay && !route.netSim) {
        // A stranger (another install: another token) who joins the host started again
        // before the client is back is turned away; the seat is the client's.
        const std::string strangerDir = (temp.path() / "stranger").string();
        std::filesystem::create_directories(strangerDir);
        net_match::Device stranger(PAWNFLICK_BINARY, strangerDir, 4, extra);
        stranger.Command("run 0.1");
        ASSERT_TRUE(net_match::ConnectByAddress(stranger, port, &why)) << why;
        const bool refused = net_match::StepBoth(
            *host, stranger, 10, [&] { return host->LogLinesWith("the match is full") > 0; });
        EXPECT_TRUE(refused) << "the host never turned the stranger away";
        // ... and is back on its menu, out of any match (the refusal follows the welcome).
        EXPECT_TRUE(net_match::StepBoth(*host, stranger, 5, [&] {
            const Json s = stranger.Command("state");
            return String(s, {"scene"}) == "MainMenu" &&
                   String(s, {"net", "lobby", "state"}) != "connected" &&
                   String(s, {"net", "lobby", "state"}) != "in-match";
        })) << Described(stranger);
    }
    const bool back = net_match::StepBoth(*host, *client, 60, [&] {
        otherSaysItWaits();
        if (t.back < 0 && InTheMatch(host->Command("state")) &&
            InTheMatch(client->Command("state")))
            t.back = Since(killed);
        return t.back >= 0;
    });
    ASSERT_TRUE(back) << "host: " << host->Command("state").Dump().substr(0, 800)
                      << "\nclient: " << client->Command("state").Dump().substr(0, 800);
    if (route.restartAfter > 5.5) {
        EXPECT_GE(t.noticed, 0) << "the other device never said it waits";
        EXPECT_TRUE(sawWaiting) << "the other device said it waits";
    }
    // Both from the same position: the round, the levels and the scores of before.
    for (net_match::Device* d : {host.get(), client.get()}) {
        const Json c = d->Command("state");
        EXPECT_EQ(Number(c, {"controller", "device", "round"}), 2);
        EXPECT_EQ(Number(c, {"controller", "synced", "p1Level"}), p1Level);
        EXPECT_EQ(Number(c, {"controller", "synced", "p2Level"}), p2Level);
        EXPECT_EQ(String(c, {"controller", "t1Score"}) + " " + String(c, {"controller", "t2Score"}),
                  scores);
        EXPECT_EQ(String(c, {"net", "lobby", "state"}), "in-match");
    }

    // Played on from the same position: the first turn taken after the return.
    const auto turnWait = Clock::now();
    ASSERT_TRUE(net_match::StepBoth(*host, *client, 30, [&] {
        for (net_match::Device* d : {host.get(), client.get()}) {
            const Json a = d->Command("wait-turn 0");
            if (const Json* r = a.Get("reason"); r && r->string() == "turn") return true;
        }
        return false;
    }));
    t.resumed = t.back + Since(turnWait);
    // Through the bad link a whole match takes minutes of real time: by default it is played
    // on until its third round has begun (PAWNFLICK_LONG_TESTS=1: to the end).
    const char* longTests = std::getenv("PAWNFLICK_LONG_TESTS");
    const bool whole = !route.netSim || (longTests && std::string(longTests) == "1");
    net_match::SetPace(route.netSim ? 5 : 0);
    const net_match::Result rest = net_match::Play(*host, *client, bot1, bot2, 3000, whole ? 0 : 3);
    net_match::SetPace(0);
    if (whole) {
        EXPECT_TRUE(rest.finished) << rest.stall;
        EXPECT_NE(rest.winner, 0) << rest.hostResult << " / " << rest.clientResult;
        EXPECT_EQ(rest.hostResult, rest.clientResult);
    } else {
        EXPECT_EQ(rest.stall, "round reached");
        EXPECT_GT(rest.comparisons, 3);
    }
    EXPECT_TRUE(rest.disagreements.empty()) << rest.disagreements.front();
    EXPECT_EQ(rest.refused, 0);
    std::printf(
        "%s: %s killed in round 2; the other noticed at %.2f s, state back at %.2f s, "
        "play resumed at %.2f s (wall, from the kill; started again after %.1f s); "
        "%d + %d flicks\n",
        route.name, route.killHost ? "host" : "client", t.noticed, t.back, t.resumed,
        route.restartAfter, first.flicks, rest.flicks);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, MatchComebackTest,
    ::testing::Values(Route{"by address", false, false, nullptr, 0.5, 33},
                      Route{"by address, back after 6 s", false, false, nullptr, 6, 34},
                      Route{"through the relay", false, true, nullptr, 0.5, 35},
                      Route{"by address, bad link", false, false, kBadLink, 8, 36},
                      Route{"host by address", true, false, nullptr, 6, 26},
                      Route{"host through the relay", true, true, nullptr, 6, 27},
                      Route{"host by address, bad link", true, false, kBadLink, 8, 28}),
    [](const ::testing::TestParamInfo<Route>& i) {
        return std::string(i.param.killHost ? "Host" : "Client") +
               (i.param.relay ? "Relay" : "Address") + (i.param.netSim ? "BadLink" : "") +
               (!i.param.killHost && i.param.restartAfter > 5 ? "Late" : "");
    });

}  // namespace
