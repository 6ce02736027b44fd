// The computer's aim: which pawn it flicks, where to, how hard, and how loud; and one real
// flick through the scene.
#include <gtest/gtest.h>

#include <cmath>

#include "battle/cpu_turn.h"
#include "battle_fixture.h"
#include "platform/runtime/random.h"

namespace {

using V = glm::vec3;
using Positions = std::vector<V>;

void ExpectNear(V a, V b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Normal: along the nearest pair (the earlier pair of two at the same distance), with the
// error drawn x first, then z, added unnormalised, and a force that grows with the distance
// past a least one: Standard 17 a unit, at least 82; Duel 17, at least 84.
TEST(CpuTurnTest, NormalAimsAlongTheNearestPairWithForceFromItsDistance) {
    struct Case {
        const char* what;
        Positions blacks, blues;
        int black, blue;
        int battleType;
        float force;
    };
    const Case cases[] = {
        {"2 units: the least force", {{0, 0, 2}}, {{0, 0, 0}}, 0, 0, 1, 82.0f},
        {"2 units in a duel", {{0, 0, 2}}, {{0, 0, 0}}, 0, 0, 2, 84.0f},
        {"6 units", {{0, 0, 6}}, {{0, 0, 0}}, 0, 0, 1, 102.0f},
        {"4.853 units: where the two rules meet",
         {{0, 0, 82.0f / 17}},
         {{0, 0, 0}},
         0,
         0,
         1,
         82.0f},
        {"the height counts", {{0, 8, 0}}, {{0, 0, 0}}, 0, 0, 1, 136.0f},
        {"nearest of several", {{5, 0, 5}, {1, 0, 3}}, {{-4, 0, -4}, {1, 0, -4}}, 1, 1, 1, 119.0f},
        {"a tie keeps the earlier black pawn",
         {{-2, 0, 3}, {2, 0, 3}},
         {{-2, 0, -3}, {2, 0, -3}},
         0,
         0,
         1,
         102.0f},
        {"a tie keeps the earlier player's pawn",
         {{0, 0, 6}},
         {{-6, 0, 0}, {6, 0, 0}},
         0,
         0,
         1,
         17.0f * std::sqrt(72.0f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ZCPUTurn cpu;
        cpu.battleType = k.battleType;
        platform::Random random(7), expected(7);
        const ZCPUTurn::Shot shot = cpu.PlanA(k.blacks, k.blues, random);
        const V d = k.blues[k.blue] - k.blacks[k.black];
        const V direction = glm::normalize(d);
        const float rx = expected.Range(-0.2f, 0.2f);
        const float rz = expected.Range(-0.2f, 0.2f);
        EXPECT_EQ(shot.black, k.black);
        EXPECT_EQ(cpu.blackIndex, k.black);
        EXPECT_EQ(cpu.blueIndex, k.blue);
        EXPECT_FLOAT_EQ(cpu.minValue, glm::dot(d, d));
        ExpectNear(cpu.fVector, direction);
        ExpectNear(shot.impulse, (direction + V(rx, 0, rz)) * k.force, 1e-3f);
    }
}

// Hard: the black pawn nearest to any player's pawn, aimed at a player's pawn drawn at random
// with an error drawn next (x, then z: at most 0.17 per axis in Standard, 0.14 in a duel), and
// always with 120.
TEST(CpuTurnTest, HardAimsAtARandomTargetWithASmallErrorAndFixedForce) {
    const Positions blacks{{4, 0, 5}, {-1, 0, 1}, {3, 0, 2}};
    const Positions blues{{-1, 0, -1}, {5, 0, -5}, {-5, 0, -5}};
    bool farthestTaken = false;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        ZCPUTurn cpu;
        cpu.battleType = seed % 2 ? 1 : 2;
        const float error = cpu.battleType == 1 ? 0.17f : 0.14f;
        platform::Random random(seed), expected(seed);
        const ZCPUTurn::Shot shot = cpu.PlanB(blacks, blues, random);
        const int target = expected.Range(0, 3);
        const float rx = expected.Range(-error, error);
        const float rz = expected.Range(-error, error);
        EXPECT_EQ(shot.black, 1);  // 2 units from the first player's pawn
        EXPECT_EQ(cpu.blueIndex, target);
        const V exact = glm::normalize(blues[target] - blacks[1]);
        const V direction = glm::normalize(exact + V(rx, 0, rz));
        // Within the error's reach of the exact line: at most atan(error x sqrt 2) off.
        EXPECT_GT(glm::dot(direction, exact), std::cos(std::atan(error * std::sqrt(2.0f))));
        ExpectNear(cpu.fVector, direction);
        ExpectNear(shot.impulse, direction * 120.0f);
        EXPECT_FLOAT_EQ(glm::length(shot.impulse), 120.0f);
        farthestTaken |= target == 1;
    }
    EXPECT_TRUE(farthestTaken);  // even the farthest pawn is a target

    ZCPUTurn cpu;
    platform::Random random(3);
    const ZCPUTurn::Shot shot = cpu.PlanB(blacks, {{5, 0, -5}}, random);
    EXPECT_EQ(cpu.blueIndex, 0);  // a single player's pawn is always the target...
    EXPECT_EQ(shot.black, 2);     // ...from the black pawn nearest to it
}

TEST(CpuTurnTest, FlickSoundFollowsTheDirection) {
    const struct {
        V black, blue;
        float volume;
    } cases[] = {
        {{0, 0, 3}, {0, 0, 0}, 1.0f},
        {{3, 0, 0}, {0, 0, 0}, 1.0f},
        {{2, 0, 2}, {0, 0, 0}, std::sqrt(0.5f)},
    };
    for (const auto& k : cases) {
        ZCPUTurn a, b;
        platform::Random ra(1), rb(1);
        EXPECT_NEAR(a.PlanA({k.black}, {k.blue}, ra).volume, k.volume, 1e-5f);
        // The hard computer's aim is a little off: its sound follows the line it flicks on.
        const float hard = b.PlanB({k.black}, {k.blue}, rb).volume;
        EXPECT_NEAR(hard, std::max(std::abs(b.fVector.x), std::abs(b.fVector.z)), 1e-5f);
        EXPECT_NEAR(hard, k.volume, 0.15f);
    }
}

// The search starts from a squared distance of 1000 (31.6 units); with no pair nearer than
// that the computer still flicks, along the nearest pair.
TEST(CpuTurnTest, NoPairNearerThanTheSearchStartStillGivesTheNearestPair) {
    const Positions blacks{{40, 0, 40}, {0, 0, 35}};
    const Positions blues{{0, 0, -5}, {-40, 0, -40}};
    ZCPUTurn a;
    platform::Random ra(1);
    const ZCPUTurn::Shot normal = a.PlanA(blacks, blues, ra);
    EXPECT_EQ(normal.black, 1);
    EXPECT_EQ(a.blueIndex, 0);
    EXPECT_FLOAT_EQ(a.minValue, 1600.0f);
    EXPECT_GT(glm::length(normal.impulse), 15.0f * 40.0f * 0.9f);
    ZCPUTurn b;
    platform::Random rb(1);
    EXPECT_EQ(b.PlanB(blacks, blues, rb).black, 1);

    ZCPUTurn none;
    EXPECT_EQ(none.PlanA(blacks, {}, ra).black, -1);  // nothing to aim at: nothing flicked
    EXPECT_EQ(none.PlanB({}, blues, rb).black, -1);
}

// Through the scene: the hard computer's pawn leaves exactly towards its target at 120 / mass.
TEST(CpuTurnTest, HardFlickSendsThePawnAtItsTarget) {
    battle_test::BattleGame g;
    g.New(1, 2);
    ZBattleController& c = g.c();
    c.goCPU->Turn(ZBattleController::gameType);
    ASSERT_TRUE(g.RunUntil([&] { return c.turnCount == 1; }, 1.0));
    EXPECT_TRUE(c.blackTurns);
    ZCPUTurn& cpu = *c.goCPU;
    const platform::GameObject* pawn = cpu.blackPawns[cpu.blackIndex];
    const platform::GameObject* target = cpu.bluePawns[cpu.blueIndex];
    g.Run(1.0 / 60.0);
    const V v = pawn->GetComponent<platform::Rigidbody>()->velocity();
    const V towards = target->transform().position() - pawn->transform().position();
    // Along the line it aimed on, which is at most atan(0.17 x sqrt 2), 13.5 degrees, off the
    // target's.
    EXPECT_GT(glm::dot(glm::normalize(V(v.x, 0, v.z)), cpu.fVector), 0.9999f);
    EXPECT_GT(glm::dot(glm::normalize(V(v.x, 0, v.z)), glm::normalize(V(towards.x, 0, towards.z))),
              std::cos(std::atan(0.17f * std::sqrt(2.0f))) - 1e-3f);
    EXPECT_NEAR(glm::length(v), 120.0f / 10.0f, 0.3f);  // a frame of sliding friction off
}

}  // namespace
