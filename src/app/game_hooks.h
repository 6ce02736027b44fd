#pragma once
// What the game tells the app about itself: its scenes, the first scene, and what the
// driver reports and waits for. Filled by the game (scenes/) so the app stays generic.
#include <functional>
#include <string>

#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace app {

struct GameHooks {
    /// Runs once when the game starts, before the first scene loads.
    std::function<void(platform::Runtime&)> onStart;
    /// Registers every scene with its build index.
    std::function<void(platform::SceneCatalogue&)> registerScenes;
    /// The scene the game starts in when no --scene is given.
    std::string firstScene;
    /// Sets the static level of the named scene's mode before it loads (--level, `load`).
    /// Returns false when the scene has no level.
    std::function<bool(const std::string& scene, int level)> setLevel;
    /// Driver state: match-wide statics, the running controller's fields (statics too) and
    /// the HUD elements by field name. Each may be unset.
    std::function<platform::Json(platform::Runtime&)> globals;
    std::function<platform::Json(platform::Runtime&)> controller;
    std::function<platform::Json(platform::Runtime&)> hud;
    /// True when the player may flick now.
    std::function<bool(platform::Runtime&)> playerMayFlick;
    /// True when the running game has ended (game-over panel shown).
    std::function<bool(platform::Runtime&)> gameOver;
    /// True for objects the driver leaves out of `state` (UI).
    std::function<bool(const platform::GameObject&)> isUi;
};

/// The game's hooks (defined by the game in scenes/).
GameHooks MakeGameHooks();

}  // namespace app
