#include "platform/net/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/log.h"
#include "platform/net/lobby.h"
#include "platform/net/loopback.h"
#include "platform/runtime/runtime.h"

namespace platform::net {

namespace {

// `digits` is a minimum width padded with zeros: Hex(0x2A, 8) gives "0000002A". The buffer has
// room for the 16 digits a 64-bit value can need, plus the terminator.
std::string Hex(std::uint64_t v, int digits) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

// ---- the layer's own message bodies, each one function for both directions ---------------

struct Hello {
    std::uint16_t protocol = kProtocolVersion;
    std::uint64_t tableHash = 0;
    std::string version;
    std::string token;
};
template <class S>
bool Serialize(S& s, Hello& m) {
    if (!SerializeU16(s, m.protocol) || !SerializeU64(s, m.tableHash) ||
        !SerializeText(s, m.version, 64, 64))
        return false;
    // A device of the first protocol ends here; it is then refused by its version, with the
    // reason, rather than dropped as a malformed hello.
    if constexpr (S::kReading)
        if (s.atEnd()) return true;
    return SerializeText(s, m.token, kMaxTokenBytes, kMaxTokenBytes);
}

struct Welcome {
    std::uint32_t connection = 0;
    std::string scene;
    bool rejoined = false;
};
template <class S>
bool Serialize(S& s, Welcome& m) {
    if (!SerializePacked(s, m.connection) || !SerializeText(s, m.scene, 128, 128)) return false;
    if constexpr (S::kReading)
        if (s.atEnd()) return true;  // a first seat, said shortly
    return SerializeBool(s, m.rejoined);
}

// Shared by Refuse (the reason), SceneChange (the scene to load) and SceneReady (the scene that
// was loaded).
struct TextBody {
    std::string text;
};
template <class S>
bool Serialize(S& s, TextBody& m) {
    return SerializeText(s, m.text, kMaxTextBytes, kMaxTextBytes);
}

// `id` finds the call in NetRegistry and `target` is the netId of the object it runs on. The
// call's arguments follow in the same body, so this header is read from a stream that stays open
// rather than through ReadWhole, which would reject the bytes left over.
struct CallHeader {
    std::uint32_t id = 0;
    std::uint32_t target = 0;
};
template <class S>
bool Serialize(S& s, CallHeader& m) {
    return SerializePacked(s, m.id) && SerializePacked(s, m.target);
}

// A nonzero templateId asks the client for a copy of that spawnable. Zero means the object already
// exists in the client's scene and sceneId tells which one. `behaviours` is the number of
// component states that follow the header, which the client compares with its own object before
// reading them.
struct SpawnHeader {
    std::uint32_t netId = 0;
    std::uint32_t templateId = 0;
    std::uint32_t sceneId = 0;
    bool owned = false;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t behaviours = 0;
};
template <class S>
bool Serialize(S& s, SpawnHeader& m) {
    if (!SerializePacked(s, m.netId) || !SerializePacked(s, m.templateId) ||
        !SerializePacked(s, m.sceneId) || !SerializeBool(s, m.owned) ||
        !SerializeVector(s, m.position))
        return false;
    // The rotation travels as w, then x, y, z. It passes through locals because the same lines
    // write and read: writing sends them as they are, while reading overwrites them and builds the
    // quaternion below.
    float w = m.rotation.w;
    glm::vec3 xyz(m.rotation.x, m.rotation.y, m.rotation.z);
    if (!SerializeFloat(s, w) || !SerializeVector(s, xyz)) return false;
    if constexpr (S::kReading) {
        const glm::quat q(w, xyz.x, xyz.y, xyz.z);
        const float len = glm::length(q);
        // Written as a negated range so that a NaN length, which fails both comparisons, is
        // rejected too. A length of 0.9 passes and is scaled back to 1; an all-zero quaternion has
        // length 0 and fails here, before the division.
        if (!(len > 0.5f && len < 2.0f)) return s.Fail();  // not a rotation
        m.rotation = q / len;
    }
    return SerializePacked(s, m.behaviours);
}

// `behaviour` is an index into the object's behaviours() list, so host and client must have the
// same components in the same order.
struct StateHeader {
    std::uint32_t netId = 0;
    std::uint32_t behaviour = 0;
};
template <class S>
bool Serialize(S& s, StateHeader& m) {
    return SerializePacked(s, m.netId) && SerializePacked(s, m.behaviour);
}

/// Reads a whole body: false unless it reads cleanly and nothing is left over.
template <class T>
bool ReadWhole(std::span<const std::uint8_t> body, T& out) {
    ReadStream s(body);
    return Serialize(s, out) && s.atEnd();
}

// Takes the body by value because Serialize needs an object it could write to, even when sending;
// callers can then pass temporaries.
template <class T>
std::vector<std::uint8_t> Message(MessageType type, T body) {
    std::vector<std::uint8_t> bytes;
    WriteStream s(bytes, kMaxNetMessageBytes);
    Serialize(s, body);
    return FrameMessage(type, bytes);
}

const char* TypeName(MessageType t) {
    switch (t) {
        case MessageType::Destroy:
            return "destroy";
        case MessageType::Rpc:
            return "remote call";
        case MessageType::Spawn:
            return "spawn";
        case MessageType::Command:
            return "command";
        case MessageType::State:
            return "state";
        case MessageType::Hello:
            return "hello";
        case MessageType::Welcome:
            return "welcome";
        case MessageType::Refuse:
            return "refuse";
        case MessageType::SceneChange:
            return "scene change";
        case MessageType::SceneReady:
            return "scene ready";
        case MessageType::SpawnsDone:
            return "spawns done";
        case MessageType::LobbyReady:
            return "lobby ready";
    }
    return "unknown";
}

// Compares the exact class name and returns the first match, so when an object carries two
// behaviours of one class, calls reach the first of them.
NetworkBehaviour* BehaviourOfClass(NetworkIdentity& id, const std::string& className) {
    for (NetworkBehaviour* b : id.behaviours())
        if (b->netClass().name == className) return b;
    return nullptr;
}

}  // namespace

// Puts four bytes in front of the body: its length, then the type, both little endian. The length
// leaves out the header itself: a 300-byte body (0x012C) starts with 2C 01 and makes a 304-byte
// message.
std::vector<std::uint8_t> FrameMessage(MessageType type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 4);
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(body.size(), 0xFFFF));
    const auto t = static_cast<std::uint16_t>(type);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(t));
    out.push_back(static_cast<std::uint8_t>(t >> 8));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// One transport message holds exactly one frame, so the stored length must equal the size less the
// four header bytes; a 5-byte message has to say 1. The returned body points into `message` and
// must not outlive it. The type is not checked here, which leaves unknown values to the callers'
// switches.
std::optional<Framed> UnframeMessage(std::span<const std::uint8_t> message) {
    if (message.size() < 4 || message.size() > kMaxNetMessageBytes) return std::nullopt;
    const std::size_t length = message[0] | (message[1] << 8);
    if (length != message.size() - 4) return std::nullopt;
    const auto type = static_cast<MessageType>(message[2] | (message[3] << 8));
    return Framed{type, message.subspan(4)};
}

