#pragma once
// The persistent integer key-value store: settings, level progress, saved battles. One SQLite
// file (table prefs(key TEXT PRIMARY KEY, value INTEGER NOT NULL)) in WAL mode with
// synchronous FULL, one autocommit per write: a SetInt that has returned survives the game
// being killed or the machine losing power, at about 0.2 ms per write.
//
// A store file that is damaged or cannot be opened is never deleted: it (and its -wal and
// -shm files) is renamed to "<file>.corrupt-<timestamp>" with a log line naming both paths,
// and the game goes on with a fresh file. If even a fresh file cannot be had, the game goes
// on with an in-memory store and says so in the log.
//
// Keys are data from outside (scene names, level numbers, achievement entries): they are
// only ever bound as statement parameters. Main thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class Store {
  public:
    /// An in-memory store: starts empty, nothing persists.
    Store();
    /// The store in `file` (created if missing; its directory must exist). Never fails; see
    /// above for what happens to a bad file.
    static Store Open(const std::filesystem::path& file);

    ~Store();
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// The value under `key`, or `defaultValue` when the key is absent (or holds something
    /// that is not a 32-bit integer, which only a hand-edited file can).
    int GetInt(const std::string& key, int defaultValue = 0) const;
    /// Stores `value` under `key`; returns once the write is committed to the file. A failed
    /// write is logged; the store stays usable.
    void SetInt(const std::string& key, int value);
    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    /// Every entry, ordered by key (for state dumps).
    std::vector<std::pair<std::string, int>> All() const;

    /// False for an in-memory store.
    bool IsPersistent() const;
    /// The store file; empty for an in-memory store.
    const std::filesystem::path& File() const;
    /// Where a bad store file was moved when this store was opened; empty if none was.
    const std::filesystem::path& MovedAsideTo() const;

  private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
