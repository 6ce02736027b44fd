#pragma once
// The transport: the bottom of the game's networking, moving whole byte messages between
// connected peers. Everything above it (the message codec, networked objects, the lobby,
// the relay matchmaker's client) talks to this interface only, so the same code runs over
// UDP (enet_transport.h), in one process (loopback.h) and through a faulty link
// (net_sim.h).
//
// Promises every backend keeps:
// - Channel 0 (`Channel::Reliable`) delivers each message exactly once and in the order it
//   was sent to that peer. `Channel::Unreliable` may lose, duplicate or reorder messages
//   but never delivers a damaged or partial one.
// - Events come out of `Poll` only, on the caller's thread; a backend never calls back.
//   Poll once per frame (or in a loop until it returns false).
// - Every peer that became `Connected` gets exactly one `Disconnected` event later, unless
//   this side called `Disconnect` itself (then nothing more is said about that peer). A
//   connect attempt that never got through gets one `Disconnected` with `Refused`.
// - A peer that vanishes without a word (crash, kill -9, cable pulled) is reported as
//   `TimedOut` within `kDisconnectTimeoutMs`.
// - Peer ids are chosen by the backend, start at 1 and are never reused by one transport.
// - Messages larger than `kMaxMessageBytes` are refused by `Send` and never delivered whole
//   (a server may ask for their first bytes, see `Event::tooLarge`).
//
// Not thread-safe: one transport is used by one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

/// A connection's id, local to one transport. 0 is never a valid peer.
using PeerId = std::uint32_t;
inline constexpr PeerId kNoPeer = 0;

enum class Channel : std::uint8_t {
    Reliable = 0,    ///< exactly once, in order (every game message)
    Unreliable = 1,  ///< best effort, for state that the next update replaces anyway
};
inline constexpr std::size_t kChannelCount = 2;

/// The largest message any backend carries; bigger sends fail instead of being split.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
/// What a message over kMaxMessageBytes keeps when a backend reports it (`Event::tooLarge`):
/// enough for a header that says who is to be told.
inline constexpr std::size_t kTooLargeHeadBytes = 64;
/// Disconnect codes a server gives when it turns a connection away, whichever backend.
inline constexpr std::uint32_t kRefusedServerFull = 0x7046'0002;  ///< no room, try later
inline constexpr std::uint32_t kDroppedNoRequest = 0x7046'0003;   ///< said nothing in time
inline constexpr std::uint32_t kDroppedOverMemory = 0x7046'0004;  ///< held too much of ours
/// A link that keeps the other side's place says, with Disconnected(TimedOut), that the peer
/// vanished and may come back: a new Connected then follows on the same link (a relay holding
/// a match for its host).
inline constexpr std::uint32_t kPeerAwayCode = 0x7046'0005;
/// A silent peer is declared gone after at most this long.
inline constexpr int kDisconnectTimeoutMs = 5000;

enum class DisconnectReason : std::uint8_t {
    Closed,    ///< the other side disconnected on purpose; see `Event::code`
    TimedOut,  ///< nothing heard for too long: the peer vanished or the link is dead
    Refused,   ///< a connect attempt failed (no answer, host full, bad address)
};
std::string_view DisconnectReasonName(DisconnectReason reason);

struct Event {
    enum class Type : std::uint8_t { Connected, Disconnected, Message };
    Type type = Type::Message;
    PeerId peer = kNoPeer;
    Channel channel = Channel::Reliable;                 ///< Message only
    std::vector<std::uint8_t> data;                      ///< Message only
    DisconnectReason reason = DisconnectReason::Closed;  ///< Disconnected only
    /// Disconnected/Closed: the value the other side passed; Refused: the server's reason
    /// (kRefusedServerFull), 0 when it gave none
    std::uint32_t code = 0;
    /// Message only: the other side sent more than kMaxMessageBytes (which our own Send never
    /// does), and `data` holds only its first kTooLargeHeadBytes. Only backends asked to report
    /// such messages deliver them; the others drop them, and the connection goes on.
    bool tooLarge = false;
};

/// A UDP endpoint as the socket layer has it: an IPv4 address (network byte order) and a port.
struct Endpoint {
    std::uint32_t host = 0;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

/// A host name or dotted address and a UDP port.
struct Address {
    std::string host;
    std::uint16_t port = 0;
    std::string ToString() const;  ///< "host:port"
};
/// Parses "HOST:PORT" (port 1..65535, host non-empty). nullopt on anything else.
std::optional<Address> ParseAddress(std::string_view text);

/// An IPv4 address read by our own rules: exactly four groups of one to three decimal digits,
/// each 0-255, joined by dots, nothing else. A leading zero is just a digit ("010" is ten):
/// the system's readers take it as octal, and take words for host names to look up.
std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text);
/// "a.b.c.d", without leading zeros.
std::string FormatIPv4(const std::array<std::uint8_t, 4>& ip);

class Transport {
  public:
    virtual ~Transport() = default;

    /// Starts accepting connections on `port` (0: the backend picks one, see `LocalPort`).
    /// False with `error` set when the port cannot be used. Call at most once.
    virtual bool Listen(std::uint16_t port, std::string* error) = 0;
    /// The port this transport accepts connections on, 0 if it does not listen.
    virtual std::uint16_t LocalPort() const = 0;

    /// Starts connecting; the result arrives as `Connected` or `Disconnected(Refused)` for
    /// the returned peer. Returns `kNoPeer` only when the attempt cannot even start (an
    /// unresolvable host, no free slot); `error` says why.
    virtual PeerId Connect(const Address& address, std::string* error) = 0;

    /// Queues a message for a connected peer. False when the peer is not connected or the
    /// message is empty or larger than `kMaxMessageBytes`.
    virtual bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) = 0;

    /// Closes a connection (queued messages still go out first where the backend can);
    /// the other side sees `Disconnected(Closed)` with `code`. No event follows here.
    virtual void Disconnect(PeerId peer, std::uint32_t code = 0) = 0;

    /// Next event, if any. Also moves the backend's traffic along (sending, resending,
    /// timeouts), so call it regularly even when nothing is expected.
    virtual bool Poll(Event& out) = 0;

    /// Sends everything queued now rather than at the next Poll.
    virtual void Flush() = 0;

    /// A printable name for a peer's address (for log lines); empty for unknown peers.
    virtual std::string PeerName(PeerId peer) const = 0;

    // Datagrams beside the connections, on the same socket: a relay's match data (see
    // relay_wire.h, DatagramHeader). Backends without a socket of their own carry none.
    using DatagramHandler =
        std::function<void(const Endpoint& from, std::span<std::uint8_t> datagram)>;
    /// Every datagram that arrives with relay::kDatagramMark first goes to `handler`, from
    /// inside Poll, instead of the connections; without a handler they are dropped.
    virtual void SetDatagramHandler(DatagramHandler handler) { (void)handler; }
    /// Sends one datagram to `to` from this transport's socket. False when it cannot. Unlike
    /// everything else here it may be called from any thread once the transport listens or
    /// has connected (it only writes to the socket).
    virtual bool SendDatagram(const Endpoint& to, std::span<const std::uint8_t> datagram) {
        (void)to;
        (void)datagram;
        return false;
    }
    /// The address a connected peer sends from, if the backend has one.
    virtual std::optional<Endpoint> PeerEndpoint(PeerId peer) const {
        (void)peer;
        return std::nullopt;
    }
    /// A datagram from the peer's own address proved it alive: the connection need not ask
    /// (it pings only a peer it has not heard from), and it is not silent.
    virtual void Heard(PeerId peer) { (void)peer; }
};

}  // namespace platform::net
