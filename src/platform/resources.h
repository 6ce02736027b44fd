#pragma once
// Text resources by name: the level layouts ("XmlFile", "XmlFilePlayer", ...) and the string
// table ("Languages"). A resource NAME is the file NAME.xml (or NAME.txt) anywhere under the
// assets dir, so the tree can be sorted into folders (levels/, strings/) without the game's
// names changing. An override dir, when given, wins by name: DIR/NAME.xml replaces NAME
// wherever it lies in the assets tree; that is how a modder or a test swaps one file.
//
// Names come from data and the command line, so a name is only ever a bare file stem: one
// holding '/', '\\', "..", or NUL (or an empty one) is refused with a log line and never
// reaches the file system.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Resources {
  public:
    /// Serves `assetsDir` (indexed now, recursively: a file added to it later is not seen)
    /// with `overrideDir` (looked up on every call; empty for none) taking precedence.
    explicit Resources(std::filesystem::path assetsDir, std::filesystem::path overrideDir = {});

    /// The assets dir the game runs with: the first that exists of `../share/pawnflick/assets`
    /// beside the running executable (an installed or relocated game), the source tree's
    /// assets (a development build), and the install prefix's assets. Empty if none exists.
    static std::filesystem::path DefaultAssetsDir();

    /// The resource's text (a UTF-8 byte-order mark removed), or nullopt with a log line when
    /// the name is refused or no file has it, or the file cannot be read.
    std::optional<std::string> LoadText(const std::string& name) const;
    /// The file that serves the resource, or nullopt (refused names are logged).
    std::optional<std::filesystem::path> PathOf(const std::string& name) const;

    /// True when `name` is a bare resource name that may be looked up.
    static bool IsValidName(const std::string& name);

    const std::filesystem::path& AssetsDir() const { return assetsDir_; }
    const std::filesystem::path& OverrideDir() const { return overrideDir_; }

  private:
    std::optional<std::filesystem::path> Find(const std::string& name) const;

    std::filesystem::path assetsDir_;
    std::filesystem::path overrideDir_;
    std::map<std::string, std::filesystem::path> index_;  // name -> file under assetsDir_
};

}  // namespace platform
