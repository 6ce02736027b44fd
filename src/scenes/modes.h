#pragma once
// The game's modes, described once: what the main menu shows, what a level button starts,
// how the driver sets a level and what it asks of a running game, and where each mode keeps
// its progress. Adding a mode is one row here (and its scene builder).
//
// A mode with `levelScenes` has one scene per level ("Quest_" + n, build index
// buildIndex + n - 1); the others have one scene, named like the mode, that reads the level
// from the mode controller's static `round` when it starts.
#include <span>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/runtime/runtime.h"

namespace scenes {

struct Mode {
    /// The menu's mode name ("Classic", "Quest"); the scene's name for one-scene modes.
    std::string_view name;
    /// The number a level button of this mode is configured with (1..6); 0: no level buttons.
    int gameType = 0;
    /// Level key prefix in the store ("Classic_"); empty when the mode keeps no levels.
    std::string_view prefix;
    /// Build index of the mode's scene (of its first level's scene with levelScenes).
    int buildIndex = -1;
    /// Lays out the scene; `level` is the level of a levelScenes mode, else unused.
    void (*build)(platform::Runtime& rt, int level) = nullptr;
    /// The controller's static level (Battle: its round). Null for a mode without a scene.
    int* round = nullptr;
    bool levelScenes = false;
    /// The scene's HUD has a Pause button of its own (else the pause menu adds one).
    bool ownPauseButton = false;
    /// The first-run tutorial shows over this mode's table.
    bool tutorial = false;
    /// Sets the level for `--level N` and the driver's `load SCENE N` when the rule is not
    /// simply "1..12 into round" (Battle's codes). Null: the plain rule.
    bool (*setLevel)(const std::string& scene, int level) = nullptr;

    // What the driver asks of a running game of this mode.
    /// This mode's controller is the one running.
    bool (*running)() = nullptr;
    /// Its controller's fields for `state`.
    platform::Json (*state)() = nullptr;
    /// The player may flick now.
    bool (*mayFlick)(platform::Runtime& rt) = nullptr;
    /// The game has ended (game-over panel shown).
    bool (*gameOver)(platform::Runtime& rt) = nullptr;

    /// What leaving the scene by its pause menu must end first (the networked match: this
    /// device leaves it, so the other is told and neither stays connected in the menu).
    void (*leave)() = nullptr;

    bool hasScene() const { return build != nullptr; }
    /// The scene a level button of this mode loads for `level`.
    std::string SceneFor(int level) const;
    /// The store key of `level`: prefix + level.
    std::string LevelKey(int level) const;
};

/// Every mode, in the order the menu offers them.
std::span<const Mode> Modes();
/// The mode by its menu name, or null.
const Mode* ModeNamed(std::string_view name);
/// The mode whose scene `scene` is (a "Quest_<n>" scene belongs to "Quest"), or null; `level`
/// receives the level of a per-level scene (else 0).
const Mode* ModeOfScene(std::string_view scene, int* level = nullptr);
/// The mode whose level buttons carry `gameType`, or null.
const Mode* ModeOfGameType(int gameType);
/// The key prefix a level button of `gameType` reads: its mode's, and "Classic_" for a number
/// no mode has (0 or less, 7 or more).
std::string_view RankPrefix(int gameType);
/// The mode whose controller runs now, or null.
const Mode* RunningMode();

/// Registers every mode's scenes under their names and build indices.
void RegisterModeScenes(platform::SceneCatalogue& scenes);
/// Sets the level of `scene` before it loads; false when the scene has no such level.
bool SetLevel(const std::string& scene, int level);

}  // namespace scenes
