// pawnflick: the game. See README.md for the flags and the driver.
#include <cstdio>
#include <iostream>

#include "app/app.h"
#include "platform/log.h"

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
    // The driver's stdout carries only its answers; log lines still reach stderr and the file.
    app::App game(*options, app::MakeGameHooks());
    if (std::string err = game.Init(); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return game.Run();
}
