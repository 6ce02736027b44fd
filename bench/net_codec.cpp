// The cost of the networked match's state codec: one controller delta (the score and the
// level of player 2 changed, mask 144) written and read back as the client reads it (checked
// whole, then applied). The baseline copies the same bytes, so the ratio says what the
// codec adds over moving them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../fuzz/net_fixture.h"
#include "platform/net/net_object.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform::net;

using fuzz::Controller;

// A match under way: player 2 has the turn, both have scores, a combo and a level.
Controller* MidMatch(Controller* c) {
    c->p2Turn = true;
    c->p1Score = 1200;
    c->p2Score = 900;
    c->maxCombo = 2;
    c->p1Level = 3;
    c->p2Level = 4;
    return c;
}

struct Pair {
    platform::Runtime rt;
    Controller* host = MidMatch(rt.world().CreateObject("host")->AddComponent<Controller>());
    Controller* client = MidMatch(rt.world().CreateObject("client")->AddComponent<Controller>());
};

void BM_ControllerDeltaEncodeDecode(benchmark::State& state) {
    Pair p;
    std::vector<std::uint8_t> buffer;
    buffer.reserve(64);
    std::uint32_t i = 0;
    for (auto _ : state) {
        p.host->p2Score = 900 + 100 * static_cast<std::int32_t>(++i & 1023);  // 3 bytes packed
        p.host->SetDirtyBits(16 | 128);
        buffer.clear();
        WriteStream w(buffer);
        p.host->WriteState(w, false);
        p.host->ClearDirtyBits();
        ReadStream check(buffer);
        if (p.client->ReadState(check, false, false) && check.atEnd()) {
            ReadStream apply(buffer);
            p.client->ReadState(apply, false, true);
        }
        benchmark::DoNotOptimize(p.client->label);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_ControllerDeltaEncodeDecode);

// The same delta's bytes, copied into the buffer and out again.
void BM_BaselineCopySameBytes(benchmark::State& state) {
    Pair p;
    p.host->p2Score = 900 + 100 * 512;
    p.host->SetDirtyBits(16 | 128);
    std::vector<std::uint8_t> delta;
    WriteStream w(delta);
    p.host->WriteState(w, false);
    std::vector<std::uint8_t> buffer;
    buffer.reserve(64);
    std::uint8_t back[64];
    for (auto _ : state) {
        buffer.assign(delta.begin(), delta.end());
        std::memcpy(back, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(back);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(delta.size());
}
BENCHMARK(BM_BaselineCopySameBytes);

}  // namespace

BENCHMARK_MAIN();
