#include "platform/net/admission.h"

#include <arpa/inet.h>

namespace platform::net {

namespace {
constexpr auto kLineEvery = std::chrono::minutes(1);
constexpr int kRefusalAnswersPerSecond = 20;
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
    Expire(now);
    auto& mine = handshakes_[address];
    if (mine.count(Key(port, connectId)) != 0) return Verdict::Again;
    PerAddress& a = addresses_[address];
    if (limits_.connectionsPerAddress != 0 &&
        a.connections + a.handshakes >= limits_.connectionsPerAddress)
        return Refuse(a, Verdict::AddressFull);
    if (limits_.handshakesPerAddress != 0 && a.handshakes >= limits_.handshakesPerAddress)
        return Refuse(a, Verdict::AddressFull);
    if (limits_.connections != 0 && connections_ + handshakeCount_ >= limits_.connections)
        return Refuse(a, Verdict::ServerFull);
    mine.emplace(Key(port, connectId), now);
    order_.push_back({address, port, connectId, now});
    ++a.handshakes;
    ++handshakeCount_;
    return Verdict::Admit;
}

void Admission::OnConnected(std::uint32_t address, std::uint16_t port, std::uint32_t connectId) {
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
    auto it = addresses_.find(address);
    if (it == addresses_.end() || it->second.connections == 0) return;
    --it->second.connections;
    --connections_;
}

bool Admission::AnswerRefusal(std::uint32_t address, Clock::time_point now) {
    PerAddress& a = addresses_[address];
    if (now - a.answerWindow >= std::chrono::seconds(1)) {
        a.answerWindow = now;
        a.answered = 0;
    }
    return ++a.answered <= kRefusalAnswersPerSecond;
}

std::size_t Admission::ConnectionsOf(std::uint32_t address) const {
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
    Expire(now);
    std::vector<std::string> lines;
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        PerAddress& a = it->second;
        if (a.refused > 0 && (!a.everLogged || now - a.lastLine >= kLineEvery)) {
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
    return lines;
}

}  // namespace platform::net
