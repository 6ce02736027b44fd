#pragma once
// A headless game in this process, driven by the same commands as `pawnflick --drive`: for
// the level checker, tests and benchmarks that play many games. Keeps nothing on disk
// unless given a data dir.
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/driver.h"

namespace app {

class HeadlessGame {
  public:
    /// `assetsDir` (optional) replaces resources by name, as --assets does; an empty
    /// `dataDir` keeps the store in memory.
    explicit HeadlessGame(const std::string& assetsDir = "", const std::string& dataDir = "");
    ~HeadlessGame();

    /// Runs one driver command; returns its JSON answer.
    std::string Command(const std::string& line);
    /// Runs every command of a script (one per line; '#' lines and blank lines skipped).
    /// Returns false, with the failing line in `error`, when a command answers ok:false.
    bool RunScript(const std::vector<std::string>& lines, std::string& error);

    App& app() { return *app_; }
    platform::Runtime& runtime() { return app_->runtime(); }
    int StoredValue(const std::string& key);

  private:
    std::unique_ptr<App> app_;
    std::unique_ptr<Driver> driver_;
};

}  // namespace app
