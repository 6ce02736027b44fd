#pragma once
// The network fault simulator: a seeded link that loses, delays (with jitter), duplicates
// and reorders what arrives, so the networking code can be tried against a bad connection
// on one machine (`--net-sim loss=5,delay=100,jitter=30,dup=2`).
//
// Where it sits: on the receiving side of a process, below the guarantees of channel 0.
// - Over ENet (enet_transport.h) it acts on raw UDP datagrams before ENet sees them, so
//   ENet's own acknowledgements and resends restore exactly-once, in-order delivery on the
//   reliable channel, as they would on a real bad link; the unreliable channel simply
//   suffers.
// - Wrapped around any other transport (`SimulatedTransport`, whole messages) there is no
//   lower layer to repair the reliable channel, so the wrapper does what that layer would
//   have done: a "lost" reliable message arrives one resend later (twice the delay, at
//   least 50 ms), a duplicate is dropped, and reliable messages never overtake each other.
//   Unreliable messages are lost, duplicated and reordered for real.
// Because it shapes what a process receives, give `--net-sim` to both ends of a link (the
// game and the relay) to shape both directions.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/transport.h"

namespace platform::net {

struct NetSimConfig {
    double lossPercent = 0;     ///< chance a datagram or message is lost
    double dupPercent = 0;      ///< chance it arrives twice
    double reorderPercent = 0;  ///< chance it is held back so later ones overtake it
    int delayMs = 0;            ///< one-way delay added to everything
    int jitterMs = 0;           ///< the delay varies uniformly by ± this much
    std::uint64_t seed = 1;     ///< the same seed gives the same faults in the same order
    bool Active() const {
        return lossPercent > 0 || dupPercent > 0 || reorderPercent > 0 || delayMs > 0 ||
               jitterMs > 0;
    }
    std::string ToString() const;  ///< the form ParseNetSim reads
};

/// Reads "loss=5,delay=100,jitter=30,dup=2[,reorder=P][,seed=N]" (any order, any subset;
/// percentages 0–100, times 0–10000 ms). On a bad text returns nullopt and says why.
std::optional<NetSimConfig> ParseNetSim(std::string_view text, std::string* error);

/// Decides each arrival's fate from the seeded random sequence.
class LinkSimulator {
  public:
    explicit LinkSimulator(const NetSimConfig& config);
    /// The delays (ms from now) after which copies of one arrival are delivered: none when
    /// it is lost, two when it is duplicated.
    std::vector<int> Fate();
    /// The fate of a message on a repaired (reliable) channel: one delay, longer when the
    /// message had to be "resent".
    int ReliableDelay();
    const NetSimConfig& Config() const { return config_; }

  private:
    bool Chance(double percent);
    int OneDelay();
    NetSimConfig config_;
    std::mt19937_64 random_;
};

/// Items that come due at given times; ties keep insertion order.
template <class T>
class DelayQueue {
  public:
    using Clock = std::chrono::steady_clock;
    void Push(Clock::time_point due, T item) { heap_.push(Entry{due, next_++, std::move(item)}); }
    bool PopDue(Clock::time_point now, T& out) {
        if (heap_.empty() || heap_.top().due > now) return false;
        out = std::move(const_cast<Entry&>(heap_.top()).item);
        heap_.pop();
        return true;
    }
    std::optional<Clock::time_point> NextDue() const {
        if (heap_.empty()) return {};
        return heap_.top().due;
    }
    bool Empty() const { return heap_.empty(); }

  private:
    struct Entry {
        Clock::time_point due;
        std::uint64_t order;
        T item;
        bool operator>(const Entry& o) const {
            return due != o.due ? due > o.due : order > o.order;
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
    std::uint64_t next_ = 0;
};

/// Wraps any transport and shapes the events it delivers (see the top of this file).
class SimulatedTransport final : public Transport {
  public:
    SimulatedTransport(std::unique_ptr<Transport> inner, const NetSimConfig& config);

    bool Listen(std::uint16_t port, std::string* error) override;
    std::uint16_t LocalPort() const override;
    PeerId Connect(const Address& address, std::string* error) override;
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override;
    void Disconnect(PeerId peer, std::uint32_t code) override;
    bool Poll(Event& out) override;
    void Flush() override;
    std::string PeerName(PeerId peer) const override;

  private:
    void Take(Event e);
    std::unique_ptr<Transport> inner_;
    LinkSimulator sim_;
    DelayQueue<Event> held_;
    /// Per peer: when its last reliable message or disconnect comes out, so that nothing
    /// reliable overtakes it and its disconnect comes after everything it sent.
    std::map<PeerId, DelayQueue<Event>::Clock::time_point> lastReliable_;
    std::map<PeerId, DelayQueue<Event>::Clock::time_point> lastAny_;
    std::map<PeerId, bool> gone_;  ///< peers whose disconnect has come out, or we dropped
};

}  // namespace platform::net
