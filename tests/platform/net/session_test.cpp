// Host and client over the in-process transport: the handshake, scene objects and spawned
// objects, remote calls and commands (exactly once, in order), synchronised fields that
// converge, the wrong-side rules, and malformed messages that are dropped whole.
#include "platform/net/session.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/loopback.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;
using namespace platform::net;
using Bytes = std::vector<std::uint8_t>;

// The id travels as the first packed number of a message body, and the template arguments fix
// which values follow it. So a handler's parameter list must match its descriptor, and the sender
// passes the same values in the same order.
inline constexpr Rpc<std::int32_t> kRpcCount{0x7E570001u, "RpcCount"};
inline constexpr Rpc<std::string, glm::vec3> kRpcLabel{0x7E570002u, "RpcLabel"};
inline constexpr Command<std::int32_t> kCmdCount{0x7E570003u, "CmdCount"};
inline constexpr Command<std::int32_t> kCmdBoard{0x7E570004u, "CmdBoard"};
// The tests don't send this one through a Player. It is registered so that the raw peer can put a
// known id in the wrong place: a call sent as a command, and a call aimed at a Board.
inline constexpr Rpc<std::int32_t> kRpcPlayer{0x7E570005u, "RpcPlayer"};

// A scene object both devices' builders place (scene id 1).
class Board : public NetBehaviour<Board> {
  public:
    static constexpr const char* kNetClass = "TestBoard";
    std::int32_t a = 0, b = 0;
    bool flag = false;
    std::string label;
    std::int32_t hooked = 0;  // what the hook of `b` last got
    std::vector<std::int32_t> rpcs;
    std::vector<std::int32_t> commands;
    std::vector<std::string> labels;
    void OnB(std::int32_t v) { hooked = v; }
    template <class V>
    void Fields(V& v) {
        // The order of these lines is the wire format. A spawn body carries the values as a, b,
        // flag, label, and a state message marks them by bit in the same order: mask 0x05 means
        // bits 0 and 2, so a and flag. The hand-built bodies in the raw-peer tests must change
        // with it.
        v.Sync("a", a);
        // With a hook, the client's copy of `b` is left alone and the new value goes to OnB.
        // Convergence checks therefore compare the client's `hooked` with the host's `b`.
        v.Sync("b", b, &Board::OnB);
        v.Sync("flag", flag);
        v.Sync("label", label);
    }
    static void NetMessages(MessageTable<Board>& t) {
        t.Add(kRpcCount, &Board::RpcCount);
        t.Add(kRpcLabel, &Board::RpcLabel);
        t.Add(kCmdBoard, &Board::CmdBoard);
    }
    void RpcCount(std::int32_t n) { rpcs.push_back(n); }
    void RpcLabel(std::string s, glm::vec3) { labels.push_back(s); }
    void CmdBoard(std::int32_t n) { commands.push_back(n); }
    // Public doors for the test.
    template <class T, class U>
    void Set(T& f, U v) {
        SetSyncVar(f, v);
    }
    void Count(std::int32_t n) { SendRpc(kRpcCount, n); }
    void Label(const std::string& s) { SendRpc(kRpcLabel, s, glm::vec3(0.0f)); }
    // The outcome depends on where it is called: on a host with its own client it runs at once, on
    // a client that doesn't own the board the host drops it, and on a bare server it is logged and
    // not run.
    void Poke(std::int32_t n) { SendCommand(kCmdBoard, n); }
};

// A player object spawned from template 5, owned by one connection.
class Player : public NetBehaviour<Player> {
  public:
    static constexpr const char* kNetClass = "TestPlayer";
    std::int32_t score = 0;
    std::vector<std::int32_t> commands;
    std::vector<std::int32_t> rpcs;
    template <class V>
    void Fields(V& v) {
        v.Sync("score", score);
    }
    static void NetMessages(MessageTable<Player>& t) {
        t.Add(kCmdCount, &Player::CmdCount);
        t.Add(kRpcPlayer, &Player::RpcPlayer);
    }
    void CmdCount(std::int32_t n) { commands.push_back(n); }
    void RpcPlayer(std::int32_t n) { rpcs.push_back(n); }
    void Count(std::int32_t n) { SendCommand(kCmdCount, n); }
};

// Both devices register their template under this number, which is how a spawn on the host finds
// the matching template on the client.
constexpr std::uint32_t kPlayerTemplate = 5;

// Runs on each device that loads "Play", so both end up with the same scene id and the same
// spawnable number without exchanging them. It looks up the session through the runtime, so the
// session has to exist before the scene is loaded.
void BuildPlay(Runtime& rt) {
    GameObject* board = rt.world().CreateObject("Board");
    board->AddComponent<NetworkIdentity>()->sceneId = 1;
    board->AddComponent<Board>();
    // A template is not a live object: players() doesn't find it, which is why the tests can
    // expect exactly one player after one spawn.
    GameObject* player = rt.world().CreateTemplate("Player");
    player->AddComponent<NetworkIdentity>();
    player->AddComponent<Player>();
    NetSession::Of(rt)->RegisterSpawnable(kPlayerTemplate, player);
}

struct Device {
    Runtime rt;
    // Declared after `rt` because it is built from it; being destroyed in reverse order, the
    // session goes before the runtime it refers to.
    NetSession session{rt};
    Device() {
        // The registry is shared by the process, so the same classes are registered again by the
        // second device and by each later test.
        RegisterNetClass<Board>();
        RegisterNetClass<Player>();
        // This builder places no Board, so board() returns null on a client until it has been
        // switched to "Play".
        rt.scenes().Register("Menu", 1, [](Runtime& r) { r.world().CreateObject("menu"); });
        rt.scenes().Register("Play", 2, BuildPlay);
    }
    Board* board() { return rt.world().FindObjectOfType<Board>(); }
    std::vector<Player*> players() { return rt.world().FindObjectsOfType<Player>(); }
};

