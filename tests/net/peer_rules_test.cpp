// The networked match's rules as both devices show them. The host runs in this process, so a
// test can put pawns where a flick would have sent them; the client is a real game process,
// player 2, connected to it on 127.0.0.1. A flick is a tap (no force) through each device's
// own driver, and the pawns it "knocks off" are dropped onto the felt by the test while the
// host settles the board. Each table then reads what both devices show: the captions, the
// turn flags, the scores, the levels, the stars and the pawns standing on the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/headless_game.h"
#include "bots/net_match.h"
#include "fixtures/temp_dir.h"
#include "net/peer_game_controller.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "scenes/game_scenes.h"

namespace {

using platform::Json;

constexpr double kStep = 0.05;

// The test's own layouts: level L gives each side 17 - L pawns, so a side's level shows in its
// count. Pawn n stands in row (n - 1) / 6 from the board's middle line, so the highest numbers
// are nearest their owner's edge and never hidden from that player's camera. Level 11 exists
// only to show that it is never laid out.
constexpr int kLayoutLevels = 11;
int PawnsAt(int level) {
    return 17 - level;
}

std::string Layout(const char* element, float side) {
    std::string xml = "<Levels>";
    for (int level = 1; level <= kLayoutLevels; ++level) {
        xml += "<Level" + std::to_string(level) + ">";
        for (int i = 0; i < PawnsAt(level); ++i)
            xml += std::string("<") + element + " x=\"" + std::to_string(-4.0f + 1.6f * (i % 6)) +
                   "\" y=\"0.6\" z=\"" + std::to_string(side * (1.0f + 1.2f * (i / 6))) + "\"/>";
        xml += "</Level" + std::to_string(level) + ">";
    }
    return xml + "</Levels>";
}

const Json* At(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = &j;
    for (const char* k : path)
        if (!p || !(p = p->Get(k))) return nullptr;
    return p;
}
bool Flag(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = At(j, path);
    return p && p->boolean();
}
int Int(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = At(j, path);
    return p && p->isNumber() ? static_cast<int>(std::lround(p->number())) : -1;
}
std::string Str(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = At(j, path);
    return p && p->isString() ? p->string() : "";
}

// The number of a pawn named "Pawn" + tag + number, 0 for any other object.
int PawnNumber(const std::string& name, const std::string& tag) {
    const std::string prefix = "Pawn" + tag;
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) return 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return 0;
    return std::stoi(name.substr(prefix.size()));
}

std::string ColourName(const Json* c) {
    if (!c || c->array().size() < 3) return "?";
    const double r = c->array()[0].number(), g = c->array()[1].number(), b = c->array()[2].number();
    auto is = [&](double R, double G, double B) {
        return std::abs(r - R) < 0.01 && std::abs(g - G) < 0.01 && std::abs(b - B) < 0.01;
    };
    if (is(0, 1, 0)) return "green";
    if (is(0, 1, 1)) return "cyan";
    if (is(1, 0.92156863, 0.015686275)) return "yellow";
    if (is(1, 0, 0)) return "red";
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}

// What one device showed while a test watched it: each caption as it came up, in order.
struct Shown {
    std::vector<std::string> combo;  // "text (colour)"
    std::vector<std::string> fault, won, round;
    int draws = 0;
    // The device's game time at which each round-won and round caption came up.
    std::vector<double> wonAt, roundAt;

