#include "core/flick.h"

#include <algorithm>
#include <cmath>

#include "core/aim_feel.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/audio_source_component.h"

void Flick::Apply(platform::GameObject& pawn, const glm::vec3& impulse,
                  std::optional<float> volume) {
    // Sound and push are independent: a pawn lacking one component still gets the other. Without a
    // volume the source keeps its current one.
    if (auto* sound = pawn.GetComponent<platform::AudioSourceComponent>()) {
        if (volume) sound->SetVolume(*volume);
        sound->Play();
    }
    if (auto* body = pawn.GetComponent<platform::Rigidbody>())
        body->AddForce(impulse, platform::ForceMode::Impulse);
}

float Flick::Volume(const glm::vec3& v) {
    // The larger ground-plane component, not the length: (0.3, 0, -0.5) gives 0.5. Height is
    // ignored.
    return std::max(std::abs(v.x), std::abs(v.z));
}

void AimGesture::RemapGesture(const platform::RefMap& map) {
    map(pawnObj);
    map(audioSource);
    map(m_Renderer);
}

glm::vec4 AimGesture::Tint(float s) const {
    return AimFeel::TintFor(s, maxScale);
}

void AimGesture::AimFrame(platform::Runtime& runtime, platform::Camera& rayCamera,
                          platform::Camera& viewCamera, platform::Transform& indicator,
                          const Feel& feel) {
    platform::Input* input = runtime.services().input;
    if (!input) return;
    if (input->pointerHeld()) {
        const glm::vec2 pointer = input->pointerPosition();
        // Without repicking, the first pawn stays chosen until release. With it, every held frame
        // over a pickable pawn restarts the drag there, so the length counts from the last such
        // point.
        if (!selected || feel.repickWhileHeld)
            if (platform::GameObject* pawn = PawnUnder(runtime, rayCamera, pointer, feel))
                Pick(*pawn, pointer, viewCamera, indicator);
        if (selected) Drag(pointer, viewCamera, indicator, feel);
    }
    if (selected && input->pointerReleased()) Release(indicator, feel);
}

platform::GameObject* AimGesture::PawnUnder(platform::Runtime& runtime, platform::Camera& rayCamera,
                                            const glm::vec2& pointer, const Feel& feel) {
    if (!feel.pickThroughOthers) {
        platform::GameObject* hit = AimFeel::ObjectUnder(runtime, rayCamera, pointer);
        if (platform::GameObject* pawn = hit ? Pickable(*hit) : nullptr) return pawn;
        return PawnNear(runtime, rayCamera, pointer);
    }
    platform::Physics* physics = runtime.services().physics;
    if (!physics) return nullptr;
    const platform::Ray ray = rayCamera.ScreenPointToRay(pointer);
    for (const platform::RaycastHit& hit : physics->RaycastAll(ray.origin, ray.direction))
        if (hit.gameObject)
            if (platform::GameObject* pawn = Pickable(*hit.gameObject)) return pawn;
    return PawnNear(runtime, rayCamera, pointer);
}

platform::GameObject* AimGesture::PawnNear(platform::Runtime& runtime, platform::Camera& camera,
                                           const glm::vec2& pointer) {
    // A pawn far off or on a small screen is smaller than a fingertip: within a fingertip's
    // reach of its middle it counts as touched, the nearest of those that may be picked.
    const float reach = kFingerReach * std::max(1.0f, runtime.screen().dpiScale);
    platform::GameObject* best = nullptr;
    float bestDistance = reach;
    for (platform::Rigidbody* body : runtime.world().FindObjectsOfType<platform::Rigidbody>()) {
        platform::GameObject& o = body->gameObject();
        const glm::vec3 at = camera.WorldToScreenPoint(o.transform().position());
        if (at.z <= 0.0f) continue;
        const float d = glm::length(glm::vec2(at) - pointer);
        if (d > bestDistance) continue;
        if (platform::GameObject* pawn = Pickable(o)) {
            best = pawn;
            bestDistance = d;
        }
    }
    return best;
}

void AimGesture::Pick(platform::GameObject& pawn, const glm::vec2& pointer,
                      platform::Camera& viewCamera, platform::Transform& indicator) {
    const glm::vec3 at = pawn.transform().position();
    const glm::vec3 p = indicator.position();
    indicator.SetPosition({at.x, p.y, at.z});
    selected = true;
    // The pawn's screen depth is kept so that every later pointer position is unprojected at the
    // same depth as startPos; otherwise the drag length would mix in depth.
    screenSpace = viewCamera.WorldToScreenPoint(at);
    vView = startPos = viewCamera.ScreenToWorldPoint({pointer.x, pointer.y, screenSpace.z});
    // Set before Picked() so that the hook can already use the pawn.
    pawnObj = &pawn;
    Picked();
}

void AimGesture::Drag(const glm::vec2& pointer, platform::Camera& viewCamera,
                      platform::Transform& indicator, const Feel& feel) {
    vView = viewCamera.ScreenToWorldPoint({pointer.x, pointer.y, screenSpace.z});
    distance = glm::length(vView - startPos);
    scale = AimFeel::ScaleFor(distance, minScale, maxScale);
    indicator.localScale = {scale, feel.scaleAllAxes ? scale : 1.0f, scale};
    if (m_Renderer) m_Renderer->material().SetColor("_Color", Tint(scale));
    const glm::vec3 p = indicator.position();
    // The target is at the indicator's own height, so it turns about the vertical axis only, and
    // its yaw alone gives the shot direction.
    indicator.LookAt({vView.x, p.y, vView.z});
}

void AimGesture::Park(platform::Transform& indicator) {
    selected = false;
    const glm::vec3 p = indicator.position();
    // Only x changes, and the rotation stays, as do pawnObj and the scale field.
    indicator.SetPosition({kParkedX, p.y, p.z});
    indicator.localScale = glm::vec3(1.0f);
    if (m_Renderer) m_Renderer->material().SetColor("_Color", glm::vec4(1.0f));
}

void AimGesture::Drop(platform::Transform& indicator) {
    Park(indicator);
    pawnObj = nullptr;
}

void AimGesture::Release(platform::Transform& indicator, const Feel& feel) {
    // Parking first is harmless to the shot, since yaw and scale survive it, and selected is
    // already false when Released runs. At yaw 90, scale 2 and offset 0.5, the shot is about
    // (-1.5, 0, 0).
    Park(indicator);
    Released(AimFeel::FlickVector(indicator.eulerAngles().y, scale, feel.strengthOffset));
}
