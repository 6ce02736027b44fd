// Quest levels through the real scenes, headless, with small level files of their own: how a
// turn ends and is judged, what is stored, when a level restarts or the next one loads, the
// aim's strengths, and the mechanisms with real physics.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/headless_game.h"
#include "fixtures/temp_dir.h"
#include "platform/audio/audio_source.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "quest/aim.h"
#include "quest/controller.h"
#include "quest/mechanisms.h"
#include "quest/pawns.h"
#include "scenes/game_scenes.h"

namespace {

using C = GameControllerAdv;

// A quest level file: the allowance and the elements inside <quest>.
std::string Level(int turns, const std::string& body) {
    return "<quest turns=\"" + std::to_string(turns) + "\">\n<board width=\"12\" depth=\"12\"/>\n" +
           body + "\n</quest>\n";
}

// A headless game whose quest levels are the given files (the others stay as shipped).
class QuestGame {
  public:
    explicit QuestGame(const std::map<int, std::string>& levels, int start = -1) {
        for (const auto& [n, text] : levels)
            std::ofstream(dir_.path() / ("QuestLevel" + std::to_string(n) + ".xml")) << text;
        game_ = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(), dir_.path().string());
        if (start < 0) start = levels.begin()->first;
        Ok("load Quest_" + std::to_string(start));
    }
    ~QuestGame() { game_.reset(); }
    std::string Do(const std::string& command) { return game_->Command(command); }
    void Ok(const std::string& command) {
        std::string r = Do(command);
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << " -> " << r;
    }
    C& c() { return *C::I; }
    platform::Runtime& rt() { return game_->runtime(); }
    platform::GameObject* Find(const std::string& name) { return rt().world().Find(name); }
    int Stored(const std::string& key) { return game_->StoredValue(key); }
    std::string Scene() { return rt().activeScene().name; }
    void Run(double seconds) { Ok("run " + std::to_string(seconds)); }
    // A touch on the pawn that does not drag: the weakest flick.
    void Tap() { Ok("flick Player 0 0"); }
    // Drops a pawn onto the table beside the board, as a flick that knocked it off would.
    void KnockOff(const std::string& name) {
        platform::GameObject* p = Find(name);
        ASSERT_NE(p, nullptr) << name;
        p->transform().SetPosition({8.0f + 1.5f * static_cast<float>(knocked_++), 0.8f, 0.0f});
        p->GetComponent<platform::Rigidbody>()->SetVelocity({0.0f, -3.0f, 0.0f});
    }
    // Until the turn is judged (or the scene changes).
    std::string WaitTurn() { return Do("wait-turn 20"); }

  private:
    int knocked_ = 0;
    fixtures::TempDir dir_{"quest"};
    std::unique_ptr<app::HeadlessGame> game_;
};

const std::string kPlayer = R"(<player x="0" z="-4"/>)";
const std::string kOneTarget = kPlayer + R"(<target x="0" z="3"/>)";

bool Has(const std::string& answer, const std::string& part) {
    return answer.find(part) != std::string::npos;
}

TEST(QuestTurnTest, RemovingTheLastTargetWinsStoresAndOpensTheNextLevel) {
    // The next level's stored value before -> after: opened when absent, kept otherwise.
    const std::pair<int, int> nexts[] = {{0, 1}, {1, 1}, {2, 2}};
    for (auto [before, after] : nexts) {
        QuestGame g({{3, Level(3, kOneTarget)}, {4, Level(3, kOneTarget)}});
        if (before) g.Ok("set Quest_4 " + std::to_string(before));
        EXPECT_EQ(C::round, 3);
        EXPECT_EQ(g.c().tChallenge->text, "Quest 3");
        EXPECT_EQ(C::commonCount, 1);
        g.Tap();
        g.KnockOff("Pawn1");
        g.Run(2.5);  // the pawn stops; the turn is judged
        EXPECT_EQ(g.Stored("Quest_3"), 2);
        EXPECT_EQ(g.Stored("Quest_4"), after) << before;
        EXPECT_FALSE(C::nextTurn || C::startGame);
        EXPECT_EQ(g.Scene(), "Quest_3");  // the won banner shows for 2 s first
        EXPECT_EQ(g.Do("wait-turn 5").find("\"reason\":\"turn\""), std::string::npos);
        EXPECT_EQ(g.Scene(), "Quest_4");
        EXPECT_EQ(C::round, 4);
        EXPECT_EQ(C::moveCount, 0);
        EXPECT_EQ(C::pMoveCount, 0);
    }
}

