// A relay on several threads: a match whose two devices arrive on different workers plays,
// ends and is timed out as on one, and data crossing to the other worker's device is not left
// waiting for that worker's next turn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/log.h"
#include "relay_fixture.h"

namespace {

using namespace relaytest;
using net::Event;

/// A relay of two workers serving in a thread of its own. Each worker listens on a port of
/// its own, so a test chooses the worker each device lands on (the kernel, on one shared
/// port, would choose by address).
struct TwoWorkerRelay {
    std::vector<std::uint16_t> ports;
    std::unique_ptr<relay::RelayServer> server;
    std::atomic<bool> stop{false};
    std::thread serving;

    explicit TwoWorkerRelay(relay::RelayConfig config = {},
                            std::shared_ptr<net::Admission> admission = nullptr) {
        std::vector<relay::RelayWorker> workers;
        for (net::PeerId k = 0; k < 2; ++k) {
            std::string error;
            auto udp = net::EnetTransport::Create({.maxPeers = 16,
                                                   .bindHost = "127.0.0.1",
                                                   .firstPeerId = k + 1,
                                                   .peerIdStride = 2,
                                                   .sharedAdmission = admission},
                                                  &error);
            if (!udp || !udp->Listen(0, &error)) throw std::runtime_error(error);
            ports.push_back(udp->LocalPort());
            auto* raw = udp.get();
            workers.push_back({std::move(udp), [raw](int ms, int fd) { raw->Wait(ms, fd); }});
        }
        server = std::make_unique<relay::RelayServer>(std::move(workers), config);
        serving = std::thread([this] { server->Serve([this] { return stop.load(); }); });
    }
    ~TwoWorkerRelay() {
        stop = true;
        serving.join();
    }
    std::unique_ptr<net::MatchmakerClient> Client(int worker) {
        return std::make_unique<net::MatchmakerClient>(
            net::EnetTransport::Create({.maxPeers = 2}, nullptr),
            net::Address{"127.0.0.1", ports[worker]});
    }
};

struct Link {
    net::Transport* link;
    std::vector<Event> events;
    net::PeerId peer = net::kNoPeer;
    std::vector<std::uint8_t> Received() const {
        std::vector<std::uint8_t> bytes;
        for (const Event& e : events)
            if (e.type == Event::Type::Message) bytes.push_back(e.data.at(0));
        return bytes;
    }
    bool Has(Event::Type t) const {
        for (const Event& e : events)
            if (e.type == t) return true;
        return false;
    }
};

bool Until(std::vector<net::MatchmakerClient*> clients, std::vector<Link*> links,
           const std::function<bool()>& done, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (auto* c : clients) c->Poll();
        for (Link* l : links) {
            Event e;
            while (l->link->Poll(e)) {
                if (e.type == Event::Type::Connected) l->peer = e.peer;
                l->events.push_back(std::move(e));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(RelayThreads, AMatchAcrossTwoWorkersPlaysInOrderAndEndsAsOnOne) {
    platform::log::SetEcho(false);
    TwoWorkerRelay relay;
    auto host = relay.Client(0), guest = relay.Client(1), stranger = relay.Client(1);
    std::uint64_t id = 0;
    bool joined = false;
    host->CreateMatch({.name = "across"}, [&](Status s, std::uint64_t m) {
        if (s == Status::Ok) id = m;
    });
    ASSERT_TRUE(Until({host.get()}, {}, [&] { return id != 0; }));
    guest->JoinMatch({.matchId = id}, [&](Status s, std::uint64_t) { joined = s == Status::Ok; });
    Link hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink, &guestLink}, [&] {
        return joined && hostLink.peer != net::kNoPeer && guestLink.peer != net::kNoPeer;
    }));

    // Both ways, many at once: every message once and in order, across the workers.
    std::vector<std::uint8_t> sent;
    for (std::uint8_t i = 0; i < 100; ++i) {
        const std::uint8_t bytes[2] = {i, 0x55};
        ASSERT_TRUE(host->Match().Send(hostLink.peer, net::Channel::Reliable, bytes));
        ASSERT_TRUE(guest->Match().Send(guestLink.peer, net::Channel::Reliable, bytes));
        sent.push_back(i);
    }
    ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink, &guestLink}, [&] {
        return hostLink.Received().size() >= 100 && guestLink.Received().size() >= 100;
    }));
    EXPECT_EQ(hostLink.Received(), sent);
    EXPECT_EQ(guestLink.Received(), sent);

    // A third device on the guest's worker is in no match: nothing it tries reaches either.
    bool strangerJoined = false;
    stranger->JoinMatch({.matchId = id},
                        [&](Status s, std::uint64_t) { strangerJoined = s == Status::Ok; });
    Until(
        {host.get(), guest.get(), stranger.get()}, {&hostLink, &guestLink}, [] { return false; },
        300);
    EXPECT_FALSE(strangerJoined);
    EXPECT_EQ(hostLink.Received().size(), 100u);

    // The guest leaves: the host, on the other worker, is told, and data stops passing.
    guest->Match().Disconnect(guestLink.peer, 7);
    ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink},
                      [&] { return hostLink.Has(Event::Type::Disconnected); }));
    EXPECT_EQ(hostLink.events.back().code, 7u);
    EXPECT_EQ(relay.server->MatchCount(), 1u);
    EXPECT_EQ(relay.server->ConnectionCount(), 3u);
}

