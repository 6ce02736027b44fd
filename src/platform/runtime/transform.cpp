/*
 * Keeps a tree of poses and converts between local and world values. Local position, rotation and
 * scale are what is stored; a world value is worked out on each call by recursing through the
 * parents, so no cache can go stale and the cost grows with depth. World setters go the other way,
 * undoing the parent's pose and writing the local fields. Euler angles exist only at the interface
 * and pass through quaternions. The parent and child links mirror each other and must change
 * together.
 */
#include "platform/runtime/transform.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "platform/runtime/game_object.h"

namespace platform {
namespace {

// Brings an angle into [0, 360): -90 gives 270 and 725 gives 5.
float Wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    // fmod can hand back 360 - tiny, which rounds to 360 in float: fold it to 0.
    if (d >= 360.0f) d = 0.0f;
    return d;
}

}  // namespace

glm::quat Transform::EulerToQuat(const glm::vec3& degrees) {
    glm::vec3 r = glm::radians(degrees);
    glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    // The rightmost factor acts on a vector first, so this order is what QuatToEuler has to take
    // apart.
    return qy * qx * qz;
}

glm::vec3 Transform::QuatToEuler(const glm::quat& qIn) {
    // Inverse of yaw * pitch * roll: R = Ry Rx Rz, so R[2][1] (row 1, col 2 in math terms)
    // carries -sin(pitch). glm matrices are column-major: m[col][row].
    glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
    float sinPitch = -m[2][1];
    // Rounding can push the value just past 1, where asin would return NaN.
    sinPitch = std::clamp(sinPitch, -1.0f, 1.0f);
    // asin gives only -90 to 90, so a steeper pitch reads back as another triple for the same
    // rotation: (100, 0, 0) returns as (80, 180, 180).
    float pitch = std::asin(sinPitch);
    float yaw, roll;
    // The limit lies about 0.26 degrees from vertical. Closer than that, cos(pitch) nearly
    // vanishes and both arguments of each atan2 below shrink towards zero.
    if (std::abs(sinPitch) < 0.99999f) {
        yaw = std::atan2(m[2][0], m[2][2]);
        roll = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: yaw and roll turn about the same axis; put it all in yaw.
        yaw = std::atan2(-m[0][2], m[0][0]);
        roll = 0.0f;
    }
    return {Wrap360(glm::degrees(pitch)), Wrap360(glm::degrees(yaw)), Wrap360(glm::degrees(roll))};
}

glm::mat4 Transform::LocalToWorld() const {
    // Scale acts first, then rotation, then translation, so an object's own scale never stretches
    // its position.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition) *
                      glm::mat4_cast(localRotation) * glm::scale(glm::mat4(1.0f), localScale);
    return parent_ ? parent_->LocalToWorld() * local : local;
}

glm::vec3 Transform::position() const {
    // The parent's whole matrix applies, scale included: local (1, 0, 0) under an unrotated parent
    // at (10, 0, 0) with scale 2 is at (12, 0, 0).
    return parent_ ? glm::vec3(parent_->LocalToWorld() * glm::vec4(localPosition, 1.0f))
                   : localPosition;
}

void Transform::SetPosition(const glm::vec3& world) {
    localPosition =
        parent_ ? glm::vec3(glm::inverse(parent_->LocalToWorld()) * glm::vec4(world, 1.0f)) : world;
}

glm::quat Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation : localRotation;
}

void Transform::SetRotation(const glm::quat& world) {
    // World is parent * local, so the parent's inverse has to stand on the left.
    localRotation = parent_ ? glm::inverse(parent_->rotation()) * world : world;
}

glm::vec3 Transform::eulerAngles() const {
    return QuatToEuler(rotation());
}
void Transform::SetEulerAngles(const glm::vec3& degrees) {
    SetRotation(EulerToQuat(degrees));
}
glm::vec3 Transform::localEulerAngles() const {
    return QuatToEuler(localRotation);
}
void Transform::SetLocalEulerAngles(const glm::vec3& degrees) {
    localRotation = EulerToQuat(degrees);
}

glm::vec3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale : localScale;
}

glm::vec3 Transform::forward() const {
    return rotation() * glm::vec3(0, 0, 1);
}
glm::vec3 Transform::right() const {
    return rotation() * glm::vec3(1, 0, 0);
}
glm::vec3 Transform::up() const {
    return rotation() * glm::vec3(0, 1, 0);
}

void Transform::LookAt(const glm::vec3& target, const glm::vec3& worldUp) {
    glm::vec3 dir = target - position();
    // A target within a millionth of a unit gives no direction to normalize, so the rotation stays
    // as it was.
    if (glm::dot(dir, dir) < 1e-12f) return;
    dir = glm::normalize(dir);
    glm::vec3 upAxis = worldUp;
    // Nearly parallel vectors have a cross product close to zero, which cannot give a right axis.
    // With the default up this happens for targets straight above or below.
    if (std::abs(glm::dot(dir, glm::normalize(upAxis))) > 0.9999f) upAxis = {0, 0, 1};
    // Columns of the rotation are the object's right, up and forward in world space.
    glm::vec3 right = glm::normalize(glm::cross(upAxis, dir));
    glm::vec3 up = glm::cross(dir, right);
    SetRotation(glm::quat_cast(glm::mat3(right, up, dir)));
}

void Transform::RotateLocal(const glm::vec3& axis, float degrees) {
    // Multiplying on the right turns about the object's own axis; on the left it would be the
    // parent's. The axis may have any length but zero.
    localRotation = localRotation * glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

void Transform::SetParent(Transform* newParent, bool keepWorld) {
    if (newParent == parent_) return;
    for (Transform* p = newParent; p; p = p->parent_)
        if (p == this) return;  // refusing a cycle keeps the hierarchy a tree
    // The world pose must be read while the old parent is still linked.
    glm::vec3 pos = position();
    glm::quat rot = rotation();
    glm::vec3 scale = lossyScale();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorld) {
        SetPosition(pos);
        SetRotation(rot);
        glm::vec3 parentScale = parent_ ? parent_->lossyScale() : glm::vec3(1.0f);
        // World scale 1 under a parent of scale 2 becomes local scale 0.5.
        localScale = scale / parentScale;
    }
}

void Transform::SetAsLastSibling() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    siblings.push_back(this);
}

Transform* Transform::Find(const std::string& path) const {
    const Transform* at = this;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        // The first child with the name is followed and there is no backtracking, so a later
        // sibling of the same name is not searched even if it holds the rest of the path.
        for (Transform* c : at->children_)
            if (c->gameObject().name == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(at);
}

}  // namespace platform
