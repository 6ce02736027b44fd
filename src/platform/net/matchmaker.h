#pragma once
// The game's client of the relay matchmaker (pawnflick-relay): the four matchmaking
// operations, and the link a match then runs over.
//
// Use:
//   MatchmakerClient mm(EnetTransport::Create({}, &error), ResolveRelayAddress(flag, stored));
//   mm.ListMatches({.page = 0, .pageSize = 5}, [](Status s, const auto& matches) { ... });
//   mm.CreateMatch({.name = "player #123"}, [](Status s, std::uint64_t id) { ... });
//   mm.JoinMatch({.matchId = id}, [](Status s, std::uint64_t id) { ... });
//   mm.DestroyMatch(id, /*domain*/ 0, [](Status s) { ... });
//   every frame: mm.Poll();   (or poll mm.Match(), which polls the client too)
//
// Promises:
// - Every callback runs exactly once, from inside Poll (never from the call that made the
//   request), on the caller's thread. A request the relay does not answer within
//   `kAnswerTimeoutMs`, or that cannot reach it, completes with `Status::Unreachable`.
// - The connection to the relay is made on the first request and kept; if it drops, the
//   next request makes a new one.
// - The owner token of a created match stays inside this object: DestroyMatch and kicking the
//   guest send it. Only the game's own store sees it besides (HostedToken), so that the host
//   started again after a crash can take its match back (ReclaimMatch).
//
// The match link (`Match()`) is a Transport whose one peer is the other device of the match:
// - as host (after CreateMatch succeeded), `Connected` arrives when a guest joins and
//   `Disconnected(Closed)` when it leaves; Disconnect(peer, code) sends the guest away (the
//   relay tells it `code`), and the match stays open for another guest;
// - as guest (after JoinMatch succeeded), `Connected` arrives at once for the host, and
//   `Disconnected(Closed)` when the host leaves, destroys the match or sends us away (`code`
//   is the host's code, or a relay::EndReason when the match ended); Disconnect leaves. A host
//   that vanished while the relay keeps its match is `Disconnected(TimedOut, kPeerAwayCode)`,
//   and a new `Connected` follows when it takes the match back.
// - Losing the relay itself ends the match: `Disconnected(TimedOut)`.
// - Messages go end to end between the two devices over a MatchChannel, in datagrams beside
//   the relay connection on its socket, which the relay passes on; the connection carries
//   the requests and notices and tells when either side is gone. A channel that breaks (the
//   other device takes nothing for about half a minute) ends the match as a vanished peer
//   would: `Disconnected(TimedOut)`, and this device leaves it.
// - Hosting is CreateMatch and joining is JoinMatch; so that code written
//   for any transport runs unchanged, Listen succeeds (doing nothing) while this device hosts,
//   and Connect, whatever the address, returns the host's peer while it is a guest (its
//   `Connected` is already on its way). Both fail otherwise.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/match_channel.h"
#include "platform/net/relay_wire.h"
#include "platform/net/transport.h"

namespace platform::net {

/// The relay the player has stored: an IPv4 address as its 32-bit number (a.b.c.d =
/// a<<24|b<<16|c<<8|d) and a port, each absent when not set. The caller reads them from
/// wherever the game keeps them (the store's "RelayHost" and "RelayPort").
struct StoredRelay {
    std::optional<std::uint32_t> host;
    std::optional<int> port;
};

/// The relay to use: `--relay HOST:PORT` when given, else the stored host and port, else
/// 127.0.0.1 and relay::kDefaultPort (a stored port outside 1..65535 is passed over). A
/// malformed flag gives nullopt and `error`.
std::optional<Address> ResolveRelayAddress(const std::optional<std::string>& flag,
                                           const StoredRelay& stored, std::string* error);

class MatchmakerClient {
  public:
    using Status = relay::Status;
    using ListDone = std::function<void(Status, const std::vector<relay::MatchListing>&)>;
    /// The match's network identifier on success, 0 otherwise.
    using MatchDone = std::function<void(Status, std::uint64_t matchId)>;
    using Done = std::function<void(Status)>;
    /// A match this device hosts ended without being asked to (idle timeout).
    using MatchEnded = std::function<void(std::uint64_t matchId, relay::EndReason)>;

    static constexpr int kAnswerTimeoutMs = 10000;

