// The "Classic" scene: the table, the HUD, three ivory pawns for the player and the fifteen
// ebony pawns that the layout file places level by level.
#include "scenes/game_scenes.h"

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
}  // namespace

PawnSets BuildPawnSets(Runtime& rt, const PawnKinds& kinds, int playerPawns) {
    World& world = rt.world();
    GameObject* fx = BuildFallEffect(rt);
    const auto* thud = audio::FindClip("TableThud");
    const auto* clack = audio::FindClip("WoodClack");
    PawnSets sets;
    sets.player = world.CreateTemplate("PlayerSet");
    sets.player->SetActive(false);
    const float spacing = 3.0f;
    for (int i = 0; i < playerPawns; ++i) {
        float x = (i - (playerPawns - 1) * 0.5f) * spacing;
        GameObject* p = MakePawn(world, sets.player, "Player" + std::to_string(i + 1), "Player",
                                 look::kIvory, {x, tuning::kPawnRestY, look::kPlayerRowZ});
        ZPawn* pawn = kinds.addPlayer(*p);
        pawn->FX = fx;
        pawn->fxHitted = clack;
        pawn->fxDropped = thud;
    }
    sets.blacks = world.CreateTemplate("Blacks");
    sets.blacks->SetActive(false);
    for (int i = 0; i < kBlackPawns; ++i) {
        // Parked in a row until the layout file moves them; unused ones are switched off.
        GameObject* p = MakePawn(world, sets.blacks, "Pawn" + std::to_string(i + 1), "Pawn",
                                 look::kEbony, {(i - 7) * 1.1f, tuning::kPawnRestY, 3.0f});
        ZPawn* pawn = kinds.addBlack(*p);
        pawn->FX = fx;
        pawn->fxHitted = clack;
        pawn->fxDropped = thud;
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
    rt.world().CreateObject("Achievements")->AddComponent<Achievements>();
}

}  // namespace scenes
