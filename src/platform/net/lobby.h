#pragma once
// The lobby of the networking layer: a lobby player object for every device of a match,
// each with a ready flag; when every seat is taken and every lobby player is ready, every
// device switches to the play scene, and there the host creates a player object for each
// device (owned by it). The game's lobby manager and lobby player derive from these and
// override the hooks (all run on the main thread, from the session's callbacks).
//
// Lobby players are kept across scene loads on every device; the game's player objects live
// in the play scene. Stopping the host or losing the host takes the device back to the
// lobby scene, and every lobby player goes.
//
// The lobby player's own state, ahead of a derived class's synchronised fields in both
// forms: its slot (packed integer, 0-based in connection order) and its ready flag (boolean).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_object.h"
#include "platform/net/session.h"

namespace platform::net {

class NetworkLobbyManager;

class NetworkLobbyPlayer : public NetworkBehaviour {
  public:
    std::uint32_t slot() const { return slot_; }
    bool readyToBegin() const { return ready_; }
    /// The ready signal, from the device that owns this lobby player (its own): on the host
    /// it takes effect at once, on a client it goes to the host.
    void SendReadyToBeginMessage();
    /// Withdraws it again.
    void SendNotReadyToBeginMessage();

    /// Runs on every device when the lobby player enters the lobby there (its first frame).
    virtual void OnClientEnterLobby() {}
    /// Runs on every device when the ready flag changes there.
    virtual void OnClientReady(bool /*ready*/) {}

    void Awake() override;
    void Start() override;

    // The host's side (session and lobby manager).
    void SetReadyOnServer(bool ready);
    void SetSlot(std::uint32_t slot);

  protected:
    NetworkLobbyPlayer() = default;
    NetworkLobbyPlayer(const NetworkLobbyPlayer& o) : NetworkBehaviour(o) {}
    bool WriteBaseState(WriteStream& s, bool initial) override;
    bool ReadBaseState(ReadStream& s, bool initial, bool apply) override;

  private:
    template <class S>
    bool SerializeBase(S& s, std::uint32_t& slot, bool& ready) {
        return SerializePacked(s, slot) && SerializeBool(s, ready);
    }
    std::uint32_t slot_ = 0;
    bool ready_ = false;
};

/// The lobby manager: a component that lives across scene loads on every device.
class NetworkLobbyManager : public Component {
  public:
    // Configuration (scene content).
    int matchSize = 2;                      ///< lobby players needed to start (and the most let in)
    std::uint32_t lobbyPlayerTemplate = 0;  ///< spawnable template id of the lobby player
    std::uint32_t gamePlayerTemplate = 0;   ///< ... of the player object in the play scene
    std::string lobbyScene = "MainMenu";
    std::string playScene = "Multiplayer";

    NetSession* session() const;

    /// Hosts a match on `transport` (listening, or the relay's host side) with the host's own
    /// local client; the host's lobby player is made at once.
    void StartHost(std::unique_ptr<Transport> transport);
    /// Joins the host at `address` through `transport`.
    bool StartClient(std::unique_ptr<Transport> transport, const Address& address,
                     std::string* error);
    void StopHost();
    void StopClient();

    /// The lobby players on this device, by slot.
    std::vector<NetworkLobbyPlayer*> lobbyPlayers() const;

    // Hooks for the game's lobby manager. Each runs after the layer's own handling.
    /// Host: a lobby player for a new connection (its own local one too); the default makes
    /// one from `lobbyPlayerTemplate`. Return null to make none.
    virtual GameObject* OnLobbyServerCreateLobbyPlayer(ConnectionId connection);
    /// Host: the player object of a connection in the play scene; default from
    /// `gamePlayerTemplate`.
    virtual GameObject* OnLobbyServerCreateGamePlayer(ConnectionId connection);
    virtual void OnLobbyServerConnect(ConnectionId) {}
    virtual void OnLobbyServerDisconnect(ConnectionId) {}
    virtual void OnLobbyClientConnect() {}
    /// The connection to the host is gone (or was refused), with the reason.
    virtual void OnLobbyClientDisconnect(const std::string& /*reason*/) {}
    /// This device's client is switching to `scene` (also the switch to the play scene).
    virtual void OnLobbyClientSceneChanged(const std::string& /*scene*/) {}
    virtual void OnLobbyStopHost() {}
    /// Host: a client dropped in the match and its seat is held (NetSession::SetSeatHold);
    /// OnLobbyServerDisconnect follows if it does not come back in time.
    virtual void OnLobbyServerSeatHeld(ConnectionId) {}
    /// Host: the client of a held seat is back; its objects are its own again.
    virtual void OnLobbyServerRejoin(ConnectionId) {}
    /// Host: ... and has the play scene again, with every object sent anew.
    virtual void OnLobbyServerRejoinReady(ConnectionId) {}
    /// The host was lost and is being tried again (NetSession::SetReconnectWindow).
    virtual void OnLobbyClientReconnecting(const std::string& /*reason*/) {}
    /// Back in the held seat, with the whole state of every object.
    virtual void OnLobbyClientRejoined() {}

    void Awake() override;
    void OnDestroy() override;
    const char* TypeName() const override { return "NetworkLobbyManager"; }

    /// Host: checks whether every seat is taken and ready, and if so starts the match.
    void CheckReadyToBegin();
    /// Host started again from a saved match: into the play scene at once, without a lobby
    /// (the other device's seat is held for it, NetSession::ReserveSeat).
    void ResumeMatch();

  protected:
    NetworkLobbyManager() = default;
    NetworkLobbyManager(const NetworkLobbyManager& o)
        : Component(o),
          matchSize(o.matchSize),
          lobbyPlayerTemplate(o.lobbyPlayerTemplate),
          gamePlayerTemplate(o.gamePlayerTemplate),
          lobbyScene(o.lobbyScene),
          playScene(o.playScene) {}

  private:
    void Wire();
    void ServerConnect(ConnectionId c);
    void ServerReady(ConnectionId c);
    void ServerDisconnect(ConnectionId c);
    void ClientDisconnect(const std::string& reason);
    void BackToLobby();
    void DestroyLobbyPlayers();
    bool playing_ = false;
};

}  // namespace platform::net
