#pragma once
// Classic: twelve levels played one after another. Knock every black pawn off the board
// with three attempts per level; a flick that knocks none off, or loses one of your own
// pawns, costs an attempt. A cleared level earns one to three stars.
// What the other solo modes share with it lives in solo_level.h.
#include <string>
#include <vector>

#include "core/pawn.h"
#include "modes/solo_mode.h"

class ZGameController : public SoloMode<ZGameController>, public ScoreCaptions {
  public:
    static constexpr int kLevels = 12;
    static constexpr int kAttempts = 3;
    static constexpr int kPointsPerPawn = 100;

    int playerDumb = 0;
    bool fault = false;
    bool gameOver = false;
    int score = 0;
    int turns = kAttempts;
    std::vector<platform::GameObject*> pawns;
    platform::GameObject* goPlayer = nullptr;
    platform::GameObject* goBlacks = nullptr;

    void StartCalc() override;
    void AddScore();
    /// Recomputes the total of Classic stars, stores it and opens the other modes.
    void TotalRating();
    const char* TypeName() const override { return "ZGameController"; }
    template <class V>
    void Fields(V& v) {
        SoloMode::Fields(v);
        v.Local("playerDumb", playerDumb);
        v.Local("fault", fault);
        v.Local("gameOver", gameOver);
        v.Local("score", score);
        v.Local("turns", turns);
        v.Local("pawns", pawns);
        ScoreCaptions::Fields(v);
    }

    platform::Sequence StartRoutine();
    platform::Sequence Calc();
    platform::Sequence Fault();

  private:
    void ShowScore();
    /// The player's pawns that have not fallen.
    int PlayerPawnsInPlay() const;
    void ShowRound();
    void OpenPlay();
};

/// Classic's black pawn: 100 points, counts into the combo, re-tagged "Droped".
class ZPawnEnemy : public platform::Behaviour<ZPawnEnemy, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnEnemy"; }
};

/// Classic's player pawn: a fall is a fault.
class ZPawnPlayer : public platform::Behaviour<ZPawnPlayer, ZPawn> {
  public:
    bool dumbCounted = false;
    bool wasFault = false;
    void Logic() override;
    const char* TypeName() const override { return "ZPawnPlayer"; }
};
