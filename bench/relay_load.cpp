// Load generator for the relay and its two floors. N matches on 127.0.0.1, both sides of each
// sending a 32-byte message every 50 ms, through each of three forwarders run as processes
// of their own, with the same generator and the same load:
//
//   bare UDP   bench_forward_udp: recvmmsg/sendmmsg and a table, no reliability
//   bare ENet  bench_forward_enet: hands each reliable packet to the paired peer
//   relay      pawnflick-relay, as an operator runs it; its sides speak what devices speak:
//              create and join over the relay connection, then the match's data end to end
//              over MatchChannel datagrams beside it, acknowledgements riding on the next
//              message
//
// and the same traffic sent directly between the two sides (ENet, and plain UDP) as the
// latency baselines. Each round runs every forwarder once, in turn; figures are medians of
// rounds. For each forwarder it prints: messages per second per core at saturation (a load
// past what one core forwards; messages delivered per second of the forwarder's CPU), CPU µs
// per message at each N, datagrams per message from the kernel's counters (/proc/net/snmp:
// every datagram the generator and the forwarder sent, per message delivered), and the
// latency the forwarder adds at the median and the 99th percentile.
//
//   bench_relay_load [--matches 500,1000,2000] [--seconds 5] [--rounds 3] [--threads 4]
//                    [--saturation MATCHES,MS] [--sockets 16] [--relay-peers 4095]
//                    [--busy-poll 0] [--relay-threads 1] [--only udp,enet,relay]
// --sockets, --relay-peers (--connections-per-socket), --busy-poll and --relay-threads
// (--threads) shape the relay as its flags do; with --relay-threads N, --sockets is per thread.
// --saturation 500,10 (the default) drives 500 matches sending every 10 ms, 100,000 messages a
// second, past what one core forwards over ENet, for the per-core figure; a relay on more
// threads wants more (and the generator's --threads to offer it).
//
// It runs in a network namespace of its own when the kernel lets it (so that the kernel's
// counters see this run only, and nothing but loopback exists); otherwise it says so and the
// counters include whatever else the machine sends. Every loop is bounded in count and in
// time; all traffic stays on 127.0.0.1.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/match_channel.h"
#include "platform/net/relay_wire.h"
#include "relay/relay_server.h"

namespace {

namespace net = platform::net;
namespace wire = platform::net::relay;
using Clock = std::chrono::steady_clock;

constexpr int kSendEveryMs = 50;
constexpr std::size_t kPeersPerSocket = 50;  // many generator sockets spread over the relay's
constexpr std::size_t kMessageBytes = 32;    // about a flick command or a state delta
constexpr std::uint8_t kDataKind = static_cast<std::uint8_t>(wire::Kind::Data);
constexpr std::uint8_t kForwarderHello = 0xF0;  // bench_forward_enet's pairing message

enum class Target { EnetDirect, UdpDirect, Udp, Enet, Relay };
const char* TargetName(Target t) {
    switch (t) {
        case Target::EnetDirect:
            return "direct ENet";
        case Target::UdpDirect:
            return "direct UDP";
        case Target::Udp:
            return "bare UDP forwarder";
        case Target::Enet:
            return "bare ENet forwarder";
        case Target::Relay:
            return "pawnflick-relay";
    }
    return "";
}
bool IsUdp(Target t) {
    return t == Target::UdpDirect || t == Target::Udp;
}
bool IsDirect(Target t) {
    return t == Target::EnetDirect || t == Target::UdpDirect;
}

// ---------------------------------------------------------------------------------------
// The machine: the kernel's UDP counters, a forwarder's CPU time, and the processes.

struct UdpCounters {
    std::uint64_t in = 0, out = 0, rcvbufErrors = 0;
};
UdpCounters ReadUdpCounters() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names)) {
        if (!names.starts_with("Udp:")) continue;
        std::getline(snmp, values);
        break;
    }
    std::istringstream n(names), v(values);
    std::map<std::string, std::uint64_t> row;
    std::string name, value;
    while (n >> name && v >> value) row[name] = std::strtoull(value.c_str(), nullptr, 10);
    return {row["InDatagrams"], row["OutDatagrams"], row["RcvbufErrors"]};
}

/// CPU seconds a process (all its threads) has run, from the scheduler's own count.
double ProcessCpuSeconds(pid_t pid) {
    // /proc/PID/schedstat is the main thread's alone; the threads are summed.
    double total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += ns / 1e9;
    }
    return total;
}

