#pragma once
// What a host keeps in its store of the networked match it runs, written whenever the table
// comes to rest, so that the host's app killed or swapped out and started again within the
// window can lay the same table out again and take the other device back: the scores, the
// round, the levels, whose turn opens, every pawn still on the board where it stands, the way
// the client reached it (the port it listened on, or the relay's match and its owner token)
// and the client's device token (the only device it gives the seat back to).
//
// Stored as 32-bit words under "Snap0".."SnapN-1" with "SnapWords" = N, all in one commit
// (Store::SetInts), so a kill mid-write leaves the snapshot before it; the words end in a
// checksum, and anything that does not read back whole is no snapshot. "SnapSeen" is the wall
// second the host last saw the match going; a snapshot from a match not seen within the
// window is none either: the client has given up on the host by then.
//
// The relay's owner token is a secret of this match only: it lets whoever has it take the
// match back while the relay holds it, and it is forgotten with the snapshot when the match
// ends. It never goes into a log line.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace platform {
class Store;
}

namespace comeback {

struct RestingPawn {
    int side = 1;    ///< 1 the host's ("Player"), 2 the client's ("Enemy")
    int number = 0;  ///< the running number of its name ("PawnPlayer<number>")
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct MatchSnapshot {
    std::int64_t savedAt = 0;  ///< wall-clock seconds
    enum class Route { Address = 1, Relay = 2 } route = Route::Address;
    std::uint16_t port = 0;                     ///< by address: the port the host listened on
    std::uint64_t matchId = 0;                  ///< through the relay
    std::int32_t domain = 0;                    ///< ... its domain
    std::array<std::uint8_t, 16> ownerToken{};  ///< ... and the owner token the relay gave
    std::string clientToken;                    ///< the client's device token (32 hex digits)
    int p1Score = 0, p2Score = 0;
    int round = 1;
    int p1Level = 1, p2Level = 1;
    int turn = 1;  ///< the player whose turn opens when play goes on
    std::vector<RestingPawn> pawns;
};

/// Pawns a snapshot holds at most (two full layouts and some).
inline constexpr std::size_t kMaxSnapshotPawns = 64;

/// The words of a snapshot; empty when it cannot be held (a client token that is not 32
/// hex digits, too many pawns, values out of range).
std::vector<std::int32_t> EncodeSnapshot(const MatchSnapshot& s);
/// nullopt for anything that does not read back whole (short, long, a wrong checksum or
/// version, values out of range).
std::optional<MatchSnapshot> DecodeSnapshot(std::span<const std::int32_t> words);

/// Writes it in one commit; false when it could not be held or saved.
bool SaveSnapshot(platform::Store* store, const MatchSnapshot& s);
/// What the snapshots saved in this run cost: the last one's bytes and wall microseconds
/// (encoding and the commit), and all of them together.
struct SnapshotCost {
    int saves = 0;
    int lastBytes = 0;
    double lastMicros = 0, totalMicros = 0, mostMicros = 0;
};
const SnapshotCost& SnapshotCosts();
/// The snapshot kept, when it was saved within the window before `now` (wall seconds).
std::optional<MatchSnapshot> RecentSnapshot(const platform::Store* store, std::int64_t now);
/// The host's match, for the snapshots its rules write at every rest: the way the client
/// came and its token, set by the lobby when the match begins (the rest is filled in at each
/// rest). None while this device hosts no match.
void SetHostedMatch(std::optional<MatchSnapshot> route);
const MatchSnapshot* HostedMatch();
/// A snapshot a host started again resumes from, set by the lobby and taken by the host's
/// rules when the match begins (once).
void SetResume(std::optional<MatchSnapshot> snapshot);
std::optional<MatchSnapshot> TakeResume();

/// The match still goes on at `now` (noted every kSeenEverySeconds while it does).
void SnapshotSeenNow(platform::Store* store, std::int64_t now);
/// The match is over (or left): there is nothing to resume.
void ForgetSnapshot(platform::Store* store);

}  // namespace comeback
