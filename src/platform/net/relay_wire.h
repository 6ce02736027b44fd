#pragma once
// What the game's matchmaker client and the relay (pawnflick-relay) say to each other. Every
// message on a relay connection begins with one kind byte:
//
//   Request  client -> relay   [1][u32 request id][u8 op][op fields]
//   Answer   relay -> client   [2][u32 request id][u8 op][u8 status][fields when status is Ok]
//   Notice   relay -> client   [3][u8 notice][u64 match id][u32 code]
//
// A match's own data does not go over the connection: the two devices send it in datagrams
// of their own on the same UDP socket and port (see DatagramHeader), which the relay passes
// on after a check of the header, without terminating anything; reliability is the devices'
// own, end to end (match_channel.h). The connection stays for the requests, the notices and
// for liveness. Kind 4 (match data over the connection) was the protocol of devices before
// that; a relay refuses their create and join (they lack `dataVersion`), so they never meet
// anyone this way. Integers are little endian; a string is a one-byte length and that many
// bytes of UTF-8.
//
// Each message's layout is written once, in its `Serialize(stream)`, which the writer, the
// reader and the tests all use. Reading checks every length against what is left and every
// value against its range, decodes into a fresh value, and fails the whole message on the
// first problem: a caller never sees half a message.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net::relay {

/// The relay's UDP port when nothing else is said.
inline constexpr std::uint16_t kDefaultPort = 7777;

enum class Kind : std::uint8_t { Request = 1, Answer = 2, Notice = 3, Data = 4 };
/// The version of the match-data protocol (the datagrams below and what they carry). Create
/// and join requests say which one the device speaks; the relay takes only its own.
inline constexpr std::uint8_t kDataVersion = 2;

enum class Op : std::uint8_t {
    List = 1,     ///< open matches, a page at a time
    Create = 2,   ///< a new match, hosted by the asking connection
    Join = 3,     ///< the asking connection becomes a match's guest
    Destroy = 4,  ///< the creator ends its match
    Leave = 5,    ///< the guest leaves the match it joined
    Kick = 6,     ///< the creator sends its guest away (e.g. a version mismatch)
    /// The creator, on a new connection (its program started again), takes back the match
    /// it hosted: the token proves it, never the connection or a name.
    Reclaim = 7,
};

enum class Status : std::uint8_t {
    Ok = 0,
    Full = 1,            ///< join: the match has no room
    NotFound = 2,        ///< no such match (or not one this connection is in)
    WrongPassword = 3,   ///< join: the password does not match
    NotOwner = 4,        ///< destroy/kick: not the creator (token or connection differ)
    BadRequest = 5,      ///< values out of range (size other than 2, a name too long, ...)
    TooManyMatches = 6,  ///< create: this connection already hosts its limit
    RelayFull = 7,       ///< create: the relay holds its limit of matches
    RateLimited = 8,     ///< too many requests per second from this connection
    AlreadyInMatch = 9,  ///< join: this connection already hosts or joined a match
    TooLarge = 10,       ///< the request is longer than any message may be
    Outdated = 11,       ///< create/join: the device speaks another match-data version
    // Never sent by the relay; the client reports these itself.
    Unreachable = 100,  ///< no connection to the relay, or it stopped answering
};
std::string_view StatusName(Status status);

enum class NoticeType : std::uint8_t {
    GuestJoined = 1,  ///< to the host: a guest joined its match; `code` is its epoch
    GuestLeft = 2,    ///< to the host: the guest left or vanished; `code` as it left
    MatchEnded = 3,   ///< to the guest (and to the host on a timeout): the match is gone
    Kicked = 4,       ///< to the guest: the host sent it away; `code` as the host gave it
    /// To the guest: the host vanished (it did not leave); the match waits `code` seconds
    /// for it to come back (Reclaim), then ends.
    HostAway = 5,
    HostBack = 6,  ///< to the guest: the host took its match back; `code` is the new epoch
};