struct Child {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

/// Starts `argv` with stdout into a pipe; when `portOnStdout`, waits (bounded) for the port
/// it prints. The child dies with us.
Child Spawn(const std::vector<std::string>& argv, bool portOnStdout) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    if (portOnStdout) {
        pollfd p{out[0], POLLIN, 0};
        char text[16] = {};
        if (::poll(&p, 1, 5000) > 0 && ::read(out[0], text, sizeof(text) - 1) > 0)
            c.port = static_cast<std::uint16_t>(std::atoi(text));
    }
    ::close(out[0]);
    return c;
}

void Stop(Child& c) {
    if (c.pid <= 0) return;
    ::kill(c.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
            c.pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
    c.pid = -1;
}

/// A free UDP port on 127.0.0.1 for the relay (which is told its port).
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

/// A network namespace of our own with loopback up: the kernel's counters then count this
/// run alone. Must run before any thread starts. False when the kernel does not allow it.
bool OwnNetworkNamespace() {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0) ::close(fd);
    return up;
}

/// What one datagram costs on this machine: a 32-byte send to a socket on 127.0.0.1 and its
/// receive, in microseconds (best of five rounds).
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

// ---------------------------------------------------------------------------------------
// The generator. ENet sides (direct, bare ENet, relay) and plain UDP sides (direct, bare
// UDP) send the same 32 bytes on the same beat.

/// One side of one match.
struct Side {
    std::size_t socket = 0;           ///< index into its shard's sockets
    net::PeerId peer = net::kNoPeer;  ///< ENet: towards the forwarder, or the other side
    sockaddr_in to{};                 ///< UDP: where its datagrams go
    std::uint32_t match = 0;
    std::uint8_t role = 0;  ///< 0 host, 1 guest
    bool up = false;
    std::int64_t nextSendNs = 0;
    /// The relay: the match's data channel, as a device keeps it.
    std::shared_ptr<net::MatchChannel> channel;
};

/// A generator thread's share: its sockets and the sides that live on them.
struct Shard {
    std::vector<std::unique_ptr<net::EnetTransport>> enet;
    std::vector<int> udp;
    std::vector<Side> sides;
    std::vector<std::int64_t> latenciesNs;  ///< measured while `measuring`
    std::size_t received = 0;               ///< while measuring
    net::Endpoint relay{};                  ///< the relay: where match datagrams go
    std::int64_t lastFlushNs = 0;
    bool measuring = false;
};

constexpr int kUdpBatch = 64;

