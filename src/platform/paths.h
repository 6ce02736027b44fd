#pragma once
// Where the game keeps what it writes: the store and the log file live in one data dir,
//   --data-dir DIR                      when given,
//   $XDG_DATA_HOME/pawnflick/           when XDG_DATA_HOME is an absolute path,
//   $HOME/.local/share/pawnflick/       otherwise (HOME, or the password database's home).
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

/// The data dir for the `--data-dir` value `option` (empty: not given), from the environment
/// as above. Does not touch the disk. Empty when there is no option and no home at all.
std::filesystem::path ChooseDataDir(std::string_view option);

/// Creates `dir` and its parents if missing. Returns "" on success, else one line naming the
/// directory and the reason (also when `dir` is empty or exists as something else).
std::string EnsureDirectory(const std::filesystem::path& dir);

/// Where the player keeps pictures, by the XDG user dirs: $XDG_PICTURES_DIR when it is an
/// absolute path, else the XDG_PICTURES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (or
/// ~/.config/user-dirs.dirs), "$HOME/..." expanded. Empty when neither names an existing
/// directory other than the home dir itself (which the XDG rules take as "not set").
std::filesystem::path PicturesDir();

/// A new file name for a screenshot in `dir`: "pawnflick-YYYYMMDD-HHMMSS.png" by the local
/// time `now` (seconds since the epoch), with "-2", "-3"... before ".png" when taken.
std::filesystem::path ScreenshotFile(const std::filesystem::path& dir, long long now);

/// The store file, the log file and the kept shader programs inside a data dir.
std::filesystem::path StoreFile(const std::filesystem::path& dataDir);
std::filesystem::path LogFile(const std::filesystem::path& dataDir);
std::filesystem::path ProgramCacheDir(const std::filesystem::path& dataDir);

}  // namespace platform