// ---- drop log ----------------------------------------------------------------------------------

void DropLog::Drop(double now, const std::string& line) {
    ++total_;
    std::string text = line;
    // A window opens with the first drop that comes a second or more after the last one opened.
    // Within it kBurst lines are logged and the rest just counted. With kBurst + 7 drops in one
    // window, 7 stay silent, and the first line of the next window ends in "(7 more dropped since
    // the last such line)". The count has to go into the text before it is reset.
    if (now - windowStart_ >= 1.0) {
        if (suppressed_ > 0)
            text += " (" + std::to_string(suppressed_) + " more dropped since the last such line)";
        windowStart_ = now;
        inWindow_ = 0;
        suppressed_ = 0;
    }
    if (inWindow_ < kBurst) {
        ++inWindow_;
        log::Warning(text);
    } else {
        ++suppressed_;
    }
}

// ---- session -----------------------------------------------------------------------------------

NetSession::NetSession(Runtime& runtime) : runtime_(runtime) {
    // Of() finds the session through this pointer. A session created later on the same runtime
    // takes the place over, which is why the destructor clears it only if it still points here.
    runtime_.services().net = this;
    runtime_.AddSubsystem(this);
    // Where a scene change completes. On the host the new scene's objects join the network before
    // the local client is marked ready, so onServerReady finds them registered. A remote client
    // reports ready only when the loaded scene is the one the host last named; another scene
    // loading in between sends nothing.
    sceneListener_ = runtime_.AddSceneLoadedListener([this](const SceneInfo& scene) {
        unloading_ = false;
        if (hosting_) {
            SpawnSceneObjects();
            // The host's own client shares its scene: ready at once.
            for (Connection& c : connections_)
                if (c.local && c.handshaken && !c.ready) {
                    c.ready = true;
                    if (onServerReady) onServerReady(c.id);
                }
        } else if (client_.welcomed && scene.name == sceneForClients_) {
            SendSceneReady();
        }
    });
}

NetSession::~NetSession() {
    // Cleared before the teardown, so that StopHost and StopClient cannot call into code that may
    // itself be going away.
    onClientDisconnect = nullptr;
    onServerDisconnect = nullptr;
    onStopHost = nullptr;
    if (hosting_) StopHost();
    if (client_.link) StopClient();
    runtime_.RemoveSceneLoadedListener(sceneListener_);
    runtime_.RemoveSubsystem(this);
    if (runtime_.services().net == this) runtime_.services().net = nullptr;
}

NetSession* NetSession::Of(Runtime& runtime) {
    return runtime.services().net;
}

bool NetSession::localClientActive() const {
    for (const Connection& c : connections_)
        if (c.local && c.handshaken) return true;
    return false;
}

void NetSession::StartHost(std::unique_ptr<Transport> transport, bool localClient) {
    if (hosting_ || client_.link) {
        log::Warning("StartHost: the network is already running");
        return;
    }
    hostTransport_ = std::move(transport);
    hosting_ = true;
    // Sent in the welcome, so that clients who join later know which scene to load.
    sceneForClients_ = runtime_.activeScene().name;
    SpawnSceneObjects();
    if (!localClient) return;
    LoopbackPair pair = MakeLoopbackPair();
    localHostEnd_ = std::move(pair.host);
    localClientEnd_ = std::move(pair.client);
    // `link` only points at the loopback end, which localClientEnd_ owns, and client_.transport
    // stays empty. Resetting client_ therefore leaves the loopback alive until StopClient releases
    // it.
    client_ = ClientSide{};
    client_.link = localClientEnd_.get();
    client_.host = pair.clientPeer;
    client_.local = true;
    // Connect, hello, welcome, scene ready: three rounds through the loopback, done here so
    // that the host is its own client from its first frame on.
    for (int i = 0; i < 3; ++i) Poll();
}

bool NetSession::StartClient(std::unique_ptr<Transport> transport, const Address& address,
                             std::string* error) {
    if (hosting_ || client_.link) {
        if (error) *error = "the network is already running";
        return false;
    }
    client_ = ClientSide{};
    client_.transport = std::move(transport);
    client_.link = client_.transport.get();
    client_.address = address;
    lastClientError_.clear();
    client_.host = client_.link->Connect(address, error);
    if (client_.host == kNoPeer) {
        client_ = ClientSide{};
        return false;
    }
    return true;
}

// For a link that needs no address to connect to. While no host peer is set, PollClient takes the
// peer of the first Connected event as the host.
void NetSession::StartClient(std::unique_ptr<Transport> link) {
    if (hosting_ || client_.link) {
        log::Warning("StartClient: the network is already running");
        return;
    }
    client_ = ClientSide{};
    client_.transport = std::move(link);
    client_.link = client_.transport.get();
    lastClientError_.clear();
}

void NetSession::StopHost() {
    if (!hosting_) return;
    if (client_.local) StopClient();
    for (Connection& c : connections_) c.transport->Disconnect(c.peer, kLeavingCode);
    connections_.clear();
    held_.clear();
    for (auto& [netId, handle] : objects_)
        if (NetworkIdentity* id = handle.get()) {
            id->session_ = nullptr;
            id->netId_ = 0;
        }
    objects_.clear();
    hosting_ = false;
    if (hostTransport_) hostTransport_->Flush();
    hostTransport_.reset();
    localHostEnd_.reset();
    if (onStopHost) onStopHost();
}

void NetSession::StopClient() {
    if (!client_.link) return;
    const bool local = client_.local;
    if (client_.connected && client_.host != kNoPeer)
        client_.link->Disconnect(client_.host, kLeavingCode);
    else if (client_.awayHost != kNoPeer)
        client_.link->Disconnect(client_.awayHost, kLeavingCode);  // leaves the held match
    client_.link->Flush();
    client_ = ClientSide{};
    if (!local) {
        reconnectUntil_ = 0;
        stale_.clear();
    }
    if (local) {
        localClientEnd_.reset();
        // The host forgets its local connection at once (no event follows a Disconnect).
        std::erase_if(connections_, [](const Connection& c) { return c.local; });
        return;
    }
    UnspawnAll();
}

void NetSession::UnspawnAll() {
    // A client's copies of spawned objects go; objects of its own scene stay, off the network.
    for (auto& [netId, handle] : objects_) {
        NetworkIdentity* id = handle.get();
        if (!id) continue;
        // Cleared before the destroy below. ForgetObject erases from objects_, which would upset
        // this loop; with no session set it returns without touching the map.
        id->session_ = nullptr;
        id->netId_ = 0;
        if (id->templateId_ != 0) runtime_.world().Destroy(&id->gameObject());
    }
    objects_.clear();
}

std::vector<ConnectionId> NetSession::connections() const {
    std::vector<ConnectionId> out;
    for (const Connection& c : connections_)
        if (c.handshaken) out.push_back(c.id);
    return out;
}

