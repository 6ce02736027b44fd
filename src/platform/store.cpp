#include "platform/store.h"

#ifdef __EMSCRIPTEN__
#include "platform/web/persist.h"
#endif

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/log.h"

namespace platform {

// In a page the data dir is the browser's IndexedDB, copied there after each write; on the
// desktop the file is the store and this does nothing.
static void FlushToBrowser() {
#ifdef __EMSCRIPTEN__
    web::FlushToBrowser();
#endif
}
namespace fs = std::filesystem;
namespace {

constexpr int kBusyTimeoutMs = 2000;  // a second copy of the game may hold the lock briefly
// Opening waits longer: two copies started together on a new data dir both switch the file
// to WAL, and that switch reports "locked" at once instead of calling the busy handler.
constexpr auto kOpenWait = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr int kRetryBusyMs = 50;  // how long a background retry waits for a busy file

bool IsBusy(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// Why an open failed, and whether moving the file aside can help: a damaged or unreadable
// file is replaced by a fresh one, but a busy, full or failing disk is not the file's fault,
// and moving a healthy store aside for it would look like lost progress on the next run.
struct OpenFailure {
    std::string reason;
    bool fileIsBad = false;
    int code = SQLITE_OK;  ///< SQLite's extended result code, when SQLite said why
};

// Only damage to the contents is the file's fault. Permissions, locks, a full or failing disk
// are not: moving a healthy store aside for them would look like lost progress on the next run.
bool FileIsBadCode(int code) {
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_ERROR:  // e.g. a prefs table with other columns
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
            return true;
        default:
            return false;
    }
}

// The reason a write failed, as the player is told it.
struct Problem {
    SaveProblemKind kind;
    std::string why;
};

// A file system with less room than a store needs to grow a page and its side files: what
// SQLite reports as a failed write or a -shm it cannot grow is then a full disk.
bool NoRoomBeside(const fs::path& file) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return false;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < 64 * 1024;
}

Problem WriteProblem(int code, const std::string& message, const fs::path& file = {}) {
    if (!file.empty() && (code & 0xff) == SQLITE_IOERR && NoRoomBeside(file)) code = SQLITE_FULL;
    switch (code & 0xff) {
        case SQLITE_FULL:
            return {SaveProblemKind::DiskFull, "the disk is full"};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {SaveProblemKind::Busy, "another program holds the progress file"};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return {SaveProblemKind::ReadOnly, "the progress file may not be written"};
        default:
            return {SaveProblemKind::CannotWrite,
                    "the progress file cannot be written (" + message + ")"};
    }
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Something other than a regular file (a FIFO, a device, a directory) where a store file or
// its companions should be: its description, else "". Checked by type, never by opening it.
std::string NotARegularFile(const fs::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path p = file.string() + suffix;
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);  // follows links: what a link points at
        if (ec || !fs::exists(st) || fs::is_regular_file(st)) continue;
        return p.string() + " is not a regular file";
    }
    return {};
}

bool Writable(const fs::path& file) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return ::access(file.c_str(), W_OK) == 0 && ::access(dir.c_str(), W_OK) == 0;
}

// A read-only run leaves -wal and -shm that only a reader could use: SQLite makes them with
// the database's mode, which was read-only then. Once the database may be written again they
// would refuse every write, so they are given its mode back. "" when they are usable (or
// absent); else which one cannot be used, and why.
std::string RepairSideFiles(const fs::path& file) {
    struct stat db {};
    if (::stat(file.c_str(), &db) != 0 || !Writable(file)) return {};
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path side = file.string() + suffix;
        if (!Exists(side) || ::access(side.c_str(), R_OK | W_OK) == 0) continue;
        if (::chmod(side.c_str(), db.st_mode & 07777) == 0 &&
            ::access(side.c_str(), R_OK | W_OK) == 0) {
            log::Info("store: " + side.string() +
                      " was left read-only (by a read-only run); made it writable again");
            continue;
        }
        return side.string() + " may not be written (" + std::strerror(errno) + ")";
    }
    return {};
}

