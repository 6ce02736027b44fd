#include "core/camera_fit.h"

#include <cmath>

#include "platform/runtime/game_object.h"

float ZCamera::CalcVertivalFOV(float hFOVInDeg, float aspectRatio) {
    float hFOVInRads = hFOVInDeg * 0.017453292f;
    float vFOVInRads = 2.0f * std::atan(std::tan(hFOVInRads * 0.5f) / aspectRatio);
    return vFOVInRads * 57.29578f;
}

void ZCamera::Fit() {
    if (!camera_) return;
    fittedAspect_ = camera_->aspect();
    camera_->fieldOfView = CalcVertivalFOV(fov, fittedAspect_);
}

void ZCamera::Start() {
    camera_ = gameObject().GetComponent<platform::Camera>();
    Fit();
}

void ZCamera::LateUpdate() {
    if (camera_ && camera_->aspect() != fittedAspect_) Fit();
}
