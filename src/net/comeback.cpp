#include "net/comeback.h"

#include <cstdio>
#include <random>

#include "platform/store.h"

namespace comeback {

namespace {

constexpr const char* kTokenKeys[] = {"DeviceToken1", "DeviceToken2", "DeviceToken3",
                                      "DeviceToken4"};

std::string Hex(const int (&parts)[4]) {
    std::string out;
    for (int p : parts) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(p));
        out += buf;
    }
    return out;
}

void MakeToken(int (&parts)[4]) {
    std::random_device entropy;
    for (int& p : parts) {
        // 31 bits each, never 0: an absent key reads 0, so 0 means "not made yet".
        do {
            p = static_cast<int>(entropy() & 0x7FFFFFFFu);
        } while (p == 0);
    }
}

}  // namespace

std::string DeviceToken(platform::Store* store) {
    int parts[4] = {};
    if (!store) {
        static int run[4] = {};
        if (run[0] == 0) MakeToken(run);
        return Hex(run);
    }
    bool whole = true;
    for (int i = 0; i < 4; ++i) {
        parts[i] = store->GetInt(kTokenKeys[i]);
        whole = whole && parts[i] != 0;
    }
    if (!whole) {
        MakeToken(parts);
        for (int i = 0; i < 4; ++i) store->SetInt(kTokenKeys[i], parts[i]);
    }
    return Hex(parts);
}

void SaveRoute(platform::Store* store, const Route& route, std::int64_t now) {
    if (!store) return;
    store->SetInt("MatchAddress", static_cast<int>(route.ip));
    store->SetInt("MatchPort", route.port);
    store->SetInt("MatchIdHigh", static_cast<int>(route.matchId >> 32));
    store->SetInt("MatchIdLow", static_cast<int>(route.matchId & 0xFFFFFFFFu));
    store->SetInt("MatchSeen", static_cast<int>(now));
    store->SetInt("MatchRoute", static_cast<int>(route.kind));
}

void SeenNow(platform::Store* store, std::int64_t now) {
    if (store && store->GetInt("MatchRoute") != 0)
        store->SetInt("MatchSeen", static_cast<int>(now));
}

std::optional<Route> RecentRoute(const platform::Store* store, std::int64_t now) {
    if (!store) return std::nullopt;
    const int kind = store->GetInt("MatchRoute");
    if (kind != 1 && kind != 2) return std::nullopt;
    const std::int64_t seen = static_cast<std::uint32_t>(store->GetInt("MatchSeen"));
    // Seen at most one note's gap before the drop, and the drop at most the window ago.
    if (now < seen || now - seen > static_cast<std::int64_t>(kWindowSeconds + kSeenEverySeconds))
        return std::nullopt;
    Route r;
    r.kind = static_cast<Route::Kind>(kind);
    r.ip = static_cast<std::uint32_t>(store->GetInt("MatchAddress"));
    const int port = store->GetInt("MatchPort");
    if (port <= 0 || port > 65535) {
        if (r.kind == Route::Kind::Address) return std::nullopt;
    } else {
        r.port = static_cast<std::uint16_t>(port);
    }
    r.matchId =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(store->GetInt("MatchIdHigh")))
         << 32) |
        static_cast<std::uint32_t>(store->GetInt("MatchIdLow"));
    if (r.kind == Route::Kind::Relay && r.matchId == 0) return std::nullopt;
    return r;
}

void ForgetRoute(platform::Store* store) {
    if (store && store->GetInt("MatchRoute") != 0) store->SetInt("MatchRoute", 0);
}

}  // namespace comeback
