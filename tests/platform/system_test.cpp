/*
 * Checks the language choice, version string, quit flag, internet reachability and data directory
 * of the platform layer. Tests that change environment variables first construct an EnvGuard,
 * whose destructor puts the saved values back, so later tests see the environment they started
 * with. The tables hold inputs beside the expected answer, and a scoped trace names the case that
 * failed. The reachability test does its work in a forked child and passes the verdict back as an
 * exit code, because a change of network namespace lasts for the life of the process that makes
 * it.
 */
#include "platform/system.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "fixtures/temp_dir.h"
#include "platform/paths.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Sets environment variables for one test and puts back what was there.
class EnvGuard {
  public:
    // Saves just the names given, so a test must list each variable it is going to touch; one left
    // out would keep its changed value for later tests.
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // unset variable is stored as nullopt, which keeps it apart from one set to an empty
            // string.
            saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) Set(name.c_str(), value);
    }
    // Static so that tests can also apply table values with it: nullopt removes the variable,
    // while an empty string leaves it set but empty.
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The first entry of a list decides, so "ru:en" gives ru and "en:ru" gives en. The language part
// must match whole and in either case: "RU" counts, "rus" does not.
TEST(SystemTest, LocaleNamesGiveRussianOnlyForRussian) {
    const struct {
        const char* locale;
        const char* language;
    } cases[] = {
        {"ru_RU.UTF-8", "ru"}, {"ru", "ru"},   {"RU", "ru"},          {"ru-RU", "ru"},
        {"ru:en", "ru"},       {"ru@x", "ru"}, {"en_US.UTF-8", "en"}, {"en:ru", "en"},
        {"uk_UA", "en"},       {"rus", "en"},  {"de", "en"},          {"C", "en"},
        {"POSIX", "en"},       {"", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageFromLocaleName(c.locale), c.language);
    }
}

