#pragma once
// The networking layer of one device: host and client start and stop, the connection
// handshake, networked objects (spawn, destroy, state), remote calls and commands, and the
// switch of every device to a new scene. Sits on the transport (transport.h); the lobby
// (lobby.h) and the game's networked classes sit on it.
//
// Roles. A device runs the host, a client, or the host with its own local client (what the
// game does: StartHost). The local client is a real client over an in-process loopback
// transport, so a remote call reaches the host's own screen by the same code path as the
// other device's. The host's objects are its local client's objects too: state and spawns
// are not sent to it, remote calls are.
//
// Messages, all on channel 0 (reliable, ordered), each one transport message:
//   u16 body length (LE) | u16 message type (LE) | body
// Types: 2 remote call and 5 command (body: packed identifier, packed target instance id,
// the arguments), and the layer's own: 1 destroy, 3 spawn, 8 state, 20 hello, 21 welcome,
// 22 refuse, 23 scene change, 24 scene ready, 25 spawns done, 30 lobby ready (lobby.h). A
// message is at most kMaxNetMessageBytes.
//
// Handshake: the client's first message is hello (protocol version, the hash of the class
// and message table, NetRegistry::TableHash, and the device's token). The host answers
// welcome (the client's connection id, the host's scene and whether this is a held seat
// given back) or refuse (a reason, then it disconnects). Nothing else is accepted from a
// connection before its hello checked out.
//
// Coming back: a phone loses its network, is switched away from or is killed and started
// again. A host that holds seats (SetSeatHold) keeps the seat of a connection that dropped --
// its connection id and every object it owns -- for that long, and gives it back to the next
// hello with the same device token: the same id, so ownership stands, and every object
// spawned anew with its whole state, then "spawns done". A client that still has the objects
// of before takes each spawn of one it has as its whole state, and lets go of those the host
// did not send again. A device leaving on purpose disconnects with kLeavingCode and its seat
// goes at once. A client with a reconnect window (SetReconnectWindow) that loses the host it
// reached by address tries the same address again for that long, keeping its objects; one on
// a link that keeps the host's place (the relay, kPeerAwayCode) waits as long for the link's
// next Connected.
//
// State: the host sends the delta form of every networked component with dirty fields
// kStateIntervalSeconds apart (20 times a second), and at once before every remote call,
// spawn and destroy, so that the client sees the fields as they were when the call was made.
// New clients get each object's initial form in its spawn message.
//
// Trust: nothing read from the wire is applied until the whole message has read cleanly; a
// malformed, oversized, unknown, wrongly-targeted or wrong-class message is dropped with a
// log line (rate-limited, see DropLog). A command is run only when the object it targets is
// owned by the connection that sent it.
//
// Everything runs on the main thread: the session polls its transports at the start of every
// frame (a Subsystem) and sends state at its end.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "platform/net/net_object.h"
#include "platform/net/transport.h"
#include "platform/runtime/subsystem.h"

namespace platform {
class Runtime;
}

namespace platform::net {

inline constexpr std::size_t kMaxNetMessageBytes = 4096;
inline constexpr double kStateIntervalSeconds = 0.05;
/// Objects a client keeps for its host at most (more is a broken or hostile host).
inline constexpr std::size_t kMaxNetObjects = 4096;
inline constexpr std::uint16_t kProtocolVersion = 2;
/// A connection that has not said hello this long after connecting is closed.
inline constexpr double kHelloTimeoutSeconds = 10.0;
/// The disconnect code of a refused handshake.
inline constexpr std::uint32_t kRefusedCode = 0x5245;
/// The disconnect code of a device that leaves on purpose (its seat is not held).
inline constexpr std::uint32_t kLeavingCode = 0x4C56;
/// The longest device token a hello may carry.
inline constexpr std::size_t kMaxTokenBytes = 64;

enum class MessageType : std::uint16_t {
    Destroy = 1,
    Rpc = 2,
    Spawn = 3,
    Command = 5,
    State = 8,
    Hello = 20,
    Welcome = 21,
    Refuse = 22,
    SceneChange = 23,
    SceneReady = 24,
    SpawnsDone = 25,
    LobbyReady = 30,
};

/// Log lines for dropped messages, at most kBurst per second; the rest are counted and the
/// count is said with the next line that gets through.
class DropLog {
  public:
    static constexpr int kBurst = 5;
    void Drop(double now, const std::string& line);
    int suppressed() const { return suppressed_; }
    long total() const { return total_; }

