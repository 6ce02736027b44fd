/*
 * Reads a textual description of link faults, turns it into random delays, and holds incoming
 * events until those delays have passed. Poll empties the inner transport into Take, which gives
 * each event a due time and puts it in a queue, and then hands out whatever is due. Outgoing calls
 * go straight to the inner transport. Per-peer times keep reliable messages in order and put a
 * disconnect last, while gone_ silences peers that are finished.
 */
#include "platform/net/net_sim.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/numbers.h"

namespace platform::net {

namespace {

bool ParseNumber(std::string_view text, double& out) {
    // No spaces or signs inside a flag's value.
    if (text.empty() || text.front() == '+' || text.front() == ' ' || text.back() == ' ')
        return false;
    std::optional<double> value = ParseDouble(text);
    if (value) out = *value;
    return value.has_value();
}

}  // namespace

std::string NetSimConfig::ToString() const {
    std::ostringstream s;
    s << "loss=" << lossPercent << ",delay=" << delayMs << ",jitter=" << jitterMs
      << ",dup=" << dupPercent << ",reorder=" << reorderPercent << ",seed=" << seed;
    return s.str();
}

// Each pass cuts one item off the front of the text. A repeated key overwrites the earlier value,
// and one trailing comma is accepted, but an empty item between two commas fails for lack of '='.
std::optional<NetSimConfig> ParseNetSim(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<NetSimConfig> {
        if (error) *error = why;
        return std::nullopt;
    };
    NetSimConfig config;
    if (text.empty()) return fail("empty; expected e.g. loss=5,delay=100,jitter=30,dup=2");
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // Without the npos test, comma + 1 would wrap to 0 and the last item would be parsed
        // forever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos)
            return fail("'" + std::string(item) + "' is not KEY=VALUE");
        const std::string key(item.substr(0, eq));
        const std::string_view value = item.substr(eq + 1);
        double v = 0;
        if (!ParseNumber(value, v) || v < 0)
            return fail("'" + std::string(value) + "' is not a number for " + key);
        if (key == "loss" || key == "dup" || key == "reorder") {
            if (v > 100) return fail(key + " is a percentage (0-100)");
            (key == "loss"  ? config.lossPercent
             : key == "dup" ? config.dupPercent
                            : config.reorderPercent) = v;
        } else if (key == "delay" || key == "jitter") {
            if (v > 10000 || v != std::floor(v))
                return fail(key + " is whole milliseconds (0-10000)");
            (key == "delay" ? config.delayMs : config.jitterMs) = static_cast<int>(v);
        } else if (key == "seed") {
            // Up to 1e15 a double holds whole numbers exactly, so the cast below loses nothing.
            if (v != std::floor(v) || v > 1e15) return fail("seed is a whole number");
            config.seed = static_cast<std::uint64_t>(v);
        } else {
            return fail("unknown key '" + key + "' (loss, delay, jitter, dup, reorder, seed)");
        }
    }
    return config;
}

LinkSimulator::LinkSimulator(const NetSimConfig& config) : config_(config), random_(config.seed) {}

// A zero percentage returns before drawing, so switching a fault on or off shifts the random
// sequence for everything after it.
bool LinkSimulator::Chance(double percent) {
    if (percent <= 0) return false;
    return std::uniform_real_distribution<double>(0, 100)(random_) < percent;
}

int LinkSimulator::OneDelay() {
    int d = config_.delayMs;
    if (config_.jitterMs > 0)
        d += std::uniform_int_distribution<int>(-config_.jitterMs, config_.jitterMs)(random_);
    // The extra hold is at least 20 ms, so reordering still works with delay=0; with delay=100 it
    // adds 100.
    if (Chance(config_.reorderPercent)) d += std::max(config_.delayMs, 20);
    // Jitter may exceed the delay: delay=10,jitter=30 can give -20, which becomes 0.
    return std::max(d, 0);
}

// Each copy draws its own delay, so a duplicate may come out before the first copy.
std::vector<int> LinkSimulator::Fate() {
    std::vector<int> delays;
    if (Chance(config_.lossPercent)) return delays;
    delays.push_back(OneDelay());
    if (Chance(config_.dupPercent)) delays.push_back(OneDelay());
    return delays;
}

