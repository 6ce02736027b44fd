// The transport's promises, checked against each backend: who hears about a connection,
// that channel 0 keeps order and says every message once, that a disconnect is said once
// with its code, and that sends the transport cannot honour are refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "net_test_util.h"
#include "platform/net/loopback.h"

namespace {

using namespace platform::net;
using nettest::Inbox;
using nettest::PumpFor;
using nettest::PumpUntil;

/// A backend under test: makes a listening transport and a transport to connect from.
struct Backend {
    std::string name;
    std::function<std::unique_ptr<Transport>()> make;
    std::string host;  ///< the host part of the address a client connects to
};

class TransportTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        server = GetParam().make();
        client = GetParam().make();
        std::string error;
        ASSERT_TRUE(server->Listen(0, &error)) << error;
        ASSERT_NE(server->LocalPort(), 0);
        serverBox.transport = server.get();
        clientBox.transport = client.get();
    }

    /// Connects the client and waits until both sides have said so.
    void ConnectBoth() {
        std::string error;
        toServer = client->Connect({GetParam().host, server->LocalPort()}, &error);
        ASSERT_NE(toServer, kNoPeer) << error;
        ASSERT_TRUE(PumpUntil({&serverBox, &clientBox}, [&] {
            return serverBox.Count(Event::Type::Connected) == 1 &&
                   clientBox.Count(Event::Type::Connected) == 1;
        }));
        toClient = serverBox.events.back().peer;
        EXPECT_EQ(clientBox.events.back().peer, toServer);
        serverBox.events.clear();
        clientBox.events.clear();
    }

    std::unique_ptr<Transport> server, client;
    Inbox serverBox, clientBox;
    PeerId toServer = kNoPeer, toClient = kNoPeer;
};

std::vector<std::uint8_t> Numbered(int i, std::size_t size = 8) {
    std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(i * 7));
    bytes[0] = static_cast<std::uint8_t>(i);
    bytes[1] = static_cast<std::uint8_t>(i >> 8);
    return bytes;
}

TEST_P(TransportTest, ReliableMessagesArriveOnceAndInOrderBothWays) {
    ConnectBoth();
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(client->Send(toServer, Channel::Reliable, Numbered(i, 8 + i % 50)));
        ASSERT_TRUE(server->Send(toClient, Channel::Reliable, Numbered(i)));
    }
    ASSERT_TRUE(PumpUntil({&serverBox, &clientBox}, [&] {
        return serverBox.Count(Event::Type::Message) >= kCount &&
               clientBox.Count(Event::Type::Message) >= kCount;
    }));
    PumpFor({&serverBox, &clientBox}, 50);
    for (Inbox* box : {&serverBox, &clientBox}) {
        ASSERT_EQ(box->events.size(), static_cast<std::size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            const Event& e = box->events[i];
            ASSERT_EQ(e.type, Event::Type::Message);
            EXPECT_EQ(e.channel, Channel::Reliable);
            EXPECT_EQ(e.peer, box == &serverBox ? toClient : toServer);
            EXPECT_EQ(e.data, Numbered(i, box == &serverBox ? 8 + i % 50 : 8)) << "message " << i;
        }
    }
}

TEST_P(TransportTest, UnreliableMessagesArriveWhole) {
    ConnectBoth();
    const auto big = Numbered(3, 1000);
    ASSERT_TRUE(client->Send(toServer, Channel::Unreliable, big));
    ASSERT_TRUE(PumpUntil({&serverBox}, [&] { return serverBox.events.size() == 1; }));
    EXPECT_EQ(serverBox.events[0].channel, Channel::Unreliable);
    EXPECT_EQ(serverBox.events[0].data, big);
}

TEST_P(TransportTest, SendsThatCannotBeHonouredAreRefused) {
    ConnectBoth();
    EXPECT_FALSE(client->Send(toServer, Channel::Reliable, {}));
    EXPECT_FALSE(client->Send(toServer, Channel::Reliable,
                              std::vector<std::uint8_t>(kMaxMessageBytes + 1, 1)));
    EXPECT_TRUE(
        client->Send(toServer, Channel::Reliable, std::vector<std::uint8_t>(kMaxMessageBytes, 1)));
    EXPECT_FALSE(client->Send(toServer + 100, Channel::Reliable, Numbered(1)));
    ASSERT_TRUE(PumpUntil({&serverBox}, [&] { return serverBox.events.size() == 1; }));
    EXPECT_EQ(serverBox.events[0].data.size(), kMaxMessageBytes);
}

