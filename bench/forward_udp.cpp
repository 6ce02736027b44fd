// The floor for a relay: a bare UDP forwarder, one thread, one socket on 127.0.0.1. No
// reliability, no requests, no checks beyond the table's bounds: each datagram is
//   [u32 match][u8 side 0|1][payload]
// and goes on, unchanged, to the last address the other side of that match sent from. It
// reads and writes in batches (recvmmsg/sendmmsg), so what it costs is the kernel's price of
// a datagram in and one out. bench_relay_load runs it beside the relay with the same load.
//
//   bench_forward_udp [--lifetime SECONDS]
// Prints its port on stdout, then serves until SIGTERM or the lifetime (default 900 s) ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

constexpr std::uint32_t kMaxMatches = 1u << 20;
constexpr int kBatch = 64;
constexpr std::size_t kMaxDatagram = 1500;

}  // namespace

int main(int argc, char** argv) {
    int lifetime = 900;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--lifetime")) lifetime = std::atoi(argv[i + 1]);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(local);
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        std::perror("bench_forward_udp");
        return 1;
    }
    std::printf("%u\n", ntohs(local.sin_port));
    std::fflush(stdout);

    // The table: for each match, where each side last sent from (port 0: not yet heard).
    std::vector<sockaddr_in> sides(2 * std::size_t{kMaxMatches});
    std::vector<std::uint8_t> in(kBatch * kMaxDatagram);
    mmsghdr reads[kBatch], writes[kBatch];
    iovec readVecs[kBatch], writeVecs[kBatch];
    sockaddr_in from[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        readVecs[i] = {in.data() + i * kMaxDatagram, kMaxDatagram};
        reads[i] = {};
        reads[i].msg_hdr.msg_iov = &readVecs[i];
        reads[i].msg_hdr.msg_iovlen = 1;
        reads[i].msg_hdr.msg_name = &from[i];
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
    while (!stopRequested && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        for (int i = 0; i < kBatch; ++i) reads[i].msg_hdr.msg_namelen = sizeof(from[i]);
        const int got = ::recvmmsg(fd, reads, kBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0) continue;
        int out = 0;
        for (int i = 0; i < got; ++i) {
            const std::uint8_t* d = in.data() + i * kMaxDatagram;
            if (reads[i].msg_len < 5) continue;
            std::uint32_t match = 0;
            std::memcpy(&match, d, 4);
            const unsigned side = d[4];
            if (match >= kMaxMatches || side > 1) continue;
            sides[2 * match + side] = from[i];
            const sockaddr_in& to = sides[2 * match + (side ^ 1)];
            if (to.sin_port == 0) continue;
            writeVecs[out] = {const_cast<std::uint8_t*>(d), reads[i].msg_len};
            writes[out] = {};
            writes[out].msg_hdr.msg_iov = &writeVecs[out];
            writes[out].msg_hdr.msg_iovlen = 1;
            writes[out].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            writes[out].msg_hdr.msg_namelen = sizeof(to);
            ++out;
        }
        for (int sent = 0; sent < out;) {
            const int n = ::sendmmsg(fd, writes + sent, out - sent, 0);
            if (n <= 0) break;  // a full send buffer drops the rest, as a router would
            sent += n;
        }
    }
    ::close(fd);
    return 0;
}
