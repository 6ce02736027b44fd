// The quest's mechanisms on their own: how the turning parts read their yaw back and where
// they stop, what the zone and the button switch and when, and the flag's one loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/runtime/runtime.h"
#include "quest/controller.h"
#include "quest/mechanisms.h"
#include "quest/pawns.h"

namespace {

using namespace platform;
constexpr double kFrame = 1.0 / 60.0;

// Writes down what a trigger asked of its part.
class Recorder : public Behaviour<Recorder>, public IButton {
  public:
    std::vector<std::string> calls;
    void Action() override { calls.push_back("Action"); }
    void Action(float angle) override { calls.push_back("Action " + std::to_string(int(angle))); }
    void Recoil() override { calls.push_back("Recoil"); }
};

struct World0 {
    Runtime rt;
    ~World0() { rt.world().Clear(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) rt.RunFrame(kFrame);
    }
    void Seconds(double s) { Frames(static_cast<int>(s / kFrame + 0.5)); }
    // A part standing with its own z axis up, at `yaw`.
    GameObject* Upright(float yaw) {
        GameObject* o = rt.world().CreateObject("part");
        o->transform().SetEulerAngles({270.0f, yaw, 0.0f});
        return o;
    }
    // A collider on an object of the given tag, as a trigger would meet it.
    Collider& Body(const std::string& tag) {
        GameObject* o = rt.world().CreateObject(tag + std::to_string(++bodies));
        o->tag = tag;
        return *o->AddComponent<BoxCollider>();
    }
    int bodies = 0;
};

TEST(QuestOrientationTest, TurnsAboutTheOwnZAxisReadBackAsYawInZeroTo360) {
    struct Case {
        float start, step;
        int steps;
        float yaw;
    } cases[] = {
        {0, 3, 30, 90},    // a left door's quarter turn
        {0, -1, 1, 359},   // a right door's first step
        {0, -3, 15, 315},  // down past 0
        {0, 1, 400, 40},   // a tower past a full turn
        {300, 3, 30, 30},  // up past 360
        {45, -3, 15, 0},
    };
    for (const Case& c : cases) {
        World0 w;
        GameObject* o = w.Upright(c.start);
        for (int i = 0; i < c.steps; ++i) o->transform().RotateLocal({0, 0, 1}, c.step);
        const glm::vec3 e = o->transform().eulerAngles();
        const float err = std::min(std::abs(e.y - c.yaw), 360.0f - std::abs(e.y - c.yaw));
        EXPECT_LT(err, 1e-3f) << c.start << " + " << c.steps << " x " << c.step << " read " << e.y;
        EXPECT_GE(e.y, 0.0f);
        EXPECT_LT(e.y, 360.0f);
        EXPECT_NEAR(e.x, 270.0f, 1e-3f);  // still upright: the turn went into the yaw
        EXPECT_NEAR(o->transform().up().y, 0.0f, 1e-5f);
        EXPECT_NEAR(o->transform().forward().y, 1.0f, 1e-5f);  // own z stays vertical
    }
    World0 w;
    GameObject* o = w.Upright(10.0f);
    SetYaw(o->transform(), -45.0f);
    EXPECT_NEAR(Yaw(o->transform()), 315.0f, 1e-3f);
    EXPECT_NEAR(o->transform().eulerAngles().x, 270.0f, 1e-3f);
}

TEST(QuestTurningPartTest, DoorsStopAtTheirQuarterTurnAndStayThere) {
    struct Case {
        bool left;
        float start;
        float end;
        int frames;  // frames of turning before it stops
    } cases[] = {
        {true, 0, 90, 30},
        {true, 100, 190, 30},
        {false, 0, 269, 30},  // 359 at once, then 3 a frame down to the first yaw not above 270
    };
    for (const Case& c : cases) {
        World0 w;
        GameObject* o = w.Upright(c.start);
        auto* door = o->AddComponent<aDoor>();
        door->leftDoor = c.left;
        w.Frames(1);
        EXPECT_NEAR(door->startAngle, c.start, 1e-3f);
        door->Action();
        w.Frames(c.frames - 2);
        EXPECT_GT(std::abs(Yaw(o->transform()) - c.end), 2.0f) << "still turning";
        w.Frames(40);
        EXPECT_NEAR(Yaw(o->transform()), c.end, 1e-3f) << (c.left ? "left " : "right ") << c.start;
        w.Frames(120);
        EXPECT_NEAR(Yaw(o->transform()), c.end, 1e-3f) << "stays";
    }
}

TEST(QuestTurningPartTest, BaffleStopsAtItsTargetAlsoBelowZero) {
    struct Case {
        bool left;
        float start;
        float param;  // 0: Action()
        float end;
    } cases[] = {
        {true, 0, 0, 315},   // the left default, -45: reached as 315 and held
        {false, 0, 0, 45},   // the right default
        {false, 0, 30, 30},  // Action(30)
        {true, 90, 30, 30},   {false, 350, 20, 20},  // up across 0
        {true, 10, -60, 300},
    };
    for (const Case& c : cases) {
        World0 w;
        GameObject* o = w.Upright(c.start);
        auto* baffle = o->AddComponent<aBaffle>();
        baffle->leftRotate = c.left;
        w.Frames(1);
        if (c.param != 0)
            baffle->Action(c.param);
        else
            baffle->Action();
        w.Frames(60);
        const float after = Yaw(o->transform());
        EXPECT_NEAR(after, c.end, 1e-3f) << c.start << " -> " << c.param;
        // It turned there in 3-degree frames, not at once, and does not turn on.
        w.Frames(120);
        EXPECT_NEAR(Yaw(o->transform()), c.end, 1e-3f);
    }
    // Turning takes a frame per 3 degrees.
    World0 w;
    GameObject* o = w.Upright(0.0f);
    auto* baffle = o->AddComponent<aBaffle>();
    baffle->leftRotate = true;
    w.Frames(1);
    baffle->Action();  // the first step turns at once
    EXPECT_NEAR(Yaw(o->transform()), 357.0f, 1e-3f);
    w.Frames(7);
    EXPECT_NEAR(Yaw(o->transform()), 336.0f, 1e-3f);
}

TEST(QuestTurningPartTest, TowerTurnsOneDegreeAFrameWhileSet) {
    World0 w;
    GameObject* o = w.Upright(0.0f);
    auto* tower = o->AddComponent<aTower>();
    tower->rotate = true;
    w.Frames(90);
    EXPECT_NEAR(Yaw(o->transform()), 90.0f, 1e-3f);
    tower->rotate = false;
    w.Frames(30);
    EXPECT_NEAR(Yaw(o->transform()), 90.0f, 1e-3f);
}

TEST(QuestZoneTest, SwitchesOnlyAfterHalfASecondAndBackOnAnyLeave) {
    World0 w;
    GameObject* part = w.rt.world().CreateObject("part");
    auto* rec = part->AddComponent<Recorder>();
    GameObject* z = w.rt.world().CreateObject("zone");
    z->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(1, 1)),
                                  std::make_shared<Material>("Zone"));
    auto* zone = z->AddComponent<aTarget>();
    zone->red = std::make_shared<Texture>();
    zone->green = std::make_shared<Texture>();
    zone->control = part;
    w.Frames(1);
    Collider& pawn = w.Body("Player");
    Collider& target = w.Body("Pawn");
    Collider& other = w.Body("Untagged");
    auto texture = [&] { return zone->rend->material().mainTexture; };

    // Crossed in 0.4 s: green, then red, nothing switched.
    zone->OnTriggerEnter(pawn);
    EXPECT_EQ(texture(), zone->green);
    w.Seconds(0.4);
    zone->OnTriggerExit(pawn);
    EXPECT_EQ(texture(), zone->red);
    w.Seconds(1.0);
    EXPECT_TRUE(rec->calls.empty());

    // A target pawn that stays switches it on; another body leaving switches it back.
    zone->OnTriggerEnter(target);
    w.Seconds(0.45);
    EXPECT_TRUE(rec->calls.empty());
    w.Seconds(0.1);
    EXPECT_EQ(rec->calls, std::vector<std::string>{"Action"});
    zone->OnTriggerEnter(pawn);  // a second one in restarts the wait: no second switch yet
    zone->OnTriggerExit(other);  // an untagged body is not seen
    EXPECT_TRUE(zone->stay);
    zone->OnTriggerExit(pawn);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"Action", "Recoil"}));
    EXPECT_FALSE(zone->played);
    w.Seconds(1.0);  // the one still inside does not count
    EXPECT_EQ(rec->calls.size(), 2u);

    // With a param the part hears the angle.
    zone->param = 30.0f;
    zone->OnTriggerEnter(pawn);
    w.Seconds(0.6);
    EXPECT_EQ(rec->calls.back(), "Action 30");
}

