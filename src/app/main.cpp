// pawnflick: the game. See README.md for the flags and the driver.
#include <cstdio>
#include <iostream>

#include "app/app.h"
#include "scenes/game_scenes.h"

int main(int argc, char** argv) {
    std::string error;
    auto options = app::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::cout << app::HelpText();
        return 0;
    }
    if (options->version) {
        std::cout << "pawnflick " << PAWNFLICK_VERSION << "\n";
        return 0;
    }
    // The game describes itself; a scene or level it does not have is refused here, before
    // a window opens.
    platform::GameDescription game = scenes::DescribeGame();
    if (std::string bad = app::ValidateOptions(*options, game); !bad.empty()) {
        std::fprintf(stderr, "%s\n", bad.c_str());
        return 2;
    }
    // The driver's stdout carries only its answers; log lines still reach stderr and the file.
    app::App app(*options, std::move(game));
    if (std::string err = app.Init(); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return app.Run();
}
