// The host never trusts the client: a hostile client, a raw connection in this test that
// says what it likes through the networking layer, sends flicks out of turn, of the host's
// pawns, while the board settles, with absurd or broken forces, the end of the game, and
// oversized names. None changes the host's game, and each is logged.
//
// And the match never stops with a player unable to flick: a flick of a pawn that has just
// left the board on the host (the player's view was behind) is answered with another pick
// (within a cap), a pick whose pawn leaves the board goes with it, a side whose last pawn
// tips over the edge in its turn or just before it opens loses the round at once, and a pawn
// that came to rest under the other side's pawn can still be picked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "bots/net_match.h"
#include "net/lobby.h"
#include "net/peer_game_controller.h"
#include "net/peer_pawn.h"
#include "net/peer_player.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/session.h"
#include "platform/net/wire.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "scenes/game_scenes.h"

namespace {

namespace pnet = platform::net;
using Bytes = std::vector<std::uint8_t>;

const std::uint16_t kPort = net_match::TestPort(21);

struct HostileClientTest : ::testing::Test {
    app::HeadlessGame host{scenes::DescribeGame()};
    std::unique_ptr<pnet::EnetTransport> raw;
    pnet::PeerId peer = pnet::kNoPeer;
    std::vector<pnet::Event> got;

    void Pump(double seconds = 0.1) {
        for (double t = 0; t < seconds; t += 0.05) {
            host.Command("run 0.05");
            pnet::Event e;
            while (raw->Poll(e)) got.push_back(std::move(e));
        }
    }
    /// Runs the host until `side`'s turn is open there, for at most `steps` pumps.
    void PumpUntilTurn(int side, int steps = 200) {
        for (int i = 0; i < steps && C()->openTurn != side; ++i) Pump();
    }
    void Send(pnet::MessageType type, const Bytes& body) {
        raw->Send(peer, pnet::Channel::Reliable, pnet::FrameMessage(type, body));
    }
    bool Got(pnet::MessageType type) const {
        for (const pnet::Event& e : got)
            if (e.type == pnet::Event::Type::Message && e.data.size() >= 4 &&
                e.data[2] == static_cast<std::uint8_t>(type))
                return true;
        return false;
    }
    static Bytes Text(std::string s) {
        Bytes b;
        pnet::WriteStream w(b);
        pnet::SerializeText(w, s, 1 << 24, 1 << 24);
        return b;
    }
    // A command: identifier, target, then the arguments as the layer writes them.
    static Bytes PushPawn(std::uint32_t target, const std::string& name, glm::vec3 force) {
        Bytes b;
        pnet::WriteStream w(b, 1 << 25);
        std::uint32_t id = netmsg::kCmdPushPawn.id;
        pnet::SerializePacked(w, id);
        pnet::SerializePacked(w, target);
        std::string n = name;
        pnet::SerializeText(w, n, 1 << 24, 1 << 24);
        for (float f : {force.x, force.y, force.z}) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
        return b;
    }
    static Bytes EndGame(std::uint32_t target, std::uint32_t player) {
        Bytes b;
        pnet::WriteStream w(b);
        std::uint32_t id = netmsg::kCmdEndGame.id;
        pnet::SerializePacked(w, id);
        pnet::SerializePacked(w, target);
        pnet::SerializePacked(w, player);
        return b;
    }

