#pragma once
// Surface properties of a collider.
//
// Bullet combines two touching surfaces by multiplying their values (friction, restitution,
// rolling and spinning friction alike), so a contact's figure is the product of the two
// materials: a pawn (friction 0.6) on the board (0.7) slides with 0.42. tuning.h picks the
// values with that in mind.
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
