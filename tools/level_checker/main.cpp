// level-checker: finds and checks solutions of the game's levels by simulating flicks.
//
//   level-checker --verify [MODE...]     replays every stored solution from the level's start
//                                        and fails when one no longer clears its level
//   level-checker --solve MODE [LEVEL...] searches for flicks that clear the levels and
//                                        writes them to assets/solutions/MODE_LEVEL.txt
//   level-checker --casual TRIES [MODE...] plays every level TRIES times as a casual player
//                                        and prints each one's clear rate
// LEVEL_CHECKER_JOBS=N runs at most N forked games at once (default: one per core);
// --assets DIR first plays with the files DIR/NAME.xml in place of the resources NAME.
// A solution is a driver script (see README), so it can also be replayed by hand:
//   pawnflick --headless --drive < assets/solutions/Classic_3.txt
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "level_checker/casual.h"
#include "level_checker/session.h"
#include "level_checker/solvers.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace {

namespace fs = std::filesystem;

struct Found {
    std::string mode;
    int level;
    std::string path;
};

std::vector<Found> StoredSolutions(const std::vector<std::string>& modes) {
    std::vector<Found> out;
    fs::path dir = platform::Resources::DefaultAssetsDir() / "solutions";
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string stem = e.path().stem().string();
        auto us = stem.rfind('_');
        if (e.path().extension() != ".txt" || us == std::string::npos) continue;
        std::string mode = stem.substr(0, us);
        int level = std::atoi(stem.c_str() + us + 1);
        if (!modes.empty() && std::find(modes.begin(), modes.end(), mode) == modes.end()) continue;
        out.push_back({mode, level, e.path().string()});
    }
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
        return a.mode != b.mode ? a.mode < b.mode : a.level < b.level;
    });
    return out;
}

int Verify(const std::vector<std::string>& modes) {
    std::vector<Found> all = StoredSolutions(modes);
    if (all.empty()) {
        std::fprintf(stderr, "level-checker: no stored solutions found\n");
        return 1;
    }
    int failed = 0;
    for (const Found& f : all) {
        checker::Solution s;
        checker::ReadSolution(f.path, s);
        auto t0 = std::chrono::steady_clock::now();
        checker::Session session;
        std::string error;
        bool ran = session.RunScript(s.commands, error);
        const std::string key = checker::ClearedKey(f.mode, f.level);
        int value = session.StoredValue(key);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double sim = session.runtime().time().unscaledTime();
        bool ok = ran && value >= 2;
        std::printf("%-4s %s level %d: %s=%d, %.1f s simulated, %.2f s wall%s%s\n",
                    ok ? "ok" : "FAIL", f.mode.c_str(), f.level, key.c_str(), value, sim, wall,
                    ran ? "" : ", script failed: ", ran ? "" : error.c_str());
        if (!ok) ++failed;
    }
    std::printf("%zu solutions, %d failed\n", all.size(), failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--assets") {
        checker::gAssetsDir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    platform::log::SetEcho(std::getenv("PAWNFLICK_CHECKER_LOG") != nullptr);
    if (!args.empty() && args[0] == "--verify") {
        return Verify({args.begin() + 1, args.end()});
    }
    if (args.size() >= 2 && args[0] == "--solve") {
        std::vector<int> levels;
        for (std::size_t i = 2; i < args.size(); ++i) levels.push_back(std::atoi(args[i].c_str()));
        return checker::Solve(args[1], levels) ? 0 : 1;
    }
    if (args.size() >= 2 && args[0] == "--casual" && std::atoi(args[1].c_str()) > 0) {
        return checker::MeasureCasual(std::atoi(args[1].c_str()), {args.begin() + 2, args.end()})
                   ? 0
                   : 1;
    }
    std::fprintf(stderr,
                 "usage: level-checker [--assets DIR] --verify [MODE...]\n"
                 "       level-checker --solve MODE [LEVEL...]\n"
                 "       level-checker --casual TRIES [MODE...]\n");
    return 2;
}
