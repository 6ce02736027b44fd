// pawnflick-relay: the relay matchmaker server. Serves until SIGINT or SIGTERM: the first
// lets the matches in play finish (up to --stop-grace), a second stops at once.
#include <csignal>
#include <cstdio>
#include <vector>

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
    // One transport per thread, its sockets on the shared port; peer ids interleave so that
    // an id names its thread. The threads share one admission, so its limits are the relay's,
    // and each holds its share of the memory cap.
    const std::size_t threads = static_cast<std::size_t>(options->threads);
    auto admission = std::make_shared<platform::net::Admission>(platform::net::AdmissionLimits{
        .connectionsPerAddress = options->connectionsPerAddress,
        .handshakesPerAddress = options->handshakesPerAddress,
        .connections = threads * static_cast<std::size_t>(options->sockets) *
                       static_cast<std::size_t>(options->connectionsPerSocket)});
    std::vector<relay::RelayWorker> workers;
    std::uint16_t port = options->port;
    for (std::size_t k = 0; k < threads; ++k) {
        platform::net::EnetOptions enet{
            .maxPeers = static_cast<std::size_t>(options->connectionsPerSocket),
            .sockets = options->sockets,
            .bindHost = options->bind,
            .socketBufferBytes = relay::kSocketBufferBytes,
            .reportTooLarge = true,
            .maxHeldBytes = options->maxHeldBytes / threads,
            .sharePort = threads > 1,
            .firstPeerId = static_cast<platform::net::PeerId>(k + 1),
            .peerIdStride = static_cast<platform::net::PeerId>(threads),
            .sharedAdmission = admission};
        if (!options->netSim.empty())
            enet.sim = platform::net::ParseNetSim(options->netSim, nullptr);
        auto transport = platform::net::EnetTransport::Create(enet, &error);
        if (!transport || !transport->Listen(port, &error)) {
            std::fprintf(stderr, "pawnflick-relay: %s\n", error.c_str());
            return 1;
        }
        port = transport->LocalPort();
        auto* udp = transport.get();
        workers.push_back(
            {std::move(transport), [udp](int ms, int wakeFd) { udp->Wait(ms, wakeFd); }});
    }
    const std::size_t bufferKiB =
        static_cast<platform::net::EnetTransport&>(*workers.front().transport)
            .ReceiveBufferBytes() /
        1024;
    relay::RelayServer server(std::move(workers), options->config);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const std::string as = options->config.publicAddress.empty()
                               ? std::string()
                               : " as " + options->config.publicAddress;
    platform::log::Info("pawnflick-relay " PAWNFLICK_VERSION " serving on UDP port " +
                        std::to_string(port) + as + " (" + std::to_string(options->threads) +
                        " thread(s), " + std::to_string(options->sockets) + " socket(s) each, " +
                        std::to_string(bufferKiB) + " KiB receive buffer each)" +
                        (options->netSim.empty() ? "" : " with --net-sim " + options->netSim));
    server.Serve([&server] {
        if (stopRequests >= 1) server.BeginStop();
        return stopRequests >= 2 || server.Drained();
    });
    platform::log::Info("pawnflick-relay " PAWNFLICK_VERSION " stopped (" +
                        std::to_string(server.MatchCount()) + " matches dropped)");
    return 0;
}
