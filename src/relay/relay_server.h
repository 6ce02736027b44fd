#pragma once
// The relay matchmaker: keeps the list of open matches, lets connections create, list, join
// and destroy them, and passes each match's datagrams between its host and its guest. It owns
// every id (match ids, owner tokens) and trusts nothing a client says about itself: who is
// asking is the connection the request came on.
//
// One loop per worker: `Step` waits for traffic, handles every event, and (worker 0) runs
// the idle timeouts. A relay on several threads has one worker per thread, each with a
// transport of its own, and one match table: a match's two devices may well arrive on
// different workers. A match's data passes without the table's lock: a datagram names its
// match's slot, side, epoch and key (relay_wire.h), which the worker checks against the slot
// (under the slot's own lock) and the sender's address against the side's connection; it
// then goes out of the worker's own socket to the other side's address, with the other
// side's key, and counts as word from the sender's connection (no ping needed). Nothing of
// it is held. A notice or answer for a peer of another worker goes into that worker's inbox
// and wakes it. Transports are handed in, so tests run the relay over loopback or over UDP
// on 127.0.0.1 in their own thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/log.h"
#include "platform/net/relay_wire.h"
#include "platform/net/transport.h"

namespace relay {

struct RelayConfig {
    std::size_t maxMatches = 20000;        ///< matches on the relay at once
    std::size_t matchesPerConnection = 1;  ///< matches one connection may host
    /// Matches hosted from one address at once: many players may share one (a carrier's NAT,
    /// a school's WiFi), so this is far above one player's need and far below the relay's.
    std::size_t matchesPerAddress = 256;
    /// A connection that has not made a valid request this long after it came is dropped: a
    /// game asks at once, so only a connection that holds a slot for nothing waits longer.
    std::chrono::milliseconds firstRequestTimeout{5000};
    double requestsPerSecond = 10;  ///< per connection; bursts up to the same number
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);  ///< no traffic: gone
    /// A match in play whose host vanished (its connection timed out; it did not leave) waits
    /// this long for the host to take it back (Reclaim), its guest told so; 0: it ends at once.
    std::chrono::milliseconds hostHold = std::chrono::seconds(30);
    /// After traffic, Serve looks for more this long without sleeping. A sleeping thread
    /// pays a wake-up for every datagram, which on a loaded machine is where a busy relay's
    /// latency goes; 0 sleeps at once, so an idle relay costs nothing.
    std::chrono::microseconds busyPoll{0};
    /// What devices and operators are told this relay is reached at ("host:port"); empty:
    /// the address it serves on. Shown in its start and status lines.
    std::string publicAddress;
    /// After BeginStop, matches in play may run this long before they are ended.
    std::chrono::milliseconds stopGrace = std::chrono::minutes(10);
    /// How often a status line (matches, connections, messages passed on) is written; 0: never.
    std::chrono::milliseconds statusInterval = std::chrono::minutes(1);
    /// Lines below this level are not written. Info: one line per create, join, destroy and
    /// timeout. Debug (below Info) adds refused requests.
    enum class LogLevel { Debug, Info, Warning, Error } logLevel = LogLevel::Info;
};

/// One of a relay's loops: its transport (listening already) and how it sleeps. The transport
/// carries the matches' datagrams too (Transport::SetDatagramHandler); one that carries none
/// (loopback) serves matchmaking only.
struct RelayWorker {
    std::unique_ptr<platform::net::Transport> transport;
    /// Blocks until traffic, a readable `wakeFd` (when not -1) or `ms` is up; without one,
    /// Step does not block.
    std::function<void(int ms, int wakeFd)> wait;
};

class RelayServer {
  public:
    using Clock = std::chrono::steady_clock;
    /// One worker. `transport` listens already. `wait(ms)` blocks until traffic or the time
    /// is up; without one, Step does not block.
    RelayServer(std::unique_ptr<platform::net::Transport> transport, const RelayConfig& config,
                std::function<void(int)> wait = {});
    /// N workers sharing one match table. Worker k's transport numbers its peers k + 1,
    /// k + 1 + N, k + 1 + 2N, ... (EnetOptions::firstPeerId, peerIdStride), so that an id
    /// names the worker that owns the peer.
    RelayServer(std::vector<RelayWorker> workers, const RelayConfig& config);
    ~RelayServer();

    /// One turn of worker 0's loop: waits up to `waitMs` for traffic, then handles all of it.
    /// True when there was any.
    bool Step(int waitMs) { return Step(0, waitMs); }
    /// One turn of a worker's loop; each worker is turned by one thread only.
    bool Step(std::size_t worker, int waitMs);
    /// Turns every worker's loop (worker 0 on this thread, the others on threads of their own)
    /// until `stop` says so, sleeping while idle (see busyPoll). `stop` runs on this thread.
    void Serve(const std::function<bool()>& stop);
    std::size_t WorkerCount() const { return workers_.size(); }