void PumpUdp(Shard& s, std::int64_t intervalNs, bool measuring) {
    const std::int64_t now = NowNs();
    // Sends, batched per socket as a busy sender would.
    std::uint8_t msgs[kUdpBatch][kMessageBytes] = {};
    mmsghdr hdr[kUdpBatch];
    iovec vec[kUdpBatch];
    std::vector<std::vector<Side*>> due(s.udp.size());
    for (Side& side : s.sides) {
        if (!side.up || side.nextSendNs > now) continue;
        due[side.socket].push_back(&side);
        side.nextSendNs += intervalNs;
        while (side.nextSendNs < now) side.nextSendNs += intervalNs;
    }
    for (std::size_t k = 0; k < s.udp.size(); ++k) {
        for (std::size_t i = 0; i < due[k].size(); i += kUdpBatch) {
            const int n = static_cast<int>(std::min<std::size_t>(kUdpBatch, due[k].size() - i));
            for (int j = 0; j < n; ++j) {
                Side& side = *due[k][i + j];
                std::memcpy(msgs[j], &side.match, 4);
                msgs[j][4] = side.role;
                std::memcpy(msgs[j] + 5, &now, sizeof(now));
                vec[j] = {msgs[j], kMessageBytes};
                hdr[j] = {};
                hdr[j].msg_hdr.msg_iov = &vec[j];
                hdr[j].msg_hdr.msg_iovlen = 1;
                hdr[j].msg_hdr.msg_name = &side.to;
                hdr[j].msg_hdr.msg_namelen = sizeof(side.to);
            }
            for (int sent = 0; sent < n;) {
                const int got = ::sendmmsg(s.udp[k], hdr + sent, n - sent, MSG_DONTWAIT);
                if (got <= 0) break;
                sent += got;
            }
        }
    }
    std::uint8_t in[kUdpBatch][64];
    for (int fd : s.udp) {
        for (int round = 0; round < 1000; ++round) {
            for (int j = 0; j < kUdpBatch; ++j) {
                vec[j] = {in[j], sizeof(in[j])};
                hdr[j] = {};
                hdr[j].msg_hdr.msg_iov = &vec[j];
                hdr[j].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(fd, hdr, kUdpBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0) break;
            const std::int64_t at = NowNs();
            for (int j = 0; j < got; ++j) {
                if (hdr[j].msg_len < 5 + sizeof(std::int64_t)) continue;
                std::int64_t sent = 0;
                std::memcpy(&sent, in[j] + 5, sizeof(sent));
                if (!measuring) continue;
                ++s.received;
                s.latenciesNs.push_back(at - sent);
            }
        }
    }
}

void PumpEnet(Shard& s, std::int64_t intervalNs, bool measuring) {
    const std::int64_t now = NowNs();
    std::uint8_t msg[kMessageBytes] = {kDataKind};
    for (Side& side : s.sides) {
        if (!side.up || side.nextSendNs > now) continue;
        std::memcpy(msg + 1, &now, sizeof(now));
        s.enet[side.socket]->Send(side.peer, net::Channel::Reliable,
                                  std::span<const std::uint8_t>(msg, kMessageBytes));
        // Each side on its own phase of the beat: all sides at once would measure the
        // burst, not the forwarder.
        side.nextSendNs += intervalNs;
        while (side.nextSendNs < now) side.nextSendNs += intervalNs;
    }
    for (auto& socket : s.enet) {
        net::Event e;
        for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
            if (e.type != net::Event::Type::Message) continue;
            if (e.data.size() < 1 + sizeof(std::int64_t) || e.data[0] != kDataKind) continue;
            std::int64_t sent = 0;
            std::memcpy(&sent, e.data.data() + 1, sizeof(sent));
            if (!measuring) continue;
            ++s.received;
            s.latenciesNs.push_back(NowNs() - sent);
        }
    }
}

/// The relay's sides: a message into the side's channel when due, the channel flushed (its
/// datagrams out of the side's socket), and what arrives taken by each socket's datagram
/// handler (set up in RunOnce) while the socket is polled.
void PumpRelay(Shard& s, std::int64_t intervalNs, bool measuring) {
    const std::int64_t now = NowNs();
    const auto clock = net::MatchChannel::Clock::now();
    s.measuring = measuring;
    std::uint8_t msg[kMessageBytes] = {kDataKind};
    // Every channel's timers (acknowledgements alone, resends) every 5 ms, as a device's
    // frame does at 60 a second, only finer.
    const bool timers = now - s.lastFlushNs >= 5'000'000;
    if (timers) s.lastFlushNs = now;
    for (Side& side : s.sides) {
        if (!side.up) continue;
        auto* socket = s.enet[side.socket].get();
        auto out = [&](std::span<const std::uint8_t> d) { socket->SendDatagram(s.relay, d); };
        if (side.nextSendNs <= now) {
            std::memcpy(msg + 1, &now, sizeof(now));
            side.channel->Send(std::span<const std::uint8_t>(msg, kMessageBytes));
            side.channel->Flush(clock, out);
            side.nextSendNs += intervalNs;
            while (side.nextSendNs < now) side.nextSendNs += intervalNs;
        } else if (timers) {
            side.channel->Flush(clock, out);
        }
    }
    for (auto& socket : s.enet) {
        net::Event e;
        for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
        }
    }
}

struct Result {
    bool ok = false;
    double p50us = 0, p99us = 0;
    std::size_t samples = 0;
    double expected = 0;
    double seconds = 0;
    double cpuSeconds = 0;  ///< the forwarder's, while measuring
    double datagramsPerMessage = 0;
    std::uint64_t rcvbufErrors = 0;
};

double Percentile(std::vector<std::int64_t>& v, double q) {
    if (v.empty()) return 0;
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + i, v.end());
    return v[i] / 1000.0;
}

/// Pumps every ENet socket without sending until `done` holds or the time is up.
template <class F>
bool Settle(std::vector<Shard>& shards, F done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        for (Shard& s : shards)
            for (auto& socket : s.enet) {
                socket->Wait(0);
                net::Event e;
                for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
                }
            }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