struct SessionTest : ::testing::Test {
    std::shared_ptr<LoopbackHub> hub = MakeLoopbackHub();
    Device host, client;
    std::uint16_t port = 0;
    // In order of becoming ready: the host's own client comes first and the joining peer after it,
    // so back() is the remote connection and a size of 2 means both are in.
    std::vector<ConnectionId> ready;

    void SetUp() override { log::SetEcho(false); }
    void TearDown() override { log::SetEcho(true); }

    void StartHost() {
        ASSERT_TRUE(host.rt.LoadSceneNow("Play"));
        // Set before the session starts, so the host's own client is counted as well.
        host.session.onServerReady = [this](ConnectionId c) { ready.push_back(c); };
        auto t = MakeLoopbackTransport(hub);
        ASSERT_TRUE(t->Listen(0, nullptr));
        // Port 0 lets the transport choose a port. The choice must be read here, since the
        // transport is moved into the session two lines below.
        port = t->LocalPort();
        host.session.StartHost(std::move(t));
    }
    void Join() {
        ASSERT_TRUE(client.rt.LoadSceneNow("Menu"));
        std::string error;
        ASSERT_TRUE(
            client.session.StartClient(MakeLoopbackTransport(hub), {"127.0.0.1", port}, &error))
            << error;
        // Waits for the far end of the whole join: the second connection is ready, the scene
        // switch has produced a board, and that board has its net id. The null check must come
        // before netId(), because the client starts in "Menu".
        ASSERT_TRUE(Until(
            [&] { return ready.size() == 2 && client.board() && client.board()->netId() != 0; }));
    }
    // Advances both devices by a simulated sixtieth of a second, whatever the real clock says.
    // Sixty calls are one second to the sessions, so timeouts can be tested without waiting.
    void Frame() {
        host.rt.RunFrame(1.0 / 60.0);
        client.rt.RunFrame(1.0 / 60.0);
    }
    // The condition is tested before the first frame and again after the last, so it should have
    // no side effects. A condition that is always false turns this into "run exactly this many
    // frames", which the tests use to give unwanted messages time to show up.
    bool Until(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i) Frame();
        return done();
    }
    // Looks for part of a line anywhere in the recent log, so tests clear the log first when an
    // earlier line could match.
    bool LogHas(const std::string& line) {
        for (const std::string& l : log::Recent())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
};

TEST_F(SessionTest, AClientInAnotherSceneIsSwitchedToTheHostsAndGetsItsObjects) {
    StartHost();
    EXPECT_TRUE(host.session.isServer());
    EXPECT_TRUE(host.session.isClient()) << "the host is its own client from the start";
    // Set before anyone has joined, so the client must receive these as the object's current
    // values and not as later changes. The label is not ASCII, which checks that text survives
    // byte for byte.
    host.board()->Set(host.board()->a, 42);
    host.board()->Set(host.board()->label, std::string("Ёлка"));
    Join();
    EXPECT_EQ(client.rt.activeScene().name, "Play");
    Board* b = client.board();
    EXPECT_EQ(b->netId(), host.board()->netId());
    EXPECT_EQ(b->a, 42);
    EXPECT_EQ(b->label, "Ёлка");
    EXPECT_FALSE(b->isServer());
    EXPECT_TRUE(b->isClient());
}

TEST_F(SessionTest, AThousandCallsEachWayArriveOnceAndInOrder) {
    StartHost();
    Join();
    const ConnectionId remote = ready.back();
    ASSERT_FALSE(host.session.isLocalConnection(remote));
    // The last argument makes the remote connection the owner. The client's copy then reports
    // isOwned() and may send commands, while the host's copy of the same object does not count as
    // owned.
    GameObject* mine =
        host.session.Spawn(kPlayerTemplate, {1, 0, 0}, glm::quat(1, 0, 0, 0), remote);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(Until([&] { return client.players().size() == 1; }));
    Player* clientPlayer = client.players()[0];
    Player* hostPlayer = mine->GetComponent<Player>();
    EXPECT_TRUE(clientPlayer->isOwned());
    EXPECT_FALSE(hostPlayer->isOwned());
    EXPECT_EQ(clientPlayer->transform().localPosition, glm::vec3(1, 0, 0));

    for (int i = 1; i <= 1000; ++i) {
        host.board()->Count(i);
        clientPlayer->Count(i);
        // Seven calls each way share a frame. As 1000 = 142 * 7 + 6, the last six are still
        // waiting when the loop ends and go out during the wait below.
        if (i % 7 == 0) Frame();  // several to a frame, and frames between
    }
    ASSERT_TRUE(Until([&] {
        // Uses >= so that a duplicated call doesn't hang the wait; the exact comparison with
        // `expected` then catches it.
        return client.board()->rpcs.size() >= 1000 && hostPlayer->commands.size() >= 1000;
    }));
    Until([] { return false; }, 10);  // anything more would show now
    std::vector<std::int32_t> expected;
    for (int i = 1; i <= 1000; ++i) expected.push_back(i);
    EXPECT_EQ(client.board()->rpcs, expected);
    EXPECT_EQ(host.board()->rpcs, expected) << "through the host's own local client";
    EXPECT_EQ(hostPlayer->commands, expected);
    EXPECT_TRUE(clientPlayer->commands.empty());
}

TEST_F(SessionTest, ACommandMadeOnTheHostRunsAtOnceWithoutAMessage) {
    StartHost();
    host.board()->Poke(3);
    // No frame runs between the call and this check, so the command must have run inside Poke
    // itself.
    EXPECT_EQ(host.board()->commands, std::vector<std::int32_t>{3});
}