    /// A clean stop: from now on no match is created or joined, matches still waiting for a
    /// guest end at once (their hosts are told), and matches in play go on until they end or
    /// `stopGrace` runs out, when they are ended too. Drained() says when the loop may stop.
    void BeginStop();
    bool Stopping() const;
    /// Stopping, and no match is left.
    bool Drained() const;
    /// One line for operators: version, matches (in play), connections, messages per second.
    std::string StatusLine() const;

    std::size_t MatchCount() const;
    std::size_t ConnectionCount() const;
    platform::net::Transport& GetTransport() { return *workers_.front()->transport; }

  private:
    /// One side of a match's data path: who may send under it, and from where.
    struct DataSide {
        std::uint64_t key = 0;
        platform::net::Endpoint at{};
        platform::net::PeerId peer = platform::net::kNoPeer;
    };
    /// A match's entry in the data path's table, read by every worker for every datagram
    /// under its own small lock; written under the table's lock too when members change.
    struct Slot {
        std::mutex mutex;
        bool live = false;    ///< a match holds it
        bool inPlay = false;  ///< ... and has a guest: data passes
        std::uint32_t epoch = 0;
        DataSide side[2];
        std::atomic<Clock::rep> lastData{0};  ///< when data last passed (Clock ticks)
    };
    struct Connection {
        std::string address;  ///< the source address, without the port
        bool asked = false;   ///< has made a valid request
        double tokens = 0;
        Clock::time_point refilled{};
        std::vector<std::uint64_t> hosting;  ///< matches it created
        std::uint64_t joined = 0;            ///< the match it is the guest of, 0 for none
    };
    struct Outgoing {
        platform::net::PeerId to;
        platform::net::Channel channel;
        std::vector<std::uint8_t> data;
    };
    struct Worker {
        std::unique_ptr<platform::net::Transport> transport;
        std::function<void(int, int)> wait;
        int wakeFd = -1;  ///< written when its inbox fills; -1 with one worker
        std::mutex inboxMutex;
        std::vector<Outgoing> inbox;  ///< for its peers, from other workers
        bool woken = false;
        std::atomic<std::uint64_t> passedOn{0};  ///< match datagrams passed on, ever
        std::atomic<std::uint64_t> refused{0};   ///< datagrams of no match in play, ever
        /// Its connections in the order they came, until their first request is due.
        std::deque<std::pair<Clock::time_point, platform::net::PeerId>> newcomers;
        Clock::time_point now{};
    };
    struct Match {
        std::uint64_t id = 0;
        std::string name;
        std::string password;
        bool advertise = true;
        std::int32_t elo = 0;
        std::int32_t domain = 0;
        platform::net::PeerId host = platform::net::kNoPeer;
        platform::net::PeerId guest = platform::net::kNoPeer;
        std::string hostAddress;
        platform::net::relay::OwnerToken token{};
        Clock::time_point lastActivity{};
        std::uint32_t slot = 0;
        /// While its host is away (host is kNoPeer, the guest stays): when it ends.
        std::optional<Clock::time_point> hostAwayUntil;
    };