TEST_P(TransportTest, DisconnectIsSaidOnceWithItsCodeAndOnlyToTheOtherSide) {
    ConnectBoth();
    client->Send(toServer, Channel::Reliable, Numbered(1));
    client->Disconnect(toServer, 42);
    ASSERT_TRUE(PumpUntil({&serverBox, &clientBox},
                          [&] { return serverBox.Count(Event::Type::Disconnected) == 1; }));
    PumpFor({&serverBox, &clientBox}, 300);
    EXPECT_EQ(serverBox.Count(Event::Type::Disconnected), 1);
    const Event& gone = serverBox.events.back();
    EXPECT_EQ(gone.peer, toClient);
    EXPECT_EQ(gone.reason, DisconnectReason::Closed);
    EXPECT_EQ(gone.code, 42u);
    EXPECT_EQ(clientBox.Count(Event::Type::Disconnected), 0);
    EXPECT_FALSE(server->Send(toClient, Channel::Reliable, Numbered(2)));
    EXPECT_FALSE(client->Send(toServer, Channel::Reliable, Numbered(2)));
}

TEST_P(TransportTest, ADestroyedTransportIsReportedGoneAndPeerIdsAreNotReused) {
    ConnectBoth();
    client.reset();
    ASSERT_TRUE(PumpUntil(
        {&serverBox}, [&] { return serverBox.Count(Event::Type::Disconnected) == 1; }, 6000));
    EXPECT_EQ(serverBox.events.back().peer, toClient);

    client = GetParam().make();
    clientBox = Inbox{client.get(), {}};
    serverBox.events.clear();
    const PeerId old = toClient;
    ConnectBoth();
    EXPECT_NE(toClient, old);
}

TEST_P(TransportTest, ConnectingToNobodyIsRefusedOnce) {
    auto lonely = GetParam().make();
    ASSERT_TRUE(lonely->Listen(0, nullptr));
    const std::uint16_t deadPort = lonely->LocalPort();
    lonely.reset();
    const PeerId peer = client->Connect({GetParam().host, deadPort}, nullptr);
    ASSERT_NE(peer, kNoPeer);
    ASSERT_TRUE(PumpUntil(
        {&clientBox}, [&] { return !clientBox.events.empty(); }, 8000));
    PumpFor({&clientBox}, 100);
    ASSERT_EQ(clientBox.events.size(), 1u);
    EXPECT_EQ(clientBox.events[0].type, Event::Type::Disconnected);
    EXPECT_EQ(clientBox.events[0].reason, DisconnectReason::Refused);
    EXPECT_EQ(clientBox.events[0].peer, peer);
}

std::shared_ptr<LoopbackHub> SharedHub() {
    static auto hub = MakeLoopbackHub();
    return hub;
}

INSTANTIATE_TEST_SUITE_P(Backends, TransportTest,
                         ::testing::Values(Backend{
                             "Loopback", [] { return MakeLoopbackTransport(SharedHub()); },
                             "loopback"}),
                         [](const auto& backend) { return backend.param.name; });

TEST(Address, ParsesHostAndPortAndRejectsTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"127.0.0.1:7777", true, "127.0.0.1", 7777},
                          Case{"relay.example:1", true, "relay.example", 1},
                          Case{"host:65535", true, "host", 65535}, Case{"host:65536", false, "", 0},
                          Case{"host:0", false, "", 0}, Case{"host:", false, "", 0},
                          Case{":80", false, "", 0}, Case{"host", false, "", 0},
                          Case{"host:8x", false, "", 0}, Case{"host:-1", false, "", 0}}) {
        const auto a = ParseAddress(c.text);
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a->host, c.host);
            EXPECT_EQ(a->port, c.port);
            EXPECT_EQ(a->ToString(), c.text);
        }
    }
}

}  // namespace
