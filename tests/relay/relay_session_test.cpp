// A networked match through the relay on 127.0.0.1, over a bad link on every receiving end
// (5 % loss, 100 ± 30 ms, 2 % duplicates): remote calls and commands arrive exactly once and
// in order, and synchronised fields reach the host's values.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/net/net_sim.h"
#include "platform/net/session.h"
#include "platform/runtime/runtime.h"
#include "relay_fixture.h"

namespace {

using namespace platform;
using namespace platform::net;

// Rpcs carry the host's calls to the clients and commands carry a client's calls to the host, so
// the two together load the relay in both directions.
inline constexpr Rpc<std::int32_t> kRpcTick{0x7E571001u, "RpcTick"};
inline constexpr Command<std::int32_t> kCmdTick{0x7E571002u, "CmdTick"};

// `ticks` is left out of Fields on purpose of comparison: it grows only when RpcTick runs, so it
// records exactly which calls arrived and in what order, while `score` and `name` travel as
// synchronised state.
class Table : public NetBehaviour<Table> {
  public:
    static constexpr const char* kNetClass = "RelayTestTable";
    std::int32_t score = 0;
    std::string name;
    std::vector<std::int32_t> ticks;
    template <class V>
    void Fields(V& v) {
        v.Sync("score", score);
        v.Sync("name", name);
    }
    static void NetMessages(MessageTable<Table>& t) { t.Add(kRpcTick, &Table::RpcTick); }
    void RpcTick(std::int32_t n) { ticks.push_back(n); }
    // Sends without touching `ticks`, so even the host's own list is filled only by calls that
    // come back through its local client.
    void Tick(std::int32_t n) { SendRpc(kRpcTick, n); }
    template <class T, class U>
    void Set(T& f, U v) {
        SetSyncVar(f, v);
    }
};

// The reverse of Table: the guest's copy sends, and CmdTick records on the host's copy. Fields is
// empty because a hand has no state to synchronise.
class Hand : public NetBehaviour<Hand> {
  public:
    static constexpr const char* kNetClass = "RelayTestHand";
    std::vector<std::int32_t> ticks;
    template <class V>
    void Fields(V&) {}
    static void NetMessages(MessageTable<Hand>& t) { t.Add(kCmdTick, &Hand::CmdTick); }
    void CmdTick(std::int32_t n) { ticks.push_back(n); }
    void Tick(std::int32_t n) { SendCommand(kCmdTick, n); }
};

/// The session owns its transport; the matchmaker client owns the match link. This lends it.
class Lent final : public Transport {
  public:
    explicit Lent(Transport& t) : t_(t) {}
    bool Listen(std::uint16_t port, std::string* error) override { return t_.Listen(port, error); }
    std::uint16_t LocalPort() const override { return t_.LocalPort(); }
    PeerId Connect(const Address& a, std::string* error) override { return t_.Connect(a, error); }
    bool Send(PeerId p, Channel c, std::span<const std::uint8_t> d) override {
        return t_.Send(p, c, d);
    }
    void Disconnect(PeerId p, std::uint32_t code) override { t_.Disconnect(p, code); }
    bool Poll(Event& out) override { return t_.Poll(out); }
    void Flush() override { t_.Flush(); }
    std::string PeerName(PeerId p) const override { return t_.PeerName(p); }

