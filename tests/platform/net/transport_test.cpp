// The transport's promises, checked against each backend: who hears about a connection,
// that channel 0 keeps order and says every message once, that a disconnect is said once
// with its code, and that sends the transport cannot honour are refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "platform/net/enet_transport.h"
#include "platform/net/loopback.h"
#include "platform/net/net_sim.h"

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
// The test's name says the backend already; without this, ctest lists its bytes.
void PrintTo(const Backend& b, std::ostream* out) {
    *out << b.name;
}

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
    ASSERT_TRUE(PumpUntil({&serverBox, &clientBox}, [&] { return serverBox.events.size() == 1; }));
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
    ASSERT_TRUE(PumpUntil({&serverBox, &clientBox}, [&] { return serverBox.events.size() == 1; }));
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

// A device that leaves says its last word, closes its connection and drops its transport in
// the same frame, with nothing flushed: the other side (another device, running meanwhile)
// hears the last word and then, at once (not after the silence timeout), the disconnect with
// its code.
TEST_P(TransportTest, ADisconnectJustBeforeTheTransportGoesIsSaidAtOnce) {
    ConnectBoth();
    for (int i = 1; i <= 3; ++i) client->Send(toServer, Channel::Reliable, Numbered(i));
    client->Disconnect(toServer, 7);
    bool told = false;
    std::thread other([&] {
        told = PumpUntil(
            {&serverBox}, [&] { return serverBox.Count(Event::Type::Disconnected) == 1; }, 1000);
    });
    client.reset();
    other.join();
    ASSERT_TRUE(told);
    EXPECT_EQ(serverBox.Count(Event::Type::Message), 3) << "the last word was lost";
    EXPECT_EQ(serverBox.events.back().reason, DisconnectReason::Closed);
    EXPECT_EQ(serverBox.events.back().code, 7u);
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

std::unique_ptr<Transport> MakeEnet() {
    return EnetTransport::Create({.maxPeers = 4, .bindHost = "127.0.0.1"}, nullptr);
}

std::unique_ptr<Transport> MakeSimulatedLoopback() {
    return std::make_unique<SimulatedTransport>(
        MakeLoopbackTransport(SharedHub()),
        NetSimConfig{.lossPercent = 5, .dupPercent = 2, .delayMs = 20, .jitterMs = 10});
}

INSTANTIATE_TEST_SUITE_P(
    Backends, TransportTest,
    ::testing::Values(Backend{"Loopback", [] { return MakeLoopbackTransport(SharedHub()); },
                              "loopback"},
                      Backend{"Enet", MakeEnet, "127.0.0.1"},
                      Backend{"SimulatedLoopback", MakeSimulatedLoopback, "loopback"}),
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

namespace {

// A process that connects and then dies without a word (kill -9) is reported as timed out,
// once, within the promised time.
TEST(Address, ReadsIPv4AsFourDecimalGroupsAndNothingElse) {
    const struct {
        const char* text;
        const char* read;  // nullptr: refused
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.010", "127.0.0.10"},  // decimal, not octal
        {"123.255.255.012", "123.255.255.12"},
        {"049.001.000.255", "49.1.0.255"},  // not a name to look up either
        {"0.0.0.0", "0.0.0.0"},
        {"256.1.1.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.", nullptr},
        {"1234.1.1.1", nullptr},
        {" 1.2.3.4", nullptr},
        {"1.2.3.4 ", nullptr},
        {"+1.2.3.4", nullptr},
        {"localhost", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto ip = platform::net::ParseIPv4(c.text);
        if (!c.read) {
            EXPECT_FALSE(ip) << c.text;
            continue;
        }
        ASSERT_TRUE(ip) << c.text;
        EXPECT_EQ(platform::net::FormatIPv4(*ip), c.read) << c.text;
    }
}

// The typed address is connected to as the number it reads as: 127.0.0.010 is 127.0.0.10,
// where this listener is bound (the system's reader would go to 127.0.0.8).
TEST(EnetTransport, ANumericAddressWithLeadingZerosReachesTheDecimalAddress) {
    std::string error;
    platform::net::EnetOptions at10, at8;
    at10.bindHost = "127.0.0.10";
    at8.bindHost = "127.0.0.8";
    auto ten = platform::net::EnetTransport::Create(at10, &error);
    ASSERT_TRUE(ten && ten->Listen(0, &error)) << error;
    auto eight = platform::net::EnetTransport::Create(at8, &error);
    ASSERT_TRUE(eight && eight->Listen(ten->LocalPort(), &error)) << error;
    auto client = MakeEnet();
    ASSERT_NE(client->Connect({"127.0.0.010", ten->LocalPort()}, &error), kNoPeer) << error;
    Inbox tenBox{ten.get(), {}}, eightBox{eight.get(), {}}, clientBox{client.get(), {}};
    EXPECT_TRUE(PumpUntil({&tenBox, &eightBox, &clientBox}, [&] {
        return clientBox.Count(Event::Type::Connected) == 1 &&
               tenBox.Count(Event::Type::Connected) == 1;
    }));
    PumpFor({&tenBox, &eightBox, &clientBox}, 100);
    EXPECT_EQ(tenBox.Count(Event::Type::Connected), 1);
    EXPECT_EQ(eightBox.Count(Event::Type::Connected), 0);
    // A numeric-looking host that is no address is refused, never looked up.
    EXPECT_EQ(client->Connect({"127.0.0.256", ten->LocalPort()}, &error), kNoPeer);
    EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
}

TEST(EnetTransport, APeerKilledWithoutAWordIsTimedOutWithinFiveSeconds) {
    auto server = EnetTransport::Create({.maxPeers = 4, .bindHost = "127.0.0.1"}, nullptr);
    ASSERT_TRUE(server->Listen(0, nullptr));
    const std::uint16_t port = server->LocalPort();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto client = EnetTransport::Create({}, nullptr);
        client->Connect({"127.0.0.1", port}, nullptr);
        platform::net::Event e;
        for (int i = 0; i < 20000; ++i) {  // bounded: the parent kills us long before
            while (client->Poll(e)) {
            }
            usleep(1000);
        }
        _exit(0);
    }
    Inbox box{server.get(), {}};
    const bool connected =
        PumpUntil({&box}, [&] { return box.Count(Event::Type::Connected) == 1; });
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(connected);
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil(
        {&box}, [&] { return box.Count(Event::Type::Disconnected) == 1; },
        kDisconnectTimeoutMs + 1000));
    const auto took = std::chrono::steady_clock::now() - killedAt;
    EXPECT_LE(took, std::chrono::milliseconds(kDisconnectTimeoutMs));
    EXPECT_EQ(box.events.back().reason, DisconnectReason::TimedOut);
    PumpFor({&box}, 300);
    EXPECT_EQ(box.Count(Event::Type::Disconnected), 1);
}

// A server shows ENet only the connection slots in use and a few free ones. A burst of
// requests larger than that, all waiting before the server looks, must still each find a
// slot; slots freed at the top shrink the view and are found again by the next burst.
TEST(EnetTransport, BurstsOfConnectionsAllGetThroughAndFreedSlotsAreTakenAgain) {
    constexpr int kClients = 3, kEach = 200;
    auto server = EnetTransport::Create({.maxPeers = 1000, .bindHost = "127.0.0.1"}, nullptr);
    ASSERT_TRUE(server && server->Listen(0, nullptr));
    std::vector<std::unique_ptr<EnetTransport>> clients;
    std::vector<Inbox> boxes(kClients + 1);
    boxes[0].transport = server.get();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(EnetTransport::Create({.maxPeers = kEach}, nullptr));
        ASSERT_NE(clients.back(), nullptr);
        boxes[i + 1].transport = clients.back().get();
    }
    std::vector<Inbox*> all;
    for (Inbox& b : boxes) all.push_back(&b);
    for (int round = 0; round < 2; ++round) {
        for (Inbox& b : boxes) b.events.clear();
        std::vector<std::vector<PeerId>> peers(kClients);
        for (int i = 0; i < kClients; ++i)
            for (int k = 0; k < kEach; ++k)
                peers[i].push_back(
                    clients[i]->Connect({"127.0.0.1", server->LocalPort()}, nullptr));
        for (auto& c : clients) c->Flush();  // every request out before the server looks
        ASSERT_TRUE(PumpUntil(
            all, [&] { return boxes[0].Count(Event::Type::Connected) == kClients * kEach; }, 10000))
            << "round " << round << ": " << boxes[0].Count(Event::Type::Connected) << " of "
            << kClients * kEach << " connected, " << boxes[1].Count(Event::Type::Disconnected)
            << " refused on the first client";
        // The newest connection, in the highest slot, carries traffic.
        ASSERT_TRUE(clients.back()->Send(peers.back().back(), Channel::Reliable, Numbered(round)));
        ASSERT_TRUE(PumpUntil(all, [&] { return boxes[0].Count(Event::Type::Message) == 1; }));
        for (int i = 0; i < kClients; ++i)
            for (PeerId p : peers[i]) clients[i]->Disconnect(p, 0);
        ASSERT_TRUE(PumpUntil(
            all, [&] { return server->ConnectedPeers() == 0; }, 10000))
            << server->ConnectedPeers() << " still connected after round " << round;
        PumpFor(all, 100);  // the server's slots go back to free
    }
}

// A UDP hop on 127.0.0.1 between one client and a server: passes the client's datagrams on,
// noting when, and the server's back unless they are cut.
class Hop {
  public:
    using Clock = std::chrono::steady_clock;
    explicit Hop(std::uint16_t serverPort) {
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(serverPort);
        for (int* fd : {&front_, &back_}) {
            *fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any = server_;
            any.sin_port = 0;
            ::bind(*fd, reinterpret_cast<sockaddr*>(&any), sizeof(any));
            ::fcntl(*fd, F_SETFL, O_NONBLOCK);
        }
    }
    ~Hop() {
        ::close(front_);
        ::close(back_);
    }
    Hop(const Hop&) = delete;
    Hop& operator=(const Hop&) = delete;
    std::uint16_t Port() const {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        ::getsockname(front_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    /// Moves whatever waits, both ways.
    void Pass() {
        std::uint8_t buf[4096];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n;
        while ((n = ::recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from),
                               &len)) > 0) {
            client_ = from;
            len = sizeof(from);
            if (cutLargerThan > 0 && static_cast<std::size_t>(n) > cutLargerThan) {
                cutAt.push_back(Clock::now());
                continue;
            }
            passedAt.push_back(Clock::now());
            ::sendto(back_, buf, static_cast<std::size_t>(n), 0,
                     reinterpret_cast<const sockaddr*>(&server_), sizeof(server_));
        }
        while ((n = ::recv(back_, buf, sizeof buf, 0)) > 0)
            if (!cutAnswers)
                ::sendto(front_, buf, static_cast<std::size_t>(n), 0,
                         reinterpret_cast<const sockaddr*>(&client_), sizeof(client_));
    }
    bool cutAnswers = false;
    /// Client datagrams longer than this (0: none) are cut; pings and answers are shorter.
    std::size_t cutLargerThan = 0;
    std::vector<Clock::time_point> passedAt;  ///< of each client datagram passed on
    std::vector<Clock::time_point> cutAt;     ///< of each one cut

  private:
    int front_ = -1, back_ = -1;
    sockaddr_in server_{}, client_{};
};

// A client connected to a server through a Hop, each having taken one message from the
// other: both have just heard the other. Pump moves the hop's datagrams at every step.
class EnetTransportThroughAHop : public ::testing::Test {
  protected:
    void SetUp() override {
        server = EnetTransport::Create({.maxPeers = 4, .bindHost = "127.0.0.1"}, nullptr);
        client = EnetTransport::Create({.maxPeers = 4}, nullptr);
        ASSERT_TRUE(server && client);
        ASSERT_TRUE(server->Listen(0, nullptr));
        hop = std::make_unique<Hop>(server->LocalPort());
        s.transport = server.get();
        c.transport = client.get();
        toServer = client->Connect({"127.0.0.1", hop->Port()}, nullptr);
        ASSERT_NE(toServer, kNoPeer);
        ASSERT_TRUE(Pump([&] {
            return s.Count(Event::Type::Connected) == 1 && c.Count(Event::Type::Connected) == 1;
        }));
        ASSERT_TRUE(client->Send(toServer, Channel::Reliable, Numbered(1)));
        ASSERT_TRUE(Pump([&] { return s.Count(Event::Type::Message) == 1; }));
        ASSERT_TRUE(server->Send(s.events.back().peer, Channel::Reliable, Numbered(2)));
        ASSERT_TRUE(Pump([&] { return c.Count(Event::Type::Message) == 1; }));
    }
    /// Pumps both (passing the hop) until `done`, or for `timeoutMs`; false on the timeout.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 3000) {
        return PumpUntil(
            {&s, &c},
            [&] {
                hop->Pass();
                return done();
            },
            timeoutMs);
    }
    void PumpFor(int ms) {
        Pump([] { return false; }, ms);
    }

    std::unique_ptr<EnetTransport> server, client;
    std::unique_ptr<Hop> hop;
    Inbox s{nullptr, {}}, c{nullptr, {}};
    PeerId toServer = kNoPeer;
};

