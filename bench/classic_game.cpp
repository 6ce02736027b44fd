// One headless Classic game from level 1 to level 12, played by the bot: each level by its
// stored solution's flicks, and, should the chained game drift from the level played alone,
// by aiming the player's pawn nearest to a black pawn straight at it until the level
// clears. Reports the wall time of the whole game and the simulated time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "app/headless_game.h"
#include "core/pawn.h"
#include "modes/classic.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "scenes/game_scenes.h"

namespace {

std::vector<std::string> SolutionFlicks(int level) {
    std::vector<std::string> out;
    std::ifstream in(platform::Resources::DefaultAssetsDir() / "solutions" /
                     ("Classic_" + std::to_string(level) + ".txt"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("flick ", 0) == 0) out.push_back(line);
    return out;
}

// The fallback: the nearest pair of a player's pawn and a black pawn, shot straight on.
std::string AimAtNearest(app::HeadlessGame& g) {
    auto& world = g.runtime().world();
    float best = 1e9f;
    std::string cmd;
    for (auto* p : world.FindGameObjectsWithTag("Player"))
        for (auto* b : world.FindGameObjectsWithTag("Pawn")) {
            if (!ZPawn::InPlay(*p) || !ZPawn::InPlay(*b)) continue;
            glm::vec3 d = b->transform().position() - p->transform().position();
            float len = std::hypot(d.x, d.z);
            if (len < best && len > 0.01f) {
                best = len;
                cmd = "flick " + p->name + " " + std::to_string(-d.x / len * 2.6f) + " " +
                      std::to_string(-d.z / len * 2.6f);
            }
        }
    return cmd;
}

void BM_ClassicGame(benchmark::State& state) {
    int cleared = 0, fallbacks = 0;
    double simulated = 0.0;
    for (auto _ : state) {
        app::HeadlessGame g(scenes::DescribeGame());
        g.Command("load Classic 1");
        // A fresh store: the first-run tutorial covers the table until it is tapped away, and
        // flicks under it would only wait out their turns.
        g.Command("press Tutorial/Overlay/Panel/bTutorialOk");
        g.Command("wait-turn");
        cleared = 0;
        fallbacks = 0;
        for (int level = 1; level <= ZGameController::kLevels; ++level) {
            auto key = "Classic_" + std::to_string(level);
            for (const std::string& flick : SolutionFlicks(level)) {
                if (g.StoredValue(key) >= 2 || !ZGameController::I || ZGameController::I->gameOver)
                    break;
                g.Command(flick);
                g.Command("wait-turn 60");
            }
            for (int tries = 0; tries < 30 && g.StoredValue(key) < 2; ++tries) {
                if (!ZGameController::I || ZGameController::I->gameOver) break;
                std::string cmd = AimAtNearest(g);
                if (cmd.empty()) break;
                ++fallbacks;
                g.Command(cmd);
                g.Command("wait-turn 60");
            }
            if (g.StoredValue(key) < 2) break;
            ++cleared;
        }
        simulated = g.runtime().time().unscaledTime();
        ZGameController::round = 1;
    }
    state.counters["levels_cleared"] = cleared;
    state.counters["fallback_flicks"] = fallbacks;
    state.counters["simulated_s"] = simulated;
    if (cleared < ZGameController::kLevels)
        state.SkipWithError("the bot did not clear every level: the game is not the one timed");
}
BENCHMARK(BM_ClassicGame)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