    void Look(const Json& state) {
        const Json* clock = state.Get("time");
        const double now = clock && clock->isNumber() ? clock->number() : -1.0;
        auto up = [&](const char* label) {
            const Json* e = At(state, {"hud", label});
            const Json* scale = e ? e->Get("scale") : nullptr;
            // The banners pop up from scale 0; the round caption is switched on and off.
            return e && Flag(*e, {"active"}) && (!scale || scale->number() > 0.001);
        };
        // A caption counts when it comes up, or when its text changes while it stays up (the
        // next combo may come before the last one has gone).
        auto note = [&](const char* label, Seen& seen, std::vector<std::string>* list,
                        const std::string& what, std::vector<double>* at = nullptr) {
            const bool shown = up(label);
            if (shown && (!seen.up || what != seen.what)) {
                if (list) list->push_back(what);
                if (at) at->push_back(now);
                if (!list) ++draws;
            }
            seen = {shown, shown ? what : ""};
        };
        note("tCombo", combo_, &combo,
             Str(state, {"hud", "tCombo", "text"}) + " (" +
                 ColourName(At(state, {"hud", "tCombo", "color"})) + ")");
        note("tFault", fault_, &fault, Str(state, {"hud", "tFault", "text"}));
        note("tGreat", won_, &won, Str(state, {"hud", "tGreat", "text"}), &wonAt);
        note("tRound", round_, &round, Str(state, {"hud", "tRound", "text"}), &roundAt);
        note("tDraw", draw_, nullptr, "");
    }
    void Clear() {
        combo.clear();
        fault.clear();
        won.clear();
        round.clear();
        draws = 0;
        wonAt.clear();
        roundAt.clear();
    }

  private:
    struct Seen {
        bool up = false;
        std::string what;
    };
    Seen combo_, fault_, won_, round_, draw_;
};

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " / ") + s;
    return out;
}