  private:
    double windowStart_ = -1e9;
    int inWindow_ = 0;
    int suppressed_ = 0;
    long total_ = 0;
};

class NetSession : public Subsystem {
  public:
    explicit NetSession(Runtime& runtime);
    ~NetSession() override;
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    /// The session of a runtime, if one is attached (runtime.services().net).
    static NetSession* Of(Runtime& runtime);

    // ---- start and stop ----
    /// Hosts on `transport` (already listening, or a relay's host side), with the host's own
    /// local client unless `localClient` is false (a bare server, for tests and tools).
    void StartHost(std::unique_ptr<Transport> transport, bool localClient = true);
    /// Connects as a client through `transport` to `address`. False when the attempt could
    /// not even start (`error` says why); otherwise the outcome is a callback.
    bool StartClient(std::unique_ptr<Transport> transport, const Address& address,
                     std::string* error);
    /// Joins through a link that reaches the host by itself (the relay's match link after a
    /// join): the host is the peer of the link's first Connected event.
    void StartClient(std::unique_ptr<Transport> link);
    /// Stops the host (and its local client): every client is disconnected, every networked
    /// object leaves the network (the objects stay in the scene).
    void StopHost();
    /// Stops this device's client (on the host: its local client only).
    void StopClient();

    bool isServer() const { return hosting_; }
    bool isClient() const { return client_.welcomed; }
    /// The host's own local client is connected (the setter's hook rule).
    bool localClientActive() const;
    /// The reason the last client connection ended or was refused ("" while none).
    const std::string& lastClientError() const { return lastClientError_; }

    // ---- coming back ----
    /// This device's token, said in every hello; a host knows a returning device by it.
    void SetDeviceToken(std::string token) { token_ = std::move(token); }
    const std::string& deviceToken() const { return token_; }
    /// Host: how long the seat of a remote connection that drops is kept for it. 0 (none):
    /// seats held now go too, at the next poll (their match is over).
    void SetSeatHold(double seconds);
    double seatHold() const { return seatHold_; }
    /// Host: holds a seat for the device with `token` without a connection (a host that
    /// starts again from a saved match): objects spawned for the returned id are its own.
    ConnectionId ReserveSeat(const std::string& token, double seconds);
    /// Host: the seats held now.
    struct HeldSeat {
        ConnectionId id = 0;
        std::string token;
        double until = 0;  // unscaled runtime time the seat goes
    };
    const std::vector<HeldSeat>& heldSeats() const { return held_; }
    /// Seconds left of the held seat soonest to go; 0 when none is held.
    double heldSecondsLeft() const;
    /// The token connection `c` said in its hello ("" for none or an unknown connection).
    std::string connectionToken(ConnectionId c) const;
    /// The connection came back into its held seat (its scene ready comes as for any other).
    bool connectionRejoined(ConnectionId c) const;
    /// Client: after losing a host reached by address, how long it is tried again (0: not).
    /// `byAddress`: the host was reached by its address, which is tried again; otherwise only
    /// a link that keeps the host's place (kPeerAwayCode) is waited for.
    void SetReconnectWindow(double seconds, bool byAddress = true) {
        reconnectWindow_ = seconds;
        reconnectByAddress_ = byAddress;
    }
    /// Client: the host was lost and is being tried again.
    bool reconnecting() const { return reconnectUntil_ > 0; }
    double reconnectSecondsLeft() const;
    /// Client: the host's last welcome gave this device back a held seat.
    bool rejoined() const { return client_.rejoined; }