TEST(QuestTurnTest, TurnWithoutAFallCostsAFlickAndTheLastOneRestartsTheLevel) {
    QuestGame g({{2, Level(2, kOneTarget)}});
    const auto first = g.c().gameObject().id();
    g.Tap();
    EXPECT_FALSE(C::nextTurn);
    EXPECT_TRUE(Has(g.WaitTurn(), "\"reason\":\"turn\""));
    EXPECT_EQ(g.c().turns, 1);
    EXPECT_TRUE(C::nextTurn);
    EXPECT_EQ(C::moveCount + C::pMoveCount, 0);
    g.Run(0.1);
    EXPECT_EQ(g.c().tTurns->text, "Flicks left: 1");
    g.Tap();
    EXPECT_TRUE(Has(g.WaitTurn(), "\"reason\":\"over\""));  // lost: the restart is coming
    EXPECT_EQ(g.c().turns, 0);
    EXPECT_TRUE(g.c().tFault->gameObject().activeSelf());
    EXPECT_FALSE(C::startGame || C::nextTurn);
    g.Run(1.1);
    EXPECT_EQ(g.Scene(), "Quest_2");
    EXPECT_NE(g.c().gameObject().id(), first);  // a fresh scene, with its allowance again
    EXPECT_EQ(g.c().turns, 2);
    EXPECT_TRUE(C::startGame && C::nextTurn);
    EXPECT_EQ(g.Stored("Quest_2"), 0);
}

TEST(QuestTurnTest, FallenPlayersPawnLosesAtTheNextEvaluationWithFlicksLeft) {
    QuestGame g({{1, Level(3, kPlayer + R"(<target x="-3" z="3"/><target x="3" z="3"/>)")}});
    g.Tap();
    g.KnockOff("Player");
    g.KnockOff("Pawn1");  // a target falling in the same turn does not save it
    EXPECT_TRUE(Has(g.WaitTurn(), "\"reason\":\"over\""));
    EXPECT_TRUE(C::gameOver);
    EXPECT_EQ(g.c().turns, 2);
    EXPECT_EQ(C::pMoveCount, 0);
    auto* pawn = g.Find("Player")->GetComponent<PawnControlPlayerAdv>();
    EXPECT_TRUE(pawn->destroy && pawn->wasFault);
    g.Run(1.1);
    EXPECT_FALSE(C::gameOver);  // restarted
    EXPECT_EQ(g.c().turns, 3);
}

TEST(QuestTurnTest, OnlyDontFallTargetsFallingIsNoHitEvenWithTheBoardClear) {
    QuestGame g({{1, Level(3, kPlayer + R"(<target x="0" z="3" dontFall="true"/>)")}});
    g.Tap();
    g.KnockOff("Pawn1");
    EXPECT_TRUE(Has(g.WaitTurn(), "\"reason\":\"turn\""));
    EXPECT_EQ(g.Find("Pawn1")->tag, "Droped");
    EXPECT_FALSE(C::collide);
    EXPECT_EQ(C::commonCount, 0);
    EXPECT_EQ(g.c().turns, 2);
    EXPECT_EQ(g.Stored("Quest_1"), 0);
}

