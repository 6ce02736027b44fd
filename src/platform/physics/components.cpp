// Rigidbody and the colliders: thin handles on the bodies that Physics builds for them.
#include <algorithm>

#include "platform/physics/body.h"
#include "platform/physics/physics.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"

namespace platform {

// ---- Collider ----------------------------------------------------------------------------

Collider::~Collider() {
    // Forget drops the body but does not mark the object for a rebuild as Leave does, since the
    // object may be going away too. Physics clears the links of its members when it dies first, so
    // either order of destruction works.
    if (link_.physics) link_.physics->Forget(this, link_);
}

void Collider::OnEnable() {
    // Join only queues the object; the body is built at the next Flush. With no Physics the link
    // stays null and the calls below that test it do nothing.
    if (Physics* physics = Physics::Of(runtime())) physics->Join(*this, link_);
}

void Collider::OnDisable() {
    if (link_.physics) link_.physics->Leave(*this, link_);
}

Rigidbody* Collider::attachedRigidbody() const {
    Rigidbody* rb = gameObject().GetComponent<Rigidbody>();
    return rb && rb->enabled() ? rb : nullptr;
}

void Collider::Refresh() {
    // The old body stays in the world until the next Flush. An awake dynamic body hands its
    // velocities on to the one that replaces it.
    if (link_.physics) link_.physics->MarkObjectDirty(gameObject(), nullptr);
}

// ---- Rigidbody ---------------------------------------------------------------------------

Rigidbody::~Rigidbody() {
    if (link_.physics) link_.physics->Forget(this, link_);
}

void Rigidbody::OnEnable() {
    if (Physics* physics = Physics::Of(runtime())) physics->Join(*this, link_);
}

void Rigidbody::OnDisable() {
    if (link_.physics) link_.physics->Leave(*this, link_);
}

// Flush may destroy the body and build another, so link_.body is read after it, and callers fetch
// the pointer anew instead of keeping it.
btRigidBody* Rigidbody::Live() const {
    if (!link_.physics) return nullptr;
    link_.physics->Flush();  // nothing to do unless a body is due
    return link_.body ? link_.body->rigid() : nullptr;
}

void Rigidbody::SetMass(float mass) {
    // A mass of -2 is stored as 0, and a dynamic body then gets 1e-6, because Bullet takes mass 0
    // to mean static.
    mass_ = std::max(mass, 0.0f);
    if (Live()) link_.physics->ApplyBodySettings(*this);
}

void Rigidbody::SetKinematic(bool kinematic) {
    if (kinematic_ == kinematic) return;
    kinematic_ = kinematic;
    // Cleared before Live(), whose Flush may build a body that would start with these velocities.
    carriedVelocity_ = glm::vec3(0.0f);
    carriedAngular_ = glm::vec3(0.0f);
    if (Live()) link_.physics->SetKinematicNow(*this);
}

void Rigidbody::SetUseGravity(bool useGravity) {
    useGravity_ = useGravity;
    if (Live()) link_.physics->ApplyBodySettings(*this);
}

void Rigidbody::SetDamping(float linear, float angular) {
    linearDamping_ = linear;
    angularDamping_ = angular;
    if (Live()) link_.physics->ApplyBodySettings(*this);
}

glm::vec3 Rigidbody::velocity() const {
    btRigidBody* rigid = Live();
    // A disabled Rigidbody reads 0 here even while a carried velocity waits for its next body.
    return rigid ? ToGlm(rigid->getLinearVelocity()) : glm::vec3(0.0f);
}

glm::vec3 Rigidbody::angularVelocity() const {
    btRigidBody* rigid = Live();
    return rigid ? ToGlm(rigid->getAngularVelocity()) : glm::vec3(0.0f);
}

void Rigidbody::SetVelocity(const glm::vec3& velocity) {
    btRigidBody* rigid = Live();
    // Kinematic bodies take their speed from their motion; setting the same velocity again
    // (0 on a sleeping pawn, say) must not wake it.
    if (!rigid || kinematic_ || ToGlm(rigid->getLinearVelocity()) == velocity) return;
    rigid->activate(true);
    rigid->setLinearVelocity(ToBt(velocity));
}

void Rigidbody::SetAngularVelocity(const glm::vec3& velocity) {
    btRigidBody* rigid = Live();
    if (!rigid || kinematic_ || ToGlm(rigid->getAngularVelocity()) == velocity) return;
    rigid->activate(true);
    rigid->setAngularVelocity(ToBt(velocity));
}

void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
    btRigidBody* rigid = Live();
    if (!rigid || kinematic_ || force == glm::vec3(0.0f)) return;
    // A sleeping body ignores forces and impulses: wake it first.
    rigid->activate(true);
    // With mass 2, a force of 3 and a step of 0.02 s, damping aside, the speed gains 0.03 by
    // Force, 0.06 by Acceleration, 1.5 by Impulse and 3 by VelocityChange. The first two act
    // during the next step, the others at once.
    switch (mode) {
        case ForceMode::Force:
            rigid->applyCentralForce(ToBt(force));
            break;
        case ForceMode::Acceleration:
            rigid->applyCentralForce(ToBt(force * mass_));
            break;
        case ForceMode::Impulse:
            rigid->applyCentralImpulse(ToBt(force));
            break;
        case ForceMode::VelocityChange:
            rigid->setLinearVelocity(rigid->getLinearVelocity() + ToBt(force));
            break;
    }
}