TEST(SystemTest, LanguageFollowsTheEnvironmentInGettextOrderUnlessOverridden) {
    EnvGuard guard({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    using Env = std::map<std::string, std::string>;
    // LANGUAGE outranks LC_ALL, then come LC_MESSAGES and LANG. With LC_ALL=en_US and
    // LANGUAGE=ru:en the answer is ru; with LC_ALL=de_DE over LC_MESSAGES=ru_RU it is en.
    const struct {
        Env env;
        const char* language;
    } cases[] = {
        {{}, "en"},
        {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en"},
        {{{"LC_MESSAGES", "ru_RU"}, {"LC_ALL", "de_DE"}}, "en"},
        {{{"LC_ALL", "en_US"}, {"LANGUAGE", "ru:en"}}, "ru"},
        {{{"LANGUAGE", ""}, {"LANG", "ru_RU"}}, "ru"},  // an empty variable is not set
    };
    for (const auto& c : cases) {
        // All four are cleared before each case, or a value left by the case before, or by the
        // shell, could outrank the one under test.
        for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            EnvGuard::Set(n, std::nullopt);
        std::string shown;
        for (const auto& [name, value] : c.env) {
            setenv(name.c_str(), value.c_str(), 1);
            shown += name + "=" + value + " ";
        }
        SCOPED_TRACE(shown);
        // A new System for each case starts without an override, so the first check sees the
        // environment's answer.
        System system;
        EXPECT_EQ(system.Language(), c.language);
        EXPECT_TRUE(system.SetLanguageOverride("en"));
        EXPECT_EQ(system.Language(), "en");
        EXPECT_TRUE(system.SetLanguageOverride("ru"));
        EXPECT_EQ(system.Language(), "ru");
        EXPECT_FALSE(system.SetLanguageOverride("de"));
        EXPECT_EQ(system.Language(), "ru");  // a refused value changes nothing
        // The empty string is accepted and lifts the override, so the language falls back to what
        // the environment gave before.
        EXPECT_TRUE(system.SetLanguageOverride(""));
        EXPECT_EQ(system.Language(), c.language);
    }
}

TEST(SystemTest, LanguageComesFromSdlOnceSdlRuns) {
    EnvGuard guard({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) EnvGuard::Set(n, std::nullopt);
    setenv("LANG", "ru_RU.UTF-8", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Locale* locales = SDL_GetPreferredLocales();
    // The list may be null, and it ends with an entry whose language is null, so both are tested.
    // The name is copied into a string before the list is freed.
    const std::string sdlFirst = locales && locales[0].language ? locales[0].language : "";
    SDL_free(locales);
    EXPECT_EQ(System().Language(), LanguageFromLocaleName(sdlFirst));
    EXPECT_EQ(sdlFirst, "ru");
    SDL_Quit();
}

TEST(SystemTest, VersionAndQuitFlag) {
    EXPECT_EQ(System::Version(), PAWNFLICK_VERSION);
    EXPECT_TRUE(std::regex_match(std::string(System::Version()), std::regex(R"(\d+\.\d+\.\d+)")));

    System system;
    EXPECT_FALSE(system.QuitRequested());
    // The request is made on another thread; join returns after that thread has finished, so the
    // flag must be visible here.
    std::thread([&] { system.RequestQuit(); }).join();
    EXPECT_TRUE(system.QuitRequested());
}

// In a network namespace of its own the machine has only a loopback interface, and that
// brought up with 127.0.0.1 and ::1 must still not count as a way to the internet.
TEST(SystemTest, LoopbackAloneIsNotReachable) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 77 means the setup was not permitted, which the parent turns into a skip; 1 to
        // 3 say which check failed. The child leaves through _exit so that it does not run the
        // exit handlers inherited from the test process.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        const int sock = socket(AF_INET, SOCK_DGRAM, 0);
        // Zeroing the struct keeps the name terminated, since strncpy copies at most IFNAMSIZ - 1
        // characters.
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (sock < 0 || ioctl(sock, SIOCGIFFLAGS, &request) != 0) _exit(77);
        // The flags read just before are kept and IFF_UP is added, so bringing the interface up
        // disturbs no other flag.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(sock, SIOCSIFFLAGS, &request) != 0) _exit(77);
        System system;
        if (system.InternetReachability() != Reachability::NotReachable) _exit(1);
        system.SetReachabilityOverride(Reachability::ReachableViaCarrier);
        if (system.InternetReachability() != Reachability::ReachableViaCarrier) _exit(2);
        system.SetReachabilityOverride(std::nullopt);
        _exit(system.InternetReachability() == Reachability::NotReachable ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only if the child exited by itself; a crash in it fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make a network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loopback counted, 2/3: override not honoured";
}

// The option is taken as it stands, while XDG_DATA_HOME gets "pawnflick" appended. A relative or
// empty XDG value is passed over in favour of HOME.
TEST(DataDirTest, OptionThenXdgThenHome) {
    EnvGuard guard({"XDG_DATA_HOME", "HOME"});
    const struct {
        const char* option;
        std::optional<std::string> xdg, home;
        const char* expected;
    } cases[] = {
        {"/opt/saves", "/x", "/h", "/opt/saves"},
        {"", "/x/data", "/h", "/x/data/pawnflick"},
        {"", "relative/data", "/h", "/h/.local/share/pawnflick"},  // invalid XDG value
        {"", "", "/h", "/h/.local/share/pawnflick"},
        {"", std::nullopt, "/home/p", "/home/p/.local/share/pawnflick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EnvGuard::Set("XDG_DATA_HOME", c.xdg);
        EnvGuard::Set("HOME", c.home);
        EXPECT_EQ(ChooseDataDir(c.option), fs::path(c.expected));
    }
}

TEST(DataDirTest, IsCreatedOrTheErrorNamesIt) {
    const fixtures::TempDir temp("dd");
    ASSERT_TRUE(temp.ok());
    const fs::path& root = temp.path();
    const fs::path nested = root / "a" / "b" / "pawnflick";
    EXPECT_EQ(EnsureDirectory(nested), "");
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(EnsureDirectory(nested), "");  // already there is fine
    EXPECT_EQ(StoreFile(nested).parent_path(), nested);
    EXPECT_EQ(LogFile(nested).parent_path(), nested);

    std::ofstream(root / "file") << "x";
    // The first path is itself a regular file, the second would need that file as its parent
    // directory; the error has to contain the path asked for in both cases.
    for (const fs::path& bad : {root / "file", root / "file" / "pawnflick"}) {
        const std::string error = EnsureDirectory(bad);
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
    }
    EXPECT_NE(EnsureDirectory({}), "");
}

}  // namespace
}  // namespace platform
