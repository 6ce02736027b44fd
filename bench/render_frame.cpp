// Cost of drawing the table at 1280x720 in each quality tier, relative to a bare frame of
// the same window and context that only clears the window and swaps, measured interleaved
// in the same run (absolute times on software GL say more about the machine than about the
// renderer).
//
// Run headless: SDL_VIDEODRIVER=offscreen bench_render_frame
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "platform/render/camera.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/textures.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

GlRenderer* SharedRenderer() {
    static std::unique_ptr<GlRenderer> renderer = [] {
        WindowOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.vsync = false;
        o.keepFrame = false;  // as the game's own window draws
        return GlRenderer::Create(o);
    }();
    return renderer.get();
}

// A full table: felt, board, twelve pawns a side, the aim indicator, camera and light.
void BuildTable(Runtime& rt) {
    World& w = rt.world();
    auto felt = std::make_shared<Material>("Felt");
    felt->mainTexture = textures::Felt(256, 2);
    felt->mainTextureScale = {12, 12};
    auto* table = w.CreateObject("Table")->AddComponent<MeshRenderer>(
        std::make_shared<Mesh>(Mesh::Plane(60, 60)), felt);
    table->castShadows = false;

    auto wood = std::make_shared<Material>("Wood");
    wood->mainTexture = textures::Wood(512, 7);
    GameObject* board = w.CreateObject("Board");
    board->transform().localPosition = {0, 0.25f, 0};
    board->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Board({10, 0.5f, 10}, 0.15f)),
                                      wood);

    auto pawn = std::make_shared<Mesh>(Mesh::Cylinder(0.42f, 0.32f, 48, 0.12f, 0.03f));
    // The cheaper tiers draw a coarser pawn, as the game's pawns have one.
    auto coarsePawn = std::make_shared<Mesh>(Mesh::Cylinder(0.42f, 0.32f, 20, 0.12f, 0.03f, 2));
    auto ivory = std::make_shared<Material>("Ivory", glm::vec4(0.94f, 0.90f, 0.80f, 1));
    auto ebony = std::make_shared<Material>("Ebony", glm::vec4(0.14f, 0.12f, 0.11f, 1));
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 12; ++i) {
            GameObject* p = w.CreateObject("Pawn");
            float x = -3.75f + 1.5f * static_cast<float>(i % 6);
            float z = (side == 0 ? -3.0f : 2.0f) + 1.2f * static_cast<float>(i / 6);
            p->transform().localPosition = {x, 0.66f, z};
            p->AddComponent<MeshRenderer>(pawn, side == 0 ? ivory : ebony)->coarseMesh = coarsePawn;
        }

    auto aim = std::make_shared<Material>("Aim", glm::vec4(0.6f, 0.9f, 0.2f, 0.85f));
    aim->mainTexture = textures::AimArrow(128);
    aim->transparent = true;
    aim->unlit = true;
    GameObject* indicator = w.CreateObject("Aim");
    indicator->transform().localPosition = {0, 0.505f, -3};
    indicator->transform().localScale = {2.5f, 1, 2.5f};
    indicator->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(1, 1)), aim)
        ->castShadows = false;

    GameObject* sun = w.CreateObject("Light");
    sun->transform().localPosition = {-6, 7, -5};
    sun->transform().LookAt({0, 0, 0});
    sun->AddComponent<Light>();

    GameObject* cam = w.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().localPosition = {0, 9.5f, -10.5f};
    cam->transform().LookAt({0, 0, -0.6f});
    Camera* camera = cam->AddComponent<Camera>();
    camera->fieldOfView = 34.0f;
    camera->vignette = 0.35f;
}

double TimeFrame(Runtime& rt, GlRenderer& renderer) {
    auto start = std::chrono::steady_clock::now();
    rt.RunFrame(1.0 / 60.0);
    renderer.Finish();  // count the rasteriser's work, not just the queueing
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of every thread of the process (the rasteriser's included): less swayed by other
// work on a shared machine than the wall time.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The honest floor: the same window and context doing nothing but clear and swap.
double TimeBareFrame(GlRenderer& renderer) {
    auto start = std::chrono::steady_clock::now();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer.window()->Swap();
    renderer.Finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Interleaves table frames with bare frames so that both see the same machine load.
void RunTable(benchmark::State& state, Quality quality, bool shadows) {
    GlRenderer* renderer = SharedRenderer();
    if (!renderer) {
        state.SkipWithError("no GL context (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    renderer->SetQuality(quality);
    renderer->SetShadowsEnabled(shadows);
    Runtime table;
    table.AddSubsystem(renderer);
    BuildTable(table);
    TimeFrame(table, *renderer);  // uploads meshes and textures, builds programs
    TimeBareFrame(*renderer);

    double tableSeconds = 0, bareSeconds = 0, tableCpu = 0;
    for (auto _ : state) {
        bareSeconds += TimeBareFrame(*renderer);
        double c0 = ProcessCpuSeconds();
        double t = TimeFrame(table, *renderer);
        tableCpu += ProcessCpuSeconds() - c0;
        tableSeconds += t;
        state.SetIterationTime(t);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["table_ms"] = tableSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["cpu_ms"] = tableCpu / n * 1e3;
    state.counters["ratio_vs_bare"] = tableSeconds / std::max(bareSeconds, 1e-9);
    state.counters["shadow_pass"] = renderer->stats().shadowPass ? 1 : 0;
    state.SetLabel(std::string(QualityName(quality)) + (shadows ? "" : ", shadows off"));
}

void BM_TableFrameHigh(benchmark::State& state) {
    RunTable(state, Quality::High, true);
}
void BM_TableFrameMedium(benchmark::State& state) {
    RunTable(state, Quality::Medium, true);
}
void BM_TableFrameLow(benchmark::State& state) {
    RunTable(state, Quality::Low, true);
}
void BM_TableFrameHighShadowsOff(benchmark::State& state) {
    RunTable(state, Quality::High, false);
}

BENCHMARK(BM_TableFrameHigh)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TableFrameMedium)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TableFrameLow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TableFrameHighShadowsOff)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
