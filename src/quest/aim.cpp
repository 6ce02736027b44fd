/*
 * Turns a drag on the player's pawn into a flick. Update runs the shared AimFrame with the quest's
 * own numbers, Pickable decides which object may be aimed, and Released plays the sound, applies
 * the impulse and starts HitTest. The turn is held in GameControllerAdv::nextTurn, which Released
 * clears and the controller sets again.
 */
#include "quest/aim.h"

#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/audio_source_component.h"
#include "quest/controller.h"
#include "quest/pawns.h"

void HighlightSelectAdv::Start() {
    if (platform::GameObject* r = world().Find(kRadarName)) {
        radar = &r->transform();
        audioSource = r->GetComponent<platform::AudioSourceComponent>();
        m_Renderer = r->GetComponent<platform::MeshRenderer>();
    }
    mCamera = gameObject().GetComponent<platform::Camera>();
}

void HighlightSelectAdv::RemapRefs(const platform::RefMap& map) {
    AimControl::RemapRefs(map);
    map(radar);
    map(mCamera);
}

void HighlightSelectAdv::Update() {
    platform::Camera* main = platform::Camera::Main(world());
    if (!mCamera || !radar || !main) return;
    Feel feel;
    feel.strengthOffset = kStrengthOffset;
    feel.scaleAllAxes = true;
    feel.repickWhileHeld = true;
    AimFrame(runtime(), *mCamera, *main, *radar, feel);
}

platform::GameObject* HighlightSelectAdv::Pickable(platform::GameObject& hit) {
    if (!GameControllerAdv::nextTurn || !hit.CompareTag("Player")) return nullptr;
    return world().Find(hit.name);  // nothing active by that name: nothing to flick
}

void HighlightSelectAdv::Released(const glm::vec3& f) {
    // From here Pickable refuses every hit, so the pawn can't be picked again until the controller
    // reopens the turn.
    GameControllerAdv::nextTurn = false;
    const float h = Flick::Volume(f);
    if (audioSource) {
        audioSource->SetVolume(h);
        audioSource->Play();
    }
    if (pawnObj) Flick::Apply(*pawnObj, f * kImpulse, h);
    StartSequence(HitTest());
}

platform::Sequence HighlightSelectAdv::HitTest() {
    // Taken before the wait, so a later change of pawnObj can't redirect the mark; tested after
    // it, since the pawn may be gone by then.
    platform::Handle<PawnControlPlayerAdv> pawn(
        pawnObj ? pawnObj->GetComponent<PawnControlPlayerAdv>() : nullptr);
    co_await platform::WaitSeconds(kHitTestDelay);
    if (pawn) pawn->isMove = true;
}
