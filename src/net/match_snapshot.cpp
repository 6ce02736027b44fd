#include "net/match_snapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "net/comeback.h"
#include "platform/store.h"

namespace comeback {

namespace {

constexpr std::int32_t kMagic = 0x50465331;  // "PFS1": the first form of these words
constexpr std::size_t kHeaderWords = 21;
constexpr std::size_t kPawnWords = 6;
constexpr float kPositionScale = 10000.0f;  // a tenth of a millimetre
constexpr float kRotationScale = 32767.0f;
constexpr float kMaxCoordinate = 100.0f;  // far beyond the room: anything past it is broken

std::uint32_t Checksum(std::span<const std::int32_t> words) {
    std::uint32_t h = 2166136261u;
    for (std::int32_t w : words)
        for (int b = 0; b < 4; ++b) {
            h ^= (static_cast<std::uint32_t>(w) >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    return h;
}

bool ParseHexToken(const std::string& token, std::int32_t (&out)[4]) {
    if (token.size() != 32) return false;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 8; ++k) {
            const char c = token[static_cast<std::size_t>(i * 8 + k)];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<std::uint32_t>(d);
        }
        out[i] = static_cast<std::int32_t>(v);
    }
    return true;
}

std::string HexToken(const std::int32_t (&in)[4]) {
    std::string out;
    for (std::int32_t w : in) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<std::uint32_t>(w));
        out += buf;
    }
    return out;
}

std::int32_t Pack16(float a, float b) {
    const auto q = [](float v) {
        return static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(v * kRotationScale)));
    };
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(q(a)) << 16 | q(b));
}

void Unpack16(std::int32_t w, float& a, float& b) {
    const auto u = static_cast<std::uint32_t>(w);
    a = static_cast<std::int16_t>(u >> 16) / kRotationScale;
    b = static_cast<std::int16_t>(u & 0xFFFFu) / kRotationScale;
}

bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

bool Sane(const MatchSnapshot& s) {
    if (s.route != MatchSnapshot::Route::Address && s.route != MatchSnapshot::Route::Relay)
        return false;
    if (s.route == MatchSnapshot::Route::Address && s.port == 0) return false;
    if (s.route == MatchSnapshot::Route::Relay && s.matchId == 0) return false;
    if (!InRange(s.p1Score, 0, 100'000'000) || !InRange(s.p2Score, 0, 100'000'000)) return false;
    // A level past 10 ends the match: a snapshot never holds one.
    if (!InRange(s.round, 1, 100'000) || !InRange(s.p1Level, 1, 10) || !InRange(s.p2Level, 1, 10))
        return false;
    if (s.turn != 1 && s.turn != 2) return false;
    if (s.pawns.size() > kMaxSnapshotPawns) return false;
    for (const RestingPawn& p : s.pawns) {
        if ((p.side != 1 && p.side != 2) || !InRange(p.number, 1, 0xFFFF)) return false;
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(p.position[i]) < kMaxCoordinate)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::int32_t> EncodeSnapshot(const MatchSnapshot& s) {
    std::int32_t token[4];
    if (!Sane(s) || !ParseHexToken(s.clientToken, token)) return {};
    std::vector<std::int32_t> w;
    w.reserve(kHeaderWords + s.pawns.size() * kPawnWords + 1);
    w.push_back(kMagic);
    w.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(s.savedAt)));
    w.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(s.port) << 8 |
                                          static_cast<std::uint32_t>(s.route)));
    w.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(s.matchId >> 32)));
    w.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(s.matchId)));
    w.push_back(s.domain);
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<std::uint32_t>(s.ownerToken[i * 4 + b]) << (8 * b);
        w.push_back(static_cast<std::int32_t>(v));
    }
    for (std::int32_t t : token) w.push_back(t);
    for (int v : {s.p1Score, s.p2Score, s.round, s.p1Level, s.p2Level, s.turn}) w.push_back(v);
    w.push_back(static_cast<std::int32_t>(s.pawns.size()));
    for (const RestingPawn& p : s.pawns) {
        w.push_back(p.side << 16 | p.number);
        for (int i = 0; i < 3; ++i)
            w.push_back(static_cast<std::int32_t>(std::lround(p.position[i] * kPositionScale)));
        const glm::quat q = glm::normalize(p.rotation);
        w.push_back(Pack16(q.x, q.y));
        w.push_back(Pack16(q.z, q.w));
    }
    w.push_back(static_cast<std::int32_t>(Checksum(w)));
    return w;
}