bool NetSession::isLocalConnection(ConnectionId id) const {
    for (const Connection& c : connections_)
        if (c.id == id) return c.local;
    return false;
}

bool NetSession::connectionReady(ConnectionId id) const {
    for (const Connection& c : connections_)
        if (c.id == id) return c.ready;
    return false;
}

void NetSession::Disconnect(ConnectionId id) {
    Connection* c = FindConnection(id);
    if (!c) return;
    c->transport->Disconnect(c->peer, 0);
    // A Disconnect made on this side brings no event, so the connection is removed here by hand,
    // and onServerDisconnect is told just as if the peer had left.
    RemoveConnection(c->transport, c->peer, true);
}

void NetSession::RefuseConnection(ConnectionId id, const std::string& reason) {
    Connection* c = FindConnection(id);
    if (!c) return;
    log::Warning("Refused the connection of " + c->transport->PeerName(c->peer) + ": " + reason);
    // Copied because RemoveConnection erases the entry that `c` points to, while Refuse still
    // needs both values. ServerMessage does the same when versions differ.
    Transport* t = c->transport;
    const PeerId peer = c->peer;
    RemoveConnection(t, peer, false);
    Refuse(*t, peer, reason);
}

NetSession::Connection* NetSession::FindConnection(Transport* t, PeerId peer) {
    for (Connection& c : connections_)
        if (c.transport == t && c.peer == peer) return &c;
    return nullptr;
}

NetSession::Connection* NetSession::FindConnection(ConnectionId id) {
    for (Connection& c : connections_)
        if (c.id == id) return &c;
    return nullptr;
}

// ---- held seats ----------------------------------------------------------------------------

void NetSession::SetSeatHold(double seconds) {
    seatHold_ = seconds;
    if (seconds > 0) return;
    const double now = runtime_.time().unscaledTime();
    for (HeldSeat& h : held_) h.until = std::min(h.until, now);
}

ConnectionId NetSession::ReserveSeat(const std::string& token, double seconds) {
    const ConnectionId id = nextConnection_++;
    held_.push_back(HeldSeat{id, token, runtime_.time().unscaledTime() + seconds});
    return id;
}

double NetSession::heldSecondsLeft() const {
    if (held_.empty()) return 0;
    double soonest = held_.front().until;
    for (const HeldSeat& h : held_) soonest = std::min(soonest, h.until);
    return std::max(0.0, soonest - runtime_.time().unscaledTime());
}

std::string NetSession::connectionToken(ConnectionId id) const {
    for (const Connection& c : connections_)
        if (c.id == id) return c.token;
    for (const HeldSeat& h : held_)
        if (h.id == id) return h.token;
    return {};
}

bool NetSession::connectionRejoined(ConnectionId id) const {
    for (const Connection& c : connections_)
        if (c.id == id) return c.rejoined;
    return false;
}

void NetSession::ConnectionDropped(Transport* t, PeerId peer, const Event& e) {
    Connection* c = FindConnection(t, peer);
    if (!c) return;
    const bool leaving = e.reason == DisconnectReason::Closed && e.code == kLeavingCode;
    if (leaving || c->local || !c->handshaken || seatHold_ <= 0 || c->token.empty()) {
        RemoveConnection(t, peer, true);
        return;
    }
    // Dropped, not left: the seat and what the connection owns wait for it.
    const ConnectionId id = c->id;
    log::Info("Lost " + t->PeerName(peer) + " (" + std::string(DisconnectReasonName(e.reason)) +
              "); its seat is held for " + std::to_string(static_cast<int>(seatHold_)) + " s");
    held_.push_back(HeldSeat{id, c->token, runtime_.time().unscaledTime() + seatHold_});
    std::erase_if(connections_, [&](const Connection& x) { return x.id == id; });
    if (onServerSeatHeld) onServerSeatHeld(id);
}

void NetSession::LetSeatsGo() {
    const double now = runtime_.time().unscaledTime();
    std::vector<ConnectionId> gone;
    for (const HeldSeat& h : held_)
        if (now >= h.until) gone.push_back(h.id);
    if (gone.empty()) return;
    std::erase_if(held_, [&](const HeldSeat& h) { return now >= h.until; });
    for (ConnectionId id : gone) {
        log::Info("Nobody came back to a held seat; it goes");
        std::vector<GameObject*> owned;
        for (auto& [netId, handle] : objects_)
            if (NetworkIdentity* o = handle.get(); o && o->owner_ == id)
                owned.push_back(&o->gameObject());
        for (GameObject* o : owned) Destroy(o);
        if (onServerDisconnect) onServerDisconnect(id);
    }
}

void NetSession::TakeHeldSeat(Connection& fresh) {
    // A device whose old connection the host still thinks alive (a killed phone started again
    // before the old one timed out): the old one is a ghost, and its seat is held at once.
    Transport* t = fresh.transport;
    const PeerId peer = fresh.peer;
    const std::string token = fresh.token;
    if (seatHold_ > 0) {
        std::vector<Connection> ghosts;
        for (const Connection& c : connections_)
            if (!c.local && c.handshaken && c.token == token &&
                !(c.transport == t && c.peer == peer))
                ghosts.push_back(c);
        for (const Connection& g : ghosts) {
            g.transport->Disconnect(g.peer, 0);
            ConnectionDropped(
                g.transport, g.peer,
                Event{.type = Event::Type::Disconnected, .reason = DisconnectReason::TimedOut});
        }
    }
    Connection* c = FindConnection(t, peer);
    if (!c) return;
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->token != token) continue;
        c->id = it->id;
        c->rejoined = true;
        held_.erase(it);
        return;
    }
}

void NetSession::RemoveConnection(Transport* t, PeerId peer, bool tell) {
    Connection* c = FindConnection(t, peer);
    if (!c) return;
    const ConnectionId id = c->id;
    const bool wasHandshaken = c->handshaken;
    // The connection goes before its objects do, so the destroy messages sent below are not
    // addressed to the peer that left. `c` dangles from here on, which is why its id and handshake
    // flag were copied.
    std::erase_if(connections_, [&](const Connection& x) { return x.id == id; });
    if (!wasHandshaken) return;
    // What the connection owned leaves with it.
    std::vector<GameObject*> owned;
    // Collected first and destroyed afterwards, since Destroy erases from objects_ through
    // ForgetObject and would break this loop. onServerDisconnect runs last, when the objects are
    // already gone.
    for (auto& [netId, handle] : objects_)
        if (NetworkIdentity* o = handle.get(); o && o->owner_ == id)
            owned.push_back(&o->gameObject());
    for (GameObject* o : owned) Destroy(o);
    if (tell && onServerDisconnect) onServerDisconnect(id);
}

// ---- objects -----------------------------------------------------------------------------------