TEST_F(SessionTest, SynchronisedFieldsConvergeToTheHostsValues) {
    StartHost();
    Join();
    Board* h = host.board();
    Board* c = client.board();
    // A fixed start value gives the same sequence of changes on each run, so a failure can be
    // repeated. The multiplication wraps modulo 2^64, which is well defined for unsigned types.
    std::uint64_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // Choices are taken from the higher bits because the low bits of such a generator repeat
        // after a short period.
        switch ((x >> 33) % 4) {
            case 0:
                h->Set(h->a, static_cast<std::int32_t>(x >> 40));
                break;
            case 1:
                // Shifting by 20 leaves 44 bits, which are cut to 32, so negative values occur
                // too. The shift by 40 above leaves 24 bits and gives values from zero up.
                h->Set(h->b, static_cast<std::int32_t>(x >> 20));
                break;
            case 2:
                h->Set(h->flag, ((x >> 50) & 1) != 0);
                break;
            case 3:
                h->Set(h->label, "n" + std::to_string((x >> 45) % 1000));
                break;
        }
        // Up to three changes fall between frames, and a field may be overwritten before it is
        // sent. What is promised is the final value, not each one in between. Changes 298 and 299
        // are left for the wait below.
        if (i % 3 == 0) Frame();
    }
    ASSERT_TRUE(Until([&] {
        return c->a == h->a && c->hooked == h->b && c->flag == h->flag && c->label == h->label;
    }));
    EXPECT_EQ(c->b, 0) << "a field with a hook keeps the client's own copy";
}

TEST_F(SessionTest, StateChangedBeforeARemoteCallArrivesBeforeIt) {
    StartHost();
    Join();
    struct Seen {
        std::int32_t aAtCall = -1;
    };
    host.board()->Set(host.board()->a, 9);
    host.board()->Count(1);  // sent in the same frame as the change, before the state tick
    Board* c = client.board();
    ASSERT_TRUE(Until([&] { return !c->rpcs.empty(); }));
    EXPECT_EQ(c->a, 9);
}

TEST_F(SessionTest, CallsOnTheWrongSideAreLoggedAndGoNowhere) {
    StartHost();
    Join();
    log::ClearRecent();
    client.board()->Count(5);
    EXPECT_TRUE(LogHas("RPC Function RpcCount called on client."));
    // A few frames during which a call that had been sent after all would reach the host.
    Until([] { return false; }, 5);
    EXPECT_TRUE(host.board()->rpcs.empty());

    // A command to an object the client does not own: the host drops it.
    client.board()->Poke(1);
    Until([] { return false; }, 5);
    EXPECT_TRUE(host.board()->commands.empty());
    EXPECT_TRUE(LogHas("CmdBoard for an object the sender does not own"));
}

TEST_F(SessionTest, ABareServerHasNoClientToSendCommandsFrom) {
    ASSERT_TRUE(host.rt.LoadSceneNow("Play"));
    auto t = MakeLoopbackTransport(hub);
    ASSERT_TRUE(t->Listen(0, nullptr));
    // The false leaves out the host's own client. With no local client to act for, a command made
    // here is logged and not run, unlike on a normal host.
    host.session.StartHost(std::move(t), false);
    log::ClearRecent();
    host.board()->Poke(1);
    EXPECT_TRUE(LogHas("Command function CmdBoard called on server."));
    EXPECT_TRUE(host.board()->commands.empty());
}

TEST_F(SessionTest, StoppingTheHostTellsTheClientAndTakesItsCopiesAway) {
    StartHost();
    Join();
    host.session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), ready.back());
    ASSERT_TRUE(Until([&] { return client.players().size() == 1; }));
    std::string reason;
    // Installed before the host stops, so that the reason given with the disconnect is caught.
    client.session.onClientDisconnect = [&](const std::string& r) { reason = r; };
    host.session.StopHost();
    ASSERT_TRUE(Until([&] { return !reason.empty(); }));
    EXPECT_FALSE(client.session.isClient());
    Frame();
    EXPECT_TRUE(client.players().empty());
    // The two kinds of object end differently: the spawned player is removed, while the board
    // belongs to the client's scene, so it stays and merely loses its net id.
    EXPECT_EQ(client.board()->netId(), 0u);
}

// ---- over UDP on 127.0.0.1, through a bad link ---------------------------------------------

