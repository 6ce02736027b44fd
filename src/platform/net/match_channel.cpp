#include "platform/net/match_channel.h"

#include <algorithm>

#include "platform/net/transport.h"

namespace platform::net {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[i]} << (8 * i);
    return v;
}

// How much later than a shortest round trip an acknowledgement may come and the unit still
// not be lost: a frame's wait, or a quarter of the round trip for a link's jitter.
constexpr auto kReorderSlack = std::chrono::milliseconds(10);
// Before any round trip is known.
constexpr auto kFirstResendWait = std::chrono::milliseconds(1000);
constexpr auto kMinResendWait = std::chrono::milliseconds(50);

}  // namespace

void MatchChannel::Reset(const relay::DatagramHeader& header) {
    *this = MatchChannel();
    header_ = header;
}

bool MatchChannel::Send(std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > kMaxMessageBytes ||
        queuedBytes_ + message.size() > kMaxQueuedBytes)
        return false;
    for (std::size_t at = 0; at < message.size(); at += kMaxUnitBytes) {
        const std::size_t n = std::min(kMaxUnitBytes, message.size() - at);
        Unit u;
        u.seq = nextSeq_++;
        u.more = at + n < message.size();
        u.bytes.assign(message.begin() + at, message.begin() + at + n);
        units_.push_back(std::move(u));
    }
    queuedBytes_ += message.size();
    return true;
}

MatchChannel::Clock::duration MatchChannel::ResendWait(const Unit& u) const {
    // The other side may hold its acknowledgement for kAckDelay when it has nothing to send.
    Clock::duration wait = kFirstResendWait;
    if (haveRtt_) wait = std::max<Clock::duration>(srtt_ + 4 * rttVar_ + kAckDelay, kMinResendWait);
    for (int i = 0; i < u.timeouts && wait < kMaxResendWait; ++i) wait *= 2;
    return std::min<Clock::duration>(wait, kMaxResendWait);
}

void MatchChannel::Sample(Clock::duration rtt) {
    if (!haveRtt_) {
        haveRtt_ = true;
        srtt_ = minRtt_ = rtt;
        rttVar_ = rtt / 2;
        return;
    }
    const Clock::duration diff = rtt > srtt_ ? rtt - srtt_ : srtt_ - rtt;
    rttVar_ = (3 * rttVar_ + diff) / 4;
    srtt_ = (7 * srtt_ + rtt) / 8;
    minRtt_ = std::min(minRtt_, rtt);
}

void MatchChannel::Flush(Clock::time_point now, const Out& out) {
    datagram_.clear();
    bool any = false;
    auto begin = [&] {
        datagram_.assign(relay::kDatagramHeaderBytes + kPayloadHeaderBytes, 0);
        relay::WriteDatagramHeader(header_, datagram_.data());
        any = false;
    };
    auto emit = [&] {
        std::uint32_t bits = 0;
        for (std::uint32_t i = 0; i < 32; ++i)
            if (held_.count(expected_ + 1 + i) != 0) bits |= std::uint32_t{1} << i;
        Put32(datagram_, relay::kDatagramHeaderBytes, expected_);
        Put32(datagram_, relay::kDatagramHeaderBytes + 4, bits);
        out(datagram_);
        ackOwed_ = ackNow_ = false;
        unitsOwed_ = 0;
    };
    begin();
    for (Unit& u : units_) {
        if (u.acked) continue;
        if (u.seq - peerExpects_ >= kWindow) break;  // the receiver would not keep it
        const bool fresh = u.sends == 0;
        const bool timedOut = !fresh && now - u.sentAt >= ResendWait(u);
        if (!fresh && !timedOut && !u.lost) continue;
        if (timedOut && !u.lost) ++u.timeouts;
        u.lost = false;
        if (datagram_.size() + kUnitHeaderBytes + u.bytes.size() > relay::kMaxDatagramBytes) {
            emit();
            begin();
        }
        const std::size_t at = datagram_.size();
        datagram_.resize(at + kUnitHeaderBytes + u.bytes.size());
        Put32(datagram_, at, u.seq);
        const auto lengthFlags =
            static_cast<std::uint16_t>(u.bytes.size() | (u.more ? 0x8000u : 0u));
        datagram_[at + 4] = static_cast<std::uint8_t>(lengthFlags);
        datagram_[at + 5] = static_cast<std::uint8_t>(lengthFlags >> 8);
        std::copy(u.bytes.begin(), u.bytes.end(), datagram_.begin() + at + kUnitHeaderBytes);
        any = true;
        if (!fresh) ++resends_;
        u.sentAt = now;
        if (++u.sends > kMaxSends) broken_ = true;
    }
    if (any || (ackOwed_ && (ackNow_ || now >= ackDue_))) emit();
}

