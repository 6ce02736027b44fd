/*
 * Decides where the program's files live: screenshots in the user's pictures folder; preferences,
 * log and shader cache under one data directory. An empty path means no suitable place was found,
 * and the caller has to handle it. ChooseDataDir only picks a path; EnsureDirectory creates it and
 * must succeed before the files below it can be opened.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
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
    // getpwuid_r keeps the entry's strings in this buffer, so found->pw_dir is valid only while it
    // lives; the return copies the text out in time. A user without an entry gives result 0 with
    // found null, hence both tests.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A value of user-dirs.dirs: "$HOME/Pictures" or "/abs/path", quoted; "" when malformed.
std::string UserDirValue(std::string value, const std::string& home) {
    // The length test stops a lone quote from counting as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
        if (home.empty()) return {};
        value = home + value.substr(5);
    }
    return value.empty() || value[0] != '/' ? std::string() : value;
}

}  // namespace

fs::path PicturesDir() {
    const std::string home = HomeDir();
    std::string dir = AbsoluteEnv("XDG_PICTURES_DIR");
    if (dir.empty()) {
        std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
        if (config.empty() && !home.empty()) config = home + "/.config";
        if (!config.empty()) {
            std::ifstream in(config + "/user-dirs.dirs");
            // The loop reads on after a match, so the last assignment wins, and a malformed last
            // one leaves dir empty. 17 is the length of "XDG_PICTURES_DIR=".
            for (std::string line; std::getline(in, line);)
                if (line.rfind("XDG_PICTURES_DIR=", 0) == 0)
                    dir = UserDirValue(line.substr(17), home);
        }
    }
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return {};
    // A pictures entry that points at the home directory itself counts as no pictures folder.
    // equivalent compares the actual directories, so a symlink or a trailing slash makes no
    // difference.
    if (!home.empty() && fs::equivalent(dir, home, ec)) return {};
    return fs::path(dir);
}

fs::path ScreenshotFile(const fs::path& dir, long long now) {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("pawnflick-") + stamp;
    std::error_code ec;
    fs::path file = dir / (base + ".png");
    // Names have one-second resolution, so a second shot within the same second gets "-2", the
    // next "-3". If exists fails it returns false, which ends the loop.
    for (int n = 2; fs::exists(file, ec); ++n)
        file = dir / (base + "-" + std::to_string(n) + ".png");
    return file;
}

fs::path ChooseDataDir(std::string_view option) {
    // An explicit option wins and is taken as given, even when relative, unlike the environment
    // values.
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
    // create_directories also returns false when the directory already exists, so only ec tells a
    // failure; an empty string returned from here means success.
    fs::create_directories(dir, ec);
    if (ec) return "cannot create data directory " + dir.string() + ": " + ec.message();
    if (!fs::is_directory(dir, ec))
        return "data directory " + dir.string() + " exists but is not a directory";
    return {};
}

// An empty dataDir would give a bare file name, relative to the current directory.
fs::path StoreFile(const fs::path& dataDir) {
    return dataDir / "prefs.sqlite";
}
fs::path LogFile(const fs::path& dataDir) {
    return dataDir / "pawnflick.log";
}
fs::path ProgramCacheDir(const fs::path& dataDir) {
    return dataDir / "shaders";
}

}  // namespace platform
