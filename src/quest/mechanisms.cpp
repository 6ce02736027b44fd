/*
 * Runs the moving parts of a quest level and the triggers that drive them. A trigger looks up the
 * IButton on its control object and calls Action or Recoil; the turning parts and the gate's
 * closing then run as sequences over several frames, while the end-of-round switch and the flag
 * write to the controller on the main camera. Start must have run before a part is first switched
 * on: without it a baffle would turn to 0 and a gate would do nothing.
 */
#include "quest/mechanisms.h"

#include <cmath>

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/animation.h"
#include "quest/controller.h"

namespace {

constexpr glm::vec3 kOwnZ{0.0f, 0.0f, 1.0f};

// Gives null for an empty reference, and callers test the result, so a trigger with nothing wired
// still does its own part.
IButton* PartOf(platform::GameObject* control) {
    return control ? control->GetComponent<IButton>() : nullptr;
}

GameControllerAdv* MainController(platform::World& world) {
    platform::Camera* cam = platform::Camera::Main(world);
    return cam ? cam->gameObject().GetComponent<GameControllerAdv>() : nullptr;
}

}  // namespace

// ---- angles ----------------------------------------------------------------------------------

float Yaw(const platform::Transform& t) {
    return t.eulerAngles().y;
}

void SetYaw(platform::Transform& t, float degrees) {
    const glm::vec3 e = t.eulerAngles();
    t.SetEulerAngles({e.x, degrees, e.z});
}

float Wrap360(float degrees) {
    // fmod keeps the sign of its input: -45 stays -45 and becomes 315 below, while 725 gives 5.
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    // For a tiny negative such as -0.000001 the addition above rounds to exactly 360 in float,
    // which would leave the half-open range.
    return d >= 360.0f ? 0.0f : d;
}

float Wrap180(float degrees) {
    const float d = Wrap360(degrees);
    return d > 180.0f ? d - 360.0f : d;
}

// ---- button ----------------------------------------------------------------------------------

void aButton::OnTriggerEnter(platform::Collider& other) {
    if (played || !other.gameObject().CompareTag("Player")) return;
    played = true;
    if (lamp) lamp->SetEnabled(true);
    if (IButton* part = PartOf(control)) part->Action();
}

void aButton::RemapRefs(const platform::RefMap& map) {
    map(lamp);
    map(control);
}

// ---- target zone -----------------------------------------------------------------------------

void aTarget::Start() {
    rend = gameObject().GetComponent<platform::MeshRenderer>();
}

bool aTarget::Counts(const platform::Collider& other) {
    const platform::GameObject& o = other.gameObject();
    return o.CompareTag("Player") || o.CompareTag("Pawn");
}

void aTarget::OnTriggerEnter(platform::Collider& other) {
    if (!Counts(other)) return;
    if (rend) rend->material().mainTexture = green;
    stay = true;
    // Each entry restarts the wait, so one check runs at a time: a second pawn coming in 0.3 s
    // after the first puts the switching off to 0.8 s.
    StopAllSequences();
    StartSequence(StayCheck());
}

void aTarget::OnTriggerExit(platform::Collider& other) {
    if (!Counts(other)) return;
    if (rend) rend->material().mainTexture = red;
    // The pending StayCheck is not stopped here; it wakes, finds stay false and ends, so a short
    // visit drives nothing.
    stay = false;
    if (played) {
        played = false;
        if (IButton* part = PartOf(control)) part->Recoil();
    }
}

platform::Sequence aTarget::StayCheck() {
    co_await platform::WaitSeconds(kStaySeconds);
    if (!stay) co_return;
    played = true;
    if (IButton* part = PartOf(control)) {
        if (param != 0.0f)
            part->Action(param);
        else
            part->Action();
    }
}

void aTarget::RemapRefs(const platform::RefMap& map) {
    map(control);
    map(rend);
}

// ---- baffle ----------------------------------------------------------------------------------

void aBaffle::Start() {
    targetAngle = leftRotate ? leftAngle : rightAngle;
}

void aBaffle::Action() {
    StartSequence(leftRotate ? LeftTurn() : RightTurn());
}

void aBaffle::Action(float angle) {
    // The new target is kept, so a later Action() turns to this angle and not to the one from
    // Start.
    targetAngle = angle;
    Action();
}

