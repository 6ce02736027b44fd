#include "app/options.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace app {
namespace {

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
           "  --level N          level to play in that scene (1-12)\n"
           "  --lang en|ru       language of the texts (default: the system's)\n"
           "  --seed N           seed of the random generator (default 1)\n"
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
            if (i + 1 >= args.size()) {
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
            if (!ParseNumber(v, o.seed)) {
                error = "pawnflick: --seed needs a number, not '" + std::string(v) + "'";
                return std::nullopt;
            }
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
        } else if (arg == "--relay") {
            if (!takeValue(v)) return std::nullopt;
            o.relay = std::string(v);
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

}  // namespace app