// The host in this process and the client in its own, in the match and at its first turn.
class TwoDevices {
  public:
    explicit TwoDevices(int portOffset) {
        platform::log::SetEcho(false);
        std::filesystem::create_directories(dir_.path() / "layouts");
        std::filesystem::create_directories(dir_.path() / "client");
        std::ofstream(dir_.path() / "layouts" / "XmlFilePlayer.xml") << Layout("Player", -1.0f);
        std::ofstream(dir_.path() / "layouts" / "XmlFileEnemy.xml") << Layout("Enemy", 1.0f);
        host_ = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(),
                                                    (dir_.path() / "layouts").string());
        client_ =
            std::make_unique<net_match::Device>(PAWNFLICK_BINARY, (dir_.path() / "client").string(),
                                                2, std::vector<std::string>{}, 20.0);
        port_ = net_match::TestPort(portOffset);
    }
    ~TwoDevices() {
        client_.reset();
        host_.reset();
        // The statics outlive the match; the next test starts from a fresh one.
        PeerGameController::sPlayers.clear();
        PeerGameController::round = 1;
        PeerGameController::p1Win = PeerGameController::p2Win = false;
        PeerGameController::p1TotalScore = PeerGameController::p2TotalScore = 0;
    }

    /// The two players meet by address as they would, by presses (Host a match; Join,
    /// 127.0.0.1 on the keypad, Connect; Ready), and on to player 1's first open turn.
    ::testing::AssertionResult Meet() {
        host_->Command("load MainMenu");
        net_match::InProcess host(*host_);
        std::string why;
        if (!net_match::Meet(host, *client_, port_, &why))
            return ::testing::AssertionFailure() << why;
        if (!WaitTurn(1, 15.0)) return ::testing::AssertionFailure() << "no first turn";
        return ::testing::AssertionSuccess();
    }

    PeerGameController& c() { return *PeerGameController::I; }
    Json Host() { return Json::Parse(host_->Command("state")).value_or(Json()); }
    Json Client() { return client_->Command("state"); }
    Json State(int device) { return device == 1 ? Host() : Client(); }
    Shown& shown(int device) { return device == 1 ? hostShown_ : clientShown_; }

    /// One step of both devices; with `watch`, what each shows is looked at after it.
    void Step() {
        host_->Command("run " + std::to_string(kStep));
        client_->Command("run " + std::to_string(kStep));
        if (watch_) {
            hostShown_.Look(Host());
            clientShown_.Look(Client());
        }
    }
    template <class Done>
    bool StepUntil(Done done, double seconds, double wallSeconds = 0) {
        // What is waited for often crosses to the other process and back: on a loaded machine
        // that takes longer in real time than the game time takes to run. Past `seconds` of
        // game time the steps go on, 10 ms apart, up to `wallSeconds` of real time where
        // nothing on the clock is waiting.
        const auto start = std::chrono::steady_clock::now();
        auto wall = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        for (double t = 0; t < seconds || wall() < wallSeconds; t += kStep) {
            if (done()) return true;
            Step();
            if (t >= seconds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    /// From now on, what each device shows is noted; a caption already up is not new.
    void Watch() {
        hostShown_.Look(Host());
        clientShown_.Look(Client());
        hostShown_.Clear();
        clientShown_.Clear();
        watch_ = true;
    }

    /// Until `side`'s player may flick on its own device (and the host takes that side's
    /// flick).
    /// `openedAt`: the host's game time when the host opened that turn.
    bool WaitTurn(int side, double seconds = 10.0, double* openedAt = nullptr) {
        const bool open = StepUntil(
            [&] {
                if (!PeerGameController::I || c().openTurn != side) return false;
                if (openedAt && *openedAt < 0) *openedAt = host_->runtime().time().time();
                const std::string mayFlick = side == 1 ? host_->Command("wait-turn 0")
                                                       : client_->Command("wait-turn 0").Dump();
                return mayFlick.find("\"reason\":\"turn\"") != std::string::npos;
            },
            seconds, 20.0);
        // The other device is a step or two behind: it catches up before anything is read.
        for (int i = 0; open && i < 4; ++i) Step();
        return open;
    }

    /// The pawn names of a side standing on the board, as `device` has them.
    std::vector<std::string> OnBoard(int device, const std::string& tag) {
        std::vector<std::string> names;
        for (const auto& p : net_match::Side(State(device), tag)) names.push_back(p.name);
        return names;
    }

    /// `side`'s player taps its pawn nearest to them (a flick of no force), and the host
    /// takes it.
    ::testing::AssertionResult Tap(int side) {
        const char* tag = side == 1 ? "Player" : "Enemy";
        int highest = 0;
        for (platform::GameObject* o : host_->world().FindGameObjectsWithTag(tag))
            highest = std::max(highest, PawnNumber(o->name, tag));
        const std::string line = "flick Pawn" + std::string(tag) + std::to_string(highest) + " 0 0";
        const std::string answer = side == 1 ? host_->Command(line) : client_->Command(line).Dump();
        if (answer.find("\"ok\":true") == std::string::npos)
            return ::testing::AssertionFailure() << line << ": " << answer;
        // The client's flick leaves it at its next frame and reaches the host at the host's.
        for (int i = 0; i < 10 && c().openTurn != 0; ++i) {
            if (side == 2) client_->Command("run 0.017");
            host_->Command("run 0.017");
        }
        if (c().openTurn != 0) return ::testing::AssertionFailure() << "the host refused " << line;
        return ::testing::AssertionSuccess();
    }

    /// Drops `count` pawns of a side (lowest numbers first) onto the felt beside the board,
    /// as a flick that knocked them off would; they land before the host's first look.
    void KnockOff(const char* tag, int count) {
        std::vector<platform::GameObject*> on;
        for (platform::GameObject* o : host_->world().FindGameObjectsWithTag(tag))
            if (PawnNumber(o->name, tag) > 0) on.push_back(o);
        std::sort(on.begin(), on.end(), [&](platform::GameObject* a, platform::GameObject* b) {
            return PawnNumber(a->name, tag) < PawnNumber(b->name, tag);
        });
        ASSERT_GE(static_cast<int>(on.size()), count) << tag;
        const float side = std::string(tag) == "Player" ? -1.0f : 1.0f;
        for (int i = 0; i < count; ++i, ++knocked_) {
            // Each on its own patch of felt, the sides apart.
            const int k = knocked_ % 36;
            on[static_cast<std::size_t>(i)]->transform().SetPosition(
                {side * (9.0f + 1.5f * static_cast<float>(k % 6)), 0.8f,
                 -8.0f + 2.5f * static_cast<float>(k / 6)});
            on[static_cast<std::size_t>(i)]->GetComponent<platform::Rigidbody>()->SetVelocity(
                {0.0f, -3.0f, 0.0f});
        }
    }

    /// Sets both levels on the host as if rounds had been won before; the client gets them
    /// as it gets every change.
    void SetLevels(int p1Level, int p2Level) {
        c().p1Level = p1Level;
        c().p2Level = p2Level;
        c().SetDirtyBits(64 | 128);
        for (int i = 0; i < 5; ++i) Step();
    }

    app::HeadlessGame& host() { return *host_; }
    net_match::Device& client() { return *client_; }

  private:
    fixtures::TempDir dir_{"peer-rules"};
    std::unique_ptr<app::HeadlessGame> host_;
    std::unique_ptr<net_match::Device> client_;
    std::uint16_t port_ = 0;
    bool watch_ = false;
    int knocked_ = 0;
    Shown hostShown_, clientShown_;
};

// What both devices must show alike: turn flags, scores and their labels, levels, round.
void ExpectBothShow(TwoDevices& d, int turn, int p1Score, int p2Score, int p1Level, int p2Level,
                    const std::string& where) {
    EXPECT_EQ(d.c().p1Score, p1Score) << where;
    EXPECT_EQ(d.c().p2Score, p2Score) << where;
    for (int device : {1, 2}) {
        const Json s = d.State(device);
        const std::string who = where + (device == 1 ? " (host)" : " (client)");
        EXPECT_EQ(Flag(s, {"controller", "synced", "p1Turn"}), turn == 1) << who;
        EXPECT_EQ(Flag(s, {"controller", "synced", "p2Turn"}), turn == 2) << who;
        // The scores show in the labels: the client's copies of the score fields keep what
        // came with the controller, as their change hooks write the labels instead.
        EXPECT_EQ(Str(s, {"controller", "t1Score"}), "Player 1: " + std::to_string(p1Score)) << who;
        EXPECT_EQ(Str(s, {"controller", "t2Score"}), "Player 2: " + std::to_string(p2Score)) << who;
        EXPECT_EQ(Int(s, {"controller", "synced", "p1Level"}), p1Level) << who;
        EXPECT_EQ(Int(s, {"controller", "synced", "p2Level"}), p2Level) << who;
    }
}

// Loopback port offsets of these tests (net_match::TestPort), apart from the other net tests'.
constexpr int kCombosPort = 33;
constexpr int kDrawsPort = 34;
constexpr int kRoundsPort = 35;
constexpr int kLastRoundPort = 36;  // .. 38

// Within one round: who flicks, how many of the other side's and of their own pawns fall;
// the combo caption (only the other side's pawns count), the points, the fault caption, and
// who has the turn next, on both devices.
TEST(PeerRulesTest, CombosPointsAndFaultsShowAlikeOnBothDevices) {
    const struct Row {
        int flicker, theirs, own;
        const char* combo;  // "" for none
        const char* fault;  // "" for none
        int next;
        bool hostNextTurn;  // player 2 keeping the turn opens only the client's copy
    } rows[] = {
        {1, 1, 0, "", "", 1, true},
        {1, 2, 0, "Combo x2 (green)", "", 1, true},
        {1, 3, 0, "Combo x3 (cyan)", "", 1, true},
        {1, 4, 0, "Combo x4 (yellow)", "", 1, true},
        // Their pawns still score and still make a combo; the own pawn makes it a fault.
        {1, 2, 1, "Combo x2 (green)", "Player 1 fouled!", 2, true},
        {2, 5, 0, "Super combo! (red)", "", 2, false},
        {2, 6, 0, "Super combo! (red)", "", 2, false},
        {2, 0, 0, "", "Player 2 fouled!", 1, true},
        // An own pawn alone: a fault, and nothing for the other side.
        {1, 0, 1, "", "Player 1 fouled!", 2, true},
        {2, 1, 1, "", "Player 2 fouled!", 1, true},
    };
    TwoDevices d(kCombosPort);
    ASSERT_TRUE(d.Meet());
    int score[3] = {0, 0, 0};
    for (const Row& r : rows) {
        const std::string what = "player " + std::to_string(r.flicker) + " knocks off " +
                                 std::to_string(r.theirs) + " of theirs and " +
                                 std::to_string(r.own) + " own";
        d.Watch();
        ASSERT_TRUE(d.Tap(r.flicker)) << what;
        const char* mine = r.flicker == 1 ? "Player" : "Enemy";
        const char* theirs = r.flicker == 1 ? "Enemy" : "Player";
        d.KnockOff(theirs, r.theirs);
        d.KnockOff(mine, r.own);
        ASSERT_TRUE(d.WaitTurn(r.next)) << what << ": the next turn never opened";
        score[r.flicker] += 100 * r.theirs;
        for (int device : {1, 2}) {
            const Shown& s = d.shown(device);
            const std::string who = what + (device == 1 ? " (host)" : " (client)");
            EXPECT_EQ(Joined(s.combo), r.combo) << who;
            EXPECT_EQ(Joined(s.fault), r.fault) << who;
            EXPECT_TRUE(s.won.empty()) << who;
        }
        ExpectBothShow(d, r.next, score[1], score[2], 1, 1, what);
        EXPECT_EQ(d.c().nextTurn, r.hostNextTurn) << what;
        EXPECT_TRUE(Flag(d.Client(), {"controller", "synced", "nextTurn"})) << what;
    }
}

// A flick that empties both sides: a draw, the levels stay, the round goes on, and the player
// who did not make that flick leads the next round with a fresh layout.
TEST(PeerRulesTest, ADrawIsLedByThePlayerWhoDidNotMakeTheDrawingFlick) {
    const struct Row {
        int flicker, leader;
        const char* lead;
    } rows[] = {
        {1, 2, "Player 2's turn"},
        {2, 1, "Player 1's turn"},
        {1, 2, "Player 2's turn"},
    };
    TwoDevices d(kDrawsPort);
    ASSERT_TRUE(d.Meet());
    int score[3] = {0, 0, 0};
    int round = 1;
    for (const Row& r : rows) {
        const std::string what =
            "round " + std::to_string(round) + ", drawn by player " + std::to_string(r.flicker);
        d.Watch();
        ASSERT_TRUE(d.Tap(r.flicker)) << what;
        d.KnockOff("Player", PawnsAt(1));
        d.KnockOff("Enemy", PawnsAt(1));
        ASSERT_TRUE(d.WaitTurn(r.leader)) << what << ": the next round never opened";
        round += 1;
        // Every pawn of the other side fell in the flicker's turn.
        score[r.flicker] += 100 * PawnsAt(1);
        for (int device : {1, 2}) {
            const Shown& s = d.shown(device);
            const std::string who = what + (device == 1 ? " (host)" : " (client)");
            EXPECT_EQ(s.draws, 1) << who;
            EXPECT_TRUE(s.won.empty()) << who << ": " << Joined(s.won);
            EXPECT_TRUE(s.fault.empty()) << who << ": " << Joined(s.fault);
            EXPECT_EQ(Joined(s.round), "Round " + std::to_string(round) + " / " + r.lead) << who;
            EXPECT_EQ(d.OnBoard(device, "Player").size(), static_cast<std::size_t>(PawnsAt(1)))
                << who;
            EXPECT_EQ(d.OnBoard(device, "Enemy").size(), static_cast<std::size_t>(PawnsAt(1)))
                << who;
            const Json st = d.State(device);
            EXPECT_EQ(Int(st, {"controller", "device", "round"}), round) << who;
            EXPECT_EQ(Int(st, {"controller", "stars", "p1"}), 0) << who;
            EXPECT_EQ(Int(st, {"controller", "stars", "p2"}), 0) << who;
        }
        ExpectBothShow(d, r.leader, score[1], score[2], 1, 1, what);
    }
}

// Round after round: who flicks and whose side is emptied; the round-won caption, the
// loser's level up by one, one more star for the winner, the winner leading the next round
// with each side laid out at its own level, the points carried on, on both devices, and when
// the next round's captions come and its turn opens.
TEST(PeerRulesTest, EachRoundWonGivesTheWinnerAStarAndTheLoserALevel) {
    const struct Row {
        int flicker;
        int emptied;  // the side whose every pawn falls
        int ownAlso;  // and this many of the flicker's own (when the other side is emptied)
        int winner;
        const char* won;
        const char* lead;
        // From the round-won banner: the round caption and the new layout, the start
        // caption, the turn (player 2's win leaves its end-of-round message 2 s later).
        double roundAt, leadAt, turnAt;
    } rows[] = {
        {1, 2, 0, 1, "Player 1 wins!", "Player 1's turn", 1, 2, 3},
        {1, 1, 0, 2, "Player 2 wins!", "Player 2's turn", 3, 4, 5},
        // Emptying the other side wins the round even though one of the flicker's own fell.
        {2, 1, 1, 2, "Player 2 wins!", "Player 2's turn", 3, 4, 5},
        {2, 2, 0, 1, "Player 1 wins!", "Player 1's turn", 1, 2, 3},
    };
    TwoDevices d(kRoundsPort);
    ASSERT_TRUE(d.Meet());
    int score[3] = {0, 0, 0};
    int level[3] = {0, 1, 1};
    int round = 1;
    for (const Row& r : rows) {
        const std::string what = "round " + std::to_string(round) + ": player " +
                                 std::to_string(r.flicker) + " empties side " +
                                 std::to_string(r.emptied);
        d.Watch();
        ASSERT_TRUE(d.Tap(r.flicker)) << what;
        const char* emptied = r.emptied == 1 ? "Player" : "Enemy";
        const char* flickers = r.flicker == 1 ? "Player" : "Enemy";
        d.KnockOff(emptied, PawnsAt(level[r.emptied]));
        if (r.ownAlso) d.KnockOff(flickers, r.ownAlso);
        double opened = -1;
        ASSERT_TRUE(d.WaitTurn(r.winner, 10.0, &opened)) << what << ": the next round never opened";
        if (r.emptied != r.flicker) score[r.flicker] += 100 * PawnsAt(level[r.emptied]);
        level[r.emptied] += 1;
        round += 1;
        for (int device : {1, 2}) {
            const Shown& s = d.shown(device);
            const std::string who = what + (device == 1 ? " (host)" : " (client)");
            EXPECT_EQ(Joined(s.won), r.won) << who;
            EXPECT_EQ(s.draws, 0) << who;
            EXPECT_TRUE(s.fault.empty()) << who << ": " << Joined(s.fault);
            EXPECT_EQ(Joined(s.round), "Round " + std::to_string(round) + " / " + r.lead) << who;
            // Looked at once a step: within a step and a frame.
            constexpr double kNear = kStep + 0.02;
            if (s.wonAt.size() == 1 && s.roundAt.size() == 2) {
                EXPECT_NEAR(s.roundAt[0] - s.wonAt[0], r.roundAt, kNear) << who;
                EXPECT_NEAR(s.roundAt[1] - s.wonAt[0], r.leadAt, kNear) << who;
            }
            if (device == 1 && !s.wonAt.empty()) {
                EXPECT_NEAR(opened - s.wonAt[0], r.turnAt, kNear) << who;
            }
            const Json st = d.State(device);
            // Player 1's stars count player 1's rounds won: player 2's level less one.
            EXPECT_EQ(Int(st, {"controller", "stars", "p1"}), level[2] - 1) << who;
            EXPECT_EQ(Int(st, {"controller", "stars", "p2"}), level[1] - 1) << who;
            EXPECT_EQ(Int(st, {"controller", "device", "round"}), round) << who;
            EXPECT_EQ(d.OnBoard(device, "Player").size(),
                      static_cast<std::size_t>(PawnsAt(level[1])))
                << who;
            EXPECT_EQ(d.OnBoard(device, "Enemy").size(),
                      static_cast<std::size_t>(PawnsAt(level[2])))
                << who;
        }
        ExpectBothShow(d, r.winner, score[1], score[2], level[1], level[2], what);
    }
}

// The tenth round won ends the match at once: no round-won caption and no next round (the
// loser's level 11, which the layouts hold, is never laid out), and both devices on the
// result screen with the winner and the scores of that moment.
TEST(PeerRulesTest, TheTenthRoundWonEndsTheMatchAtOnceOnBothDevices) {
    const struct Row {
        int flicker, emptied, winner;
        int p1Score, p2Score;  // one pawn of the side not emptied falls too
    } rows[] = {
        {1, 2, 1, 100 * PawnsAt(1), 0},
        {2, 1, 2, 0, 100 * PawnsAt(1)},
        {1, 1, 2, 100, 0},  // player 1 empties their own side: player 2's tenth round
    };
    int port = kLastRoundPort;
    for (const Row& r : rows) {
        const std::string what =
            "player " + std::to_string(r.flicker) + " empties side " + std::to_string(r.emptied);
        TwoDevices d(port++);
        ASSERT_TRUE(d.Meet()) << what;
        // Nine rounds won each: the next round won is someone's tenth.
        d.SetLevels(10, 10);
        if (r.flicker == 2) {
            // Player 1 knocks off nothing, a fault: player 2's turn.
            ASSERT_TRUE(d.Tap(1)) << what;
            ASSERT_TRUE(d.WaitTurn(2)) << what;
        }
        d.Watch();
        ASSERT_TRUE(d.Tap(r.flicker)) << what;
        const char* emptied = r.emptied == 1 ? "Player" : "Enemy";
        const char* other = r.emptied == 1 ? "Enemy" : "Player";
        d.KnockOff(emptied, PawnsAt(1));
        d.KnockOff(other, 1);
        // The moment each device learns the result: the round is still the first, the
        // emptied side stays empty and no new layout comes.
        for (int device : {1, 2}) {
            const std::string who = what + (device == 1 ? " (host)" : " (client)");
            Json st;
            ASSERT_TRUE(d.StepUntil(
                [&] {
                    st = d.State(device);
                    return Flag(st, {"controller", "device", "p1Win"}) ||
                           Flag(st, {"controller", "device", "p2Win"});
                },
                10.0))
                << who << ": no result";
            EXPECT_EQ(Flag(st, {"controller", "device", "p1Win"}), r.winner == 1) << who;
            EXPECT_EQ(Flag(st, {"controller", "device", "p2Win"}), r.winner == 2) << who;
            EXPECT_EQ(Int(st, {"controller", "device", "p1TotalScore"}), r.p1Score) << who;
            EXPECT_EQ(Int(st, {"controller", "device", "p2TotalScore"}), r.p2Score) << who;
            EXPECT_EQ(Int(st, {"controller", "device", "round"}), 1) << who;
        }
        // Until both are on the result screen, the host lays out no pawn for the emptied side
        // (a new round's layout comes a second after its decision, the host stays longer).
        int laidOut = 0;  // the most pawns of that side seen standing at once
        ASSERT_TRUE(d.StepUntil(
            [&] {
                if (d.host().scene() == "Multiplayer") {
                    int standing = 0;
                    for (platform::GameObject* o : d.host().world().FindGameObjectsWithTag(emptied))
                        standing += PawnNumber(o->name, emptied) > 0;
                    laidOut = std::max(laidOut, standing);
                }
                return d.host().scene() == "FireworkMultiplayer" &&
                       Str(d.Client(), {"scene"}) == "FireworkMultiplayer";
            },
            15.0))
            << what << ": host in " << d.host().scene() << ", client in "
            << Str(d.Client(), {"scene"});
        EXPECT_EQ(laidOut, 0) << what;
        for (int device : {1, 2}) {
            const Shown& s = d.shown(device);
            const std::string who = what + (device == 1 ? " (host)" : " (client)");
            EXPECT_TRUE(s.won.empty()) << who << ": " << Joined(s.won);
            EXPECT_TRUE(s.round.empty()) << who << ": " << Joined(s.round);
            const Json st = d.State(device);
            EXPECT_EQ(Str(st, {"net", "result", "wText"}),
                      r.winner == 1 ? "Player 1 wins!" : "Player 2 wins!")
                << who;
            EXPECT_EQ(Str(st, {"net", "result", "t1Score"}),
                      "Player 1: " + std::to_string(r.p1Score))
                << who;
            EXPECT_EQ(Str(st, {"net", "result", "t2Score"}),
                      "Player 2: " + std::to_string(r.p2Score))
                << who;
        }
    }
}

}  // namespace