void NetSession::RegisterSpawnable(std::uint32_t templateId, const GameObject* original,
                                   bool keptAcrossLoads) {
    // Zero is reserved: in a spawn message it marks an object of the scene rather than a copy. The
    // original is not owned here and must stay alive while it is registered. Registering an id
    // again replaces its entry.
    if (templateId == 0 || !original) return;
    spawnable_[templateId] = Spawnable{original, keptAcrossLoads};
}

void NetSession::AddObject(NetworkIdentity& id, std::uint32_t netId) {
    id.netId_ = netId;
    id.session_ = this;
    objects_[netId] = Handle<NetworkIdentity>(&id);
}

// Null means either an id that was not registered or an object that has since gone away, so
// callers need just one check.
NetworkIdentity* NetSession::FindObject(std::uint32_t netId) const {
    auto it = objects_.find(netId);
    return it == objects_.end() ? nullptr : it->second.get();
}

void NetSession::ForgetObject(NetworkIdentity& id) {
    // Makes a second call harmless: Destroy calls this before the world destroys the object, and
    // session_ is already null if it is called again.
    if (id.session_ != this) return;
    const std::uint32_t netId = id.netId_;
    objects_.erase(netId);
    id.session_ = nullptr;
    for (Connection& c : connections_) c.spawned.erase(netId);
    // While a scene unloads nothing is sent, because clients drop the old scene's objects as they
    // unload it themselves. The object has already left objects_, so the flush sends the pending
    // changes of the others and none for the one being destroyed.
    if (hosting_ && !unloading_ && netId != 0) {
        FlushState();  // what changed before the destroy arrives before it
        std::vector<std::uint8_t> body;
        WriteStream s(body);
        std::uint32_t n = netId;
        SerializePacked(s, n);
        Broadcast(FrameMessage(MessageType::Destroy, body), false);
    }
}

void NetSession::SendLobbyReady(std::uint32_t netId, bool ready) {
    std::vector<std::uint8_t> body;
    WriteStream s(body);
    SerializePacked(s, netId);
    SerializeBool(s, ready);
    SendToServer(FrameMessage(MessageType::LobbyReady, body));
}

// The netId in the body is just the sender's claim. What counts is owner_, which the host set when
// it spawned the player, so a device can change the ready flag of its own players and no others.
void NetSession::ServerLobbyReady(Connection& c, std::span<const std::uint8_t> body) {
    ReadStream s(body);
    std::uint32_t netId = 0;
    bool ready = false;
    if (!SerializePacked(s, netId) || !SerializeBool(s, ready) || !s.atEnd())
        return DropServer(c, "a malformed lobby ready");
    NetworkIdentity* id = FindObject(netId);
    NetworkLobbyPlayer* player = id ? id->gameObject().GetComponent<NetworkLobbyPlayer>() : nullptr;
    if (!player) return DropServer(c, "a lobby ready for an object that is no lobby player");
    if (id->owner_ != c.id) return DropServer(c, "a lobby ready for another device's player");
    player->SetReadyOnServer(ready);
}

GameObject* NetSession::Spawn(std::uint32_t templateId, const glm::vec3& position,
                              const glm::quat& rotation, ConnectionId owner, GameObject* parent) {
    if (!hosting_) {
        log::Error("Spawn called on a device that does not host");
        return nullptr;
    }
    auto it = spawnable_.find(templateId);
    if (it == spawnable_.end()) {
        log::Error("Spawn: no spawnable template " + std::to_string(templateId));
        return nullptr;
    }
    const GameObject& original = *it->second.original;
    if (!original.GetComponent<NetworkIdentity>()) {
        log::Error("Spawn: template " + original.name + " has no NetworkIdentity");
        return nullptr;
    }
    GameObject* copy = runtime_.world().Instantiate(original, position, rotation, parent);
    NetworkIdentity* id = copy->GetComponent<NetworkIdentity>();
    id->templateId_ = templateId;
    id->owner_ = owner;
    // owned_ describes this device, not the owner's. For a player spawned for remote connection 3
    // it is false here, while the spawn message sent to connection 3 says owned and the one sent
    // to connection 4 does not.
    id->owned_ = owner == kHostConnection || isLocalConnection(owner);
    FlushState();  // what changed before the spawn arrives before it
    // Registered after the flush, so that no state message goes out for an id the clients have not
    // yet heard of.
    AddObject(*id, nextNetId_++);
    // Connections still loading are skipped: once they report scene ready, ServerMessage sends
    // them what objects_ holds by then, this object included.
    for (Connection& c : connections_)
        if (c.ready && !c.local) SendSpawn(c, *id);
    return copy;
}

void NetSession::Destroy(GameObject* object) {
    if (!object) return;
    if (NetworkIdentity* id = object->GetComponent<NetworkIdentity>()) ForgetObject(*id);
    runtime_.world().Destroy(object);
}

// Picks up objects with a sceneId that are not on the network yet; those kept from an earlier
// scene still have a session and keep their netId. Nothing is sent from here, since clients get
// these objects when they report scene ready.
void NetSession::SpawnSceneObjects() {
    for (GameObject* o : runtime_.world().Objects(true))
        if (NetworkIdentity* id = o->GetComponent<NetworkIdentity>();
            id && id->sceneId != 0 && id->session_ == nullptr) {
            id->owner_ = kHostConnection;
            id->owned_ = true;
            AddObject(*id, nextNetId_++);
        }
}

void NetSession::SendSpawn(Connection& c, NetworkIdentity& id) {
    SpawnHeader h;
    h.netId = id.netId_;
    h.templateId = id.templateId_;
    h.sceneId = id.templateId_ == 0 ? id.sceneId : 0;
    // Differs between receivers, so a spawn is built anew for each connection instead of being
    // broadcast.
    h.owned = id.owner_ == c.id;
    h.position = id.transform().localPosition;
    h.rotation = id.transform().localRotation;
    const std::vector<NetworkBehaviour*> behaviours = id.behaviours();
    h.behaviours = static_cast<std::uint32_t>(behaviours.size());
    std::vector<std::uint8_t> body;
    WriteStream s(body, kMaxNetMessageBytes - 4);
    Serialize(s, h);
    // Full states in behaviours() order, with nothing between them to mark where one ends.
    // ClientSpawn relies on that order to read them back.
    for (NetworkBehaviour* b : behaviours) b->WriteState(s, true);
    if (!s.ok()) {
        log::Error("Spawn of " + id.gameObject().name + " not sent: its state cannot be sent");
        return;
    }
    SendToClient(c, FrameMessage(MessageType::Spawn, body));
    // Tells the scene ready step that this client already has the object and needs its state
    // refreshed; a second spawn of the same netId would be dropped by the client. A spawn that
    // failed above is not recorded.
    c.spawned.insert(id.netId_);
}