// The target is compared on the circle: the yaw reads 0..360 while a target may be given
// below 0, and a yaw of 350 is 20 degrees short of a target of 10, not 340 past it.
platform::Sequence aBaffle::LeftTurn() {
    // From yaw 0 to a target of -45 the difference starts at 45 and shrinks by 3 a frame, ending
    // after 15 steps.
    while (Wrap180(Yaw(transform()) - targetAngle) > kAngleSlack) {
        transform().RotateLocal(kOwnZ, -kStep);
        co_await platform::NextFrame();
    }
    // The last step may pass the target: from 10 to 0 the steps give 7, 4, 1 and -2, and this puts
    // the yaw back on 0.
    SetYaw(transform(), targetAngle);
}

platform::Sequence aBaffle::RightTurn() {
    // From 350 to 10 the difference starts at -20; seven steps cross 0 and reach 11, and the yaw
    // is then set to 10.
    while (Wrap180(Yaw(transform()) - targetAngle) < -kAngleSlack) {
        transform().RotateLocal(kOwnZ, kStep);
        co_await platform::NextFrame();
    }
    SetYaw(transform(), targetAngle);
}

// ---- door ------------------------------------------------------------------------------------

void aDoor::Start() {
    startAngle = Yaw(transform());
}

void aDoor::Action() {
    if (leftDoor) {
        StartSequence(OpenLeft());
    } else {
        // OpenRight turns only while the yaw is above 270, so a door at yaw 0 would not start;
        // this step takes it to 359.
        transform().RotateLocal(kOwnZ, -1.0f);
        StartSequence(OpenRight());
    }
}

platform::Sequence aDoor::OpenLeft() {
    while (Yaw(transform()) - startAngle < 90.0f - kAngleSlack) {
        transform().RotateLocal(kOwnZ, kStep);
        co_await platform::NextFrame();
    }
}

platform::Sequence aDoor::OpenRight() {
    while (Yaw(transform()) > 270.0f + kAngleSlack) {
        transform().RotateLocal(kOwnZ, -kStep);
        co_await platform::NextFrame();
    }
}

// ---- gate ------------------------------------------------------------------------------------

void aGates::Start() {
    anim = gameObject().GetComponent<platform::LegacyAnimation>();
}

void aGates::Action() {
    if (!anim) return;
    // Close leaves the speed at -1, so it has to be set forward again before opening.
    if (auto* clip = anim->state(kClip)) clip->speed = 1.0f;
    anim->Play();
}

void aGates::Recoil() {
    StartSequence(Close());
}

platform::Sequence aGates::Close() {
    co_await platform::WaitSeconds(kCloseDelay);
    if (!anim) co_return;
    if (auto* clip = anim->state(kClip)) {
        // Running backwards has to begin at the clip's end, as nothing lies before time 0.
        clip->time = clip->length();
        clip->speed = -1.0f;
    }
    anim->Play(kClip);
}

void aGates::RemapRefs(const platform::RefMap& map) {
    map(anim);
}

// ---- end of round ----------------------------------------------------------------------------

void aEndRound::Start() {
    gc = MainController(world());
}

void aEndRound::Action() {
    if (gc) gc->failOverride = true;
}

void aEndRound::Recoil() {
    if (gc) gc->failOverride = false;
}

// ---- flag ------------------------------------------------------------------------------------

bool aFlag::fail = false;

void aFlag::Start() {
    // fail is static and outlives a level; left set, it would keep a flag in the next one from
    // starting Fault.
    fail = false;
    gc = MainController(world());
}

void aFlag::OnCollisionEnter(const platform::Collision& collision) {
    if (!collision.gameObject || !collision.gameObject->CompareTag("Player")) return;
    platform::Random& random = runtime().random();
    const float x = static_cast<float>(random.Range(-10, 10));
    const float y = static_cast<float>(random.Range(-10, 10));
    if (auto* body = gameObject().GetComponent<platform::Rigidbody>())
        body->AddForce({x, y, kPush}, platform::ForceMode::Force);
    if (gc) {
        gc->turns = 0;
        if (!fail) StartSequence(gc->Fault());
    }
    fail = true;
}

// ---- tower -----------------------------------------------------------------------------------

void aTower::Update() {
    if (rotate) transform().RotateLocal(kOwnZ, kStep);
}
