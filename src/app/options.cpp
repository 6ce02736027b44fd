#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/game_description.h"
#include "platform/net/net_sim.h"
#include "platform/net/transport.h"
#include "platform/runtime/scenes.h"

namespace app {
namespace {

// Succeeds only when the number fills the whole of s: for "12x" from_chars stops at the x, short
// of the end, and the answer is false. Empty text, leading blanks, a leading plus and a value too
// large for T fail too. After a failure out may already hold part of the input, so callers must
// drop it.
template <class T>
bool ParseNumber(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string HelpText() {
    return "Usage: pawnflick [OPTION]...\n"
           "A tabletop flick game: drag back from one of your pawns and let go.\n"
           "\n"
           "  --scene NAME       start in the named scene (default: the title scene)\n"
           "  --level N          level to play in that scene (1-12; Battle: 1 or 2 goes on\n"
           "                     with the saved Standard or Duel battle, 11, 12, 21, 22\n"
           "                     start a new one: type 1-2, difficulty 1-2)\n"
           "  --lang en|ru       language of the texts (default: the system's)\n"
           "  --seed N           seed of the random generator (default: a new one\n"
           "                     each start, logged as \"seed N\"; 1 with --drive)\n"
           "  --data-dir DIR     where progress, settings and the log live\n"
           "                     (default $XDG_DATA_HOME/pawnflick)\n"
           "  --assets DIR       files DIR/NAME.xml replace the resource NAME\n"
           "  --headless         no window, no sound device, fixed frame time\n"
           "  --drive            read driver commands on stdin (with --headless)\n"
           "  --frames N         run N frames, then exit\n"
           "  --screenshot FILE  write a PNG of the last frame (with --frames)\n"
           "  --window WxH       window size (default 1280x720)\n"
           "  --fullscreen       start fullscreen (F11 toggles)\n"
           "  --relay HOST:PORT  relay matchmaker for network matches\n"
           "                     (default 127.0.0.1:7777)\n"
           "  --net-sim LINK     simulate a bad network on what the game receives, e.g.\n"
           "                     loss=5,delay=100,jitter=30,dup=2\n"
           "  --quality Q        auto, low, medium or high (default: the setting, else auto)\n"
           "  --help             show this help and exit\n"
           "  --version          show the version and exit\n";
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
    Options o;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view value;
        bool hasInlineValue = false;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        auto takeValue = [&](std::string_view& out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            // A flag where the value should be means the value was left out: `--scene
            // --level 3` must not start a scene named "--level".
            if (i + 1 >= args.size() || args[i + 1].starts_with("--")) {
                error = "pawnflick: option '" + std::string(arg) + "' needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto noValue = [&] {
            if (!hasInlineValue) return true;
            error = "pawnflick: option '" + std::string(arg) + "' takes no value";
            return false;
        };
        std::string_view v;
        if (arg == "--help") {
            if (!noValue()) return std::nullopt;
            o.help = true;
        } else if (arg == "--version") {
            if (!noValue()) return std::nullopt;
            o.version = true;
        } else if (arg == "--headless") {
            if (!noValue()) return std::nullopt;
            o.headless = true;
        } else if (arg == "--drive") {
            if (!noValue()) return std::nullopt;
            o.drive = true;
        } else if (arg == "--fullscreen") {
            if (!noValue()) return std::nullopt;
            o.fullscreen = true;
        } else if (arg == "--scene") {
            if (!takeValue(v)) return std::nullopt;
            o.scene = std::string(v);
        } else if (arg == "--level") {
            int n = 0;
            if (!takeValue(v)) return std::nullopt;
            if (!ParseNumber(v, n) || n < 1) {
                error = "pawnflick: --level needs a positive number, not '" + std::string(v) + "'";
                return std::nullopt;
            }
            o.level = n;
        } else if (arg == "--lang") {
            if (!takeValue(v)) return std::nullopt;
            if (v != "en" && v != "ru") {
                error = "pawnflick: --lang must be en or ru, not '" + std::string(v) + "'";
                return std::nullopt;
            }
            o.lang = std::string(v);
        } else if (arg == "--seed") {
            if (!takeValue(v)) return std::nullopt;
            std::uint64_t seed = 0;
            if (!ParseNumber(v, seed)) {
                error = "pawnflick: --seed needs a number, not '" + std::string(v) + "'";
                return std::nullopt;
            }
            o.seed = seed;
        } else if (arg == "--data-dir") {
            if (!takeValue(v)) return std::nullopt;
            o.dataDir = std::string(v);
        } else if (arg == "--assets") {
            if (!takeValue(v)) return std::nullopt;
            o.assetsDir = std::string(v);
        } else if (arg == "--frames") {
            long n = 0;
            if (!takeValue(v)) return std::nullopt;
            if (!ParseNumber(v, n) || n < 0) {
                error = "pawnflick: --frames needs a number, not '" + std::string(v) + "'";
                return std::nullopt;
            }
            o.frames = n;
        } else if (arg == "--screenshot") {
            if (!takeValue(v)) return std::nullopt;
            o.screenshot = std::string(v);
        } else if (arg == "--quality") {
            if (!takeValue(v)) return std::nullopt;
            if (v != "auto" && v != "low" && v != "medium" && v != "high") {
                error = "pawnflick: --quality must be auto, low, medium or high, not '" +
                        std::string(v) + "'";
                return std::nullopt;
            }
            o.quality = std::string(v);
        } else if (arg == "--relay") {
            if (!takeValue(v)) return std::nullopt;
            if (!platform::net::ParseAddress(v)) {
                error = "pawnflick: --relay needs HOST:PORT, not '" + std::string(v) + "'";
                return std::nullopt;
            }
            o.relay = std::string(v);
        } else if (arg == "--net-sim") {
            if (!takeValue(v)) return std::nullopt;
            std::string why;
            if (!platform::net::ParseNetSim(v, &why)) {
                error = "pawnflick: --net-sim: " + why;
                return std::nullopt;
            }
            o.netSim = std::string(v);
        } else if (arg == "--window") {
            if (!takeValue(v)) return std::nullopt;
            auto x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), w) ||
                !ParseNumber(v.substr(x + 1), h) || w < 64 || h < 64) {
                error = "pawnflick: --window needs WIDTHxHEIGHT, not '" + std::string(v) + "'";
                return std::nullopt;
            }
            o.windowWidth = w;
            o.windowHeight = h;
        } else {
            error = "pawnflick: unknown option '" + std::string(arg) + "' (try --help)";
            return std::nullopt;
        }
    }
    if (o.drive) o.headless = true;  // the driver always runs on the fixed headless clock
    if (o.screenshot && !o.frames) o.frames = 3;
    return o;
}

