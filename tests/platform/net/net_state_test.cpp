// The match's synchronised state in its two forms, with the game's own field lists, and
// the message table's fixed values.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_messages.h"
#include "platform/net/loopback.h"
#include "platform/net/session.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform::net;
using Bytes = std::vector<std::uint8_t>;

// Classes with the fields and hooks the match's classes have.
class Controller : public NetBehaviour<Controller> {
  public:
    static constexpr const char* kNetClass = "TestStateController";
    bool p1Turn = false, p2Turn = false, nextTurn = false;
    std::int32_t p1Score = 0, p2Score = 0, maxCombo = 0, p1Level = 1, p2Level = 1;
    bool p1Collide = false;
    std::vector<std::int32_t> hook1, hook2;
    void OnScore1PChanged(std::int32_t v) { hook1.push_back(v); }
    void OnScore2PChanged(std::int32_t v) { hook2.push_back(v); }
    void OnP1TurnChanged(bool v) { p1Turn = v; }
    void OnP2TurnChanged(bool v) { p2Turn = v; }
    void OnNextTurnChanged(bool v) { nextTurn = v; }
    template <class V>
    void Fields(V& v) {
        netmsg::PeerGameControllerSync(*this, v);
        v.Local("p1Collide", p1Collide);
    }
    template <class T, class U>
    void Set(T& f, U v) {
        SetSyncVar(f, v);
    }
};

class Pawn : public NetBehaviour<Pawn> {
  public:
    static constexpr const char* kNetClass = "TestStatePawn";
    std::string pawnName;
    std::vector<std::string> renamed;
    void OnNameChanged(std::string v) { renamed.push_back(v); }
    template <class V>
    void Fields(V& v) {
        netmsg::PeerPawnSync(*this, v);
    }
};

// A hook that assigns its own field through the setter, as a label refresh might.
class Echo : public NetBehaviour<Echo> {
  public:
    static constexpr const char* kNetClass = "TestStateEcho";
    std::int32_t score = 0;
    int calls = 0;
    void OnScore(std::int32_t v) {
        ++calls;
        SetSyncVar(score, v);
    }
    template <class V>
    void Fields(V& v) {
        v.Sync("score", score, &Echo::OnScore);
    }
    void Set(std::int32_t v) { SetSyncVar(score, v); }
};

template <class T>
Bytes Write(T& b, bool initial, bool* changed = nullptr) {
    Bytes out;
    WriteStream s(out);
    const bool c = b.WriteState(s, initial);
    if (changed) *changed = c;
    return out;
}

struct StateTest : ::testing::Test {
    platform::Runtime rt;
    template <class T>
    T* Make() {
        return rt.world().CreateObject("obj")->AddComponent<T>();
    }
};

TEST_F(StateTest, TheDeltaCarriesTheMaskOnceThenTheDirtyFieldsInBitOrder) {
    auto* c = Make<Controller>();
    c->p2Level = 2;
    c->p2Score = 300;
    c->SetDirtyBits(128 | 16);
    bool changed = false;
    // Mask 144, then p2Score (300) and p2Level (2).
    EXPECT_EQ(Write(*c, false, &changed), (Bytes{0x90, 0x01, 0xAC, 0x02, 0x02}));
    EXPECT_TRUE(changed);
}

TEST_F(StateTest, NothingDirtyIsTheMaskZeroAloneAndNoChange) {
    bool changed = true;
    auto* c = Make<Controller>();
    EXPECT_EQ(Write(*c, false, &changed), Bytes{0x00});
    EXPECT_FALSE(changed);
    auto* p = Make<Pawn>();  // a single field: the mask is written all the same
    changed = true;
    EXPECT_EQ(Write(*p, false, &changed), Bytes{0x00});
    EXPECT_FALSE(changed);
    p->pawnName = "PawnEnemy3";
    p->SetDirtyBits(1);
    EXPECT_EQ(Write(*p, false, &changed),
              (Bytes{0x01, 11, 'P', 'a', 'w', 'n', 'E', 'n', 'e', 'm', 'y', '3'}));
    EXPECT_TRUE(changed);
}

TEST_F(StateTest, TheInitialFormIsEveryFieldInDeclarationOrderWithoutAMask) {
    auto* c = Make<Controller>();
    c->p2Turn = true;
    c->p1Score = 200;
    c->maxCombo = -1;
    c->SetDirtyBits(0xFF);  // dirty bits do not matter to it
    EXPECT_EQ(Write(*c, true), (Bytes{0x00, 0x01, 0x00, 0xC8, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0x0F, 0x01, 0x01}));
    auto* copy = Make<Controller>();
    const Bytes initial = Write(*c, true);
    ReadStream r(initial);
    ASSERT_TRUE(copy->ReadState(r, true, true));
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(copy->p2Turn);
    EXPECT_EQ(copy->p1Score, 200) << "the initial form stores even a field with a hook";
    EXPECT_EQ(copy->maxCombo, -1);
    EXPECT_TRUE(copy->hook1.empty()) << "no hook runs for the initial form";
}

TEST_F(StateTest, ADeltaCallsTheHookInsteadOfStoring) {
    auto* c = Make<Controller>();
    const Bytes delta = {0x98, 0x01, 0xAC, 0x02, 0x05, 0x03};  // p1Score, p2Score, p2Level
    ReadStream r(delta);
    ASSERT_TRUE(c->ReadState(r, false, true));
    EXPECT_EQ(c->hook1, std::vector<std::int32_t>{300});
    EXPECT_EQ(c->hook2, std::vector<std::int32_t>{5});
    EXPECT_EQ(c->p1Score, 0) << "the client's copy keeps its value";
    EXPECT_EQ(c->p2Score, 0);
    EXPECT_EQ(c->p2Level, 3);
    auto* p = Make<Pawn>();
    const Bytes rename = {0x01, 0x03, 'P', '1'};
    ReadStream r2(rename);
    ASSERT_TRUE(p->ReadState(r2, false, true));
    EXPECT_EQ(p->renamed, std::vector<std::string>{"P1"});
    EXPECT_EQ(p->pawnName, "");
}