void NetSession::SendFullState(Connection& c, NetworkIdentity& id) {
    // An object the connection kept through a scene change missed the changes made while
    // it loaded: every field again, as a delta.
    const std::vector<NetworkBehaviour*> behaviours = id.behaviours();
    for (std::size_t i = 0; i < behaviours.size(); ++i) {
        NetworkBehaviour* b = behaviours[i];
        // The bits set now are changes the other clients have yet to receive. They are put back
        // after the write, so that the next FlushState still sends them.
        const std::uint32_t saved = b->dirtyBits();
        const int n = b->syncFieldCount();
        b->ClearDirtyBits();
        // Marks every sync field up to 31: with n = 3, (1 << 3) - 1 = 7 sets bits 0 to 2. The cap
        // keeps the shift below the 32 bits of the type, where it would be undefined.
        b->SetDirtyBits(((1u << std::min(n, 31)) - 1u) | NetworkBehaviour::kBaseStateBit);
        std::vector<std::uint8_t> body;
        WriteStream s(body, kMaxNetMessageBytes - 4);
        StateHeader h{id.netId_, static_cast<std::uint32_t>(i)};
        Serialize(s, h);
        if (b->WriteState(s, false) && s.ok())
            SendToClient(c, FrameMessage(MessageType::State, body));
        b->ClearDirtyBits();
        b->SetDirtyBits(saved);
    }
}

void NetSession::FlushState() {
    if (!hosting_) return;
    // With no remote client ready, nothing is written but the dirty bits are still cleared. Those
    // changes are not lost to later arrivals, who get whole states when they report scene ready.
    bool anyRemote = false;
    for (const Connection& c : connections_) anyRemote |= c.ready && !c.local;
    std::vector<std::uint8_t> body;
    for (auto& [netId, handle] : objects_) {
        NetworkIdentity* id = handle.get();
        if (!id) continue;
        const std::vector<NetworkBehaviour*> behaviours = id->behaviours();
        for (std::size_t i = 0; i < behaviours.size(); ++i) {
            NetworkBehaviour* b = behaviours[i];
            if (anyRemote) {
                body.clear();
                WriteStream s(body, kMaxNetMessageBytes - 4);
                StateHeader h{netId, static_cast<std::uint32_t>(i)};
                Serialize(s, h);
                // False when the component has nothing new, in which case no message is sent for
                // it.
                const bool changed = b->WriteState(s, false);
                if (changed && s.ok()) Broadcast(FrameMessage(MessageType::State, body), false);
                if (!s.ok())
                    log::Error("State of " + id->gameObject().name + " not sent: too large");
            }
            b->ClearDirtyBits();
        }
    }
    // Forced flushes set this too, so a spawn, destroy or remote call restarts the interval that
    // EndFrame waits for.
    lastStateSend_ = runtime_.time().unscaledTime();
}

// ---- sending -----------------------------------------------------------------------------------

void NetSession::SendCall(NetworkBehaviour& from, const CallInfo& call,
                          const std::vector<std::uint8_t>& args) {
    std::vector<std::uint8_t> body;
    WriteStream s(body, kMaxNetMessageBytes - 4);
    CallHeader h{call.id, from.netId()};
    Serialize(s, h);
    s.Bytes(args.data(), args.size());
    if (!s.ok()) {
        log::Error("Message " + call.name + " not sent: too large");
        return;
    }
    // A remote call runs on the clients, the host's own included, and the flush lets them see the
    // state as it was when the call was made. A command goes to the host, and the local client's
    // takes the same path through the loopback.
    if (call.kind == CallKind::Rpc) {
        FlushState();
        Broadcast(FrameMessage(MessageType::Rpc, body), true);
    } else {
        SendToServer(FrameMessage(MessageType::Command, body));
    }
}

void NetSession::SendToClient(Connection& c, const std::vector<std::uint8_t>& msg) {
    c.transport->Send(c.peer, Channel::Reliable, msg);
}

// Without a connected host the message is silently discarded, so callers need not check first.
void NetSession::SendToServer(const std::vector<std::uint8_t>& msg) {
    if (client_.link && client_.connected) client_.link->Send(client_.host, Channel::Reliable, msg);
}

void NetSession::Broadcast(const std::vector<std::uint8_t>& msg, bool includeLocal) {
    for (Connection& c : connections_)
        if (c.ready && (includeLocal || !c.local)) SendToClient(c, msg);
}

void NetSession::ServerChangeScene(const std::string& scene) {
    if (!hosting_) return;
    // Done while the connections still count as ready; once the flags are cleared below, a flush
    // would no longer reach them.
    FlushState();
    sceneForClients_ = scene;
    for (Connection& c : connections_) {
        if (!c.handshaken) continue;
        // Stops broadcasts to this client until it reports the new scene. The local client gets no
        // message, as it shares the load below and is marked ready by the scene listener.
        c.ready = false;
        if (!c.local) SendToClient(c, Message(MessageType::SceneChange, TextBody{scene}));
    }
    runtime_.LoadScene(scene);
}

// ---- receiving ---------------------------------------------------------------------------------

void NetSession::BeginFrame(Runtime&) {
    Poll();
}

void NetSession::EndFrame(Runtime&) {
    if (hosting_ && runtime_.time().unscaledTime() - lastStateSend_ >= kStateIntervalSeconds)
        FlushState();
}

void NetSession::SceneUnloading(Runtime&) {
    // Keeps ForgetObject from announcing a destroy for each object of the old scene. The scene
    // listener clears it once the new scene is in.
    unloading_ = true;
    // Templates go with the scene, but for those kept across loads.
    std::erase_if(spawnable_, [](const auto& entry) { return !entry.second.kept; });
}

void NetSession::Poll() {
    if (hostTransport_) PollServer(*hostTransport_, false);
    if (localHostEnd_) PollServer(*localHostEnd_, true);
    if (hosting_) {
        CloseSilentConnections();
        LetSeatsGo();
    }
    if (client_.link) PollClient();
    if (client_.link && reconnecting()) ReconnectTick();
}

void NetSession::CloseSilentConnections() {
    // A peer that connects and never says hello would hold its slot for good.
    const double now = runtime_.time().unscaledTime();
    // Gathered as copies because RemoveConnection erases from connections_, which must not happen
    // while that list is being walked.
    std::vector<Connection> silent;
    for (const Connection& c : connections_)
        if (!c.handshaken && now - c.connectedAt > kHelloTimeoutSeconds) silent.push_back(c);
    for (const Connection& c : silent) {
        log::Warning("Closed the connection of " + c.transport->PeerName(c.peer) +
                     ": no hello within " + std::to_string(static_cast<int>(kHelloTimeoutSeconds)) +
                     " s");
        c.transport->Disconnect(c.peer, 0);
        RemoveConnection(c.transport, c.peer, false);
    }
}

// Logs and does nothing more: the bad message is ignored and its sender stays connected.
void NetSession::DropServer(const Connection& c, const std::string& what) {
    drops_.Drop(runtime_.time().unscaledTime(),
                "Dropped a network message from " + c.transport->PeerName(c.peer) + ": " + what);
}

void NetSession::DropClient(const std::string& what) {
    drops_.Drop(runtime_.time().unscaledTime(), "Dropped a network message from the host: " + what);
}

