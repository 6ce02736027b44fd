/*
 * Builds a windowless app with a driver on top, passes command lines to that driver, and reads the
 * scene, objects and stored values straight from the app.
 */
#include "app/headless_game.h"

#include "platform/log.h"
#include "platform/runtime/world.h"
#include "platform/store.h"

namespace app {

HeadlessGame::HeadlessGame(GameDescription game, const std::string& assetsDir,
                           const std::string& dataDir, std::uint64_t seed) {
    Options o;
    o.headless = true;
    o.drive = true;
    o.noFirstScene = true;  // every game starts with a `load`
    o.ephemeral = dataDir.empty();
    o.seed = seed;
    if (!dataDir.empty()) o.dataDir = dataDir;
    if (!assetsDir.empty()) o.assetsDir = assetsDir;
    app_ = std::make_unique<App>(o, std::move(game));
    initError_ = app_->Init();
    if (!initError_.empty()) platform::log::Error(initError_);
    // The driver is built even when Init reported an error; the failure shows only in the log and
    // through initError().
    driver_ = std::make_unique<Driver>(*app_);
}

HeadlessGame::~HeadlessGame() {
    // The driver holds on to the app; it goes first.
    driver_.reset();
    app_.reset();
}

std::string HeadlessGame::Command(const std::string& line) {
    return driver_->Handle(line);
}

bool HeadlessGame::RunScript(const std::vector<std::string>& lines, std::string& error) {
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        std::string answer = Command(line);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It relies on the answer opening with "ok" and having no spaces; an
        // "ok":false deeper inside does not count.
        if (answer.rfind("{\"ok\":false", 0) == 0) {
            error = line + " -> " + answer;
            return false;
        }
    }
    return true;
}

std::string HeadlessGame::scene() {
    return app_->runtime().activeScene().name;
}

platform::GameObject* HeadlessGame::Find(const std::string& name) {
    return app_->runtime().world().Find(name);
}

int HeadlessGame::StoredValue(const std::string& key) {
    return app_->store().GetInt(key, 0);
}

}  // namespace app
