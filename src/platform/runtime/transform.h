#pragma once
// Position, rotation and scale of a scene object, with a parent/child hierarchy.
//
// Axes: y is up, the table lies in x/z, an object's forward axis is its local +z.
// Euler angles are in degrees and follow one convention everywhere: the rotation is
// yaw(y) * pitch(x) * roll(z), applied to a vector roll first, then pitch, then yaw.
// Read-back gives each angle in [0, 360), so a yaw turned past 360 reads back small.
// Standing on end (pitch 90 or 270) yaw and roll turn about the same axis; read-back then
// gives the whole turn as yaw, with roll 0. So an object at x = 270, whose own z axis points
// up, turned about that axis by d degrees reads back a yaw d higher (the quest's doors and
// baffles rely on it; tests/quest holds the cases).
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

namespace platform {

class GameObject;

class Transform {
  public:
    explicit Transform(GameObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return owner_; }

    // Local values, relative to the parent (or the world for a root).
    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};

    // World values.
    glm::mat4 LocalToWorld() const;
    glm::vec3 position() const;
    void SetPosition(const glm::vec3& world);
    glm::quat rotation() const;
    void SetRotation(const glm::quat& world);
    /// World rotation as Euler angles in degrees, each in [0, 360).
    glm::vec3 eulerAngles() const;
    void SetEulerAngles(const glm::vec3& degrees);
    glm::vec3 localEulerAngles() const;
    void SetLocalEulerAngles(const glm::vec3& degrees);
    /// Scale accumulated over the parents (ignores shear).
    glm::vec3 lossyScale() const;

    glm::vec3 forward() const;  ///< world +z of this object
    glm::vec3 right() const;    ///< world +x
    glm::vec3 up() const;       ///< world +y

    /// Turns the object so that its forward axis points at `target` (world).
    void LookAt(const glm::vec3& target, const glm::vec3& worldUp = {0.0f, 1.0f, 0.0f});
    /// Rotates about a local axis by `degrees`.
    void RotateLocal(const glm::vec3& axis, float degrees);

    Transform* parent() const { return parent_; }
    const std::vector<Transform*>& children() const { return children_; }
    /// Re-parents; with `keepWorld` the world pose stays, otherwise the local values do.
    void SetParent(Transform* newParent, bool keepWorld = true);
    /// Moves this transform to the end of its parent's children: a UI object is then drawn
    /// over its siblings and hit before them.
    void SetAsLastSibling();
    /// Finds a descendant by a path of names ("A/B/C"), inactive ones included.
    Transform* Find(const std::string& path) const;

    static glm::quat EulerToQuat(const glm::vec3& degrees);
    static glm::vec3 QuatToEuler(const glm::quat& q);

  private:
    friend class World;
    GameObject& owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

}  // namespace platform
