#pragma once
// Battle: the player's ivory pawns ("Player") against the computer's ebony ones ("Enemy") on
// one board, in rounds. A round ends when a side (or both) has no pawn left; the battle ends
// when one side has won ten rounds. Two battle types: Standard (1), where a side keeps the
// turn while each flick knocks off at least one opposing pawn and none of its own, and Duel
// (2), where turns strictly alternate. The difficulty (1 normal, 2 hard) only picks how the
// computer aims (cpu_turn.h).
//
// The battle is stored after every round under "Battle<logicNum>PlayerLevel", "...EnemyLevel"
// and "...Round" (progress.h), so that the battle menu can continue it in a later run.
//
// Levels: `playerLevel` is 1 + the rounds the computer has won and picks the layout of the
// player's side; `enemyLevel` is 1 + the rounds the player has won and picks the computer's.
// A side that keeps losing so gets ever harder positions (assets/levels/XmlFilePlayer.xml,
// XmlFileEnemy.xml). A level above kLevels means that side's opponent has won the battle.
//
// Everything runs on the main thread, in frame callbacks and timed sequences.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/controller.h"
#include "core/pawn.h"
#include "progress/progress.h"

namespace platform {
class Store;
}
class ZCPUTurn;

class ZBattleController : public platform::Behaviour<ZBattleController, ZController> {
  public:
    /// The running controller (set when created); the computer and its pawns reach it here.
    static ZBattleController* I;
    // Battle state that outlives scene loads; the battle menu sets it before "Battle" loads.
    static int logicNum;     ///< battle type: 1 Standard, 2 Duel; the digit of the stored keys
    static int gameType;     ///< difficulty: 1 normal, 2 hard
    static int playerLevel;  ///< 1 + rounds won by the computer
    static int enemyLevel;   ///< 1 + rounds won by the player
    static int round;        ///< the round being played

    /// Layout levels per side; winning a side's tenth round pushes the loser past this.
    static constexpr int kLevels = 10;
    /// Below this many pawns on either side after a turn, the restart button goes for good.
    static constexpr std::size_t kRestartPawns = 5;
    /// Achievements for a battle won: Standard, Duel.
    static constexpr int kStandardWon = 17;
    static constexpr int kDuelWon = 18;

    bool blackTurns = false;   ///< the computer's side has the turn
    bool enemyFault = false;   ///< the computer's last flick was a fault
    bool playerFault = false;  ///< the player's last flick was a fault
    bool gameOver = false;     ///< the player's side was emptied in this round
    bool draw = false;         ///< this round ended in a draw

    /// The template of the computer's side: the black pawns and the computer opponent.
    ZCPUTurn* cpuTemplate = nullptr;
    std::vector<platform::GameObject*> pawns;   ///< computer's pawns on the board, last count
    std::vector<platform::GameObject*> blues;   ///< player's pawns on the board, last count
    std::vector<platform::GameObject*> pStars;  ///< the player's stars ("StarP")
    std::vector<platform::GameObject*> eStars;  ///< the computer's stars ("StarE")
    /// Fall effects collected at the end of a round, by object id: an effect removes itself
    /// after two seconds, so one may be gone by the time the round clears the rest.
    std::vector<std::uint32_t> boom;
    platform::GameObject* goPlayer = nullptr;  ///< this round's copy of the player's side
    ZCPUTurn* goCPU = nullptr;                 ///< the computer of this round's copy of its side
    std::string roundString, start1P, startCPU, playerFail, CPUFail, comboString, superCombo;

    void Awake() override { I = this; }
    void Start() override;
    /// The player's turn with no pawn of the player's left (the last one tipped off the edge
    /// after the board came to rest): the turn ends at once, as after a flick.
    void Update() override;
    void OnDestroy() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZBattleController"; }
    template <class V>
    void Fields(V& v) {
        ZController::Fields(v);
        v.Local("logicNum", logicNum);
        v.Local("gameType", gameType);
        v.Local("playerLevel", playerLevel);
        v.Local("enemyLevel", enemyLevel);
        v.Local("round", round);
        v.Local("blackTurns", blackTurns);
        v.Local("enemyFault", enemyFault);
        v.Local("playerFault", playerFault);
        v.Local("gameOver", gameOver);
        v.Local("draw", draw);
        v.Local("pawns", pawns);
        v.Local("blues", blues);
        v.View("pStars", [this] { return static_cast<int>(pStars.size()); });
        v.View("eStars", [this] { return static_cast<int>(eStars.size()); });
    }

    /// Builds this round's two sides from the templates and the layout files. False when a
    /// layout has no data for the round: the battle is then stopped with the scene's notice
    /// (core/level_notice.h) and the caller's sequence must end.
    [[nodiscard]] bool Reset();
    /// Everything is at rest after a flick: shows the combo and judges the turn.
    void StartCalc() override;
    platform::Sequence StartRoutine();
    platform::Sequence Calc();   ///< end of turn, Standard
    platform::Sequence Calc2();  ///< end of turn, Duel
    /// Ends the round and opens the next; `team` true: the computer opens it.
    platform::Sequence EndRound(bool team);
    /// The player's side has lost the round.
    void Fail();
    /// The computer has won its tenth round: the game-over panel.
    void GameOver();
    /// The player has won the tenth round: the result screen.
    platform::Sequence EndGame();
    void ObserveP();  ///< lights the player's stars: one per round won
    void ObserveE();  ///< lights the computer's stars

    /// The statics for the next battle: logicNum = battleMode, and the difficulty, round and
    /// levels of `campaign` where there is one (a saved or a new campaign of that type).
    static void Prepare(int battleMode, const std::optional<progress::SavedBattle>& campaign);

    /// What the scene's restart buttons do: replay the round from its layouts, or, once the
    /// battle has been decided (a level above kLevels, as the game-over panel leaves it), a
    /// new battle of the same type and difficulty; replaying a decided battle would lay out
    /// a side with no pawns and wait for ever.
    static void Restart(platform::Runtime& runtime);

  private:
    platform::Store* store() const;
    /// Writes `value` under the key that `key` names for this battle's type.
    void Store(std::string (*key)(int battleType), int value);
    void CountSides();
    void DenyRestartWhenThin();
    void RoundWon();
    void Draw();
    void Announce(const std::string& text);
    void HideRound();
    /// The computer flicks (its turn has been given to it).
    void CpuTurn();
};

/// A black pawn of the computer's side: counts into the combo, and a fall during the
/// computer's own turn is the computer's fault.
class ZPawnCPUBattle : public platform::Behaviour<ZPawnCPUBattle, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnCPUBattle"; }
};

/// An ivory pawn of the player's side: reports its fall.
class ZPawnPlayerBattle : public platform::Behaviour<ZPawnPlayerBattle, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnPlayerBattle"; }
};
