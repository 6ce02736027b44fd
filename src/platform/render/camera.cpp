#include "platform/render/camera.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"

namespace platform {

float Camera::aspect() const {
    if (aspectOverride > 0.0f) return aspectOverride;
    return runtime().screen().aspect();
}

glm::vec2 Camera::pixelSize() const {
    const Screen& s = runtime().screen();
    return {static_cast<float>(std::max(s.width, 1)), static_cast<float>(std::max(s.height, 1))};
}

glm::mat4 Camera::ViewMatrix() const {
    // The world frame is read with x right, y up and z into the screen; eye space looks
    // down -z. Undoing the camera's pose and flipping z bridges the two. The flip mirrors
    // triangle winding, which is why the renderer treats clockwise faces as front faces.
    const Transform& t = transform();
    glm::mat4 rotation = glm::mat4_cast(glm::conjugate(glm::normalize(t.rotation())));
    glm::mat4 view = rotation * glm::translate(glm::mat4(1.0f), -t.position());
    return glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * view;
}

glm::mat4 Camera::ProjectionMatrix() const {
    float a = aspect();
    if (orthographic) {
        float h = orthographicSize;
        return glm::ortho(-h * a, h * a, -h, h, nearClipPlane, farClipPlane);
    }
    return glm::perspective(glm::radians(fieldOfView), a, nearClipPlane, farClipPlane);
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    const Transform& t = transform();
    glm::quat inv = glm::conjugate(glm::normalize(t.rotation()));
    glm::vec3 local = inv * (world - t.position());  // x right, y up, z forward
    float depth = local.z;
    glm::vec2 ndc;
    if (orthographic) {
        ndc = {local.x / (orthographicSize * aspect()), local.y / orthographicSize};
    } else {
        float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
        // A point in the camera's own plane has no image; keep the numbers finite.
        float d = std::abs(depth) < 1e-7f ? std::copysign(1e-7f, depth) : depth;
        ndc = {local.x / (d * tanHalf * aspect()), local.y / (d * tanHalf)};
    }
    glm::vec2 size = pixelSize();
    return {(ndc.x * 0.5f + 0.5f) * size.x, (0.5f - ndc.y * 0.5f) * size.y, depth};
}

glm::vec3 Camera::ViewPoint(float ndcX, float ndcY, float depth) const {
    glm::vec3 local;
    if (orthographic) {
        local = {ndcX * orthographicSize * aspect(), ndcY * orthographicSize, depth};
    } else {
        float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
        local = {ndcX * depth * tanHalf * aspect(), ndcY * depth * tanHalf, depth};
    }
    const Transform& t = transform();
    return t.position() + glm::normalize(t.rotation()) * local;
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
    glm::vec2 size = pixelSize();
    return ViewPoint(screen.x / size.x * 2.0f - 1.0f, 1.0f - screen.y / size.y * 2.0f, screen.z);
}

Ray Camera::ScreenPointToRay(const glm::vec2& screen) const {
    glm::vec3 nearPoint = ScreenToWorldPoint({screen, nearClipPlane});
    glm::vec3 farPoint = ScreenToWorldPoint({screen, farClipPlane});
    return {nearPoint, glm::normalize(farPoint - nearPoint)};
}

Camera* Camera::Main(World& world) {
    Camera* first = nullptr;
    for (Camera* c : world.FindObjectsOfType<Camera>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->gameObject().CompareTag("MainCamera")) return c;
        if (!first) first = c;
    }
    return first;
}

}  // namespace platform
