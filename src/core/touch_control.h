#pragma once
// ZTouchControl: turns a touch into a flick. Put a finger on one of your pawns, drag away
// to aim and set the strength, let go: the pawn is shot the opposite way. Lives on the aim
// indicator, a flat object under the pawn that turns towards the finger, grows with the
// strength and goes from green (weak) to red (full).
#include <string>

#include <glm/glm.hpp>

#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/component.h"
#include "platform/ui/audio_source_component.h"

class ZTouchControl : public platform::Behaviour<ZTouchControl> {
  public:
    /// Impulse of a full-strength flick.
    static constexpr float kMaxImpulse = 130.0f;
    /// Scale of the indicator at which the shot has no strength: the weakest flick is nil.
    static constexpr float kStrengthOffset = 2.0f;
    /// Where the indicator waits while nobody aims: out of sight beside the table.
    static constexpr float kParkedX = -50.0f;

    platform::GameObject* pawnObj = nullptr;
    glm::vec3 vView{0.0f};        ///< world point under the finger at the pawn's depth
    glm::vec3 screenSpace{0.0f};  ///< the pawn in screen coordinates when it was picked
    glm::vec3 startPos{0.0f};     ///< world point under the finger when it was picked
    float distance = 0.0f;        ///< drag length in world units
    bool selected = false;
    float minScale = 2.0f;
    float maxScale = 3.0f;
    float scale = 0.0f;
    std::string pawnName;  ///< the first pawn picked since ZGlobals.playerCount was reset
    platform::AudioSourceComponent* audioSource = nullptr;
    platform::MeshRenderer* m_Renderer = nullptr;
    platform::Camera* m_Camera = nullptr;

    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZTouchControl"; }

  private:
    void Pick(platform::GameObject& hit);
    void Aim(const glm::vec2& pointer);
    void Release();
};
