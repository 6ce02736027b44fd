#include "bots/casual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "core/flick.h"
#include "platform/physics/tuning.h"

namespace bots {

namespace {

// A struck pawn leaves with this share of the striker's speed (restitution 0.64 between pawns).
constexpr float kPassOn = 0.82f;
constexpr float kKeepOn = 1.0f - kPassOn;
// Spare strength, for the speed lost to spin and to a hit off centre.
constexpr float kMargin = 1.2f;
constexpr float kPawnMass = platform::tuning::kPawnMass;
constexpr float kMaxImpulse = ::Flick::kMaxImpulse;
// The driver's flick: full strength from a drag of 2 units.
constexpr float kFullDrag = 2.0f;
constexpr float kImpulsePerDragUnit = kMaxImpulse / kFullDrag;
// The weakest flick it makes: a finger that moved at all.
constexpr float kLeastImpulse = 5.0f;

// Distance from `p` along the unit `u` (x, z) to the edge of a board `half` either side.
float ToEdge(glm::vec2 p, glm::vec2 u, float half) {
    float t = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 2; ++axis) {
        if (std::abs(u[axis]) < 1e-6f) continue;
        const float wall = u[axis] > 0 ? half : -half;
        t = std::min(t, (wall - p[axis]) / u[axis]);
    }
    return std::max(t, 0.0f);
}

// Whether any other pawn stands in the strip a pawn sweeps from `a` to `b`.
bool Blocked(glm::vec2 a, glm::vec2 b, const std::vector<glm::vec2>& others) {
    const glm::vec2 d = b - a;
    const float len = glm::length(d);
    const glm::vec2 u = d / len;
    for (glm::vec2 q : others) {
        const float along = glm::dot(q - a, u);
        if (along <= 0.0f || along >= len) continue;
        const float across = std::abs(u.x * (q.y - a.y) - u.y * (q.x - a.x));
        if (across < 2.0f * platform::tuning::kPawnRadius) return true;
    }
    return false;
}

glm::vec2 Turned(glm::vec2 u, float radians) {
    return {u.x * std::cos(radians) - u.y * std::sin(radians),
            u.x * std::sin(radians) + u.y * std::cos(radians)};
}

}  // namespace

std::string Drag::Command() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "flick %s %.4f %.4f", pawn.c_str(), dx, dz);
    return buf;
}

float Braking(float boardFriction) {
    return platform::tuning::kPawnMaterial.friction * boardFriction * 9.81f;
}

std::vector<Shot> Shots(std::vector<PawnAt> mine, const std::vector<PawnAt>& theirs,
                        const std::set<std::string>& skip, float braking, float halfBoard) {
    std::erase_if(mine, [&](const PawnAt& p) { return skip.count(p.name) > 0; });
    std::vector<Shot> out;
    if (mine.empty() || theirs.empty()) return out;
    std::vector<glm::vec2> all;
    for (const PawnAt& p : mine) all.push_back(p.at);
    for (const PawnAt& p : theirs) all.push_back(p.at);
    for (std::size_t i = 0; i < mine.size(); ++i)
        for (std::size_t j = 0; j < theirs.size(); ++j) {
            const glm::vec2 a = all[i], b = all[mine.size() + j];
            const float dist = glm::length(b - a);
            if (dist < 1e-3f) continue;
            Shot s;
            s.shooter = mine[i].name;
            s.u = (b - a) / dist;
            // The struck pawn must slide past the edge and its own radius with it.
            const float edge = ToEdge(b, s.u, halfBoard);
            const float travel = edge + platform::tuning::kPawnRadius;
            const float hitSpeed = std::sqrt(2.0f * braking * travel) / kPassOn;
            const float speed = std::sqrt(hitSpeed * hitSpeed + 2.0f * braking * dist);
            s.impulse = std::min(kMaxImpulse, speed * kPawnMass * kMargin);
            s.reach = speed * kPawnMass * kMargin <= kMaxImpulse;
            // What the shooter keeps after the hit must not take it over the edge too.
            const float kept = kKeepOn * hitSpeed * kMargin;
            s.overruns = kept * kept / (2.0f * braking) > edge - 0.2f;
            std::vector<glm::vec2> others;
            for (std::size_t k = 0; k < all.size(); ++k)
                if (k != i && k != mine.size() + j) others.push_back(all[k]);
            s.clear = !Blocked(a, b, others);
            out.push_back(s);
        }
    return out;
}

Drag DragFor(const std::string& shooter, glm::vec2 u, float impulse) {
    const float drag = impulse / kImpulsePerDragUnit;
    // The driver drags away from where the pawn should go.
    return Drag{shooter, -u.x * drag, -u.y * drag};
}

CasualPlayer::CasualPlayer(std::uint64_t seed, float braking) : braking_(braking), random_(seed) {}

std::optional<Drag> CasualPlayer::Choose(const std::vector<PawnAt>& mine,
                                         const std::vector<PawnAt>& theirs,
                                         const std::set<std::string>& skip) {
    const std::vector<Shot> shots =
        Shots(mine, theirs, skip, braking_, platform::tuning::kBoardSize * 0.5f);
    if (shots.empty()) return std::nullopt;
    // A few pairs that catch the eye, each one at most once; a clear line before a blocked
    // one, then the one that looks cheapest.
    std::vector<std::size_t> order(shots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random_);
    const Shot* pick = nullptr;
    auto key = [](const Shot* s) {
        return std::pair{!s->clear, s->impulse + (s->reach ? 0.0f : 50.0f)};
    };
    for (std::size_t i = 0; i < order.size() && i < static_cast<std::size_t>(kTries); ++i)
        if (!pick || key(&shots[order[i]]) < key(pick)) pick = &shots[order[i]];
    return Blur(DragFor(pick->shooter, pick->u, pick->impulse));
}

Drag CasualPlayer::Blur(const Drag& intended) {
    std::normal_distribution<float> aim(0.0f, kAimDegrees * std::numbers::pi_v<float> / 180);
    std::normal_distribution<float> strength(1.0f, kStrength);
    const float turn = aim(random_);
    const float factor = strength(random_);
    const float length = std::hypot(intended.dx, intended.dz);
    if (length <= 0.0f) return intended;
    const glm::vec2 u = Turned(glm::vec2{intended.dx, intended.dz} / length, turn);
    // A drag past full strength is full strength: the error is on what the drag gives.
    const float impulse = std::clamp(std::min(length, kFullDrag) * kImpulsePerDragUnit * factor,
                                     kLeastImpulse, kMaxImpulse);
    const float drag = impulse / kImpulsePerDragUnit;
    return Drag{intended.pawn, u.x * drag, u.y * drag};
}

}  // namespace bots
