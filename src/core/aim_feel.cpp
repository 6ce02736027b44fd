/*
 * Turns a drag length into an indicator scale, and that scale into a tint and, with the yaw, a
 * shot vector; a separate ray query finds what is under the pointer. Nothing is kept between
 * calls, so the caller carries the scale from step to step.
 */
#include "core/aim_feel.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"

float AimFeel::ScaleFor(float distance, float minScale, float maxScale) {
    // With limits 1 and 3, a drag of 1 gives 1.5 and 4 or more gives 3.
    return std::clamp(distance * 0.5f + minScale, minScale, maxScale);
}

glm::vec4 AimFeel::TintFor(float scale, float maxScale) {
    const float t = std::clamp(maxScale - scale, 0.0f, 1.0f);
    const glm::vec4 red(1, 0, 0, 1), green(0, 1, 0, 1);
    return red + (green - red) * t;
}

glm::vec3 AimFeel::FlickVector(float yawDegrees, float scale, float offset) {
    const float a = yawDegrees * kDegToRad;
    const float k = scale - offset;
    return {-k * std::sin(a), 0.0f, -k * std::cos(a)};
}

platform::GameObject* AimFeel::ObjectUnder(platform::Runtime& runtime,
                                           const platform::Camera& camera,
                                           const glm::vec2& pointer) {
    platform::Physics* physics = runtime.services().physics;
    if (!physics) return nullptr;
    const platform::Ray ray = camera.ScreenPointToRay(pointer);
    auto hit = physics->Raycast(ray.origin, ray.direction);
    return hit ? hit->gameObject : nullptr;
}