void Rigidbody::AddTorque(const glm::vec3& torque, ForceMode mode) {
    btRigidBody* rigid = Live();
    if (!rigid || kinematic_ || torque == glm::vec3(0.0f)) return;
    rigid->activate(true);
    switch (mode) {
        case ForceMode::Force:
            rigid->applyTorque(ToBt(torque));
            break;
        case ForceMode::Acceleration: {
            // torque = I a, with I in world space: R diag(I local) R^T.
            const btMatrix3x3& r = rigid->getWorldTransform().getBasis();
            // Inertia is diagonal only along the body's own axes. With inertia (2, 1, 2) and a
            // quarter turn about z, an acceleration of 1 about world x falls on local y and needs
            // torque 1, not 2.
            btVector3 local = r.transpose() * ToBt(torque);
            local *= rigid->getLocalInertia();
            rigid->applyTorque(r * local);
            break;
        }
        case ForceMode::Impulse:
            rigid->applyTorqueImpulse(ToBt(torque));
            break;
        case ForceMode::VelocityChange:
            rigid->setAngularVelocity(rigid->getAngularVelocity() + ToBt(torque));
            break;
    }
}

void Rigidbody::WakeUp() {
    // A kinematic body that stands still is put back to sleep by the next step.
    if (btRigidBody* rigid = Live()) rigid->activate(true);
}

void Rigidbody::Sleep() {
    btRigidBody* rigid = Live();
    if (!rigid || kinematic_) return;
    // Zeroed so that velocity() reads exactly 0 and a later wake does not resume the old motion.
    rigid->setLinearVelocity(btVector3(0, 0, 0));
    rigid->setAngularVelocity(btVector3(0, 0, 0));
    rigid->forceActivationState(ISLAND_SLEEPING);
}

bool Rigidbody::IsSleeping() const {
    btRigidBody* rigid = Live();
    // No body counts as asleep, so waiting for rest does not hang on a disabled Rigidbody.
    return !rigid || rigid->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::MovePosition(const glm::vec3& position) {
    // Only the Transform changes here; the next step or ray query carries it to Bullet. A dynamic
    // body is teleported and woken with its velocity kept, while a kinematic one gets its speed
    // from the move unless the jump is long.
    transform().SetPosition(position);
}

void Rigidbody::MoveRotation(const glm::quat& rotation) {
    transform().SetRotation(rotation);
}

}  // namespace platform