// A missing or empty file is fine (SQLite makes a new database of it); anything else must
// start with SQLite's magic string.
bool HasSqliteHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;
    char header[16] = {};
    in.read(header, sizeof header);
    if (in.gcount() == 0) return true;
    return in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

// Renames the store file and its -wal and -shm companions to one fresh "<file>.corrupt-<time>"
// name (companions keep their suffix, so the moved set still opens as one database for
// anyone who wants to rescue it). Nothing is deleted. On failure nothing more is moved and
// the error is returned: a fresh store must not be created beside an old -wal, which SQLite
// would replay into it.
std::optional<fs::path> MoveAside(const fs::path& file, std::string& error) {
    const std::string base = file.string() + ".corrupt-" + Timestamp();
    fs::path target = base;
    for (int n = 2; Exists(target) || Exists(target.string() + "-wal"); ++n)
        target = base + "-" + std::to_string(n);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path from = file.string() + suffix;
        if (!Exists(from)) continue;
        std::error_code ec;
        fs::rename(from, target.string() + suffix, ec);
        if (ec) {
            error = "cannot rename " + from.string() + ": " + ec.message();
            return std::nullopt;
        }
    }
    return target;
}

}  // namespace

// How a store file is opened. A WAL file that may not be written can still be read as long as
// its -shm can be made; where even that is refused (a read-only directory), it is read as an
// immutable file: nothing else may change it meanwhile, which a file nobody may write meets.
enum class Access { ReadWrite, ReadOnly, Immutable };

std::string ImmutableUri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri + "?immutable=1";
}