void MatchChannel::TakeAck(std::uint32_t ack, std::uint32_t bits, Clock::time_point now) {
    Clock::time_point sentAt{};
    bool sampled = false;
    auto mark = [&](Unit& u) {
        if (u.acked) return;
        u.acked = true;
        latestAckedSend_ = std::max(latestAckedSend_, u.sentAt);
        // Only a unit sent once says how long a round trip takes.
        if (u.sends == 1 && (!sampled || u.sentAt > sentAt)) {
            sentAt = u.sentAt;
            sampled = true;
        }
    };
    if (ack > peerExpects_) peerExpects_ = ack;
    for (Unit& u : units_) {
        if (u.seq >= ack) break;
        mark(u);
    }
    if (!units_.empty())
        for (std::uint32_t i = 0; i < 32; ++i) {
            if ((bits & (std::uint32_t{1} << i)) == 0) continue;
            const std::uint32_t seq = ack + 1 + i;
            if (seq < units_.front().seq || seq >= nextSeq_) continue;
            mark(units_[seq - units_.front().seq]);
        }
    while (!units_.empty() && units_.front().acked) {
        queuedBytes_ -= units_.front().bytes.size();
        units_.pop_front();
    }
    if (sampled) Sample(now - sentAt);
    // A unit that went before one now acknowledged (by more than reordering explains), and is
    // not acknowledged itself, was lost.
    // And the other side is sending, so it holds no acknowledgement back: a unit older than
    // a round trip and its variation would have been acknowledged by now.
    const Clock::duration window = std::max<Clock::duration>(kReorderSlack, minRtt_ / 4);
    for (Unit& u : units_) {
        if (u.sends == 0) break;
        if (u.acked) continue;
        if (u.sentAt + window < latestAckedSend_ ||
            (haveRtt_ && now - u.sentAt > srtt_ + 4 * rttVar_ + window))
            u.lost = true;
    }
}

bool MatchChannel::Receive(std::span<const std::uint8_t> payload, Clock::time_point now,
                           const Deliver& deliver) {
    struct Piece {
        std::uint32_t seq;
        bool more;
        std::span<const std::uint8_t> bytes;
    };
    // Read it all first: a payload that is wrong anywhere changes nothing.
    if (payload.size() < kPayloadHeaderBytes) return false;
    const std::uint32_t ack = Get32(payload.data());
    const std::uint32_t bits = Get32(payload.data() + 4);
    if (ack == 0 || ack > nextSeq_) return false;  // acknowledges what was never sent
    std::vector<Piece> pieces;
    for (std::size_t at = kPayloadHeaderBytes; at < payload.size();) {
        if (payload.size() - at < kUnitHeaderBytes) return false;
        const std::uint32_t seq = Get32(payload.data() + at);
        const std::uint16_t lengthFlags =
            static_cast<std::uint16_t>(payload[at + 4] | payload[at + 5] << 8);
        const std::size_t length = lengthFlags & 0x7FFF;
        at += kUnitHeaderBytes;
        if (seq == 0 || length == 0 || length > kMaxUnitBytes || payload.size() - at < length)
            return false;
        pieces.push_back({seq, (lengthFlags & 0x8000) != 0, payload.subspan(at, length)});
        at += length;
    }

    TakeAck(ack, bits, now);
    for (const Piece& p : pieces) {
        if (!ackOwed_) ackDue_ = now + kAckDelay;
        ackOwed_ = true;
        if (++unitsOwed_ >= kAckEveryUnits) ackNow_ = true;
        if (p.seq < expected_ || held_.count(p.seq) != 0) {
            ackNow_ = true;  // our acknowledgement was lost: say it again at once
            continue;
        }
        if (p.seq - expected_ > kWindow) continue;  // further ahead than we keep
        if (p.seq != expected_) {
            held_[p.seq] = Held{p.more, {p.bytes.begin(), p.bytes.end()}};
            ackNow_ = true;  // out of order: show the gap at once, so it is filled soon
            continue;
        }
        if (!held_.empty()) ackNow_ = true;  // fills a gap: let the sender know at once
        Held next{p.more, {p.bytes.begin(), p.bytes.end()}};
        for (;;) {
            if (partial_.size() + next.bytes.size() > kMaxMessageBytes) {
                broken_ = true;
                return true;
            }
            partial_.insert(partial_.end(), next.bytes.begin(), next.bytes.end());
            ++expected_;
            if (!next.more) {
                std::vector<std::uint8_t> message;
                message.swap(partial_);
                deliver(std::move(message));
            }
            auto it = held_.find(expected_);
            if (it == held_.end()) break;
            next = std::move(it->second);
            held_.erase(it);
        }
    }
    return true;
}

}  // namespace platform::net
