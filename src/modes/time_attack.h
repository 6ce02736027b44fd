#pragma once
// Time Attack: the twelve Classic layouts against the clock. The player may flick again at
// once, without waiting for the table to come to rest, and with several pawns; a level is
// cleared when no black pawn is left, and the seconds it took give three, two or one star.
// Losing every one of your own pawns while black pawns remain ends the game. No score, no
// combo, no attempts.
#include <string>
#include <vector>

#include "core/pawn.h"
#include "modes/solo_mode.h"

namespace platform {
class Text;
}

class ZTimeAttackController : public SoloMode<ZTimeAttackController> {
  public:
    static constexpr int kLevels = 12;
    /// Seconds a level may take for three and two stars: levels 1-10, then 11 and 12.
    static constexpr int kFirstPlace = 5, kSecondPlace = 9;
    static constexpr int kLateFirstPlace = 9, kLateSecondPlace = 12;
    /// A clock at or under this many seconds when a level is cleared earns achievement 15.
    static constexpr int kFastTouch = 4;

    /// The clock (set up in the scene).
    platform::Text* tTimer = nullptr;
    float time = 0.0f;  ///< seconds of play in this level
    int intTime = 0;    ///< `time` rounded to whole seconds, halves to the even neighbour
    int playerCount = 8;
    int pawnCount = 8;
    std::vector<platform::GameObject*> pawns, players;
    platform::GameObject* goPlayer = nullptr;
    platform::GameObject* goBlacks = nullptr;
    int rating = 0;
    int firstPlace = 7, secondPlace = 10;
    std::string timeString, roundString, startString;

    /// Whole seconds shown for `seconds`: the nearest integer, a half going to the even one
    /// (4.5 shows 4, 5.5 shows 6).
    static int RoundHalfToEven(double seconds);

    /// Flicks need no settling here: the player may flick again at once.
    void PlayerTurned() override {}
    /// The time limits of a level.
    void GetRating(int roundNum);
    /// Every level with three stars reports achievement 12.
    void TotalRating();

    /// The clock, then the evaluation while a count is 0.
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZTimeAttackController"; }
    const char* LayoutResource() const override { return "XmlFileTimeAttack"; }
    template <class V>
    void Fields(V& v) {
        SoloMode::Fields(v);
        v.Local("time", time);
        v.Local("intTime", intTime);
        v.Local("playerCount", playerCount);
        v.Local("pawnCount", pawnCount);
        v.Local("pawns", pawns);
        v.Local("players", players);
        v.Local("rating", rating);
        v.Local("firstPlace", firstPlace);
        v.Local("secondPlace", secondPlace);
        v.Local("timeString", timeString);
        v.Local("roundString", roundString);
        v.Local("startString", startString);
    }

    platform::Sequence StartRoutine();
    /// Run every frame in which a count is 0; only the first pass after a level opens acts.
    platform::Sequence Calc();

  private:
    void Recount();
};

/// Time Attack's black pawn: re-tagged "Droped" and counted off `pawnCount`; no combo.
class ZPawnEnemyTA : public platform::Behaviour<ZPawnEnemyTA, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnEnemyTA"; }
};

/// Time Attack's player pawn: re-tagged "Droped" and counted off `playerCount`.
class ZPawnPlayerTA : public platform::Behaviour<ZPawnPlayerTA, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnPlayerTA"; }
};
