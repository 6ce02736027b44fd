#pragma once
// ZGlobals: the match-wide state through which a tabletop mode's controller, its pawns and
// the aim control talk. Plain statics, so they outlive scene loads; every mode clears them
// with Reset when its scene starts.
#include <string>

namespace platform {
class Runtime;
}
class ZController;

struct ZGlobals {
    static bool startGame;      ///< a level is in play (pawns ignore contacts otherwise)
    static bool nextTurn;       ///< the player may pick and flick a pawn now
    static bool enemyCollide;   ///< a black pawn has landed on the table since the last evaluation
    static bool playerCollide;  ///< one of the player's pawns has landed on the table (Battle)
    static int playerCount;     ///< 0 none flicked yet, 1 only the first pawn, 2 two or more pawns
    static int maxCombo;        ///< black pawns landed on the table during this flick
    static ZController* controller;  ///< the running scene's mode controller

    static void Reset(ZController* gameController);
    /// Replaces the current scene by the named one (at the end of this frame).
    static void LoadScene(platform::Runtime& runtime, const std::string& sceneName);
};
