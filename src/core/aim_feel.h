#pragma once
// The feel of aiming, shared by every aim control (the table modes' and the quest's): the
// finger is picked up over a pawn by a ray from the camera, the length of the drag sets the
// indicator's scale, the scale sets the tint and the strength, and the indicator, turned to
// face the finger, gives the direction of the shot, which goes the other way.
//
// Pure functions of their arguments (ObjectUnder reads the physics world); main thread only.
#include <glm/glm.hpp>

namespace platform {
class Camera;
class GameObject;
class Runtime;
}  // namespace platform

struct AimFeel {
    /// The factor that turns degrees of yaw into radians for the shot.
    static constexpr float kDegToRad = 0.017453292f;

    /// Indicator scale after a drag of `distance` world units: half a unit of scale per unit
    /// dragged on top of `minScale`, kept within `minScale`..`maxScale`.
    static float ScaleFor(float distance, float minScale, float maxScale);
    /// The indicator's tint at `scale`: red (1, 0, 0) blended towards green (0, 1, 0) by
    /// `maxScale` - `scale` kept within 0..1, so green is weak and red is full strength.
    static glm::vec4 TintFor(float scale, float maxScale);
    /// The grid a shot's direction (degrees) and strength (share of full) are snapped to.
    static constexpr double kYawStep = 0.05;
    static constexpr double kStrengthStep = 0.001;

    /// The shot of an indicator at `yawDegrees` (its Euler y), scaled to `scale`: away from the
    /// finger, (-k sin a, 0, -k cos a) with k = `scale` - `offset`, both snapped to the grid
    /// above. Multiply by the impulse.
    static glm::vec3 FlickVector(float yawDegrees, float scale, float offset);
    /// The scene object of the first collider under the screen point (triggers are looked
    /// through); null when the ray hits nothing.
    static platform::GameObject* ObjectUnder(platform::Runtime& runtime,
                                             const platform::Camera& camera,
                                             const glm::vec2& pointer);
};