// Both ends receive through the simulator (5 % loss, 100 ± 30 ms, 2 % duplicates), so both
// directions suffer; ENet's resends must still give every call exactly once, in order.
TEST_F(SessionTest, OverABadUdpLinkCallsArriveOnceInOrderAndFieldsConverge) {
    std::string error;
    NetSimConfig sim = *ParseNetSim("loss=5,delay=100,jitter=30,dup=2,seed=7", &error);
    EnetOptions hostOptions{.maxPeers = 4, .bindHost = "127.0.0.1", .sim = sim};
    auto hostLink = EnetTransport::Create(hostOptions, &error);
    ASSERT_TRUE(hostLink) << error;
    ASSERT_TRUE(hostLink->Listen(0, &error)) << error;
    const std::uint16_t udpPort = hostLink->LocalPort();
    ASSERT_TRUE(host.rt.LoadSceneNow("Play"));
    host.session.onServerReady = [this](ConnectionId c) { ready.push_back(c); };
    host.session.StartHost(std::move(hostLink));
    // A different seed for the other direction, so the two ends don't lose and delay packets in
    // the same pattern.
    sim.seed = 8;
    auto clientLink = EnetTransport::Create({.maxPeers = 1, .sim = sim}, &error);
    ASSERT_TRUE(clientLink) << error;
    ASSERT_TRUE(client.rt.LoadSceneNow("Menu"));
    ASSERT_TRUE(client.session.StartClient(std::move(clientLink), {"127.0.0.1", udpPort}, &error))
        << error;
    // Real time passes on this link: frames with a short sleep, bounded by a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Until() would run through its frames far faster than packets held back for about 100 ms can
    // arrive, so this version sleeps between frames and gives up by the clock instead of by a
    // frame count.
    auto realUntil = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    // The order of the two conditions matters: board() is null while the client is in "Menu", and
    // the second ready entry appears once the client has reported its scene.
    ASSERT_TRUE(realUntil([&] { return ready.size() == 2 && client.board()->netId() != 0; }));
    GameObject* mine = host.session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), ready.back());
    ASSERT_TRUE(realUntil([&] { return client.players().size() == 1; }));
    Player* clientPlayer = client.players()[0];
    Player* hostPlayer = mine->GetComponent<Player>();
    Board* h = host.board();
    for (int i = 1; i <= 1000; ++i) {
        h->Count(i);
        clientPlayer->Count(i);
        // The three fields change at different rates, and their last writes are what the end of
        // the test expects: 999 is the last multiple of 3 up to 1000, while 1000 itself sets b to
        // -1000 and the label to "n1000".
        if (i % 3 == 0) h->Set(h->a, i);
        if (i % 5 == 0) h->Set(h->b, -i);
        if (i % 10 == 0) {
            h->Set(h->label, "n" + std::to_string(i));
            Frame();
        }
    }
    Board* c = client.board();
    ASSERT_TRUE(realUntil([&] {
        return c->rpcs.size() >= 1000 && hostPlayer->commands.size() >= 1000 && c->a == h->a &&
               c->hooked == h->b && c->label == h->label;
    })) << c->rpcs.size()
        << " calls, " << hostPlayer->commands.size() << " commands";
    for (int i = 0; i < 20; ++i) Frame();  // duplicates would show now
    std::vector<std::int32_t> expected;
    for (int i = 1; i <= 1000; ++i) expected.push_back(i);
    EXPECT_EQ(c->rpcs, expected);
    EXPECT_EQ(hostPlayer->commands, expected);
    EXPECT_EQ(c->a, 999);
    EXPECT_EQ(c->hooked, -1000);
    EXPECT_EQ(c->label, "n1000");
}

// ---- coming back ----------------------------------------------------------------------------

// A device's transport that says no goodbye once its device is killed (a phone whose app is
// killed or loses its network says nothing; a program that ends cleanly does).
class Mortal final : public Transport {
  public:
    Mortal(std::unique_ptr<Transport> inner, std::shared_ptr<bool> killed)
        : inner_(std::move(inner)), killed_(std::move(killed)) {}
    bool Listen(std::uint16_t port, std::string* error) override {
        return inner_->Listen(port, error);
    }
    std::uint16_t LocalPort() const override { return inner_->LocalPort(); }
    PeerId Connect(const Address& a, std::string* error) override {
        return inner_->Connect(a, error);
    }
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override {
        return inner_->Send(peer, channel, data);
    }
    void Disconnect(PeerId peer, std::uint32_t code) override {
        if (!*killed_) inner_->Disconnect(peer, code);
    }
    bool Poll(Event& out) override { return inner_->Poll(out); }
    void Flush() override { inner_->Flush(); }
    std::string PeerName(PeerId peer) const override { return inner_->PeerName(peer); }

  private:
    std::unique_ptr<Transport> inner_;
    std::shared_ptr<bool> killed_;
};

// Devices that come and go: each is made and killed (its transport gone without a goodbye)
// by the test.
struct ComebackTest : ::testing::Test {
    std::shared_ptr<LoopbackHub> hub = MakeLoopbackHub();
    std::unique_ptr<Device> host, client;
    std::uint16_t port = 0;
    std::vector<ConnectionId> connected, rejoined, held, gone;
    std::shared_ptr<bool> hostKilled, clientKilled;

    void Kill(std::unique_ptr<Device>& d) {
        *(d == host ? hostKilled : clientKilled) = true;
        d.reset();
    }

    void SetUp() override { log::SetEcho(false); }
    void TearDown() override { log::SetEcho(true); }

    void StartHost(double hold) {
        host = std::make_unique<Device>();
        ASSERT_TRUE(host->rt.LoadSceneNow("Play"));
        NetSession& s = host->session;
        s.SetSeatHold(hold);
        s.onServerConnect = [this](ConnectionId c) { connected.push_back(c); };
        s.onServerRejoin = [this](ConnectionId c) { rejoined.push_back(c); };
        s.onServerSeatHeld = [this](ConnectionId c) { held.push_back(c); };
        s.onServerDisconnect = [this](ConnectionId c) { gone.push_back(c); };
        hostKilled = std::make_shared<bool>(false);
        auto t = std::make_unique<Mortal>(MakeLoopbackTransport(hub), hostKilled);
        ASSERT_TRUE(t->Listen(port, nullptr));
        port = t->LocalPort();
        s.StartHost(std::move(t));
    }
    std::unique_ptr<Device> Join(const std::string& token, double reconnect = 0) {
        auto d = std::make_unique<Device>();
        EXPECT_TRUE(d->rt.LoadSceneNow("Menu"));
        d->session.SetDeviceToken(token);
        d->session.SetReconnectWindow(reconnect);
        clientKilled = std::make_shared<bool>(false);
        EXPECT_TRUE(d->session.StartClient(
            std::make_unique<Mortal>(MakeLoopbackTransport(hub), clientKilled), {"127.0.0.1", port},
            nullptr));
        return d;
    }
    void Frame() {
        if (host) host->rt.RunFrame(1.0 / 60.0);
        if (client) client->rt.RunFrame(1.0 / 60.0);
    }
    bool Until(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i) Frame();
        return done();
    }
    bool ClientIn() {
        return client->session.isClient() && client->board() && client->board()->netId() != 0;
    }
    Player* HostPlayerOf(ConnectionId c) {
        for (Player* p : host->players())
            if (p->identity()->owner() == c) return p;
        return nullptr;
    }
};

