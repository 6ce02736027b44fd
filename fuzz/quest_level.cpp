// A quest level file, through the game itself: the input becomes the level file and the level
// scene is built from it and run for a few frames, as loading "Quest_1" in play does, so the
// reader, the range checks, the builder and the wiring of triggers to parts all see it.
// dict: xml.dict
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/headless_game.h"
#include "fuzz_common.h"
#include "scenes/game_scenes.h"

namespace {

struct Game {
    std::filesystem::path dir;
    std::unique_ptr<app::HeadlessGame> game;
    Game() {
        dir = std::filesystem::temp_directory_path() /
              ("pawnflick-fuzz-quest-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Every label looks its text up in the string table, parsed afresh each time; the
        // table is not what this target is about, so a tiny one keeps it fast.
        std::ofstream(dir / "Languages.xml") << "<strings/>";
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(), dir.string());
    }
    ~Game() {
        game.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    static Game g;
    {
        std::ofstream file(g.dir / "QuestLevel1.xml", std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    g.game->Command("load Quest_1");
    g.game->Command("run 0.05");
    return 0;
}
