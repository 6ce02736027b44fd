#pragma once
// The physics facility: one Bullet world for the running scene, stepped at the runtime's
// fixed rate, with contact and trigger events and ray queries.
//
// Set-up: the app owns a Physics and calls Attach(runtime), which adds it to the runtime's
// subsystems and sets runtime.services().physics. Components (Rigidbody, the colliders)
// find it there when they are enabled (a component enabled before that stays out until it
// is enabled again); without it they do nothing. Destroy the Physics before its Runtime
// (declare it after), or Detach it first: both hold pointers to each other.
// Cost: about 3% on top of Bullet's own step (bench/physics_step.cpp).
//
// Each scene gets a fresh btDiscreteDynamicsWorld (SceneLoading): Bullet is bit-for-bit
// repeatable only from a fresh world, so a restarted level plays exactly like the first try.
// Objects kept across the load get new bodies in the new world, at rest.
//
// One fixed step (FixedStep, called by the runtime after every FixedUpdate):
//   1. bodies due to be built or rebuilt are built (in the order their components were
//      enabled, so the world is the same on every run);
//   2. transforms go into Bullet: kinematic bodies and static colliders follow their
//      Transform, a dynamic body whose Transform the game changed is teleported;
//   3. exactly one Bullet step of `dt` seconds;
//   4. dynamic bodies' poses go back into their Transforms;
//   5. contact and trigger events are found by comparing Bullet's contact manifolds with
//      the previous step, then delivered on this thread, sorted by the two objects' ids
//      (lower first), each to the lower-id object's components, then to the other's:
//        OnCollisionEnter(Collision)  a contact began: the pair's first point at zero
//                                     distance or closer, or one the solver pushed on. It
//                                     ends only when the pair has no contact points left,
//                                     so a pawn jittering on the board does not start new
//                                     contacts; a body that really lifts off and lands
//                                     again (a bounce, a rim rocking clear) does;
//        OnTriggerEnter(Collider&)    a body began to overlap a trigger (both sides hear it,
//        OnTriggerExit(Collider&)     each given the other's collider) / stopped overlapping.
//      Only enabled components of active objects hear them. An object switched off,
//      destroyed or whose collider goes off during delivery hears nothing more, and the
//      events that name it as the other side are dropped. A body leaving the world (its
//      object deactivated, its collider or Rigidbody off) ends its contacts and overlaps
//      silently; back in the world it meets them afresh.
// Threading: none. Everything runs on the main thread inside Runtime::RunFrame (or in the
// caller's thread for queries). Don't DestroyImmediate objects from inside an event.
#include <cstdint>
#include <glm/glm.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/subsystem.h"

class btDiscreteDynamicsWorld;

namespace platform {

class Runtime;
class GameObject;
class Component;

/// The first thing a ray met.
struct RaycastHit {
    Collider* collider = nullptr;
    GameObject* gameObject = nullptr;
    Rigidbody* rigidbody = nullptr;  ///< null for static colliders
    glm::vec3 point{0.0f};           ///< world space
    glm::vec3 normal{0.0f};          ///< unit, facing the ray
    float distance = 0.0f;           ///< from the ray's origin, world units
};

enum class QueryTriggers { Ignore, Collide };

class Physics : public Subsystem {
  public:
    Physics();
    ~Physics() override;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    /// Joins `runtime`: adds itself as a subsystem and sets services().physics. Detach (and
    /// the destructor) undo both.
    void Attach(Runtime& runtime);
    void Detach();
    /// The physics of a runtime, or null (tests without one).
    static Physics* Of(Runtime& runtime);

    glm::vec3 gravity() const { return gravity_; }
    void SetGravity(const glm::vec3& gravity);

    /// The first collider along the ray, or nothing. `direction` need not be unit length
    /// (a zero one hits nothing); an infinite `maxDistance` means tuning::kRayInfinity.
    /// The world is brought up to date with the transforms first, so a ray cast right after
    /// moving or creating an object sees it where it is. Cost: about 4 us with 32 pawns.
    std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                      float maxDistance = std::numeric_limits<float>::infinity(),
                                      QueryTriggers triggers = QueryTriggers::Ignore);
    /// Every collider along the ray, nearest first.
    std::vector<RaycastHit> RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                                       float maxDistance = std::numeric_limits<float>::infinity(),
                                       QueryTriggers triggers = QueryTriggers::Ignore);

    // Subsystem
    void FixedStep(Runtime& runtime, double dt) override;
    void SceneLoading(Runtime& runtime) override;

    /// Builds the bodies that are due now instead of at the next step or query.
    void Flush();
    /// A fresh Bullet world within the same scene, for a new level or a restart: a reused
    /// world is not deterministic, a fresh one is. The bodies of the objects that are there
    /// now come back at rest, in the order they were first built, so the world matches the
    /// one a scene load would give.
    void ResetWorld() { NewWorld(); }

    /// Bodies in the world (rigid bodies, static colliders and triggers).
    std::size_t bodyCount() const;
    /// Steps taken in the current world.
    long stepCount() const { return steps_; }
    /// The Bullet world of the current scene, for tests and benchmarks. Replaced at every
    /// scene load; don't keep it.
    btDiscreteDynamicsWorld& bulletWorld();

  private:
    friend class Rigidbody;
    friend class Collider;
    struct State;  // Bullet's pieces, the bodies and the contact book-keeping (physics.cpp)

    // Called by the components.
    void Join(Component& c, PhysicsLink& link);
    void Leave(Component& c, PhysicsLink& link);         // from OnDisable: the object lives on
    void Forget(const Component* c, PhysicsLink& link);  // from a destructor too
    static PhysicsLink* LinkOf(Component* c);
    void MarkObjectDirty(GameObject& object, const Component* except);
    void SetKinematicNow(Rigidbody& rb);
    void ApplyBodySettings(Rigidbody& rb);

    void NewWorld();
    void RebuildObject(GameObject& object);
    void BuildRigidbody(GameObject& object, Rigidbody& rb, const std::vector<Collider*>& parts);
    void BuildCollider(GameObject& object, Collider& collider);
    void AddToWorld(PhysicsBody& body);
    void RemoveBody(PhysicsBody* body);
    void WakeOverlapping(PhysicsBody& body);
    void PushTransforms(bool step);
    void PullTransforms();
    void FindEvents();
    void DeliverEvents();
    void CastRay(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                 QueryTriggers triggers, bool all, std::vector<RaycastHit>& out);

    Runtime* runtime_ = nullptr;
    std::unique_ptr<State> state_;
    glm::vec3 gravity_;
    long steps_ = 0;
};

}  // namespace platform
