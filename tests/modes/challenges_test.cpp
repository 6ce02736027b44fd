// Challenges through the real scene, headless: a flick that knocks nothing off or leaves a
// black pawn fails the attempt and plays the challenge again; challenge 6 allows three
// flicks; a completed challenge stores its mark and goes on to the next; the scene's own
// arrangement with debugLevels; and the arrangements file.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "modes/challenges.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "scenes/challenges_scene.h"
#include "solo_game.h"

namespace {

using testing_solo::SoloGame;

// Twelve copies of one arrangement: the player's pawn and three black pawns across the board.
std::map<std::string, std::string> Arrangements() {
    std::string xml = "<Challenges>";
    for (int i = 0; i < 12; ++i)
        xml += R"(<Challenge><Player x="0" z="-3"/><Pawn x="-3" z="3"/><Pawn x="0" z="3"/>
                  <Pawn x="3" z="3"/></Challenge>)";
    return {{"Challenges.xml", xml + "</Challenges>"}};
}

ZChallengesController& C() {
    return *ZChallengesController::I;
}

// A flick that knocks off `blacks` (names).
void Flick(SoloGame& g, std::initializer_list<const char*> blacks) {
    for (const char* b : blacks) g.KnockOff(b);
    g.Tap("Player1");
}

// Runs until the scene has been loaded again and its turn is open; returns whether the fault
// banner showed before the reload.
bool FailsAndReloads(SoloGame& g) {
    const int loads = g.loads();
    bool fault = false;
    for (int i = 0; i < 100 && g.loads() == loads; ++i) {
        fault = fault || SoloGame::Active(C().tFault);
        g.Do("run 0.05");
    }
    return g.loads() > loads && fault && g.WaitTurn() == "turn";
}

TEST(ChallengesTest, OpensWithItsFlicksAndItsArrangement) {
    SoloGame g(Arrangements());
    for (int challenge : {1, 6}) {
        g.Open("Challenges", challenge);
        const int flicks = challenge == 6 ? 3 : 1;
        EXPECT_EQ(C().turns, flicks);
        EXPECT_EQ(C().tTurns->text, "Flicks left: " + std::to_string(flicks));
        EXPECT_EQ(C().tRound->text, "Challenge " + std::to_string(challenge));
        EXPECT_EQ(C().pawns.size(), 3u);
        EXPECT_EQ(C().commonCount, 3);
        EXPECT_EQ(C().challengeName, "Challenges");
        EXPECT_TRUE(ZGlobals::startGame && ZGlobals::nextTurn);  // no intro to wait for
    }
}