TEST_F(ComebackTest, AKilledClientStartedAgainGetsItsSeatItsObjectsAndTheWholeState) {
    StartHost(30);
    client = Join("phone-A");
    ASSERT_TRUE(Until([&] { return ClientIn() && connected.size() == 2; }));
    const ConnectionId seat = connected.back();
    host->session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), seat);
    ASSERT_TRUE(Until([&] { return client->players().size() == 1; }));

    Kill(client);
    ASSERT_TRUE(Until([&] { return !held.empty(); }));
    EXPECT_EQ(held, std::vector<ConnectionId>{seat});
    EXPECT_TRUE(gone.empty()) << "a dropped device's seat waits for it";
    ASSERT_NE(HostPlayerOf(seat), nullptr) << "and so does what it owns";
    EXPECT_GT(host->session.heldSecondsLeft(), 29.0);
    // The match goes on without it.
    host->board()->Set(host->board()->a, 7);
    host->board()->Set(host->board()->label, std::string("round 2"));
    for (int i = 0; i < 30; ++i) Frame();

    client = Join("phone-A");
    ASSERT_TRUE(Until([&] { return ClientIn() && client->players().size() == 1; }));
    EXPECT_EQ(rejoined, std::vector<ConnectionId>{seat});
    EXPECT_EQ(connected.size(), 2u) << "a returning device is no new connection";
    EXPECT_TRUE(host->session.heldSeats().empty());
    EXPECT_TRUE(host->session.connectionRejoined(seat));
    EXPECT_TRUE(client->session.rejoined());
    EXPECT_EQ(client->session.clientConnectionId(), seat);
    EXPECT_EQ(client->board()->a, 7);
    EXPECT_EQ(client->board()->label, "round 2");
    Player* mine = client->players()[0];
    EXPECT_TRUE(mine->isOwned());
    mine->Count(5);
    ASSERT_TRUE(Until([&] { return !HostPlayerOf(seat)->commands.empty(); }));
    EXPECT_EQ(HostPlayerOf(seat)->commands, std::vector<std::int32_t>{5});
}

// Who may have a held seat, and when it goes.
TEST_F(ComebackTest, AHeldSeatIsOnlyForItsOwnDeviceAndOnlyForItsTime) {
    struct Case {
        const char* what;
        double hold;
        bool leaveOnPurpose;
        const char* comer;  // who connects after the drop ("" nobody)
        double waitSeconds;
        bool seatGoes;
    };
    const Case cases[] = {
        {"a stranger with another token", 30, false, "phone-B", 1, false},
        {"a device without a token", 30, false, "", 1, false},
        {"nobody, past the window", 2, false, nullptr, 2.5, true},
        {"a device that left on purpose", 30, true, nullptr, 0.2, true},
        {"a host that holds no seats", 0, false, nullptr, 0.2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        connected.clear();
        rejoined.clear();
        held.clear();
        gone.clear();
        client.reset();
        host.reset();
        port = 0;
        StartHost(k.hold);
        client = Join("phone-A");
        ASSERT_TRUE(Until([&] { return ClientIn() && connected.size() == 2; }));
        const ConnectionId seat = connected.back();
        host->session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), seat);
        ASSERT_TRUE(Until([&] { return client->players().size() == 1; }));
        if (k.leaveOnPurpose)
            client.reset();  // ends cleanly: says it is leaving
        else
            Kill(client);
        if (k.comer) client = Join(k.comer);
        for (int i = 0; i < static_cast<int>(k.waitSeconds * 60); ++i) Frame();
        EXPECT_TRUE(rejoined.empty());
        if (k.comer) {
            EXPECT_TRUE(client->session.isClient());
            EXPECT_FALSE(client->session.rejoined());
            EXPECT_NE(client->session.clientConnectionId(), seat);
            EXPECT_TRUE(client->players().empty() || !client->players()[0]->isOwned())
                << "nothing of the held seat is the stranger's";
        }
        EXPECT_EQ(gone == std::vector<ConnectionId>{seat}, k.seatGoes);
        EXPECT_EQ(HostPlayerOf(seat) == nullptr, k.seatGoes);
        EXPECT_EQ(host->session.heldSeats().empty(), k.seatGoes);
    }
}

TEST_F(ComebackTest, AClientThatLosesItsHostTriesTheAddressAgainAndTakesTheRestartedHostsState) {
    StartHost(30);
    client = Join("phone-A", 30);
    ASSERT_TRUE(Until([&] { return ClientIn() && connected.size() == 2; }));
    host->session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), connected.back());
    host->session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), kHostConnection);
    host->board()->Set(host->board()->a, 1);
    ASSERT_TRUE(Until([&] { return client->players().size() == 2 && client->board()->a == 1; }));
    std::string lost;
    client->session.onClientDisconnect = [&](const std::string& r) { lost = r; };
    std::string trying;
    client->session.onClientReconnecting = [&](const std::string& r) { trying = r; };

    Kill(host);
    ASSERT_TRUE(Until([&] { return client->session.reconnecting(); }));
    EXPECT_FALSE(trying.empty());
    EXPECT_TRUE(lost.empty()) << "the client waits for its host";
    EXPECT_EQ(client->players().size(), 2u) << "and keeps the table as it was meanwhile";
    for (int i = 0; i < 120; ++i) Frame();  // a few tries go nowhere

    // Started again from what it saved: the client's seat is kept for it, with its player.
    connected.clear();
    StartHost(30);
    const ConnectionId seat = host->session.ReserveSeat("phone-A", 30);
    GameObject* p = host->session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), seat);
    p->GetComponent<Player>()->score = 9;
    host->board()->Set(host->board()->a, 3);
    ASSERT_TRUE(Until([&] { return !rejoined.empty() && client->session.isClient(); }));
    EXPECT_EQ(rejoined, std::vector<ConnectionId>{seat});
    ASSERT_TRUE(Until([&] { return client->players().size() == 1; }))
        << "the player the restarted host no longer has is gone";
    EXPECT_FALSE(client->session.reconnecting());
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(client->board()->a, 3);
    EXPECT_EQ(client->players()[0]->score, 9);
    EXPECT_TRUE(client->players()[0]->isOwned());
}