struct Store::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* all = nullptr;
    fs::path file;
    fs::path movedAside;
    bool readOnly = false;
    // Written by the game but not in the file yet (nullopt: deleted), newest value per key.
    std::map<std::string, std::optional<int>> unsaved;
    // Set on a store that stands in for one that could not be opened: nothing it takes is
    // saved, and it says so.
    std::string standIn;
    // The file this store should be writing to but cannot open for writing yet (a full disk,
    // a file that may not be written, none that could be made): it is opened for writing, and
    // what was kept is written, as soon as it can be. Empty when there is nothing to reopen.
    fs::path reopen;
    std::string problem;
    SaveProblemKind problemKind = SaveProblemKind::None;
    int problemCount = 0;
    long failedWrites = 0;
    int browserKind = 0;  // the page's last word on the browser's storage

    // In a page, the browser may keep nothing the file system is given: the page says why,
    // and that is this store's problem for as long as it lasts.
    void FollowBrowser() {
#ifdef __EMSCRIPTEN__
        const int kind = web::StorageProblemKind();
        if (kind == browserKind) return;
        browserKind = kind;
        static constexpr const char* kWhy[] = {
            "", "the browser does not keep saved data (no IndexedDB)",
            "the browser's saved data cannot be read", "the browser does not keep saved data",
            "the browser's storage is full"};
        if (kind > 0 && kind < 5)
            SetProblem({SaveProblemKind::Browser, kWhy[kind]});
        else if (problemKind == SaveProblemKind::Browser)
            SetProblem({SaveProblemKind::None, ""});
#endif
    }

    ~Impl() {
        for (sqlite3_stmt* st : {get, set, del, all}) sqlite3_finalize(st);
        sqlite3_close(db);
    }

    std::string Error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

    // A problem begins when saving stops working and ends when it works again; the reason
    // may change meanwhile (a lock, then a full disk) without that counting as a new one.
    void SetProblem(const Problem& p) {
        problemKind = p.why.empty() ? SaveProblemKind::None : p.kind;
        const std::string& why = p.why;
        if (why == problem) return;
        if (!why.empty()) {
            if (problem.empty()) ++problemCount;
            log::Error("store: progress cannot be saved: " + why +
                       (file.empty() ? "" : " (" + file.string() + ")"));
        } else {
            log::Info("store: progress is saved again");
        }
        problem = why;
    }

    // Runs a statement to completion; `result` gets the first column of its first row. A
    // busy file is waited for (past the busy handler, which some steps do not call) until
    // `deadline`.
    bool Exec(const char* sql, OpenFailure& failure, std::string* result = nullptr,
              std::chrono::steady_clock::time_point deadline = {}) {
        for (;;) {
            Statement st;
            int rc = sqlite3_prepare_v2(db, sql, -1, &st.stmt, nullptr);
            for (bool first = true; rc == SQLITE_OK || rc == SQLITE_ROW; first = false) {
                rc = sqlite3_step(st.stmt);
                const unsigned char* text =
                    rc == SQLITE_ROW ? sqlite3_column_text(st.stmt, 0) : nullptr;
                if (first && result && text) *result = reinterpret_cast<const char*>(text);
            }
            if (rc == SQLITE_DONE) return true;
            const int code = sqlite3_extended_errcode(db);
            if (IsBusy(code) && std::chrono::steady_clock::now() < deadline) {
                st = {};
                std::this_thread::sleep_for(kRetryPause);
                continue;
            }
            failure = {std::string(sql) + ": " + Error(), FileIsBadCode(code), code};
            return false;
        }
    }

    bool Prepare(const char* sql, sqlite3_stmt*& out, OpenFailure& failure) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &out, nullptr) == SQLITE_OK)
            return true;
        const int code = sqlite3_extended_errcode(db);
        failure = {std::string(sql) + ": " + Error(), FileIsBadCode(code), code};
        return false;
    }

    bool PrepareAll(OpenFailure& failure) {
        return Prepare("SELECT value FROM prefs WHERE key = ?1", get, failure) &&
               Prepare(
                   "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   set, failure) &&
               Prepare("DELETE FROM prefs WHERE key = ?1", del, failure) &&
               Prepare("SELECT key, value FROM prefs ORDER BY key", all, failure);
    }

    // Opens and checks the whole way to ready-to-use statements, so that damage shows up
    // here rather than as a failing write in the middle of a game. Everything that could
    // find the file bad runs before anything writes to it, so a file that is moved aside
    // is moved exactly as it was found. `readOnlyOpen` opens the file for reading only.
    static std::unique_ptr<Impl> Create(const fs::path& path, bool inMemory, Access access,
                                        OpenFailure& failure,
                                        std::chrono::steady_clock::duration wait = kOpenWait) {
        const bool readOnlyOpen = access != Access::ReadWrite;
        if (!inMemory && !HasSqliteHeader(path)) {
            // Checked before SQLite sees the file: on closing a file it cannot read, SQLite
            // may delete a -wal beside it, and that might be all that is left of the store.
            failure = {"not an SQLite database", true};
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto impl = std::make_unique<Impl>();
        const std::string target = inMemory                      ? ":memory:"
                                   : access == Access::Immutable ? ImmutableUri(path)
                                                                 : path.string();
        const int flags =
            (readOnlyOpen ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
            (access == Access::Immutable ? SQLITE_OPEN_URI : 0);
        const int rc = sqlite3_open_v2(target.c_str(), &impl->db, flags, nullptr);
        if (rc != SQLITE_OK) {
            failure = {impl->Error(), FileIsBadCode(rc), rc};
            return nullptr;
        }
        impl->readOnly = !inMemory && sqlite3_db_readonly(impl->db, "main") == 1;
        if (impl->readOnly && !readOnlyOpen) {
            failure = {"the file is read-only", false, SQLITE_READONLY};
            return nullptr;
        }
        sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(impl->db, 1);

        std::string check, tables;
        if (!impl->Exec("PRAGMA quick_check", failure, &check, deadline) ||
            !impl->Exec(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'",
                failure, &tables, deadline)) {
            return nullptr;
        }
        if (check != "ok") {
            failure = {"quick_check: " + check, true};
            return nullptr;
        }
        const bool hasTable = tables == "1";
        if (hasTable && !impl->PrepareAll(failure)) return nullptr;  // a prefs of another shape
        if (impl->readOnly) {
            if (!hasTable) {
                failure = {"the file is read-only and holds no progress", false};
                return nullptr;
            }
            impl->file = path;
            return impl;
        }

        std::string journal;
        if (!impl->Exec("PRAGMA journal_mode=WAL", failure, &journal, deadline) ||
            !impl->Exec("PRAGMA synchronous=FULL", failure, nullptr, deadline) ||
            !impl->Exec("CREATE TABLE IF NOT EXISTS prefs("
                        "key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
                        failure, nullptr, deadline) ||
            (!hasTable && !impl->PrepareAll(failure))) {
            return nullptr;
        }
        // A file system without shared memory cannot do WAL; the rollback journal with
        // synchronous FULL is just as durable, only slower, so that is no reason to give up.
        if (!inMemory && journal != "wal")
            log::Warning("store: " + path.string() + " runs in journal mode " + journal +
                         ", not wal");
        if (!inMemory) impl->file = path;
        return impl;
    }

    void BindKey(sqlite3_stmt* st, const std::string& key) const {
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }

    // One write of `value` (nullopt: delete) under `key`; the SQLite result code. A busy file
    // is waited for by the busy handler, and once more past it.
    int WriteOne(const std::string& key, const std::optional<int>& value) {
        sqlite3_stmt* st = value ? set : del;
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 2; ++attempt) {
            BindKey(st, key);
            if (value) sqlite3_bind_int(st, 2, *value);
            rc = sqlite3_step(st);
            if (rc != SQLITE_DONE) rc = sqlite3_extended_errcode(db);
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            if (!IsBusy(rc)) break;
        }
        return rc;
    }

    // Opens `reopen` for writing, if it can be now, in place of the read-only or in-memory
    // database this store was using; what was kept stays kept, for Flush to write.
    bool Reopen(std::chrono::steady_clock::duration wait) {
        if (reopen.empty()) return false;
        if (Exists(reopen) && !Writable(reopen)) return false;  // cheap, and no use trying
        if (!RepairSideFiles(reopen).empty()) return false;
        OpenFailure failure;
        std::unique_ptr<Impl> fresh = Create(reopen, false, Access::ReadWrite, failure, wait);
        if (!fresh) return false;
        std::swap(db, fresh->db);
        std::swap(get, fresh->get);
        std::swap(set, fresh->set);
        std::swap(del, fresh->del);
        std::swap(all, fresh->all);
        file = reopen;
        reopen.clear();
        readOnly = false;
        standIn.clear();
        log::Info("store: opened " + file.string() + " for writing");
        if (unsaved.empty()) SetProblem({SaveProblemKind::None, ""});
        return true;
    }

    // Writes everything kept in memory in one transaction; true when it is all in the file.
    // `kept`: it was kept because a write failed (said in the log once it is saved).
    bool Flush(bool kept = true) {
        if (unsaved.empty()) return true;
        if (readOnly || !standIn.empty()) return false;
        OpenFailure failure;
        int rc = SQLITE_DONE;
        if (!Exec("BEGIN IMMEDIATE", failure)) {
            rc = sqlite3_extended_errcode(db);
        } else {
            for (const auto& [key, value] : unsaved)
                if ((rc = WriteOne(key, value)) != SQLITE_DONE) break;
            if (rc == SQLITE_DONE && !Exec("COMMIT", failure)) rc = sqlite3_extended_errcode(db);
            if (rc != SQLITE_DONE) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_DONE) {
            SetProblem(WriteProblem(rc, Error(), file));
            return false;
        }
        FlushToBrowser();
        if (kept)
            log::Info("store: saved " + std::to_string(unsaved.size()) +
                      " values that were kept in memory");
        unsaved.clear();
        SetProblem({SaveProblemKind::None, ""});
        return true;
    }

    // Several writes as one: each into the kept values, then one transaction for them all.
    bool WriteAll(const std::vector<std::pair<std::string, int>>& values) {
        const bool wasKept = !unsaved.empty();
        for (const auto& [key, value] : values) {
            unsaved[key] = value;
            if (!standIn.empty()) WriteOne(key, value);
        }
        const bool saved = standIn.empty() && Flush(wasKept);
        if (!saved) ++failedWrites;
        return saved;
    }

    // A write from the game: into the file at once, or kept in memory with the reason.
    bool Write(const std::string& key, const std::optional<int>& value) {
        const bool saved = TryWrite(key, value);
        if (!saved) ++failedWrites;
        return saved;
    }
    bool TryWrite(const std::string& key, const std::optional<int>& value) {
        if (!unsaved.empty() || readOnly || !standIn.empty()) {
            unsaved[key] = value;
            if (!standIn.empty()) {
                // The stand-in's own database keeps the value for this run.
                WriteOne(key, value);
                return false;
            }
            return Flush();
        }
        const int rc = WriteOne(key, value);
        if (rc == SQLITE_DONE) {
            FlushToBrowser();
            return true;
        }
        unsaved[key] = value;
        SetProblem(WriteProblem(rc, Error(), file));
        return false;
    }
};

Store::Store()
    : Store([] {
          OpenFailure failure;
          std::unique_ptr<Impl> impl = Impl::Create({}, true, Access::ReadWrite, failure);
          // SQLite only fails to make an empty in-memory database when memory is exhausted.
          if (!impl)
              throw std::runtime_error("store: cannot create an in-memory store: " +
                                       failure.reason);
          return impl;
      }()) {}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() {
    if (!impl_ || impl_->unsaved.empty()) return;
    // One last try at the file the store could not open for writing (room may have come back
    // since the last retry); a store that stands in for nothing keeps nothing.
    impl_->Reopen(std::chrono::seconds(1));
    if (!impl_->standIn.empty()) return;
    if (!impl_->Flush())
        log::Error("store: " + std::to_string(impl_->unsaved.size()) +
                   " values could not be saved before the game ended: " + impl_->problem);
}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

Store Store::StandIn(const fs::path& file, const std::string& why, bool retry,
                     SaveProblemKind kind) {
    log::Error("store: cannot use " + file.string() + "; using an in-memory store" +
               (retry ? ", kept until the file can be made" : ", progress will not be saved") +
               " this run");
    Store store;
    store.impl_->standIn = why;
    if (retry) store.impl_->reopen = file;
    store.impl_->SetProblem({kind, why});
    return store;
}

Store Store::Open(const fs::path& file) {
    if (const std::string odd = NotARegularFile(file); !odd.empty()) {
        log::Error("store: " + odd + "; refusing to open it");
        return StandIn(file, odd);
    }
    // A -wal with no database beside it would be replayed into the fresh one, or deleted by
    // SQLite: set it aside like any damaged file.
    if (!Exists(file) && Exists(file.string() + "-wal")) {
        std::string moveError;
        if (std::optional<fs::path> moved = MoveAside(file, moveError))
            log::Warning("store: " + file.string() +
                         "-wal has no database beside it; moved it "
                         "aside to " +
                         moved->string() + "-wal and starting a fresh store");
        else
            return StandIn(file, "a leftover " + file.string() + "-wal cannot be moved aside (" +
                                     moveError + ")");
    }
    OpenFailure failure;
    const std::string sideProblem = RepairSideFiles(file);
    if (sideProblem.empty()) {
        if (auto impl = Impl::Create(file, false, Access::ReadWrite, failure))
            return Store(std::move(impl));
    } else {
        failure = {sideProblem, false, SQLITE_READONLY};
    }
    const bool present = Exists(file) || Exists(file.string() + "-wal");
    // Why a healthy file cannot be written now: the player is told that, its progress shows
    // from a read-only open, and it is opened for writing as soon as it can be.
    const Problem problem =
        !sideProblem.empty() ? Problem{SaveProblemKind::SideFiles, sideProblem}
        : !Writable(file)    ? Problem{SaveProblemKind::ReadOnly, "the progress file is read-only"}
                             : WriteProblem(failure.code, failure.reason, file);
    if (present && !failure.fileIsBad) {
        for (Access access : {Access::ReadOnly, Access::Immutable}) {
            OpenFailure readFailure;
            if (auto impl = Impl::Create(file, false, access, readFailure)) {
                impl->reopen = file;
                impl->SetProblem(problem);
                return Store(std::move(impl));
            }
            if (readFailure.fileIsBad) failure = readFailure;
        }
    }
    if (present && failure.fileIsBad) {
        std::string moveError;
        if (std::optional<fs::path> moved = MoveAside(file, moveError)) {
            log::Warning("store: " + file.string() + " cannot be used (" + failure.reason +
                         "); moved it aside to " + moved->string() + " and starting a fresh store");
            if (auto impl = Impl::Create(file, false, Access::ReadWrite, failure)) {
                impl->movedAside = *moved;
                return Store(std::move(impl));
            }
        } else {
            failure.reason += "; " + moveError;
        }
    }
    if (!failure.fileIsBad && problem.kind == SaveProblemKind::DiskFull)
        return StandIn(file, problem.why, true, problem.kind);
    return StandIn(file, "the progress file cannot be opened (" + failure.reason + ")",
                   !failure.fileIsBad);
}

int Store::GetInt(const std::string& key, int defaultValue) const {
    if (auto it = impl_->unsaved.find(key); it != impl_->unsaved.end())
        return it->second.value_or(defaultValue);
    sqlite3_stmt* st = impl_->get;
    impl_->BindKey(st, key);
    int result = defaultValue;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const sqlite3_int64 v = sqlite3_column_int64(st, 0);
        if (sqlite3_column_type(st, 0) == SQLITE_INTEGER && v >= INT_MIN && v <= INT_MAX) {
            result = static_cast<int>(v);
        } else {
            log::Warning("store: " + key + " does not hold a 32-bit integer; reading " +
                         std::to_string(defaultValue));
        }
    } else if (rc != SQLITE_DONE) {
        log::Error("store: cannot read " + key + ": " + impl_->Error());
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return result;
}

bool Store::SetInt(const std::string& key, int value) {
    return impl_->Write(key, value);
}

bool Store::SetInts(const std::vector<std::pair<std::string, int>>& values) {
    return impl_->WriteAll(values);
}

bool Store::HasKey(const std::string& key) const {
    if (auto it = impl_->unsaved.find(key); it != impl_->unsaved.end())
        return it->second.has_value();
    sqlite3_stmt* st = impl_->get;
    impl_->BindKey(st, key);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return found;
}

bool Store::DeleteKey(const std::string& key) {
    return impl_->Write(key, std::nullopt);
}

std::vector<std::pair<std::string, int>> Store::All() const {
    std::map<std::string, int> out;
    sqlite3_stmt* st = impl_->all;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const int size = sqlite3_column_bytes(st, 0);
        out.emplace(std::string(text ? text : "", static_cast<std::size_t>(size)),
                    sqlite3_column_int(st, 1));
    }
    if (rc != SQLITE_DONE) log::Error("store: cannot list keys: " + impl_->Error());
    sqlite3_reset(st);
    for (const auto& [key, value] : impl_->unsaved) {
        if (value)
            out[key] = *value;
        else
            out.erase(key);
    }
    return {out.begin(), out.end()};
}