    // ---- callbacks (all on the main thread, from BeginFrame) ----
    std::function<void(ConnectionId)> onServerConnect;           ///< handshake done (local one too)
    std::function<void(ConnectionId)> onServerReady;             ///< the connection has the scene
    std::function<void(ConnectionId)> onServerDisconnect;        ///< a client went
    std::function<void()> onClientConnect;                       ///< welcomed by the host
    std::function<void(const std::string&)> onClientDisconnect;  ///< with the reason
    std::function<void(const std::string&)> onClientSceneChanged;  ///< the host's new scene
    std::function<void()> onStopHost;
    std::function<void(ConnectionId)> onServerSeatHeld;  ///< a client dropped; its seat is held
    std::function<void(ConnectionId)> onServerRejoin;    ///< ... and is back (handshake done)
    std::function<void(const std::string&)> onClientReconnecting;  ///< host lost; trying again
    std::function<void()> onClientRejoined;  ///< back in the held seat, every object sent anew

    // ---- the host's connections ----
    std::vector<ConnectionId> connections() const;  ///< handshaken, in connection order
    bool isLocalConnection(ConnectionId c) const;
    bool connectionReady(ConnectionId c) const;
    /// The id the host gave this device's client (0 before the welcome).
    ConnectionId clientConnectionId() const { return client_.connectionId; }
    void Disconnect(ConnectionId c);
    /// Turns a connection away with a reason its device shows (no disconnect callback).
    void RefuseConnection(ConnectionId c, const std::string& reason);

    // ---- objects ----
    /// Templates the host may spawn and the client builds from, under stable ids. Both
    /// devices register the same table; a scene's builder registers its own, which go when
    /// the scene unloads (with the templates), unless `keptAcrossLoads` says the template
    /// itself is kept (World::KeepAcrossLoads).
    void RegisterSpawnable(std::uint32_t templateId, const GameObject* original,
                           bool keptAcrossLoads = false);
    /// Host: a copy of the template, on the network, owned by `owner` (kHostConnection or a
    /// connection). Null (and a log line) on a client or for an unknown template.
    GameObject* Spawn(std::uint32_t templateId, const glm::vec3& position,
                      const glm::quat& rotation, ConnectionId owner = kHostConnection,
                      GameObject* parent = nullptr);
    /// Host: destroys the object on every device (here at the end of the frame).
    void Destroy(GameObject* object);
    NetworkIdentity* FindObject(std::uint32_t netId) const;
    std::size_t objectCount() const { return objects_.size(); }

    // ---- scenes ----
    /// Host: loads `scene` here and tells every client to do the same.
    void ServerChangeScene(const std::string& scene);

    // ---- used by NetworkBehaviour and the lobby ----
    /// Sends this device's lobby player's ready flag to the host.
    void SendLobbyReady(std::uint32_t netId, bool ready);
    void SendCall(NetworkBehaviour& from, const CallInfo& call,
                  const std::vector<std::uint8_t>& args);
    void ForgetObject(NetworkIdentity& identity);
    DropLog& drops() { return drops_; }

    // Subsystem
    void BeginFrame(Runtime&) override;
    void EndFrame(Runtime&) override;
    void SceneUnloading(Runtime&) override;

    /// Sends every pending state change now (also done at every remote call).
    void FlushState();
    /// Polls the transports and handles what arrived (BeginFrame does this every frame).
    void Poll();

  private:
    struct Connection {
        ConnectionId id = 0;
        Transport* transport = nullptr;
        PeerId peer = kNoPeer;
        bool local = false;
        bool handshaken = false;
        bool ready = false;               // has the host's scene and its objects
        std::set<std::uint32_t> spawned;  // objects this connection has been sent
        double connectedAt = 0;           // unscaled runtime time of the transport's Connected
        std::string token;                // from its hello
        bool rejoined = false;            // took a held seat
    };
    struct ClientSide {
        std::unique_ptr<Transport> transport;  // null for the local client (localClient_)
        Transport* link = nullptr;             // the transport in use
        PeerId host = kNoPeer;
        bool local = false;
        bool connected = false;
        bool welcomed = false;
        bool rejoined = false;
        ConnectionId connectionId = 0;
        std::optional<Address> address;  // the host's, when reached by address
        PeerId awayHost = kNoPeer;       // the host's last peer on a link that keeps its place
    };

