#pragma once
// A headless game in this process, driven by the same commands as `pawnflick --drive`: the one
// way tests, tools (the level checker, the bots) and benchmarks run a game. Fixed 1/60 s
// frames, no window, no sound device; keeps nothing on disk unless given a data dir.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/driver.h"

namespace platform {
class GameObject;
class Store;
class World;
}  // namespace platform

namespace app {

class HeadlessGame {
  public:
    /// Runs `game` (scenes::DescribeGame()). `assetsDir` (optional) replaces resources by
    /// name, as --assets does; an empty `dataDir` keeps the store in memory and writes no log
    /// file; `seed` as --seed. No scene loads until the first `load`.
    explicit HeadlessGame(GameDescription game, const std::string& assetsDir = "",
                          const std::string& dataDir = "", std::uint64_t seed = 1);
    ~HeadlessGame();
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    /// Runs one driver command; returns its JSON answer.
    std::string Command(const std::string& line);
    /// Runs every command of a script (one per line; '#' lines and blank lines skipped).
    /// Returns false, with the failing line in `error`, when a command answers ok:false.
    bool RunScript(const std::vector<std::string>& lines, std::string& error);

    /// What setting the game up reported ("" when it went well).
    const std::string& initError() const { return initError_; }
    App& app() { return *app_; }
    platform::Runtime& runtime() { return app_->runtime(); }
    platform::World& world() { return app_->runtime().world(); }
    platform::Store& store() { return app_->store(); }
    /// The active scene's name.
    std::string scene();
    /// The object of that name in the active scene, or nullptr.
    platform::GameObject* Find(const std::string& name);
    int StoredValue(const std::string& key);

  private:
    std::string initError_;
    std::unique_ptr<App> app_;
    std::unique_ptr<Driver> driver_;
};

}  // namespace app
