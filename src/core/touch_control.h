#pragma once
// ZTouchControl: turns a touch into a flick in the table modes. Put a finger on one of your
// pawns ("Player") while the turn is open, drag away to aim and set the strength, let go: the
// pawn is shot the opposite way and the controller's settle check starts. Lives on the aim
// indicator, a flat object under the pawn that turns towards the finger, grows with the
// strength and goes from green (weak) to red (full). The gesture is core/flick.h's.
#include <string>

#include "core/flick.h"

namespace platform {
class Camera;
}

class ZTouchControl : public platform::Behaviour<ZTouchControl, AimControl> {
  public:
    /// Impulse of a full-strength flick.
    static constexpr float kMaxImpulse = Flick::kMaxImpulse;
    /// Scale of the indicator at which the shot has no strength: the weakest flick is nil.
    static constexpr float kStrengthOffset = 2.0f;

    std::string pawnName;  ///< the first pawn picked since ZGlobals.playerCount was reset
    platform::Camera* m_Camera = nullptr;

    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZTouchControl"; }

  protected:
    platform::GameObject* Pickable(platform::GameObject& hit) override;
    void Picked() override;
    void Released(const glm::vec3& v) override;
};
