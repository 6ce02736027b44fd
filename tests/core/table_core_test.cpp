// The table core: the settle check's timing, the aim's strength and direction, the pawns'
// sound volumes and fall rule, the camera fit.
#include <gtest/gtest.h>

#include "core/camera_fit.h"
#include "core/controller.h"
#include "core/globals.h"
#include "core/pawn.h"
#include "core/touch_control.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/physics/tuning.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/audio_source_component.h"

namespace {

using namespace platform;
constexpr double kFrame = 1.0 / 60.0;

// Notes when the settle check hands over.
class ProbeController : public Behaviour<ProbeController, ZController> {
  public:
    std::vector<double> calcs;
    void StartCalc() override { calcs.push_back(runtime().time().time()); }
};

// Keeps a body at a set velocity until a given time, as a pawn still sliding would.
class Slider : public Behaviour<Slider> {
  public:
    glm::vec3 velocity{0.0f};
    double until = 0.0;
    void FixedUpdate() override {
        if (runtime().time().time() < until)
            gameObject().GetComponent<Rigidbody>()->SetVelocity(velocity);
    }
};

struct Table {
    Runtime rt;
    Physics physics;
    Input input;
    Table() {
        rt.services().input = &input;
        rt.AddSubsystem(&input);
        physics.Attach(rt);
        rt.LoadSceneNow("");  // a fresh, empty world
        GameObject* board = rt.world().CreateObject("Board");
        board->transform().SetPosition({0, tuning::kBoardThickness * 0.5f, 0});
        board->AddComponent<BoxCollider>(glm::vec3(12, tuning::kBoardThickness, 12));
    }
    ~Table() {
        rt.world().Clear();
        physics.Detach();
    }
    void Run(double seconds) {
        for (long i = std::lround(seconds / kFrame); i > 0; --i) rt.RunFrame(kFrame);
    }
    GameObject* Pawn(const std::string& name, glm::vec3 at, const std::string& tag = "Pawn") {
        GameObject* p = rt.world().CreateObject(name);
        p->tag = tag;
        p->transform().SetPosition(at);
        p->AddComponent<CylinderCollider>();
        p->AddComponent<Rigidbody>(tuning::kPawnMass);
        p->AddComponent<AudioSourceComponent>();
        return p;
    }
};

TEST(SettleCheckTest, HandsOverAtTheFirstCheckThatFindsEverythingAtRest) {
    struct Case {
        const char* what;
        double slideFor;  // seconds a body keeps moving after the flick; <0: no bodies
        double expected;  // StartCalc time after the flick
    };
    const Case cases[] = {
        {"no bodies at all", -1.0, 0.2},
        {"everything already still", 0.0, 0.2},
        {"one body slides past the first check", 0.5, 0.7},
        {"one body slides for a second", 1.05, 1.2},
    };
    for (const Case& c : cases) {
        Table t;
        auto* ctl = t.rt.world().CreateObject("ctl")->AddComponent<ProbeController>();
        if (c.slideFor >= 0.0) {
            GameObject* p = t.Pawn("Pawn1", {0, tuning::kPawnRestY, 0});
            auto* s = p->AddComponent<Slider>();
            s->velocity = {0.5f, 0, 0};
            s->until = c.slideFor;
        }
        t.Run(0.0);
        ctl->m_Pawns = ctl->ActiveBodies();
        ctl->PlayerTurned();
        EXPECT_FALSE(ZGlobals::nextTurn);
        t.Run(3.0);
        ASSERT_EQ(ctl->calcs.size(), 1u) << c.what;  // once per flick
        EXPECT_NEAR(ctl->calcs[0], c.expected, 1e-6) << c.what;
        EXPECT_EQ(ctl->turnCount, 1);
    }
}

// The aim indicator and a camera straight above the board, so screen and world line up.
struct AimFixture : Table {
    ZTouchControl* aim = nullptr;
    Camera* camera = nullptr;
    GameObject* pawn = nullptr;
    AimFixture() {
        rt.screen() = {800, 800, 1.0f};
        GameObject* cam = rt.world().CreateObject("cam");
        cam->tag = "MainCamera";
        cam->transform().SetPosition({0, 20, 0});
        cam->transform().SetEulerAngles({90, 0, 0});  // looking down, +z up the screen
        camera = cam->AddComponent<Camera>();
        GameObject* indicator = rt.world().CreateObject("aim");
        indicator->transform().SetPosition({ZTouchControl::kParkedX, 0.42f, 0});
        indicator->AddComponent<AudioSourceComponent>();
        indicator->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Disc(0.5f)),
                                              std::make_shared<Material>("aim"));
        aim = indicator->AddComponent<ZTouchControl>();
        pawn = Pawn("Player1", {0, tuning::kPawnRestY, 0}, "Player");
        ZGlobals::Reset(nullptr);
        ZGlobals::nextTurn = true;
        Run(0.1);
    }
    glm::vec2 Screen(glm::vec3 w) {
        glm::vec3 s = camera->WorldToScreenPoint(w);
        return {s.x, s.y};
    }
    // Presses on the pawn, drags to the point `drag` away at the pawn's depth, releases.
    void Drag(glm::vec3 drag) {
        glm::vec2 from = Screen(pawn->transform().position());
        input.PointerDown(from.x, from.y);
        Run(kFrame);
        glm::vec2 to = Screen(pawn->transform().position() + drag);
        input.PointerMove(to.x, to.y);
        Run(kFrame);
    }
};

