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
// error drawn x first, then z, added unnormalised, and a force of 15 per unit, at least 70.
TEST(CpuTurnTest, NormalAimsAlongTheNearestPairWithForceFromItsDistance) {
    struct Case {
        const char* what;
        Positions blacks, blues;
        int black, blue;
        float force;
    };
    const Case cases[] = {
        {"2 units: the least force", {{0, 0, 2}}, {{0, 0, 0}}, 0, 0, 70.0f},
        {"6 units", {{0, 0, 6}}, {{0, 0, 0}}, 0, 0, 90.0f},
        {"4.667 units: where the two rules meet", {{0, 0, 14.0f / 3}}, {{0, 0, 0}}, 0, 0, 70.0f},
        {"the height counts", {{0, 8, 0}}, {{0, 0, 0}}, 0, 0, 120.0f},
        {"nearest of several", {{5, 0, 5}, {1, 0, 3}}, {{-4, 0, -4}, {1, 0, -4}}, 1, 1, 105.0f},
        {"a tie keeps the earlier black pawn",
         {{-2, 0, 3}, {2, 0, 3}},
         {{-2, 0, -3}, {2, 0, -3}},
         0,
         0,
         90.0f},
        {"a tie keeps the earlier player's pawn",
         {{0, 0, 6}},
         {{-6, 0, 0}, {6, 0, 0}},
         0,
         0,
         15.0f * std::sqrt(72.0f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ZCPUTurn cpu;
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

// Hard: the black pawn nearest to any player's pawn, aimed exactly at a player's pawn drawn at
// random, always with 120.
TEST(CpuTurnTest, HardAimsExactlyAtARandomTargetWithFixedForce) {
    const Positions blacks{{4, 0, 5}, {-1, 0, 1}, {3, 0, 2}};
    const Positions blues{{-1, 0, -1}, {5, 0, -5}, {-5, 0, -5}};
    bool farthestTaken = false;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        ZCPUTurn cpu;
        platform::Random random(seed), expected(seed);
        const ZCPUTurn::Shot shot = cpu.PlanB(blacks, blues, random);
        const int target = expected.Range(0, 3);
        EXPECT_EQ(shot.black, 1);  // 2 units from the first player's pawn
        EXPECT_EQ(cpu.blueIndex, target);
        const V direction = glm::normalize(blues[target] - blacks[1]);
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
        EXPECT_NEAR(b.PlanB({k.black}, {k.blue}, rb).volume, k.volume, 1e-5f);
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
    EXPECT_GT(glm::dot(glm::normalize(V(v.x, 0, v.z)), glm::normalize(V(towards.x, 0, towards.z))),
              0.9999f);
    EXPECT_NEAR(glm::length(v), 120.0f / 10.0f, 0.3f);  // a frame of sliding friction off
}

}  // namespace
