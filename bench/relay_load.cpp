// Load generator for the relay: N matches on 127.0.0.1, both sides of each sending a small
// reliable message every 50 ms, the relay serving them all from one thread. For each N it
// measures the one-way latency of a message through the relay, and the same traffic sent
// directly between the two sides (no relay, same generator, same N) as the baseline; the
// relay's added latency is the difference. Prints one row per N and the largest N whose
// added p99 stays within 1 ms.
//
//   bench_relay_load [--matches 500,1000,2000] [--seconds 8] [--threads 4] [--sockets 16]
//                    [--relay-peers 4095] [--busy-poll 0] [--relay-buffer 0|1]
// --sockets, --relay-peers (--connections-per-socket) and --busy-poll shape the relay as its
// flags do; --relay-buffer 0 leaves its sockets at ENet's buffer size.
//
// Every loop is bounded in count and in time; all traffic stays on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/relay_wire.h"
#include "relay/relay_server.h"

namespace {

namespace net = platform::net;
namespace wire = platform::net::relay;
using Clock = std::chrono::steady_clock;

constexpr int kSendEveryMs = 50;
constexpr std::size_t kPeersPerSocket = 50;  // many generator sockets spread over the relay's
constexpr std::size_t kMessageBytes = 32;    // about a flick command or a state delta

/// Datagrams the kernel dropped because a socket's receive buffer was full, summed over the
/// sockets bound to `port` (/proc/net/udp, last column).
std::uint64_t DropsOnPort(std::uint16_t port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);  // the header
    std::uint64_t drops = 0;
    while (std::getline(in, line)) {
        unsigned address = 0, localPort = 0;
        if (std::sscanf(line.c_str(), " %*u: %8x:%4x", &address, &localPort) != 2) continue;
        if (localPort != port) continue;
        const auto last = line.find_last_not_of(' ');
        const auto start = line.find_last_of(' ', last);
        if (last == std::string::npos || start == std::string::npos) continue;
        drops += std::strtoull(line.c_str() + start + 1, nullptr, 10);
    }
    return drops;
}

/// What one datagram costs on this machine: a 32-byte send to a socket on 127.0.0.1 and its
/// receive, in microseconds (best of five rounds). The relay's cost per message is best read
/// in these: every message it passes on is a datagram in and one out, and an acknowledgement
/// each way.
double DatagramPairUs() {
    const int a = ::socket(AF_INET, SOCK_DGRAM, 0), b = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(to);
    double best = 0;
    if (a >= 0 && b >= 0 && ::bind(b, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
        ::getsockname(b, reinterpret_cast<sockaddr*>(&to), &len) == 0) {
        const timeval wait{.tv_sec = 0, .tv_usec = 100000};  // a lost datagram does not hang
        ::setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        std::uint8_t buffer[kMessageBytes] = {};
        for (int round = 0; round < 5; ++round) {
            constexpr int kPairs = 20000;
            const auto start = Clock::now();
            for (int i = 0; i < kPairs; ++i) {
                ::sendto(a, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof(to));
                ::recv(b, buffer, sizeof(buffer), 0);
            }
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kPairs;
            if (round == 0 || us < best) best = us;
        }
    }
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return best;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

/// One side of one match, as the generator drives it.
struct Side {
    net::EnetTransport* transport = nullptr;
    net::PeerId peer = net::kNoPeer;  ///< towards the relay, or towards the other side
    bool up = false;
    std::int64_t nextSendNs = 0;
};

/// A generator thread's share: its sockets and the sides that live on them.
struct Shard {
    std::vector<std::unique_ptr<net::EnetTransport>> sockets;
    std::vector<Side> sides;                ///< 2 per match: host, guest
    std::vector<std::int64_t> latenciesNs;  ///< measured while `measuring`
    std::size_t received = 0;
};

/// Sends on every due side and drains every socket once; returns messages received.
void PumpShard(Shard& s, bool relayed, bool measuring) {
    const std::int64_t now = NowNs();
    std::uint8_t msg[kMessageBytes] = {};
    std::size_t header = 0;
    if (relayed) msg[header++] = static_cast<std::uint8_t>(wire::Kind::Data);
    for (Side& side : s.sides) {
        if (!side.up || side.nextSendNs > now) continue;
        std::memcpy(msg + header, &now, sizeof(now));
        side.transport->Send(side.peer, net::Channel::Reliable,
                             std::span<const std::uint8_t>(msg, kMessageBytes));
        // Keep each side on its own phase of the 50 ms beat: all sides at once would measure
        // the burst, not the relay.
        side.nextSendNs += kSendEveryMs * 1'000'000LL;
        while (side.nextSendNs < now) side.nextSendNs += kSendEveryMs * 1'000'000LL;
    }
    for (auto& socket : s.sockets) {
        net::Event e;
        for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
            if (e.type != net::Event::Type::Message) continue;
            if (relayed && wire::KindOf(e.data) != wire::Kind::Data) continue;
            const std::size_t at = relayed ? 1 : 0;
            if (e.data.size() < at + sizeof(std::int64_t)) continue;
            std::int64_t sent = 0;
            std::memcpy(&sent, e.data.data() + at, sizeof(sent));
            ++s.received;
            if (measuring) s.latenciesNs.push_back(NowNs() - sent);
        }
    }
}

struct Result {
    std::size_t matches = 0;
    bool ok = false;
    double p50us = 0, p99us = 0, p999us = 0;
    std::size_t samples = 0;
    double expected = 0;
    double relayCpuSeconds = 0;    ///< CPU the relay's thread used while measuring
    std::uint64_t relayDrops = 0;  ///< datagrams the relay's full sockets dropped, whole run
};

double Percentile(std::vector<std::int64_t>& v, double q) {
    if (v.empty()) return 0;
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + i, v.end());
    return v[i] / 1000.0;
}