TEST(QuestButtonTest, OnlyThePlayersPawnPressesItAndOnlyOnce) {
    World0 w;
    GameObject* part = w.rt.world().CreateObject("part");
    auto* rec = part->AddComponent<Recorder>();
    GameObject* b = w.rt.world().CreateObject("button");
    auto* light = b->AddComponent<Light>();
    light->SetEnabled(false);
    auto* button = b->AddComponent<aButton>();
    button->lamp = light;
    button->control = part;
    w.Frames(1);
    button->OnTriggerEnter(w.Body("Pawn"));
    EXPECT_FALSE(button->played);
    EXPECT_FALSE(light->enabled());
    EXPECT_TRUE(rec->calls.empty());
    button->OnTriggerEnter(w.Body("Player"));
    button->OnTriggerEnter(w.Body("Player"));
    EXPECT_TRUE(button->played);
    EXPECT_TRUE(light->enabled());
    EXPECT_EQ(rec->calls, std::vector<std::string>{"Action"});
}

TEST(QuestFlagTest, SecondTouchPushesAgainButStartsNoSecondLoss) {
    World0 w;
    GameObject* cam = w.rt.world().CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>();
    auto* gc = cam->AddComponent<GameControllerAdv>();
    gc->turns = 3;
    GameObject* end = w.rt.world().CreateObject("end");
    auto* endRound = end->AddComponent<aEndRound>();
    GameObject* f = w.rt.world().CreateObject("flag");
    auto* flag = f->AddComponent<aFlag>();
    aFlag::fail = true;  // left over from another level: the flag clears it
    w.Frames(1);
    EXPECT_FALSE(aFlag::fail);
    EXPECT_EQ(flag->gc, gc);
    EXPECT_EQ(endRound->gc, gc);

    endRound->Action();
    EXPECT_TRUE(gc->failOverride);
    endRound->Recoil();
    EXPECT_FALSE(gc->failOverride);

    Collision byTarget;
    byTarget.gameObject = &w.Body("Pawn").gameObject();
    flag->OnCollisionEnter(byTarget);
    EXPECT_EQ(gc->turns, 3);  // only the player's pawn counts

    Collision byPlayer;
    byPlayer.gameObject = &w.Body("Player").gameObject();
    flag->OnCollisionEnter(byPlayer);
    EXPECT_TRUE(aFlag::fail);
    EXPECT_EQ(gc->turns, -1);  // set to 0, then the lost turn took one more
    EXPECT_FALSE(GameControllerAdv::startGame);
    flag->OnCollisionEnter(byPlayer);
    EXPECT_EQ(gc->turns, 0);  // set to 0 again, but no second Fault took one
}

