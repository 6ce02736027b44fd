#pragma once
// Inside the physics facility only: one Bullet collision object and what it stands for.
// Game code never sees this; it talks to Rigidbody and the colliders.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

namespace platform {

class GameObject;
class Rigidbody;
class Collider;

struct PhysicsBody {
    enum class Kind { Dynamic, Kinematic, Static, Trigger };

    std::uint32_t serial = 0;  // unique per Physics, in creation order
    Kind kind = Kind::Static;
    GameObject* object = nullptr;
    Rigidbody* rigidbody = nullptr;    // the body's own Rigidbody (Dynamic, Kinematic)
    std::vector<Collider*> colliders;  // compound child i is colliders[i]
    bool compound = false;
    bool hasMesh = false;

    // Bullet objects, owned, each declared after what it uses, so that it goes first.
    std::vector<std::vector<btVector3>> meshVertices;
    std::vector<std::vector<int>> meshIndices;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;  // root shape last
    std::unique_ptr<btRigidBody> body;

    // Pose of the object as last written to or read from its Transform (world space), so a
    // change made by the game is noticed; the collider offset for single static shapes.
    glm::vec3 syncedPosition{0.0f};
    glm::quat syncedRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 syncedScale{1.0f};
    btTransform offset = btTransform::getIdentity();
    // The velocity before the last step, for Collision::relativeVelocity.
    glm::vec3 velocityBefore{0.0f};
    // Steps a kinematic body stays awake though it stands still: just (re)entered the world,
    // it must meet what it overlaps before it sleeps (two sleepers never meet in Bullet).
    int wakeSteps = 0;

    btRigidBody* rigid() const { return body.get(); }
    bool moving() const { return kind == Kind::Dynamic || kind == Kind::Kinematic; }
};

inline btVector3 ToBt(const glm::vec3& v) {
    return {v.x, v.y, v.z};
}
inline btQuaternion ToBt(const glm::quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline glm::vec3 ToGlm(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline glm::quat ToGlm(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

}  // namespace platform
