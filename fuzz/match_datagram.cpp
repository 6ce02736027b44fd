// The match-data datagram: its header reader, and the devices' end-to-end channel taking
// whatever arrives. The input is a run of datagrams, each [length][bytes], fed to one channel
// as they would come from the relay, with the channel's own timers and answers in between.
// Checks: a header reads back to the bytes it was read from; the channel never hands over a
// message longer than a message may be, and everything it sends is a datagram it may send.
#include <vector>

#include "fuzz_common.h"
#include "platform/net/match_channel.h"
#include "platform/net/relay_wire.h"
#include "platform/net/transport.h"

namespace {

namespace net = platform::net;
namespace wire = platform::net::relay;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzz::AsText(data, size);
    net::MatchChannel channel;
    channel.Reset({.side = wire::Side::Guest, .slot = 3, .epoch = 2, .key = 99});
    // A few messages of our own, so that acknowledgements in the input have something to
    // acknowledge.
    const std::vector<std::uint8_t> mine(3000, 7);
    for (int i = 0; i < 4; ++i) channel.Send(mine);
    auto now = net::MatchChannel::Clock::time_point{} + std::chrono::seconds(100);
    auto sent = [](std::span<const std::uint8_t> d) {
        if (d.size() > wire::kMaxDatagramBytes) __builtin_trap();
        const auto h = wire::ReadDatagramHeader(d);
        if (!h || h->key != 99 || h->slot != 3 || h->epoch != 2) __builtin_trap();
        if (d.size() < wire::kDatagramHeaderBytes + net::MatchChannel::kPayloadHeaderBytes)
            __builtin_trap();
    };
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 1);
        const std::span<const std::uint8_t> datagram(data + pos + 1, length);
        pos += 1 + length;
        if (const auto h = wire::ReadDatagramHeader(datagram)) {
            std::uint8_t back[wire::kDatagramHeaderBytes];
            wire::WriteDatagramHeader(*h, back);
            if (!std::equal(back, back + sizeof back, datagram.begin())) __builtin_trap();
        }
        const auto payload = datagram.size() > wire::kDatagramHeaderBytes
                                 ? datagram.subspan(wire::kDatagramHeaderBytes)
                                 : datagram;
        channel.Receive(payload, now, [](std::vector<std::uint8_t>&& m) {
            if (m.empty() || m.size() > net::kMaxMessageBytes) __builtin_trap();
        });
        now += std::chrono::milliseconds(length % 64);
        channel.Flush(now, sent);
    }
    return 0;
}