TEST_F(StateTest, AMalformedDeltaIsRefusedAtEveryCutAndAppliesNothing) {
    auto* c = Make<Controller>();
    const Bytes good = {0xFF, 0x01, 0x01, 0x00, 0x01, 0xAC, 0x02, 0x05, 0x07, 0x02, 0x03};
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        ReadStream check(std::span<const std::uint8_t>(good).first(n));
        EXPECT_FALSE(c->ReadState(check, false, false));
    }
    ReadStream whole(good);
    EXPECT_TRUE(c->ReadState(whole, false, false));
    EXPECT_TRUE(whole.atEnd());
    EXPECT_FALSE(c->p1Turn) << "checking applies nothing";
    EXPECT_TRUE(c->hook1.empty());
    const std::vector<Bytes> bad = {
        {0x80, 0x02},        // bit 256: the class has eight fields
        {0x01, 0x02},        // a boolean of 2
        {0x08, 0x80},        // a score cut short
        {0x01, 0x00, 0x00},  // (this one reads; the bytes left over are the caller's check)
    };
    for (std::size_t i = 0; i + 1 < bad.size(); ++i) {
        ReadStream r(bad[i]);
        EXPECT_FALSE(c->ReadState(r, false, false)) << i;
    }
    ReadStream left(bad.back());
    EXPECT_TRUE(c->ReadState(left, false, false));
    EXPECT_FALSE(left.atEnd());
}

// ---- the host's setter ---------------------------------------------------------------------

struct HostTest : StateTest {
    NetSession session{rt};
    void Host(bool localClient) {
        auto t = MakeLoopbackTransport(MakeLoopbackHub());
        ASSERT_TRUE(t->Listen(0, nullptr));
        session.StartHost(std::move(t), localClient);
    }
    template <class T>
    T* Spawned() {
        platform::GameObject* o = rt.world().CreateObject("scene object");
        o->AddComponent<NetworkIdentity>()->sceneId = 7;
        T* b = o->AddComponent<T>();
        return b;
    }
};

TEST_F(HostTest, TheSetterRunsTheHookWhenTheLocalClientRunsThenStoresAndMarksAChange) {
    auto* c = Spawned<Controller>();
    Host(true);
    ASSERT_TRUE(session.localClientActive());
    ASSERT_TRUE(c->isServer());
    c->Set(c->p1Score, 100);
    EXPECT_EQ(c->hook1, std::vector<std::int32_t>{100});
    EXPECT_EQ(c->p1Score, 100);
    EXPECT_EQ(c->dirtyBits(), 8u);
    c->ClearDirtyBits();
    c->Set(c->p1Score, 100);  // the same value: the hook runs, nothing is dirty
    EXPECT_EQ(c->hook1.size(), 2u);
    EXPECT_EQ(c->dirtyBits(), 0u);
    c->Set(c->p2Level, 2);
    c->Set(c->p2Score, 50);
    EXPECT_EQ(c->dirtyBits(), 144u);
}

TEST_F(HostTest, WithoutALocalClientNoHookRuns) {
    auto* c = Spawned<Controller>();
    Host(false);
    c->Set(c->p1Score, 100);
    EXPECT_TRUE(c->hook1.empty());
    EXPECT_EQ(c->p1Score, 100);
    EXPECT_EQ(c->dirtyBits(), 8u);
}

TEST_F(HostTest, AHookThatAssignsItsOwnFieldDoesNotCallItselfAgain) {
    auto* e = Spawned<Echo>();
    Host(true);
    e->Set(5);
    EXPECT_EQ(e->calls, 1);
    EXPECT_EQ(e->score, 5);
    EXPECT_EQ(e->dirtyBits(), 1u);
}

TEST_F(StateTest, OffTheNetworkTheSetterOnlyStores) {
    auto* c = Make<Controller>();
    c->Set(c->p1Score, 100);
    EXPECT_EQ(c->p1Score, 100);
    EXPECT_TRUE(c->hook1.empty());
    EXPECT_EQ(c->dirtyBits(), 0u) << "a client's own assignment is never sent";
}

// ---- the table -------------------------------------------------------------------------------

TEST(NetMessages, IdentifiersAreTheSignedNumbersBothDevicesShare) {
    struct Id {
        std::uint32_t id;
        std::int32_t asSigned;
    };
    const std::vector<Id> ids = {
        {netmsg::kCmdPushPawn.id, -1839581937},
        {netmsg::kCmdEndGame.id, -848779529},
        {netmsg::kCmdSendNameToServer.id, -430713401},
        {netmsg::kRpcComboCheck.id, 581235878},
        {netmsg::kRpcEndRound.id, -583162625},
        {netmsg::kRpcNextLevel.id, -1274980795},
        {netmsg::kRpcEndGame.id, 1920509537},
        {netmsg::kRpcPlayAnimation.id, -1467857244},
        {netmsg::kRpcPlayAnimationOthers.id, 605424423},
        {netmsg::kRpcSetRank.id, -2145816510},
        {netmsg::kRpcPlacePawn.id, -38180144},
    };
    for (const Id& i : ids) EXPECT_EQ(static_cast<std::int32_t>(i.id), i.asSigned);
}

}  // namespace