    // Joins the host's match as the client and brings both into "Multiplayer".
    void Join() {
        platform::log::SetEcho(false);
        ASSERT_NE(host.Command("load MainMenu").find("\"ok\":true"), std::string::npos);
        // The host's player hosts by address (the client here is no game but this test).
        net_match::InProcess hosting(host);
        std::string error;
        ASSERT_TRUE(net_match::HostByAddress(hosting, kPort, &error)) << error;
        raw = pnet::EnetTransport::Create({}, &error);
        ASSERT_TRUE(raw) << error;
        peer = raw->Connect({"127.0.0.1", kPort}, &error);
        ASSERT_NE(peer, pnet::kNoPeer) << error;
        for (int i = 0; i < 100 && got.empty(); ++i) Pump();
        Bytes hello;
        pnet::WriteStream w(hello);
        std::uint16_t protocol = pnet::kProtocolVersion;
        std::uint64_t hash = pnet::NetRegistry::Get().TableHash();
        std::string version = PAWNFLICK_VERSION;
        pnet::SerializeU16(w, protocol);
        pnet::SerializeU64(w, hash);
        pnet::SerializeText(w, version, 64, 64);
        Send(pnet::MessageType::Hello, hello);
        for (int i = 0; i < 50 && !Got(pnet::MessageType::Welcome); ++i) Pump();
        ASSERT_TRUE(Got(pnet::MessageType::Welcome));
        Send(pnet::MessageType::SceneReady, Text("MainMenu"));
        Pump(0.5);
        // The client's lobby player is ready (as if its ready signal had come).
        for (auto* p : host.world().FindObjectsOfType<LobbyPlayerManager>(true))
            if (!p->isOwned()) p->SetReadyOnServer(true);
        for (int i = 0; i < 50 && host.scene() != "Multiplayer"; ++i) Pump();
        ASSERT_EQ(host.scene(), "Multiplayer");
        Send(pnet::MessageType::SceneReady, Text("Multiplayer"));
        for (int i = 0; i < 100 && !(C() && C()->openTurn == 1); ++i) Pump();
        ASSERT_TRUE(C() && C()->openTurn == 1) << "the match never opened its first turn";
        for (PeerTouchControls* t : host.world().FindObjectsOfType<PeerTouchControls>())
            (t->isOwned() ? hostTouch : clientTouch) = t->netId();
        ASSERT_NE(hostTouch, 0u);
        ASSERT_NE(clientTouch, 0u);
    }
    static PeerGameController* C() { return PeerGameController::I; }

    // Remote calls `call` on the networked object `target` that the raw client received.
    int RpcsTo(std::uint32_t call, std::uint32_t target) const {
        int n = 0;
        for (const pnet::Event& e : got) {
            if (e.type != pnet::Event::Type::Message) continue;
            auto framed = pnet::UnframeMessage(e.data);
            if (!framed || framed->type != pnet::MessageType::Rpc) continue;
            pnet::ReadStream r(framed->body);
            std::uint32_t id = 0, on = 0;
            if (pnet::SerializePacked(r, id) && pnet::SerializePacked(r, on) && id == call &&
                on == target)
                ++n;
        }
        return n;
    }

    // The pawn leaves the board on the host: put down on the felt beside it, where it lands
    // on the table as a pawn tipping over the edge would.
    void OffTheBoard(const std::vector<std::string>& pawns, bool outOfPlay = true) {
        std::vector<platform::GameObject*> objects;
        for (const std::string& pawn : pawns) {
            platform::GameObject* o = host.Find(pawn);
            ASSERT_TRUE(o) << pawn;
            o->transform().SetPosition({9.0f, 0.6f, o->transform().position().z});
            objects.push_back(o);
        }
        auto landed = [&] {
            for (platform::GameObject* o : objects)
                if (o->tag != "Droped") return false;
            return true;
        };
        for (int i = 0; i < 40 && !landed(); ++i) Pump(0.05);
        ASSERT_TRUE(landed()) << "a pawn never landed on the table";
        if (outOfPlay) Pump(0.6);  // and still, out of play
    }
    void OffTheBoard(const std::string& pawn) { OffTheBoard(std::vector<std::string>{pawn}); }
    std::vector<std::string> PawnsOnTheBoard(const char* tag) {
        std::vector<std::string> names;
        for (PeerPawn* p : host.world().FindObjectsOfType<PeerPawn>())
            if (p->gameObject().CompareTag(tag)) names.push_back(p->pawnName);
        return names;
    }

    // Player 1 flicks a pawn a little: nothing falls, a fault, and the client's turn opens.
    void ToPlayer2() {
        host.Command("flick PawnPlayer1 0 -0.4");
        PumpUntilTurn(2);
        ASSERT_EQ(C()->openTurn, 2);
    }

    PeerTouchControls* HostAim() {
        for (PeerTouchControls* t : host.world().FindObjectsOfType<PeerTouchControls>())
            if (t->isOwned()) return t;
        return nullptr;
    }

    // What a hostile message must not change.
    std::string Snapshot() {
        PeerGameController* c = C();
        std::string s = std::to_string(c->p1Turn) + std::to_string(c->p2Turn) +
                        std::to_string(c->nextTurn) + " " + std::to_string(c->p1Score) + " " +
                        std::to_string(c->p2Score) + " " + std::to_string(c->p1Level) + " " +
                        std::to_string(c->p2Level) + " open " + std::to_string(c->openTurn) +
                        " win " + std::to_string(PeerGameController::p1Win) +
                        std::to_string(PeerGameController::p2Win);
        for (PeerPawn* p : host.world().FindObjectsOfType<PeerPawn>()) {
            const glm::vec3 v = p->rb ? p->rb->velocity() : glm::vec3(0);
            s += " " + p->pawnName + (glm::dot(v, v) > 1e-6f ? "*" : "");
        }
        return s;
    }
    bool Logged(const std::string& what) {
        for (const std::string& l : platform::log::Recent())
            if (l.find(what) != std::string::npos) return true;
        return false;
    }

