#pragma once
// The networked match's scenes: "Multiplayer" (the play scene both devices switch to) and
// "FireworkMultiplayer" (its result screen), and what the driver reads of the match.
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace scenes {

void BuildMultiplayer(platform::Runtime& rt);
void BuildFireworkMultiplayer(platform::Runtime& rt);

/// Registers the templates that the host spawns in "Multiplayer" (pawns, player objects)
/// with the session, under the ids both devices share. Called by the scene's builder.
void RegisterMultiplayerSpawnables(platform::Runtime& rt);

/// The driver's view of a running match: the controller's synchronised fields ("synced") and
/// this device's own ("device").
platform::Json MultiplayerState();
/// True when this device's player may flick now: its side has the turn, the turn is open,
/// and no flick of this device is still on its way.
bool MultiplayerMayFlick(platform::Runtime& rt);
/// The driver's `net` commands (create, list, join, ready, host PORT, connect ADDR, leave).
platform::Json MultiplayerCommand(platform::Runtime& rt, const std::vector<std::string>& args);
/// The lobby's state and the connection, for the driver's `state`.
platform::Json MultiplayerNetState(platform::Runtime& rt);

}  // namespace scenes
