// pawnflick-relay: the relay matchmaker server. Serves until SIGINT or SIGTERM: the first
// lets the matches in play finish (up to --stop-grace), a second stops at once.
#include <csignal>
#include <cstdio>

#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "relay/relay_server.h"

namespace {
volatile std::sig_atomic_t stopRequests = 0;
void RequestStop(int) {
    if (stopRequests < 2) stopRequests = stopRequests + 1;
}
}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = relay::ParseRelayOptions(argc, argv, &error);
    if (!options) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(relay::kRelayUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("pawnflick-relay %s\n", PAWNFLICK_VERSION);
        return 0;
    }
    platform::net::EnetOptions enet{
        .maxPeers = static_cast<std::size_t>(options->connectionsPerSocket),
        .sockets = options->sockets,
        .bindHost = options->bind,
        .socketBufferBytes = relay::kSocketBufferBytes,
        .reportTooLarge = true,
        .admission = {.connectionsPerAddress = options->connectionsPerAddress,
                      .handshakesPerAddress = options->handshakesPerAddress,
                      .connections = static_cast<std::size_t>(options->sockets) *
                                     static_cast<std::size_t>(options->connectionsPerSocket)},
        .maxHeldBytes = options->maxHeldBytes};
    if (!options->netSim.empty()) enet.sim = platform::net::ParseNetSim(options->netSim, nullptr);
    auto transport = platform::net::EnetTransport::Create(enet, &error);
    if (!transport || !transport->Listen(options->port, &error)) {
        std::fprintf(stderr, "pawnflick-relay: %s\n", error.c_str());
        return 1;
    }
    auto* udp = transport.get();
    relay::RelayServer server(std::move(transport), options->config,
                              [udp](int ms) { udp->Wait(ms); });
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const std::string as = options->config.publicAddress.empty()
                               ? std::string()
                               : " as " + options->config.publicAddress;
    platform::log::Info("pawnflick-relay " PAWNFLICK_VERSION " serving on UDP port " +
                        std::to_string(udp->LocalPort()) + as + " (" +
                        std::to_string(options->sockets) + " socket(s), " +
                        std::to_string(udp->ReceiveBufferBytes() / 1024) +
                        " KiB receive buffer each)" +
                        (options->netSim.empty() ? "" : " with --net-sim " + options->netSim));
    server.Serve([&server] {
        if (stopRequests >= 1) server.BeginStop();
        return stopRequests >= 2 || server.Drained();
    });
    platform::log::Info("pawnflick-relay " PAWNFLICK_VERSION " stopped (" +
                        std::to_string(server.MatchCount()) + " matches dropped)");
    return 0;
}