/// Why a match ended, in a MatchEnded notice's code.
enum class EndReason : std::uint32_t {
    HostLeft = 1,   ///< the host disconnected or vanished
    Destroyed = 2,  ///< the creator destroyed it
    TimedOut = 3,   ///< nothing happened in it for the idle timeout
    Stopping = 4,   ///< the relay is shutting down (waiting matches at once, playing ones last)
};

// Value limits both sides keep.
inline constexpr std::size_t kMaxNameChars = 24;      ///< match names, in characters
inline constexpr std::size_t kMaxNameBytes = 96;      ///< ... and in bytes of UTF-8
inline constexpr std::size_t kMaxPasswordBytes = 32;  ///< passwords
inline constexpr std::size_t kMaxAddressBytes = 64;   ///< the client-address fields
inline constexpr std::size_t kMaxPageSize = 20;       ///< matches in one list answer
inline constexpr std::size_t kMatchSize = 2;          ///< every match is a host and a guest
inline constexpr std::size_t kTokenBytes = 16;

using OwnerToken = std::array<std::uint8_t, kTokenBytes>;

/// Writes into a growing buffer; every Serialize step succeeds.
class WriteStream {
  public:
    static constexpr bool kReading = false;
    explicit WriteStream(std::vector<std::uint8_t>& out) : out_(out) {}
    bool Unsigned(std::uint64_t& v, int bytes);
    bool Bytes(std::uint8_t* data, std::size_t size);
    bool Text(std::string& s, std::size_t maxBytes, bool isName);

  private:
    std::vector<std::uint8_t>& out_;
};

