#include "platform/resources.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/log.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// .xml before .txt when a folder holds both: the XML is the real resource.
constexpr const char* kExtensions[] = {".xml", ".txt"};

// Position in kExtensions, so a lower rank wins, or -1 for a file that is no resource. The match
// is case-sensitive: "A.XML" gets -1.
int ExtensionRank(const fs::path& file) {
    const std::string ext = file.extension().string();
    for (int i = 0; i < 2; ++i)
        if (ext == kExtensions[i]) return i;
    return -1;
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Relies on Linux's /proc; where the link cannot be read the result is empty and DefaultAssetsDir
// drops that candidate.
fs::path ExecutableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

Resources::Resources(fs::path assetsDir, fs::path overrideDir)
    : assetsDir_(std::move(assetsDir)), overrideDir_(std::move(overrideDir)) {
    // An empty assets dir is allowed, leaving an empty index and only the override folder to serve
    // names.
    if (assetsDir_.empty()) return;
    std::error_code ec;
    if (!fs::is_directory(assetsDir_, ec)) {
        log::Warning("resources: assets dir " + assetsDir_.string() + " does not exist");
        return;
    }
    // Index once: the game asks for the same few names every scene, and a walk per lookup
    // would cost a directory scan per localised label.
    fs::recursive_directory_iterator it(assetsDir_, fs::directory_options::skip_permission_denied,
                                        ec);
    // A failed increment ends the walk, but entries indexed up to then stay usable.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        if (ExtensionRank(file) < 0 || !IsRegularFile(file)) continue;
        const std::string name = file.stem().string();
        auto [slot, inserted] = index_.emplace(name, file);
        if (inserted) continue;
        // Two files claim one name: keep a choice that does not depend on the order in which
        // the directory lists them (XML first, then the smaller path), and say so.
        const fs::path& kept = slot->second;
        const bool better = ExtensionRank(file) < ExtensionRank(kept) ||
                            (ExtensionRank(file) == ExtensionRank(kept) && file < kept);
        const fs::path& dropped = better ? kept : file;
        log::Warning("resources: " + kept.string() + " and " + file.string() +
                     " both give resource " + name + "; ignoring " + dropped.string());
        // Must follow the log line: kept, and perhaps dropped, refer to this slot, so assigning
        // earlier would log the wrong paths.
        if (better) slot->second = file;
    }
    if (ec) log::Warning("resources: cannot list " + assetsDir_.string() + ": " + ec.message());
}

fs::path Resources::DefaultAssetsDir() {
    std::vector<fs::path> candidates;
    // An installed game (any prefix, or a package unpacked anywhere) beside its binary; a
    // build in the checkout from the source tree.
    if (fs::path exeDir = ExecutableDir(); !exeDir.empty())
        candidates.push_back(exeDir / ".." / "share" / "pawnflick" / "assets");
#ifdef PAWNFLICK_DEFAULT_ASSETS
    candidates.emplace_back(PAWNFLICK_DEFAULT_ASSETS);
#endif
    for (const fs::path& dir : candidates) {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) return fs::weakly_canonical(dir, ec);
    }
    return {};
}

bool Resources::IsValidName(const std::string& name) {
    // The explicit length 3 keeps the NUL in the search set; without it the string would end
    // before it.
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

std::optional<fs::path> Resources::Find(const std::string& name) const {
    if (!IsValidName(name)) {
        std::string shown;
        for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        log::Warning("resources: refusing resource name \"" + shown + "\"");
        return std::nullopt;
    }
    if (!overrideDir_.empty()) {
        for (const char* ext : kExtensions) {
            // The extension is appended, not substituted, so "a.b" looks for "a.b.xml", just as
            // stem() indexes that file as "a.b". Even a .txt here beats an indexed .xml.
            fs::path candidate = overrideDir_ / (name + ext);
            if (IsRegularFile(candidate)) return candidate;
        }
    }
    if (auto it = index_.find(name); it != index_.end()) return it->second;
    return std::nullopt;
}

std::optional<fs::path> Resources::PathOf(const std::string& name) const {
    return Find(name);
}

std::optional<std::string> Resources::LoadText(const std::string& name) const {
    const std::optional<fs::path> file = Find(name);
    if (!file) {
        // Find has already logged a refused name, so only a valid but unknown one is reported
        // here.
        if (IsValidName(name)) log::Warning("resources: no resource named " + name);
        return std::nullopt;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        log::Warning("resources: cannot read " + file->string());
        return std::nullopt;
    }
    // compare clamps to the text's length, so an empty or shorter text simply does not match.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

}  // namespace platform