    std::uint32_t hostTouch = 0, clientTouch = 0;
};

TEST_F(HostileClientTest, NoHostileMessageChangesTheHostsGameAndEachIsLogged) {
    Join();
    if (HasFatalFailure()) return;
    const std::uint32_t controller = C()->netId();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Bytes message;
        const char* logged;
    };
    // Player 1's turn is open: every one of these comes from the client.
    const Case duringPlayer1[] = {
        {"a flick on the host's aim", PushPawn(hostTouch, "PawnPlayer1", {0, 0, 100}),
         "does not own"},
        {"a flick out of turn", PushPawn(clientTouch, "PawnEnemy1", {0, 0, -100}),
         "other player's turn"},
        {"the host's pawn", PushPawn(clientTouch, "PawnPlayer1", {0, 0, 100}),
         "other player's turn"},
        {"the end of the game", EndGame(controller, 2), "does not own"},
        {"a NaN force", PushPawn(clientTouch, "PawnEnemy1", {nan, 0, 0}), "CmdPushPawn"},
        {"a name past 24 characters", PushPawn(clientTouch, std::string(3000, 'P'), {0, 0, 1}),
         "CmdPushPawn"},
    };
    for (const Case& c : duringPlayer1) {
        platform::log::ClearRecent();
        const std::string before = Snapshot();
        Send(pnet::MessageType::Command, c.message);
        Pump(0.5);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what;
    }
    // A 10 MB name cannot even leave: every message is capped.
    EXPECT_FALSE(raw->Send(
        peer, pnet::Channel::Reliable,
        pnet::FrameMessage(pnet::MessageType::Command,
                           PushPawn(clientTouch, std::string(10'000'000, 'x'), {0, 0, 1}))));

    ToPlayer2();
    if (HasFatalFailure()) return;
    const Case duringPlayer2[] = {
        {"the host's pawn in its own turn", PushPawn(clientTouch, "PawnPlayer2", {0, 0, 100}),
         "not a pawn of that player"},
        {"no such pawn", PushPawn(clientTouch, "PawnEnemy99", {0, 0, 100}), "no such pawn"},
        {"an infinite force",
         PushPawn(clientTouch, "PawnEnemy1", {std::numeric_limits<float>::infinity(), 0, 0}),
         "CmdPushPawn"},
    };
    for (const Case& c : duringPlayer2) {
        platform::log::ClearRecent();
        const std::string before = Snapshot();
        Send(pnet::MessageType::Command, c.message);
        Pump(0.5);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what;
    }
    // A force of 10,000 is a full flick, no more; the flick after it, while the board is still
    // settling, is refused.
    platform::log::ClearRecent();
    Send(pnet::MessageType::Command, PushPawn(clientTouch, "PawnEnemy5", {0, 0, -10000}));
    Send(pnet::MessageType::Command, PushPawn(clientTouch, "PawnEnemy6", {0, 0, -100}));
    float fastest = 0;
    for (int i = 0; i < 4; ++i) {
        host.Command("run 0.02");
        pnet::Event e;
        while (raw->Poll(e)) {
        }
        for (PeerPawn* p : host.world().FindObjectsOfType<PeerPawn>())
            if (p->rb) fastest = std::max(fastest, glm::length(p->rb->velocity()));
    }
    EXPECT_GT(fastest, 1.0f) << "the clamped flick was played";
    EXPECT_LE(fastest, 130.0f / platform::tuning::kPawnMass + 0.01f);
    EXPECT_TRUE(Logged("no turn is open")) << "the flick during the settle";
    EXPECT_FALSE(PeerGameController::p1Win || PeerGameController::p2Win);
    EXPECT_EQ(RpcsTo(netmsg::kRpcFlickTurnedAway.id, clientTouch), 0)
        << "a flick that no honest player sends never earns another pick";
}

