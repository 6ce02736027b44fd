// A flick's round trip through the relay, as two devices see it: the guest sends a flick
// command, the host takes it at its next frame and answers with the state it caused, and the
// guest sees that state at its next frame. Both devices run frames of their own (60 a
// second, not in step) on threads of their own, poll their match link at the start of a
// frame and flush it at the end, as the game's session does; the host also sends a 32-byte
// state every 50 ms, as in play. The relay runs in this process on 127.0.0.1, on a thread of
// its own. Prints the round trip's median, 90th and 99th percentile.
//
//   bench_flick_roundtrip [--flicks 150] [--every-ms 200] [--net-sim LINK]
//
// --net-sim shapes what both devices and the relay receive (e.g. loss=5,delay=20).
// All traffic stays on 127.0.0.1; the run is bounded by the flick count and a deadline.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/matchmaker.h"
#include "relay/relay_server.h"

namespace {

namespace net = platform::net;
using Clock = std::chrono::steady_clock;

constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr std::uint8_t kState = 1, kFlick = 2, kAnswer = 3;

std::vector<std::uint8_t> Message(std::uint8_t type, std::uint32_t n, std::size_t bytes) {
    std::vector<std::uint8_t> m(bytes, 0);
    m[0] = type;
    std::memcpy(m.data() + 1, &n, sizeof n);
    return m;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    int flicks = 150;
    int everyMs = 200;
    std::optional<net::NetSimConfig> sim;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--flicks" && value) {
            flicks = std::clamp(std::atoi(value), 1, 10000);
            ++i;
        } else if (arg == "--every-ms" && value) {
            everyMs = std::clamp(std::atoi(value), 20, 10000);
            ++i;
        } else if (arg == "--net-sim" && value) {
            std::string why;
            sim = net::ParseNetSim(value, &why);
            if (!sim) {
                std::fprintf(stderr, "--net-sim: %s\n", why.c_str());
                return 2;
            }
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: bench_flick_roundtrip [--flicks N] [--every-ms MS] "
                         "[--net-sim LINK]\n");
            return 2;
        }
    }

    std::string error;
    auto udp = net::EnetTransport::Create(
        {.maxPeers = 16, .bindHost = "127.0.0.1", .sim = sim, .reportTooLarge = true}, &error);
    if (!udp || !udp->Listen(0, &error)) {
        std::fprintf(stderr, "relay: %s\n", error.c_str());
        return 1;
    }
    const std::uint16_t port = udp->LocalPort();
    auto* raw = udp.get();
    relay::RelayConfig config;
    config.logLevel = relay::RelayConfig::LogLevel::Warning;
    relay::RelayServer server(std::move(udp), config, [raw](int ms) { raw->Wait(ms); });
    std::atomic<bool> stop{false};
    std::thread relayThread([&] { server.Serve([&] { return stop.load(); }); });

    auto device = [&] {
        return std::make_unique<net::MatchmakerClient>(
            net::EnetTransport::Create({.maxPeers = 2, .sim = sim}, nullptr),
            net::Address{"127.0.0.1", port});
    };
    auto host = device(), guest = device();
    std::uint64_t matchId = 0;
    bool joined = false, failed = false;
    host->CreateMatch({.name = "flick"}, [&](net::relay::Status s, std::uint64_t id) {
        if (s == net::relay::Status::Ok)
            matchId = id;
        else
            failed = true;
    });
    const auto meetBy = Clock::now() + std::chrono::seconds(10);
    bool asked = false;
    while (!joined && !failed && Clock::now() < meetBy) {
        host->Poll();
        guest->Poll();
        if (matchId != 0 && !asked) {
            asked = true;
            guest->JoinMatch({.matchId = matchId}, [&](net::relay::Status s, std::uint64_t) {
                joined = s == net::relay::Status::Ok;
                failed = !joined;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!joined) {
        std::fprintf(stderr, "could not meet through the relay\n");
        stop = true;
        relayThread.join();
        return 1;
    }

    std::atomic<bool> done{false};
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::int64_t{flicks} * everyMs + 20000);
    // The host: takes flicks at the start of its frame, answers at its end, and sends its
    // state every 50 ms.
    std::thread hostThread([&] {
        net::Transport& link = host->Match();
        net::PeerId guestPeer = net::kNoPeer;
        std::vector<std::uint32_t> toAnswer;
        auto nextState = Clock::now();
        std::uint32_t states = 0;
        auto frame = Clock::now();
        while (!done && Clock::now() < deadline) {
            net::Event e;
            while (link.Poll(e)) {
                if (e.type == net::Event::Type::Connected) guestPeer = e.peer;
                if (e.type == net::Event::Type::Message && !e.data.empty() && e.data[0] == kFlick) {
                    std::uint32_t n = 0;
                    std::memcpy(&n, e.data.data() + 1, sizeof n);
                    toAnswer.push_back(n);
                }
            }
            if (guestPeer != net::kNoPeer) {
                for (std::uint32_t n : toAnswer)
                    link.Send(guestPeer, net::Channel::Reliable, Message(kAnswer, n, 32));
                toAnswer.clear();
                if (Clock::now() >= nextState) {
                    link.Send(guestPeer, net::Channel::Reliable, Message(kState, states++, 32));
                    nextState += std::chrono::milliseconds(50);
                }
            }
            link.Flush();
            frame += kFrame;
            std::this_thread::sleep_until(frame);
        }
    });
    // The guest: a flick every --every-ms, at a random point of a frame, measured until the
    // frame that sees its answer.
    std::vector<double> rttMs;
    {
        net::Transport& link = guest->Match();
        net::PeerId hostPeer = net::kNoPeer;
        std::mt19937 random(7);
        std::vector<Clock::time_point> sentAt(flicks);
        int sent = 0;
        auto nextFlick = Clock::now() + std::chrono::milliseconds(500);
        auto frame = Clock::now() + std::chrono::microseconds(random() % 16667);
        while (static_cast<int>(rttMs.size()) < flicks && Clock::now() < deadline) {
            net::Event e;
            const auto start = Clock::now();
            while (link.Poll(e)) {
                if (e.type == net::Event::Type::Connected) hostPeer = e.peer;
                if (e.type == net::Event::Type::Message && !e.data.empty() &&
                    e.data[0] == kAnswer) {
                    std::uint32_t n = 0;
                    std::memcpy(&n, e.data.data() + 1, sizeof n);
                    if (n < sentAt.size())
                        rttMs.push_back(
                            std::chrono::duration<double, std::milli>(start - sentAt[n]).count());
                }
            }
            if (hostPeer != net::kNoPeer && sent < flicks && start >= nextFlick) {
                sentAt[sent] = Clock::now();
                link.Send(hostPeer, net::Channel::Reliable, Message(kFlick, sent, 32));
                ++sent;
                nextFlick += std::chrono::milliseconds(everyMs);
            }
            link.Flush();
            frame += kFrame;
            std::this_thread::sleep_until(frame);
        }
    }
    done = true;
    hostThread.join();
    stop = true;
    relayThread.join();
    std::printf(
        "flick round trip through the relay (%zu of %d flicks%s%s): p50 %.1f ms, p90 "
        "%.1f ms, p99 %.1f ms, max %.1f ms\n",
        rttMs.size(), flicks, sim ? ", net-sim " : "", sim ? sim->ToString().c_str() : "",
        Percentile(rttMs, 0.5), Percentile(rttMs, 0.9), Percentile(rttMs, 0.99),
        Percentile(rttMs, 1.0));
    return rttMs.size() == static_cast<std::size_t>(flicks) ? 0 : 1;
}
