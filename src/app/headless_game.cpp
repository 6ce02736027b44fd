#include "app/headless_game.h"

#include "platform/log.h"
#include "platform/store.h"

namespace app {

HeadlessGame::HeadlessGame(const std::string& assetsDir, const std::string& dataDir) {
    Options o;
    o.headless = true;
    o.drive = true;  // no first scene: every game starts with a `load`
    o.ephemeral = dataDir.empty();
    if (!dataDir.empty()) o.dataDir = dataDir;
    if (!assetsDir.empty()) o.assetsDir = assetsDir;
    app_ = std::make_unique<App>(o, MakeGameHooks());
    if (std::string err = app_->Init(); !err.empty()) platform::log::Error(err);
    driver_ = std::make_unique<Driver>(*app_);
}

HeadlessGame::~HeadlessGame() = default;

std::string HeadlessGame::Command(const std::string& line) {
    return driver_->Handle(line);
}

bool HeadlessGame::RunScript(const std::vector<std::string>& lines, std::string& error) {
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        std::string answer = Command(line);
        if (answer.rfind("{\"ok\":false", 0) == 0) {
            error = line + " -> " + answer;
            return false;
        }
    }
    return true;
}

int HeadlessGame::StoredValue(const std::string& key) {
    return app_->store().GetInt(key, 0);
}

}  // namespace app