    void PollServer(Transport& t, bool local);
    void PollClient();
    void ServerMessage(Connection& c, std::span<const std::uint8_t> data);
    void ClientMessage(std::span<const std::uint8_t> data);
    void ClientRpc(ReadStream& body);
    void ServerCommand(Connection& c, ReadStream& body);
    void ClientSpawn(std::span<const std::uint8_t> body);
    void ClientState(std::span<const std::uint8_t> body);
    void ClientDestroy(std::span<const std::uint8_t> body);
    void ClientSceneChange(const std::string& scene);
    void SendSceneReady();
    void SpawnSceneObjects();
    void SendSpawn(Connection& c, NetworkIdentity& id);
    void SendFullState(Connection& c, NetworkIdentity& id);
    void ServerLobbyReady(Connection& c, std::span<const std::uint8_t> body);
    void SendToClient(Connection& c, const std::vector<std::uint8_t>& msg);
    void SendToServer(const std::vector<std::uint8_t>& msg);
    void Broadcast(const std::vector<std::uint8_t>& msg, bool includeLocal);
    void Refuse(Transport& t, PeerId peer, const std::string& reason);
    void DropServer(const Connection& c, const std::string& what);
    void DropClient(const std::string& what);
    void ClientLost(const std::string& reason);
    void RemoveConnection(Transport* t, PeerId peer, bool tell);
    void ConnectionDropped(Transport* t, PeerId peer, const Event& e);
    void LetSeatsGo();
    void TakeHeldSeat(Connection& c);
    bool TryReconnect(const Event& e, const std::string& reason);
    void ReconnectTick();
    void DropStaleObjects();
    void CloseSilentConnections();
    Connection* FindConnection(Transport* t, PeerId peer);
    Connection* FindConnection(ConnectionId id);
    void AddObject(NetworkIdentity& id, std::uint32_t netId);
    void UnspawnAll();

    Runtime& runtime_;
    bool hosting_ = false;
    std::unique_ptr<Transport> hostTransport_;
    std::unique_ptr<Transport> localHostEnd_;    // the host's end of its local client
    std::unique_ptr<Transport> localClientEnd_;  // the local client's end
    std::vector<Connection> connections_;
    ConnectionId nextConnection_ = 1;
    ClientSide client_;
    std::string lastClientError_;
    std::string token_;
    double seatHold_ = 0;
    std::vector<HeldSeat> held_;
    double reconnectWindow_ = 0;
    bool reconnectByAddress_ = true;
    double reconnectUntil_ = 0;  // unscaled time; 0 while not reconnecting
    double nextReconnectTry_ = 0;
    std::string reconnectReason_;
    std::set<std::uint32_t> stale_;  // objects of before a rejoin, not yet sent again
    struct Spawnable {
        const GameObject* original = nullptr;
        bool kept = false;
    };
    std::map<std::uint32_t, Spawnable> spawnable_;
    std::map<std::uint32_t, Handle<NetworkIdentity>> objects_;  // null once destroyed
    std::uint32_t nextNetId_ = 1;
    double lastStateSend_ = 0;
    bool unloading_ = false;
    std::string sceneForClients_;  // the scene the host last told its clients
    DropLog drops_;
    int sceneListener_ = 0;
};

/// The framing of one message: header and body (for tests, tools and the fuzz targets).
std::vector<std::uint8_t> FrameMessage(MessageType type, const std::vector<std::uint8_t>& body);
/// Splits a message into type and body; nullopt when the header is short or its length
/// does not match the message exactly, or the message is too big.
struct Framed {
    MessageType type;
    std::span<const std::uint8_t> body;
};
std::optional<Framed> UnframeMessage(std::span<const std::uint8_t> message);

}  // namespace platform::net
