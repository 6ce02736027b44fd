#include "quest/aim.h"

#include <algorithm>
#include <cmath>

#include "core/aim_feel.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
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
    map(radar);
    map(pawnObj);
    map(mCamera);
    map(audioSource);
    map(m_Renderer);
}

void HighlightSelectAdv::Update() {
    platform::Input* input = runtime().services().input;
    if (!input || !mCamera || !radar) return;
    if (input->pointerHeld()) {
        const glm::vec2 pointer = input->pointerPosition();
        if (GameControllerAdv::nextTurn)
            if (platform::GameObject* hit =
                    AimFeel::PickTagged(runtime(), *mCamera, pointer, "Player"))
                Pick(*hit, pointer);
        if (selected) Drag(pointer);
    }
    if (selected && input->pointerReleased()) Release();
}

void HighlightSelectAdv::Pick(platform::GameObject& hit, const glm::vec2& pointer) {
    platform::GameObject* pawn = world().Find(hit.name);
    platform::Camera* main = platform::Camera::Main(world());
    if (!pawn || !main) return;  // nothing active by that name to flick
    const glm::vec3 at = hit.transform().position();
    const glm::vec3 r = radar->position();
    radar->SetPosition({at.x, r.y, at.z});
    selected = true;
    screenSpace = main->WorldToScreenPoint(at);
    vView = startPos = main->ScreenToWorldPoint({pointer.x, pointer.y, screenSpace.z});
    pawnObj = pawn;
}

void HighlightSelectAdv::Drag(const glm::vec2& pointer) {
    platform::Camera* main = platform::Camera::Main(world());
    if (!main) return;
    vView = main->ScreenToWorldPoint({pointer.x, pointer.y, screenSpace.z});
    distance = glm::length(vView - startPos);
    scale = AimFeel::ScaleFor(distance, minScale, maxScale);
    radar->localScale = glm::vec3(scale);
    if (m_Renderer) m_Renderer->material().SetColor("_Color", AimFeel::TintFor(scale, maxScale));
    const glm::vec3 r = radar->position();
    radar->LookAt({vView.x, r.y, vView.z});
}

void HighlightSelectAdv::Release() {
    selected = false;
    GameControllerAdv::nextTurn = false;
    const glm::vec3 r = radar->position();
    radar->SetPosition({kParkedX, r.y, r.z});
    radar->localScale = glm::vec3(1.0f);
    if (m_Renderer) m_Renderer->material().SetColor("_Color", glm::vec4(1.0f));
    const glm::vec3 f = AimFeel::FlickVector(radar->eulerAngles().y, scale, kStrengthOffset);
    platform::AudioSourceComponent* pawnSound = nullptr;
    if (pawnObj) {
        if (auto* body = pawnObj->GetComponent<platform::Rigidbody>())
            body->AddForce(f * kImpulse, platform::ForceMode::Impulse);
        pawnSound = pawnObj->GetComponent<platform::AudioSourceComponent>();
    }
    const float h = std::max(std::abs(f.x), std::abs(f.z));
    if (pawnSound) pawnSound->SetVolume(h);
    if (audioSource) {
        audioSource->SetVolume(h);
        audioSource->Play();
    }
    if (pawnSound) pawnSound->Play();
    StartSequence(HitTest());
}

platform::Sequence HighlightSelectAdv::HitTest() {
    platform::Handle<PawnControlPlayerAdv> pawn(
        pawnObj ? pawnObj->GetComponent<PawnControlPlayerAdv>() : nullptr);
    co_await platform::WaitSeconds(kHitTestDelay);
    if (pawn) pawn->isMove = true;
}