// With delay=100, no jitter or reordering and two losses, the result is 100 + 200 + 200 = 500 ms.
int LinkSimulator::ReliableDelay() {
    int d = OneDelay();
    // Each loss costs one resend: the sender notices after about a round trip.
    while (Chance(config_.lossPercent)) d += std::max(2 * config_.delayMs, 50);
    Chance(config_.dupPercent);  // the repaired channel drops duplicates; keep the sequence
    return d;
}

SimulatedTransport::SimulatedTransport(std::unique_ptr<Transport> inner, const NetSimConfig& config)
    : inner_(std::move(inner)), sim_(config) {}

bool SimulatedTransport::Listen(std::uint16_t port, std::string* error) {
    return inner_->Listen(port, error);
}
std::uint16_t SimulatedTransport::LocalPort() const {
    return inner_->LocalPort();
}
PeerId SimulatedTransport::Connect(const Address& address, std::string* error) {
    return inner_->Connect(address, error);
}
bool SimulatedTransport::Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) {
    if (gone_.count(peer) != 0) return false;
    return inner_->Send(peer, channel, data);
}
// Poll skips events of peers in gone_, so a local disconnect yields no Disconnected event from
// here.
void SimulatedTransport::Disconnect(PeerId peer, std::uint32_t code) {
    inner_->Disconnect(peer, code);
    gone_[peer] = true;  // whatever is still held for it is dropped as it comes due
}
void SimulatedTransport::Flush() {
    inner_->Flush();
}
std::string SimulatedTransport::PeerName(PeerId peer) const {
    return inner_->PeerName(peer);
}

void SimulatedTransport::Take(Event e) {
    using Clock = DelayQueue<Event>::Clock;
    const auto now = Clock::now();
    const PeerId peer = e.peer;
    auto ms = [](int d) { return std::chrono::milliseconds(d); };
    // try_emplace keeps the time of a known peer and starts a new one at now.
    auto& lastRel = lastReliable_.try_emplace(peer, now).first->second;
    auto& lastAll = lastAny_.try_emplace(peer, now).first->second;
    switch (e.type) {
        case Event::Type::Connected:
            held_.Push(std::max(now, lastRel), std::move(e));
            break;
        case Event::Type::Disconnected: {
            // Taking the latest of all three times keeps the disconnect behind slow unreliable
            // messages too; on a tie the queue's insertion order decides.
            const auto due = std::max({now, lastRel, lastAll});
            lastRel = due;
            held_.Push(due, std::move(e));
            break;
        }
        case Event::Type::Message:
            if (e.channel == Channel::Reliable) {
                // If the previous message is due at 200 ms and this one draws 120, it also waits
                // until 200 and follows by insertion order.
                lastRel = std::max(now + ms(sim_.ReliableDelay()), lastRel);
                lastAll = std::max(lastAll, lastRel);
                held_.Push(lastRel, std::move(e));
            } else {
                // A lost message gives an empty list and is never queued. The event is copied, not
                // moved, because two copies may be needed.
                for (int d : sim_.Fate()) {
                    const auto due = now + ms(d);
                    lastAll = std::max(lastAll, due);
                    held_.Push(due, e);
                }
            }
            break;
    }
}

// Returns one event per call, so callers repeat until false. On false, out may still have been
// overwritten by an event that was skipped.
bool SimulatedTransport::Poll(Event& out) {
    Event in;
    while (inner_->Poll(in)) Take(std::move(in));
    // The clock is read after draining, so an event that was given no delay can come out in this
    // same call.
    const auto now = DelayQueue<Event>::Clock::now();
    while (held_.PopDue(now, out)) {
        auto gone = gone_.find(out.peer);
        if (gone != gone_.end()) continue;  // given up here, or already said gone
        if (out.type == Event::Type::Disconnected) {
            gone_[out.peer] = true;
            lastReliable_.erase(out.peer);
            lastAny_.erase(out.peer);
        }
        return true;
    }
    return false;
}

}  // namespace platform::net