// A target pawn floating free (no gravity, nothing to touch) with its velocity set by hand,
// so the counters see exactly the speeds of each case.
TEST(QuestPawnCountTest, TargetCountsFromMotionUntilBothXAndZStop) {
    Runtime rt;
    Physics physics;
    physics.Attach(rt);
    GameObject* o = rt.world().CreateObject("Pawn1");
    o->tag = "Pawn";
    o->AddComponent<CylinderCollider>();
    auto* body = o->AddComponent<Rigidbody>(10.0f);
    body->SetUseGravity(false);
    auto* pawn = o->AddComponent<PawnControlEnemyAdv>();
    GameControllerAdv::moveCount = 0;
    struct Step {
        glm::vec3 velocity;
        int counted;
    } steps[] = {
        {{0, 0, 0}, 0},                   // at rest: not counted
        {{0, 0, 2}, 1},                   // along z alone starts the count too
        {{1, 0, 2}, 1}, {{0, 0, 2}, 1},   // along z alone while counted: still moving
        {{0, 0, 0}, 0},                   // both stopped
        {{0, 0, 0}, 0}, {{-1, 0, 0}, 1},  // and again, any number of times
        {{0, 0, 0}, 0},
    };
    for (const Step& s : steps) {
        if (s.velocity == glm::vec3(0.0f))
            body->Sleep();  // at rest, as a sleeping body reports it: exactly 0
        else
            body->SetVelocity(s.velocity);
        rt.RunFrame(kFrame);
        EXPECT_EQ(GameControllerAdv::moveCount, s.counted) << s.velocity.x << "," << s.velocity.z;
        EXPECT_EQ(pawn->wasCounted, s.counted == 1);
    }
    rt.world().Clear();
    physics.Detach();
}

}  // namespace