TEST_F(HostileClientTest, AFlickOfAPawnGoneOnlyOnTheHostEarnsAnotherPickAndTheTurnCompletes) {
    Join();
    if (HasFatalFailure()) return;
    ToPlayer2();
    if (HasFatalFailure()) return;
    // PawnEnemy3 tips over the edge on the host; the client, behind, flicks it.
    OffTheBoard("PawnEnemy3");
    if (HasFatalFailure()) return;
    const std::string before = Snapshot();
    Send(pnet::MessageType::Command, PushPawn(clientTouch, "PawnEnemy3", {0, 0, -60}));
    Pump(0.5);
    EXPECT_EQ(RpcsTo(netmsg::kRpcFlickTurnedAway.id, clientTouch), 1);
    EXPECT_EQ(RpcsTo(netmsg::kRpcFlickTurnedAway.id, hostTouch), 0);
    EXPECT_FALSE(C()->turnGranted) << "the answer gave the host's own player a pick";
    EXPECT_EQ(Snapshot(), before) << "nothing was flicked, and the turn is still open";
    // A sender that keeps sending such flicks draws a few answers, then none.
    for (int i = 0; i < PeerGameController::kMaxRepicks + 2; ++i)
        Send(pnet::MessageType::Command, PushPawn(clientTouch, "PawnEnemy3", {0, 0, -60}));
    Pump(0.5);
    EXPECT_EQ(RpcsTo(netmsg::kRpcFlickTurnedAway.id, clientTouch), PeerGameController::kMaxRepicks);
    EXPECT_EQ(Snapshot(), before);
    // The pick that follows is of a pawn on the board: taken, and the turn runs its course
    // (player 2's own pawn fell in it, a fault: the turn passes back).
    Send(pnet::MessageType::Command, PushPawn(clientTouch, "PawnEnemy5", {0, 0, -20}));
    Pump(0.1);
    EXPECT_EQ(C()->openTurn, 0) << "the flick was taken";
    PumpUntilTurn(1);
    EXPECT_EQ(C()->openTurn, 1) << "the turn never completed";
}

TEST_F(HostileClientTest, ThePlayerWhoseFlickWasTurnedAwayMayPickAgain) {
    // The device side, on the host's own player (the client's handles it alike): its flick
    // of a pawn that left the board is answered, and its aim may pick once more.
    Join();
    if (HasFatalFailure()) return;
    OffTheBoard("PawnPlayer3");
    if (HasFatalFailure()) return;
    PeerTouchControls* aim = HostAim();
    ASSERT_TRUE(aim);
    C()->FlickSent();  // as the release of a pick of PawnPlayer3 does, just before it fell
    aim->CmdPushPawn("PawnPlayer3", {0, 0, 60});
    EXPECT_FALSE(C()->turnGranted);
    Pump(0.2);
    EXPECT_TRUE(C()->turnGranted) << "the answer did not come back";
    EXPECT_EQ(C()->openTurn, 1);
    const int sent = C()->flicksSent;
    host.Command("flick PawnPlayer1 0 -0.4");
    EXPECT_EQ(C()->flicksSent, sent + 1);
    EXPECT_EQ(C()->openTurn, 0) << "the second pick's flick was taken";
    PumpUntilTurn(2);
    EXPECT_EQ(C()->openTurn, 2) << "the turn never completed";
}

TEST_F(HostileClientTest, ASideWhoseLastPawnTipsOverInItsOpenTurnLosesTheRoundAtOnce) {
    // Player 1's turn is open and the board at rest; player 1 holds a pick on PawnPlayer1
    // while its pawns tip over the edge one by one, that one last.
    Join();
    if (HasFatalFailure()) return;
    const auto at = platform::Json::Parse(host.Command("aim PawnPlayer1 0 -1"));
    ASSERT_TRUE(at && at->Get("from")) << "no screen point for PawnPlayer1";
    const auto& from = at->Get("from")->array();
    host.Command("touch down " + std::to_string(from[0].number()) + " " +
                 std::to_string(from[1].number()));
    host.Command("touch move " + std::to_string(from[0].number() + 30) + " " +
                 std::to_string(from[1].number()));
    PeerTouchControls* aim = HostAim();
    ASSERT_TRUE(aim && aim->selected) << "PawnPlayer1 was not picked";
    std::vector<std::string> side;
    for (const std::string& pawn : PawnsOnTheBoard("Player"))
        if (pawn != "PawnPlayer1") side.push_back(pawn);
    side.push_back("PawnPlayer1");
    platform::log::ClearRecent();
    for (const std::string& pawn : side) {
        EXPECT_EQ(PeerGameController::round, 1) << "decided before " << pawn << " fell";
        OffTheBoard(pawn);
        if (HasFatalFailure()) return;
    }
    EXPECT_FALSE(aim->selected) << "the pick outlived its pawn";
    // Decided at once: player 1 lost the round, player 2 leads the next.
    PumpUntilTurn(2, 100);
    EXPECT_EQ(C()->p1Level, 2);
    EXPECT_EQ(C()->p2Level, 1);
    EXPECT_EQ(PeerGameController::round, 2);
    EXPECT_EQ(C()->openTurn, 2);
    EXPECT_TRUE(C()->p2Turn);
    EXPECT_TRUE(Logged("last pawn fell after the board came to rest"));
    // Letting go now, in the next round, flicks nothing: not the new PawnPlayer1 either.
    ASSERT_TRUE(host.Find("PawnPlayer1"));
    const std::string before = Snapshot();
    const int sent = C()->flicksSent;
    host.Command("touch up");
    Pump(0.1);
    EXPECT_EQ(C()->flicksSent, sent);
    EXPECT_FALSE(Logged("CmdPushPawn from"));
    EXPECT_EQ(Snapshot(), before);
}

