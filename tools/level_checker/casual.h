#pragma once
// The casual measure (casual.cpp): each level's clear rate for the tools' casual player.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace checker {

class Session;

/// What a flick of a quest route goes at: a point on the board, on a body that moves (a
/// pawn: `body` names it, and the point lies `offset` from its middle) or not.
struct RouteAim {
    glm::vec2 point{0.0f};
    std::string body;
    glm::vec2 offset{0.0f};
    /// Where to aim now: on the body where it stands, if it still does.
    glm::vec2 Now(Session& s) const;
};

/// How far a quest level has come: what a step of a route did.
struct QuestProgress {
    int targets = 0;   ///< target pawns still in play
    int buttons = 0;   ///< buttons pressed
    int zones = 0;     ///< zones that switched their part on
    int override = 0;  ///< a zone that ends the round has been reached
    /// Short of `other` in any way.
    bool Behind(const QuestProgress& other) const;
    static QuestProgress Of(Session& s);
};

/// One step of a quest route as the casual player follows it: the driver lines of one flick
/// (with a wait before it, and the wait for the turn after it), what the flick went at, and
/// what the step had done when played exactly.
struct RouteStep {
    std::vector<std::string> lines;
    std::optional<RouteAim> aim;
    QuestProgress after;
};

/// The steps of a quest route (the lines after the level's start), played exactly from the
/// level's start in `s` (which it plays through): each flick's aim is the first thing along
/// its line, a zone or button too; nothing for a flick that goes at nothing. The casual
/// player aims each flick afresh at it.
std::vector<RouteStep> RouteSteps(Session& s, const std::vector<std::string>& route);

/// One try of the casual player (seeded `seed`) at a quest route from the level's start in
/// `s`: each flick aimed afresh from where the pawn stands at its aim, at the route's strength,
/// with the finger's errors. A step that fell short of what it did played exactly is played
/// again while the level leaves flicks to spare for the steps after it, as a player who
/// missed a shot tries it again. True when the level is cleared.
bool PlayQuestRoute(Session& s, int level, const std::vector<RouteStep>& steps, std::uint64_t seed);

/// Plays every level of the given modes (all when empty) `tries` times with the casual
/// player and prints each level's clear rate with its 95 % interval. False when a level
/// could not be played at all.
bool MeasureCasual(int tries, const std::vector<std::string>& modes);

}  // namespace checker
