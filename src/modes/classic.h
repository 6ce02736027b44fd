#pragma once
// Classic: twelve levels played one after another. Knock every black pawn off the board
// with three attempts per level; a flick that knocks none off, or loses one of your own
// pawns, costs an attempt. A cleared level earns one to three stars.
//
// Also home of what the other solo modes share with Classic: building a level from the
// pawn-set templates, the combo banner and the language choice (SoloLevel below).
#include <string>
#include <vector>

#include "core/controller.h"
#include "core/pawn.h"

namespace platform {
class Store;
}

/// The pieces every solo mode builds its levels and banners with.
struct SoloLevel {
    /// Fresh copies of the player's and the black pawns' sets for `level`, the black pawns
    /// placed from the layout file; both switched on.
    static void Create(ZController& c, int level, platform::GameObject*& goPlayer,
                       platform::GameObject*& goBlacks);
    /// Shows the combo banner for `maxCombo` pawns knocked off in one flick (nothing below
    /// 2). Returns the achievement the combo earns in Classic, 0 for none.
    static int ShowCombo(ZController& c, int maxCombo, const std::string& comboString,
                         const std::string& superCombo);
    /// Plays a banner's animator state and its sound.
    static void PlayBanner(platform::GameObject* banner, const char* state);
    /// Plays a particle object's particles and sound.
    static void PlayParticles(platform::GameObject* fx);
    /// Looks up a caption of group "Misc" in the device's language.
    static std::string Caption(platform::Runtime& runtime, const char* item);
};

class ZGameController : public platform::Behaviour<ZGameController, ZController> {
  public:
    static ZGameController* I;
    static int round;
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
    std::string scoreString, roundString, startString, comboString, superCombo;

    void Awake() override { I = this; }
    void Start() override;
    void OnDestroy() override;
    void StartCalc() override;
    void AddScore();
    /// Recomputes the total of Classic stars, stores it and opens the other modes.
    void TotalRating();
    const char* TypeName() const override { return "ZGameController"; }

    platform::Sequence StartRoutine();
    platform::Sequence Calc();
    platform::Sequence Fault();

  private:
    platform::Store& store() const;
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
