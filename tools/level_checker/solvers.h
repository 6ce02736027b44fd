#pragma once
// The level checker's solvers, one per mode. Each searches by simulation from a level's
// start and writes what it found as a driver script (session.h).
#include <string>
#include <vector>

namespace checker {

/// Solves the given levels (all of the mode's when empty). Returns false when one could not
/// be solved.
bool Solve(const std::string& mode, const std::vector<int>& levels);

/// Solvers register themselves by mode name.
using SolveFn = bool (*)(int level);
struct SolverEntry {
    const char* mode;
    int levels;
    SolveFn solve;
};
const std::vector<SolverEntry>& Solvers();

bool SolveClassic(int level);
bool SolveQuest(int level);
bool SolveTimeAttack(int level);
bool SolveTheOne(int level);
bool SolveChallenges(int challenge);

}  // namespace checker
