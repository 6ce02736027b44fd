#pragma once
// Who may open a connection to a server: the limits per source address and for the whole
// server, kept apart from the sockets so that they can be tested alone and hold whatever
// moves the datagrams.
//
// A connection is counted from its first connect request (a handshake) until it goes. One
// address may hold only so many connections, and only so many handshakes at once (a flood of
// connect requests that never finish costs it its own share, nobody else's); the server as a
// whole only as many as it has room for. A refused request is told why (the caller sends the
// refusal), and refusals are summed up per address, at most one line a minute each.
//
// It locks itself: a server whose threads each serve the port with a transport of their own
// shares one, so that its limits hold across them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::net {

struct AdmissionLimits {
    std::size_t connectionsPerAddress = 0;  ///< 0: no limit
    std::size_t handshakesPerAddress = 0;   ///< 0: no limit
    std::size_t connections = 0;            ///< everyone together; 0: no limit
    /// A handshake not finished within this long no longer counts (the transport's own
    /// connect timeout is shorter, so its slot is gone by then).
    std::chrono::milliseconds handshakeTimeout{6000};
};

class Admission {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict {
        Admit,        ///< a new handshake, now counted
        Again,        ///< a resend of a handshake already admitted
        AddressFull,  ///< this address holds its limit of connections or handshakes
        ServerFull,   ///< the server holds its limit of connections
    };

    explicit Admission(const AdmissionLimits& limits) : limits_(limits) {}
    bool Active() const {
        return limits_.connectionsPerAddress != 0 || limits_.handshakesPerAddress != 0 ||
               limits_.connections != 0;
    }

    /// A connect request from `address` (an IPv4 address), told apart from its resends by
    /// `port` and `connectId`.
    Verdict OnRequest(std::uint32_t address, std::uint16_t port, std::uint32_t connectId,
                      Clock::time_point now);
    /// The handshake finished: it is a connection now.
    void OnConnected(std::uint32_t address, std::uint16_t port, std::uint32_t connectId);
    /// A connection of `address` is gone.
    void OnGone(std::uint32_t address);

    /// Whether a refusal to `address` is to be answered (the answer tells a real player why
    /// at once), or dropped: at most a few a second each, so a flood gets little back.
    bool AnswerRefusal(std::uint32_t address, Clock::time_point now);

    std::size_t Connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    std::size_t Handshakes() const {
        std::lock_guard lock(mutex_);
        return handshakeCount_;
    }
    std::size_t ConnectionsOf(std::uint32_t address) const;

    /// Lines about refusals: at most one per address a minute, with how many there were
    /// since the last one for that address. Call it now and then (it also forgets handshakes
    /// that never finished).
    std::vector<std::string> Summaries(Clock::time_point now);

  private:
    struct PerAddress {
        std::size_t connections = 0;
        std::size_t handshakes = 0;
        long refused = 0;  ///< not yet in a line
        Verdict lastRefusal = Verdict::AddressFull;
        Clock::time_point lastLine{};
        bool everLogged = false;
        Clock::time_point answerWindow{};
        int answered = 0;
    };
    struct Handshake {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::uint32_t connectId = 0;
        Clock::time_point started{};
    };
    static std::uint64_t Key(std::uint16_t port, std::uint32_t connectId) {
        return (std::uint64_t{port} << 32) | connectId;
    }
    void Expire(Clock::time_point now);
    Verdict Refuse(PerAddress& a, Verdict why);
    PerAddress* Track(std::uint32_t address);

    mutable std::mutex mutex_;
    AdmissionLimits limits_;
    std::unordered_map<std::uint32_t, PerAddress> addresses_;
    /// Unfinished handshakes by address, then by port and connect id: when each began.
    std::unordered_map<std::uint32_t, std::unordered_map<std::uint64_t, Clock::time_point>>
        handshakes_;
    /// The same in the order they began, so the oldest expire first; an entry whose
    /// handshake finished is skipped.
    std::deque<Handshake> order_;
    std::size_t handshakeCount_ = 0;
    long refusedUntracked_ = 0;  ///< refusals of addresses the table had no room for
    Clock::time_point untrackedLine_{};
    std::size_t connections_ = 0;
};

/// "a.b.c.d" of an IPv4 address as ENet keeps it (network byte order).
std::string AddressText(std::uint32_t address);

}  // namespace platform::net
