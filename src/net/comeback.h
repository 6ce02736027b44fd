#pragma once
// What a device keeps in its store to come back to a networked match after its app was
// killed or the phone switched away: the device's token, by which a host knows it again (a
// random number made once per install, never its name), and, while it plays, the way it
// reached the match and when it last saw the match going (so that a start long after does
// not knock on a match that is gone).
//
// Keys (integers, progress/progress.h): "DeviceToken1".."DeviceToken4" the token;
// "MatchRoute" 0 none, 1 by address, 2 through the relay; "MatchAddress", "MatchPort" the
// host's IPv4 address (its 32-bit number) and port; "MatchIdHigh", "MatchIdLow" the relay's
// match id; "MatchSeen" the wall-clock second it was last seen in play.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Store;
}

namespace comeback {

/// How long a dropped device's place waits for it, in seconds.
inline constexpr double kWindowSeconds = 30.0;
/// How often a device in a match notes that it is still in it, in seconds.
inline constexpr double kSeenEverySeconds = 5.0;

/// This install's token, made (from the system's entropy, never the game's seeded random)
/// and kept on first use. Without a store: one for the run.
std::string DeviceToken(platform::Store* store);

struct Route {
    enum class Kind { Address = 1, Relay = 2 };
    Kind kind = Kind::Address;
    std::uint32_t ip = 0;  ///< a.b.c.d as a<<24|b<<16|c<<8|d
    std::uint16_t port = 0;
    std::uint64_t matchId = 0;
};

/// Notes the match this device plays in, seen now (`now`: wall-clock seconds).
void SaveRoute(platform::Store* store, const Route& route, std::int64_t now);
/// The match is still going at `now`.
void SeenNow(platform::Store* store, std::int64_t now);
/// The match this device was in, when it was seen in play within the window before `now`.
std::optional<Route> RecentRoute(const platform::Store* store, std::int64_t now);
/// The device is no longer in a match (left, or it ended).
void ForgetRoute(platform::Store* store);

}  // namespace comeback