// Player 1's flick knocks nothing off: a fault, judged with the board at rest. During the
// banner that follows, before player 2's turn opens, all of `side`'s pawns tip over: as the
// turn would open, the round goes to the other side, who leads the next.
void AllOfASideTipOverDuringTheFaultBanner(HostileClientTest& t, const std::string& side) {
    t.Join();
    if (::testing::Test::HasFatalFailure()) return;
    PeerGameController* c = HostileClientTest::C();
    platform::log::ClearRecent();
    t.host.Command("flick PawnPlayer1 0 -0.4");
    for (int i = 0; i < 200 && !t.Logged("RpcPlayAnimation: 3"); ++i) t.Pump(0.05);
    ASSERT_TRUE(t.Logged("RpcPlayAnimation: 3")) << "no fault banner";
    t.OffTheBoard(t.PawnsOnTheBoard(side.c_str()), false);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(c->openTurn, 0) << "the banner was over before the last pawn fell";
    EXPECT_EQ(PeerGameController::round, 1);
    const bool player1Lost = side == "Player";
    const int leads = player1Lost ? 2 : 1;
    for (int i = 0; i < 100 && PeerGameController::round == 1; ++i) t.Pump();
    t.PumpUntilTurn(leads, 100);
    EXPECT_EQ(c->p1Level, player1Lost ? 2 : 1);
    EXPECT_EQ(c->p2Level, player1Lost ? 1 : 2);
    EXPECT_EQ(PeerGameController::round, 2);
    EXPECT_EQ(c->openTurn, leads);
    EXPECT_EQ(c->p1Turn, !player1Lost);
    EXPECT_EQ(c->p2Turn, player1Lost);
    EXPECT_TRUE(t.Logged("has no pawn left on the board"));
    EXPECT_FALSE(t.PawnsOnTheBoard(side.c_str()).empty()) << "the next round is laid out";
}

TEST_F(HostileClientTest, ThePlayerWhoseTurnOpensLosesTheRoundIfItsLastPawnsTippedOver) {
    AllOfASideTipOverDuringTheFaultBanner(*this, "Enemy");
}

TEST_F(HostileClientTest, TheOtherPlayerLosesTheRoundIfItsLastPawnsTippedOverBeforeTheTurn) {
    // Player 2 could flick anything and win: the round is over already, so it is not left open.
    AllOfASideTipOverDuringTheFaultBanner(*this, "Player");
}

TEST_F(HostileClientTest, APawnUnderTheOtherSidesPawnCanStillBePicked) {
    // PawnEnemy1 has come to rest on top of PawnPlayer1, overhanging it towards the host's
    // camera: from there nothing of PawnPlayer1 shows that the finger could touch first.
    Join();
    if (HasFatalFailure()) return;
    platform::GameObject* under = host.Find("PawnPlayer1");
    platform::GameObject* over = host.Find("PawnEnemy1");
    ASSERT_TRUE(under && over);
    const glm::vec3 p = under->transform().position();
    over->transform().SetPosition({p.x, p.y + 0.42f, p.z - 0.3f});
    Pump(0.6);
    ASSERT_NEAR(over->transform().position().y, p.y + 0.4f, 0.05f) << "it did not stay on top";
    const int sent = C()->flicksSent;
    host.Command("flick PawnPlayer1 0 -0.3");
    EXPECT_EQ(C()->flicksSent, sent + 1) << "PawnPlayer1 could not be picked";
    EXPECT_EQ(C()->openTurn, 0) << "the flick was not taken";
}

}  // namespace
