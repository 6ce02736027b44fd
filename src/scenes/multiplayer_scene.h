#pragma once
// The networked match's scenes: "Multiplayer" (the play scene both devices switch to) and
// "FireworkMultiplayer" (its result screen), and what the driver reads of the match.
#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace scenes {

void BuildMultiplayer(platform::Runtime& rt);
void BuildFireworkMultiplayer(platform::Runtime& rt);

/// Registers the templates that the host spawns in "Multiplayer" (pawns, player objects)
/// with the session, under the ids both devices share. Called by the scene's builder.
void RegisterMultiplayerSpawnables(platform::Runtime& rt);

}  // namespace scenes
