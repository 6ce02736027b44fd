#pragma once
// Stored solutions and the game the level checker replays them in.
#include <memory>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "scenes/game_scenes.h"

namespace checker {

/// Files DIR/NAME.xml that replace the resources NAME in every game the checker plays
/// (--assets DIR, as the game's flag): layouts under trial.
inline std::string gAssetsDir;

/// The game the checker plays in: a headless game in this process.
class Session : public app::HeadlessGame {
  public:
    Session() : HeadlessGame(scenes::DescribeGame(), gAssetsDir) {}
};

/// A stored solution: the driver commands that clear one level from its start.
struct Solution {
    std::string mode;  ///< scene name: "Classic", "TimeAttack", ...
    int level = 0;
    std::vector<std::string> commands;
    std::vector<std::string> comments;  ///< written above the commands
};

/// Where solutions live: assets/solutions/<Mode>_<level>.txt.
std::string SolutionPath(const std::string& mode, int level);
bool ReadSolution(const std::string& path, Solution& out);
bool WriteSolution(const Solution& s);

/// The store key whose value reaches 2 or more when the level of that scene is cleared.
std::string ClearedKey(const std::string& mode, int level);

}  // namespace checker
