#pragma once
// Colliders: the shapes that the physics world sees, and what a contact tells the game.
//
// Which body a collider belongs to:
//   - with an enabled Rigidbody on the same object, every non-trigger collider of the object
//     becomes part of that one body (a compound when there are several, or a centre offset);
//   - without one, the collider is static: it stays where its transform is. A scene may move
//     it (it is re-read every step and wakes the bodies sleeping in its way), but it pushes
//     nothing as it goes - use a kinematic Rigidbody for anything that moves into pawns;
//   - a trigger (isTrigger) is always a body of its own that only reports overlaps; it
//     follows its transform and never pushes.
// Colliders on child objects do not join a parent's Rigidbody.
//
// Shape fields (size, radius, center, material, isTrigger...) and the transform's lossyScale
// are read when the body is built: at the first physics step or query after the collider is
// enabled. Set them right after AddComponent; to change them later call Refresh(). A change
// of the object's scale is noticed on its own.
//
// Without a Physics in runtime().services() colliders do nothing.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "platform/physics/physic_material.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/component.h"

namespace platform {

class Physics;
class Rigidbody;
struct PhysicsBody;

/// What a physics component knows of the world it is in. Copies (Instantiate) start
/// unlinked, so a copy gets Bullet objects of its own when it is enabled.
struct PhysicsLink {
    Physics* physics = nullptr;   ///< set while enabled on an active object with a Physics
    PhysicsBody* body = nullptr;  ///< the Bullet body it is part of, once built
    bool dirty = false;           ///< waiting in the physics' rebuild list
    PhysicsLink() = default;
    PhysicsLink(const PhysicsLink&) {}
    PhysicsLink& operator=(const PhysicsLink&) { return *this; }
};

/// One contact that began in the last physics step, as seen by one of the two objects: the
/// fields describe the OTHER object.
struct Collision {
    GameObject* gameObject = nullptr;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  ///< null when the other collider is static
    /// The other body's velocity minus this one's, just before the step in which they met
    /// (a pawn falling onto the board at 5 units/s sees (0, +5, 0)). Units per second.
    glm::vec3 relativeVelocity{0.0f};
    /// Where they touched, in world space.
    glm::vec3 point{0.0f};
};

class Collider : public Component {
  public:
    enum class Shape { Box, Sphere, Cylinder, Mesh };

    /// Reports overlaps (OnTriggerEnter/Exit) instead of colliding.
    bool isTrigger = false;
    /// Offset of the shape from the object's origin, in the object's local (scaled) space.
    glm::vec3 center{0.0f};
    /// A Rigidbody with several colliders uses the first collider's material for all.
    PhysicMaterial material = tuning::kDefaultMaterial;

    Shape shape() const { return shape_; }
    /// The enabled Rigidbody on this collider's object, if any.
    Rigidbody* attachedRigidbody() const;
    /// Rebuilds the body from the current field values (next step or query).
    void Refresh();

    void OnEnable() override;
    void OnDisable() override;

    ~Collider() override;

  protected:
    explicit Collider(Shape s) : shape_(s) {}
    Collider(const Collider&) = default;

  private:
    friend class Physics;
    Shape shape_;
    PhysicsLink link_;
};

/// A box of `size` (local units, before scale) around `center`.
class BoxCollider : public Behaviour<BoxCollider, Collider> {
  public:
    BoxCollider() : Behaviour(Shape::Box) {}
    explicit BoxCollider(const glm::vec3& boxSize) : Behaviour(Shape::Box), size(boxSize) {}
    glm::vec3 size{1.0f};
    const char* TypeName() const override { return "BoxCollider"; }
};

/// A sphere; a non-uniform scale uses its largest axis.
class SphereCollider : public Behaviour<SphereCollider, Collider> {
  public:
    SphereCollider() : Behaviour(Shape::Sphere) {}
    explicit SphereCollider(float r) : Behaviour(Shape::Sphere), radius(r) {}
    float radius = 0.5f;
    const char* TypeName() const override { return "SphereCollider"; }
};

/// An upright cylinder along the local y axis (pawns): `height` is the full height; the
/// radius scales with the larger of the x and z scales.
class CylinderCollider : public Behaviour<CylinderCollider, Collider> {
  public:
    CylinderCollider() : Behaviour(Shape::Cylinder) {}
    CylinderCollider(float r, float h) : Behaviour(Shape::Cylinder), radius(r), height(h) {}
    float radius = tuning::kPawnRadius;
    float height = tuning::kPawnHeight;
    const char* TypeName() const override { return "CylinderCollider"; }
};

/// A triangle mesh, for static scenery (and kinematic parts); a dynamic Rigidbody leaves it
/// out with a warning, as Bullet cannot collide moving concave meshes. `indices` holds three
/// entries per triangle into `vertices` (local space, before scale and `center`).
class MeshCollider : public Behaviour<MeshCollider, Collider> {
  public:
    MeshCollider() : Behaviour(Shape::Mesh) {}
    std::vector<glm::vec3> vertices;
    std::vector<std::uint32_t> indices;
    const char* TypeName() const override { return "MeshCollider"; }
};

}  // namespace platform