// ENet pings a quiet peer only while none of its reliable datagrams waits for a resend, and
// the resend timer doubles with every try: answers lost a few times in a row would leave
// the peer unasked for longer than the silence that declares it gone. So while a message
// goes unanswered the peer is still asked every ping interval or so: in the second half of
// a 3 s wait at least twice, where ENet's doubling resends alone fit at most once.
TEST_F(EnetTransportThroughAHop, APeerIsStillAskedEveryPingIntervalWhileAResendIsPending) {
    PumpFor(100);

    hop->cutAnswers = true;
    ASSERT_TRUE(client->Send(toServer, Channel::Reliable, Numbered(3)));
    const auto sent = Hop::Clock::now();
    hop->passedAt.clear();
    PumpFor(3000);
    int late = 0;
    for (const auto& t : hop->passedAt) late += t - sent >= std::chrono::milliseconds(1500) ? 1 : 0;
    EXPECT_GE(late, 2) << hop->passedAt.size() << " datagrams in 3 s, " << late
                       << " in the second half";
    EXPECT_EQ(c.Count(Event::Type::Disconnected), 0);
}

// ENet doubles a lost message's resend timer with every try and, once one try has gone 5 s
// unanswered, drops the peer however well it answers pings meanwhile. So the timer is
// capped: while only the message's datagrams are lost (the hop cuts long ones), the peer
// stays connected and the message is tried again at least about every second, where ENet's
// doubling alone leaves a gap of at least a third of the wait; once the link lets it
// through it arrives.
TEST_F(EnetTransportThroughAHop, AMessageLostOverAndOverIsStillTriedEverySecondAndThePeerKept) {
    hop->cutLargerThan = 300;
    ASSERT_TRUE(client->Send(toServer, Channel::Reliable, Numbered(3, 600)));
    const auto sent = Hop::Clock::now();
    constexpr auto kCut = std::chrono::milliseconds(6000);
    PumpFor(static_cast<int>(kCut.count()));
    ASSERT_FALSE(hop->cutAt.empty());
    std::vector<Hop::Clock::time_point> tries = hop->cutAt;
    tries.push_back(sent + kCut);  // the gap still open when the cut ends counts too
    Hop::Clock::duration longest{};
    for (std::size_t i = 1; i < tries.size(); ++i)
        longest = std::max(longest, tries[i] - tries[i - 1]);
    EXPECT_LT(longest, std::chrono::milliseconds(1600))
        << hop->cutAt.size() << " tries in " << kCut.count() << " ms";
    EXPECT_EQ(c.Count(Event::Type::Disconnected), 0) << "a peer that answers was dropped";
    EXPECT_EQ(s.Count(Event::Type::Disconnected), 0);
    EXPECT_EQ(s.Count(Event::Type::Message), 1);

    hop->cutLargerThan = 0;
    EXPECT_TRUE(Pump([&] { return s.Count(Event::Type::Message) == 2; }, 2500));
    EXPECT_EQ(c.Count(Event::Type::Disconnected), 0);
}

