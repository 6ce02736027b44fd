#pragma once
// The game's command line (GNU style: --flag VALUE or --flag=VALUE).
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
struct GameDescription;
}

namespace app {

struct Options {
    std::optional<std::string> scene;  ///< --scene NAME
    std::optional<int> level;          ///< --level N
    std::optional<std::string> lang;   ///< --lang en|ru
    /// --seed N. Unset: a new seed from the system's entropy at every start (logged, so a game
    /// can be played again), except under --drive, where bots and tests expect seed 1.
    std::optional<std::uint64_t> seed;
    std::optional<std::string> dataDir;
    std::optional<std::string> assetsDir;
    bool headless = false;
    bool drive = false;
    std::optional<long> frames;  ///< --frames N: run N frames, then exit 0
    int windowWidth = 1280;
    int windowHeight = 720;
    bool fullscreen = false;
    std::optional<std::string> screenshot;  ///< --screenshot FILE (after --frames N)
    std::optional<std::string> relay;       ///< --relay HOST:PORT (checked by ParseAddress)
    /// --net-sim LINK: a bad link on what this game receives (platform/net/net_sim.h);
    /// already checked by ParseNetSim, so the networking code may parse it without fear.
    std::optional<std::string> netSim;
    /// --quality auto|low|medium|high; unset: the stored "Quality" setting, else auto.
    std::optional<std::string> quality;
    /// Keeps nothing on disk: an in-memory store and no log file (tools that run many games).
    bool ephemeral = false;
    /// Loads no scene at start: the first driver `load` picks it (tools that run many games).
    bool noFirstScene = false;
    bool help = false;
    bool version = false;
};

/// Parses argv. On a bad flag returns nullopt and puts a one-line message in `error`.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);
/// The --help text.
std::string HelpText();
/// Checks --scene and --level against the game, before anything opens: "" when both are
/// fine, else one line saying what is valid (the scene names, the levels of the scene).
std::string ValidateOptions(const Options& options, const platform::GameDescription& game);

}  // namespace app
