#pragma once
// The quest's mechanisms, each a component on an object of a level. Triggers (aButton, aTarget)
// drive a part through a reference to the part's object (`control`) and the IButton of a
// component on it; the parts are a turning baffle, a door, a gate and the end-of-round switch.
// A flag loses the level at the player's touch; a tower turns on its own.
//
// Orientation: angles are degrees; a part's yaw is its Euler y as read back from its transform
// (transform.h: always in [0, 360)). The turning parts (baffle, door, tower) turn about their
// own z axis, so a level stands them with that axis vertical: Euler x = 270 (-90), where a
// turn of d about the own z axis reads back as a yaw d higher. They turn in frame steps, 3 (or
// 1 for the tower) degrees a frame, as kinematic bodies, so they shove the pawns in their way.
// Every comparison of a yaw allows kAngleSlack for the float error of the read-back, so a
// turn that lands on its mark (30 steps of 3 degrees) is seen as there.
//
// Main thread only. A level load makes every mechanism afresh in its scene state.
#include <string>

#include "platform/render/texture.h"
#include "platform/runtime/component.h"

namespace platform {
class GameObject;
class LegacyAnimation;
class Light;
class MeshRenderer;
class Transform;
}  // namespace platform

class GameControllerAdv;

/// The operations of a driven part, in this order.
class IButton {
  public:
    virtual ~IButton() = default;
    virtual void Action() = 0;             ///< switch on
    virtual void Action(float angle) = 0;  ///< switch on with an argument (the baffle's angle)
    virtual void Recoil() = 0;             ///< switch back
};

/// Degrees of float error tolerated when a turning part compares its yaw.
inline constexpr float kAngleSlack = 0.01f;

/// A yaw as read back: Euler y in [0, 360).
float Yaw(const platform::Transform& t);
/// Sets the yaw, keeping the other two Euler angles.
void SetYaw(platform::Transform& t, float degrees);
/// An angle folded into [0, 360).
float Wrap360(float degrees);
/// An angle folded into (-180, 180]: the signed turn from one direction to another.
float Wrap180(float degrees);

/// Pressed by the player's pawn entering its trigger: lights its lamp and switches its part
/// on, once per level. Target pawns do not press it.
class aButton : public platform::Behaviour<aButton> {
  public:
    platform::Light* lamp = nullptr;          ///< scene: switched on when pressed
    platform::GameObject* control = nullptr;  ///< scene: the part it switches on
    bool played = false;                      ///< already pressed

    void OnTriggerEnter(platform::Collider& other) override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "aButton"; }
};

/// A zone on the board: a pawn of either side that stays in it for kStaySeconds switches its
/// part on (Action(param), or Action() when param is 0); any such pawn leaving switches the
/// part back, even with another still inside. Shows `green` while entered, else `red`.
class aTarget : public platform::Behaviour<aTarget> {
  public:
    static constexpr double kStaySeconds = 0.5;

    platform::TexturePtr red, green;          ///< scene
    platform::GameObject* control = nullptr;  ///< scene
    float param = 0.0f;                       ///< scene: passed to Action when not 0
    platform::MeshRenderer* rend = nullptr;   ///< its own renderer
    bool stay = false;                        ///< a pawn is inside
    bool played = false;                      ///< its part has been switched on

    void Start() override;
    void OnTriggerEnter(platform::Collider& other) override;
    void OnTriggerExit(platform::Collider& other) override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "aTarget"; }

    platform::Sequence StayCheck();

  private:
    static bool Counts(const platform::Collider& other);
};

/// A baffle that turns to `targetAngle` when switched on, 3 degrees a frame: a left baffle
/// turns down the yaw (leftward), a right one up, and each stops at its target, wherever the
/// target lies on the circle (a target below 0, like the left default of -45, is the yaw
/// target + 360). It never turns back.
class aBaffle : public platform::Behaviour<aBaffle>, public IButton {
  public:
    static constexpr float kStep = 3.0f;  ///< degrees per frame

    bool leftRotate = false;   ///< scene
    float leftAngle = -45.0f;  ///< the left baffle's first target
    float rightAngle = 45.0f;  ///< the right baffle's first target
    float targetAngle = 0.0f;  ///< the yaw to turn to

    void Start() override;
    void Action() override;
    void Action(float angle) override;
    void Recoil() override {}
    const char* TypeName() const override { return "aBaffle"; }

    platform::Sequence LeftTurn();
    platform::Sequence RightTurn();
};

/// A door that opens a quarter turn when switched on and stays open. A left door turns up the
/// yaw from where it stood until it has turned 90 degrees (from yaw 0 it stops at 90); a right
/// door steps down by 1 degree at once and then turns down while its yaw is above 270 (from
/// yaw 0 it stops at 269). So a left door must stand below yaw 270 and a right door at yaw 0
/// (or above 270), as the level builder checks.
class aDoor : public platform::Behaviour<aDoor>, public IButton {
  public:
    static constexpr float kStep = 3.0f;  ///< degrees per frame

    bool leftDoor = false;    ///< scene
    float startAngle = 0.0f;  ///< its yaw before its first frame

    void Start() override;
    void Action() override;
    void Action(float) override {}
    void Recoil() override {}
    const char* TypeName() const override { return "aDoor"; }

    platform::Sequence OpenLeft();
    platform::Sequence OpenRight();
};

/// A gate that opens with its animation clip "GateOpen" and runs it backwards to close.
class aGates : public platform::Behaviour<aGates>, public IButton {
  public:
    static constexpr const char* kClip = "GateOpen";
    static constexpr double kCloseDelay = 0.1;

    platform::LegacyAnimation* anim = nullptr;  ///< its own animation player

    void Start() override;
    void Action() override;
    void Action(float) override {}
    void Recoil() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "aGates"; }

    platform::Sequence Close();
};

/// The end-of-round switch: while on, a turn's end counts the board as cleared, so a zone
/// wired to it makes a level won by resting on the zone.
class aEndRound : public platform::Behaviour<aEndRound>, public IButton {
  public:
    GameControllerAdv* gc = nullptr;  ///< the controller on the main camera

    void Start() override;
    void Action() override;
    void Action(float) override {}
    void Recoil() override;
    const char* TypeName() const override { return "aEndRound"; }
};

/// A flag to keep away from: the player's pawn touching it loses the level (all flicks gone,
/// the controller's Fault run by the flag); each touch also gives the flag a shove.
class aFlag : public platform::Behaviour<aFlag> {
  public:
    /// The force of the shove, along z, for one physics step; x and y are drawn from
    /// -10..9 at each touch.
    static constexpr float kPush = 30.0f;
    /// A flag has already ended the level: a second touch starts no second loss.
    static bool fail;

    GameControllerAdv* gc = nullptr;

    void Start() override;
    void OnCollisionEnter(const platform::Collision& collision) override;
    const char* TypeName() const override { return "aFlag"; }
};

/// A tower that turns on its own, 1 degree a frame about its own z axis, while `rotate`.
class aTower : public platform::Behaviour<aTower> {
  public:
    static constexpr float kStep = 1.0f;

    bool rotate = false;  ///< scene

    void Update() override;
    const char* TypeName() const override { return "aTower"; }
};
