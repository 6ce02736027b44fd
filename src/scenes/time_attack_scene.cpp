// The "TimeAttack" scene: the Classic table and layouts, five ivory pawns to flick one after
// another without waiting, the clock in the score's corner and the two time limits.
#include "modes/time_attack.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "scenes/game_scenes.h"
#include "scenes/solo_hud.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"

namespace scenes {

using namespace platform;

namespace {
// Enough pawns to keep shooting while the first ones are still moving; few enough that they
// stand well apart along the near edge.
constexpr int kPlayerPawns = 5;
}  // namespace

void BuildTimeAttack(Runtime& rt) {
    BuildRoom(rt);
    BuildAimIndicator(rt);
    BuildAudioManager(rt);
    UI& ui = BuildHud(rt, [&rt] { rt.LoadScene("TimeAttack"); });
    PawnKinds kinds{[](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnPlayerTA>(); },
                    [](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnEnemyTA>(); }};
    PawnSets sets = BuildPawnSets(rt, kinds, kPlayerPawns);
    ui.player = sets.player;
    ui.blacks = sets.blacks;
    UseStarRating(ui, 2);
    Text* clock = MakeCornerLabel(ui, "tTimer", true);
    auto* c = rt.world().CreateObject("GameController")->AddComponent<ZTimeAttackController>();
    c->tTimer = clock;
    // Reports go to the one long-lived instance; a second copy from a reload removes itself.
    MakeAchievements(rt);
}

}  // namespace scenes