bool Store::RetryUnsaved() {
    // A retry comes from the frame loop every few seconds: it must not stall the game for the
    // whole busy wait while another program holds the file; it just tries again later.
    impl_->Reopen(std::chrono::milliseconds(kRetryBusyMs));
    if (impl_->unsaved.empty()) return impl_->reopen.empty();
    sqlite3_busy_timeout(impl_->db, kRetryBusyMs);
    const bool saved = impl_->Flush();
    sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
    return saved;
}
const std::string& Store::SaveProblem() const {
    impl_->FollowBrowser();
    return impl_->problem;
}
SaveProblemKind Store::SaveProblemKindNow() const {
    impl_->FollowBrowser();
    return impl_->problemKind;
}
int Store::SaveProblemCount() const {
    impl_->FollowBrowser();
    return impl_->problemCount;
}
long Store::FailedWriteCount() const {
    return impl_->failedWrites;
}
std::size_t Store::UnsavedCount() const {
    return impl_->unsaved.size();
}
bool Store::IsPersistent() const {
    return !impl_->file.empty();
}
bool Store::IsReadOnly() const {
    return impl_->readOnly;
}
const fs::path& Store::File() const {
    return impl_->file;
}
const fs::path& Store::MovedAsideTo() const {
    return impl_->movedAside;
}

}  // namespace platform
