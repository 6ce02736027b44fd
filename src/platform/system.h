#pragma once
// What the game asks of the device: its language, the game's version, whether the internet
// can be reached, and a way to ask the app loop to quit.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// How the internet could be reached, from the kinds of network interface that are up.
enum class Reachability {
    NotReachable,
    ReachableViaCarrier,    ///< only a mobile-data interface (wwan, ppp, rmnet...) has an address
    ReachableViaLocalArea,  ///< a wired or wireless LAN interface has an address
};
const char* ToString(Reachability reachability);

/// "ru" when a locale name ("ru_RU.UTF-8", "ru", "ru-RU", "ru:en") names Russian first, else
/// "en" (also for "", "C" and "POSIX").
std::string LanguageFromLocaleName(std::string_view locale);

class System {
  public:
    /// The device's language as the game uses it: "ru" or "en". From --lang when given; else
    /// from SDL's preferred locales when SDL is initialised; else from LANGUAGE, LC_ALL,
    /// LC_MESSAGES, LANG (the first one set). Read afresh on each call.
    std::string Language() const;
    /// --lang: "en" or "ru" (anything else is refused: false, nothing changes); "" clears it.
    bool SetLanguageOverride(std::string_view lang);

    /// The game's version, "major.minor.patch".
    static std::string_view Version();
    /// False in a browser page, which has no UDP sockets: no networked match there.
    static constexpr bool HasUdpSockets() {
#ifdef __EMSCRIPTEN__
        return false;
#else
        return true;
#endif
    }

    /// False in a browser page: a page cannot close its own tab, and a game that stopped its
    /// loop there would leave a dead picture. The player closes the tab instead.
    static constexpr bool CanQuit() {
#ifdef __EMSCRIPTEN__
        return false;
#else
        return true;
#endif
    }

    /// Looked up afresh on each call from the machine's interfaces (getifaddrs): an interface
    /// that is up, not loopback, with an IPv4 or IPv6 address that is not link-local. Cheap
    /// enough for a menu, not for every frame.
    Reachability InternetReachability() const;
    /// Makes InternetReachability() answer `value` (tests, a --offline switch); nullopt
    /// restores the real look-up.
    void SetReachabilityOverride(std::optional<Reachability> value);

    /// Asks the app loop to stop after the current frame. Safe from any thread.
    void RequestQuit() {
        quit_.store(true);
    }
    bool QuitRequested() const {
        return quit_.load();
    }

  private:
    std::string languageOverride_;
    std::optional<Reachability> reachabilityOverride_;
    std::atomic<bool> quit_{false};
};

}  // namespace platform