  private:
    // Borrowed, so the matchmaker client has to outlive the session. The test declares both
    // clients before the devices, and locals are destroyed in reverse order.
    Transport& t_;
};

// Runs on host and guest alike. Both sides need the same scene id (1) and spawn number (3), since
// those numbers are how one device's objects are matched with the other's.
void BuildTable(Runtime& rt) {
    GameObject* table = rt.world().CreateObject("Table");
    table->AddComponent<NetworkIdentity>()->sceneId = 1;
    table->AddComponent<Table>();
    GameObject* hand = rt.world().CreateTemplate("Hand");
    hand->AddComponent<NetworkIdentity>();
    hand->AddComponent<Hand>();
    NetSession::Of(rt)->RegisterSpawnable(3, hand);
}

// Member order matters: the session is built on `rt` and has to exist before the constructor loads
// the scene, because BuildTable looks it up with NetSession::Of.
struct Device {
    Runtime rt;
    NetSession session{rt};
    Device() {
        // The classes are registered before the scene that creates them is loaded.
        RegisterNetClass<Table>();
        RegisterNetClass<Hand>();
        rt.scenes().Register("Table", 1, BuildTable);
        rt.LoadSceneNow("Table");
    }
    Table* table() { return rt.world().FindObjectOfType<Table>(); }
    std::vector<Hand*> hands() { return rt.world().FindObjectsOfType<Hand>(); }
};

TEST(RelaySession, CallsArriveOnceInOrderAndFieldsConvergeThroughTheRelayOverABadLink) {
    log::SetEcho(false);
    std::string error;
    const NetSimConfig bad = *ParseNetSim("loss=5,delay=100,jitter=30,dup=2,seed=11", &error);
    relaytest::RelayUnderTest relay({}, bad);
    // The relay keeps seed 11 and each client gets its own, so the three ends don't lose and delay
    // packets in the same pattern.
    NetSimConfig hostSim = bad, guestSim = bad;
    hostSim.seed = 12;
    guestSim.seed = 13;
    auto hostMM = relay.Client(hostSim);
    auto guestMM = relay.Client(guestSim);
    std::uint64_t matchId = 0;
    relaytest::Answer<> created, joined;
    hostMM->CreateMatch({.name = "player #123"}, [&](relaytest::Status s, std::uint64_t id) {
        created.done = true;
        created.status = s;
        matchId = id;
    });
    // Far more than the default three seconds, because the connection and the request themselves
    // have to get through the loss and delay.
    ASSERT_TRUE(relay.Until(
        {hostMM.get()}, [&] { return created.done; }, 20000));
    ASSERT_EQ(created.status, relaytest::Status::Ok);
    guestMM->JoinMatch({.matchId = matchId}, [&](relaytest::Status s, std::uint64_t) {
        joined.done = true;
        joined.status = s;
    });
    ASSERT_TRUE(relay.Until(
        {hostMM.get(), guestMM.get()}, [&] { return joined.done; }, 20000));
    ASSERT_EQ(joined.status, relaytest::Status::Ok);

    Device host, guest;
    std::vector<ConnectionId> ready;
    host.session.onServerReady = [&](ConnectionId c) { ready.push_back(c); };
    host.session.StartHost(std::make_unique<Lent>(hostMM->Match()));
    guest.session.StartClient(std::make_unique<Lent>(guestMM->Match()));

    // One deadline for the whole test, not a fresh 90 seconds per phase.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Each pass moves the relay, then both links, then one frame on each device. The final done()
    // is evaluated again, so a condition met in the last pass still counts.
    auto until = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            relay.server->Step(0);
            hostMM->Poll();
            guestMM->Poll();
            host.rt.RunFrame(1.0 / 60.0);
            guest.rt.RunFrame(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // Two connections become ready, the host's local client and the guest. A non-zero netId shows
    // that the guest's own copy of the table has been tied to the host's.
    ASSERT_TRUE(until([&] { return ready.size() == 2 && guest.table()->netId() != 0; }))
        << guest.session.lastClientError();
    // The last connection to become ready is taken as the guest and made the owner, so that the
    // guest can send commands from this hand. The quaternion is the identity, with w first.
    host.session.Spawn(3, {}, glm::quat(1, 0, 0, 0), ready.back());
    ASSERT_TRUE(until([&] { return guest.hands().size() == 1; }));
    Hand* guestHand = guest.hands()[0];
    Hand* hostHand = host.hands()[0];
    Table* h = host.table();
    Table* g = guest.table();
    // Frames run only at every 25th step, so calls pile up in bursts of 25 in each direction.
    // Several score writes fall between two frames, and only the last value has to arrive: 1000 *
    // 10 = 10000, and 1000 / 25 gives "round 40".
    for (int i = 1; i <= 1000; ++i) {
        h->Tick(i);
        guestHand->Tick(i);
        if (i % 4 == 0) h->Set(h->score, i * 10);
        if (i % 25 == 0) {
            h->Set(h->name, "round " + std::to_string(i / 25));
            host.rt.RunFrame(1.0 / 60.0);
            guest.rt.RunFrame(1.0 / 60.0);
        }
    }
    // Waiting for at least 1000 lets a surplus call through to the exact comparison below, which
    // then shows what was repeated.
    ASSERT_TRUE(until([&] {
        return g->ticks.size() >= 1000 && hostHand->ticks.size() >= 1000 && g->score == h->score &&
               g->name == h->name;
    })) << g->ticks.size()
        << " calls, " << hostHand->ticks.size() << " commands";
    int settle = 0;  // a few more frames: duplicates would show now
    // The counter is false for 1 to 200, which gives 200 more passes while time remains.
    until([&] { return ++settle > 200; });
    std::vector<std::int32_t> expected;
    for (int i = 1; i <= 1000; ++i) expected.push_back(i);
    // Comparing whole lists catches a lost, repeated or reordered call alike.
    EXPECT_EQ(g->ticks, expected);
    EXPECT_EQ(h->ticks, expected) << "the host's own screen, through its local client";
    EXPECT_EQ(hostHand->ticks, expected);
    EXPECT_EQ(g->score, 10000);
    EXPECT_EQ(g->name, "round 40");
    log::SetEcho(true);
}

}  // namespace
