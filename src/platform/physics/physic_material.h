#pragma once
// Surface properties of a collider.
//
// Two touching surfaces combine by multiplying their values (friction, restitution and
// rolling friction; physics.cpp sets Bullet's rule for the last), so a contact's figure is the
// product of the two materials: a pawn (friction 0.6) on the board (0.7) slides with 0.42.
// Spinning friction keeps Bullet's mix, a x friction(b) + b x friction(a): a pawn (0.03) on
// the board (1) spins against about 0.6, so a glancing hit's spin dies within a second.
// tuning.h picks the values with that in mind.
namespace platform {

struct PhysicMaterial {
    float friction = 0.5f;
    /// Bounce, 0 (dead) to 1; Bullet ignores it below a closing speed of 0.2 units/s, so
    /// resting contacts do not chatter.
    float restitution = 0.0f;
    /// Resistance to rolling, as a lever arm in world units (torque = value x normal force).
    float rollingFriction = 0.0f;
    /// Resistance to spinning about the contact normal, in the same units.
    float spinningFriction = 0.0f;
};

}  // namespace platform