    /// `link` reaches the relay (ENet for real, loopback in tests); it is not listening.
    MatchmakerClient(std::unique_ptr<Transport> link, Address relay);
    ~MatchmakerClient();
    MatchmakerClient(const MatchmakerClient&) = delete;
    MatchmakerClient& operator=(const MatchmakerClient&) = delete;

    void ListMatches(const relay::ListRequest& request, ListDone done);
    /// On success this device hosts the match; see Match().
    void CreateMatch(const relay::CreateRequest& request, MatchDone done);
    /// On success this device is the match's guest; see Match().
    void JoinMatch(const relay::JoinRequest& request, MatchDone done);
    /// Only for the match this device created; NotOwner otherwise.
    void DestroyMatch(std::uint64_t matchId, std::int32_t domain, Done done);
    /// Hosts again the match this device created before it was started again, proved by the
    /// token it was given then (HostedToken); its guest, if still there, arrives as Connected.
    void ReclaimMatch(std::uint64_t matchId, const relay::OwnerToken& token, std::int32_t domain,
                      MatchDone done);
    /// The owner token of the match this device hosts (zeros when it hosts none).
    const relay::OwnerToken& HostedToken() const { return token_; }

    /// Handles what the relay sent; runs the callbacks. Call every frame.
    void Poll();
    /// The link the match runs over (see above). Lives as long as this client.
    Transport& Match();
    /// The same link as an object of its own, for code that owns its transport (the
    /// networking session): it forwards to Match() and fails quietly once this client is gone.
    std::unique_ptr<Transport> MatchLink();
    void SetOnMatchEnded(MatchEnded handler) { onMatchEnded_ = std::move(handler); }
    /// Called when the connection to the relay is lost while a match runs over it (hosted or
    /// joined), before the match link says its peer is gone.
    void SetOnMatchLinkLost(std::function<void()> handler) {
        onMatchLinkLost_ = std::move(handler);
    }

    /// The match this device hosts or is the guest of; 0 for none.
    std::uint64_t CurrentMatch() const { return hosting_ != 0 ? hosting_ : joined_; }
    bool IsHosting() const { return hosting_ != 0; }
    bool IsGuest() const { return joined_ != 0; }

  private:
    class Link;
    struct Pending {
        relay::Op op;
        ListDone list;
        MatchDone match;
        Done done;
        std::int64_t sentAtMs = 0;
        Status failure = Status::Ok;  ///< set when it failed without an answer
        relay::OwnerToken token{};    ///< Reclaim: the token it proves itself with
        std::int32_t domain = 0;      ///< Reclaim
    };

    void Send(relay::Request request, Pending pending);
    void Complete(Pending& p, const relay::Answer& answer);
    void Fail(Pending& p, Status status);
    void OnRelayMessage(const Event& e);
    void OnRelayLost(DisconnectReason reason, std::uint32_t code);
    void MatchEvent(Event e);
    void LeaveOrKick(std::uint32_t code);
    void OnDatagram(const Endpoint& from, std::span<std::uint8_t> datagram);
    void FlushChannel();
    /// The match's data channel starts over for a new other device (a guest that joined).
    void StartChannel(relay::Side side, std::uint32_t epoch);

    std::unique_ptr<Transport> link_;
    Address relay_;
    PeerId relayPeer_ = kNoPeer;
    bool relayUp_ = false;
    /// The relay's loss has been logged since it was last up.
    bool outageLogged_ = false;
    std::uint32_t nextRequest_ = 1;
    std::map<std::uint32_t, Pending> pending_;
    std::vector<std::vector<std::uint8_t>> unsent_;  ///< made before the connection was up
    std::vector<Pending> failed_;                    ///< to be completed at the next Poll

    std::uint64_t hosting_ = 0;
    relay::OwnerToken token_{};
    std::int32_t hostingDomain_ = 0;
    std::uint64_t joined_ = 0;
    PeerId matchPeer_ = kNoPeer;             ///< the other device, as Match() calls it
    std::optional<Endpoint> relayEndpoint_;  ///< where the relay's datagrams come from
    std::uint32_t dataSlot_ = 0;
    std::uint64_t dataKey_ = 0;
    MatchChannel channel_;
    PeerId awayPeer_ = kNoPeer;  ///< guest: the host's peer while the relay holds its place
    PeerId nextMatchPeer_ = 1;
    std::shared_ptr<Link> matchLink_;
    MatchEnded onMatchEnded_;
    std::function<void()> onMatchLinkLost_;
    bool polling_ = false;
};

}  // namespace platform::net
