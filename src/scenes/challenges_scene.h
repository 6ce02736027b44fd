#pragma once
// How the "Challenges" scene is built, for the designer trying out a new arrangement and for
// tests: the scene as registered plays the templates of the arrangements file; with
// `debugLevels` the controller creates none of them and the scene's own arrangement, laid out
// in the scene itself, is played instead.
#include "modes/challenges.h"
#include "platform/runtime/runtime.h"

namespace scenes {

struct ChallengesSetup {
    bool debugLevels = false;
    /// The scene's own arrangement: laid out live in the scene when `debugLevels` is set.
    ChallengeArrangement own;
};

/// The scene with `setup`; register it under a name of its own (the controller reloads the
/// scene it runs in). BuildChallenges(rt) in game_scenes.h is the registered default.
void BuildChallenges(platform::Runtime& rt, const ChallengesSetup& setup);

/// The pawns of `a` under `root` (a template root, or a live object for the scene's own
/// arrangement): "Player1".. tagged "Player" and "Pawn1".. tagged "Pawn", with their
/// Challenges pawn kinds and the fall effect `fallFx`. Returns `root`.
platform::GameObject* BuildArrangement(platform::World& world, platform::GameObject* root,
                                       const ChallengeArrangement& a, platform::GameObject* fallFx);

}  // namespace scenes
