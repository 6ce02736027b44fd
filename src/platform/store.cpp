#include "platform/store.h"

#ifdef __EMSCRIPTEN__
#include "platform/web/persist.h"
#endif

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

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

// Why an open failed, and whether moving the file aside can help: a damaged or unreadable
// file is replaced by a fresh one, but a busy, full or failing disk is not the file's fault,
// and moving a healthy store aside for it would look like lost progress on the next run.
struct OpenFailure {
    std::string reason;
    bool fileIsBad = false;
};

bool FileIsBadCode(int code) {
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_ERROR:  // e.g. a prefs table with other columns
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
            return true;
        default:
            return false;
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

struct Store::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* all = nullptr;
    fs::path file;
    fs::path movedAside;

    ~Impl() {
        for (sqlite3_stmt* s : {get, set, del, all}) sqlite3_finalize(s);
        sqlite3_close(db);
    }

    std::string Error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

    // Runs a statement to completion; `result` gets the first column of its first row.
    bool Exec(const char* sql, OpenFailure& failure, std::string* result = nullptr) {
        Statement s;
        int rc = sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr);
        for (bool first = true; rc == SQLITE_OK || rc == SQLITE_ROW; first = false) {
            rc = sqlite3_step(s.stmt);
            const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(s.stmt, 0) : nullptr;
            if (first && result && text) *result = reinterpret_cast<const char*>(text);
        }
        if (rc == SQLITE_DONE) return true;
        failure = {std::string(sql) + ": " + Error(), FileIsBadCode(sqlite3_extended_errcode(db))};
        return false;
    }

    bool Prepare(const char* sql, sqlite3_stmt*& out, OpenFailure& failure) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &out, nullptr) == SQLITE_OK)
            return true;
        failure = {std::string(sql) + ": " + Error(), FileIsBadCode(sqlite3_extended_errcode(db))};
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
    // is moved exactly as it was found.
    static std::unique_ptr<Impl> Create(const fs::path& path, bool inMemory, OpenFailure& failure) {
        if (!inMemory && !HasSqliteHeader(path)) {
            // Checked before SQLite sees the file: on closing a file it cannot read, SQLite
            // may delete a -wal beside it, and that might be all that is left of the store.
            failure = {"not an SQLite database", true};
            return nullptr;
        }
        auto impl = std::make_unique<Impl>();
        const std::string target = inMemory ? ":memory:" : path.string();
        const int rc = sqlite3_open_v2(target.c_str(), &impl->db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            failure = {impl->Error(), FileIsBadCode(rc)};
            return nullptr;
        }
        if (!inMemory && sqlite3_db_readonly(impl->db, "main") == 1) {
            failure = {"the file is read-only", true};
            return nullptr;
        }
        sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(impl->db, 1);

        std::string check, tables;
        if (!impl->Exec("PRAGMA quick_check", failure, &check) ||
            !impl->Exec(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'",
                failure, &tables)) {
            return nullptr;
        }
        if (check != "ok") {
            failure = {"quick_check: " + check, true};
            return nullptr;
        }
        const bool hasTable = tables == "1";
        if (hasTable && !impl->PrepareAll(failure)) return nullptr;  // a prefs of another shape

        std::string journal;
        if (!impl->Exec("PRAGMA journal_mode=WAL", failure, &journal) ||
            !impl->Exec("PRAGMA synchronous=FULL", failure) ||
            !impl->Exec("CREATE TABLE IF NOT EXISTS prefs("
                        "key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
                        failure) ||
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

    void BindKey(sqlite3_stmt* s, const std::string& key) const {
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }

    // Runs a write statement to completion and leaves it ready for the next use.
    void RunWrite(sqlite3_stmt* s, const char* what, const std::string& key) {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE)
            log::Error(std::string("store: cannot ") + what + " " + key + ": " + Error());
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

Store::Store()
    : Store([] {
          OpenFailure failure;
          std::unique_ptr<Impl> impl = Impl::Create({}, true, failure);
          // SQLite only fails to make an empty in-memory database when memory is exhausted.
          if (!impl)
              throw std::runtime_error("store: cannot create an in-memory store: " +
                                       failure.reason);
          return impl;
      }()) {}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

Store Store::Open(const fs::path& file) {
    OpenFailure failure;
    if (auto impl = Impl::Create(file, false, failure)) return Store(std::move(impl));
    const bool present = Exists(file) || Exists(file.string() + "-wal");
    if (present && failure.fileIsBad) {
        std::string moveError;
        if (std::optional<fs::path> moved = MoveAside(file, moveError)) {
            log::Warning("store: " + file.string() + " cannot be used (" + failure.reason +
                         "); moved it aside to " + moved->string() + " and starting a fresh store");
            if (auto impl = Impl::Create(file, false, failure)) {
                impl->movedAside = *moved;
                return Store(std::move(impl));
            }
        } else {
            failure.reason += "; " + moveError;
        }
    }
    log::Error("store: cannot open " + file.string() + " (" + failure.reason +
               "); using an in-memory store, progress will not be saved this run");
    return Store();
}

int Store::GetInt(const std::string& key, int defaultValue) const {
    sqlite3_stmt* s = impl_->get;
    impl_->BindKey(s, key);
    int result = defaultValue;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const sqlite3_int64 v = sqlite3_column_int64(s, 0);
        if (sqlite3_column_type(s, 0) == SQLITE_INTEGER && v >= INT_MIN && v <= INT_MAX) {
            result = static_cast<int>(v);
        } else {
            log::Warning("store: " + key + " does not hold a 32-bit integer; reading " +
                         std::to_string(defaultValue));
        }
    } else if (rc != SQLITE_DONE) {
        log::Error("store: cannot read " + key + ": " + impl_->Error());
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return result;
}

void Store::SetInt(const std::string& key, int value) {
    sqlite3_stmt* s = impl_->set;
    impl_->BindKey(s, key);
    sqlite3_bind_int(s, 2, value);
    impl_->RunWrite(s, "write", key);
    FlushToBrowser();
}

bool Store::HasKey(const std::string& key) const {
    sqlite3_stmt* s = impl_->get;
    impl_->BindKey(s, key);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return found;
}

void Store::DeleteKey(const std::string& key) {
    sqlite3_stmt* s = impl_->del;
    impl_->BindKey(s, key);
    impl_->RunWrite(s, "delete", key);
    FlushToBrowser();
}

std::vector<std::pair<std::string, int>> Store::All() const {
    std::vector<std::pair<std::string, int>> out;
    sqlite3_stmt* s = impl_->all;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const int size = sqlite3_column_bytes(s, 0);
        out.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(size)),
                         sqlite3_column_int(s, 1));
    }
    if (rc != SQLITE_DONE) log::Error("store: cannot list keys: " + impl_->Error());
    sqlite3_reset(s);
    return out;
}

bool Store::IsPersistent() const {
    return !impl_->file.empty();
}
const fs::path& Store::File() const {
    return impl_->file;
}
const fs::path& Store::MovedAsideTo() const {
    return impl_->movedAside;
}

}  // namespace platform
