#pragma once
// When a flick has ended: every rigid body on the table has come to rest. The solo modes, the
// battle and the networked match all wait for this before they score a turn, so the rest speed
// and the rhythm of the look are the same in every mode.
#include <vector>

#include "platform/physics/rigidbody.h"

namespace platform {
class World;
}

namespace settle {

/// Squared speed above which a body still counts as moving (0.1 units per second).
inline constexpr float kRestSpeedSquared = 0.01f;
/// The check's first look after a flick, then its period, in seconds.
inline constexpr double kFirstCheck = 0.2;
inline constexpr double kCheckPeriod = 0.5;

using Bodies = std::vector<platform::Handle<platform::Rigidbody>>;

/// Every rigid body active in the world now: what the check watches.
Bodies ActiveBodies(const platform::World& world);
/// True when no watched body moves faster than the rest speed; a destroyed one is at rest.
bool AtRest(const Bodies& bodies);

}  // namespace settle
