#pragma once
// The lobby's matchmaker (`Matchmaker`, net/lobby_matchmaker.h) on the relay: the game's relay
// client (platform/net/matchmaker.h) with the values the lobby passes, and the match link handed to
// the networking session as its transport.
#include <memory>
#include <optional>

#include "net/lobby_matchmaker.h"
#include "platform/net/matchmaker.h"
#include "platform/net/net_sim.h"

namespace platform {
struct Services;
}

class RelayMatchmaker final : public Matchmaker {
  public:
    /// Talks to the relay at `relay`; `sim` shapes what this device receives from it.
    RelayMatchmaker(platform::net::Address relay, std::optional<platform::net::NetSimConfig> sim);

    void Update() override;
    void List(std::function<void(bool ok, std::vector<LobbyMatch>)> done) override;
    void Create(const std::string& name,
                std::function<void(bool ok, std::uint64_t matchId,
                                   std::unique_ptr<platform::net::Transport>)>
                    done) override;
    void Join(std::uint64_t matchId,
              std::function<void(bool ok, std::unique_ptr<platform::net::Transport>,
                                 platform::net::Address)>
                  done) override;
    void Destroy(std::uint64_t matchId, std::function<void(bool ok)> done) override;
    std::array<std::uint8_t, 16> HostedToken() const override;
    void Reclaim(
        std::uint64_t matchId, const std::array<std::uint8_t, 16>& token,
        std::function<void(bool ok, std::unique_ptr<platform::net::Transport>)> done) override;
    bool LastFailureWasFull() const override { return lastFull_; }

  private:
    platform::net::Address relay_;
    std::unique_ptr<platform::net::MatchmakerClient> client_;
    bool lastFull_ = false;
};

/// The relay matchmaker the command line and settings ask for (`--relay`, the settings
/// "RelayHost"/"RelayPort", else 127.0.0.1:7777; `--net-sim`). Null when the UDP layer
/// cannot start, which leaves the device without relay play (direct play still works).
std::shared_ptr<Matchmaker> MakeRelayMatchmaker(const platform::Services& services);
/// The `--net-sim` faults for this device's UDP transports, if asked for.
std::optional<platform::net::NetSimConfig> NetSimFrom(const platform::Services& services);
