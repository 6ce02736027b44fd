#pragma once
// The camera that the scene is drawn through, and the conversions between the world and
// the screen that picking and aiming rely on.
//
// Conventions:
//   - The camera looks along its transform's forward axis (+z), with its +y up on screen and
//     its +x to the right (see transform.h for the axes).
//   - Screen points are in drawable pixels of runtime().screen(), origin at the TOP LEFT,
//     y growing downwards: the same convention as the pointer input and the overlay.
//   - A screen point's z is its depth: the distance from the camera along its forward axis
//     (not along the ray), in world units.
// The math only reads the transform and the screen size, so it is exact with the null
// renderer too: headless runs pick and aim the same as windowed ones.
#include <glm/glm.hpp>

#include "platform/runtime/component.h"

namespace platform {

class World;

/// A half line in world space; `direction` has unit length.
struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Behaviour<Camera> {
  public:
    /// Vertical field of view in degrees (perspective cameras).
    float fieldOfView = 60.0f;
    /// Width over height; 0 takes it from runtime().screen() at every use, so a resized
    /// window is picked up without anyone telling the camera.
    float aspectOverride = 0.0f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    /// Orthographic cameras see a box `orthographicSize` tall above and below the centre.
    bool orthographic = false;
    float orthographicSize = 5.0f;
    /// Colour of the background where nothing is drawn (straight alpha, sRGB).
    glm::vec4 clearColor{0.08f, 0.09f, 0.10f, 1.0f};
    /// How much the frame darkens towards its corners, 0 (none) to 1 (corners black). A
    /// gentle vignette keeps the eye on the board.
    float vignette = 0.0f;

    const char* TypeName() const override { return "Camera"; }

    float aspect() const;
    /// Size in pixels of what the camera draws into (runtime().screen()).
    glm::vec2 pixelSize() const;

    /// World to camera space (OpenGL eye space: the camera looks down its -z there).
    glm::mat4 ViewMatrix() const;
    /// Camera space to clip space (OpenGL conventions, depth -1..1).
    glm::mat4 ProjectionMatrix() const;

    /// x, y in pixels (top left origin), z the depth along the forward axis. Points behind
    /// the camera get a negative z, and their x, y are mirrored as a projection makes them.
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    /// The world point seen at pixel (x, y) at depth z (the inverse of WorldToScreenPoint).
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    /// The ray from the near plane through a pixel, pointing away from the camera.
    Ray ScreenPointToRay(const glm::vec2& screen) const;

    /// The first active and enabled camera tagged "MainCamera", else the first active and
    /// enabled camera, else null.
    static Camera* Main(World& world);

  private:
    // The point at `depth` seen through normalised device coordinates (ndcX, ndcY).
    glm::vec3 ViewPoint(float ndcX, float ndcY, float depth) const;
};

}  // namespace platform