std::optional<MatchSnapshot> DecodeSnapshot(std::span<const std::int32_t> w) {
    if (w.size() < kHeaderWords + 1 || w[0] != kMagic) return std::nullopt;
    const std::size_t pawns = static_cast<std::uint32_t>(w[kHeaderWords - 1]);
    if (pawns > kMaxSnapshotPawns || w.size() != kHeaderWords + pawns * kPawnWords + 1)
        return std::nullopt;
    if (static_cast<std::uint32_t>(w.back()) != Checksum(w.first(w.size() - 1)))
        return std::nullopt;
    MatchSnapshot s;
    s.savedAt = static_cast<std::uint32_t>(w[1]);
    const auto routePort = static_cast<std::uint32_t>(w[2]);
    s.route = static_cast<MatchSnapshot::Route>(routePort & 0xFFu);
    if ((routePort >> 24) != 0) return std::nullopt;
    s.port = static_cast<std::uint16_t>(routePort >> 8);
    s.matchId = static_cast<std::uint64_t>(static_cast<std::uint32_t>(w[3])) << 32 |
                static_cast<std::uint32_t>(w[4]);
    s.domain = w[5];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            s.ownerToken[i * 4 + b] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(w[6 + i]) >> (8 * b));
    const std::int32_t token[4] = {w[10], w[11], w[12], w[13]};
    s.clientToken = HexToken(token);
    s.p1Score = w[14];
    s.p2Score = w[15];
    s.round = w[16];
    s.p1Level = w[17];
    s.p2Level = w[18];
    s.turn = w[19];
    for (std::size_t i = 0; i < pawns; ++i) {
        const std::int32_t* p = w.data() + kHeaderWords + i * kPawnWords;
        RestingPawn r;
        r.side = static_cast<int>(static_cast<std::uint32_t>(p[0]) >> 16);
        r.number = p[0] & 0xFFFF;
        for (int k = 0; k < 3; ++k) r.position[k] = static_cast<float>(p[1 + k]) / kPositionScale;
        Unpack16(p[4], r.rotation.x, r.rotation.y);
        Unpack16(p[5], r.rotation.z, r.rotation.w);
        r.rotation = glm::normalize(r.rotation);
        s.pawns.push_back(r);
    }
    if (!Sane(s)) return std::nullopt;
    return s;
}

namespace {
SnapshotCost costs;
}

const SnapshotCost& SnapshotCosts() {
    return costs;
}

bool SaveSnapshot(platform::Store* store, const MatchSnapshot& s) {
    if (!store) return false;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::int32_t> words = EncodeSnapshot(s);
    if (words.empty()) return false;
    std::vector<std::pair<std::string, int>> values;
    values.reserve(words.size() + 1);
    for (std::size_t i = 0; i < words.size(); ++i)
        values.emplace_back("Snap" + std::to_string(i), words[i]);
    values.emplace_back("SnapWords", static_cast<int>(words.size()));
    const bool saved = store->SetInts(values);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    costs.saves += 1;
    costs.lastBytes = static_cast<int>(words.size() * sizeof(std::int32_t));
    costs.lastMicros = us;
    costs.totalMicros += us;
    costs.mostMicros = std::max(costs.mostMicros, us);
    return saved;
}

std::optional<MatchSnapshot> RecentSnapshot(const platform::Store* store, std::int64_t now) {
    if (!store) return std::nullopt;
    const int n = store->GetInt("SnapWords");
    if (n <= 0 || static_cast<std::size_t>(n) > kHeaderWords + kMaxSnapshotPawns * kPawnWords + 1)
        return std::nullopt;
    std::vector<std::int32_t> words(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        words[static_cast<std::size_t>(i)] = store->GetInt("Snap" + std::to_string(i));
    std::optional<MatchSnapshot> s = DecodeSnapshot(words);
    if (!s) return std::nullopt;
    // The window runs from the drop, not from the last rest (a turn may be open a minute):
    // the host notes every few seconds that the match still goes on.
    const std::int64_t seen =
        std::max<std::int64_t>(s->savedAt, static_cast<std::uint32_t>(store->GetInt("SnapSeen")));
    if (now < s->savedAt ||
        now - seen > static_cast<std::int64_t>(kWindowSeconds + kSeenEverySeconds))
        return std::nullopt;
    return s;
}

namespace {
std::optional<MatchSnapshot> hosted, resume;
}

void SetHostedMatch(std::optional<MatchSnapshot> route) {
    hosted = std::move(route);
}

const MatchSnapshot* HostedMatch() {
    return hosted ? &*hosted : nullptr;
}

void SetResume(std::optional<MatchSnapshot> snapshot) {
    resume = std::move(snapshot);
}

std::optional<MatchSnapshot> TakeResume() {
    std::optional<MatchSnapshot> out = std::move(resume);
    resume.reset();
    return out;
}

void SnapshotSeenNow(platform::Store* store, std::int64_t now) {
    if (store && store->GetInt("SnapWords") != 0)
        store->SetInt("SnapSeen", static_cast<int>(static_cast<std::uint32_t>(now)));
}

void ForgetSnapshot(platform::Store* store) {
    if (store && store->GetInt("SnapWords") != 0) store->SetInt("SnapWords", 0);
}

}  // namespace comeback
