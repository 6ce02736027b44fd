#pragma once
// The One: the twelve Classic layouts with a single pawn of your own. As many flicks as it
// takes, but the rating falls with their number against three limits per level; losing the
// pawn off the board ends the game at once. Each black pawn knocked off scores 500 points,
// and combos show as in Classic.
#include <array>
#include <string>
#include <vector>

#include "core/pawn.h"
#include "modes/solo_mode.h"

namespace platform {
class Text;
}

class ZTheOneController : public SoloMode<ZTheOneController>, public ScoreCaptions {
  public:
    static constexpr int kLevels = 12;
    static constexpr int kPointsPerPawn = 500;
    /// Flicks a level may take for three, two and one star, by level - 1.
    static constexpr std::array<int, kLevels> kFirstPlace{4, 4, 6, 5, 5, 5, 8, 7, 7, 6, 7, 9};
    static constexpr std::array<int, kLevels> kSecondPlace{6, 6, 8, 7, 7, 7, 10, 9, 9, 8, 9, 11};
    static constexpr std::array<int, kLevels> kThirdPlace{8,  8,  10, 9,  9,  9,
                                                          12, 11, 11, 10, 11, 13};

    /// The number of the coming flick (set up in the scene; has an animation).
    platform::Text* tNext = nullptr;
    bool gameOver = false;  ///< the player's pawn has fallen
    int score = 0;
    int commonCount = 0;  ///< black pawns left at the last count
    std::vector<platform::GameObject*> pawns;
    platform::GameObject* goPlayer = nullptr;
    platform::GameObject* goBlacks = nullptr;
    int rating = 0;
    int firstPlace = 0, secondPlace = 0, thirdPlace = 0;

    /// turnCount (of ZController) holds the number of the coming flick: 1 when a level opens.

    void StartCalc() override;
    /// 500 points for a black pawn knocked off.
    void AddScore();
    /// The three flick limits of `round`; a level outside 1..12 leaves them as they are.
    void GetScore();
    /// Every level with three stars reports achievement 14.
    void TotalRating();

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZTheOneController"; }
    const char* LayoutResource() const override { return "XmlFileTheOne"; }
    template <class V>
    void Fields(V& v) {
        SoloMode::Fields(v);
        v.Local("gameOver", gameOver);
        v.Local("score", score);
        v.Local("commonCount", commonCount);
        v.Local("pawns", pawns);
        v.Local("rating", rating);
        v.Local("firstPlace", firstPlace);
        v.Local("secondPlace", secondPlace);
        v.Local("thirdPlace", thirdPlace);
        ScoreCaptions::Fields(v);
    }

    platform::Sequence StartRoutine();
    platform::Sequence Calc();

  private:
    void ShowNext();
};

/// The One's black pawn: 500 points, counts into the combo, re-tagged "Droped".
class ZPawnEnemyTheOne : public platform::Behaviour<ZPawnEnemyTheOne, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnEnemyTheOne"; }
};

/// The One's player pawn: its fall ends the game.
class ZPawnPlayerTheOne : public platform::Behaviour<ZPawnPlayerTheOne, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnPlayerTheOne"; }
};