/// Waits (bounded) until `done` holds, pumping every shard without sending.
template <class F>
bool Settle(std::vector<Shard>& shards, F done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        for (Shard& s : shards)
            for (auto& socket : s.sockets) {
                socket->Wait(0);
                net::Event e;
                for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
                }
            }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

/// Builds N matches, either through a relay on `relayPort` or directly, then runs the
/// steady phase for `seconds` and measures.
Result RunOnce(std::size_t matches, int threads, int seconds, std::uint16_t relayPort,
               const std::function<double()>& relayCpu) {
    const bool relayed = relayPort != 0;
    Result r{.matches = matches};
    const std::uint64_t dropsBefore = relayed ? DropsOnPort(relayPort) : 0;
    std::vector<Shard> shards(threads);
    // Sockets: hosts and guests on separate sockets; in the direct case the guests' sockets
    // listen and the hosts connect to them.
    const std::size_t socketsPerRole = (matches + kPeersPerSocket - 1) / kPeersPerSocket;
    std::vector<net::EnetTransport*> hostSockets, guestSockets;
    for (std::size_t i = 0; i < 2 * socketsPerRole; ++i) {
        std::string error;
        auto t = net::EnetTransport::Create({.maxPeers = kPeersPerSocket + 8,
                                             .bindHost = "127.0.0.1",
                                             .socketBufferBytes = relay::kSocketBufferBytes},
                                            &error);
        if (!t) {
            std::fprintf(stderr, "socket: %s\n", error.c_str());
            return r;
        }
        const bool guest = i >= socketsPerRole;
        if (guest && !relayed) t->Listen(0, &error);
        (guest ? guestSockets : hostSockets).push_back(t.get());
        shards[i % threads].sockets.push_back(std::move(t));
    }
    // Sides go to the shard that owns their socket.
    auto shardOf = [&](net::EnetTransport* t) -> Shard& {
        for (Shard& s : shards)
            for (auto& socket : s.sockets)
                if (socket.get() == t) return s;
        return shards[0];
    };
    struct MatchSides {
        Side* host;
        Side* guest;
    };
    for (Shard& s : shards) s.sides.reserve(2 * matches);
    std::vector<MatchSides> all(matches);
    std::mt19937 random(7);
    for (std::size_t m = 0; m < matches; ++m) {
        net::EnetTransport* hs = hostSockets[m / kPeersPerSocket];
        net::EnetTransport* gs = guestSockets[m / kPeersPerSocket];
        const std::int64_t phase =
            std::uniform_int_distribution<std::int64_t>(0, kSendEveryMs * 1'000'000LL)(random);
        Shard& hShard = shardOf(hs);
        hShard.sides.push_back({hs, net::kNoPeer, false, phase});
        all[m].host = &hShard.sides.back();
        Shard& gShard = shardOf(gs);
        gShard.sides.push_back({gs, net::kNoPeer, false, phase + kSendEveryMs * 500'000LL});
        all[m].guest = &gShard.sides.back();
    }

    // Connect: to the relay (both sides), or host to guest. In batches, so the handshakes
    // do not all land at once.
    auto connectAll = [&](auto address) {
        constexpr std::size_t kBatch = 1000;
        for (std::size_t m = 0; m < matches; m += kBatch) {
            const std::size_t end = std::min(matches, m + kBatch);
            for (std::size_t k = m; k < end; ++k) {
                all[k].host->peer = all[k].host->transport->Connect(address(k), nullptr);
                if (relayed)
                    all[k].guest->peer = all[k].guest->transport->Connect(address(k), nullptr);
            }
            Settle(
                shards,
                [&] {
                    std::size_t up = 0;
                    for (auto* t : hostSockets) up += t->ConnectedPeers();
                    for (auto* t : guestSockets) up += relayed ? t->ConnectedPeers() : 0;
                    return up >= (relayed ? 2 : 1) * end;
                },
                20000);
        }
    };
    if (relayed) {
        connectAll([&](std::size_t) { return net::Address{"127.0.0.1", relayPort}; });
    } else {
        connectAll([&](std::size_t k) {
            return net::Address{"127.0.0.1", all[k].guest->transport->LocalPort()};
        });
    }

    // Create and join through the relay, speaking its wire format directly: a socket here
    // carries hundreds of sides, which the game's one-connection client does not.
    if (relayed) {
        std::vector<std::uint64_t> ids(matches, 0);
        std::vector<bool> joined(matches, false);
        for (std::size_t m = 0; m < matches; ++m)
            all[m].host->transport->Send(
                all[m].host->peer, net::Channel::Reliable,
                wire::EncodeRequest({.requestId = static_cast<std::uint32_t>(m),
                                     .op = wire::Op::Create,
                                     .create = {.name = "load " + std::to_string(m)}}));
        auto drainAnswers = [&](bool creating) {
            for (Shard& s : shards)
                for (auto& socket : s.sockets) {
                    net::Event e;
                    for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
                        if (e.type != net::Event::Type::Message) continue;
                        const auto a = wire::DecodeAnswer(e.data);
                        if (!a || a->requestId >= matches || a->status != wire::Status::Ok)
                            continue;
                        if (creating && a->op == wire::Op::Create) ids[a->requestId] = a->matchId;
                        if (!creating && a->op == wire::Op::Join) joined[a->requestId] = true;
                    }
                }
        };
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::size_t created = 0;
        while (created < matches && Clock::now() < deadline) {
            for (auto& s : shards)
                for (auto& socket : s.sockets) socket->Wait(0);
            drainAnswers(true);
            created = std::count_if(ids.begin(), ids.end(), [](auto id) { return id != 0; });
        }
        for (std::size_t m = 0; m < matches; ++m)
            if (ids[m] != 0)
                all[m].guest->transport->Send(
                    all[m].guest->peer, net::Channel::Reliable,
                    wire::EncodeRequest({.requestId = static_cast<std::uint32_t>(m),
                                         .op = wire::Op::Join,
                                         .join = {.matchId = ids[m]}}));
        std::size_t inMatch = 0;
        while (inMatch < created && Clock::now() < deadline) {
            drainAnswers(false);
            inMatch = std::count(joined.begin(), joined.end(), true);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (inMatch < matches) {
            std::fprintf(stderr, "only %zu of %zu matches set up\n", inMatch, matches);
            return r;
        }
    }
    for (std::size_t m = 0; m < matches; ++m) all[m].host->up = all[m].host->peer != net::kNoPeer;
    if (!relayed) {
        // A listening socket numbers its incoming peers 1, 2, ... in the order they came;
        // which host a guest side answers to does not matter, only that each has one.
        for (std::size_t m = 0; m < matches; ++m)
            all[m].guest->peer = static_cast<net::PeerId>(m % kPeersPerSocket + 1);
    }
    for (std::size_t m = 0; m < matches; ++m) all[m].guest->up = true;

    // Steady phase: 2 s warm-up, then `seconds` measured. The phases set above become
    // offsets from now.
    const std::int64_t start = NowNs();
    for (Shard& s : shards)
        for (Side& side : s.sides) side.nextSendNs += start;
    std::atomic<bool> measuring{false}, stop{false};
    std::vector<std::thread> workers;
    for (Shard& s : shards)
        workers.emplace_back([&s, relayed, &measuring, &stop] {
            const auto hardStop = Clock::now() + std::chrono::seconds(120);
            while (!stop && Clock::now() < hardStop) {
                PumpShard(s, relayed, measuring);
                for (auto& socket : s.sockets) socket->Wait(0);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuBefore = relayCpu();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    measuring = false;
    r.relayCpuSeconds = relayCpu() - cpuBefore;
    stop = true;
    for (auto& w : workers) w.join();

    std::vector<std::int64_t> lat;
    for (Shard& s : shards) lat.insert(lat.end(), s.latenciesNs.begin(), s.latenciesNs.end());
    r.samples = lat.size();
    r.expected = 2.0 * matches * seconds * 1000.0 / kSendEveryMs;
    r.p50us = Percentile(lat, 0.50);
    r.p99us = Percentile(lat, 0.99);
    r.p999us = Percentile(lat, 0.999);
    r.ok = r.samples > 0.9 * r.expected;
    if (relayed) r.relayDrops = DropsOnPort(relayPort) - dropsBefore;
    return r;
}

std::vector<std::size_t> ParseList(const char* text) {
    std::vector<std::size_t> out;
    for (const char* p = text; *p;) {
        out.push_back(std::strtoul(p, nullptr, 10));
        p = std::strchr(p, ',');
        if (!p) break;
        ++p;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> counts = {250, 500, 1000, 2000, 4000, 7000, 10000};
    int seconds = 8, threads = 4, sockets = 16, peersPerSocket = 4095;
    int busyPollUs = 0;
    bool buffered = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--matches"))
            counts = ParseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::clamp(std::atoi(argv[i + 1]), 1, 60);
        else if (!std::strcmp(argv[i], "--threads"))
            threads = std::clamp(std::atoi(argv[i + 1]), 1, 16);
        else if (!std::strcmp(argv[i], "--sockets"))
            sockets = std::clamp(std::atoi(argv[i + 1]), 1, 64);
        else if (!std::strcmp(argv[i], "--busy-poll"))
            busyPollUs = std::clamp(std::atoi(argv[i + 1]), 0, 1'000'000);
        else if (!std::strcmp(argv[i], "--relay-buffer"))
            buffered = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--relay-peers"))
            peersPerSocket = std::clamp(std::atoi(argv[i + 1]), 16, 4095);
    }
    platform::log::SetEcho(false);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::printf("one datagram sent and received on 127.0.0.1: %.2f us\n", DatagramPairUs());
    std::printf(
        "matches  direct p50/p99 (us)   relay p50/p99/p99.9 (us)   added p99 (us)  samples\n");
    std::size_t best = 0;
    for (std::size_t n : counts) {
        if (n == 0 || n > 30000) continue;
        // The relay: one thread, its own sockets on the port.
        std::string error;
        auto udp = net::EnetTransport::Create(
            {.maxPeers = static_cast<std::size_t>(peersPerSocket),
             .sockets = sockets,
             .bindHost = "127.0.0.1",
             .socketBufferBytes = buffered ? relay::kSocketBufferBytes : 0},
            &error);
        if (!udp || !udp->Listen(0, &error)) {
            std::fprintf(stderr, "relay: %s\n", error.c_str());
            return 1;
        }
        const std::uint16_t port = udp->LocalPort();
        auto* raw = udp.get();
        relay::RelayConfig config;
        config.maxMatches = 100000;
        config.requestsPerSecond = 1e9;  // the generator sets up thousands at once from a socket
        config.matchesPerConnection = 1;
        config.logLevel = relay::RelayConfig::LogLevel::Error;
        config.busyPoll = std::chrono::microseconds(busyPollUs);
        relay::RelayServer server(std::move(udp), config, [raw](int ms) { raw->Wait(ms); });
        std::atomic<bool> stop{false};
        std::thread relayThread([&] {
            pthread_setname_np(pthread_self(), "relay");
            const auto hardStop = Clock::now() + std::chrono::seconds(300);
            server.Serve([&] { return stop || Clock::now() >= hardStop; });
        });

        clockid_t relayClock{};
        pthread_getcpuclockid(relayThread.native_handle(), &relayClock);
        auto relayCpu = [relayClock] {
            timespec t{};
            clock_gettime(relayClock, &t);
            return t.tv_sec + t.tv_nsec / 1e9;
        };
        const Result direct = RunOnce(n, threads, seconds, 0, relayCpu);
        const Result relayed = RunOnce(n, threads, seconds, port, relayCpu);
        stop = true;
        relayThread.join();
        const double added = relayed.p99us - direct.p99us;
        // The relay's own cost: its thread's CPU time per message it passed on, and how many
        // matches (40 messages a second each) that cost fills one core with.
        const double cpuPerMessageUs =
            relayed.samples ? relayed.relayCpuSeconds * 1e6 / relayed.samples : 0;
        const double matchesPerCore =
            cpuPerMessageUs > 0 ? 1e6 / (cpuPerMessageUs * 2.0 * 1000.0 / kSendEveryMs) : 0;
        std::printf(
            "%7zu  %8.0f / %-8.0f   %8.0f / %-8.0f / %-8.0f   %10.0f   %zu/%.0f%s   cpu %.1f%% "
            "%.2f us/msg -> %.0f matches/core, %llu dropped by the relay's sockets\n",
            n, direct.p50us, direct.p99us, relayed.p50us, relayed.p99us, relayed.p999us, added,
            relayed.samples, relayed.expected, relayed.ok && direct.ok ? "" : "  (lost)",
            100.0 * relayed.relayCpuSeconds / seconds, cpuPerMessageUs, matchesPerCore,
            static_cast<unsigned long long>(relayed.relayDrops));
        std::fflush(stdout);
        if (relayed.ok && direct.ok && added <= 1000) best = n;
    }
    std::printf("largest N with the relay's added p99 <= 1 ms: %zu matches\n", best);
    return 0;
}
