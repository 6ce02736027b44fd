// The layer's lobby over the in-process transport: seats, ready flags, the switch of both
// devices to the play scene with a player object each, a full match, and the way back.
#include "platform/net/lobby.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/net/loopback.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;
using namespace platform::net;
using Bytes = std::vector<std::uint8_t>;

// Both sides of a connection must give a template the same number. Here they do, because every
// Device registers its templates through the same constructor and scene loaders.
constexpr std::uint32_t kLobbyPlayerTemplate = 20;
constexpr std::uint32_t kGamePlayerTemplate = 21;

// A lobby player with one synced field. The hooks store what they are called with, so a test can
// count the calls or compare them after some frames have run.
class LobbyPlayer : public NetBehaviour<LobbyPlayer, NetworkLobbyPlayer> {
  public:
    static constexpr const char* kNetClass = "TestLobbyPlayer";
    std::string playerName;
    std::vector<std::string> names;
    int entered = 0;
    std::vector<bool> readies;
    void OnMyName(std::string n) { names.push_back(n); }
    template <class V>
    void Fields(V& v) {
        // The name is written after the base class's own state: slot first, then the ready flag,
        // as the byte test at the end shows.
        v.Sync("playerName", playerName, &LobbyPlayer::OnMyName);
    }
    void OnClientEnterLobby() override { ++entered; }
    void OnClientReady(bool r) override { readies.push_back(r); }
    // Assigning through SetSyncVar is what makes a change count for the next delta. On the host
    // the name reaches the client; on a client the new value stays local.
    void Name(const std::string& n) { SetSyncVar(playerName, n); }
};

// Has no synced fields: the tests need only its presence on each device and its owner.
class GamePlayer : public NetBehaviour<GamePlayer> {
  public:
    static constexpr const char* kNetClass = "TestGamePlayer";
    template <class V>
    void Fields(V&) {}
};

// Turns the lobby callbacks into one ordered list of strings, so a test can compare a whole
// sequence or just the last entry; losing connection 2 gives "disconnect 2".
class Lobby : public Behaviour<Lobby, NetworkLobbyManager> {
  public:
    std::vector<std::string> events;
    void OnLobbyServerConnect(ConnectionId c) override {
        events.push_back("connect " + std::to_string(c));
    }
    void OnLobbyServerDisconnect(ConnectionId c) override {
        events.push_back("disconnect " + std::to_string(c));
    }
    void OnLobbyClientConnect() override { events.push_back("client connect"); }
    void OnLobbyClientDisconnect(const std::string& r) override {
        events.push_back("client disconnect: " + r);
    }
    void OnLobbyClientSceneChanged(const std::string& s) override {
        events.push_back("scene " + s);
    }
    void OnLobbyStopHost() override { events.push_back("stop host"); }
};

struct Device {
    Runtime rt;
    // Declared after rt because members are initialised in declaration order and the session takes
    // the runtime. Destruction runs the other way, so the session goes first.
    NetSession session{rt};
    // Not owned: the component sits on an object in rt's world. Tests go on using this pointer
    // after scene switches.
    Lobby* lobby = nullptr;
    Device() {
        // Runs again for each Device in the process, so registering a class twice has to be
        // harmless.
        RegisterNetClass<LobbyPlayer>();
        RegisterNetClass<GamePlayer>();
        rt.scenes().Register("MainMenu", 1, [](Runtime& r) { r.world().CreateObject("menu"); });
        // The game player's template is made and registered while this scene loads, so a device
        // can spawn one only once its own switch has got that far. The loader captures nothing and
        // finds the session through the runtime.
        rt.scenes().Register("Multiplayer", 2, [](Runtime& r) {
            GameObject* t = r.world().CreateTemplate("GamePlayer");
            t->AddComponent<NetworkIdentity>();
            t->AddComponent<GamePlayer>();
            NetSession::Of(r)->RegisterSpawnable(kGamePlayerTemplate, t);
        });
        GameObject* t = rt.world().CreateTemplate("LobbyPlayer");
        t->AddComponent<NetworkIdentity>();
        t->AddComponent<LobbyPlayer>();
        // Made outside any scene loader, so it must be kept explicitly: the load at the end of
        // this constructor and the later switch to the play scene would otherwise drop a template
        // that is still registered.
        rt.world().KeepAcrossLoads(t);
        session.RegisterSpawnable(kLobbyPlayerTemplate, t, true);
        lobby = rt.world().CreateObject("Lobby")->AddComponent<Lobby>();
        lobby->lobbyPlayerTemplate = kLobbyPlayerTemplate;
        lobby->gamePlayerTemplate = kGamePlayerTemplate;
        rt.LoadSceneNow("MainMenu");
    }
    std::vector<LobbyPlayer*> players() { return rt.world().FindObjectsOfType<LobbyPlayer>(); }
    // Null until the device's own player has arrived, so callers on a client wait for it before
    // using the result.
    LobbyPlayer* mine() {
        for (LobbyPlayer* p : players())
            if (p->isOwned()) return p;
        return nullptr;
    }
    std::vector<GamePlayer*> gamePlayers() { return rt.world().FindObjectsOfType<GamePlayer>(); }
};