namespace {

// "1-12", "7", "1, 2, 11, 12, 21, 22": runs of consecutive numbers joined with a dash.
std::string LevelList(const std::vector<int>& levels) {
    // Each pass takes one run, from i to j, and goes on after it. For 1, 2, 11, 12, 13 the runs
    // are 1 to 2 and 11 to 13, which gives "1, 2, 11-13": a dash needs at least three numbers.
    // Nothing is sorted here, and an empty list gives an empty string.
    std::string out;
    for (std::size_t i = 0; i < levels.size();) {
        std::size_t j = i;
        while (j + 1 < levels.size() && levels[j + 1] == levels[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(levels[i]);
        if (j > i + 1)
            out += "-" + std::to_string(levels[j]);
        else if (j == i + 1)
            out += ", " + std::to_string(levels[j]);
        i = j + 1;
    }
    return out;
}

// "levels go with --scene: Classic, TimeAttack (1-12); Battle (1, 2, 11, 12); Quest_1 to
// Quest_12 (each its own number)": the scenes that take levels, grouped by the levels.
std::string ScenesWithLevels(const platform::SceneCatalogue& catalogue,
                             const platform::GameDescription& game) {
    std::vector<std::pair<std::vector<int>, std::vector<std::string>>> groups;
    std::vector<std::string> ownNumber;  // scenes whose one level is their own number
    for (const platform::SceneInfo& info : catalogue.All()) {
        // levelsOf may be unset, and calling an empty std::function throws; without it a scene
        // counts as having no levels.
        std::vector<int> levels = game.levelsOf ? game.levelsOf(info.name) : std::vector<int>();
        if (levels.empty()) continue;
        const std::string n = std::to_string(levels.front());
        // A scene such as Quest_12 whose one level is 12 goes to the shared phrase at the end
        // instead of a group. The size test keeps out a name that is nothing but the number.
        if (levels.size() == 1 && info.name.size() > n.size() && info.name.ends_with(n)) {
            ownNumber.push_back(info.name);
            continue;
        }
        // Scenes share a group only when their lists are equal in values and order. The linear
        // search keeps groups in the order the catalogue first gave them.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == levels; });
        if (it == groups.end())
            groups.push_back({levels, {info.name}});
        else
            it->second.push_back(info.name);
    }
    std::string out = "levels go with --scene:";
    const char* sep = " ";
    for (const auto& [levels, names] : groups) {
        out += sep;
        for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
        out += " (" + LevelList(levels) + ")";
        sep = "; ";
    }
    if (!ownNumber.empty())
        out += sep + ownNumber.front() + " to " + ownNumber.back() + " (each its own number)";
    return out;
}

}  // namespace

std::string ValidateOptions(const Options& options, const platform::GameDescription& game) {
    platform::SceneCatalogue catalogue;
    if (game.registerScenes) game.registerScenes(catalogue);
    // A --level given without --scene is checked against the first scene.
    const std::string scene = options.scene ? *options.scene : game.firstScene;
    if (!catalogue.ByName(scene)) {
        std::vector<platform::SceneInfo> all = catalogue.All();
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.buildIndex < b.buildIndex; });
        std::string names;
        for (const platform::SceneInfo& info : all)
            names += (names.empty() ? "" : ", ") + info.name;
        return "pawnflick: no scene named '" + scene + "'; the scenes are " + names;
    }
    if (!options.level) return "";
    // Levels are compared one by one, not as a range, since a list may have gaps: with 1, 2, 11,
    // 12 a request for 5 is refused. An empty list falls through to the message that names the
    // scenes which do take levels.
    const std::vector<int> levels = game.levelsOf ? game.levelsOf(scene) : std::vector<int>();
    for (int level : levels)
        if (level == *options.level) return "";
    if (levels.empty())
        return "pawnflick: scene '" + scene + "' has no level; " +
               ScenesWithLevels(catalogue, game);
    return "pawnflick: --level " + std::to_string(*options.level) + " is not a level of '" + scene +
           "', which takes " + LevelList(levels);
}

}  // namespace app