struct Load {
    std::size_t matches = 0;
    int intervalMs = kSendEveryMs;
    int seconds = 5;
    int threads = 4;
};

/// Builds the matches on `target` (a forwarder on `port`, or direct), runs the steady phase
/// (2 s warm-up, then `load.seconds` measured) and measures.
Result RunOnce(Target target, const Load& load, std::uint16_t port, pid_t forwarder) {
    Result r;
    const std::size_t matches = load.matches;
    std::vector<Shard> shards(load.threads);
    const bool udp = IsUdp(target), direct = IsDirect(target);
    const std::size_t socketsPerRole = (matches + kPeersPerSocket - 1) / kPeersPerSocket;
    struct Where {
        std::size_t shard = 0, socket = 0;
        std::string address;  ///< what it is bound to
    };
    std::vector<Where> hostSockets, guestSockets;
    std::vector<net::EnetTransport*> enetOf;  // by (role, index)
    std::vector<sockaddr_in> udpAddress;
    for (std::size_t i = 0; i < 2 * socketsPerRole; ++i) {
        Shard& s = shards[i % load.threads];
        const bool guest = i >= socketsPerRole;
        Where w{i % load.threads, 0, {}};
        // Each socket sends from an address of its own in 127.0.0.0/8, as players behind
        // different addresses would: the relay's per-address limits then see what they would
        // see in the field, about 50 connections an address.
        const std::uint32_t source = (127u << 24) | (1u << 16) | static_cast<std::uint32_t>(i + 1);
        if (udp) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(source);
            socklen_t len = sizeof(a);
            const int buffer = static_cast<int>(relay::kSocketBufferBytes);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
                std::fprintf(stderr, "socket: %s\n", std::strerror(errno));
                return r;
            }
            w.socket = s.udp.size();
            s.udp.push_back(fd);
            udpAddress.push_back(a);
        } else {
            std::string error;
            in_addr text{htonl(source)};
            w.address = ::inet_ntoa(text);
            auto t = net::EnetTransport::Create({.maxPeers = kPeersPerSocket + 8,
                                                 .bindHost = w.address,
                                                 .socketBufferBytes = relay::kSocketBufferBytes},
                                                &error);
            // Listening binds the socket to its address; connections go out from it too.
            if (!t || !t->Listen(0, &error)) {
                std::fprintf(stderr, "socket: %s\n", error.c_str());
                return r;
            }
            w.socket = s.enet.size();
            enetOf.push_back(t.get());
            s.enet.push_back(std::move(t));
        }
        (guest ? guestSockets : hostSockets).push_back(w);
    }
    struct MatchSides {
        Where host, guest;
        std::size_t hostSide, guestSide;  // indices into their shards' sides
    };
    std::vector<MatchSides> all(matches);
    std::mt19937 random(7);
    const std::int64_t intervalNs = load.intervalMs * 1'000'000LL;
    for (std::size_t m = 0; m < matches; ++m) {
        const std::size_t k = m / kPeersPerSocket;
        const Where hw = hostSockets[k], gw = guestSockets[k];
        const std::int64_t phase =
            std::uniform_int_distribution<std::int64_t>(0, intervalNs)(random);
        Side host{.socket = hw.socket,
                  .match = static_cast<std::uint32_t>(m),
                  .role = 0,
                  .nextSendNs = phase};
        Side guest{.socket = gw.socket,
                   .match = static_cast<std::uint32_t>(m),
                   .role = 1,
                   .nextSendNs = phase + intervalNs / 2};
        if (udp) {
            sockaddr_in forwarderAddress{};
            forwarderAddress.sin_family = AF_INET;
            forwarderAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            forwarderAddress.sin_port = htons(port);
            host.to = direct ? udpAddress[socketsPerRole + k] : forwarderAddress;
            guest.to = direct ? udpAddress[k] : forwarderAddress;
            host.up = guest.up = true;
        }
        // Host and guest may share a shard: each index is taken as its side goes in.
        all[m].host = hw;
        all[m].guest = gw;
        all[m].hostSide = shards[hw.shard].sides.size();
        shards[hw.shard].sides.push_back(host);
        all[m].guestSide = shards[gw.shard].sides.size();
        shards[gw.shard].sides.push_back(guest);
    }
    auto hostOf = [&](std::size_t m) -> Side& {
        return shards[all[m].host.shard].sides[all[m].hostSide];
    };
    auto guestOf = [&](std::size_t m) -> Side& {
        return shards[all[m].guest.shard].sides[all[m].guestSide];
    };
    auto enet = [&](const Where& w) { return shards[w.shard].enet[w.socket].get(); };

    if (!udp) {
        // Connect: to the forwarder (both sides), or host to guest. In batches, so the
        // handshakes do not all land at once.
        constexpr std::size_t kBatch = 1000;
        for (std::size_t m = 0; m < matches; m += kBatch) {
            const std::size_t end = std::min(matches, m + kBatch);
            for (std::size_t k = m; k < end; ++k) {
                const net::Address to =
                    direct ? net::Address{all[k].guest.address, enet(all[k].guest)->LocalPort()}
                           : net::Address{"127.0.0.1", port};
                hostOf(k).peer = enet(all[k].host)->Connect(to, nullptr);
                if (!direct) guestOf(k).peer = enet(all[k].guest)->Connect(to, nullptr);
            }
            Settle(
                shards,
                [&] {
                    std::size_t up = 0;
                    for (auto* t : enetOf) up += t->ConnectedPeers();
                    return up >= 2 * end;  // both ends of each connection
                },
                20000);
        }
        if (direct) {
            // A listening socket numbers its incoming peers 1, 2, ... in the order they came;
            // which host a guest side answers does not matter, only that each has one.
            for (std::size_t m = 0; m < matches; ++m)
                guestOf(m).peer = static_cast<net::PeerId>(m % kPeersPerSocket + 1);
        }
    }
    if (target == Target::Enet) {
        for (std::size_t m = 0; m < matches; ++m)
            for (Side* side : {&hostOf(m), &guestOf(m)}) {
                std::uint8_t hello[6] = {kForwarderHello};
                std::memcpy(hello + 1, &side->match, 4);
                hello[5] = side->role;
                enet(side->role == 0 ? all[m].host : all[m].guest)
                    ->Send(side->peer, net::Channel::Reliable, hello);
            }
    }
    if (target == Target::Relay) {
        // Create and join, speaking the relay's wire format directly: a socket here carries
        // many sides, which the game's one-connection client does not.
        std::vector<std::uint64_t> ids(matches, 0);
        std::vector<bool> joined(matches, false);
        std::vector<wire::Answer> createdAs(matches), joinedAs(matches);
        for (std::size_t m = 0; m < matches; ++m)
            enet(all[m].host)
                ->Send(hostOf(m).peer, net::Channel::Reliable,
                       wire::EncodeRequest({.requestId = static_cast<std::uint32_t>(m),
                                            .op = wire::Op::Create,
                                            .create = {.name = "load " + std::to_string(m)}}));
        auto drainAnswers = [&](bool creating) {
            for (auto* socket : enetOf) {
                socket->Wait(0);
                net::Event e;
                for (int n = 0; n < 100000 && socket->Poll(e); ++n) {
                    if (e.type != net::Event::Type::Message) continue;
                    const auto a = wire::DecodeAnswer(e.data);
                    if (!a || a->requestId >= matches || a->status != wire::Status::Ok) continue;
                    if (creating && a->op == wire::Op::Create) {
                        ids[a->requestId] = a->matchId;
                        createdAs[a->requestId] = *a;
                    }
                    if (!creating && a->op == wire::Op::Join) {
                        joined[a->requestId] = true;
                        joinedAs[a->requestId] = *a;
                    }
                }
            }
        };
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::size_t created = 0;
        while (created < matches && Clock::now() < deadline) {
            drainAnswers(true);
            created = std::count_if(ids.begin(), ids.end(), [](auto id) { return id != 0; });
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (std::size_t m = 0; m < matches; ++m)
            if (ids[m] != 0)
                enet(all[m].guest)
                    ->Send(guestOf(m).peer, net::Channel::Reliable,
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
            std::fprintf(stderr, "only %zu of %zu matches set up on the relay\n", inMatch, matches);
            return r;
        }
        // Each side's channel, and each socket's handler for the datagrams the relay passes on
        // to the sides that live on it (by slot and side).
        std::vector<std::map<std::uint64_t, Side*>> bySlot(enetOf.size());
        std::map<net::EnetTransport*, std::size_t> socketIndex;
        for (std::size_t i = 0; i < enetOf.size(); ++i) socketIndex[enetOf[i]] = i;
        for (std::size_t m = 0; m < matches; ++m) {
            const std::uint32_t epoch = joinedAs[m].epoch;
            hostOf(m).channel = std::make_shared<net::MatchChannel>();
            hostOf(m).channel->Reset({.side = wire::Side::Host,
                                      .slot = createdAs[m].slot,
                                      .epoch = epoch,
                                      .key = createdAs[m].dataKey});
            guestOf(m).channel = std::make_shared<net::MatchChannel>();
            guestOf(m).channel->Reset({.side = wire::Side::Guest,
                                       .slot = joinedAs[m].slot,
                                       .epoch = epoch,
                                       .key = joinedAs[m].dataKey});
            bySlot[socketIndex[enet(all[m].host)]][std::uint64_t{createdAs[m].slot} * 2] =
                &hostOf(m);
            bySlot[socketIndex[enet(all[m].guest)]][std::uint64_t{joinedAs[m].slot} * 2 + 1] =
                &guestOf(m);
        }
        for (Shard& s : shards) s.relay = {htonl(INADDR_LOOPBACK), port};
        for (std::size_t i = 0; i < enetOf.size(); ++i) {
            Shard* shard = nullptr;
            for (Shard& s : shards)
                for (auto& t : s.enet)
                    if (t.get() == enetOf[i]) shard = &s;
            enetOf[i]->SetDatagramHandler(
                [table = bySlot[i], shard](const net::Endpoint&, std::span<std::uint8_t> d) {
                    const auto h = wire::ReadDatagramHeader(d);
                    if (!h) return;
                    auto it = table.find(std::uint64_t{h->slot} * 2 + static_cast<int>(h->side));
                    if (it == table.end() || it->second->channel->Header().key != h->key) return;
                    // As a device does: word from the relay, so its connection need not ping.
                    shard->enet[it->second->socket]->Heard(it->second->peer);
                    it->second->channel->Receive(
                        d.subspan(wire::kDatagramHeaderBytes), net::MatchChannel::Clock::now(),
                        [shard](std::vector<std::uint8_t>&& m) {
                            if (!shard->measuring || m.size() < 1 + sizeof(std::int64_t)) return;
                            std::int64_t sent = 0;
                            std::memcpy(&sent, m.data() + 1, sizeof(sent));
                            ++shard->received;
                            shard->latenciesNs.push_back(NowNs() - sent);
                        });
                });
        }
    }
    if (!udp)
        for (std::size_t m = 0; m < matches; ++m) {
            hostOf(m).up = hostOf(m).peer != net::kNoPeer;
            guestOf(m).up = guestOf(m).peer != net::kNoPeer;
        }

    // Steady phase. The phases set above become offsets from now.
    const std::int64_t start = NowNs();
    for (Shard& s : shards)
        for (Side& side : s.sides) side.nextSendNs += start;
    std::atomic<bool> measuring{false}, stop{false};
    std::vector<std::thread> workers;
    for (Shard& s : shards)
        workers.emplace_back([&s, udp, target, intervalNs, &measuring, &stop] {
            const auto hardStop = Clock::now() + std::chrono::seconds(120);
            while (!stop && Clock::now() < hardStop) {
                if (udp) {
                    PumpUdp(s, intervalNs, measuring);
                } else if (target == Target::Relay) {
                    PumpRelay(s, intervalNs, measuring);
                    for (auto& socket : s.enet) socket->Wait(0);
                } else {
                    PumpEnet(s, intervalNs, measuring);
                    for (auto& socket : s.enet) socket->Wait(0);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuBefore = forwarder > 0 ? ProcessCpuSeconds(forwarder) : 0;
    const UdpCounters before = ReadUdpCounters();
    const auto measureStart = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(load.seconds));
    measuring = false;
    r.seconds = std::chrono::duration<double>(Clock::now() - measureStart).count();
    const UdpCounters after = ReadUdpCounters();
    r.cpuSeconds = forwarder > 0 ? ProcessCpuSeconds(forwarder) - cpuBefore : 0;
    stop = true;
    for (auto& w : workers) w.join();

    std::vector<std::int64_t> lat;
    for (Shard& s : shards) {
        lat.insert(lat.end(), s.latenciesNs.begin(), s.latenciesNs.end());
        for (int fd : s.udp) ::close(fd);
    }
    r.samples = lat.size();
    r.expected = 2.0 * matches * load.seconds * 1000.0 / load.intervalMs;
    r.p50us = Percentile(lat, 0.50);
    r.p99us = Percentile(lat, 0.99);
    r.ok = r.samples > 0.9 * r.expected;
    r.datagramsPerMessage = r.samples ? double(after.out - before.out) / r.samples : 0;
    r.rcvbufErrors = after.rcvbufErrors - before.rcvbufErrors;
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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> counts = {500, 1000, 2000};
    Load base;
    int rounds = 3, sockets = 16, peersPerSocket = 4095, busyPollUs = 0, relayThreads = 1;
    Load saturation{.matches = 500, .intervalMs = 10};
    std::string only = "udp,enet,relay";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--matches"))
            counts = ParseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            base.seconds = std::clamp(std::atoi(argv[i + 1]), 1, 60);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 15);
        else if (!std::strcmp(argv[i], "--threads"))
            base.threads = std::clamp(std::atoi(argv[i + 1]), 1, 16);
        else if (!std::strcmp(argv[i], "--saturation")) {
            const auto v = ParseList(argv[i + 1]);
            if (v.size() == 2) {
                saturation.matches = v[0];
                saturation.intervalMs = std::clamp(static_cast<int>(v[1]), 1, 1000);
            }
        } else if (!std::strcmp(argv[i], "--sockets"))
            sockets = std::clamp(std::atoi(argv[i + 1]), 1, 64);
        else if (!std::strcmp(argv[i], "--busy-poll"))
            busyPollUs = std::clamp(std::atoi(argv[i + 1]), 0, 1'000'000);
        else if (!std::strcmp(argv[i], "--relay-peers"))
            peersPerSocket = std::clamp(std::atoi(argv[i + 1]), 16, 4095);
        else if (!std::strcmp(argv[i], "--relay-threads"))
            relayThreads = std::clamp(std::atoi(argv[i + 1]), 1, 64);
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
    }
    saturation.seconds = base.seconds;
    saturation.threads = base.threads;
    const bool isolated = OwnNetworkNamespace();
    platform::log::SetEcho(false);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::printf("%s\n", isolated ? "in a network namespace of its own: the kernel's counters "
                                   "count this run alone"
                                 : "no network namespace of its own: the kernel's counters "
                                   "include the rest of the machine's UDP");
    std::printf("one datagram sent and received on 127.0.0.1: %.2f us\n", DatagramPairUs());

    std::vector<Target> forwarders;
    if (only.find("udp") != std::string::npos) forwarders.push_back(Target::Udp);
    if (only.find("enet") != std::string::npos) forwarders.push_back(Target::Enet);
    if (only.find("relay") != std::string::npos) forwarders.push_back(Target::Relay);

    // The three forwarders live for the whole run; each run connects afresh.
    std::map<Target, Child> children;
    const std::uint16_t relayPort = FreePort();
    for (Target t : forwarders) {
        Child c;
        if (t == Target::Udp) c = Spawn({FORWARD_UDP_BINARY, "--lifetime", "1800"}, true);
        if (t == Target::Enet) c = Spawn({FORWARD_ENET_BINARY, "--lifetime", "1800"}, true);
        if (t == Target::Relay) {
            c = Spawn({PAWNFLICK_RELAY_BINARY, "--port", std::to_string(relayPort), "--bind",
                       "127.0.0.1", "--sockets", std::to_string(sockets),
                       "--connections-per-socket", std::to_string(peersPerSocket), "--busy-poll",
                       std::to_string(busyPollUs), "--threads", std::to_string(relayThreads),
                       "--max-matches", "100000", "--log-level", "error"},
                      false);
            c.port = relayPort;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (c.pid <= 0 || c.port == 0 || ::waitpid(c.pid, nullptr, WNOHANG) != 0) {
            std::fprintf(stderr, "%s did not start\n", TargetName(t));
            for (auto& [k, child] : children) Stop(child);
            return 1;
        }
        children[t] = c;
    }

    struct Cell {
        std::vector<double> cpuUs, datagrams, p50, p99;
        std::size_t lost = 0;
    };
    std::map<std::pair<std::size_t, Target>, Cell> cells;
    std::map<Target, std::vector<double>> perCore, saturationCpu;
    std::map<std::pair<std::size_t, Target>, std::vector<double>> directP50, directP99;

    auto runOne = [&](Target t, const Load& load) {
        const Child& c = children.count(t) ? children[t] : Child{};
        const Result r = RunOnce(t, load, c.port, c.pid);
        std::printf(
            "  %-20s %5zu matches every %2d ms: %8.0f msgs/s delivered (%zu/%.0f)%s, "
            "p50 %6.0f us p99 %7.0f us, %.2f datagrams/msg",
            TargetName(t), load.matches, load.intervalMs, r.samples / r.seconds, r.samples,
            r.expected, r.ok ? "" : " LOST", r.p50us, r.p99us, r.datagramsPerMessage);
        if (c.pid > 0)
            std::printf(", cpu %.0f%% %.2f us/msg", 100 * r.cpuSeconds / r.seconds,
                        r.samples ? r.cpuSeconds * 1e6 / r.samples : 0.0);
        if (r.rcvbufErrors)
            std::printf(", %llu dropped in full buffers",
                        static_cast<unsigned long long>(r.rcvbufErrors));
        std::printf("\n");
        std::fflush(stdout);
        // Pauses between runs let the last run's connections close on every side.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return r;
    };

    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d of %d\n", round + 1, rounds);
        for (std::size_t n : counts) {
            if (n == 0 || n > 30000) continue;
            Load load = base;
            load.matches = n;
            for (Target d : {Target::EnetDirect, Target::UdpDirect}) {
                const Result r = runOne(d, load);
                directP50[{n, d}].push_back(r.p50us);
                directP99[{n, d}].push_back(r.p99us);
            }
            for (Target t : forwarders) {
                if (t == Target::Enet && n > 2000) continue;  // one ENet host: 4,095 peers
                const Result r = runOne(t, load);
                Cell& cell = cells[{n, t}];
                if (!r.ok) ++cell.lost;
                cell.cpuUs.push_back(r.samples ? r.cpuSeconds * 1e6 / r.samples : 0);
                cell.datagrams.push_back(r.datagramsPerMessage);
                // The relay's sides speak datagrams end to end, as direct UDP does.
                const Target d =
                    IsUdp(t) || t == Target::Relay ? Target::UdpDirect : Target::EnetDirect;
                cell.p50.push_back(r.p50us - directP50[{n, d}].back());
                cell.p99.push_back(r.p99us - directP99[{n, d}].back());
            }
        }
        for (Target t : forwarders) {
            const Result r = runOne(t, saturation);
            perCore[t].push_back(r.cpuSeconds > 0 ? r.samples / r.cpuSeconds : 0);
            saturationCpu[t].push_back(r.cpuSeconds / r.seconds);
        }
    }
    for (auto& [t, c] : children) Stop(c);

    std::printf(
        "\nmedians of %d rounds (saturation: %zu matches every %d ms, %.0f msgs/s "
        "offered)\n",
        rounds, saturation.matches, saturation.intervalMs,
        2.0 * saturation.matches * 1000 / saturation.intervalMs);
    std::printf("%-20s %16s", "forwarder", "msgs/s per core");
    for (std::size_t n : counts) std::printf("  | @%zu: us/msg dgrams/msg added p50/p99 us", n);
    std::printf("\n");
    for (Target t : forwarders) {
        const double satCpu = Median(saturationCpu[t]);
        std::printf("%-20s %8.0f (cpu %3.0f%%)", TargetName(t), Median(perCore[t]), 100 * satCpu);
        for (std::size_t n : counts) {
            auto it = cells.find({n, t});
            if (it == cells.end()) {
                std::printf("  | %37s", "-");
                continue;
            }
            const Cell& c = it->second;
            std::printf("  | %13.2f %10.2f %6.0f / %-6.0f%s", Median(c.cpuUs), Median(c.datagrams),
                        Median(c.p50), Median(c.p99), c.lost ? " LOST" : "");
        }
        std::printf("\n");
    }
    if (perCore.count(Target::Udp) && perCore.count(Target::Relay) &&
        Median(perCore[Target::Udp]) > 0)
        std::printf("relay / bare UDP forwarder, messages per second per core: %.2f\n",
                    Median(perCore[Target::Relay]) / Median(perCore[Target::Udp]));
    return 0;
}