void NetSession::PollServer(Transport& t, bool local) {
    Event e;
    // Bounded, so a flood cannot keep the frame from ending; the rest waits a frame.
    for (int n = 0; n < 4096 && hosting_ && t.Poll(e); ++n) {
        switch (e.type) {
            case Event::Type::Connected:
                connections_.push_back(Connection{.id = nextConnection_++,
                                                  .transport = &t,
                                                  .peer = e.peer,
                                                  .local = local,
                                                  .connectedAt = runtime_.time().unscaledTime()});
                break;
            case Event::Type::Disconnected:
                ConnectionDropped(&t, e.peer, e);
                break;
            case Event::Type::Message:
                if (Connection* c = FindConnection(&t, e.peer)) {
                    if (e.channel != Channel::Reliable)
                        DropServer(*c, "not on channel 0");
                    else
                        ServerMessage(*c, e.data);
                }
                break;
        }
    }
}

void NetSession::Refuse(Transport& t, PeerId peer, const std::string& reason) {
    // The reason is sent and flushed before the disconnect, so that it has left the queue by then.
    // The code is a fallback: a client that sees just the closing can still tell that it was
    // refused.
    t.Send(peer, Channel::Reliable, Message(MessageType::Refuse, TextBody{reason}));
    t.Flush();
    t.Disconnect(peer, kRefusedCode);
}

void NetSession::ServerMessage(Connection& c, std::span<const std::uint8_t> data) {
    std::optional<Framed> m = UnframeMessage(data);
    if (!m) {
        DropServer(c, "a truncated, oversized or badly framed message");
        return;
    }
    if (!c.handshaken) {
        Hello hello;
        if (m->type != MessageType::Hello || !ReadWhole(m->body, hello)) {
            DropServer(c, std::string("a ") + TypeName(m->type) + " message before the handshake");
            return;
        }
        const std::uint64_t ours = NetRegistry::Get().TableHash();
        if (hello.protocol != kProtocolVersion || hello.tableHash != ours) {
            const std::string reason =
                "the two devices run different versions of the game (message table " +
                Hex(hello.tableHash, 16) + ", version " + hello.version +
                " on the joining device; " + Hex(ours, 16) +
                ", version " PAWNFLICK_VERSION " on the host)";
            log::Warning("Refused the connection of " + c.transport->PeerName(c.peer) + ": " +
                         reason);
            Transport* t = c.transport;
            const PeerId peer = c.peer;
            RemoveConnection(t, peer, false);
            Refuse(*t, peer, reason);
            return;
        }
        c.handshaken = true;
        c.token = hello.token;
        Connection* in = &c;
        if (!c.local && !c.token.empty()) {
            Transport* t = c.transport;
            const PeerId peer = c.peer;
            TakeHeldSeat(c);  // may move the connection within the list
            in = FindConnection(t, peer);
            if (!in) return;
        }
        SendToClient(
            *in, Message(MessageType::Welcome, Welcome{in->id, sceneForClients_, in->rejoined}));
        if (in->rejoined) {
            log::Info(in->transport->PeerName(in->peer) + " came back to its held seat");
            if (onServerRejoin) onServerRejoin(in->id);
        } else if (onServerConnect) {
            onServerConnect(in->id);
        }
        return;
    }
    ReadStream body(m->body);
    switch (m->type) {
        case MessageType::Command:
            ServerCommand(c, body);
            return;
        case MessageType::Rpc: {
            CallHeader h;
            const CallInfo* call = Serialize(body, h) ? NetRegistry::Get().FindCall(h.id) : nullptr;
            if (call)
                log::Error("RPC " + call->name + " called on server.");
            else
                DropServer(c, "an unknown remote call");
            return;
        }
        case MessageType::LobbyReady:
            ServerLobbyReady(c, m->body);
            return;
        case MessageType::SceneReady: {
            TextBody scene;
            if (!ReadWhole(m->body, scene)) return DropServer(c, "a malformed scene ready");
            if (scene.text != sceneForClients_ || c.ready) return;  // an old scene's answer
            c.ready = true;
            if (!c.local)
                for (auto& [netId, handle] : objects_)
                    if (NetworkIdentity* id = handle.get()) {
                        if (c.spawned.count(netId))
                            SendFullState(c, *id);
                        else
                            SendSpawn(c, *id);
                    }
            if (!c.local) SendToClient(c, FrameMessage(MessageType::SpawnsDone, {}));
            if (onServerReady) onServerReady(c.id);
            return;
        }
        default:
            DropServer(c, std::string("an unexpected ") + TypeName(m->type) + " message (type " +
                              std::to_string(static_cast<int>(m->type)) + ")");
    }
}

// Narrows down step by step: the id must name a known command, the target an existing object with
// a behaviour of the command's class, and the sender must own that object. Only then does invoke
// read the arguments, from the same stream, which now stands just past the header.
void NetSession::ServerCommand(Connection& c, ReadStream& body) {
    CallHeader h;
    if (!Serialize(body, h)) return DropServer(c, "a truncated command");
    const CallInfo* call = NetRegistry::Get().FindCall(h.id);
    if (!call) return DropServer(c, "a command with the unknown identifier " + Hex(h.id, 8));
    if (call->kind != CallKind::Command) return DropServer(c, call->name + " sent as a command");
    NetworkIdentity* id = FindObject(h.target);
    if (!id)
        return DropServer(c, call->name + " for the unknown object " + std::to_string(h.target));
    NetworkBehaviour* b = BehaviourOfClass(*id, call->className);
    if (!b) return DropServer(c, call->name + " for an object that is no " + call->className);
    if (id->owner_ != c.id)
        return DropServer(c, call->name + " for an object the sender does not own");
    if (!call->invoke(*b, body)) DropServer(c, call->name + " with malformed arguments");
}

void NetSession::PollClient() {
    Event e;
    for (int n = 0; n < 4096 && client_.link && client_.link->Poll(e); ++n) {
        if (client_.host == kNoPeer && e.type == Event::Type::Connected) client_.host = e.peer;
        // A link keeping the host's place may still say the host is gone for good.
        const bool awayHostGone = e.peer == client_.awayHost && e.type == Event::Type::Disconnected;
        if (e.peer != client_.host && !awayHostGone) continue;
        switch (e.type) {
            case Event::Type::Connected:
                client_.connected = true;
                client_.awayHost = kNoPeer;
                SendToServer(Message(MessageType::Hello,
                                     Hello{kProtocolVersion, NetRegistry::Get().TableHash(),
                                           PAWNFLICK_VERSION, token_}));
                break;
            case Event::Type::Disconnected: {
                std::string reason;
                if (e.reason == DisconnectReason::Closed && e.code == kRefusedCode)
                    reason = "the host refused the connection";
                else if (e.reason == DisconnectReason::Refused)
                    reason = "could not reach the host";
                else if (e.reason == DisconnectReason::TimedOut)
                    reason = "the connection to the host timed out";
                else
                    reason = "the host closed the connection";
                if (TryReconnect(e, reason)) break;
                ClientLost(reason);
                return;
            }
            case Event::Type::Message:
                if (e.channel != Channel::Reliable)
                    DropClient("not on channel 0");
                else
                    ClientMessage(e.data);
                break;
        }
    }
}

