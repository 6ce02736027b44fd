#pragma once
// A headless game in this process, driven by the same commands as `pawnflick --drive`, for
// the level checker's solvers and its verify mode.
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/driver.h"
#include "platform/store.h"

namespace checker {

class Session {
  public:
    /// A fresh game with its own empty store under `dataDir`.
    explicit Session(const std::string& dataDir);
    ~Session();

    /// Runs one driver command; returns its JSON answer.
    std::string Command(const std::string& line);
    /// Runs every command of a script (one per line; '#' lines and blank lines skipped).
    /// Returns false, with the failing line in `error`, when a command answers ok:false.
    bool RunScript(const std::vector<std::string>& lines, std::string& error);

    app::App& app() { return *app_; }
    platform::Runtime& runtime() { return app_->runtime(); }
    int StoredValue(const std::string& key) { return app_->store().GetInt(key, 0); }

  private:
    std::unique_ptr<app::App> app_;
    std::unique_ptr<app::Driver> driver_;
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
