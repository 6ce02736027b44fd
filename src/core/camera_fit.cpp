#include "core/camera_fit.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/game_object.h"

float ZCamera::CalcVertivalFOV(float hFOVInDeg, float aspectRatio) {
    float hFOVInRads = hFOVInDeg * 0.017453292f;
    float vFOVInRads = 2.0f * std::atan(std::tan(hFOVInRads * 0.5f) / aspectRatio);
    return vFOVInRads * 57.29578f;
}

float ZCamera::FittedVerticalFOV(float hFOVInDeg, float aspectRatio) {
    // Fitting the width alone would make the vertical angle shrink without end as the screen
    // widens; beyond 16:9 the height is what must fit.
    return std::max(CalcVertivalFOV(hFOVInDeg, aspectRatio),
                    CalcVertivalFOV(hFOVInDeg, kWidestAspect));
}

void ZCamera::Fit() {
    if (!camera_) return;
    fittedAspect_ = camera_->aspect();
    camera_->fieldOfView = FittedVerticalFOV(fov, fittedAspect_);
}

void ZCamera::Start() {
    camera_ = gameObject().GetComponent<platform::Camera>();
    Fit();
}

void ZCamera::LateUpdate() {
    if (camera_ && camera_->aspect() != fittedAspect_) Fit();
}
