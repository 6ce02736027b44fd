// Cost of one runtime frame with 1,000 objects, each with a component that updates, as a
// ratio to a plain loop making the same virtual calls; and the peak memory of it all.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/runtime/runtime.h"

namespace {

constexpr int kObjects = 1000;

// The same work in both: a virtual call that moves its object's position a little, the
// object being a separate allocation of a scene object's size, as it is in the runtime
// (with 12-byte objects the plain loop runs out of the first-level cache and the ratio
// measures object size, not the runtime's dispatch).
struct PlainObject {
    glm::vec3 position{0.0f};
    char rest[sizeof(platform::GameObject) - sizeof(glm::vec3)];
};
struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
struct PlainMover : PlainBase {
    explicit PlainMover(PlainObject* o) : object(o) {}
    PlainObject* object;
    void Update() override { object->position.x += 0.001f; }
};

class Mover : public platform::Behaviour<Mover> {
  public:
    void Update() override { transform().localPosition.x += 0.001f; }
};

void BM_PlainVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainObject>> objects;
    std::vector<std::unique_ptr<PlainBase>> items;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<PlainObject>());
        items.push_back(std::make_unique<PlainMover>(objects.back().get()));
    }
    for (auto _ : state) {
        for (auto& item : items) item->Update();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainVirtualLoop);

void BM_RuntimeFrame(benchmark::State& state) {
    platform::Runtime rt;
    rt.time().fixedDeltaTime = 1.0;  // no fixed steps: the frame's Update pass is measured
    for (int i = 0; i < kObjects; ++i) rt.world().CreateObject("o")->AddComponent<Mover>();
    rt.RunFrame(1.0 / 60.0);
    for (auto _ : state) {
        rt.RunFrame(1.0 / 60.0);
        benchmark::ClobberMemory();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RuntimeFrame);

// Both measured in one run, so the ratio holds on a shared, noisy machine.
void BM_RuntimeFrameRatio(benchmark::State& state) {
    platform::Runtime rt;
    rt.time().fixedDeltaTime = 1.0;
    for (int i = 0; i < kObjects; ++i) rt.world().CreateObject("o")->AddComponent<Mover>();
    std::vector<std::unique_ptr<PlainObject>> objects;
    std::vector<std::unique_ptr<PlainBase>> items;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<PlainObject>());
        items.push_back(std::make_unique<PlainMover>(objects.back().get()));
    }
    rt.RunFrame(1.0 / 60.0);
    double runtimeNs = 0.0, plainNs = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rt.RunFrame(1.0 / 60.0);
        auto t1 = std::chrono::steady_clock::now();
        for (auto& item : items) item->Update();
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        runtimeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["ratio_to_plain"] = runtimeNs / plainNs;
}
BENCHMARK(BM_RuntimeFrameRatio);

}  // namespace

BENCHMARK_MAIN();