struct LobbyTest : ::testing::Test {
    // One hub per test: transports made from it can reach each other, and no test sees another's
    // listeners.
    std::shared_ptr<LoopbackHub> hub = MakeLoopbackHub();
    Device host, client;
    std::uint16_t port = 0;
    void SetUp() override { log::SetEcho(false); }
    void TearDown() override { log::SetEcho(true); }
    void Frame(std::vector<Device*> devices) {
        for (Device* d : devices) d->rt.RunFrame(1.0 / 60.0);
    }
    // Tests the condition before the first frame and once more after the last. The default 600
    // frames are ten simulated seconds. An empty list means host and client; a third device has to
    // be listed or it never advances.
    bool Until(const std::function<bool()>& done, std::vector<Device*> devices = {},
               int frames = 600) {
        if (devices.empty()) devices = {&host, &client};
        for (int i = 0; i < frames && !done(); ++i) Frame(devices);
        return done();
    }
    void Host() {
        auto t = MakeLoopbackTransport(hub);
        ASSERT_TRUE(t->Listen(0, nullptr));
        // Listening on port 0 lets the transport choose, so the number is read back here, before
        // the transport is moved into the lobby. Join depends on it, so Host has to run first.
        port = t->LocalPort();
        host.lobby->StartHost(std::move(t));
    }
    void Join(Device& d) {
        ASSERT_TRUE(d.lobby->StartClient(MakeLoopbackTransport(hub), {"127.0.0.1", port}, nullptr));
    }
};

