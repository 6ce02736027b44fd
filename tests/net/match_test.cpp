// Whole networked matches between two real game processes on 127.0.0.1: the lobby by
// address (host, connect, names, ready), a bot on each side to the tenth round won, and both
// devices on the result screen with the same winner and scores, agreeing between turns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bots/net_match.h"
#include "fixtures/temp_dir.h"
#include "platform/physics/tuning.h"

namespace {

// The bots weigh their flicks for the match's board (the table's, rougher than the battle's
// waxed one): weighed for the waxed board every shot fell short, and two last pawns far apart
// missed each other for hundreds of turns.
const float kBoard = platform::tuning::kBoardMaterial.friction;

// Ports for these tests only (loopback), one per test so that they can run side by side.
const std::uint16_t kPlainPort = net_match::TestPort(11);
const std::uint16_t kSimulatedPort = net_match::TestPort(12);

struct Devices {
    fixtures::TempDir temp{"net-match"};
    std::unique_ptr<net_match::Device> host, client;
    Devices(const std::vector<std::string>& hostExtra = {},
            const std::vector<std::string>& clientExtra = {}) {
        std::filesystem::create_directories(temp.path() / "host");
        std::filesystem::create_directories(temp.path() / "client");
        host = std::make_unique<net_match::Device>(PAWNFLICK_BINARY,
                                                   (temp.path() / "host").string(), 1, hostExtra);
        client = std::make_unique<net_match::Device>(
            PAWNFLICK_BINARY, (temp.path() / "client").string(), 2, clientExtra);
    }
};

void ExpectWholeMatch(const net_match::Result& r) {
    EXPECT_TRUE(r.finished) << r.stall;
    EXPECT_NE(r.winner, 0) << r.hostResult << " / " << r.clientResult;
    EXPECT_EQ(r.hostResult, r.clientResult);
    EXPECT_NE(r.hostResult.find("Player 1: "), std::string::npos) << r.hostResult;
    EXPECT_GT(r.comparisons, 10);
    EXPECT_TRUE(r.disagreements.empty()) << r.disagreements.front();
    EXPECT_EQ(r.refused, 0) << "the host turned away flicks of an honest player";
}

TEST(NetMatchTest, TwoDevicesPlayAWholeMatchByAddressAndAgreeOnTheResult) {
    Devices d;
    std::string why;
    ASSERT_TRUE(net_match::Meet(*d.host, *d.client, kPlainPort, &why)) << why;
    battle_bot::Bot bot1(battle_bot::Skill::Search, 1, kBoard),
        bot2(battle_bot::Skill::Search, 2, kBoard);
    const net_match::Result r = net_match::Play(*d.host, *d.client, bot1, bot2);
    ExpectWholeMatch(r);
    std::printf("match: %d flicks, %.1f s simulated, %.1f s wall, %s\n", r.flicks, r.simulated,
                r.wall, r.hostResult.c_str());
}

TEST(NetMatchTest, TwoDevicesMeetThroughARealRelayAndPlayAWholeMatch) {
    const std::uint16_t kRelayPort = net_match::TestPort(13);
    net_match::Relay relay(PAWNFLICK_RELAY_BINARY, kRelayPort);
    const std::vector<std::string> viaRelay = {"--relay",
                                               "127.0.0.1:" + std::to_string(kRelayPort)};
    Devices d(viaRelay, viaRelay);
    std::string why;
    ASSERT_TRUE(net_match::MeetThroughRelay(*d.host, *d.client, &why)) << why;
    battle_bot::Bot bot1(battle_bot::Skill::Search, 5, kBoard),
        bot2(battle_bot::Skill::Casual, 6, kBoard);
    const net_match::Result r = net_match::Play(*d.host, *d.client, bot1, bot2);
    ExpectWholeMatch(r);
    std::printf("through the relay: %d flicks, %.1f s simulated, %.1f s wall, %s\n", r.flicks,
                r.simulated, r.wall, r.hostResult.c_str());
}

// Every turn through the bad link waits on delayed messages several times, so a whole match
// takes minutes of real time: it is played when PAWNFLICK_LONG_TESTS=1. By default the same
// link plays the match's first two rounds, compared between every two turns as well.
void ThroughABadLink(bool viaRelay) {
    const char* longTests = std::getenv("PAWNFLICK_LONG_TESTS");
    const bool whole = longTests && std::string(longTests) == "1";
    // By default: until the third round begins (two whole rounds, levels and layouts
    // changed, a new round's turn opened).
    constexpr int kFirstRounds = 3;
    const std::string sim = "loss=5,delay=100,jitter=30,dup=2,seed=";
    // Each process receives through the faults, with a seed of its own; through the relay,
    // the relay too.
    std::unique_ptr<net_match::Relay> relay;
    std::vector<std::string> hostArgs = {"--net-sim", sim + "11"};
    std::vector<std::string> clientArgs = {"--net-sim", sim + "12"};
    if (viaRelay) {
        const std::uint16_t port = net_match::TestPort(14);
        relay = std::make_unique<net_match::Relay>(
            PAWNFLICK_RELAY_BINARY, port, std::vector<std::string>{"--net-sim", sim + "13"});
        for (auto* args : {&hostArgs, &clientArgs})
            args->insert(args->end(), {"--relay", "127.0.0.1:" + std::to_string(port)});
    }
    Devices d(hostArgs, clientArgs);
    // The lobby's countdowns run in game time: give the slow link real time to answer.
    net_match::SetPace(30);
    std::string why;
    const bool met = viaRelay ? net_match::MeetThroughRelay(*d.host, *d.client, &why)
                              : net_match::Meet(*d.host, *d.client, kSimulatedPort, &why);
    ASSERT_TRUE(met) << why;
    net_match::SetPace(5);
    battle_bot::Bot bot1(battle_bot::Skill::Search, 3, kBoard),
        bot2(battle_bot::Skill::Search, 4, kBoard);
    const net_match::Result r =
        net_match::Play(*d.host, *d.client, bot1, bot2, 3000, whole ? 0 : kFirstRounds);
    if (whole) {
        ExpectWholeMatch(r);
    } else {
        EXPECT_EQ(r.stall, "round reached");
        EXPECT_GT(r.comparisons, 10);
        EXPECT_TRUE(r.disagreements.empty()) << r.disagreements.front();
        EXPECT_EQ(r.refused, 0) << "the host turned away flicks of an honest player";
    }
    net_match::SetPace(0);
    std::printf("bad link%s: %d flicks, %.1f s simulated, %.1f s wall, %s\n",
                viaRelay ? " through the relay" : "", r.flicks, r.simulated, r.wall,
                whole ? r.hostResult.c_str() : "(first rounds)");
}

TEST(NetMatchTest, TheSameThroughABadLinkEndsTheSameOnBothDevices) {
    ThroughABadLink(false);
}

TEST(NetMatchTest, TheSameThroughABadLinkAndTheRelayEndsTheSameOnBothDevices) {
    ThroughABadLink(true);
}

// The client hears everything 0.8 s late. In its turn one of its pawns tips over the edge on
// the host; the client, not yet knowing, flicks that pawn. The host turns the flick away and
// tells the client, which picks again, and the turn runs its course.
TEST(NetMatchTest, AClientWhoseFlickIsTurnedAwayPicksAgainAndTheTurnCompletes) {
    Devices d({}, {"--net-sim", "delay=800"});
    net_match::SetPace(30);
    std::string why;
    const bool met = net_match::Meet(*d.host, *d.client, net_match::TestPort(15), &why);
    ASSERT_TRUE(met) << why;
    net_match::SetPace(10);
    auto mayFlick = [](net_match::Device& dev) {
        const platform::Json a = dev.Command("wait-turn 0");
        const platform::Json* r = a.Get("reason");
        return r && r->string() == "turn";
    };
    auto flicksSent = [](net_match::Device& dev) {
        const platform::Json s = dev.Command("state");
        const platform::Json* c = s.Get("controller");
        const platform::Json* dv = c ? c->Get("device") : nullptr;
        const platform::Json* n = dv ? dv->Get("flicksSent") : nullptr;
        return n ? static_cast<int>(n->number()) : -1;
    };
    ASSERT_TRUE(net_match::StepBoth(*d.host, *d.client, 20, [&] { return mayFlick(*d.host); }));
    // Player 1 knocks nothing off: a fault, and player 2's turn opens.
    d.host->Command("flick PawnPlayer1 0 -0.4");
    ASSERT_TRUE(net_match::StepBoth(*d.host, *d.client, 20, [&] { return mayFlick(*d.client); }));
    ASSERT_FALSE(d.host->Command("net drop PawnEnemy3").Get("error"));
    d.host->Command("run 0.5");  // landed on the felt, on the host
    const int sent = flicksSent(*d.client);
    d.client->Command("flick PawnEnemy3 0 0.5");
    ASSERT_EQ(flicksSent(*d.client), sent + 1)
        << "the client did not flick PawnEnemy3 (it knew of the fall already?)";
    EXPECT_TRUE(net_match::StepBoth(*d.host, *d.client, 10, [&] { return mayFlick(*d.client); }))
        << "the client was never given another pick";
    EXPECT_EQ(d.host->LogLinesWith("may pick again"), 1);
    d.client->Command("flick PawnEnemy5 0 0.3");
    EXPECT_EQ(flicksSent(*d.client), sent + 2);
    // The host took it: the turn is settled and judged, and player 1's turn comes round.
    EXPECT_TRUE(net_match::StepBoth(*d.host, *d.client, 20, [&] { return mayFlick(*d.host); }))
        << "the turn never completed";
    EXPECT_EQ(d.host->LogLinesWith("CmdPushPawn from"), 1) << "the second flick was refused";
    net_match::SetPace(0);
}

bool MayFlick(net_match::Device& dev) {
    const platform::Json a = dev.Command("wait-turn 0");
    const platform::Json* r = a.Get("reason");
    return r && r->string() == "turn";
}

double DeviceField(net_match::Device& dev, const char* field) {
    const platform::Json s = dev.Command("state");
    const platform::Json* c = s.Get("controller");
    const platform::Json* dv = c ? c->Get("device") : nullptr;
    const platform::Json* n = dv ? dv->Get(field) : nullptr;
    return n ? n->number() : -1;
}

// The text the player sees at `path` ("" when it is not shown).
std::string Shown(net_match::Device& dev, const std::string& path) {
    const platform::Json s = dev.Command("state");
    if (const platform::Json* ui = s.Get("ui"))
        for (const platform::Json& e : ui->array())
            if (const platform::Json* p = e.Get("path"); p && p->string() == path)
                if (const platform::Json* t = e.Get("text")) return t->string();
    return "";
}

// A device's last log lines, for a failure's report.
std::string LogOf(net_match::Device& dev) {
    const platform::Json s = dev.Command("state");
    const platform::Json* log = s.Get("log");
    return log ? log->Dump() : "(none)";
}

// Runs one device alone (the other's clock stands still) until `done`, in game seconds.
template <class Done>
bool RunAlone(net_match::Device& dev, double seconds, Done done) {
    for (double t = 0; t < seconds; t += 0.05) {
        if (done()) return true;
        dev.Command("run 0.05");
    }
    return done();
}

// Between player 1's fault and player 2's turn one device's clock runs ahead of the other's:
// the client's (its host hitched), or the host's. Player 2 flicks as soon as its own screen
// lets it, and the turn is played either way: a flick that reached the host before the turn
// was open there is answered with another pick once it is, and nothing hangs.
TEST(NetMatchTest, PlayerTwosFlickIsPlayedWhicheverDeviceRunsAhead) {
    const struct {
        const char* what;
        bool clientAhead;
        bool badLink;
    } cases[] = {
        {"the client runs ahead", true, false},
        {"the host runs ahead", false, false},
        {"the client runs ahead, through the bad link", true, true},
        {"the host runs ahead, through the bad link", false, true},
    };
    int port = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sim = "loss=5,delay=100,jitter=30,dup=2,seed=";
        std::vector<std::string> hostArgs, clientArgs;
        if (c.badLink) {
            hostArgs = {"--net-sim", sim + "21"};
            clientArgs = {"--net-sim", sim + "22"};
        }
        Devices d(hostArgs, clientArgs);
        net_match::SetPace(c.badLink ? 30 : 0);
        std::string why;
        ASSERT_TRUE(net_match::Meet(*d.host, *d.client, net_match::TestPort(port++), &why)) << why;
        ASSERT_TRUE(net_match::StepBoth(*d.host, *d.client, 20, [&] { return MayFlick(*d.host); }));
        // Each screen names its own side and says whose turn it is.
        EXPECT_EQ(Shown(*d.host, "HUD/Scores/P1You"), "You");
        EXPECT_EQ(Shown(*d.host, "HUD/Scores/P2You"), "");
        EXPECT_EQ(Shown(*d.host, "HUD/Scores/tWhoseTurn"), "Your turn!");
        EXPECT_EQ(Shown(*d.client, "HUD/Scores/P2You"), "You");
        EXPECT_EQ(Shown(*d.client, "HUD/Scores/P1You"), "");
        // (The client's screen opens the round a moment after the host's.)
        EXPECT_TRUE(net_match::StepBoth(*d.host, *d.client, 5, [&] {
            return Shown(*d.client, "HUD/Scores/tWhoseTurn") == "Opponent's turn";
        }));
        d.host->Command("flick PawnPlayer1 0 -0.4");  // knocks nothing off: a fault
        // The fault's banner has reached both devices.
        ASSERT_TRUE(net_match::StepBoth(*d.host, *d.client, 20, [&] {
            return d.client->LogLinesWith("RpcPlayAnimation: 3") == 1;
        }));
        const int sent = static_cast<int>(DeviceField(*d.client, "flicksSent"));
        if (c.clientAhead) {
            ASSERT_TRUE(RunAlone(*d.client, 5, [&] { return MayFlick(*d.client); }));
            ASSERT_EQ(DeviceField(*d.host, "openTurn"), 0) << "the host was not behind";
            d.client->Command("flick PawnEnemy5 0 0.3");
            ASSERT_EQ(DeviceField(*d.client, "flicksSent"), sent + 1);
            EXPECT_TRUE(
                net_match::StepBoth(*d.host, *d.client, 10, [&] { return MayFlick(*d.client); }))
                << "the early flick was never answered\nhost: " << LogOf(*d.host)
                << "\nclient: " << LogOf(*d.client);
            EXPECT_EQ(d.host->LogLinesWith("no turn is open yet"), 1);
        } else {
            ASSERT_TRUE(
                RunAlone(*d.host, 5, [&] { return DeviceField(*d.host, "openTurn") == 2; }));
            ASSERT_FALSE(MayFlick(*d.client)) << "the client was not behind";
            ASSERT_TRUE(
                net_match::StepBoth(*d.host, *d.client, 10, [&] { return MayFlick(*d.client); }));
        }
        EXPECT_EQ(Shown(*d.client, "HUD/Scores/tWhoseTurn"), "Your turn!");
        d.client->Command("flick PawnEnemy5 0 0.3");
        // The host takes it: the turn is settled and judged and a turn comes round.
        EXPECT_TRUE(net_match::StepBoth(*d.host, *d.client, 20, [&] {
            return d.host->LogLinesWith("PlayerTurned True") == 2 &&
                   (MayFlick(*d.host) || MayFlick(*d.client));
        })) << "the turn never completed";
        EXPECT_EQ(d.host->LogLinesWith("ignored"), 0);
        net_match::SetPace(0);
    }
}

}  // namespace