TEST(RelayThreads, DataForTheOtherWorkersDeviceIsNotLeftWaiting) {
    platform::log::SetEcho(false);
    TwoWorkerRelay relay;
    auto host = relay.Client(0), guest = relay.Client(1);
    std::uint64_t id = 0;
    bool joined = false;
    host->CreateMatch({.name = "ping"}, [&](Status s, std::uint64_t m) {
        if (s == Status::Ok) id = m;
    });
    ASSERT_TRUE(Until({host.get()}, {}, [&] { return id != 0; }));
    guest->JoinMatch({.matchId = id}, [&](Status s, std::uint64_t) { joined = s == Status::Ok; });
    Link hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink, &guestLink}, [&] {
        return joined && hostLink.peer != net::kNoPeer && guestLink.peer != net::kNoPeer;
    }));
    // Ping-pong: every hop crosses from one worker to the other (the datagram goes out of the
    // receiver's worker's socket at once). Waiting for that worker's 10 ms service interval
    // would take 5 ms a hop on average, 300 ms here.
    constexpr int kRounds = 30;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        const std::uint8_t bytes[1] = {static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(host->Match().Send(hostLink.peer, net::Channel::Reliable, bytes));
        host->Match().Flush();
        ASSERT_TRUE(Until({host.get(), guest.get()}, {&guestLink},
                          [&] { return guestLink.Received().size() == std::size_t(i + 1); }));
        ASSERT_TRUE(guest->Match().Send(guestLink.peer, net::Channel::Reliable, bytes));
        guest->Match().Flush();
        ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink},
                          [&] { return hostLink.Received().size() == std::size_t(i + 1); }));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(150))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST(RelayThreads, DataOnEitherWorkerKeepsTheMatchAliveAndSilenceEndsIt) {
    platform::log::SetEcho(false);
    TwoWorkerRelay relay({.idleTimeout = std::chrono::milliseconds(400)});
    auto host = relay.Client(0), guest = relay.Client(1);
    std::uint64_t id = 0;
    bool joined = false;
    host->CreateMatch({.name = "beat"}, [&](Status s, std::uint64_t m) {
        if (s == Status::Ok) id = m;
    });
    ASSERT_TRUE(Until({host.get()}, {}, [&] { return id != 0; }));
    guest->JoinMatch({.matchId = id}, [&](Status s, std::uint64_t) { joined = s == Status::Ok; });
    Link hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink, &guestLink}, [&] {
        return joined && hostLink.peer != net::kNoPeer && guestLink.peer != net::kNoPeer;
    }));
    // Only the guest (worker 1) talks; the idle check runs on worker 0 and must see it.
    for (int i = 0; i < 10; ++i) {
        const std::uint8_t beat[1] = {1};
        guest->Match().Send(guestLink.peer, net::Channel::Reliable, beat);
        Until(
            {host.get(), guest.get()}, {&hostLink, &guestLink}, [] { return false; }, 100);
    }
    EXPECT_EQ(relay.server->MatchCount(), 1u);
    ASSERT_TRUE(Until({host.get(), guest.get()}, {&hostLink, &guestLink},
                      [&] { return guestLink.Has(Event::Type::Disconnected); }));
    EXPECT_EQ(guestLink.events.back().code, static_cast<std::uint32_t>(wire::EndReason::TimedOut));
    EXPECT_EQ(relay.server->MatchCount(), 0u);
}

TEST(RelayThreads, OneAddressGetsItsLimitOfConnectionsAcrossAllWorkersTogether) {
    platform::log::SetEcho(false);
    TwoWorkerRelay relay(
        {}, std::make_shared<net::Admission>(net::AdmissionLimits{.connectionsPerAddress = 4}));
    // Six connections from 127.0.0.1, three to each worker: four get in, whichever they are.
    std::vector<std::unique_ptr<net::EnetTransport>> sides;
    for (int i = 0; i < 6; ++i) {
        sides.push_back(net::EnetTransport::Create({.maxPeers = 1}, nullptr));
        ASSERT_NE(sides.back()->Connect({"127.0.0.1", relay.ports[i % 2]}, nullptr), net::kNoPeer);
    }
    int connected = 0, refused = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (connected + refused < 6 && std::chrono::steady_clock::now() < deadline) {
        for (auto& t : sides) {
            net::Event e;
            while (t->Poll(e)) {
                if (e.type == Event::Type::Connected) ++connected;
                if (e.type == Event::Type::Disconnected) ++refused;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(connected, 4);
    EXPECT_EQ(refused, 2);
    // The relay's own count catches up as its workers take the events.
    for (int i = 0; i < 500 && relay.server->ConnectionCount() < 4; ++i) {
        for (auto& t : sides) {
            net::Event e;
            while (t->Poll(e)) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(relay.server->ConnectionCount(), 4u);
}

}  // namespace
