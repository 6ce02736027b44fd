#pragma once
// HighlightSelectAdv: the quest's aim and flick, on the level's camera. Touch the light pawn,
// drag away from it and let go: the pawn is shot the other way. The ground indicator "Radar"
// (a root object with a renderer and the flick sound) lies under the pawn while aiming,
// turned to the finger, growing and going from green to red with the strength.
//
// It is the table modes' gesture (core/flick.h) with the quest's own numbers: scale
// 1.5..2.5 on all three axes, strength scale - 1.4 (so even a tap flicks, with 13 of impulse,
// and the longest drag gives 143), and the pick repeated on every held frame over the pawn,
// so a drag counts from the last frame the finger was over it. It reads and clears the
// quest's nextTurn and reports nothing: 0.2 s after the flick HitTest marks the pawn as in
// play, and the pawns' own counters end the turn (pawns.h).
#include "core/flick.h"

namespace platform {
class Camera;
class Transform;
}  // namespace platform

class HighlightSelectAdv : public platform::Behaviour<HighlightSelectAdv, AimControl> {
  public:
    static constexpr float kImpulse = Flick::kMaxImpulse;  ///< multiplies the flick vector
    static constexpr float kStrengthOffset = 1.4f;         ///< strength = scale - this
    static constexpr double kHitTestDelay = 0.2;           ///< from the flick to isMove
    static constexpr const char* kRadarName = "Radar";

    platform::Transform* radar = nullptr;  ///< the indicator, the root object "Radar"
    platform::Camera* mCamera = nullptr;   ///< the camera on this object, for the pick ray

    HighlightSelectAdv() {
        minScale = 1.5f;
        maxScale = 2.5f;
    }
    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "HighlightSelectAdv"; }

    /// 0.2 s after a flick: the flicked pawn is in play (its PawnControlPlayerAdv.isMove).
    platform::Sequence HitTest();

  protected:
    platform::GameObject* Pickable(platform::GameObject& hit) override;
    void Released(const glm::vec3& v) override;
};
