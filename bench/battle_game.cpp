// One whole battle against the computer, played headless by the player's-side bot: the wall
// time of the battle (the benchmark's own time), and as counters the game time it simulates,
// how many times faster than real time that runs, and the rounds and flicks it took.
#include <benchmark/benchmark.h>

#include "bots/battle_bot.h"
#include "platform/log.h"

namespace {

void BM_Battle(benchmark::State& state) {
    platform::log::SetEcho(false);
    const int type = static_cast<int>(state.range(0));
    const int difficulty = static_cast<int>(state.range(1));
    double simulated = 0, wall = 0, rounds = 0, flicks = 0;
    for (auto _ : state) {
        app::HeadlessGame game(scenes::DescribeGame());
        const battle_bot::Result r = battle_bot::PlayBattle(game, type, difficulty);
        if (!r.finished) state.SkipWithError(("battle did not finish: " + r.stall).c_str());
        simulated += r.simulated;
        wall += r.wall;
        rounds += r.rounds();
        flicks += r.flicks;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sim_s"] = simulated / n;
    state.counters["sim_per_wall"] = wall > 0 ? simulated / wall : 0;
    state.counters["rounds"] = rounds / n;
    state.counters["bot_flicks"] = flicks / n;
}

BENCHMARK(BM_Battle)
    ->ArgNames({"type", "difficulty"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
