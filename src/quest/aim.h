#pragma once
// HighlightSelectAdv: the quest's aim and flick, on the level's camera. Touch the light pawn,
// drag away from it and let go: the pawn is shot the other way. The ground indicator "Radar"
// (a root object with a renderer and the flick sound) lies under the pawn while aiming,
// turned to the finger, growing and going from green to red with the strength.
//
// It feels like the table modes' aim (core/aim_feel.h) with the quest's own numbers: scale
// 1.5..2.5 on all three axes, strength scale - 1.4 (so even a tap flicks, with 13 of impulse,
// and the longest drag gives 143), and the pick repeated on every held frame over the pawn,
// so a drag counts from the last frame the finger was over it. It reads and clears the
// quest's nextTurn and reports nothing: 0.2 s after the flick HitTest marks the pawn as in
// play, and the pawns' own counters end the turn (pawns.h).
#include <glm/glm.hpp>

#include "platform/runtime/component.h"

namespace platform {
class AudioSourceComponent;
class Camera;
class GameObject;
class MeshRenderer;
class Transform;
}  // namespace platform

class HighlightSelectAdv : public platform::Behaviour<HighlightSelectAdv> {
  public:
    static constexpr float kImpulse = 130.0f;       ///< multiplies the flick vector
    static constexpr float kStrengthOffset = 1.4f;  ///< strength = scale - this
    static constexpr float kParkedX = -50.0f;       ///< the indicator waits out of sight
    static constexpr double kHitTestDelay = 0.2;    ///< from the flick to isMove
    static constexpr const char* kRadarName = "Radar";

    platform::Transform* radar = nullptr;  ///< the indicator, the root object "Radar"
    platform::GameObject* pawnObj = nullptr;
    glm::vec3 vView{0.0f};        ///< the finger's world point at the pawn's screen depth
    glm::vec3 screenSpace{0.0f};  ///< the pawn on screen at the pick (its depth is used)
    glm::vec3 startPos{0.0f};     ///< the finger's world point at the (last) pick
    float distance = 0.0f;        ///< world units dragged
    bool selected = false;
    float minScale = 1.5f;
    float maxScale = 2.5f;
    float scale = 0.0f;
    platform::Camera* mCamera = nullptr;  ///< the camera on this object, for the pick ray
    platform::AudioSourceComponent* audioSource = nullptr;  ///< the indicator's sound
    platform::MeshRenderer* m_Renderer = nullptr;           ///< the indicator's renderer

    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "HighlightSelectAdv"; }

    /// 0.2 s after a flick: the flicked pawn is in play (its PawnControlPlayerAdv.isMove).
    platform::Sequence HitTest();

  private:
    void Pick(platform::GameObject& hit, const glm::vec2& pointer);
    void Drag(const glm::vec2& pointer);
    void Release();
};
