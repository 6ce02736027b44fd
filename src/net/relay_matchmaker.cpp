#include "net/relay_matchmaker.h"

#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"

namespace pnet = platform::net;
namespace wire = platform::net::relay;

RelayMatchmaker::RelayMatchmaker(pnet::Address relay, std::optional<pnet::NetSimConfig> sim)
    : relay_(std::move(relay)) {
    std::string error;
    // One connection, to the relay; the match itself runs over it too.
    auto link = pnet::EnetTransport::Create({.maxPeers = 1, .sim = sim}, &error);
    if (!link) platform::log::Warning("matchmaker: " + error);
    if (!link) return;
    client_ = std::make_unique<pnet::MatchmakerClient>(std::move(link), relay_);
    client_->SetOnMatchEnded([this](std::uint64_t id, wire::EndReason) {
        if (onHostedMatchEnded) onHostedMatchEnded(id);
    });
    client_->SetOnMatchLinkLost([this] {
        if (onRelayLostMidMatch) onRelayLostMidMatch();
    });
}

void RelayMatchmaker::Update() {
    if (client_) client_->Poll();
}

void RelayMatchmaker::List(std::function<void(bool ok, std::vector<LobbyMatch>)> done) {
    if (!client_) return done(false, {});
    // Page 0 of 5, no name filter, private matches left out, Elo target 0, domain 0.
    client_->ListMatches({.page = 0,
                          .pageSize = 5,
                          .nameFilter = "",
                          .filterOutPrivate = true,
                          .eloTarget = 0,
                          .domain = 0},
                         [done = std::move(done)](wire::Status status,
                                                  const std::vector<wire::MatchListing>& found) {
                             std::vector<LobbyMatch> matches;
                             for (const wire::MatchListing& m : found)
                                 matches.push_back({.name = m.name,
                                                    .currentSize = static_cast<int>(m.currentSize),
                                                    .maxSize = static_cast<int>(m.maxSize),
                                                    .networkId = m.matchId});
                             // The list is passed on whatever the status, so the caller has to
                             // look at `ok` to tell an empty lobby from a failed request.
                             done(status == wire::Status::Ok, std::move(matches));
                         });
}

void RelayMatchmaker::Create(
    const std::string& name,
    std::function<void(bool, std::uint64_t, std::unique_ptr<pnet::Transport>)> done) {
    if (!client_) return done(false, 0, nullptr);
    // Size 2, advertised, no password, no client addresses, Elo 0, domain 0.
    client_->CreateMatch(
        {.name = name, .size = 2, .advertise = true, .password = "", .elo = 0, .domain = 0},
        [this, done = std::move(done)](wire::Status status, std::uint64_t id) {
            lastFull_ = status == wire::Status::RelayFull;
            if (status != wire::Status::Ok) {
                platform::log::Warning("matchmaker: create: " +
                                       std::string(wire::StatusName(status)));
                return done(false, 0, nullptr);
            }
            done(true, id, client_->MatchLink());
        });
}

void RelayMatchmaker::Join(
    std::uint64_t matchId,
    std::function<void(bool, std::unique_ptr<pnet::Transport>, pnet::Address)> done) {
    if (!client_) return done(false, nullptr, relay_);
    // No password, no client addresses, Elo 0, domain 0.
    client_->JoinMatch({.matchId = matchId, .password = "", .elo = 0, .domain = 0},
                       [this, done = std::move(done)](wire::Status status, std::uint64_t) {
                           lastFull_ = status == wire::Status::RelayFull;
                           if (status != wire::Status::Ok) {
                               platform::log::Warning("matchmaker: join: " +
                                                      std::string(wire::StatusName(status)));
                               return done(false, nullptr, relay_);
                           }
                           done(true, client_->MatchLink(), relay_);
                       });
}

void RelayMatchmaker::Destroy(std::uint64_t matchId, std::function<void(bool ok)> done) {
    if (!client_) return done(false);
    client_->DestroyMatch(matchId, 0, [done = std::move(done)](wire::Status status) {
        done(status == wire::Status::Ok);
    });
}

std::array<std::uint8_t, 16> RelayMatchmaker::HostedToken() const {
    if (!client_ || !client_->IsHosting()) return {};
    return client_->HostedToken();
}

void RelayMatchmaker::Reclaim(std::uint64_t matchId, const std::array<std::uint8_t, 16>& token,
                              std::function<void(bool, std::unique_ptr<pnet::Transport>)> done) {
    if (!client_) return done(false, nullptr);
    client_->ReclaimMatch(matchId, token, 0,
                          [this, done = std::move(done)](wire::Status status, std::uint64_t) {
                              if (status != wire::Status::Ok) {
                                  platform::log::Warning("matchmaker: reclaim: " +
                                                         std::string(wire::StatusName(status)));
                                  return done(false, nullptr);
                              }
                              done(true, client_->MatchLink());
                          });
}

std::shared_ptr<Matchmaker> MakeRelayMatchmaker(const platform::Services& services) {
    // The player's relay, where the store keeps it.
    pnet::StoredRelay stored;
    if (const platform::Store* store = services.store) {
        if (store->HasKey("RelayHost"))
            stored.host = static_cast<std::uint32_t>(store->GetInt("RelayHost"));
        if (store->HasKey("RelayPort")) stored.port = store->GetInt("RelayPort");
    }
    std::string error;
    const auto relay = pnet::ResolveRelayAddress(services.relayAddress, stored, &error);
    if (!relay) {
        platform::log::Warning("matchmaker: " + error);
        return nullptr;
    }
    return std::make_shared<RelayMatchmaker>(*relay, NetSimFrom(services));
}

std::optional<pnet::NetSimConfig> NetSimFrom(const platform::Services& services) {
    // Without the setting there is no simulation; the test also has to come before the dereference
    // below.
    if (!services.netSim) return std::nullopt;
    return pnet::ParseNetSim(*services.netSim, nullptr);
}
