#include "platform/system.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <SDL.h>
#endif
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

std::string LanguageFromEnvironment() {
    // gettext's order: the first of these that is set decides.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return LanguageFromLocaleName(value);
    }
    return "en";
}

#ifdef __EMSCRIPTEN__
// The page's language: the browser's first preferred one.
std::string LanguageFromDevice() {
    const char* language = emscripten_run_script_string(
        "(navigator.languages && navigator.languages[0]) || navigator.language || 'en'");
    return LanguageFromLocaleName(language ? language : "en");
}
#else
std::string LanguageFromDevice() {
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (!locales) return LanguageFromEnvironment();
    // The first entry is the user's own choice; the rest are fallbacks.
    std::string language = locales[0].language ? LanguageFromLocaleName(locales[0].language) : "en";
    SDL_free(locales);
    return language;
}
#endif

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Mobile-data links as Linux names them (modems, PPP, Qualcomm and MediaTek radios).
bool IsCarrierInterface(std::string_view name) {
    for (std::string_view prefix : {"wwan", "ppp", "rmnet", "ccmni", "wwp"})
        if (StartsWith(name, prefix)) return true;
    return false;
}

// Link-local addresses (169.254/16, fe80::/10) exist on a cable with nothing behind it, so
// they say nothing about the internet.
bool IsRoutableAddress(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const std::uint32_t ip = ntohl(in->sin_addr.s_addr);
        return ip != 0 && (ip >> 16) != 0xA9FE && (ip >> 24) != 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        const in6_addr& a = in6->sin6_addr;
        return !IN6_IS_ADDR_LINKLOCAL(&a) && !IN6_IS_ADDR_LOOPBACK(&a) &&
               !IN6_IS_ADDR_UNSPECIFIED(&a);
    }
    return false;
}

}  // namespace

const char* ToString(Reachability reachability) {
    switch (reachability) {
        case Reachability::NotReachable:
            return "NotReachable";
        case Reachability::ReachableViaCarrier:
            return "ReachableViaCarrier";
        case Reachability::ReachableViaLocalArea:
            return "ReachableViaLocalArea";
    }
    return "NotReachable";
}

std::string LanguageFromLocaleName(std::string_view locale) {
    // "ru_RU.UTF-8", "ru-RU", "ru@x", "ru:en": the language is what stands before the first
    // separator; case is loose in the wild ("RU").
    const std::size_t end = locale.find_first_of("_-.@:");
    const std::string_view language = locale.substr(0, end);
    if (language.size() == 2 && (language[0] == 'r' || language[0] == 'R') &&
        (language[1] == 'u' || language[1] == 'U'))
        return "ru";
    return "en";
}

std::string System::Language() const {
    if (!languageOverride_.empty()) return languageOverride_;
#ifdef __EMSCRIPTEN__
    return LanguageFromDevice();
#else
    if (SDL_WasInit(0) != 0) return LanguageFromDevice();
#endif
    return LanguageFromEnvironment();
}

bool System::SetLanguageOverride(std::string_view lang) {
    if (lang != "" && lang != "en" && lang != "ru") return false;
    languageOverride_ = std::string(lang);
    return true;
}

std::string_view System::Version() {
    return PAWNFLICK_VERSION;
}

Reachability System::InternetReachability() const {
    if (reachabilityOverride_) return *reachabilityOverride_;
#ifdef __EMSCRIPTEN__
    // A page sees no interfaces, only whether the browser is online.
    return emscripten_run_script_int("navigator.onLine ? 1 : 0")
               ? Reachability::ReachableViaLocalArea
               : Reachability::NotReachable;
#endif
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return Reachability::NotReachable;
    Reachability best = Reachability::NotReachable;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        const unsigned flags = i->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        if (!IsRoutableAddress(i->ifa_addr)) continue;
        if (!IsCarrierInterface(i->ifa_name ? i->ifa_name : "")) {
            best = Reachability::ReachableViaLocalArea;  // a LAN wins, as a phone prefers Wi-Fi
            break;
        }
        best = Reachability::ReachableViaCarrier;
    }
    freeifaddrs(list);
    return best;
}

void System::SetReachabilityOverride(std::optional<Reachability> value) {
    reachabilityOverride_ = value;
}

}  // namespace platform
