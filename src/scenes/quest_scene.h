#pragma once
// The quest's twelve level scenes, "Quest_1".."Quest_12", built from their level files, and
// what the driver reports of a quest level.
//
// A level file is the text resource "QuestLevel<n>" (assets/quest/QuestLevel<n>.xml).
// Positions are world x and z on the board's top (the board spans its own rectangle; the
// camera frames a board of up to 12 x 12 around the centre), angles are yaws in degrees
// (Euler y, 0 facing +z, 90 facing +x), lengths world units:
//
//   <quest turns="3">                                    the allowance of flicks
//     <board x="0" z="0" width="12" depth="12"/>         the board's rectangle ("Board")
//     <player x="0" z="-4.5"/>                           the light pawn ("Player")
//     <target x="0" z="2" [dontFall="true"]/>            target pawns ("Pawn1", "Pawn2"...)
//     <wall x z width depth [height="0.5"] [yaw]/>       a blue rail ("Blue")
//     <button id x z control="ID"/>                      pressed by the light pawn
//     <zone id x z [width="1.6"] [depth="1.6"] control="ID" [param="0"]/>
//     <door id x z [yaw="0"] side="left|right" [length="2"]/>   hinged at (x, z); a left
//                                                        door reaches to +x, a right one to -x
//     <gate id x z [yaw="0"] [width="2"]/>               rises to let pawns under
//     <baffle id x z [yaw="0"] side="left|right" [length="2.4"] [offset="0"]
//             [leftAngle="-45"] [rightAngle="45"]/>      turns about (x, z)
//     <endRound id/>                                     the end-of-round switch
//     <flag x z/>                                        loses the level when touched
//     <tower x z [yaw="0"] [arm="2.5"] [arms="2"] [rotate="true"]/>
//   </quest>
//
// A trigger's `control` names the `id` of the part it drives. The level's hint is the
// string "tQuestHint<n>" of group "Misc". The file is read by quest/level_file.h (through the
// game's XML reader, numbers range-checked). Bad data never stops the game: an unknown
// element, a value that is not a number or out of range, an unknown `control` or a door that
// could never stop is logged with the file's line and column and left out. A level whose file
// is missing or malformed, or that ends up without the player's pawn or a target, is not
// played: its notice says so and leads back to the menu.
#include <string>

#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace scenes {

/// The build index of the first quest level: level n is kQuestFirstIndex + n - 1.
inline constexpr int kQuestFirstIndex = 20;

/// Builds quest level `level` from its file.
void BuildQuest(platform::Runtime& rt, int level);

// ---- the driver's view of a quest level -----------------------------------------------------

/// True while a quest level runs (its controller exists).
bool QuestRunning();
/// The controller's fields and statics, the pawns' counters and the mechanisms' states.
platform::Json QuestControllerState();
/// The quest's own turn state allows a flick now.
bool QuestPlayerMayFlick(platform::Runtime& rt);
/// The level has been lost and is about to restart.
bool QuestLevelLost();

}  // namespace scenes
