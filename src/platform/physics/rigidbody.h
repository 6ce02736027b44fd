#pragma once
// A rigid body: makes its object's colliders move under gravity, forces and contacts.
//
// Units: mass in mass units (a pawn weighs tuning::kPawnMass), velocities in units per
// second, angular velocities in radians per second, forces in mass x units / s^2.
//
// Dynamic bodies (the default) are moved by the physics: after every step their pose is
// written into the object's Transform. Setting the Transform of a dynamic body yourself is
// a teleport: the body is placed there before the next step and keeps its velocity.
//
// Kinematic bodies (SetKinematic(true)) are moved by the game: every step the body goes to
// where the Transform is, with the speed that takes it there in one step, so a door turned
// a few degrees per frame shoves the pawns in its way. Forces and impulses do not move it.
//
// Rest: a body that stays slower than the sleeping thresholds (tuning.h) for a moment falls
// asleep and then reports velocity() and angularVelocity() as exactly 0. Anything that
// changes its motion (a non-zero force, impulse, torque or a new velocity) wakes it first.
//
// Settings (mass, kinematic, gravity, damping) apply at once and are kept while the body is
// out of the world (object inactive). Motion (velocities, forces, impulses) needs the body:
// right after AddComponent or Instantiate it is built on the spot; on an inactive object
// the call is ignored and velocity reads 0. Without a Physics in runtime().services() the
// component does nothing: motion reads as 0 and every call is ignored, silently.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/physics/collider.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/component.h"

class btRigidBody;

namespace platform {

enum class ForceMode {
    Force,          ///< a force applied over the next physics step (mass x units/s^2)
    Acceleration,   ///< the same, without regard to mass (units/s^2)
    Impulse,        ///< an instant change of momentum (mass x units/s)
    VelocityChange  ///< an instant change of velocity (units/s), without regard to mass
};

class Rigidbody : public Behaviour<Rigidbody> {
  public:
    Rigidbody() = default;
    explicit Rigidbody(float bodyMass) : mass_(bodyMass) {}
    /// A copy takes the settings, not the motion: it starts at rest.
    Rigidbody(const Rigidbody& other)
        : Behaviour(other),
          mass_(other.mass_),
          kinematic_(other.kinematic_),
          useGravity_(other.useGravity_),
          linearDamping_(other.linearDamping_),
          angularDamping_(other.angularDamping_) {}
    ~Rigidbody() override;

    const char* TypeName() const override { return "Rigidbody"; }

    float mass() const { return mass_; }
    void SetMass(float mass);
    bool isKinematic() const { return kinematic_; }
    /// Turning kinematic stops the body (velocity 0); turning dynamic again starts it at rest.
    void SetKinematic(bool kinematic);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool useGravity);
    float linearDamping() const { return linearDamping_; }
    float angularDamping() const { return angularDamping_; }
    void SetDamping(float linear, float angular);

    glm::vec3 velocity() const;
    void SetVelocity(const glm::vec3& velocity);
    glm::vec3 angularVelocity() const;
    void SetAngularVelocity(const glm::vec3& velocity);

    /// At the body's centre of mass (the object's origin). Ignored for kinematic bodies.
    void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    void AddTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);

    void WakeUp();
    /// Puts the body to sleep now, at rest (velocity exactly 0) where it is, until something
    /// touches or pushes it. For pawns just placed on the board: left alone, a body settles
    /// for about a second with tiny non-zero speeds before it sleeps by itself.
    void Sleep();
    /// True while Bullet has the body asleep (also for a body not in the world).
    bool IsSleeping() const;

    /// Kinematic bodies: where to be after the next step (world space). The same as setting
    /// the Transform, which is what the body follows; on a dynamic body it is a teleport.
    void MovePosition(const glm::vec3& position);
    void MoveRotation(const glm::quat& rotation);

    void OnEnable() override;
    void OnDisable() override;

  private:
    friend class Physics;
    btRigidBody* Live() const;  // the Bullet body, built if it is due; null without one

    float mass_ = tuning::kDefaultMass;
    bool kinematic_ = false;
    bool useGravity_ = true;
    float linearDamping_ = tuning::kLinearDamping;
    float angularDamping_ = tuning::kAngularDamping;
    PhysicsLink link_;
    // Motion carried over while the body is rebuilt (a collider added or removed).
    glm::vec3 carriedVelocity_{0.0f};
    glm::vec3 carriedAngular_{0.0f};
};

}  // namespace platform