TEST_F(ComebackTest, AClientWhoseHostNeverComesBackStopsAtTheEndOfItsWindow) {
    StartHost(30);
    client = Join("phone-A", 2);
    ASSERT_TRUE(Until([&] { return ClientIn(); }));
    std::string lost;
    client->session.onClientDisconnect = [&](const std::string& r) { lost = r; };
    Kill(host);
    ASSERT_TRUE(Until([&] { return client->session.reconnecting(); }));
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_TRUE(lost.empty());
    ASSERT_TRUE(Until([&] { return !lost.empty(); }, 120));
    EXPECT_FALSE(client->session.reconnecting());
    EXPECT_TRUE(client->players().empty());
    EXPECT_EQ(client->board()->netId(), 0u);
}

// ---- a raw peer that says what it likes ------------------------------------------------------

Bytes Packed(std::uint32_t v) {
    Bytes b;
    WriteStream s(b);
    SerializePacked(s, v);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Builds the greeting by hand: two bytes of protocol version, eight bytes of table hash, then a
// string. Numbers go low byte first, so a hash of 0x0102 becomes 02 01 and six zeros. Strings are
// written as length plus one and then the characters, hence 4 before "tes".
Bytes HelloBody(std::uint64_t hash) {
    Bytes b = {kProtocolVersion & 0xFF, kProtocolVersion >> 8};
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
    Bytes v = {4, 't', 'e', 's'};
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// Puts a bare transport on the same hub as the sessions, so a test can speak the protocol byte by
// byte. It can connect to the host as a client, or listen and play the host for the client
// session. The base class is built first, so `hub` exists when `raw` is made from it.
struct RawPeerTest : SessionTest {
    std::unique_ptr<Transport> raw = MakeLoopbackTransport(hub);
    // Send() needs this set: from Connect() when the raw side dials, or from the Connected event
    // when it listens.
    PeerId peer = kNoPeer;
    // Grows for the whole test and is not cleared between pumps, so a search also finds events
    // from earlier pumps.
    std::vector<Event> got;
    void Pump(int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            Frame();
            Event e;
            while (raw->Poll(e)) got.push_back(std::move(e));
        }
    }
    void Send(MessageType type, const Bytes& body) {
        raw->Send(peer, Channel::Reliable, FrameMessage(type, body));
    }
    bool Got(MessageType type) {
        // A framed message has a four-byte header with the type in its third byte. Shorter data is
        // skipped before that byte is read.
        for (const Event& e : got)
            if (e.type == Event::Type::Message && e.data.size() >= 4 &&
                e.data[2] == static_cast<std::uint8_t>(type))
                return true;
        return false;
    }
};

TEST_F(RawPeerTest, AHostRefusesAClientWithAnotherMessageTableAndSaysWhy) {
    StartHost();
    log::ClearRecent();
    peer = raw->Connect({"127.0.0.1", port}, nullptr);
    // One frame for the connection to come up before anything is sent on it.
    Pump(1);
    // Flipping a single bit is enough to make the hash differ from the host's.
    Send(MessageType::Hello, HelloBody(NetRegistry::Get().TableHash() ^ 1));
    Pump();
    ASSERT_TRUE(Got(MessageType::Refuse));
    std::string reason;
    for (const Event& e : got)
        if (e.type == Event::Type::Message && e.data[2] == 22)
            reason.assign(e.data.begin() + 5, e.data.end());
    EXPECT_NE(reason.find("different versions of the game"), std::string::npos) << reason;
    bool disconnected = false;
    for (const Event& e : got) disconnected |= e.type == Event::Type::Disconnected;
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(LogHas("Refused the connection"));
    EXPECT_EQ(ready.size(), 1u) << "only the host's own client";
}

TEST_F(RawPeerTest, APeerThatNeverSaysHelloIsClosed) {
    StartHost();
    log::ClearRecent();
    peer = raw->Connect({"127.0.0.1", port}, nullptr);
    Pump(60 * 9);  // nine seconds: still open
    bool closed = false;
    for (const Event& e : got) closed |= e.type == Event::Type::Disconnected;
    EXPECT_FALSE(closed);
    // 540 frames and then 120 make eleven simulated seconds, just past the ten-second limit, while
    // the first check fell just short of it.
    Pump(60 * 2);
    for (const Event& e : got) closed |= e.type == Event::Type::Disconnected;
    EXPECT_TRUE(closed);
    EXPECT_TRUE(LogHas("no hello within 10 s"));
}

TEST_F(RawPeerTest, AClientRefusedByTheHostSaysWhyAndStops) {
    ASSERT_TRUE(raw->Listen(0, nullptr));
    ASSERT_TRUE(client.rt.LoadSceneNow("Menu"));
    std::string reason;
    client.session.onClientDisconnect = [&](const std::string& r) { reason = r; };
    ASSERT_TRUE(client.session.StartClient(MakeLoopbackTransport(hub),
                                           {"127.0.0.1", raw->LocalPort()}, nullptr));
    Pump(2);
    // The listening side learns its peer from the Connected event, and must do so before it can
    // answer.
    for (const Event& e : got)
        if (e.type == Event::Type::Connected) peer = e.peer;
    ASSERT_TRUE(Got(MessageType::Hello));
    const std::string why = "the two devices run different versions of the game";
    // Sent before the disconnect so that the client has the text in hand when the link closes and
    // can report it as the reason.
    Send(MessageType::Refuse,
         Cat({Packed(static_cast<std::uint32_t>(why.size() + 1)), Bytes(why.begin(), why.end())}));
    raw->Disconnect(peer, kRefusedCode);
    Pump();
    EXPECT_EQ(reason, why);
    EXPECT_EQ(client.session.lastClientError(), why);
    EXPECT_FALSE(client.session.isClient());
}

TEST_F(RawPeerTest, MalformedCommandsAreDroppedWholeAndTheConnectionGoesOn) {
    StartHost();
    peer = raw->Connect({"127.0.0.1", port}, nullptr);
    Pump(1);
    Send(MessageType::Hello, HelloBody(NetRegistry::Get().TableHash()));
    Pump();
    ASSERT_TRUE(Got(MessageType::Welcome));
    // Completes the handshake by hand: hello, welcome, then the name of the loaded scene, with 5
    // for four letters plus one. The host counts the connection as ready only after this.
    Send(MessageType::SceneReady, {5, 'P', 'l', 'a', 'y'});
    Pump();
    ASSERT_EQ(ready.size(), 2u);
    GameObject* owned =
        host.session.Spawn(kPlayerTemplate, {}, glm::quat(1, 0, 0, 0), ready.back());
    Player* player = owned->GetComponent<Player>();
    const std::uint32_t target = player->netId();
    const std::uint32_t board = host.board()->netId();

    const Bytes good = Cat({Packed(kCmdCount.id), Packed(target), Packed(7)});
    std::vector<Bytes> bad;
    // Each proper prefix of a good command, from the empty body at n = 0 to the one lacking just
    // its last byte, so a body cut at any point must be refused.
    for (std::size_t n = 0; n < good.size(); ++n)
        bad.push_back(Bytes(good.begin(), good.begin() + n));
    bad.push_back(Cat({good, Bytes{0}}));                                    // a byte too many
    bad.push_back(Cat({Packed(0x12345678u), Packed(target), Packed(7)}));    // unknown id
    bad.push_back(Cat({Packed(kCmdCount.id), Packed(999), Packed(7)}));      // no such object
    bad.push_back(Cat({Packed(kCmdCount.id), Packed(board), Packed(7)}));    // wrong class
    bad.push_back(Cat({Packed(kCmdBoard.id), Packed(board), Packed(7)}));    // not the sender's
    bad.push_back(Cat({Packed(kRpcPlayer.id), Packed(target), Packed(7)}));  // a call, as command
    bad.push_back(Cat({Packed(kCmdCount.id), Packed(target), {0x80, 0x80, 0x80, 0x80, 0x80}}));
    // Drops are compared as a difference, so anything counted earlier doesn't matter.
    const long before = host.session.drops().total();
    for (const Bytes& b : bad) Send(MessageType::Command, b);
    // Headers that lie about the length, and one past the cap.
    Bytes lying = FrameMessage(MessageType::Command, good);
    // The header now promises one byte more than the message holds.
    lying[0] += 1;
    raw->Send(peer, Channel::Reliable, lying);
    // Too short even for a header.
    raw->Send(peer, Channel::Reliable, Bytes{0x01});
    Send(MessageType::Command, Bytes(kMaxNetMessageBytes, 0x01));
    Send(static_cast<MessageType>(77), good);
    Pump();
    EXPECT_TRUE(player->commands.empty());
    EXPECT_TRUE(host.board()->commands.empty());
    // Each bad message must count exactly once. The extra four are the lying header, the single
    // byte, the oversized body and the unknown type 77.
    EXPECT_EQ(host.session.drops().total() - before, static_cast<long>(bad.size()) + 4);

    // The very body whose prefixes were refused. The result must be a single 7, which also shows
    // that no earlier message was carried out late.
    Send(MessageType::Command, good);
    Pump();
    EXPECT_EQ(player->commands, std::vector<std::int32_t>{7}) << "the connection goes on";
}

TEST_F(RawPeerTest, MalformedMessagesFromAHostAreDroppedWhole) {
    ASSERT_TRUE(raw->Listen(0, nullptr));
    // Unlike in Join(), the client loads "Play" itself, so its board is there before any spawn
    // arrives and can be checked for unwanted changes.
    ASSERT_TRUE(client.rt.LoadSceneNow("Play"));
    ASSERT_TRUE(client.session.StartClient(MakeLoopbackTransport(hub),
                                           {"127.0.0.1", raw->LocalPort()}, nullptr));
    Pump(2);
    for (const Event& e : got)
        if (e.type == Event::Type::Connected) peer = e.peer;
    Send(MessageType::Welcome, Cat({Packed(2), {5, 'P', 'l', 'a', 'y'}}));
    Pump();
    ASSERT_TRUE(Got(MessageType::SceneReady));
    // The board as the host would spawn it: scene object 1, net id 10, its four fields.
    const Bytes pose = Cat({Bytes(12, 0), {0, 0, 0x80, 0x3F}, Bytes(12, 0)});  // w = 1
    const Bytes spawn = Cat({Packed(10),
                             Packed(0),
                             Packed(1),
                             {0},
                             pose,
                             Packed(1),
                             /*a*/ Packed(4),
                             /*b*/ Packed(5),
                             /*flag*/ {1},
                             /*label*/ {2, 'x'}});
    std::vector<std::pair<MessageType, Bytes>> bad;
    for (std::size_t n = 0; n < spawn.size(); ++n)
        bad.push_back({MessageType::Spawn, Bytes(spawn.begin(), spawn.begin() + n)});
    bad.push_back({MessageType::Spawn, Cat({spawn, {0}})});
    Bytes nanPose = spawn;
    // The pose starts at byte 4 because the four values before it take one byte each, so bytes 4
    // to 7 are the first float.
    for (int i = 4; i < 8; ++i) nanPose[i] = 0xFF;  // position x: a NaN
    bad.push_back({MessageType::Spawn, nanPose});
    // Complete and well formed, but it names scene object 9 while the scene's board is number 1.
    bad.push_back({MessageType::Spawn, Cat({Packed(10),
                                            Packed(0),
                                            Packed(9),
                                            {0},
                                            pose,
                                            Packed(1),
                                            Packed(4),
                                            Packed(5),
                                            {1},
                                            {2, 'x'}})});
    // Names template 33, which has not been registered; BuildPlay registers 5 alone.
    bad.push_back({MessageType::Spawn,
                   Cat({Packed(10), Packed(33), Packed(0), {0}, pose, Packed(1), Packed(0)})});
    for (auto& [type, body] : bad) Send(type, body);
    Pump();
    Board* b = client.board();
    EXPECT_EQ(b->netId(), 0u);
    // Some of the cut bodies hold the whole value of `a` and break off later, so a zero here shows
    // that fields are not applied until the full body has been read.
    EXPECT_EQ(b->a, 0);
    EXPECT_EQ(client.session.drops().total(), static_cast<long>(bad.size()));

    Send(MessageType::Spawn, spawn);
    Pump();
    ASSERT_EQ(b->netId(), 10u);
    EXPECT_EQ(b->a, 4);
    EXPECT_EQ(b->label, "x");

    const long before = client.session.drops().total();
    const Bytes rpc = Cat({Packed(kRpcCount.id), Packed(10), Packed(3)});
    std::vector<Bytes> badRpc;
    for (std::size_t n = 0; n < rpc.size(); ++n)
        badRpc.push_back(Bytes(rpc.begin(), rpc.begin() + n));
    badRpc.push_back(Cat({rpc, {1}}));
    badRpc.push_back(Cat({Packed(kRpcCount.id), Packed(11), Packed(3)}));   // no object 11
    badRpc.push_back(Cat({Packed(kRpcPlayer.id), Packed(10), Packed(3)}));  // wrong class
    badRpc.push_back(Cat({Packed(kCmdBoard.id), Packed(10), Packed(3)}));   // a command
    badRpc.push_back(Cat({Packed(kRpcLabel.id), Packed(10), {26}, Bytes(25, 'a'), Bytes(12, 0)}));
    for (const Bytes& m : badRpc) Send(MessageType::Rpc, m);
    // A state body is the net id, the component's index, a bit mask of changed fields, and then
    // the values of the marked fields in order.
    const std::vector<Bytes> badState = {
        Cat({Packed(10), Packed(0), {0x10}}),             // bit 16 of a four-field class
        Cat({Packed(10), Packed(1), {0x01}, Packed(1)}),  // a component it does not have
        Cat({Packed(10), Packed(0), {0x05}, Packed(1)}),  // a, then flag missing
        Cat({Packed(12), Packed(0), {0x01}, Packed(1)}),  // unknown object
    };
    for (const Bytes& m : badState) Send(MessageType::State, m);
    Send(MessageType::Destroy, Packed(99));
    Pump();
    EXPECT_TRUE(b->rpcs.empty());
    EXPECT_TRUE(b->labels.empty());
    EXPECT_EQ(b->a, 4) << "the delta with a and a missing flag applied nothing";
    // The one added is the destroy message for object 99, which the client doesn't have.
    EXPECT_EQ(client.session.drops().total() - before,
              static_cast<long>(badRpc.size() + badState.size() + 1));
    // The total less the suppressed drops is the number that reached the log, so a flood of bad
    // messages must not become a flood of lines.
    EXPECT_LE(client.session.drops().total() - client.session.drops().suppressed(), 100);

    Send(MessageType::Rpc, rpc);
    // The same mask as the refused delta, now with both values present: a becomes 8 and flag
    // false, while b and label are not mentioned.
    Send(MessageType::State, Cat({Packed(10), Packed(0), {0x05}, Packed(8), {0}}));
    Pump();
    EXPECT_EQ(b->rpcs, std::vector<std::int32_t>{3});
    EXPECT_EQ(b->a, 8);
}

TEST(DropLog, SaysAFewLinesASecondAndCountsTheRest) {
    log::SetEcho(false);
    log::ClearRecent();
    DropLog d;
    // All hundred drops fall within a tenth of a second, so they share one burst allowance and the
    // rest are just counted.
    for (int i = 0; i < 100; ++i) d.Drop(10.0 + i * 0.001, "dropped " + std::to_string(i));
    EXPECT_EQ(log::Recent().size(), static_cast<std::size_t>(DropLog::kBurst));
    EXPECT_EQ(d.suppressed(), 100 - DropLog::kBurst);
    // A second and a half after the first drop, lines are allowed again, and this one also reports
    // how many were held back: 95 of the hundred.
    d.Drop(11.5, "later");
    EXPECT_NE(log::Recent().back().find("95 more dropped"), std::string::npos)
        << log::Recent().back();
    EXPECT_EQ(d.total(), 101);
    log::SetEcho(true);
}

}  // namespace
