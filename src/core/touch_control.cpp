#include "core/touch_control.h"

#include "core/controller.h"
#include "core/globals.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/audio_source_component.h"

void ZTouchControl::Start() {
    audioSource = gameObject().GetComponent<platform::AudioSourceComponent>();
    m_Renderer = gameObject().GetComponent<platform::MeshRenderer>();
    m_Camera = platform::Camera::Main(world());
}

void ZTouchControl::RemapRefs(const platform::RefMap& map) {
    AimControl::RemapRefs(map);
    map(m_Camera);
}

void ZTouchControl::Update() {
    // A pawn of the player's that came to rest under another pawn (the computer's in a battle)
    // would otherwise be out of reach for good: the finger reaches through what it may not pick.
    Feel feel{kStrengthOffset};
    feel.pickThroughOthers = true;
    if (m_Camera) AimFrame(runtime(), *m_Camera, *m_Camera, transform(), feel);
}

platform::GameObject* ZTouchControl::Pickable(platform::GameObject& hit) {
    if (!ZGlobals::nextTurn || !hit.CompareTag("Player")) return nullptr;
    // The pawn to flick is the active object by the hit one's name.
    return world().Find(hit.name);
}

void ZTouchControl::Picked() {
    if (ZGlobals::playerCount == 0) {
        ZGlobals::playerCount = 1;
        pawnName = pawnObj->name;
    }
    if (pawnName != pawnObj->name) ZGlobals::playerCount = 2;
}

void ZTouchControl::Released(const glm::vec3& v) {
    const float h = Flick::Volume(v);
    if (pawnObj) Flick::Apply(*pawnObj, v * kMaxImpulse, h);
    if (audioSource) {
        audioSource->SetVolume(h);
        audioSource->Play();
    }
    if (ZGlobals::controller) ZGlobals::controller->PlayerTurned();
}
