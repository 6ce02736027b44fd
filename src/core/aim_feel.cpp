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
    // The drag reaches here through the screen, and its last bits depend on how the camera
    // frames the board (they differ between two shapes of window). Snapped to a grid far
    // finer than a finger (a pixel of a full-strength drag on a 1280x720 screen is some 0.4 degrees
    // and 0.7 % of the strength), the same drag on the board is the same shot whatever the camera,
    // so a replayed flick plays out alike on every screen.
    long steps =
        std::lround(static_cast<double>(yawDegrees) / kYawStep) % std::lround(360.0 / kYawStep);
    if (steps < 0) steps += std::lround(360.0 / kYawStep);
    const double a = static_cast<double>(steps) * kYawStep * (3.14159265358979323846 / 180.0);
    const float k =
        static_cast<float>(std::round((scale - offset) / kStrengthStep) * kStrengthStep);
    return {-k * static_cast<float>(std::sin(a)), 0.0f, -k * static_cast<float>(std::cos(a))};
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
