#include "app/web_bridge.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <memory>
#include <string>

#include "app/driver.h"

namespace app {
namespace {
std::unique_ptr<Driver> webDriver;
std::string lastAnswer;  // kept until the next call: the page copies it out first
}  // namespace

void AttachWebDriver(App& app) {
    webDriver = std::make_unique<Driver>(app);
}

}  // namespace app

/// One driver command line in, one JSON line out (see README's driver table).
extern "C" EMSCRIPTEN_KEEPALIVE const char* pawnflick_drive(const char* line) {
    if (!app::webDriver) return "{\"ok\":false,\"error\":\"the game has not started\"}";
    app::lastAnswer = app::webDriver->Handle(line ? line : "");
    return app::lastAnswer.c_str();
}
#else
namespace app {
void AttachWebDriver(App&) {}
}  // namespace app
#endif