TEST_F(LobbyTest, TwoReadyPlayersTakeBothDevicesToThePlaySceneWithAPlayerObjectEach) {
    Host();
    ASSERT_EQ(host.players().size(), 1u) << "the host's own lobby player, at once";
    host.mine()->Name("player #123");
    host.mine()->SendReadyToBeginMessage();  // the host is ready as soon as it is there
    Join(client);
    // The count alone is not enough: the next line dereferences mine(), so ownership must have
    // arrived too.
    ASSERT_TRUE(Until([&] { return client.players().size() == 2 && client.mine(); }));
    LobbyPlayer* theirs = client.mine();
    EXPECT_EQ(theirs->slot(), 1u);
    EXPECT_TRUE(host.lobby->lobbyPlayers()[0]->readyToBegin());
    EXPECT_EQ(static_cast<LobbyPlayer*>(client.lobby->lobbyPlayers()[0])->playerName,
              "player #123");
    theirs->Name("player #456");  // a client's own assignment stays its own
    // The condition never holds, so this simply runs five frames, time for the client's name to
    // reach the host if it were sent.
    Until([] { return false; }, {}, 5);
    EXPECT_EQ(static_cast<LobbyPlayer*>(host.lobby->lobbyPlayers()[1])->playerName, "");
    EXPECT_EQ(theirs->entered, 1);
    // One ready player out of two does not start the match.
    EXPECT_EQ(host.rt.activeScene().name, "MainMenu");

    theirs->SendReadyToBeginMessage();
    // The devices finish loading and spawning in different frames, so all four conditions are
    // awaited together.
    ASSERT_TRUE(Until([&] {
        return host.rt.activeScene().name == "Multiplayer" &&
               client.rt.activeScene().name == "Multiplayer" && host.gamePlayers().size() == 2 &&
               client.gamePlayers().size() == 2;
    }));
    int ownedOnHost = 0, ownedOnClient = 0;
    // Each device sees both objects but owns one; adding the bools counts the owned ones.
    for (GamePlayer* p : host.gamePlayers()) ownedOnHost += p->isOwned();
    for (GamePlayer* p : client.gamePlayers()) ownedOnClient += p->isOwned();
    EXPECT_EQ(ownedOnHost, 1);
    EXPECT_EQ(ownedOnClient, 1);
    EXPECT_EQ(client.players().size(), 2u) << "lobby players stay through the switch";
    EXPECT_EQ(client.lobby->events,
              (std::vector<std::string>{"client connect", "scene Multiplayer"}));
    EXPECT_TRUE(client.players()[0]->readyToBegin());

    // The host goes: the client is told and both are back in the lobby scene, seats empty.
    host.lobby->StopHost();
    ASSERT_TRUE(Until([&] {
        return client.rt.activeScene().name == "MainMenu" &&
               host.rt.activeScene().name == "MainMenu";
    }));
    EXPECT_TRUE(client.players().empty());
    EXPECT_TRUE(host.players().empty());
    // Finding the prefix at position 0 means "starts with"; the reason after it is left open.
    EXPECT_EQ(client.lobby->events.back().rfind("client disconnect", 0), 0u);
    EXPECT_EQ(host.lobby->events.back(), "stop host");
}

TEST_F(LobbyTest, AThirdDeviceIsTurnedAwayFromAFullMatch) {
    Device third;
    Host();
    Join(client);
    ASSERT_TRUE(Until([&] { return client.players().size() == 2; }));
    std::string reason;
    // Set before joining so the refusal cannot be missed. A non-empty reason also ends the wait
    // below.
    third.session.onClientDisconnect = [&](const std::string& r) { reason = r; };
    Join(third);
    ASSERT_TRUE(Until([&] { return !reason.empty(); }, {&host, &client, &third}));
    EXPECT_EQ(reason, "the match is full");
    EXPECT_EQ(host.players().size(), 2u);
}

TEST_F(LobbyTest, ALeavingClientFreesItsSeat) {
    Host();
    Join(client);
    ASSERT_TRUE(Until([&] { return host.players().size() == 2; }));
    client.lobby->StopClient();
    ASSERT_TRUE(Until([&] { return host.players().size() == 1; }));
    EXPECT_EQ(host.lobby->events.back(), "disconnect 2");
    EXPECT_TRUE(client.players().empty());
}

TEST_F(LobbyTest, TheLobbyPlayersStateComesFirstInBothForms) {
    Host();
    LobbyPlayer* p = host.mine();
    p->Name("ab");
    Bytes initial, delta;
    WriteStream wi(initial), wd(delta);
    p->WriteState(wi, true);
    EXPECT_EQ(initial, (Bytes{0x00, 0x00, 0x03, 'a', 'b'}));  // slot 0, not ready, the name
    // Forgets the change made by Name, so the next delta starts with nothing to report.
    p->ClearDirtyBits();
    // The result tells whether anything changed, not whether bytes were written: slot and ready
    // flag go out even in an unchanged delta.
    EXPECT_FALSE(p->WriteState(wd, false)) << "nothing changed";
    EXPECT_EQ(delta, (Bytes{0x00, 0x00, 0x00}));  // slot, ready, then the mask 0
    p->SendReadyToBeginMessage();
    // Emptied so the comparison below sees this write alone.
    delta.clear();
    WriteStream wd2(delta);
    EXPECT_TRUE(p->WriteState(wd2, false)) << "the ready flag is a change";
    // The ready flag is now 1 while the mask stays 0, because the mask covers the synced fields
    // and the name did not change.
    EXPECT_EQ(delta, (Bytes{0x00, 0x01, 0x00}));
}

}  // namespace
