#pragma once
// The frame every solo mode's controller shares, written once: the one running now (I, set
// when it wakes, cleared when it goes, so that the next scene's statics never reach a dead
// controller), the level it plays (round, which the menu, the driver and a restart set
// before the scene loads), the mode's StartRoutine begun when the scene starts, and the
// fields the driver shows of every mode before the mode's own.
#include <string>

#include "core/controller.h"

template <class Self>
class SoloMode : public platform::Behaviour<Self, ZController> {
  public:
    static inline Self* I = nullptr;
    static inline int round = 1;

    void Awake() override { I = static_cast<Self*>(this); }
    void Start() override { this->StartSequence(static_cast<Self&>(*this).StartRoutine()); }
    void OnDestroy() override {
        if (I == this) I = nullptr;
        ZController::OnDestroy();
    }

    template <class V>
    void Fields(V& v) {
        ZController::Fields(v);
        v.Local("round", round);
    }
};

/// The captions of a mode that scores pawns and combos (Classic, The One), looked up once as
/// its level starts, and shown to the driver after the mode's own fields.
struct ScoreCaptions {
    std::string scoreString, roundString, startString, comboString, superCombo;

    /// "tScore", "tRound", "tStart", "tCombo" and "tSuperCombo" in the player's language.
    void LookUpCaptions(platform::Runtime& rt);
    template <class V>
    void Fields(V& v) {
        v.Local("scoreString", scoreString);
        v.Local("roundString", roundString);
        v.Local("startString", startString);
        v.Local("comboString", comboString);
        v.Local("superCombo", superCombo);
    }
};
