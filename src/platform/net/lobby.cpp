#include "platform/net/lobby.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/runtime/runtime.h"

namespace platform::net {

// ---- lobby player ------------------------------------------------------------------------------

void NetworkLobbyPlayer::Awake() {
    world().KeepAcrossLoads(&gameObject());
}

void NetworkLobbyPlayer::Start() {
    OnClientEnterLobby();
}

// On a client this only sends the request: the local flag stays as it is until ReadBaseState
// applies the host's answer, so readyToBegin() may still be false right after the call.
void NetworkLobbyPlayer::SendReadyToBeginMessage() {
    if (!isOwned()) {
        log::Warning("SendReadyToBeginMessage: not this device's lobby player");
        return;
    }
    if (isServer()) {
        SetReadyOnServer(true);
    } else if (NetworkIdentity* id = identity(); id && id->session()) {
        id->session()->SendLobbyReady(id->netId(), true);
    }
}

void NetworkLobbyPlayer::SendNotReadyToBeginMessage() {
    if (!isOwned()) return;
    if (isServer())
        SetReadyOnServer(false);
    else if (NetworkIdentity* id = identity(); id && id->session())
        id->session()->SendLobbyReady(id->netId(), false);
}

void NetworkLobbyPlayer::SetReadyOnServer(bool ready) {
    // An unchanged value stops here, so repeated ready messages neither run the hook again nor
    // mark the state for sending.
    if (ready_ == ready) return;
    ready_ = ready;
    dirty_ |= kBaseStateBit;
    OnClientReady(ready);
    if (auto* lobby = world().FindObjectOfType<NetworkLobbyManager>()) lobby->CheckReadyToBegin();
}

void NetworkLobbyPlayer::SetSlot(std::uint32_t slot) {
    if (slot_ == slot) return;
    slot_ = slot;
    dirty_ |= kBaseStateBit;
}

// Both values are written on every call; the result tells whether they were needed, which holds
// for an initial state or when the base bit is dirty. The locals exist because SerializeBase takes
// references and also serves reading.
bool NetworkLobbyPlayer::WriteBaseState(WriteStream& s, bool initial) {
    std::uint32_t slot = slot_;
    bool ready = ready_;
    SerializeBase(s, slot, ready);
    return initial || (dirty_ & kBaseStateBit) != 0;
}

bool NetworkLobbyPlayer::ReadBaseState(ReadStream& s, bool, bool apply) {
    std::uint32_t slot = 0;
    bool ready = false;
    // Reading into locals keeps the current state intact if the stream fails. With `apply` false
    // the values are still consumed, so whatever follows in the stream is read from the right
    // position.
    if (!SerializeBase(s, slot, ready)) return false;
    if (!apply) return true;
    slot_ = slot;
    if (ready != ready_) {
        // Stored before the hook runs, so an override that asks readyToBegin() sees the new value;
        // the slot is already updated too.
        ready_ = ready;
        OnClientReady(ready);
    }
    return true;
}

// ---- lobby manager -----------------------------------------------------------------------------

NetSession* NetworkLobbyManager::session() const {
    return NetSession::Of(runtime());
}

void NetworkLobbyManager::Awake() {
    world().KeepAcrossLoads(&gameObject());
    Wire();
}

void NetworkLobbyManager::OnDestroy() {
    NetSession* s = session();
    if (!s) return;
    s->onServerConnect = nullptr;
    s->onServerReady = nullptr;
    s->onServerDisconnect = nullptr;
    s->onClientConnect = nullptr;
    s->onClientDisconnect = nullptr;
    s->onClientSceneChanged = nullptr;
    s->onStopHost = nullptr;
    s->onServerSeatHeld = nullptr;
    s->onServerRejoin = nullptr;
    s->onClientReconnecting = nullptr;
    s->onClientRejoined = nullptr;
}

void NetworkLobbyManager::Wire() {
    NetSession* s = session();
    if (!s) {
        log::Error("The lobby manager needs the networking layer, and there is none");
        return;
    }
    s->onServerConnect = [this](ConnectionId c) { ServerConnect(c); };
    s->onServerReady = [this](ConnectionId c) { ServerReady(c); };
    s->onServerDisconnect = [this](ConnectionId c) { ServerDisconnect(c); };
    s->onClientConnect = [this] { OnLobbyClientConnect(); };
    s->onClientDisconnect = [this](const std::string& reason) { ClientDisconnect(reason); };
    s->onClientSceneChanged = [this](const std::string& scene) {
        OnLobbyClientSceneChanged(scene);
    };
    s->onStopHost = [this] {
        OnLobbyStopHost();
        BackToLobby();
    };
    s->onServerSeatHeld = [this](ConnectionId c) { OnLobbyServerSeatHeld(c); };
    s->onServerRejoin = [this](ConnectionId c) { OnLobbyServerRejoin(c); };
    s->onClientReconnecting = [this](const std::string& reason) {
        OnLobbyClientReconnecting(reason);
    };
    s->onClientRejoined = [this] { OnLobbyClientRejoined(); };
}

void NetworkLobbyManager::StartHost(std::unique_ptr<Transport> transport) {
    if (NetSession* s = session()) {
        // Cleared before the session starts, because ServerConnect turns away every connection
        // while it is set, the host's own included.
        playing_ = false;
        s->StartHost(std::move(transport));
    }
}

bool NetworkLobbyManager::StartClient(std::unique_ptr<Transport> transport, const Address& address,
                                      std::string* error) {
    NetSession* s = session();
    if (!s) {
        if (error) *error = "no networking layer";
        return false;
    }
    playing_ = false;
    return s->StartClient(std::move(transport), address, error);
}

void NetworkLobbyManager::StopHost() {
    if (NetSession* s = session()) s->StopHost();  // onStopHost goes back to the lobby
}

void NetworkLobbyManager::StopClient() {
    NetSession* s = session();
    if (!s || !s->isClient()) return;
    s->StopClient();
    BackToLobby();
}

std::vector<NetworkLobbyPlayer*> NetworkLobbyManager::lobbyPlayers() const {
    std::vector<NetworkLobbyPlayer*> out;
    for (NetworkLobbyPlayer* p : world().FindObjectsOfType<NetworkLobbyPlayer>(true))
        if (p->netId() != 0) out.push_back(p);
    std::stable_sort(out.begin(), out.end(),
                     [](auto* a, auto* b) { return a->slot() < b->slot(); });
    return out;
}

GameObject* NetworkLobbyManager::OnLobbyServerCreateLobbyPlayer(ConnectionId connection) {
    return session()->Spawn(lobbyPlayerTemplate, glm::vec3(0.0f), glm::quat(1, 0, 0, 0),
                            connection);
}

GameObject* NetworkLobbyManager::OnLobbyServerCreateGamePlayer(ConnectionId connection) {
    return session()->Spawn(gamePlayerTemplate, glm::vec3(0.0f), glm::quat(1, 0, 0, 0), connection);
}

void NetworkLobbyManager::ServerConnect(ConnectionId c) {
    NetSession* s = session();
    // At least one seat is kept, even for a `matchSize` of 0 or less. With 2 seats, connections
    // arriving at 0 and 1 lobby players get slots 0 and 1, and a third is refused.
    const std::size_t seats = static_cast<std::size_t>(std::max(matchSize, 1));
    if (playing_ || lobbyPlayers().size() >= seats) {
        s->RefuseConnection(c, "the match is full");
        return;
    }
    // Counted before the new player is created, since it could otherwise count itself and shift
    // its own slot.
    const auto slot = static_cast<std::uint32_t>(lobbyPlayers().size());
    if (GameObject* o = OnLobbyServerCreateLobbyPlayer(c)) {
        if (auto* p = o->GetComponent<NetworkLobbyPlayer>()) p->SetSlot(slot);
    }
    OnLobbyServerConnect(c);
}

void NetworkLobbyManager::CheckReadyToBegin() {
    NetSession* s = session();
    if (!s || !s->isServer() || playing_) return;
    const std::vector<NetworkLobbyPlayer*> players = lobbyPlayers();
    if (static_cast<int>(players.size()) < matchSize) return;
    for (NetworkLobbyPlayer* p : players)
        if (!p->readyToBegin()) return;
    // Set before the scene change, so that a further ready change cannot start the match twice and
    // late connections are refused.
    playing_ = true;
    s->ServerChangeScene(playScene);
}

void NetworkLobbyManager::ResumeMatch() {
    NetSession* s = session();
    if (!s || !s->isServer()) return;
    playing_ = true;
    s->ServerChangeScene(playScene);
}

void NetworkLobbyManager::ServerReady(ConnectionId c) {
    if (!playing_ || runtime().activeScene().name != playScene) return;
    // A device back in its held seat has its player object still.
    if (session()->connectionRejoined(c)) {
        OnLobbyServerRejoinReady(c);
        return;
    }
    OnLobbyServerCreateGamePlayer(c);
}

void NetworkLobbyManager::ServerDisconnect(ConnectionId c) {
    // The session has already taken the connection's objects (its lobby player) away.
    OnLobbyServerDisconnect(c);
}

void NetworkLobbyManager::ClientDisconnect(const std::string& reason) {
    OnLobbyClientDisconnect(reason);
    BackToLobby();
}

void NetworkLobbyManager::DestroyLobbyPlayers() {
    for (NetworkLobbyPlayer* p : world().FindObjectsOfType<NetworkLobbyPlayer>(true))
        world().Destroy(&p->gameObject());
}

void NetworkLobbyManager::BackToLobby() {
    playing_ = false;
    DestroyLobbyPlayers();
    // A load may be under way: the play scene a welcome asked for, just before a refusal.
    if (runtime().activeScene().name != lobbyScene || runtime().sceneLoadPending())
        runtime().LoadScene(lobbyScene);
}

}  // namespace platform::net
