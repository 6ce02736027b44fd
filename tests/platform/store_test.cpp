#include "platform/store.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/log.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

bool LogMentions(const std::string& a, const std::string& b) {
    for (const std::string& line : log::Recent())
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
    return false;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Runs one statement on the file with a connection of our own; returns its first column.
std::string QueryRaw(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    std::string out = "<open failed>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        out = "<error>";
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW && sqlite3_column_text(s, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            else if (rc == SQLITE_DONE)
                out.clear();
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

class StoreFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        dir = temp.path();
        file = dir / "prefs.sqlite";
        log::SetEcho(false);
        log::ClearRecent();
    }
    void TearDown() override { log::SetEcho(true); }
    fixtures::TempDir temp{"store"};
    fs::path dir;
    fs::path file;
};

TEST(StoreTest, InMemoryKeysAreOpaqueDataAndValuesKeepTheirFullRange) {
    Store store;
    EXPECT_FALSE(store.IsPersistent());
    EXPECT_EQ(store.GetInt("SFX_ON", 1), 1);
    EXPECT_EQ(store.GetInt("SFX_ON"), 0);
    EXPECT_FALSE(store.HasKey("SFX_ON"));

    // Keys are outside input: quotes, SQL and a NUL byte must be stored as plain text.
    const std::string nasty = "x'); DROP TABLE prefs; --";
    const std::string withNul("a\0b", 3);
    store.SetInt(nasty, INT_MIN);
    store.SetInt(withNul, INT_MAX);
    store.SetInt("a", -1);
    store.SetInt("Classic_7", 2);
    store.SetInt("Classic_7", 4);  // overwrite, not a second row
    EXPECT_EQ(store.GetInt(nasty), INT_MIN);
    EXPECT_EQ(store.GetInt(withNul), INT_MAX);
    EXPECT_EQ(store.GetInt("a"), -1);  // not confused with "a\0b"
    EXPECT_EQ(store.GetInt("Classic_7"), 4);

    store.DeleteKey("a");
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_EQ(store.GetInt("a", 9), 9);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Classic_7", 4}, {withNul, INT_MAX}, {nasty, INT_MIN}};
    EXPECT_EQ(store.All(), expected);
}

TEST_F(StoreFileTest, ValuesSurviveAReopenInWalMode) {
    {
        Store store = Store::Open(file);
        ASSERT_TRUE(store.IsPersistent());
        EXPECT_EQ(store.File(), file);
        store.SetInt("Music_ON", 0);
        store.SetInt("TotalRating", 36);
        store.SetInt("gone", 5);
        store.DeleteKey("gone");
        EXPECT_EQ(QueryRaw(file, "PRAGMA journal_mode"), "wal");
    }
    Store again = Store::Open(file);
    EXPECT_TRUE(again.MovedAsideTo().empty());
    EXPECT_EQ(again.GetInt("Music_ON", 1), 0);
    EXPECT_EQ(again.GetInt("TotalRating"), 36);
    EXPECT_FALSE(again.HasKey("gone"));
}

// A child process writes key i % kKeys = base + i in a loop and sends every value whose
// SetInt has returned down a pipe; it is killed with SIGKILL at a random moment. After that
// every acknowledged value must be in the file, the only other value allowed is the one write
// that may have committed but not been acknowledged yet, and the file must be intact.
TEST_F(StoreFileTest, AcknowledgedWritesSurviveSigkill) {
    constexpr int kKeys = 16;
    constexpr int kIterations = 8;
    std::map<int, int> committed;  // key index -> value known to be in the file
    std::mt19937 rng(20240611);
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        const int base = iteration * 1'000'000;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            Store store = Store::Open(file);
            for (int i = 0; i < 500'000; ++i) {
                const int value = base + i;
                store.SetInt("k" + std::to_string(i % kKeys), value);
                if (write(fds[1], &value, sizeof value) != sizeof value) _exit(3);
            }
            _exit(0);
        }
        close(fds[1]);
        // Kill only once writes are under way, at a random point within the next ~25 ms.
        pollfd pfd{fds[0], POLLIN, 0};
        const bool started = poll(&pfd, 1, 5000) == 1;
        if (started) usleep(std::uniform_int_distribution<int>(0, 25'000)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(started) << "writer never acknowledged a write";
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own; raise its loop bound";

        std::map<int, int> acked = committed;
        std::optional<int> last;
        int value = 0;
        while (read(fds[0], &value, sizeof value) == sizeof value) {
            acked[(value - base) % kKeys] = value;
            last = value;
        }
        close(fds[0]);
        ASSERT_TRUE(last.has_value());
        const int inFlight = *last + 1;
        const int inFlightKey = (inFlight - base) % kKeys;

        ASSERT_EQ(QueryRaw(file, "PRAGMA integrity_check"), "ok") << "iteration " << iteration;
        Store store = Store::Open(file);
        ASSERT_TRUE(store.MovedAsideTo().empty());
        for (int k = 0; k < kKeys; ++k) {
            // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on "k" + string.
            std::string key = "k";
            key += std::to_string(k);
            const std::optional<int> stored =
                store.HasKey(key) ? std::optional<int>(store.GetInt(key)) : std::nullopt;
            const std::optional<int> ack =
                acked.count(k) ? std::optional<int>(acked[k]) : std::nullopt;
            if (k == inFlightKey && stored == inFlight) {
                committed[k] = inFlight;
                continue;
            }
            ASSERT_EQ(stored, ack) << "key " << key << " after kill " << iteration;
            if (ack) committed[k] = *ack;
        }
    }
}

TEST_F(StoreFileTest, UnusableFileIsMovedAsideWithItsWalAndAFreshStoreWorks) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        {"garbage",
         [](const fs::path& f) {
             WriteFile(f, std::string(8192, 'x'));
             WriteFile(f.string() + "-wal", "not a wal either");
         }},
        {"prefs table of another shape",
         [](const fs::path& f) {
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE prefs(name TEXT, data BLOB)", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         }},
        {"a healthy header over damaged pages",
         [](const fs::path& f) {
             { Store s = Store::Open(f); }
             ASSERT_EQ(QueryRaw(f,
                                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                "FROM n WHERE i < 2999) "
                                "INSERT INTO prefs SELECT 'key' || i, i FROM n"),
                       "");  // closing the last connection checkpoints the WAL into the file
             std::string bytes = ReadFile(f);
             ASSERT_GT(bytes.size(), 16384u);
             for (std::size_t i = 4096; i < bytes.size(); i += 7) bytes[i] = '\x5a';
             WriteFile(f, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        log::ClearRecent();
        c.make(file);
        const std::string original = ReadFile(file);
        const bool hadWal = fs::exists(file.string() + "-wal");

        {
            Store store = Store::Open(file);
            ASSERT_TRUE(store.IsPersistent());
            const fs::path moved = store.MovedAsideTo();
            ASSERT_FALSE(moved.empty());
            EXPECT_EQ(moved.parent_path(), dir);
            EXPECT_EQ(moved.filename().string().rfind("prefs.sqlite.corrupt-", 0), 0u);
            EXPECT_TRUE(ReadFile(moved) == original) << "moved file differs from what was there";
            if (hadWal) {
                EXPECT_TRUE(fs::exists(moved.string() + "-wal"));
            }
            EXPECT_TRUE(LogMentions(file.string(), moved.string()))
                << "no log line names both " << file << " and " << moved;

            EXPECT_EQ(store.GetInt("key1", -1), -1);
            store.SetInt("SFX_ON", 1);
        }
        Store again = Store::Open(file);
        EXPECT_TRUE(again.MovedAsideTo().empty());
        EXPECT_EQ(again.GetInt("SFX_ON"), 1);
    }
}

TEST_F(StoreFileTest, NoFileAtAllFallsBackToMemoryAndSaysSo) {
    WriteFile(dir / "notadir", "");
    const fs::path impossible = dir / "notadir" / "prefs.sqlite";
    Store store = Store::Open(impossible);
    EXPECT_FALSE(store.IsPersistent());
    EXPECT_TRUE(LogMentions(impossible.string(), "in-memory"));
    store.SetInt("Quest_1", 2);
    EXPECT_EQ(store.GetInt("Quest_1"), 2);
    EXPECT_EQ(ReadFile(dir / "notadir"), "");  // nothing was moved or written over
}

TEST_F(StoreFileTest, HandEditedNonIntegerValuesReadAsTheDefault) {
    { Store store = Store::Open(file); }
    ASSERT_EQ(QueryRaw(file, "INSERT INTO prefs VALUES('big', 4294967296), ('text', 'abc')"), "");
    Store store = Store::Open(file);
    EXPECT_EQ(store.GetInt("big", 7), 7);
    EXPECT_EQ(store.GetInt("text", 8), 8);
}

// ---- failure paths ---------------------------------------------------------------------------
//
// Root ignores file modes, and these tests run as root here: what must happen as an ordinary
// user runs in a forked child that first drops to uid/gid 65534 (nobody). A disk that fills
// up is played by RLIMIT_FSIZE (the write fails as it would on a full disk, no privileges or
// small file system needed); a lock held by another program by a second connection holding
// an exclusive transaction.

// Runs `body` in a child process (as nobody when `unprivileged` and we are root), with a time
// limit; returns what it reported ("" for all well) or why it died.
std::string InChild(bool unprivileged, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);  // a blocked open must fail the test, not hang it
        std::string result;
        if (unprivileged && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            result = "cannot drop to nobody";
        else
            result = body();
        if (!result.empty() && ::write(fds[1], result.data(), result.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        out += " (child killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    return out;
}

#define CHILD_CHECK(cond)                                    \
    do {                                                     \
        if (!(cond)) return std::string("failed: ") + #cond; \
    } while (0)

std::vector<std::string> CorruptCopies(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

// A healthy store the player may read but not write: opened read-only, progress intact, the
// reason told; never moved aside. With the directory writable SQLite keeps its -shm there;
// without, the file is read as immutable.
TEST_F(StoreFileTest, ReadOnlyHealthyFileOpensReadOnlyWithItsProgress) {
    {
        Store store = Store::Open(file);
        ASSERT_TRUE(store.SetInt("Classic_1", 4));
        ASSERT_TRUE(store.SetInt("Quest_3", 2));
    }
    const std::string before = ReadFile(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const bool dirWritable : {true, false}) {
        SCOPED_TRACE(dirWritable ? "directory writable" : "directory read-only");
        fs::permissions(dir, dirWritable ? fs::perms::all
                                         : fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
        const std::string report = InChild(true, [&] {
            log::SetEcho(false);
            Store store = Store::Open(file);
            CHILD_CHECK(store.IsPersistent());
            CHILD_CHECK(store.IsReadOnly());
            CHILD_CHECK(store.MovedAsideTo().empty());
            CHILD_CHECK(store.GetInt("Classic_1") == 4);
            CHILD_CHECK(store.GetInt("Quest_3") == 2);
            CHILD_CHECK(store.SaveProblem().find("read-only") != std::string::npos);
            CHILD_CHECK(store.SaveProblemKindNow() == platform::SaveProblemKind::ReadOnly);
            CHILD_CHECK(!store.SetInt("Classic_2", 3));
            CHILD_CHECK(store.GetInt("Classic_2") == 3);  // kept for this run
            CHILD_CHECK(store.FailedWriteCount() == 1);
            return std::string();
        });
        EXPECT_EQ(report, "");
        EXPECT_TRUE(CorruptCopies(dir).empty());
        EXPECT_TRUE(ReadFile(file) == before);
    }
    fs::permissions(dir, fs::perms::all);
}

// A write that fails (here: the file may grow no further, as on a full disk) is kept in
// memory and read back, the reason is told, and it reaches the file once writing works again.
TEST_F(StoreFileTest, FailingWriteIsKeptInMemoryAndSavedLater) {
    const std::string report = InChild(false, [&] {
        log::SetEcho(false);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        Store store = Store::Open(file);
        CHILD_CHECK(store.SetInt("first", 1));
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full{0, limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        const bool saved = store.SetInt("Classic_7", 3);
        CHILD_CHECK(!saved);
        CHILD_CHECK(store.GetInt("Classic_7") == 3);
        CHILD_CHECK(store.UnsavedCount() == 1);
        CHILD_CHECK(!store.SaveProblem().empty());
        // SQLite says "disk I/O error" for a file that may grow no further (a full disk is
        // SQLITE_FULL): a failed write all the same.
        CHILD_CHECK(store.SaveProblemKindNow() == platform::SaveProblemKind::CannotWrite);
        CHILD_CHECK(!store.SetInt("Classic_8", 2));  // later writes join the queue
        CHILD_CHECK(!store.RetryUnsaved());
        const int told = store.SaveProblemCount();
        CHILD_CHECK(told == 1);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CHILD_CHECK(store.RetryUnsaved());
        CHILD_CHECK(store.SaveProblem().empty());
        CHILD_CHECK(store.UnsavedCount() == 0);
        CHILD_CHECK(store.SetInt("Classic_9", 4));
        return std::string();
    });
    EXPECT_EQ(report, "");
    Store again = Store::Open(file);
    EXPECT_EQ(again.GetInt("Classic_7"), 3);
    EXPECT_EQ(again.GetInt("Classic_8"), 2);
    EXPECT_EQ(again.GetInt("Classic_9"), 4);
}

// Another program holding the file: a short hold is waited out; a long one keeps the value
// in memory until the file is free again.
TEST_F(StoreFileTest, WriteWaitsForALockAndKeepsTheValueWhenItLastsTooLong) {
    Store store = Store::Open(file);
    ASSERT_TRUE(store.SetInt("a", 1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(store.SetInt("b", 2));  // waited for the other program
    release.join();

    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(store.SetInt("c", 3));
    EXPECT_EQ(store.GetInt("c"), 3);
    EXPECT_NE(store.SaveProblem().find("another program"), std::string::npos)
        << store.SaveProblem();
    // The retry from the frame loop gives up at once while the file is still held.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.RetryUnsaved());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store.RetryUnsaved());
    EXPECT_EQ(QueryRaw(file, "SELECT value FROM prefs WHERE key = 'c'"), "3");
}

// Two games started together on a new data dir both get the file, not an in-memory store.
TEST_F(StoreFileTest, TwoGamesCreatingANewStoreTogetherBothKeepTheirWrites) {
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path shared = dir / ("prefs" + std::to_string(round) + ".sqlite");
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t pids[2];
        for (int who = 0; who < 2; ++who) {
            pids[who] = ::fork();
            if (pids[who] == 0) {
                ::close(gate[1]);
                char go;
                if (::read(gate[0], &go, 1) < 0) ::_exit(4);  // end of file: both go
                log::SetEcho(false);
                Store s = Store::Open(shared);
                const bool ok = s.IsPersistent() && s.SaveProblem().empty() &&
                                s.SetInt("game" + std::to_string(who), 1);
                ::_exit(ok ? 0 : 1);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);  // both start at once
        for (pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        Store s = Store::Open(shared);
        EXPECT_EQ(s.GetInt("game0") + s.GetInt("game1"), 2) << "round " << round;
    }
}

// A disk that is full when the game starts (played by RLIMIT_FSIZE, as above): a store on
// disk still shows its progress, a first start plays on memory; writes are kept, the player
// is told once, and once there is room again the file is opened for writing (made, on a first
// start) and everything kept is written there.
TEST_F(StoreFileTest, AFullDiskAtLaunchKeepsWritesAndSavesThemWhenRoomReturns) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "a store on disk" : "a first start");
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        if (existing) {
            Store store = Store::Open(file);
            ASSERT_TRUE(store.SetInt("Classic_1", 4));
        }
        const std::string report = InChild(false, [&] {
            log::SetEcho(false);
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            const rlimit full{0, limit.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &full);
            Store store = Store::Open(file);
            CHILD_CHECK(store.GetInt("Classic_1") == (existing ? 4 : 0));
            CHILD_CHECK(!store.SaveProblem().empty());
            CHILD_CHECK(store.SaveProblemCount() == 1);
            CHILD_CHECK(!store.SetInt("Classic_2", 3));
            CHILD_CHECK(store.GetInt("Classic_2") == 3);
            CHILD_CHECK(!store.RetryUnsaved());
            CHILD_CHECK(store.SaveProblemCount() == 1);  // told once, not at every retry
            ::setrlimit(RLIMIT_FSIZE, &limit);
            CHILD_CHECK(store.RetryUnsaved());
            CHILD_CHECK(store.IsPersistent());
            CHILD_CHECK(!store.IsReadOnly());
            CHILD_CHECK(store.SaveProblem().empty());
            CHILD_CHECK(store.SetInt("Classic_3", 2));
            return std::string();
        });
        EXPECT_EQ(report, "");
        EXPECT_TRUE(CorruptCopies(dir).empty());
        Store again = Store::Open(file);
        EXPECT_EQ(again.GetInt("Classic_1"), existing ? 4 : 0);
        EXPECT_EQ(again.GetInt("Classic_2"), 3);
        EXPECT_EQ(again.GetInt("Classic_3"), 2);
    }
}

// What a read-only run leaves beside the store (-wal and -shm with its read-only mode) never
// blocks the next run once the store may be written; side files that cannot be made usable
// are named as the reason, and the progress still shows.
TEST_F(StoreFileTest, SideFilesLeftByAReadOnlyRunNeverBlockAWritableOne) {
    {
        Store store = Store::Open(file);
        ASSERT_TRUE(store.SetInt("Classic_1", 4));
    }
    constexpr uid_t kNobody = 65534;
    fs::permissions(dir, fs::perms::all);
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(file, readOnly);
    EXPECT_EQ(InChild(true,
                      [&] {
                          log::SetEcho(false);
                          Store store = Store::Open(file);
                          CHILD_CHECK(store.IsReadOnly());
                          CHILD_CHECK(store.GetInt("Classic_1") == 4);
                          return std::string();
                      }),
              "");
    // Whatever that run left, the side files are as such a run leaves them.
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path side = file.string() + suffix;
        if (!fs::exists(side)) WriteFile(side, "");
        ASSERT_EQ(::chown(side.c_str(), kNobody, kNobody), 0);
        fs::permissions(side, readOnly);
    }
    fs::permissions(file, readOnly | fs::perms::owner_write);
    EXPECT_EQ(InChild(true,
                      [&] {
                          log::SetEcho(false);
                          Store store = Store::Open(file);
                          CHILD_CHECK(!store.IsReadOnly());
                          CHILD_CHECK(store.SaveProblem().empty());
                          CHILD_CHECK(store.SetInt("Classic_2", 3));
                          return std::string();
                      }),
              "");
    EXPECT_EQ(Store::Open(file).GetInt("Classic_2"), 3);

    // A side file the player does not own and may not write: said exactly, progress shown.
    { Store hold = Store::Open(file); }
    const fs::path shm = file.string() + "-shm";
    WriteFile(shm, "");
    ASSERT_EQ(::chown(shm.c_str(), 0, 0), 0);
    fs::permissions(shm, readOnly);
    EXPECT_EQ(
        InChild(true,
                [&] {
                    log::SetEcho(false);
                    Store store = Store::Open(file);
                    CHILD_CHECK(store.GetInt("Classic_2") == 3);
                    CHILD_CHECK(store.SaveProblem().find(shm.string() + " may not be written") !=
                                std::string::npos);
                    CHILD_CHECK(store.SaveProblemKindNow() == SaveProblemKind::SideFiles);
                    CHILD_CHECK(!store.SetInt("Classic_3", 2));
                    CHILD_CHECK(store.GetInt("Classic_3") == 2);
                    return std::string();
                }),
        "");
    EXPECT_TRUE(CorruptCopies(dir).empty());
}

// A -wal left without its database is set aside and said, not deleted.
TEST_F(StoreFileTest, LeftoverWalWithoutItsDatabaseIsSetAside) {
    const std::string wal = std::string(4096, 'w');
    WriteFile(file.string() + "-wal", wal);
    Store store = Store::Open(file);
    EXPECT_TRUE(store.IsPersistent());
    const std::vector<std::string> copies = CorruptCopies(dir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(dir / copies[0]), wal);
    EXPECT_TRUE(LogMentions(file.string() + "-wal", "moved it aside"));
    EXPECT_TRUE(store.SetInt("x", 1));
}

// A FIFO (or any non-regular file) where the store or the log should be is refused by its
// type: the game starts at once, on an in-memory store, and says why.
TEST_F(StoreFileTest, NonRegularFilesAreRefusedWithoutBlocking) {
    for (const char* suffix : {"", "-wal"}) {
        SCOPED_TRACE(std::string("FIFO at prefs.sqlite") + suffix);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        ASSERT_EQ(::mkfifo((file.string() + suffix).c_str(), 0644), 0);
        const std::string report = InChild(false, [&] {
            log::SetEcho(false);
            Store store = Store::Open(file);
            CHILD_CHECK(!store.IsPersistent());
            CHILD_CHECK(store.SaveProblem().find("not a regular file") != std::string::npos);
            CHILD_CHECK(!store.SetInt("k", 1));  // not saved, and said so
            CHILD_CHECK(store.GetInt("k") == 1);
            return std::string();
        });
        EXPECT_EQ(report, "");
        EXPECT_TRUE(fs::is_fifo(file.string() + suffix));  // left as it was
    }
    const fs::path logFifo = dir / "pawnflick.log";
    ASSERT_EQ(::mkfifo(logFifo.c_str(), 0644), 0);
    EXPECT_EQ(InChild(false,
                      [&] {
                          log::OpenFile(logFifo.string());  // would block for ever on open
                          log::Info("still here");
                          log::OpenFile("");
                          return std::string();
                      }),
              "");
}

}  // namespace
}  // namespace platform
