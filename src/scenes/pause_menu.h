#pragma once
// The pause menu every game scene carries: a canvas tagged "Pause" (hidden until shown) with
// Resume, Restart and Menu, and PauseControls on it. The back key opens it.
#include "platform/runtime/runtime.h"

class PauseControls;

namespace scenes {

/// Puts the pause menu into the running scene. With `pauseButton`, a Pause button joins the
/// HUD under its Restart button (scenes that have their own Pause button, which finds the
/// menu by its tag, pass false). The game-over panel of a table HUD gets a way to the menu
/// beside its Restart.
PauseControls* BuildPauseMenu(platform::Runtime& rt, bool pauseButton = true);
/// The battle's pause menu says, while the battle is in its first round, that leaving ends it
/// (a battle is kept from its second round on): "PauseMenu/Panel/tLeaveEndsBattle".
void AddFirstRoundWarning(platform::Runtime& rt, PauseControls& pause);

/// The first-run tutorial over the table (Tutorial): how to flick, and a button that lets
/// the game begin. Shown while the first Classic level has never been completed.
void BuildTutorial(platform::Runtime& rt);

}  // namespace scenes
