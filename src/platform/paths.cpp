#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {
namespace fs = std::filesystem;
namespace {

// An unset or empty variable counts as absent; a relative XDG_DATA_HOME is invalid by the
// XDG rules and ignored, so the data dir never depends on the current directory by accident.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::string HomeDir() {
    if (std::string home = AbsoluteEnv("HOME"); !home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

fs::path ChooseDataDir(std::string_view option) {
    if (!option.empty()) return fs::path(option);
    if (std::string xdg = AbsoluteEnv("XDG_DATA_HOME"); !xdg.empty())
        return fs::path(xdg) / "pawnflick";
    if (std::string home = HomeDir(); !home.empty())
        return fs::path(home) / ".local" / "share" / "pawnflick";
    return {};
}

std::string EnsureDirectory(const fs::path& dir) {
    if (dir.empty()) return "no data directory: set HOME or XDG_DATA_HOME, or give --data-dir";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create data directory " + dir.string() + ": " + ec.message();
    if (!fs::is_directory(dir, ec))
        return "data directory " + dir.string() + " exists but is not a directory";
    return {};
}

fs::path StoreFile(const fs::path& dataDir) {
    return dataDir / "prefs.sqlite";
}
fs::path LogFile(const fs::path& dataDir) {
    return dataDir / "pawnflick.log";
}

}  // namespace platform
