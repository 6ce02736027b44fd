#include "core/camera_fit.h"

#include <cmath>

#include "platform/runtime/game_object.h"

float ZCamera::CalcVertivalFOV(float hFOVInDeg, float aspectRatio) {
    float hFOVInRads = hFOVInDeg * 0.017453292f;
    float vFOVInRads = 2.0f * std::atan(std::tan(hFOVInRads * 0.5f) / aspectRatio);
    return vFOVInRads * 57.29578f;
}

void ZCamera::Fit() {
    auto* cam = gameObject().GetComponent<platform::Camera>();
    if (!cam) return;
    fittedAspect_ = cam->aspect();
    cam->fieldOfView = CalcVertivalFOV(fov, fittedAspect_);
}

void ZCamera::Start() {
    Fit();
}

void ZCamera::LateUpdate() {
    auto* cam = gameObject().GetComponent<platform::Camera>();
    if (cam && cam->aspect() != fittedAspect_) Fit();
}