    void Loop(std::size_t worker, const std::function<bool()>& stop);
    /// A match-data datagram: passed on to the other side when it checks out, else dropped.
    /// Runs inside the worker's Poll, without the table's lock.
    void OnDatagram(Worker& w, const platform::net::Endpoint& from,
                    std::span<std::uint8_t> datagram);
    Slot* FindSlot(std::uint32_t index) const;
    std::uint32_t TakeSlot();
    /// Sets one side of a match's data path (the host at create, a guest at a join) and
    /// moves the match to a new epoch, which it returns (0 without a slot); `peer` kNoPeer
    /// clears the side.
    std::uint32_t SetSide(const Match& m, platform::net::relay::Side side,
                          platform::net::PeerId peer, std::uint64_t key);
    std::uint64_t NewKey();
    bool DrainInbox(Worker& w);
    /// Sends from whichever thread: straight on the owner's transport when this thread turns
    /// it, else into the owner's inbox.
    void SendTo(platform::net::PeerId to, platform::net::Channel channel,
                std::span<const std::uint8_t> data);
    Worker& OwnerOf(platform::net::PeerId peer) { return *workers_[(peer - 1) % workers_.size()]; }
    void GuestGone(const Match& m);
    void FlushCurrent();
    void OnMessage(platform::net::PeerId from, platform::net::Channel channel,
                   std::vector<std::uint8_t>& data, bool tooLarge);
    void OnRequest(platform::net::PeerId from, std::span<const std::uint8_t> data);
    platform::net::relay::Answer List(const platform::net::relay::ListRequest& r) const;
    platform::net::relay::Answer Create(platform::net::PeerId from,
                                        const platform::net::relay::CreateRequest& r);
    platform::net::relay::Answer Join(platform::net::PeerId from,
                                      const platform::net::relay::JoinRequest& r);
    platform::net::relay::Answer Owned(platform::net::PeerId from, platform::net::relay::Op op,
                                       const platform::net::relay::MatchRequest& r);
    platform::net::relay::Answer Leave(platform::net::PeerId from,
                                       const platform::net::relay::MatchRequest& r);
    platform::net::relay::Answer Reclaim(platform::net::PeerId from,
                                         const platform::net::relay::MatchRequest& r);
    /// `vanished`: the connection timed out rather than closed (a phone killed or off the
    /// network), so a match it hosts in play is held for it.
    void OnDisconnect(platform::net::PeerId peer, bool vanished = false);
    void HoldForHost(Match& m);
    /// The guest is gone from a match (`code` as it left): the host is told, or, while the
    /// host is away, the match ends (nobody is left to come back to it).
    void GuestLeaves(Match& m, std::uint32_t code);
    void EndMatch(std::uint64_t id, platform::net::relay::EndReason reason);
    void ExpireIdle();
    void DropSilentNewcomers(Worker& w);
    void TickStop();
    void TickStatus();
    std::string StatusLineLocked() const;
    std::uint64_t PassedOn() const;
    std::uint64_t Refused() const;
    std::string PeerName(platform::net::PeerId peer) const;
    bool TakeToken(Connection& c);
    void Notify(platform::net::PeerId to, platform::net::relay::NoticeType type,
                std::uint64_t matchId, std::uint32_t code);
    void Log(RelayConfig::LogLevel level, const std::string& line);
    void LogMalformed(platform::net::PeerId from, const char* what);
    std::string Describe(const Match& m) const;

    std::vector<std::unique_ptr<Worker>> workers_;
    RelayConfig config_;
    /// Everything below, and the connections' and matches' members, are the lock's.
    mutable std::mutex mutex_;
    std::unordered_map<platform::net::PeerId, Connection> connections_;
    std::map<std::uint64_t, Match> matches_;  ///< ordered by id, so listings are stable
    std::unordered_map<std::string, std::size_t> hostedFrom_;  ///< matches by host address
    /// The data path's table: chunks of slots made as matches need them, never moved or
    /// freed while the relay runs (a worker may be reading one), at most maxMatches slots.
    static constexpr std::size_t kSlotsPerChunk = 1024;
    std::unique_ptr<std::atomic<Slot*>[]> chunks_;
    std::size_t chunkCount_ = 0;
    std::vector<std::unique_ptr<Slot[]>> ownedChunks_;
    std::vector<std::uint32_t> freeSlots_;
    std::uint32_t nextSlot_ = 0;
    /// Connections in the order they came, until they make their first valid request.
    std::mt19937_64 ids_;
    Clock::time_point now_{};
    Clock::time_point lastIdleCheck_{};
    Clock::time_point malformedWindow_{};
    int malformedInWindow_ = 0;
    bool stopping_ = false;
    Clock::time_point stopDeadline_{};
    std::uint64_t passedOnAtStatus_ = 0;
    Clock::time_point lastStatus_{};
};

/// Kernel buffer asked for each of the relay's sockets. At 40 datagrams a second per match
/// in and as many out, ENet's 256 KiB fill within a few milliseconds that the relay's thread
/// does not run, and every datagram dropped there comes back only as a resend, hundreds of
/// milliseconds later. The kernel's net.core.rmem_max caps it.
inline constexpr std::size_t kSocketBufferBytes = 4 * 1024 * 1024;

/// Reads the relay's command line into a config, a port and the options the transport needs.
struct RelayOptions {
    std::uint16_t port = platform::net::relay::kDefaultPort;
    std::string bind;  ///< empty: every interface
    int sockets = 1;   ///< per thread
    int threads = 1;
    int connectionsPerSocket = 4095;  ///< ENet walks them all on every service: fewer is faster
    /// Per source address: connections, and handshakes at once. Sized for many players behind
    /// one address, and for one address not to fill the relay.
    std::size_t connectionsPerAddress = 512;
    std::size_t handshakesPerAddress = 64;
    /// What the connections together may hold in memory (messages arriving in pieces, data
    /// queued to go out) before the biggest holders are dropped.
    std::size_t maxHeldBytes = std::size_t{64} << 20;
    std::string netSim;
    RelayConfig config;
    bool help = false;
    bool version = false;
};
/// nullopt with `error` set (one line) for anything it does not understand.
std::optional<RelayOptions> ParseRelayOptions(int argc, const char* const* argv,
                                              std::string* error);
extern const char* const kRelayUsage;

}  // namespace relay
