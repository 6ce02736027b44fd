#pragma once
// A relay on 127.0.0.1 in the test's own process, stepped together with the matchmaker
// clients that talk to it, so a test reads as a conversation without threads.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/matchmaker.h"
#include "relay/relay_server.h"

namespace relaytest {

namespace net = platform::net;
namespace wire = platform::net::relay;
using Status = wire::Status;

struct RelayUnderTest {
    std::unique_ptr<relay::RelayServer> server;
    std::uint16_t port = 0;
    std::optional<net::NetSimConfig> sim;

    explicit RelayUnderTest(relay::RelayConfig config = {},
                            std::optional<net::NetSimConfig> simConfig = std::nullopt,
                            net::AdmissionLimits admission = {}, std::size_t maxHeldBytes = 0)
        : sim(simConfig) {
        std::string error;
        auto udp = net::EnetTransport::Create({.maxPeers = 64,
                                               .bindHost = "127.0.0.1",
                                               .sim = simConfig,
                                               .reportTooLarge = true,
                                               .admission = admission,
                                               .maxHeldBytes = maxHeldBytes},
                                              &error);
        if (!udp || !udp->Listen(0, &error)) throw std::runtime_error(error);
        port = udp->LocalPort();
        auto* raw = udp.get();
        server = std::make_unique<relay::RelayServer>(std::move(udp), config,
                                                      [raw](int ms) { raw->Wait(ms); });
    }

    std::unique_ptr<net::MatchmakerClient> Client(
        std::optional<net::NetSimConfig> clientSim = std::nullopt) {
        return std::make_unique<net::MatchmakerClient>(
            net::EnetTransport::Create({.maxPeers = 2, .sim = clientSim}, nullptr),
            net::Address{"127.0.0.1", port});
    }

    /// Steps the relay and polls every client until `done()` or the time is up.
    bool Until(const std::vector<net::MatchmakerClient*>& clients,
               const std::function<bool()>& done, int timeoutMs = 3000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->Step(0);
            for (auto* c : clients) c->Poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    void For(const std::vector<net::MatchmakerClient*>& clients, int ms) {
        Until(
            clients, [] { return false; }, ms);
    }
};

/// Records one request's outcome.
template <class... Values>
struct Answer {
    bool done = false;
    Status status = Status::Unreachable;
    std::tuple<Values...> values;
    explicit operator bool() const { return done; }
};

}  // namespace relaytest
