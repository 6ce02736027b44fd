#pragma once
// The persistent integer key-value store: settings, level progress, saved battles. One SQLite
// file (table prefs(key TEXT PRIMARY KEY, value INTEGER NOT NULL)) in WAL mode with
// synchronous FULL, one autocommit per write: a SetInt that has returned survives the game
// being killed or the machine losing power, at about 0.2 ms per write.
//
// A store file whose contents are damaged is never deleted: it (and its -wal and -shm files)
// is renamed to "<file>.corrupt-<timestamp>" with a log line naming both paths, and the game
// goes on with a fresh file. So is a leftover -wal with no database beside it. What is not the
// file's fault never costs progress:
//   - another copy of the game (or any program) holding the file: opening and writing wait
//     for it (a busy handler and retries) instead of giving up;
//   - a healthy file that cannot be written now (the player may not write it, the disk is
//     full at launch, side files a read-only run left that cannot be made usable): it is
//     opened read-only, progress shows, writes are kept in memory, and RetryUnsaved() opens
//     it for writing and writes them as soon as it can be. A first start that cannot make
//     the file runs on memory the same way until the file can be made. -wal and -shm left
//     read-only by a read-only run are made writable again once the database is;
//   - a write that still fails (disk full, the file locked for longer than the wait): the
//     value is kept in memory, later reads see it, and it is written again at the next write
//     and at every RetryUnsaved();
//   - a store file (or its -wal, -shm) that is not a regular file, a FIFO say: it is refused
//     by its type before anything opens it (opening a FIFO would block for ever), and the game
//     runs on an in-memory store.
// Whenever progress cannot be saved, SaveProblem() says why (for the notice the player sees
// once, and for the driver's answers) and a log line says it too.
//
// Keys are data from outside (scene names, level numbers, achievement entries): they are
// only ever bound as statement parameters. Main thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// What keeps progress from being saved, for a notice in the player's language (the reason's
/// text, SaveProblem(), is English and more detailed, for the log and the driver).
enum class SaveProblemKind {
    None,
    ReadOnly,     ///< the file may be read but not written
    DiskFull,     ///< a write found no room
    Busy,         ///< another program holds the file for longer than a write waits
    CannotWrite,  ///< any other failed write
    CannotOpen,   ///< no store file could be used: the game runs on memory
    SideFiles,    ///< the file's -wal or -shm may not be written
    Browser,      ///< the page's browser keeps no saved data (no IndexedDB, full, failing)
};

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
    /// Stores `value` under `key`; returns once the write is committed to the file. True when
    /// it is; false when it could not be saved (see above): it is then kept in memory, read
    /// back by GetInt, and written later.
    bool SetInt(const std::string& key, int value);
    /// Stores every value in one commit: after a kill the file has all of them or none of
    /// the new ones (one sync for them all, too). False as SetInt (all are then kept).
    bool SetInts(const std::vector<std::pair<std::string, int>>& values);
    bool HasKey(const std::string& key) const;
    /// Removes `key`; false as SetInt.
    bool DeleteKey(const std::string& key);
    /// Every entry, ordered by key (for state dumps).
    std::vector<std::pair<std::string, int>> All() const;

    /// Writes what is kept in memory, if it can be written now (waiting at most 50 ms for a
    /// busy file, so a retry from the frame loop never stalls the game). True when nothing is
    /// left unsaved. Cheap when nothing is.
    bool RetryUnsaved();
    /// Why progress cannot be saved now, "" when it can: a read-only file, a full disk, a file
    /// another program holds, a store that could not be opened at all.
    const std::string& SaveProblem() const;
    /// The kind of that problem; None when progress can be saved.
    SaveProblemKind SaveProblemKindNow() const;
    /// How many times a save problem began (saving stopped working after it worked, or since
    /// the store was opened): whoever tells the player tells each once.
    int SaveProblemCount() const;
    /// Values written but not yet in the file.
    std::size_t UnsavedCount() const;
    /// Writes that could not be saved, since the store was opened (the driver compares it
    /// before and after a command).
    long FailedWriteCount() const;

    /// False for an in-memory store.
    bool IsPersistent() const;
    /// The file was opened read-only: a healthy store the player may not write.
    bool IsReadOnly() const;
    /// The store file; empty for an in-memory store.
    const std::filesystem::path& File() const;
    /// Where a bad store file was moved when this store was opened; empty if none was.
    const std::filesystem::path& MovedAsideTo() const;

  private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    /// An in-memory store standing in for `file`, which cannot be used: the game plays on,
    /// and the store says why nothing is saved.
    /// `retry`: the file is not at fault (no room to make it, say), so it is made, and what
    /// was kept written there, as soon as it can be.
    static Store StandIn(const std::filesystem::path& file, const std::string& why,
                         bool retry = false, SaveProblemKind kind = SaveProblemKind::CannotOpen);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
