#pragma once
// GameControllerAdv: the quest's controller, on the main camera of every quest level. A level
// is one scene, "Quest_" + its number: one light pawn, a few flicks and target pawns to clear
// off the board among the mechanisms of mechanisms.h. Clearing the board (or, where a zone
// switches failOverride, resting on the zone) wins and opens the next level; the pawn falling
// off, touching a flag or the last flick spent loses and restarts the level.
//
// The quest keeps its own turn state in the statics below, which the aim (aim.h), the pawns
// (pawns.h) and the mechanisms read and write; it shares nothing with the table modes'
// ZGlobals. A turn ends when the player's pawn has reported that it stopped or fell
// (startCalc) and no pawn is counted as moving (moveCount, pMoveCount): Update then starts
// Calc, which wins the level or spends a flick through Fault.
//
// Main thread only; the counters are changed in the pawns' frame and contact callbacks and
// read here once per frame.
#include <string>
#include <vector>

#include "platform/runtime/component.h"

namespace platform {
class Canvas;
class GameObject;
class ParticleSystem;
class Text;
}  // namespace platform

class GameControllerAdv : public platform::Behaviour<GameControllerAdv> {
  public:
    /// The running level's controller, or null between levels.
    static GameControllerAdv* I;

    // ---- turn state: plain statics, so they outlive scene loads; Init resets them --------
    static bool collide;    ///< a target pawn (not marked dontFall) fell onto the table this turn
    static bool nextTurn;   ///< the player may pick and flick the pawn
    static bool startGame;  ///< the level is being played
    static bool fault;      ///< during Calc: no target pawn fell this turn
    static bool gameOver;   ///< the player's pawn fell onto the table: the level is lost
    /// The level being played, 1..12. The menu sets it before loading the level; the level
    /// scene sets it to its own number as well, so a level loaded any other way stores its
    /// progress under its own key.
    static int round;
    static int moveCount;    ///< target pawns counted as moving
    static int pMoveCount;   ///< player pawns counted as moving
    static int commonCount;  ///< target pawns on the board at the last count
    /// The player's pawn stopped or fell: evaluate once nothing is counted as moving.
    static bool startCalc;

    static constexpr int kLastLevel = 12;
    static constexpr double kTitleSeconds = 1.5;  ///< the level's title shows this long
    static constexpr double kWonSeconds = 2.0;    ///< the won banner, then the next level
    static constexpr double kLostSeconds = 1.0;   ///< the lost banner, then the restart

    // ---- scene configuration ---------------------------------------------------------------
    platform::Text* tTurns = nullptr;      ///< "Flicks left: " + turns
    platform::Text* tChallenge = nullptr;  ///< the level's title, at its start
    /// The level-lost message: switched on and played ("DrawAnimation" and its sound).
    platform::Text* tFault = nullptr;
    platform::GameObject* tGreat = nullptr;  ///< the level-won message, played the same way
    int turns = 1;                           ///< flicks left; the scene sets the allowance
    /// While set, a turn's end counts the board as cleared (a zone wired to aEndRound).
    bool failOverride = false;
    platform::ParticleSystem* starsFX = nullptr;  ///< played when the level is won

    // ---- runtime state ---------------------------------------------------------------------
    std::vector<platform::GameObject*> pawns;  ///< the target pawns at the last count
    std::string turnsString, challengeString;  ///< "tTurns" and "tQuest" of group "Misc"
    std::string challengeName;                 ///< this scene's name, to restart it
    platform::Canvas* pauseMenu = nullptr;     ///< the pause menu, found on first use

    /// The store key of a level: "Quest_" + level.
    static std::string LevelKey(int level);

    void Awake() override { I = this; }
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "GameControllerAdv"; }
    /// The turn state and the level's own fields (the driver's `state`; platform/fields.h).
    template <class V>
    void Fields(V& v) {
        v.View("type", [this] { return TypeName(); });
        v.Local("round", round);
        v.Local("collide", collide);
        v.Local("nextTurn", nextTurn);
        v.Local("startGame", startGame);
        v.Local("fault", fault);
        v.Local("gameOver", gameOver);
        v.Local("moveCount", moveCount);
        v.Local("pMoveCount", pMoveCount);
        v.Local("commonCount", commonCount);
        v.Local("startCalc", startCalc);
        v.View("failFlag", [] { return FlagFailed(); });
        v.Local("turns", turns);
        v.Local("failOverride", failOverride);
        v.Local("pawns", pawns);
        v.Local("turnsString", turnsString);
        v.Local("challengeString", challengeString);
        v.Local("challengeName", challengeName);
    }
    /// A flag of the level has failed it (aFlag::fail, which lives with the mechanisms).
    static bool FlagFailed();

    /// The pause button: finds the canvas of the object tagged "Pause" the first time (none:
    /// nothing happens), then PauseMenu.
    void ShowPauseMenu();
    /// Shows the pause menu, stops time and pauses all sound. Resuming is the menu's.
    void PauseMenu();

    /// Level start: texts, counters and flags reset, the title shown for kTitleSeconds.
    platform::Sequence Init();
    /// The end of a turn: the level won, or a flick spent through Fault.
    platform::Sequence Calc();
    /// A lost turn: one flick less; with none left (or the pawn fallen) the level is lost and
    /// restarts kLostSeconds later. The flag starts it too, from its own component, after
    /// setting turns to 0.
    platform::Sequence Fault();
};