bool NetSession::TryReconnect(const Event& e, const std::string& reason) {
    if (client_.local || reconnectWindow_ <= 0) return false;
    // A link that keeps the host's place (the relay holding its match) brings it back by
    // itself; any other end of such a link is the end.
    const bool away = e.reason == DisconnectReason::TimedOut && e.code == kPeerAwayCode;
    if (!away && (!client_.address || !reconnectByAddress_)) return false;
    if (e.reason == DisconnectReason::Closed && (e.code == kLeavingCode || e.code == kRefusedCode))
        return false;  // the host ended it, or turned this device away: nothing to come back to
    const double now = runtime_.time().unscaledTime();
    if (!reconnecting()) {
        if (!client_.welcomed) return false;  // never got in
        reconnectUntil_ = now + reconnectWindow_;
        reconnectReason_ = reason;
        log::Info("Lost the connection to the host: " + reason + "; trying again for " +
                  std::to_string(static_cast<int>(reconnectWindow_)) + " s");
        if (onClientReconnecting) onClientReconnecting(reason);
    }
    if (now >= reconnectUntil_) return false;
    if (away) client_.awayHost = e.peer;
    client_.connected = false;
    client_.welcomed = false;
    client_.host = kNoPeer;
    nextReconnectTry_ = now;
    return true;
}

void NetSession::ReconnectTick() {
    const double now = runtime_.time().unscaledTime();
    if (now >= reconnectUntil_) {
        if (client_.host != kNoPeer) client_.link->Disconnect(client_.host, kLeavingCode);
        client_.host = kNoPeer;
        reconnectUntil_ = 0;
        ClientLost(reconnectReason_ + "; it did not come back within " +
                   std::to_string(static_cast<int>(reconnectWindow_)) + " s");
        return;
    }
    if (client_.host != kNoPeer || now < nextReconnectTry_) return;  // an attempt is under way
    // The link says when the host is back.
    if (client_.awayHost != kNoPeer || !client_.address || !reconnectByAddress_) return;
    nextReconnectTry_ = now + 1.0;
    std::string error;
    client_.host = client_.link->Connect(*client_.address, &error);
    if (client_.host == kNoPeer) log::Warning("Reconnect: " + error);
}

double NetSession::reconnectSecondsLeft() const {
    if (!reconnecting()) return 0;
    return std::max(0.0, reconnectUntil_ - runtime_.time().unscaledTime());
}

void NetSession::DropStaleObjects() {
    // What the host did not send again after a rejoin is gone on its side.
    const std::set<std::uint32_t> stale = std::move(stale_);
    stale_.clear();
    for (std::uint32_t netId : stale) {
        NetworkIdentity* id = FindObject(netId);
        if (!id) continue;
        objects_.erase(netId);
        id->session_ = nullptr;
        if (id->templateId_ != 0)
            runtime_.world().Destroy(&id->gameObject());
        else
            id->gameObject().SetActive(false);
    }
}

void NetSession::ClientLost(const std::string& reason) {
    const bool local = client_.local;
    lastClientError_ = reason;
    if (!local) log::Info("Lost the connection to the host: " + reason);
    // Keeps StopClient from sending a Disconnect to a host that is already gone. The callback
    // comes last, when the link is cleared, so it may start a new client straight away.
    client_.connected = false;  // nothing to say goodbye to
    StopClient();
    if (onClientDisconnect) onClientDisconnect(reason);
}

void NetSession::SendSceneReady() {
    SendToServer(Message(MessageType::SceneReady, TextBody{sceneForClients_}));
}

void NetSession::ClientMessage(std::span<const std::uint8_t> data) {
    std::optional<Framed> m = UnframeMessage(data);
    if (!m) return DropClient("a truncated, oversized or badly framed message");
    // A refusal may follow the welcome: a full match is known only once the seats are counted.
    if (m->type == MessageType::Refuse) {
        TextBody reason;
        if (!ReadWhole(m->body, reason)) reason.text = "the host refused the connection";
        log::Warning("The host refused the connection: " + reason.text);
        ClientLost(reason.text);
        return;
    }
    if (!client_.welcomed) {
        if (m->type == MessageType::Welcome) {
            Welcome w;
            if (!ReadWhole(m->body, w)) return DropClient("a malformed welcome");
            client_.welcomed = true;
            client_.rejoined = w.rejoined;
            client_.connectionId = w.connection;
            sceneForClients_ = w.scene;
            if (reconnecting()) {
                log::Info(std::string("Back with the host ") +
                          (w.rejoined ? "in the same seat" : "in a new seat"));
                reconnectUntil_ = 0;
                // The same seat: what this device has stands until the host's spawns say
                // otherwise. A new seat: nothing of before does.
                if (w.rejoined)
                    for (const auto& [netId, handle] : objects_) stale_.insert(netId);
                else
                    UnspawnAll();
            }
            if (onClientConnect) onClientConnect();
            if (client_.local || w.scene == runtime_.activeScene().name)
                SendSceneReady();
            else
                ClientSceneChange(w.scene);
            return;
        }
        return DropClient(std::string("a ") + TypeName(m->type) + " message before the welcome");
    }
    switch (m->type) {
        case MessageType::Rpc: {
            ReadStream body(m->body);
            ClientRpc(body);
            return;
        }
        case MessageType::Command: {
            ReadStream body(m->body);
            CallHeader h;
            const CallInfo* call = Serialize(body, h) ? NetRegistry::Get().FindCall(h.id) : nullptr;
            if (call)
                log::Error("Command " + call->name + " called on client.");
            else
                DropClient("an unknown command");
            return;
        }
        case MessageType::Spawn:
            if (!client_.local) ClientSpawn(m->body);
            return;
        case MessageType::SpawnsDone:
            if (client_.local) return;
            DropStaleObjects();
            if (client_.rejoined && onClientRejoined) onClientRejoined();
            return;
        case MessageType::State:
            if (!client_.local) ClientState(m->body);
            return;
        case MessageType::Destroy:
            if (!client_.local) ClientDestroy(m->body);
            return;
        case MessageType::SceneChange: {
            TextBody scene;
            if (!ReadWhole(m->body, scene)) return DropClient("a malformed scene change");
            ClientSceneChange(scene.text);
            return;
        }
        default:
            DropClient(std::string("an unexpected ") + TypeName(m->type) + " message (type " +
                       std::to_string(static_cast<int>(m->type)) + ")");
    }
}

