#pragma once
// The battle's two scenes, "Battle" and "FireworkCPU", and what the driver needs of them.
#include <string>

#include "platform/runtime/runtime.h"

class ZBattleController;
namespace platform {
class Text;
}

namespace scenes {

void BuildBattle(platform::Runtime& rt);
void BuildFireworkCPU(platform::Runtime& rt);

/// What the two result scenes share: a night sky over the felt with its camera and light, the
/// HUD canvas with the winner's label `wText`, and the rocket template.
struct FireworkSky {
    platform::GameObject* hud = nullptr;
    platform::Text* wText = nullptr;
    platform::GameObject* rocket = nullptr;
};
FireworkSky BuildFireworkSky(platform::Runtime& rt);

/// The driver's and the command line's level of "Battle" (`load Battle N`, --level N):
///   1 or 2          continue the saved battle of that type, as the battle page does;
///   11, 12, 21, 22  a new battle: tens = type (1 Standard, 2 Duel), units = difficulty
///                   (1 normal, 2 hard), stored as the page's new game stores it.
/// The request is applied when the scene is built (it needs the store). Returns false for
/// any other number.
bool RequestBattle(int level);

/// True while the game-over panel of a battle is shown.
bool BattleOver(const ZBattleController& c);

}  // namespace scenes
