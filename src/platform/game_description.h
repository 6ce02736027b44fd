#pragma once
// What a game tells the app that runs it: its scenes, the first scene, its levels, and what
// the driver reports and waits for. The game builds one (scenes::DescribeGame) and main()
// hands it to the app by value, so the app knows no game and the game knows no app.
#include <functional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace platform {

struct GameDescription {
    /// Runs once when the game starts, before the first scene loads.
    std::function<void(platform::Runtime&)> onStart;
    /// Registers every scene with its build index.
    std::function<void(platform::SceneCatalogue&)> registerScenes;
    /// The scene the game starts in when no --scene is given.
    std::string firstScene;
    /// Sets the static level of the named scene's mode before it loads (--level, `load`).
    /// Returns false when the scene has no level.
    std::function<bool(const std::string& scene, int level)> setLevel;
    /// The level numbers the named scene takes, in order; empty when it has none. Lets a bad
    /// --level be refused before anything starts.
    std::function<std::vector<int>(const std::string& scene)> levelsOf;
    /// Driver state: match-wide statics, the running controller's fields (statics too) and
    /// the HUD elements by field name. Each may be unset.
    std::function<platform::Json(platform::Runtime&)> globals;
    std::function<platform::Json(platform::Runtime&)> controller;
    std::function<platform::Json(platform::Runtime&)> hud;
    /// True when the player may flick now.
    std::function<bool(platform::Runtime&)> playerMayFlick;
    /// True when the running game has ended (game-over panel shown).
    std::function<bool(platform::Runtime&)> gameOver;
    /// The driver's `net WORDS...`: the game's network commands (lobby, host, connect); the
    /// answer's fields, with "error" when it failed. Unset: the game has no network play.
    std::function<platform::Json(platform::Runtime&, const std::vector<std::string>&)> net;
    /// The network's part of `state` (lobby, connection).
    std::function<platform::Json(platform::Runtime&)> network;
    /// True for objects the driver leaves out of `state` (UI).
    std::function<bool(const platform::GameObject&)> isUi;
};

}  // namespace platform
