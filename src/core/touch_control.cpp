#include "core/touch_control.h"

#include <algorithm>
#include <cmath>

#include "core/aim_feel.h"
#include "core/controller.h"
#include "core/globals.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"

void ZTouchControl::Start() {
    audioSource = gameObject().GetComponent<platform::AudioSourceComponent>();
    m_Renderer = gameObject().GetComponent<platform::MeshRenderer>();
    m_Camera = platform::Camera::Main(world());
}

void ZTouchControl::RemapRefs(const platform::RefMap& map) {
    map(pawnObj);
    map(audioSource);
    map(m_Renderer);
    map(m_Camera);
}

void ZTouchControl::Update() {
    platform::Input* input = runtime().services().input;
    if (!input || !m_Camera) return;
    if (input->pointerHeld()) {
        const glm::vec2 pointer = input->pointerPosition();
        if (!selected && ZGlobals::nextTurn) {
            if (platform::GameObject* hit =
                    AimFeel::PickTagged(runtime(), *m_Camera, pointer, "Player"))
                Pick(*hit);
        }
        if (selected) Aim(pointer);
    }
    if (selected && input->pointerReleased()) Release();
}

void ZTouchControl::Pick(platform::GameObject& hit) {
    glm::vec3 pawnPos = hit.transform().position();
    glm::vec3 p = transform().position();
    transform().SetPosition({pawnPos.x, p.y, pawnPos.z});
    selected = true;
    screenSpace = m_Camera->WorldToScreenPoint(pawnPos);
    glm::vec2 pointer = runtime().services().input->pointerPosition();
    vView = startPos = m_Camera->ScreenToWorldPoint({pointer.x, pointer.y, screenSpace.z});
    pawnObj = world().Find(hit.name);
    if (!pawnObj) {
        selected = false;  // the pawn hit has no active object by its name to flick
        return;
    }
    if (ZGlobals::playerCount == 0) {
        ZGlobals::playerCount = 1;
        pawnName = pawnObj->name;
    }
    if (pawnName != pawnObj->name) ZGlobals::playerCount = 2;
}

void ZTouchControl::Aim(const glm::vec2& pointer) {
    vView = m_Camera->ScreenToWorldPoint({pointer.x, pointer.y, screenSpace.z});
    distance = glm::length(vView - startPos);
    scale = AimFeel::ScaleFor(distance, minScale, maxScale);
    transform().localScale = {scale, 1.0f, scale};
    if (m_Renderer) m_Renderer->material().SetColor("_Color", AimFeel::TintFor(scale, maxScale));
    glm::vec3 p = transform().position();
    transform().LookAt({vView.x, p.y, vView.z});
}

void ZTouchControl::Release() {
    selected = false;
    glm::vec3 p = transform().position();
    transform().SetPosition({kParkedX, p.y, p.z});
    transform().localScale = glm::vec3(1.0f);
    if (m_Renderer) m_Renderer->material().SetColor("_Color", glm::vec4(1.0f));
    const glm::vec3 v = AimFeel::FlickVector(transform().eulerAngles().y, scale, kStrengthOffset);
    if (pawnObj) {
        if (auto* body = pawnObj->GetComponent<platform::Rigidbody>())
            body->AddForce(v * kMaxImpulse, platform::ForceMode::Impulse);
    }
    float h = std::max(std::abs(v.x), std::abs(v.z));
    if (pawnObj) {
        if (auto* pawnSound = pawnObj->GetComponent<platform::AudioSourceComponent>()) {
            pawnSound->SetVolume(h);
            pawnSound->Play();
        }
    }
    if (audioSource) {
        audioSource->SetVolume(h);
        audioSource->Play();
    }
    if (ZGlobals::controller) ZGlobals::controller->PlayerTurned();
}