TEST(QuestTurnTest, RestingInAZoneWiredToTheEndOfRoundWinsWithTargetsLeft) {
    // The pawn starts in the zone; a tap wakes it there and it rests inside.
    QuestGame g({{5, Level(3, kOneTarget + R"(<zone x="0" z="-4" width="2" depth="2" control="end"/>
                                              <endRound id="end"/>)")}});
    EXPECT_FALSE(g.c().failOverride);
    g.Tap();
    g.Run(0.7);
    EXPECT_TRUE(g.c().failOverride);
    g.Run(2.0);
    EXPECT_EQ(g.Stored("Quest_5"), 2);
    EXPECT_EQ(C::commonCount, 0);
    EXPECT_NE(g.Find("Pawn1"), nullptr);  // still on the board
}

TEST(QuestTurnTest, WinningTheLastLevelReportsTheAchievementAndGoesBackToTheMenu) {
    QuestGame g({{12, Level(1, kOneTarget)}});
    g.Tap();
    g.KnockOff("Pawn1");
    g.Run(2.5);
    EXPECT_EQ(g.Stored("Quest_12"), 2);
    EXPECT_EQ(g.Stored("Quest_13"), 1);
    EXPECT_EQ(C::round, 1);
    EXPECT_EQ(g.Stored("achievement19_master_finger"), 1);
    g.Run(2.0);
    EXPECT_NE(g.Scene(), "Quest_13");
    EXPECT_NE(g.Scene(), "Quest_1");
}

TEST(QuestTurnTest, PauseButtonOpensTheScenesPauseMenu) {
    QuestGame g({{1, Level(3, kOneTarget)}});
    platform::GameObject* menu = g.rt().world().FindWithTag("Pause");
    ASSERT_NE(menu, nullptr);
    auto* canvas = menu->GetComponent<platform::Canvas>();
    EXPECT_FALSE(canvas->enabled());
    g.c().ShowPauseMenu();
    EXPECT_TRUE(canvas->enabled());
    EXPECT_EQ(g.rt().time().timeScale, 0.0);
    EXPECT_TRUE(platform::audio::AudioListener::Paused());
    platform::audio::AudioListener::SetPaused(false);
}

std::string RecentLog() {
    std::string log;
    for (const std::string& line : platform::log::Recent()) log += line + "\n";
    return log;
}

TEST(QuestLevelFileTest, BadElementsAreLoggedAndLeftOutTheRestIsBuilt) {
    platform::log::ClearRecent();
    QuestGame g({{1, "<quest turns=\"1e10\">\n<board width=\"12\" depth=\"12\"/>\n" + kPlayer +
                         R"(<target x="0" z="3"/>
        <target x="one" z="2"/>
        <teleporter x="0" z="0"/>
        <door id="spinner" x="0" z="1" yaw="300" side="left"/>
        <button x="2" z="-2" control="nowhere"/>
        <tower x="3" z="3" arms="7"/>
        <target x="1e30" z="2"/>
        <wall x="0" z="0" width="-1" depth="1"/>
        <target x="2" z=")" +
                         std::string(300, '5') + R"("/>
        </quest>)"}});
    EXPECT_NE(g.Find("Pawn1"), nullptr);
    EXPECT_EQ(g.Find("Pawn2"), nullptr);
    EXPECT_EQ(g.Find("spinner"), nullptr);  // it would never stop turning
    EXPECT_NE(g.Find("Button1"), nullptr);  // built, but wired to nothing
    EXPECT_EQ(g.Find("Tower1"), nullptr);
    EXPECT_EQ(g.Find("Blue"), nullptr);
    EXPECT_EQ(C::commonCount, 1);
    EXPECT_EQ(g.c().turns, 1);  // a float beyond int's range is not cast: the default
    const std::string log = RecentLog();
    for (const std::string& what : std::vector<std::string>{
             "QuestLevel1:1:1: <quest> \"turns\" is not a whole number from 1 to 99: \"1e10\"",
             "QuestLevel1:4:9: <target> \"x\" is not a number: \"one\"",
             "QuestLevel1:5:9: <teleporter> is not a quest element",
             "QuestLevel1:6:9: <door> stands at a yaw from which it never stops",
             "QuestLevel1:7:9: <button> control \"nowhere\" names no",
             "QuestLevel1:8:9: <tower> \"arms\" is not a whole number from 0 to 4: \"7\"",
             "QuestLevel1:9:9: <target> \"x\" is out of range [-50, 50]: \"1e30\"",
             "QuestLevel1:10:9: <wall> \"width\" is out of range",
             "QuestLevel1:11:9: <target> \"z\" is not a number: \"" + std::string(80, '5') +
                 "\"..."})
        EXPECT_NE(log.find(what), std::string::npos) << what << "\n" << log;

    platform::log::ClearRecent();
    QuestGame negative({{1, Level(-5, kOneTarget)}});
    EXPECT_EQ(negative.c().turns, 1);
    EXPECT_NE(RecentLog().find("\"turns\" is not a whole number from 1 to 99: \"-5\""),
              std::string::npos);
}

// A level file that is missing, malformed, or leaves no pawn to flick or nothing to clear is
// not played: the notice shows, nothing can be flicked, nothing is stored.
TEST(QuestLevelFileTest, LevelWithoutUsableDataIsNotPlayed) {
    const std::pair<const char*, std::string> cases[] = {
        {"malformed", "<quest turns=\"3\"><player x=\"0\" z=\"-4\"/><target x=\"0\" z=\"3\"/>"},
        {"duplicate attribute", Level(3, kPlayer + R"(<target x="0" x="1" z="3"/>)")},
        {"two roots", Level(3, kOneTarget) + "<quest/>"},
        {"not a quest", "<level><player x=\"0\" z=\"-4\"/></level>"},
        {"no target", Level(3, kPlayer)},
        {"no player", Level(3, R"(<target x="0" z="3"/>)")},
    };
    for (const auto& [what, text] : cases) {
        platform::log::ClearRecent();
        QuestGame g({{1, text}});
        g.Run(2.0);
        EXPECT_FALSE(C::startGame) << what;
        EXPECT_FALSE(C::nextTurn) << what;
        EXPECT_FALSE(g.c().enabled()) << what;
        platform::GameObject* notice = g.Find("tLevelNotice");
        ASSERT_NE(notice, nullptr) << what;
        g.Do("flick Player 0 -2");  // nothing happens: the pawn is not in play
        g.Run(3.0);
        EXPECT_EQ(g.Stored("Quest_1"), 0) << what;
        EXPECT_EQ(g.Scene(), "Quest_1") << what;
        EXPECT_NE(RecentLog().find("QuestLevel1"), std::string::npos) << what;
    }
}

// ---- the aim ----------------------------------------------------------------------------------

TEST(QuestAimTest, FlickStrengthRunsFromThirteenToOneHundredFortyThree) {
    // Velocity along z right after the release (impulse / pawn mass 10). Dragged back (-z)
    // the shot goes forwards; a tap keeps the indicator's yaw of 0, facing +z, so it nudges
    // the pawn back.
    struct Case {
        float drag;
        float vz;
    } cases[] = {{0.0f, -1.3f}, {4.0f, 14.3f}};
    for (const Case& k : cases) {
        QuestGame g({{1, Level(3, kOneTarget)}});
        g.Ok("flick Player 0 " + std::to_string(-k.drag));
        const glm::vec3 v = g.Find("Player")->GetComponent<platform::Rigidbody>()->velocity();
        EXPECT_NEAR(v.z, k.vz, 0.01f) << k.drag;
        EXPECT_NEAR(v.x, 0.0f, 1e-4f);
        auto* aim = g.Find("Main Camera")->GetComponent<HighlightSelectAdv>();
        EXPECT_FALSE(aim->selected);
        EXPECT_FALSE(C::nextTurn);
        EXPECT_EQ(aim->radar->position().x, HighlightSelectAdv::kParkedX);
        EXPECT_EQ(aim->radar->localScale, glm::vec3(1.0f));
    }
}

TEST(QuestAimTest, DragCountsFromTheLastFrameOverThePawnAndNeedsNextTurn) {
    QuestGame g({{1, Level(3, kOneTarget)}});
    platform::Camera* cam = platform::Camera::Main(g.rt().world());
    const glm::vec3 at = cam->WorldToScreenPoint(g.Find("Player")->transform().position());
    auto* body = g.Find("Player")->GetComponent<platform::Rigidbody>();
    auto* aim = g.Find("Main Camera")->GetComponent<HighlightSelectAdv>();
    auto touch = [&](const std::string& phase, float dy) {
        g.Ok("touch " + phase +
             (phase == "up" ? std::string()
                            : " " + std::to_string(at.x) + " " + std::to_string(at.y + dy)));
    };
    // Not the player's turn: the touch picks nothing and the indicator stays away.
    C::nextTurn = false;
    touch("down", 0);
    touch("move", 200);
    EXPECT_FALSE(aim->selected);
    EXPECT_EQ(aim->radar->position().x, HighlightSelectAdv::kParkedX);
    touch("up", 0);
    EXPECT_EQ(body->velocity(), glm::vec3(0.0f));
    // Away and back over the pawn before letting go: the weakest flick.
    C::nextTurn = true;
    touch("down", 0);
    touch("move", 200);
    EXPECT_EQ(aim->scale, aim->maxScale);
    touch("move", 0);
    EXPECT_NEAR(aim->scale, aim->minScale, 1e-4f);
    touch("up", 0);
    EXPECT_NEAR(glm::length(body->velocity()), 1.3f, 0.01f);
}

// ---- mechanisms with physics --------------------------------------------------------------------

TEST(QuestMechanismTest, PawnsShotAcrossAZoneSwitchNothingAndTargetsPressNoButton) {
    // A zone in the pawn's path, wired to a gate; a target pawn knocked over a button wired
    // to a door.
    QuestGame g({{1, Level(3, kPlayer + R"(<target x="-3" z="-4"/>
        <zone x="0" z="0" width="1.6" depth="1.6" control="gate"/>
        <gate id="gate" x="3" z="4"/>
        <button x="-1.6" z="-4" control="door"/>
        <door id="door" x="-4" z="4" side="left"/>)")}});
    g.Ok("flick Player 0 -3");  // straight through the zone and off the far edge
    g.Do("wait-turn 20");
    auto state = g.Do("state");
    EXPECT_TRUE(Has(state, "\"Zone1\":{\"stay\":false,\"played\":false}")) << state;
    auto* gate = g.Find("gate");
    EXPECT_NEAR(gate->transform().localPosition.y, 0.65f, 1e-4f);  // never opened
    // The target pawn pushed over the button: no press.
    QuestGame h({{1, Level(3, kPlayer + R"(<target x="-3" z="-4"/>
        <button x="-1.6" z="-4" control="door"/>
        <door id="door" x="-4" z="4" side="left"/>)")}});
    h.Find("Pawn1")->GetComponent<platform::Rigidbody>()->SetVelocity({6.0f, 0.0f, 0.0f});
    h.Run(2.0);
    EXPECT_GT(h.Find("Pawn1")->transform().position().x, -1.6f);
    EXPECT_TRUE(Has(h.Do("state"), "\"Button1\":{\"played\":false}"));
    EXPECT_NEAR(Yaw(h.Find("door")->transform()), 0.0f, 1e-3f);
}

}  // namespace
