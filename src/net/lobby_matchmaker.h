#pragma once
// What the lobby needs of a matchmaker: the listing of open matches and the calls that create,
// join and drop one. The relay's (net/relay_matchmaker.h) is the game's; tests hand the lobby
// their own. Apart from the lobby, so that a matchmaker builds on this alone and the lobby on
// the matchmakers.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/transport.h"

/// One entry of a matchmaker listing.
struct LobbyMatch {
    std::string name;
    int currentSize = 0;
    int maxSize = 2;
    std::uint64_t networkId = 0;
};

/// What the lobby needs of the relay matchmaker client. Answers come back through the
/// callbacks, on the main thread, from Update.
class Matchmaker {
  public:
    virtual ~Matchmaker() = default;
    virtual void Update() = 0;
    virtual void List(std::function<void(bool ok, std::vector<LobbyMatch>)> done) = 0;
    /// On success the transport is the host's side of the match on the relay.
    virtual void Create(const std::string& name,
                        std::function<void(bool ok, std::uint64_t matchId,
                                           std::unique_ptr<platform::net::Transport>)>
                            done) = 0;
    /// On success the transport reaches the match's host through the relay at `address`.
    virtual void Join(std::uint64_t matchId,
                      std::function<void(bool ok, std::unique_ptr<platform::net::Transport>,
                                         platform::net::Address)>
                          done) = 0;
    virtual void Destroy(std::uint64_t matchId, std::function<void(bool ok)> done) = 0;
    /// The owner token of the match this device hosts (zeros when none): the host's snapshot
    /// keeps it, to take the match back after a restart.
    virtual std::array<std::uint8_t, 16> HostedToken() const { return {}; }
    /// Hosts again, after a restart, the match this device created: on success the transport
    /// is the host's side of it, its guest (if still there) arriving on it.
    virtual void Reclaim(
        std::uint64_t /*matchId*/, const std::array<std::uint8_t, 16>& /*token*/,
        std::function<void(bool ok, std::unique_ptr<platform::net::Transport>)> done) {
        done(false, nullptr);
    }
    /// The last create or join failed because the match server has no room (worth trying
    /// again later, and worth telling the player).
    virtual bool LastFailureWasFull() const { return false; }
    /// Set by the lobby: the match this device hosts is over on the relay's side (the relay
    /// went away, or ended it).
    std::function<void(std::uint64_t matchId)> onHostedMatchEnded;
    /// Set by the lobby: the relay went while a match (hosted or joined) ran over it; the
    /// match's connection goes next.
    std::function<void()> onRelayLostMidMatch;
};