/// Reads from a byte span; any step fails on a short buffer or an out-of-range value.
class ReadStream {
  public:
    static constexpr bool kReading = true;
    explicit ReadStream(std::span<const std::uint8_t> in) : in_(in) {}
    bool Unsigned(std::uint64_t& v, int bytes);
    bool Bytes(std::uint8_t* data, std::size_t size);
    bool Text(std::string& s, std::size_t maxBytes, bool isName);
    bool AtEnd() const { return pos_ == in_.size(); }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

/// True when `s` is UTF-8 of at most kMaxNameChars characters with no control characters.
bool IsValidName(std::string_view s);

struct ListRequest {
    std::uint32_t page = 0;
    std::uint32_t pageSize = 5;  ///< 1..kMaxPageSize
    std::string nameFilter;      ///< matches whose name contains it; empty: all
    bool filterOutPrivate = true;
    std::int32_t eloTarget = 0;  ///< matches closest to it come first
    std::int32_t domain = 0;     ///< only matches created in the same domain are listed
};

struct CreateRequest {
    std::string name;
    std::uint32_t size = kMatchSize;
    bool advertise = true;  ///< unadvertised matches are never listed, only joined by id
    std::string password;   ///< non-empty: a private match
    // The two address fields exist for peers that speak directly; the relay never uses an
    // address a client gives about itself.
    std::string publicAddress;
    std::string privateAddress;
    std::int32_t elo = 0;
    std::int32_t domain = 0;
    std::uint8_t dataVersion = kDataVersion;
};

struct JoinRequest {
    std::uint64_t matchId = 0;
    std::string password;
    std::string publicAddress;
    std::string privateAddress;
    std::int32_t elo = 0;
    std::int32_t domain = 0;
    std::uint8_t dataVersion = kDataVersion;
};

/// Destroy, Kick, Leave and Reclaim name a match; Destroy, Kick and Reclaim prove ownership
/// with the token.
struct MatchRequest {
    std::uint64_t matchId = 0;
    OwnerToken token{};
    std::uint32_t code = 0;  ///< Kick/Leave: the code the other side is told
    std::int32_t domain = 0;
};

struct Request {
    std::uint32_t requestId = 0;
    Op op = Op::List;
    ListRequest list;      ///< Op::List
    CreateRequest create;  ///< Op::Create
    JoinRequest join;      ///< Op::Join
    MatchRequest match;    ///< Op::Destroy, Op::Kick, Op::Leave, Op::Reclaim
};

struct MatchListing {
    std::uint64_t matchId = 0;  ///< the network identifier a join names
    std::string name;
    std::uint32_t currentSize = 0;
    std::uint32_t maxSize = kMatchSize;
    bool isPrivate = false;
    std::int32_t elo = 0;
};

struct Answer {
    std::uint32_t requestId = 0;
    Op op = Op::List;
    Status status = Status::Ok;
    std::vector<MatchListing> matches;  ///< List
    std::uint64_t matchId = 0;          ///< Create, Join, Reclaim
    OwnerToken token{};                 ///< Create
    /// Create, Join, Reclaim: where this device's match data goes (see DatagramHeader). The host
    /// learns each guest's epoch from its GuestJoined notice.
    std::uint32_t slot = 0;
    std::uint32_t epoch = 0;  ///< Join, Reclaim
    std::uint64_t dataKey = 0;
};

struct Notice {
    NoticeType type = NoticeType::GuestJoined;
    std::uint64_t matchId = 0;
    std::uint32_t code = 0;
};

std::vector<std::uint8_t> EncodeRequest(const Request& r);
std::vector<std::uint8_t> EncodeAnswer(const Answer& a);
std::vector<std::uint8_t> EncodeNotice(const Notice& n);

/// Whole messages, kind byte included. nullopt for anything malformed, truncated, too long,
/// of another kind, or with trailing bytes.
std::optional<Request> DecodeRequest(std::span<const std::uint8_t> message);
std::optional<Answer> DecodeAnswer(std::span<const std::uint8_t> message);
std::optional<Notice> DecodeNotice(std::span<const std::uint8_t> message);

/// The request id and op of a request too broken to decode, so that its sender still gets an
/// answer (BadRequest) instead of waiting in vain. nullopt when even those are missing.
struct RequestHeader {
    std::uint32_t requestId = 0;
    Op op = Op::List;
};
std::optional<RequestHeader> PeekRequestHeader(std::span<const std::uint8_t> message);

/// The kind byte of a message, or nullopt for an empty one or an unknown kind.
std::optional<Kind> KindOf(std::span<const std::uint8_t> message);

// ---------------------------------------------------------------------------------------
// Match data: datagrams beside the connection, on the same socket and port.
//
//   [u8 kDatagramMark][u8 kDataVersion][u8 side][u8 0][u32 slot][u32 epoch][u64 key][payload]
//
// The mark's 0x40 bit is a flag an ENet datagram sets only when compressed, which neither end
// uses, so the two kinds of datagram never mix. A device sends with its own side (0 host, 1
// guest), slot, epoch and key, from the address of its connection; the relay passes a datagram
// on only when all of them are those of a match in play, and rewrites side and key to the
// receiver's: a device takes only datagrams from its relay's address carrying its own key,
// slot and epoch. A new guest (or a guest gone) moves the match to a new epoch, so nothing
// of an earlier guest's reaches the next one. The payload is the devices' own (MatchChannel).
inline constexpr std::uint8_t kDatagramMark = 0x50;
inline constexpr std::size_t kDatagramHeaderBytes = 20;
/// The longest datagram either end sends or takes: below any path's MTU, so that nothing
/// is split on the way (and below ENet's own receive buffer on the same socket).
inline constexpr std::size_t kMaxDatagramBytes = 1200;
enum class Side : std::uint8_t { Host = 0, Guest = 1 };

struct DatagramHeader {
    Side side = Side::Host;
    std::uint32_t slot = 0;
    std::uint32_t epoch = 0;
    std::uint64_t key = 0;
};
/// Writes the header into the first kDatagramHeaderBytes of `out` (which must hold them).
void WriteDatagramHeader(const DatagramHeader& h, std::uint8_t* out);
/// The header of a match-data datagram; nullopt for anything shorter, of another mark,
/// version or side, or with the reserved byte set.
std::optional<DatagramHeader> ReadDatagramHeader(std::span<const std::uint8_t> datagram);
/// The first byte says it is match data (not ENet's), whether or not the rest checks out.
inline bool IsMatchDatagram(std::span<const std::uint8_t> datagram) {
    return !datagram.empty() && datagram[0] == kDatagramMark;
}

}  // namespace platform::net::relay
