// relay-attack: replays attacks on a relay on 127.0.0.1 and prints what each did, one line
// per figure. It starts the relay binary it is given (so the same attacks can be run against
// an older build for a before-and-after), on a free port, with any extra flags.
//
//   relay-attack --relay build/ci/src/pawnflick-relay [--only flood,half,large,silent,full]
//                [--flood 5000] [--half 200] [-- RELAY FLAGS...]
//
//   flood   one address (127.0.0.2, two sockets) opens --flood connections (at most 8,190)
//           and keeps them answering; a
//           player from 127.0.0.1 then connects and creates a match (how long it took)
//   half    --half connections (127.0.0.3) each start 16 messages of 60 KiB and never send
//           their last piece; the relay's RSS at its peak and after they leave, and whether a
//           player still connects and creates a match meanwhile
//   large   a request of 100 KiB, then an ordinary one: what each got back, and how soon
//   silent  connections that never make a request: how many the relay still holds after 7 s
//   full    a relay of 16 connections filled from 16 addresses; a 17th: what it is told
//   both    the flood and the half messages at once, while two players meet and pass 200
//           messages back and forth through the relay
//
// Every loop is bounded in count and time; all traffic stays on 127.0.0.0/8.
#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/matchmaker.h"
#include "platform/net/relay_wire.h"