TEST(AimTest, StrengthColourAndDirectionFollowTheDrag) {
    struct Case {
        glm::vec3 drag;
        float scale;
        glm::vec4 colour;            // green at no strength, red at full
        glm::vec3 impulseDirection;  // of the pawn's velocity after release
        float speed;                 // impulse / mass
    };
    const float m = tuning::kPawnMass;
    const Case cases[] = {
        // 1 unit towards +z: half strength, half red, along -z
        {{0, 0, 1}, 2.5f, {0.5f, 0.5f, 0, 1}, {0, 0, -1}, 65.0f / m},
        // past 2 units towards +x: full strength, red, along -x
        {{3, 0, 0}, 3.0f, {1, 0, 0, 1}, {-1, 0, 0}, 130.0f / m},
        // a tap: no strength at all, green
        {{0, 0, 0}, 2.0f, {0, 1, 0, 1}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        AimFixture f;
        f.Drag(c.drag);
        ASSERT_TRUE(f.aim->selected);
        EXPECT_NEAR(f.aim->scale, c.scale, 1e-3);
        ASSERT_NE(f.aim->m_Renderer, nullptr);
        glm::vec4 colour = f.aim->m_Renderer->material().color();
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(colour[i], c.colour[i], 1e-3);
        f.input.PointerUp();
        f.Run(kFrame);
        EXPECT_FALSE(f.aim->selected);
        EXPECT_EQ(f.aim->transform().position().x, ZTouchControl::kParkedX);
        EXPECT_EQ(f.aim->transform().localScale, glm::vec3(1.0f));
        EXPECT_EQ(f.aim->m_Renderer->material().color(), glm::vec4(1.0f));
        glm::vec3 v = f.pawn->GetComponent<Rigidbody>()->velocity();
        // One step of friction has passed since the impulse: allow a little.
        EXPECT_NEAR(glm::length(glm::vec2(v.x, v.z)), c.speed, 0.15f + c.speed * 0.03f);
        if (c.speed > 0) {
            glm::vec3 dir = glm::normalize(glm::vec3(v.x, 0, v.z));
            EXPECT_NEAR(glm::dot(dir, c.impulseDirection), 1.0f, 1e-3);
        }
        EXPECT_EQ(ZGlobals::playerCount, 1);
    }
}

TEST(AimTest, NothingIsPickedWhileTheTurnIsClosedOrOffAPawn) {
    AimFixture f;
    ZGlobals::nextTurn = false;
    f.Drag({1, 0, 0});
    EXPECT_FALSE(f.aim->selected);
    f.input.PointerUp();
    f.Run(kFrame);
    ZGlobals::nextTurn = true;
    // Down on the empty board, then slide onto the pawn: picked there.
    glm::vec2 empty = f.Screen({3, 0.4f, 3});
    f.input.PointerDown(empty.x, empty.y);
    f.Run(kFrame);
    EXPECT_FALSE(f.aim->selected);
    glm::vec2 onPawn = f.Screen(f.pawn->transform().position());
    f.input.PointerMove(onPawn.x, onPawn.y);
    f.Run(kFrame);
    EXPECT_TRUE(f.aim->selected);
}

// A pawn drawn smaller than a fingertip is still picked by a touch within half a fingertip
// (22 points) of its middle; of two such pawns the nearer one, and nothing further out.
TEST(AimTest, AFingertipPicksTheNearestPawnWithinItsReach) {
    AimFixture f;
    f.camera->transform().SetPosition({0, 40, 0});  // far up: a pawn some 10 pixels across
    GameObject* second = f.Pawn("Player2", {6.0f, tuning::kPawnRestY, 0}, "Player");
    f.Run(kFrame);
    const glm::vec2 middle = f.Screen(f.pawn->transform().position());
    const float radius =
        glm::length(f.Screen(f.pawn->transform().position() + glm::vec3(0.42f, 0, 0)) - middle);
    ASSERT_LT(radius, ZTouchControl::kFingerReach - 4.0f) << "the pawn must look small here";
    const glm::vec2 across = glm::normalize(f.Screen(second->transform().position()) - middle);
    const struct {
        const char* what;
        float pixels;  // from the first pawn's middle towards the second
        GameObject* picked;
    } cases[] = {
        {"on the pawn", radius * 0.5f, f.pawn},
        {"beside it, within reach", (radius + ZTouchControl::kFingerReach) * 0.5f, f.pawn},
        {"out of reach", ZTouchControl::kFingerReach + 4.0f, nullptr},
    };
    for (const auto& c : cases) {
        const glm::vec2 at = middle + across * c.pixels;
        f.input.PointerDown(at.x, at.y);
        f.Run(kFrame);
        EXPECT_EQ(f.aim->selected ? f.aim->pawnObj : nullptr, c.picked) << c.what;
        f.input.PointerUp();  // a tap: no strength, nothing moves
        f.Run(kFrame);
    }
    // Two pawns within reach: the nearer one, whichever was made first.
    second->transform().SetPosition(f.pawn->transform().position() + glm::vec3(0.9f, 0, 0));
    f.Run(kFrame);
    const glm::vec2 nearSecond = glm::mix(middle, f.Screen(second->transform().position()), 0.7f);
    f.input.PointerDown(nearSecond.x, nearSecond.y);
    f.Run(kFrame);
    EXPECT_TRUE(f.aim->selected);
    EXPECT_EQ(f.aim->pawnObj, second);
}

TEST(PawnTest, LandingSoundVolumeFollowsTheSpeedAndTheFallRuleRunsOnce) {
    Table t;
    GameObject* table = t.rt.world().CreateObject("Felt");
    table->tag = "Table";
    table->transform().SetPosition({20, -0.5f, 0});
    table->AddComponent<BoxCollider>(glm::vec3(20, 1, 20));
    ZGlobals::Reset(nullptr);
    ZGlobals::startGame = true;
    const audio::Clip* thud = audio::FindClip("BoardThud");
    // One pawn dropped onto the board at 5 units/s, one onto the table.
    GameObject* onBoard = t.Pawn("Pawn1", {0, tuning::kPawnRestY + 0.02f, 0});
    GameObject* onTable = t.Pawn("Pawn2", {20, 0.25f, 0});
    for (GameObject* p : {onBoard, onTable}) {
        ZPawn* z = p->AddComponent<ZPawn>();
        z->fxDropped = thud;
        p->GetComponent<Rigidbody>()->SetVelocity({0, -5, 0});
    }
    audio::ClearRecentPlays();
    t.Run(1.0);
    std::vector<float> volumes;
    for (const auto& play : audio::RecentPlays())
        if (play.clip == "BoardThud") volumes.push_back(play.volume);
    ASSERT_GE(volumes.size(), 2u);
    EXPECT_NEAR(volumes[0], 0.5f, 0.03f);          // 5 / 10 on the board
    EXPECT_NEAR(volumes[1], 5.0f / 15.0f, 0.03f);  // 5 / 15 on the table
    EXPECT_EQ(ZGlobals::maxCombo, 1);
    EXPECT_TRUE(ZGlobals::enemyCollide);
    EXPECT_EQ(onTable->tag, "Droped");
    EXPECT_FALSE(onTable->activeSelf());  // taken out half a second after landing
    EXPECT_EQ(onBoard->tag, "Pawn");
}

TEST(CameraFitTest, KeepsTheHorizontalAngle) {
    EXPECT_NEAR(ZCamera::CalcVertivalFOV(57.0f, 16.0f / 9.0f), 34.0f, 0.1f);
    EXPECT_NEAR(ZCamera::CalcVertivalFOV(57.0f, 4.0f / 3.0f), 44.3f, 0.1f);
    EXPECT_NEAR(ZCamera::CalcVertivalFOV(57.0f, 1.0f), 57.0f, 1e-3f);
}

}  // namespace
