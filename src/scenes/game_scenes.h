#pragma once
// The scene builders, one per named scene, and the pieces the tabletop scenes share.
#include <functional>

#include "core/pawn.h"
#include "platform/game_description.h"
#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace scenes {

/// The game as the app runs it: every scene with its build index, the first scene (the
/// title), the levels, and what the driver reports.
platform::GameDescription DescribeGame();

/// The first scene, at build index 0: version, settings, Start and Exit.
inline constexpr const char* kTitleScene = "Title";
void BuildTitle(platform::Runtime& rt);
/// The services that live from the title to the end of the game: achievements, advertising
/// and the menus' music. Each keeps one instance, so a scene may make them again.
void MakeLongLivedServices(platform::Runtime& rt);
/// The achievements service (one instance across scenes) with its page and unlock notice.
void MakeAchievements(platform::Runtime& rt);
/// The menus' music alone, for a menu scene opened without the title (--scene).
void MakeMenuMusic(platform::Runtime& rt);
/// Makes every scene loaded from now on apply the stored settings: sound effects off mutes
/// every sound source but the music, shadows off switches every light's shadows off. Also
/// gives each scene the developer's frame counter and console (keys in README).
void ApplySettingsInEveryScene(platform::Runtime& rt);

/// Build indices: 0 is the title, 1 "MainMenu"; the modes follow.
void BuildMainMenu(platform::Runtime& rt);
void BuildClassic(platform::Runtime& rt);

/// The pawn kinds a mode puts on the player's and the black pawns.
struct PawnKinds {
    std::function<ZPawn*(platform::GameObject&)> addPlayer;
    std::function<ZPawn*(platform::GameObject&)> addBlack;
};
struct PawnSets {
    platform::GameObject* player = nullptr;  ///< template "PlayerSet": Player1..n
    platform::GameObject* blacks = nullptr;  ///< template "Blacks": Pawn1..15
};
/// Templates of both sets with their pawn kinds and fall effects. The player's pawns stand
/// in a row along the near edge.
PawnSets BuildPawnSets(platform::Runtime& rt, const PawnKinds& kinds, int playerPawns);
/// Puts a pawn kind on a pawn made by MakePawn, with the fall effect (a template) and the
/// sounds every pawn makes.
ZPawn* AddPawnKind(platform::GameObject& pawn,
                   const std::function<ZPawn*(platform::GameObject&)>& addKind,
                   platform::GameObject* fallFx);

void BuildTimeAttack(platform::Runtime& rt);
void BuildTheOne(platform::Runtime& rt);
void BuildChallenges(platform::Runtime& rt);

/// The running controller's fields for the driver's `state`, one per tabletop mode; each
/// expects its controller to run.
platform::Json ClassicControllerState();
platform::Json TimeAttackControllerState();
platform::Json TheOneControllerState();
platform::Json ChallengesControllerState();
platform::Json BattleState();

}  // namespace scenes
