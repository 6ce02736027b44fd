// The "Classic" scene: the table, the HUD, three ivory pawns for the player and the fifteen
// ebony pawns that the layout file places level by level.
#include "scenes/game_scenes.h"

#include <algorithm>

#include "core/effects.h"
#include "modes/classic.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"

namespace scenes {

using namespace platform;

namespace {
constexpr int kPlayerPawns = 3;
constexpr int kBlackPawns = 15;
// The player's row spaces its pawns 3 apart, closer when there are many, so that the outer
// ones stay 1.5 pawn widths inside the board's edges.
constexpr float kPlayerSpacing = 3.0f;
constexpr float kPlayerRowWidth = 9.0f;
}  // namespace

ZPawn* AddPawnKind(GameObject& pawn, const std::function<ZPawn*(GameObject&)>& addKind,
                   GameObject* fallFx) {
    ZPawn* kind = addKind(pawn);
    kind->FX = fallFx;
    kind->fxHitted = audio::FindClip("WoodClack");
    kind->fxDropped = audio::FindClip("TableThud");
    return kind;
}

PawnSets BuildPawnSets(Runtime& rt, const PawnKinds& kinds, int playerPawns) {
    World& world = rt.world();
    GameObject* fx = BuildFallEffect(rt);
    PawnSets sets;
    sets.player = world.CreateTemplate("PlayerSet");
    sets.player->SetActive(false);
    const float spacing =
        playerPawns > 1 ? std::min(kPlayerSpacing, kPlayerRowWidth / (playerPawns - 1)) : 0.0f;
    for (int i = 0; i < playerPawns; ++i) {
        float x = (i - (playerPawns - 1) * 0.5f) * spacing;
        GameObject* p = MakePawn(world, sets.player, "Player" + std::to_string(i + 1), "Player",
                                 look::kIvory, {x, tuning::kPawnRestY, look::kPlayerRowZ});
        AddPawnKind(*p, kinds.addPlayer, fx);
    }
    sets.blacks = world.CreateTemplate("Blacks");
    sets.blacks->SetActive(false);
    for (int i = 0; i < kBlackPawns; ++i) {
        // Parked in a row until the layout file moves them; unused ones are switched off.
        GameObject* p = MakePawn(world, sets.blacks, "Pawn" + std::to_string(i + 1), "Pawn",
                                 look::kEbony, {(i - 7) * 1.1f, tuning::kPawnRestY, 3.0f});
        AddPawnKind(*p, kinds.addBlack, fx);
    }
    return sets;
}

void BuildClassic(Runtime& rt) {
    BuildRoom(rt);
    BuildAimIndicator(rt);
    BuildAudioManager(rt);
    UI& ui = BuildHud(rt, [&rt] { rt.LoadScene("Classic"); });
    PawnKinds kinds{[](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnPlayer>(); },
                    [](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnEnemy>(); }};
    PawnSets sets = BuildPawnSets(rt, kinds, kPlayerPawns);
    ui.player = sets.player;
    ui.blacks = sets.blacks;
    rt.world().CreateObject("GameController")->AddComponent<ZGameController>();
    // Reports go to the one long-lived instance; a second copy from a reload removes itself.
    MakeAchievements(rt);
}

}  // namespace scenes
