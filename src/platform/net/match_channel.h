#pragma once
// The reliable channel two devices keep between themselves, end to end, for a match played
// through the relay: every message arrives exactly once and in order, over datagrams the
// relay passes on without terminating anything (relay_wire.h, DatagramHeader).
//
// Why not the relay's connection: a relay that terminates a reliable protocol costs four
// datagrams a message (in, its acknowledgement, out, its acknowledgement). Here a message
// costs the relay two, because the acknowledgements ride on the other device's own
// messages: a device in play sends state every 50 ms, so an acknowledgement waits for the
// next datagram that goes anyway, or kAckDelay at most, and goes alone only then.
//
// A datagram's payload (after the relay's header):
//   [u32 ack][u32 ackBits] then units: [u32 seq][u16 length | 0x8000 if more follow][bytes]
// `ack` is the next sequence number the sender expects (it has everything before), bit i
// of ackBits says it has ack + 1 + i too. A message is cut into units of at most
// kMaxUnitBytes, numbered 1, 2, 3, ... in order; each but a message's last says more follow.
// A datagram may carry no unit (an acknowledgement alone).
//
// Resends: a unit goes again as soon as one sent after it (by more than reordering explains:
// a frame, or a quarter of the shortest round trip) is acknowledged and it is not: lost, and
// again for every try that is lost. Otherwise it goes when it has waited for the timeout (the
// round trip, four times its variation and kAckDelay, doubling with each timeout only, up to
// 1 s). A receiver acknowledges at once what arrived out of order or
// twice, so a loss in a steady stream is repaired about one round trip after the next unit,
// and at once after every kAckEveryUnits units, so that a burst never waits on the delay.
//
// Bounds: the receiver keeps at most kWindow units past the one it waits for (the sender
// never sends further ahead), a message being put together at most kMaxMessageBytes, and
// the sender at most kMaxQueuedBytes not yet acknowledged (Send fails beyond). Anything
// malformed is dropped whole before it changes anything. Not thread-safe.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "platform/net/relay_wire.h"

namespace platform::net {

class MatchChannel {
  public:
    using Clock = std::chrono::steady_clock;
    using Out = std::function<void(std::span<const std::uint8_t> datagram)>;
    using Deliver = std::function<void(std::vector<std::uint8_t>&& message)>;

    static constexpr std::size_t kPayloadHeaderBytes = 8;
    static constexpr std::size_t kUnitHeaderBytes = 6;
    static constexpr std::size_t kMaxUnitBytes = relay::kMaxDatagramBytes -
                                                 relay::kDatagramHeaderBytes - kPayloadHeaderBytes -
                                                 kUnitHeaderBytes;
    static constexpr std::uint32_t kWindow = 1024;
    /// A receiver that has this many units unacknowledged says so at once: a burst (a round's
    /// spawns) keeps the sender's window open instead of waiting kAckDelay a window.
    static constexpr std::uint32_t kAckEveryUnits = 32;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{4} << 20;
    static constexpr auto kAckDelay = std::chrono::milliseconds(100);
    static constexpr auto kMaxResendWait = std::chrono::milliseconds(1000);
    /// A unit sent this many times without being taken: the other side is not there.
    static constexpr int kMaxSends = 40;

    /// Starts over (sequence numbers from 1, nothing queued or held) with the header this
    /// device sends under: a new match or a new guest.
    void Reset(const relay::DatagramHeader& header);
    const relay::DatagramHeader& Header() const { return header_; }

    /// Queues a whole message (1 .. kMaxMessageBytes bytes); false when it does not fit.
    bool Send(std::span<const std::uint8_t> message);

    /// Puts on the wire, through `out`, what is due now: queued units the window allows,
    /// resends whose time has come, and an acknowledgement that is owed and due (or rides
    /// along). Call after sending and regularly (every frame) for the timers.
    void Flush(Clock::time_point now, const Out& out);

    /// Takes a datagram's payload (after the relay's header; the caller has checked that).
    /// Whole messages now complete go to `deliver`, in order. False for a malformed payload,
    /// which changes nothing.
    bool Receive(std::span<const std::uint8_t> payload, Clock::time_point now,
                 const Deliver& deliver);

    /// A unit went kMaxSends times untaken, or the other side sent a message too long to
    /// take: the channel is no use any more.
    bool Broken() const { return broken_; }
    /// Bytes of messages queued and not yet acknowledged.
    std::size_t QueuedBytes() const { return queuedBytes_; }
    /// Units sent again, ever (for tests and figures).
    std::uint64_t Resends() const { return resends_; }

  private:
    struct Unit {
        std::uint32_t seq = 0;
        bool more = false;
        bool acked = false;
        int sends = 0;
        int timeouts = 0;   ///< resends for want of any answer: each doubles the next wait
        bool lost = false;  ///< an answer came that would have acknowledged it, and did not
        Clock::time_point sentAt{};
        std::vector<std::uint8_t> bytes;
    };
    struct Held {
        bool more = false;
        std::vector<std::uint8_t> bytes;
    };

    void TakeAck(std::uint32_t ack, std::uint32_t bits, Clock::time_point now);
    Clock::duration ResendWait(const Unit& u) const;
    void Sample(Clock::duration rtt);

    relay::DatagramHeader header_{};
    // Sending.
    std::deque<Unit> units_;  ///< not yet acknowledged, in sequence order
    std::uint32_t nextSeq_ = 1;
    std::uint32_t peerExpects_ = 1;  ///< the other side has every unit before this
    Clock::duration minRtt_{};       ///< the shortest round trip seen: the path's own
    /// The latest send of any unit acknowledged so far.
    Clock::time_point latestAckedSend_{};
    std::size_t queuedBytes_ = 0;
    bool haveRtt_ = false;
    Clock::duration srtt_{};
    Clock::duration rttVar_{};
    // Receiving.
    std::uint32_t expected_ = 1;
    std::map<std::uint32_t, Held> held_;  ///< arrived ahead of `expected_`
    std::vector<std::uint8_t> partial_;   ///< the message being put together
    bool ackOwed_ = false;
    bool ackNow_ = false;
    std::uint32_t unitsOwed_ = 0;
    Clock::time_point ackDue_{};
    bool broken_ = false;
    std::uint64_t resends_ = 0;
    std::vector<std::uint8_t> datagram_;
};

}  // namespace platform::net