namespace {

namespace net = platform::net;
namespace wire = platform::net::relay;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Relay {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::string log;  ///< its stderr
    int LinesWith(const std::string& text) const {
        std::ifstream in(log);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.find(text) != std::string::npos;
        return n;
    }
    ~Relay() {
        Stop();
        if (!log.empty()) std::remove(log.c_str());
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    long RssKb() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
};

std::uint16_t FreePort() {
    auto probe = net::EnetTransport::Create({.bindHost = "127.0.0.1"}, nullptr);
    if (!probe || !probe->Listen(0, nullptr)) return 0;
    return probe->LocalPort();
}

bool StartRelay(Relay& r, const std::string& binary, std::vector<std::string> flags) {
    r.port = FreePort();
    std::vector<std::string> args{
        binary, "--port", std::to_string(r.port), "--bind", "127.0.0.1", "--log-level", "warning"};
    args.insert(args.end(), flags.begin(), flags.end());
    r.log = "/tmp/pawnflick-attack-relay-" + std::to_string(getpid()) + "-" +
            std::to_string(r.port) + ".log";
    std::fflush(stdout);
    r.pid = fork();
    if (r.pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen(r.log.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return r.pid > 0;
}

/// An ENet host on one loopback address with many connections to the relay.
struct Crowd {
    ENetHost* host = nullptr;
    ENetAddress relay{};
    std::vector<ENetPeer*> peers;
    int connected = 0, refused = 0, dropped = 0;
    std::uint32_t lastCode = 0;
    bool askOnConnect = false;

    Crowd(const char* from, std::uint16_t port, std::size_t size) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, from);
        host = enet_host_create(&local, size, 3, 0, 0);
        enet_address_set_host_ip(&relay, "127.0.0.1");
        relay.port = port;
    }
    ~Crowd() {
        if (host) enet_host_destroy(host);
    }
    void Connect(std::size_t n) {
        for (std::size_t i = 0; i < n && host; ++i) {
            ENetPeer* p = enet_host_connect(host, &relay, 3, 0);
            if (p == nullptr) break;
            p->data = nullptr;
            peers.push_back(p);
        }
    }
    void Pump(int ms = 0) {
        if (!host) return;
        ENetEvent ev;
        while (enet_host_service(host, &ev, ms) > 0) {
            ms = 0;
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                ++connected;
                ev.peer->data = reinterpret_cast<void*>(1);
                if (askOnConnect) {
                    // A listing first, as a game asks, so that it is no silent newcomer.
                    const auto list = wire::EncodeRequest({.requestId = 1, .op = wire::Op::List});
                    enet_peer_send(
                        ev.peer, 0,
                        enet_packet_create(list.data(), list.size(), ENET_PACKET_FLAG_RELIABLE));
                }
            } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                if (ev.peer->data == nullptr)
                    ++refused;
                else
                    ++dropped;
                lastCode = ev.data;
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
            }
        }
    }
    int Up() const {
        int n = 0;
        for (ENetPeer* p : peers) n += p->state == ENET_PEER_STATE_CONNECTED;
        return n;
    }
    /// Starts `count` messages of `fragments` pieces on peer `p` and sends all but the last
    /// piece of each: raw datagrams in ENet's own format, from the peer's own socket.
    void HalfMessages(ENetPeer* p, int count, int fragments, std::uint16_t firstSequence) {
        constexpr std::size_t kPiece = 1200;
        std::vector<std::uint8_t> piece(kPiece, 0x5a);
        for (int m = 0; m < count; ++m) {
            const std::uint16_t start = firstSequence + static_cast<std::uint16_t>(m * fragments);
            for (int f = 0; f + 1 < fragments; ++f) {
                struct {
                    enet_uint16 peerID;
                    ENetProtocolSendFragment fragment;
                } ENET_PACKED head{};
                head.peerID = ENET_HOST_TO_NET_16(
                    p->outgoingPeerID |
                    (p->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
                head.fragment.header.command = static_cast<enet_uint8>(
                    ENET_PROTOCOL_COMMAND_SEND_FRAGMENT |
                    static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
                head.fragment.header.channelID = 0;
                head.fragment.header.reliableSequenceNumber =
                    ENET_HOST_TO_NET_16(static_cast<std::uint16_t>(start + f));
                head.fragment.startSequenceNumber = ENET_HOST_TO_NET_16(start);
                head.fragment.dataLength = ENET_HOST_TO_NET_16(kPiece);
                head.fragment.fragmentCount = ENET_HOST_TO_NET_32(fragments);
                head.fragment.fragmentNumber = ENET_HOST_TO_NET_32(f);
                head.fragment.totalLength = ENET_HOST_TO_NET_32(fragments * kPiece);
                head.fragment.fragmentOffset = ENET_HOST_TO_NET_32(f * kPiece);
                ENetBuffer buffers[2];
                buffers[0].data = &head;
                buffers[0].dataLength = sizeof head;
                buffers[1].data = piece.data();
                buffers[1].dataLength = piece.size();
                enet_socket_send(host->socket, &p->address, buffers, 2);
            }
            if (m % 2 == 1) Pump();
        }
    }
};

/// A player: the game's own relay client on 127.0.0.1, connecting and creating a match.
/// Seconds it took, or a negative number with what it was told.
double PlayerCreates(std::uint16_t port, std::string* told, double limit = 8) {
    net::MatchmakerClient client(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", port});
    bool done = false;
    wire::Status status = wire::Status::Unreachable;
    const auto start = Clock::now();
    client.CreateMatch({.name = "player"}, [&](wire::Status s, std::uint64_t) {
        done = true;
        status = s;
    });
    while (!done && Seconds(start) < limit) {
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (told) *told = std::string(wire::StatusName(status));
    return done && status == wire::Status::Ok ? Seconds(start) : -Seconds(start);
}

void Flood(const std::string& binary, const std::vector<std::string>& flags, int size) {
    Relay relay;
    if (!StartRelay(relay, binary, flags)) return;
    // Two sockets on the one address: more than one ENet host (4,095) can open.
    Crowd crowd("127.0.0.2", relay.port, 4095), more("127.0.0.2", relay.port, 4095);
    const auto start = Clock::now();
    for (int sent = 0; sent < size && Seconds(start) < 20;) {
        const int batch = std::min(256, size - sent);
        Crowd& into = static_cast<int>(crowd.peers.size()) + batch <= 4095 ? crowd : more;
        into.Connect(batch);
        sent += batch;
        crowd.Pump(5);
        more.Pump(5);
    }
    for (auto t = Clock::now(); Seconds(t) < 3;) {
        crowd.Pump(5);
        more.Pump(5);
    }
    std::string told;
    std::atomic<bool> finished{false};
    std::thread player([&] {
        std::vector<double> times;
        for (int i = 0; i < 4; ++i) times.push_back(PlayerCreates(relay.port, &told));
        std::string line;
        for (double t : times) line += (line.empty() ? "" : ", ") + std::to_string(t).substr(0, 5);
        std::printf(
            "flood: a player from 127.0.0.1 created a match in %s s (negative: failed, %s)\n",
            line.c_str(), told.c_str());
        finished = true;
    });
    for (auto t = Clock::now(); !finished && Seconds(t) < 40;) {
        crowd.Pump(5);
        more.Pump(5);
    }
    player.join();
    const int upAfterFlood = crowd.Up() + more.Up();
    for (auto t = Clock::now(); Seconds(t) < 6;) {
        crowd.Pump(5);
        more.Pump(5);
    }
    std::printf(
        "flood: %d connects from 127.0.0.2: %d taken (%d up during the flood), %d refused "
        "with a reason, %d dropped by the relay for never asking, %d up 6 s later; relay "
        "RSS %ld kB; %d log line(s) about refusing 127.0.0.2\n",
        size, crowd.connected + more.connected, upAfterFlood, crowd.refused + more.refused,
        crowd.dropped + more.dropped, crowd.Up() + more.Up(), relay.RssKb(),
        relay.LinesWith("from 127.0.0.2"));
}

void Half(const std::string& binary, const std::vector<std::string>& flags, int size) {
    Relay relay;
    if (!StartRelay(relay, binary, flags)) return;
    const long idle = relay.RssKb();
    auto crowd = std::make_unique<Crowd>("127.0.0.3", relay.port, size);
    crowd->askOnConnect = true;
    crowd->Connect(size);
    for (auto t = Clock::now(); crowd->connected < size && Seconds(t) < 10;) crowd->Pump(5);
    for (auto t = Clock::now(); Seconds(t) < 0.5;) crowd->Pump(5);
    long peak = 0;
    for (std::size_t i = 0; i < crowd->peers.size(); ++i) {
        if (crowd->peers[i]->state != ENET_PEER_STATE_CONNECTED) continue;
        crowd->HalfMessages(crowd->peers[i], 16, 51, 2);
        crowd->Pump(4);  // paced, so that the relay's socket buffer takes it all
        peak = std::max(peak, relay.RssKb());
    }
    for (auto t = Clock::now(); Seconds(t) < 2;) {
        crowd->Pump(5);
        peak = std::max(peak, relay.RssKb());
    }
    std::string told;
    double player_s = 0;
    std::atomic<bool> finished{false};
    std::thread player([&] {
        player_s = PlayerCreates(relay.port, &told);
        finished = true;
    });
    for (auto t = Clock::now(); !finished && Seconds(t) < 10;) crowd->Pump(2);
    player.join();
    const int up = crowd->Up();
    const int dropped = crowd->dropped;
    crowd.reset();  // gone without a word: the relay finds out by their silence
    std::this_thread::sleep_for(std::chrono::seconds(6));
    std::printf(
        "half: %d connections holding 16 unfinished 60 KiB messages each: relay RSS idle "
        "%ld kB, peak %ld kB, %ld kB after they left; %d dropped by the relay, %d still up; "
        "a player meanwhile: %s after %.3f s\n",
        size, idle, peak, relay.RssKb(), dropped, up, told.c_str(), player_s);
}

void Large(const std::string& binary, const std::vector<std::string>& flags) {
    Relay relay;
    if (!StartRelay(relay, binary, flags)) return;
    Crowd one("127.0.0.4", relay.port, 1);
    one.Connect(1);
    for (auto t = Clock::now(); one.connected == 0 && Seconds(t) < 5;) one.Pump(5);
    std::vector<std::string> got;
    auto send = [&](std::uint32_t id, std::size_t size) {
        auto bytes = wire::EncodeRequest({.requestId = id, .op = wire::Op::List});
        bytes.resize(std::max(bytes.size(), size), 0xab);
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(one.peers[0], 0, p);
    };
    const auto start = Clock::now();
    send(1, 100 * 1024);
    send(2, 0);
    while (got.size() < 2 && Seconds(start) < 12 &&
           one.peers[0]->state == ENET_PEER_STATE_CONNECTED) {
        ENetEvent ev;
        if (enet_host_service(one.host, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
            if (auto a = wire::DecodeAnswer({ev.packet->data, ev.packet->dataLength}))
                got.push_back(std::to_string(a->requestId) + " " +
                              std::string(wire::StatusName(a->status)) + " after " +
                              std::to_string(Seconds(start)).substr(0, 5) + " s");
            enet_packet_destroy(ev.packet);
        }
    }
    std::string line;
    for (auto& g : got) line += "; request " + g;
    std::printf("large: a 100 KiB request and an ordinary one: %zu answers%s%s\n", got.size(),
                line.c_str(),
                one.peers[0]->state == ENET_PEER_STATE_CONNECTED ? "" : "; the connection dropped");
}

void Silent(const std::string& binary, const std::vector<std::string>& flags) {
    Relay relay;
    if (!StartRelay(relay, binary, flags)) return;
    Crowd crowd("127.0.0.5", relay.port, 64);
    crowd.Connect(64);
    for (auto t = Clock::now(); Seconds(t) < 7.5;) crowd.Pump(5);
    std::printf("silent: 64 connections that never ask: %d taken, %d still up after 7.5 s\n",
                crowd.connected, crowd.Up());
}

void Full(const std::string& binary, std::vector<std::string> flags) {
    flags.insert(flags.end(), {"--connections-per-socket", "16"});
    Relay relay;
    if (!StartRelay(relay, binary, flags)) return;
    std::vector<std::unique_ptr<Crowd>> crowds;
    for (int i = 0; i < 16; ++i) {
        const std::string from = "127.0.1." + std::to_string(10 + i);
        crowds.push_back(std::make_unique<Crowd>(from.c_str(), relay.port, 1));
        crowds.back()->Connect(1);
    }
    // They ask for something (a listing) so that the relay keeps them.
    for (auto t = Clock::now(); Seconds(t) < 2;)
        for (auto& c : crowds) {
            c->Pump(1);
            if (c->connected == 1 && c->peers[0]->data == reinterpret_cast<void*>(1)) {
                auto bytes = wire::EncodeRequest({.requestId = 1, .op = wire::Op::List});
                enet_peer_send(
                    c->peers[0], 0,
                    enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
                c->peers[0]->data = reinterpret_cast<void*>(2);
            }
        }
    std::string told;
    double t = 0;
    std::atomic<bool> finished{false};
    std::thread player([&] {
        t = PlayerCreates(relay.port, &told);
        finished = true;
    });
    for (auto since = Clock::now(); !finished && Seconds(since) < 12;)
        for (auto& c : crowds) c->Pump(1);
    player.join();
    int up = 0;
    for (auto& c : crowds) up += c->Up();
    std::printf(
        "full: a relay of 16 connections holding %d; a 17th player was answered after %.3f s: %s\n",
        up, t < 0 ? -t : t, told.c_str());
}

/// Two players meet through the relay (one creates a match, the other joins it) and play
/// `rounds` messages back and forth through it. Seconds to meet and the median round trip in
/// ms, or a negative meet time with what went wrong.
struct Played {
    double meet = -1;
    double medianMs = -1;
    int rounds = 0;
    std::string why;
};
Played PlayersPlay(std::uint16_t port, int rounds) {
    Played out;
    net::MatchmakerClient host(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", port});
    net::MatchmakerClient guest(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", port});
    auto hostLink = host.MatchLink(), guestLink = guest.MatchLink();
    const auto start = Clock::now();
    auto poll = [&] {
        host.Poll();
        guest.Poll();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    std::uint64_t id = 0;
    bool created = false, joined = false;
    wire::Status status = wire::Status::Ok;
    host.CreateMatch({.name = "players"}, [&](wire::Status st, std::uint64_t m) {
        created = true;
        status = st;
        id = m;
    });
    while (!created && Seconds(start) < 8) poll();
    if (!created || status != wire::Status::Ok) {
        out.why = "create: " + std::string(wire::StatusName(status));
        return out;
    }
    guest.JoinMatch({.matchId = id}, [&](wire::Status st, std::uint64_t) {
        joined = true;
        status = st;
    });
    while (!joined && Seconds(start) < 8) poll();
    if (!joined || status != wire::Status::Ok) {
        out.why = "join: " + std::string(wire::StatusName(status));
        return out;
    }
    hostLink->Listen(0, nullptr);
    const net::PeerId toHost = guestLink->Connect({"relay", 1}, nullptr);
    net::PeerId toGuest = net::kNoPeer;
    bool up = false;
    net::Event e;
    while (!(up && toGuest != net::kNoPeer) && Seconds(start) < 8) {
        poll();
        while (hostLink->Poll(e))
            if (e.type == net::Event::Type::Connected) toGuest = e.peer;
        while (guestLink->Poll(e))
            if (e.type == net::Event::Type::Connected) up = true;
    }
    if (!up || toGuest == net::kNoPeer) {
        out.why = "the match link did not come up";
        return out;
    }
    out.meet = Seconds(start);
    std::vector<double> trips;
    const std::vector<std::uint8_t> flick(32, 7);
    for (int i = 0; i < rounds && Seconds(start) < 30; ++i) {
        const auto sent = Clock::now();
        guestLink->Send(toHost, net::Channel::Reliable, flick);
        bool back = false, there = false;
        while (!back && Seconds(sent) < 5) {
            poll();
            while (hostLink->Poll(e))
                if (e.type == net::Event::Type::Message) there = true;
            if (there) {
                hostLink->Send(toGuest, net::Channel::Reliable, flick);
                there = false;
            }
            while (guestLink->Poll(e))
                if (e.type == net::Event::Type::Message) back = true;
        }
        if (!back) break;
        trips.push_back(Seconds(sent) * 1000);
    }
    out.rounds = static_cast<int>(trips.size());
    if (!trips.empty()) {
        std::sort(trips.begin(), trips.end());
        out.medianMs = trips[trips.size() / 2];
    }
    return out;
}

/// The flood and the half-message connections at once, and two players meeting and playing
/// through the relay meanwhile.
void Both(const std::string& binary, const std::vector<std::string>& flags, int flood, int half) {
    Relay relay;
    if (!StartRelay(relay, binary, flags)) return;
    Crowd a("127.0.0.2", relay.port, 4095), b("127.0.0.2", relay.port, 4095);
    auto holders = std::make_unique<Crowd>("127.0.0.3", relay.port, half);
    holders->askOnConnect = true;
    holders->Connect(half);
    for (int sent = 0; sent < flood;) {
        const int batch = std::min(256, flood - sent);
        (static_cast<int>(a.peers.size()) + batch <= 4095 ? a : b).Connect(batch);
        sent += batch;
        a.Pump(2);
        b.Pump(2);
        holders->Pump(2);
    }
    for (auto t = Clock::now(); Seconds(t) < 2;) {
        a.Pump(2);
        b.Pump(2);
        holders->Pump(2);
    }
    long peak = 0;
    for (ENetPeer* p : holders->peers) {
        if (p->state != ENET_PEER_STATE_CONNECTED) continue;
        holders->HalfMessages(p, 16, 51, 2);
        holders->Pump(4);
        a.Pump();
        b.Pump();
        peak = std::max(peak, relay.RssKb());
    }
    Played played;
    std::atomic<bool> finished{false};
    std::thread players([&] {
        played = PlayersPlay(relay.port, 200);
        finished = true;
    });
    for (auto t = Clock::now(); !finished && Seconds(t) < 40;) {
        a.Pump(1);
        b.Pump(1);
        holders->Pump(1);
        peak = std::max(peak, relay.RssKb());
    }
    players.join();
    if (played.meet < 0)
        std::printf("both: under the flood and the half messages two players could not meet: %s\n",
                    played.why.c_str());
    else
        std::printf(
            "both: under %d connects from one address and %d connections holding unfinished "
            "messages, two players met in %.3f s and passed %d messages back and forth "
            "through the relay (median round trip %.2f ms); relay RSS peak %ld kB\n",
            flood, half, played.meet, played.rounds, played.medianMs, peak);
}
}  // namespace

int main(int argc, char** argv) {
    std::string binary, only = "flood,half,large,silent,full,both";
    int flood = 5000, half = 200;
    std::vector<std::string> flags;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--relay" && i + 1 < argc)
            binary = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--flood" && i + 1 < argc)
            flood = std::min(8190, std::atoi(argv[++i]));
        else if (a == "--half" && i + 1 < argc)
            half = std::min(1000, std::atoi(argv[++i]));
        else if (a == "--") {
            flags.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "relay-attack: unknown option '%s'\n", a.c_str());
            return 2;
        }
    }
    if (binary.empty()) {
        std::fprintf(stderr, "relay-attack: --relay BINARY is needed\n");
        return 2;
    }
    platform::log::SetEcho(false);
    if (enet_initialize() != 0) return 1;
    auto want = [&](const char* name) {
        return ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos;
    };
    if (want("flood")) Flood(binary, flags, flood);
    if (want("half")) Half(binary, flags, half);
    if (want("large")) Large(binary, flags);
    if (want("silent")) Silent(binary, flags);
    if (want("full")) Full(binary, flags);
    if (want("both")) Both(binary, flags, flood, half);
    return 0;
}