TEST(ChallengesTest, FailedAttemptShowsTheFaultAndPlaysTheSameChallengeAgain) {
    struct Case {
        const char* what;
        int challenge;
        std::vector<std::vector<const char*>> flicks;  // what each flick knocks off
        bool losePawnOnLast;
    };
    const Case cases[] = {
        {"a flick that knocks nothing off", 1, {{}}, false},
        {"a flick that leaves a black pawn", 1, {{"Pawn1", "Pawn2"}}, false},
        {"the board cleared but the pawn lost", 1, {{"Pawn1", "Pawn2", "Pawn3"}}, true},
        // A miss dooms the attempt even when the next two flicks clear the board.
        {"challenge 6 opened with a miss", 6, {{}, {"Pawn1", "Pawn2"}, {"Pawn3"}}, false},
        {"challenge 6 with a black pawn left", 6, {{"Pawn1"}, {"Pawn2"}, {}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SoloGame g(Arrangements());
        g.Open("Challenges", k.challenge);
        for (std::size_t i = 0; i < k.flicks.size(); ++i) {
            const bool last = i + 1 == k.flicks.size();
            for (const char* b : k.flicks[i]) g.KnockOff(b);
            if (last && k.losePawnOnLast) {
                g.KnockOff("Player1");
                C().PlayerTurned();
            } else {
                g.Tap("Player1");
            }
            if (!last) {
                ASSERT_EQ(g.WaitTurn(), "turn");  // flicks left: the player goes on
            }
        }
        EXPECT_TRUE(FailsAndReloads(g));
        EXPECT_EQ(ZChallengesController::round, k.challenge);
        EXPECT_EQ(C().turns, k.challenge == 6 ? 3 : 1);
        EXPECT_FALSE(C().fault);
        EXPECT_EQ(C().pawns.size(), 3u);
        EXPECT_EQ(g.store().GetInt("Challenge_" + std::to_string(k.challenge)), 0);
    }
    ZChallengesController::round = 1;
}

TEST(ChallengesTest, CompletedChallengesStoreTheirMarkAndGoOnAfterReloads) {
    SoloGame g(Arrangements());
    g.store().SetInt("Challenge_7", 2);  // done before: completing 6 must not lower it
    g.Open("Challenges", 5);
    Flick(g, {});  // a miss first: the same challenge again
    ASSERT_TRUE(FailsAndReloads(g));
    Flick(g, {"Pawn1", "Pawn2", "Pawn3"});
    ASSERT_EQ(g.WaitTurn(), "turn");  // two seconds later, the next challenge
    EXPECT_EQ(g.store().GetInt("Challenge_5"), 2);
    EXPECT_EQ(g.store().GetInt("Challenge_6"), 1);
    ASSERT_EQ(ZChallengesController::round, 6);
    // Challenge 6: each of three flicks knocks something off, the third clears the board.
    Flick(g, {"Pawn1"});
    ASSERT_EQ(g.WaitTurn(), "turn");
    EXPECT_EQ(C().tTurns->text, "Flicks left: 2");
    Flick(g, {"Pawn2"});
    ASSERT_EQ(g.WaitTurn(), "turn");
    Flick(g, {"Pawn3"});
    ASSERT_EQ(g.WaitTurn(), "turn");
    EXPECT_EQ(g.store().GetInt("Challenge_6"), 2);
    EXPECT_EQ(g.store().GetInt("Challenge_7"), 2);
    EXPECT_EQ(ZChallengesController::round, 7);
    ZChallengesController::round = 1;
}

TEST(ChallengesTest, LastChallengeReportsItsAchievementAndLeavesForTheMenu) {
    SoloGame g(Arrangements());
    g.Open("Challenges", 12);
    Flick(g, {"Pawn1", "Pawn2", "Pawn3"});
    g.Ok("run 2.5");
    EXPECT_EQ(g.store().GetInt("Challenge_12"), 2);
    EXPECT_EQ(g.store().GetInt("achievement16_trick_master"), 1);
    EXPECT_EQ(ZChallengesController::round, 1);
}

TEST(ChallengesTest, DebugLevelsPlaysTheScenesOwnArrangement) {
    SoloGame g(Arrangements());
    scenes::ChallengesSetup setup;
    setup.debugLevels = true;
    setup.own.players = {{0.0f, 0.6f, -4.0f}};
    setup.own.blacks = {{-1.0f, 0.6f, 2.0f}, {1.0f, 0.6f, 2.0f}};
    g.app().runtime().scenes().Register("ChallengesDebug", 90, [setup](platform::Runtime& rt) {
        scenes::BuildChallenges(rt, setup);
    });
    ZChallengesController::round = 4;
    g.Ok("load ChallengesDebug");
    ASSERT_EQ(g.WaitTurn(), "turn");
    EXPECT_EQ(C().levels.size(), 12u);  // the templates are there, but none is laid out
    EXPECT_EQ(C().pawns.size(), 2u);
    EXPECT_NEAR(g.Find("Player1")->transform().position().z, -4.0f, 0.01f);
    Flick(g, {"Pawn1", "Pawn2"});
    ASSERT_EQ(g.WaitTurn(), "turn");
    EXPECT_EQ(g.store().GetInt("Challenge_4"), 2);
    EXPECT_EQ(ZChallengesController::round, 5);
    EXPECT_EQ(C().challengeName, "ChallengesDebug");
    ZChallengesController::round = 1;
}

TEST(ChallengesTest, ArrangementsFileKeepsNumbersAndLeavesOutBadPieces) {
    const auto read = ChallengeData::Read(R"(<Challenges>
        <Challenge name="first"><Player x="0" z="-3"/><Pawn x="1" y="1.0" z="2"/></Challenge>
        <Challenge name="broken"><Player x="0"/><Pawn x="oops" z="1"/></Challenge>
        <Challenge name="third"><Player x="0" z="-3"/><Pawn x="-1.5e0" z="4"/></Challenge>
      </Challenges>)",
                                          "test");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].blacks.at(0), glm::vec3(1.0f, 1.0f, 2.0f));
    EXPECT_FLOAT_EQ((*read)[0].players.at(0).y, 0.6f);  // standing on the board
    EXPECT_TRUE((*read)[1].players.empty());
    EXPECT_TRUE((*read)[1].blacks.empty());
    EXPECT_EQ((*read)[2].name, "third");
    EXPECT_FLOAT_EQ((*read)[2].blacks.at(0).x, -1.5f);
    EXPECT_FALSE(ChallengeData::Read("<Challenges><Challenge>", "test").has_value());

    // A bad piece is named by its place among its kind, good or bad, with file:line:column.
    platform::log::ClearRecent();
    const auto numbered = ChallengeData::Read(
        "<Challenges>\n<Challenge><Player x=\"0\" z=\"-3\"/>\n<Pawn x=\"a\" z=\"1\"/>"
        "<Pawn x=\"1\" z=\"1\"/><Pawn x=\"2\" z=\"1e9\"/></Challenge></Challenges>",
        "test");
    ASSERT_TRUE(numbered.has_value());
    EXPECT_EQ(numbered->at(0).blacks.size(), 1u);
    std::string log;
    for (const std::string& line : platform::log::Recent()) log += line + "\n";
    EXPECT_NE(
        log.find("test:3:1: test: challenge 1: Pawn 1: attribute \"x\" is not a number: \"a\""),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("challenge 1: Pawn 3: attribute \"z\""), std::string::npos) << log;
}

TEST(ChallengesTest, ShippedArrangementsAreTwelvePlayableChallengesOnTheBoard) {
    platform::Resources resources(platform::Resources::DefaultAssetsDir());
    const std::vector<ChallengeArrangement> all = ChallengeData::Load(resources);
    ASSERT_EQ(all.size(), 12u);
    for (const ChallengeArrangement& a : all) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.players.size(), 1u);  // "the player's pawn"
        EXPECT_FALSE(a.blacks.empty());
        for (const auto* set : {&a.players, &a.blacks})
            for (const glm::vec3& p : *set) {
                EXPECT_LT(std::max(std::abs(p.x), std::abs(p.z)), 5.5f);  // on the board
                EXPECT_GE(p.y, 0.6f - 1e-4f);
            }
    }
}

}  // namespace