// Follows the same checks as ServerCommand, except for ownership: the host may call on any object,
// whoever owns it.
void NetSession::ClientRpc(ReadStream& body) {
    CallHeader h;
    if (!Serialize(body, h)) return DropClient("a truncated remote call");
    const CallInfo* call = NetRegistry::Get().FindCall(h.id);
    if (!call) return DropClient("a remote call with the unknown identifier " + Hex(h.id, 8));
    if (call->kind != CallKind::Rpc) return DropClient(call->name + " sent as a remote call");
    NetworkIdentity* id = FindObject(h.target);
    if (!id) return DropClient(call->name + " for the unknown object " + std::to_string(h.target));
    NetworkBehaviour* b = BehaviourOfClass(*id, call->className);
    if (!b) return DropClient(call->name + " for an object that is no " + call->className);
    if (!call->invoke(*b, body)) DropClient(call->name + " with malformed arguments");
}

void NetSession::ClientSceneChange(const std::string& scene) {
    // Set before the load, because the scene listener compares the loaded scene's name with it to
    // decide whether to report ready.
    sceneForClients_ = scene;
    // The old scene's objects leave the network as the scene unloads (ForgetObject); those
    // kept across loads stay. The host spawns the new scene's once this device says it has
    // loaded it.
    if (onClientSceneChanged) onClientSceneChanged(scene);
    if (!runtime_.LoadScene(scene)) DropClient("a change to the unknown scene \"" + scene + "\"");
}

void NetSession::ClientSpawn(std::span<const std::uint8_t> body) {
    ReadStream s(body);
    SpawnHeader h;
    if (!Serialize(s, h)) return DropClient("a truncated spawn");
    NetworkIdentity* had = h.netId != 0 && stale_.count(h.netId) ? FindObject(h.netId) : nullptr;
    if (had &&
        (h.templateId != had->templateId_ || (h.templateId == 0 && h.sceneId != had->sceneId))) {
        // A host started again numbers its objects anew: the number now names another object.
        stale_.erase(h.netId);
        objects_.erase(h.netId);
        had->session_ = nullptr;
        if (had->templateId_ != 0)
            runtime_.world().Destroy(&had->gameObject());
        else
            had->gameObject().SetActive(false);
        had = nullptr;
    }
    if (had) {
        // An object kept through a rejoin, sent again: its whole state as it is now.
        const std::vector<NetworkBehaviour*> behaviours = had->behaviours();
        if (behaviours.size() != h.behaviours)
            return DropClient("a spawn whose components do not match its object");
        const std::size_t start = s.position();
        for (NetworkBehaviour* b : behaviours)
            if (!b->ReadState(s, true, false)) return DropClient("a spawn with a malformed state");
        if (!s.atEnd()) return DropClient("a spawn with bytes left over");
        stale_.erase(h.netId);
        had->owned_ = h.owned;
        had->transform().localPosition = h.position;
        had->transform().localRotation = h.rotation;
        ReadStream apply(body.subspan(start));
        for (NetworkBehaviour* b : behaviours) b->ReadState(apply, true, true);
        return;
    }
    if (h.netId == 0 || FindObject(h.netId))
        return DropClient("a spawn of the object " + std::to_string(h.netId) + " again");
    if (objects_.size() >= kMaxNetObjects) return DropClient("a spawn past the object limit");
    // What the copy will be made from (template), or the scene's own object.
    const GameObject* source = nullptr;
    NetworkIdentity* sceneObject = nullptr;
    if (h.templateId != 0) {
        auto it = spawnable_.find(h.templateId);
        if (it == spawnable_.end())
            return DropClient("a spawn of the unknown template " + std::to_string(h.templateId));
        source = it->second.original;
    } else {
        for (GameObject* o : runtime_.world().Objects(true)) {
            NetworkIdentity* id = o->GetComponent<NetworkIdentity>();
            if (!id || id->sceneId != h.sceneId || h.sceneId == 0) continue;
            if (id->session_ == this && stale_.count(id->netId_)) {
                // Kept through a rejoin under the number a host started again no longer uses.
                stale_.erase(id->netId_);
                objects_.erase(id->netId_);
                id->session_ = nullptr;
            }
            if (id->session_ == nullptr) {
                sceneObject = id;
                break;
            }
        }
        if (!sceneObject)
            return DropClient("a spawn of the unknown scene object " + std::to_string(h.sceneId));
        source = &sceneObject->gameObject();
    }
    const std::vector<NetworkBehaviour*> probe = source->GetComponents<NetworkBehaviour>();
    if (probe.size() != h.behaviours || !source->GetComponent<NetworkIdentity>())
        return DropClient("a spawn whose components do not match its template");
    // Check every component's state before anything is made.
    const std::size_t stateStart = s.position();
    for (NetworkBehaviour* b : probe)
        if (!b->ReadState(s, true, false)) return DropClient("a spawn with a malformed state");
    if (!s.atEnd()) return DropClient("a spawn with bytes left over");

    NetworkIdentity* id = sceneObject;
    if (!id) {
        GameObject* copy = runtime_.world().Instantiate(*source, h.position, h.rotation);
        id = copy->GetComponent<NetworkIdentity>();
        id->templateId_ = h.templateId;
    }
    id->owned_ = h.owned;
    AddObject(*id, h.netId);
    ReadStream apply(body.subspan(stateStart));
    for (NetworkBehaviour* b : id->behaviours()) b->ReadState(apply, true, true);
}

void NetSession::ClientState(std::span<const std::uint8_t> body) {
    ReadStream s(body);
    StateHeader h;
    if (!Serialize(s, h)) return DropClient("a truncated state");
    NetworkIdentity* id = FindObject(h.netId);
    if (!id) return DropClient("a state of the unknown object " + std::to_string(h.netId));
    const std::vector<NetworkBehaviour*> behaviours = id->behaviours();
    // The index comes from the message: an object with two behaviours accepts 0 and 1.
    if (h.behaviour >= behaviours.size())
        return DropClient("a state of a component the object does not have");
    const std::size_t start = s.position();
    NetworkBehaviour* b = behaviours[h.behaviour];
    // First a trial read that changes nothing and must use up the whole body, then the real one
    // from the same start. A malformed message thus leaves the component as it was rather than
    // half updated.
    if (!b->ReadState(s, false, false) || !s.atEnd())
        return DropClient("a malformed state of " + id->gameObject().name);
    ReadStream apply(body.subspan(start));
    b->ReadState(apply, false, true);
}

void NetSession::ClientDestroy(std::span<const std::uint8_t> body) {
    ReadStream s(body);
    std::uint32_t netId = 0;
    if (!SerializePacked(s, netId) || !s.atEnd()) return DropClient("a malformed destroy");
    NetworkIdentity* id = FindObject(netId);
    if (!id) return DropClient("a destroy of the unknown object " + std::to_string(netId));
    // Taken off the network before it is destroyed, so that ForgetObject has nothing left to do
    // for it.
    objects_.erase(netId);
    id->session_ = nullptr;
    if (id->templateId_ != 0)
        runtime_.world().Destroy(&id->gameObject());
    else
        id->gameObject().SetActive(false);  // the scene's own object: gone from play
}

}  // namespace platform::net
