// What a relay costs when it speaks ENet's reliable channel and does nothing else: one
// thread, one ENet host on 127.0.0.1. A connection's first message names its match and side,
//   [0xF0][u32 match][u8 side 0|1]
// and every message after it is handed, as the same packet, to the other side of that match.
// No requests, no limits, no checks: the cost left is ENet's and the kernel's.
// bench_relay_load runs it beside the relay with the same load.
//
//   bench_forward_enet [--lifetime SECONDS]
// Prints its port on stdout, then serves until SIGTERM or the lifetime (default 900 s) ends.
#include <enet/enet.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) {
    stopRequested = 1;
}

constexpr std::uint32_t kMaxMatches = 1u << 16;
constexpr std::uint8_t kHello = 0xF0;

struct Slot {
    std::uint32_t match = 0;
    std::uint8_t side = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int lifetime = 900;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--lifetime")) lifetime = std::atoi(argv[i + 1]);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    if (enet_initialize() != 0) return 1;

    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* host = enet_host_create(&address, ENET_PROTOCOL_MAXIMUM_PEER_ID, 2, 0, 0);
    if (host == nullptr) {
        std::fprintf(stderr, "bench_forward_enet: cannot open a socket\n");
        return 1;
    }
    const int buffer = 4 * 1024 * 1024;
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, buffer);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, buffer);
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    std::printf("%u\n", bound.port);
    std::fflush(stdout);

    std::vector<ENetPeer*> table(2 * std::size_t{kMaxMatches}, nullptr);
    std::vector<Slot> slots(host->peerCount);
    auto slotOf = [&](ENetPeer* p) -> Slot& { return slots[p - host->peers]; };

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
    while (!stopRequested && std::chrono::steady_clock::now() < end) {
        pollfd p{host->socket, POLLIN, 0};
        ::poll(&p, 1, 10);  // ENet's timers (resends, pings) want a turn at least this often
        auto handle = [&](ENetEvent& ev) {
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                if (ev.peer->data != nullptr) {
                    const Slot& s = slotOf(ev.peer);
                    table[2 * s.match + s.side] = nullptr;
                    ev.peer->data = nullptr;
                }
                return;
            }
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) return;
            ENetPacket* packet = ev.packet;
            if (ev.peer->data == nullptr) {
                const std::uint8_t* d = packet->data;
                if (packet->dataLength == 6 && d[0] == kHello) {
                    Slot s;
                    std::memcpy(&s.match, d + 1, 4);
                    s.side = d[5];
                    if (s.match < kMaxMatches && s.side <= 1) {
                        slotOf(ev.peer) = s;
                        table[2 * s.match + s.side] = ev.peer;
                        ev.peer->data = ev.peer;
                    }
                }
                enet_packet_destroy(packet);
                return;
            }
            const Slot& s = slotOf(ev.peer);
            ENetPeer* to = table[2 * s.match + (s.side ^ 1)];
            if (to == nullptr || enet_peer_send(to, ev.channelID, packet) < 0)
                enet_packet_destroy(packet);
        };
        // One service reads what the socket holds (up to 256 datagrams); the events it
        // queued come out of check_events without touching the socket again.
        ENetEvent ev;
        if (enet_host_service(host, &ev, 0) > 0) handle(ev);
        while (enet_host_check_events(host, &ev) > 0) handle(ev);
        enet_host_flush(host);
    }
    enet_host_destroy(host);
    enet_deinitialize();
    return 0;
}