// Under the simulator's bad link ENet's resends keep channel 0 whole: every message once,
// in order, although datagrams are lost, duplicated and reordered underneath.
TEST(EnetTransport, ReliableChannelSurvivesTheSimulatedBadLink) {
    const NetSimConfig bad{.lossPercent = 5, .dupPercent = 2, .delayMs = 100, .jitterMs = 30};
    auto server =
        EnetTransport::Create({.maxPeers = 4, .bindHost = "127.0.0.1", .sim = bad}, nullptr);
    NetSimConfig otherWay = bad;
    otherWay.seed = 2;
    auto client = EnetTransport::Create({.maxPeers = 4, .sim = otherWay}, nullptr);
    ASSERT_TRUE(server && client);
    ASSERT_TRUE(server->Listen(0, nullptr));
    const PeerId toServer = client->Connect({"127.0.0.1", server->LocalPort()}, nullptr);
    Inbox s{server.get(), {}}, c{client.get(), {}};
    ASSERT_TRUE(PumpUntil(
        {&s, &c}, [&] { return c.Count(Event::Type::Connected) == 1; }, 5000));
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i) {
        client->Send(toServer, Channel::Reliable, Numbered(i));
        if (i % 20 == 0) PumpFor({&s, &c}, 1);
    }
    ASSERT_TRUE(PumpUntil(
        {&s, &c}, [&] { return s.Count(Event::Type::Message) >= kCount; }, 30000))
        << s.Count(Event::Type::Message) << " messages, server disconnects "
        << s.Count(Event::Type::Disconnected) << ", client disconnects "
        << c.Count(Event::Type::Disconnected);
    PumpFor({&s, &c}, 500);
    std::vector<std::vector<std::uint8_t>> got;
    for (const Event& e : s.events)
        if (e.type == Event::Type::Message) got.push_back(e.data);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], Numbered(i)) << "message " << i;
    EXPECT_EQ(s.Count(Event::Type::Disconnected), 0);
}

}  // namespace
