// The relay's request decoder, and the relay acting on what it decodes. The input is a
// conversation: chunks of [sender 0-2][length][bytes], each sent by one of three connections
// to a relay over loopback, with every answer the relay gives read back by the client's own
// decoder. Checks: the decoders accept only what they would write themselves, byte for byte,
// and the relay never says anything its clients could not read.
#include <memory>
#include <vector>

#include "fuzz_common.h"
#include "platform/net/loopback.h"
#include "platform/net/relay_wire.h"
#include "relay/relay_server.h"

namespace {

namespace net = platform::net;
namespace wire = platform::net::relay;

void CheckRoundTrip(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    if (auto r = wire::DecodeRequest(bytes))
        if (wire::EncodeRequest(*r) != input) __builtin_trap();
    if (auto a = wire::DecodeAnswer(bytes))
        if (wire::EncodeAnswer(*a) != input) __builtin_trap();
    if (auto n = wire::DecodeNotice(bytes))
        if (wire::EncodeNotice(*n) != input) __builtin_trap();
}

void CheckWhatTheRelaySaid(net::Transport& client) {
    net::Event e;
    while (client.Poll(e)) {
        if (e.type != net::Event::Type::Message) continue;
        const auto kind = wire::KindOf(e.data);
        if (kind == wire::Kind::Answer && !wire::DecodeAnswer(e.data)) __builtin_trap();
        if (kind == wire::Kind::Notice && !wire::DecodeNotice(e.data)) __builtin_trap();
        if (!kind || kind == wire::Kind::Request) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzz::AsText(data, size);  // quiets the log
    CheckRoundTrip({data, size});

    auto hub = net::MakeLoopbackHub();
    auto listening = net::MakeLoopbackTransport(hub);
    listening->Listen(0, nullptr);
    const std::uint16_t port = listening->LocalPort();
    relay::RelayConfig config;
    config.requestsPerSecond = 1e9;  // the limiter would hide everything after ten requests
    config.logLevel = relay::RelayConfig::LogLevel::Error;
    relay::RelayServer server(std::move(listening), config);
    std::unique_ptr<net::Transport> clients[3];
    net::PeerId peers[3];
    for (int i = 0; i < 3; ++i) {
        clients[i] = net::MakeLoopbackTransport(hub);
        peers[i] = clients[i]->Connect({"loopback", port}, nullptr);
    }
    server.Step(0);

    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const int who = data[pos] % 4;  // 3: that client hangs up
        const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
        const std::span<const std::uint8_t> message(data + pos + 2, length);
        pos += 2 + length;
        if (who == 3) {
            const int gone = static_cast<int>(length % 3);
            clients[gone]->Disconnect(peers[gone], 0);
            peers[gone] = clients[gone]->Connect({"loopback", port}, nullptr);
        } else {
            CheckRoundTrip(message);
            clients[who]->Send(
                peers[who], data[pos - 2] & 4 ? net::Channel::Unreliable : net::Channel::Reliable,
                message);
        }
        server.Step(0);
        for (auto& c : clients) CheckWhatTheRelaySaid(*c);
    }
    return 0;
}
