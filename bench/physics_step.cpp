// What our physics layer costs on top of Bullet: one fixed step of 32 awake pawns through
// Physics::FixedStep (transforms in and out, contact events to the pawns' components)
// against stepping the very same Bullet world directly, measured in the same run.
//
// Each sample builds a fresh scene (a fresh world is bit-for-bit the same every time, so both
// sides simulate exactly the same motion), flicks every pawn, then times kSteps steps.
// Counters: layer_us and raw_us per step, and ratio = layer / raw (target <= 1.15).
// BM_PickRay times one pick ray against the same scene.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;
namespace tn = platform::tuning;

constexpr int kPawns = 32;
constexpr int kSteps = 60;  // one second: every pawn is still moving at the end
constexpr double kDt = 1.0 / 60.0;

// What a game pawn does with its contacts, at about the same cost: looks at the other side.
class Listener : public Behaviour<Listener> {
  public:
    int boardHits = 0, pawnHits = 0;
    void OnCollisionEnter(const Collision& c) override {
        if (c.gameObject->name == "Board")
            ++boardHits;
        else if (c.gameObject->CompareTag("Player"))
            ++pawnHits;
    }
};

struct Scene {
    Runtime rt;
    Physics physics;
    std::vector<Rigidbody*> pawns;

    Scene() {
        physics.Attach(rt);
        GameObject* table = rt.world().CreateObject("Table");
        table->tag = "Table";
        table->transform().localPosition = {0.0f, tn::kTableTop - tn::kTableThickness * 0.5f, 0.0f};
        table
            ->AddComponent<BoxCollider>(
                glm::vec3(tn::kTableSize, tn::kTableThickness, tn::kTableSize))
            ->material = tn::kTableMaterial;
        GameObject* board = rt.world().CreateObject("Board");
        board->transform().localPosition = {0.0f, tn::kBoardTop - tn::kBoardThickness * 0.5f, 0.0f};
        board
            ->AddComponent<BoxCollider>(
                glm::vec3(tn::kBoardSize, tn::kBoardThickness, tn::kBoardSize))
            ->material = tn::kBoardMaterial;
        for (int i = 0; i < kPawns; ++i) {
            GameObject* o = rt.world().CreateObject("Pawn" + std::to_string(i));
            o->tag = "Player";
            o->transform().localPosition = {-4.55f + 1.3f * static_cast<float>(i % 8),
                                            tn::kPawnRestY, -1.95f + 1.3f * (i / 8)};
            o->AddComponent<CylinderCollider>()->material = tn::kPawnMaterial;
            o->AddComponent<Listener>();
            pawns.push_back(o->AddComponent<Rigidbody>(tn::kPawnMass));
        }
        physics.Flush();
        // Flicks of 40-70 in a spread of directions: the rows run into one another.
        for (int i = 0; i < kPawns; ++i) {
            float angle = 0.7f * static_cast<float>(i);
            float strength = 40.0f + 30.0f * static_cast<float>((i * 7) % 10) / 10.0f;
            pawns[i]->AddForce({strength * std::cos(angle), 0.0f, strength * std::sin(angle)},
                               ForceMode::Impulse);
        }
    }

    int Awake() const {
        int n = 0;
        for (Rigidbody* p : pawns) n += p->IsSleeping() ? 0 : 1;
        return n;
    }
};

using Clock = std::chrono::steady_clock;

double StepLayer(Scene& s) {
    auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) s.physics.FixedStep(s.rt, kDt);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double StepRaw(Scene& s) {
    btDiscreteDynamicsWorld& world = s.physics.bulletWorld();
    auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) world.stepSimulation(kDt, 0, kDt);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double layer, double raw, long samples, int awake) {
    double steps = static_cast<double>(samples) * kSteps;
    state.counters["layer_us"] = layer / steps * 1e6;
    state.counters["raw_us"] = raw / steps * 1e6;
    state.counters["ratio"] = layer / raw;
    state.counters["awake_at_end"] = awake;
}

// Both sides in one loop, alternating which goes first, so that drift in the machine's
// speed falls on both alike.
void BM_LayerVersusRawBullet(benchmark::State& state) {
    double layer = 0.0, raw = 0.0;
    long samples = 0;
    int awake = 0;
    for (auto _ : state) {
        auto a = std::make_unique<Scene>();
        auto b = std::make_unique<Scene>();
        double l, r;
        if (samples % 2 == 0) {
            l = StepLayer(*a);
            r = StepRaw(*b);
        } else {
            r = StepRaw(*b);
            l = StepLayer(*a);
        }
        awake = a->Awake();
        layer += l;
        raw += r;
        ++samples;
        state.SetIterationTime(l + r);
    }
    Report(state, layer, raw, samples, awake);
}
BENCHMARK(BM_LayerVersusRawBullet)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The pick under the finger: a ray from a camera above the board's edge down onto a pawn,
// including bringing the world up to date with the transforms, as every query does.
void BM_PickRay(benchmark::State& state) {
    Scene s;
    for (int i = 0; i < 30; ++i) s.physics.FixedStep(s.rt, kDt);
    const glm::vec3 eye{0.0f, 14.0f, -12.0f};
    int hits = 0, i = 0;
    for (auto _ : state) {
        glm::vec3 target = s.pawns[static_cast<std::size_t>(i++ % kPawns)]->transform().position();
        auto hit = s.physics.Raycast(eye, target - eye);
        hits += hit && hit->rigidbody ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["pawn_hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PickRay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
