#include "platform/net/admission.h"

#include <arpa/inet.h>

namespace platform::net {

namespace {
constexpr auto kLineEvery = std::chrono::minutes(1);
constexpr int kRefusalAnswersPerSecond = 20;
// Addresses told apart at once. A flood from forged addresses would otherwise grow the table
// without bound: past this, addresses that hold nothing are forgotten first.
constexpr std::size_t kMaxAddresses = 65536;
// Addresses named in one round of summaries; the rest are summed in one more line.
constexpr std::size_t kNamedPerSummary = 20;
}  // namespace

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

Admission::Verdict Admission::Refuse(PerAddress& a, Verdict why) {
    ++a.refused;
    a.lastRefusal = why;
    return why;
}

Admission::Verdict Admission::OnRequest(std::uint32_t address, std::uint16_t port,
                                        std::uint32_t connectId, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Expire(now);
    auto mine = handshakes_.find(address);
    if (mine != handshakes_.end() && mine->second.count(Key(port, connectId)) != 0)
        return Verdict::Again;
    PerAddress* tracked = Track(address);
    if (tracked == nullptr) {
        ++refusedUntracked_;
        return Verdict::ServerFull;
    }
    PerAddress& a = *tracked;
    if (limits_.connectionsPerAddress != 0 &&
        a.connections + a.handshakes >= limits_.connectionsPerAddress)
        return Refuse(a, Verdict::AddressFull);
    if (limits_.handshakesPerAddress != 0 && a.handshakes >= limits_.handshakesPerAddress)
        return Refuse(a, Verdict::AddressFull);
    if (limits_.connections != 0 && connections_ + handshakeCount_ >= limits_.connections)
        return Refuse(a, Verdict::ServerFull);
    handshakes_[address].emplace(Key(port, connectId), now);
    order_.push_back({address, port, connectId, now});
    ++a.handshakes;
    ++handshakeCount_;
    return Verdict::Admit;
}

void Admission::OnConnected(std::uint32_t address, std::uint16_t port, std::uint32_t connectId) {
    std::lock_guard lock(mutex_);
    PerAddress& a = addresses_[address];
    auto mine = handshakes_.find(address);
    if (mine != handshakes_.end() && mine->second.erase(Key(port, connectId)) != 0) {
        --a.handshakes;
        --handshakeCount_;
        if (mine->second.empty()) handshakes_.erase(mine);
    }
    ++a.connections;
    ++connections_;
}

void Admission::OnGone(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(address);
    if (it == addresses_.end() || it->second.connections == 0) return;
    --it->second.connections;
    --connections_;
}

Admission::PerAddress* Admission::Track(std::uint32_t address) {
    if (auto it = addresses_.find(address); it != addresses_.end()) return &it->second;
    if (addresses_.size() >= kMaxAddresses) {
        for (auto it = addresses_.begin(); it != addresses_.end();) {
            if (it->second.connections == 0 && it->second.handshakes == 0) {
                refusedUntracked_ += it->second.refused;
                it = addresses_.erase(it);
            } else {
                ++it;
            }
        }
        // All of them holding connections: a newcomer waits until some go.
        if (addresses_.size() >= kMaxAddresses) return nullptr;
    }
    return &addresses_[address];
}

bool Admission::AnswerRefusal(std::uint32_t address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(address);
    if (it == addresses_.end()) return false;
    PerAddress& a = it->second;
    if (now - a.answerWindow >= std::chrono::seconds(1)) {
        a.answerWindow = now;
        a.answered = 0;
    }
    return ++a.answered <= kRefusalAnswersPerSecond;
}

std::size_t Admission::ConnectionsOf(std::uint32_t address) const {
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(address);
    return it == addresses_.end() ? 0 : it->second.connections;
}

void Admission::Expire(Clock::time_point now) {
    while (!order_.empty() && now - order_.front().started >= limits_.handshakeTimeout) {
        const Handshake h = order_.front();
        order_.pop_front();
        auto mine = handshakes_.find(h.address);
        if (mine == handshakes_.end()) continue;
        auto entry = mine->second.find(Key(h.port, h.connectId));
        if (entry == mine->second.end() || entry->second != h.started) continue;
        mine->second.erase(entry);
        if (mine->second.empty()) handshakes_.erase(mine);
        --addresses_[h.address].handshakes;
        --handshakeCount_;
    }
}

std::vector<std::string> Admission::Summaries(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Expire(now);
    std::vector<std::string> lines;
    if (refusedUntracked_ > 0 && now - untrackedLine_ >= kLineEvery) {
        lines.push_back("refused " + std::to_string(refusedUntracked_) +
                        " connection attempt(s) from more addresses than are told apart");
        refusedUntracked_ = 0;
        untrackedLine_ = now;
    }
    long others = 0;
    std::size_t otherAddresses = 0, named = 0;
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        PerAddress& a = it->second;
        if (a.refused > 0 && (!a.everLogged || now - a.lastLine >= kLineEvery) &&
            named >= kNamedPerSummary) {
            // A crowd of addresses refused at once is one line more, not a line each.
            others += a.refused;
            ++otherAddresses;
            a.refused = 0;
            a.lastLine = now;
            a.everLogged = true;
        } else if (a.refused > 0 && (!a.everLogged || now - a.lastLine >= kLineEvery)) {
            ++named;
            const char* why = a.lastRefusal == Verdict::ServerFull
                                  ? "the server is full"
                                  : "that address holds its limit of connections";
            lines.push_back("refused " + std::to_string(a.refused) +
                            " connection attempt(s) from " + AddressText(it->first) +
                            (a.everLogged ? " in the last minute" : "") + ": " + why);
            a.refused = 0;
            a.lastLine = now;
            a.everLogged = true;
        }
        // An address with nothing left to count is forgotten, once its last line is old
        // enough that a new refusal may be told at once again.
        if (a.connections == 0 && a.handshakes == 0 && a.refused == 0 &&
            (!a.everLogged || now - a.lastLine >= kLineEvery))
            it = addresses_.erase(it);
        else
            ++it;
    }
    if (others > 0)
        lines.push_back("refused " + std::to_string(others) + " connection attempt(s) from " +
                        std::to_string(otherAddresses) + " other addresses");
    return lines;
}

}  // namespace platform::net
