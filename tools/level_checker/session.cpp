/*
 * Keeps solutions as plain text, one driver command per line with `#` lines held apart as
 * comments, and works out the store key that shows a level was cleared.
 */
#include "level_checker/session.h"

#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "platform/resources.h"
#include "scenes/modes.h"

namespace checker {

std::string SolutionPath(const std::string& mode, int level) {
    return (platform::Resources::DefaultAssetsDir() / "solutions" /
            (mode + "_" + std::to_string(level) + ".txt"))
        .string();
}

// Appends to `out` without clearing it and leaves `mode` and `level` alone, so pass a fresh
// Solution with those set by the caller.
bool ReadSolution(const std::string& path, Solution& out) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == '#')
            out.comments.push_back(line);
        else
            out.commands.push_back(line);
    }
    return true;
}

bool WriteSolution(const Solution& s) {
    // Opening replaces any earlier solution for the level; a missing directory is not created and
    // gives false.
    std::ofstream out(SolutionPath(s.mode, s.level));
    if (!out) return false;
    for (const auto& c : s.comments) out << c << "\n";
    for (const auto& c : s.commands) out << c << "\n";
    return static_cast<bool>(out);
}

std::string ClearedKey(const std::string& mode, int level) {
    // A mode by its name, or by the scene of one of its levels ("Quest_5").
    int sceneLevel = 0;
    const scenes::Mode* m = scenes::ModeNamed(mode);
    if (!m) m = scenes::ModeOfScene(mode, &sceneLevel);
    if (!m || m->prefix.empty()) return mode + "_" + std::to_string(level);
    // A level number found in the scene name wins over `level`; 0 means none was found.
    return m->LevelKey(sceneLevel ? sceneLevel : level);
}

}  // namespace checker
