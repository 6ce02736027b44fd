// The simulator's own rules: what --net-sim accepts, that a seed repeats its faults, that the
// rates it is given are the rates it produces, and that wrapping a transport leaves the
// reliable channel whole while the unreliable one suffers.
#include <gtest/gtest.h>

#include "net_test_util.h"
#include "platform/net/loopback.h"
#include "platform/net/net_sim.h"

namespace {

using namespace platform::net;

TEST(NetSim, ParsesTheFlagAndNamesWhatIsWrong) {
    std::string error;
    // Every key gets a different value, so two keys stored in each other's place would show.
    const auto full = ParseNetSim("loss=5,delay=100,jitter=30,dup=2,reorder=1.5,seed=9", &error);
    ASSERT_TRUE(full) << error;
    EXPECT_DOUBLE_EQ(full->lossPercent, 5);
    EXPECT_EQ(full->delayMs, 100);
    EXPECT_EQ(full->jitterMs, 30);
    EXPECT_DOUBLE_EQ(full->dupPercent, 2);
    EXPECT_DOUBLE_EQ(full->reorderPercent, 1.5);
    EXPECT_EQ(full->seed, 9u);
    // ToString has to produce text the parser accepts again. This call also relies on a null error
    // pointer being allowed.
    EXPECT_EQ(ParseNetSim(full->ToString(), nullptr)->ToString(), full->ToString());

    struct Bad {
        const char* text;
        const char* says;
    };
    for (const Bad& b : {Bad{"", "empty"}, Bad{"loss", "KEY=VALUE"}, Bad{"loss=abc", "number"},
                         Bad{"loss=101", "percentage"}, Bad{"delay=-1", "number"},
                         Bad{"delay=1.5", "whole"}, Bad{"jitter=20000", "0-10000"},
                         Bad{"lag=3", "unknown key 'lag'"}, Bad{"loss=5,,dup=1", "KEY=VALUE"}}) {
        // Cleared so that a message left from the previous entry cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(ParseNetSim(b.text, &error)) << b.text;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
    }
}

TEST(NetSim, ASeedRepeatsItsFaultsAndTheRatesHold) {
    const NetSimConfig config{.lossPercent = 10, .dupPercent = 5, .delayMs = 100, .jitterMs = 30};
    // Equal configurations include an equal seed, so both must give the same sequence as long as
    // they are called in step.
    LinkSimulator a(config), b(config);
    int lost = 0, doubled = 0, minDelay = 1 << 30, maxDelay = 0;
    constexpr int kRuns = 20000;
    for (int i = 0; i < kRuns; ++i) {
        // A fate lists one delay per copy to deliver: empty means lost, two entries mean doubled.
        // It is stored because every call moves the simulator on.
        const auto fate = a.Fate();
        ASSERT_EQ(fate, b.Fate());
        lost += fate.empty();
        doubled += fate.size() == 2;
        for (int d : fate) {
            minDelay = std::min(minDelay, d);
            maxDelay = std::max(maxDelay, d);
        }
    }
    EXPECT_NEAR(lost * 100.0 / kRuns, 10, 1);
    // Doubling applies only to messages that survive. Of 20000 about 2000 are lost, and 5 % of the
    // remaining 18000 is about 900.
    EXPECT_NEAR(doubled * 100.0 / (kRuns - lost), 5, 1);
    // 100 ms give or take 30 runs from 70 to 130, and with this many draws both ends are reached
    // exactly.
    EXPECT_EQ(minDelay, 70);
    EXPECT_EQ(maxDelay, 130);
    NetSimConfig other = config;
    other.seed = 2;
    LinkSimulator c(other);
    LinkSimulator d(config);
    int same = 0;
    // Single fates may agree by chance under different seeds, so the check is only that not all
    // 100 do.
    for (int i = 0; i < 100; ++i) same += c.Fate() == d.Fate();
    EXPECT_LT(same, 100);
}

TEST(SimulatedTransport, ReliableStaysWholeAndUnreliableSuffers) {
    auto hub = MakeLoopbackHub();
    // Only the receiving side is wrapped, so the faults strike messages on their way in. The delay
    // of 5 ms with 5 ms of jitter lets neighbours overtake each other.
    auto server = std::make_unique<SimulatedTransport>(
        MakeLoopbackTransport(hub),
        NetSimConfig{.lossPercent = 20, .dupPercent = 10, .delayMs = 5, .jitterMs = 5});
    auto client = MakeLoopbackTransport(hub);
    server->Listen(0, nullptr);
    const PeerId peer = client->Connect({"", server->LocalPort()}, nullptr);
    nettest::Inbox s{server.get(), {}}, c{client.get(), {}};
    ASSERT_TRUE(nettest::PumpUntil({&s, &c}, [&] { return s.events.size() == 1; }));
    // Drops the event that ended the wait, leaving only what follows from the sends below.
    s.events.clear();
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i) {
        // The counter goes out low byte first, since 500 values do not fit in one byte: 300
        // becomes 44 and 1, read back as 44 | 1 << 8.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(i >> 8)};
        client->Send(peer, Channel::Reliable, bytes);
        client->Send(peer, Channel::Unreliable, bytes);
    }
    client->Disconnect(peer, 7);
    ASSERT_TRUE(nettest::PumpUntil(
        {&s}, [&] { return s.Count(platform::net::Event::Type::Disconnected) == 1; }));
    int reliable = 0, unreliable = 0;
    bool reordered = false;
    int lastUnreliable = -1;
    for (const auto& e : s.events) {
        if (e.type != platform::net::Event::Type::Message) continue;
        const int n = e.data[0] | e.data[1] << 8;
        if (e.channel == Channel::Reliable) {
            // Comparing with a running count catches a lost, repeated or misplaced message in one
            // check.
            ASSERT_EQ(n, reliable++);
        } else {
            ++unreliable;
            // A copy arriving right after its twin has an equal number and does not count as
            // reordering.
            reordered |= n < lastUnreliable;
            lastUnreliable = n;
        }
    }
    EXPECT_EQ(reliable, kCount);
    // 500 × 0.8 × 1.1 is 440, between the bounds of 450 and 375.
    EXPECT_LT(unreliable, kCount * 0.9);  // 20 % lost, 10 % of the rest doubled: about 88 %
    EXPECT_GT(unreliable, kCount * 0.75);
    EXPECT_TRUE(reordered);
    // The disconnect comes after everything the peer sent.
    EXPECT_EQ(s.events.back().type, platform::net::Event::Type::Disconnected);
    EXPECT_EQ(s.events.back().code, 7u);
}

}  // namespace
