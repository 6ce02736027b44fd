// The physics facility: contact and trigger events, ray picks, determinism, rest and wake,
// the feel of a flick, kinematic parts, bodies following their objects' life.
#include "platform/physics/physics.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/runtime/runtime.h"

namespace platform {
namespace {

namespace tn = tuning;
constexpr double kFrame = 1.0 / 60.0;  // one fixed step per frame
constexpr int kPerSecond = 60;

// Hears everything a physics event can say, into its own lists and a shared order log.
class Ear : public Behaviour<Ear> {
  public:
    std::vector<Collision> hits;
    std::vector<std::string> heard;  // "collision:Board", "enter:Zone", "exit:Zone"
    std::vector<std::string>* order = nullptr;
    void OnCollisionEnter(const Collision& c) override {
        hits.push_back(c);
        Note("collision:" + c.gameObject->name);
    }
    void OnTriggerEnter(Collider& c) override { Note("enter:" + c.gameObject().name); }
    void OnTriggerExit(Collider& c) override { Note("exit:" + c.gameObject().name); }

  private:
    void Note(const std::string& what) {
        heard.push_back(what);
        if (order) order->push_back(gameObject().name + "<-" + what);
    }
};

// A small table scene: the board on the table, pawns, boxes.
struct Table {
    Runtime rt;
    Physics physics;
    Table() { physics.Attach(rt); }

    GameObject* Box(const std::string& name, glm::vec3 position, glm::vec3 size,
                    PhysicMaterial material = tn::kWallMaterial) {
        GameObject* o = rt.world().CreateObject(name);
        o->transform().localPosition = position;
        o->AddComponent<BoxCollider>(size)->material = material;
        return o;
    }
    GameObject* Board() {
        return Box("Board", {0.0f, tn::kBoardTop - tn::kBoardThickness * 0.5f, 0.0f},
                   {tn::kBoardSize, tn::kBoardThickness, tn::kBoardSize}, tn::kBoardMaterial);
    }
    GameObject* Felt() {
        GameObject* t =
            Box("Table", {0.0f, tn::kTableTop - tn::kTableThickness * 0.5f, 0.0f},
                {tn::kTableSize, tn::kTableThickness, tn::kTableSize}, tn::kTableMaterial);
        t->tag = "Table";
        return t;
    }
    Rigidbody* Pawn(const std::string& name, glm::vec3 position) {
        GameObject* o = rt.world().CreateObject(name);
        o->tag = "Player";
        o->transform().localPosition = position;
        o->AddComponent<CylinderCollider>()->material = tn::kPawnMaterial;
        return o->AddComponent<Rigidbody>(tn::kPawnMass);
    }
    Rigidbody* PawnOnBoard(const std::string& name, float x, float z) {
        return Pawn(name, {x, tn::kPawnRestY, z});
    }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) rt.RunFrame(kFrame);
    }
    /// Steps until every body is asleep; returns the seconds it took, or -1.
    double StepUntilAllAsleep(const std::vector<Rigidbody*>& bodies, double limit) {
        for (int i = 1; i <= static_cast<int>(limit * kPerSecond); ++i) {
            Step();
            bool all = true;
            for (Rigidbody* b : bodies)
                if (b->velocity() != glm::vec3(0.0f) || !b->IsSleeping()) all = false;
            if (all) return i * kFrame;
        }
        return -1.0;
    }
};

// ---- Contacts ------------------------------------------------------------------------------

TEST(PhysicsContacts, OneEnterPerRealContactWhileItJitters) {
    // Ground truth from geometry: after its first contact, a body whose lowest point rises
    // clear of the board (more than kOff) has left it, and its next landing may be a contact
    // of its own; one that rises more than kClear must give one. A body that never leaves the
    // board - however its contact points flicker - must give exactly one.
    constexpr float kOff = 0.003f, kClear = 0.05f;
    struct Case {
        const char* what;
        bool ball;
        float drop;         // height of the lowest point above the board
        float tiltDeg;      // about x
        float bounce;       // restitution of the body (the board has its own)
        int leavesAtLeast;  // clear separations the case must show
        bool exactlyOne;
    };
    const float wood = tn::kPawnMaterial.restitution;
    const Case cases[] = {
        {"pawn placed on the board, its points flicker", false, 0.0f, 0.0f, wood, 0, true},
        {"pawn dropped from high, sinks in and recovers", false, 2.0f, 0.0f, wood, 0, true},
        {"pawn dropped tilted: rim first, then the other side", false, 0.3f, 12.0f, wood, 0, false},
        {"rubber ball bouncing", true, 1.5f, 0.0f, 1.0f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.Board();
        GameObject* o = t.rt.world().CreateObject(c.ball ? "Ball" : "Pawn");
        const float ballRadius = 0.3f, half = tn::kPawnHeight * 0.5f;
        o->transform().localPosition = {0.0f, tn::kBoardTop + (c.ball ? ballRadius : half) + c.drop,
                                        0.0f};
        o->transform().localRotation = glm::angleAxis(glm::radians(c.tiltDeg), glm::vec3(1, 0, 0));
        PhysicMaterial m = tn::kPawnMaterial;
        m.restitution = c.bounce;
        if (c.ball)
            o->AddComponent<SphereCollider>(ballRadius)->material = m;
        else
            o->AddComponent<CylinderCollider>()->material = m;
        o->AddComponent<Rigidbody>(tn::kPawnMass);
        Ear* ear = o->AddComponent<Ear>();

        bool airborne = false;
        float highest = 0.0f;
        int offs = 0, clears = 0;
        for (int i = 0; i < 6 * kPerSecond; ++i) {
            t.Step();
            // The lowest point above the board: a tilted cylinder stands on its rim.
            glm::vec3 p = o->transform().position(), up = o->transform().up();
            float low = c.ball
                            ? p.y - ballRadius
                            : p.y - half * std::abs(up.y) -
                                  tn::kPawnRadius * std::sqrt(std::max(0.0f, 1.0f - up.y * up.y));
            float gap = low - tn::kBoardTop;
            if (ear->hits.empty()) continue;  // still falling towards its first contact
            if (!airborne && gap > kOff) {
                airborne = true;
                highest = gap;
            } else if (airborne) {
                highest = std::max(highest, gap);
                if (gap <= kOff) {
                    airborne = false;
                    ++offs;
                    if (highest > kClear) ++clears;
                }
            }
        }
        int enters = static_cast<int>(ear->hits.size());
        EXPECT_GE(enters - 1, clears);
        EXPECT_LE(enters - 1, offs);
        EXPECT_GE(clears, c.leavesAtLeast);  // the case shows what it is there for
        if (c.exactlyOne) {
            EXPECT_EQ(enters, 1);
        }
        for (const Collision& hit : ear->hits) EXPECT_EQ(hit.gameObject->name, "Board");
    }
}

TEST(PhysicsContacts, CollisionTellsEachSideAboutTheOther) {
    Table t;
    GameObject* board = t.Board();
    Ear* boardEar = board->AddComponent<Ear>();
    Rigidbody* pawn = t.Pawn("P", {1.0f, tn::kPawnRestY + 1.0f, 2.0f});  // falls ~4.4 units/s
    Ear* pawnEar = pawn->gameObject().AddComponent<Ear>();
    t.Step(kPerSecond);

    ASSERT_EQ(pawnEar->hits.size(), 1u);
    ASSERT_EQ(boardEar->hits.size(), 1u);
    const Collision& mine = pawnEar->hits[0];
    EXPECT_EQ(mine.gameObject, board);
    EXPECT_EQ(mine.collider, board->GetComponent<BoxCollider>());
    EXPECT_EQ(mine.rigidbody, nullptr);
    EXPECT_NEAR(mine.relativeVelocity.y, std::sqrt(2.0f * 9.81f * 1.0f), 0.3f);  // up at me
    EXPECT_NEAR(mine.point.y, tn::kBoardTop, 0.12f);
    EXPECT_NEAR(mine.point.x, 1.0f, tn::kPawnRadius);
    const Collision& theirs = boardEar->hits[0];
    EXPECT_EQ(theirs.gameObject, &pawn->gameObject());
    EXPECT_EQ(theirs.rigidbody, pawn);
    EXPECT_EQ(theirs.relativeVelocity, -mine.relativeVelocity);
}

TEST(PhysicsContacts, EventsComeInIdOrderAndSkipWhatAHandlerSwitchedOff) {
    // Pawn A switches pawn B off when it lands; B must hear nothing (nor hand out stale
    // pointers), C is untouched by that. Events go by object id, lower object first.
    class SwitchOff : public Behaviour<SwitchOff> {
      public:
        GameObject* victim = nullptr;
        void OnCollisionEnter(const Collision&) override {
            if (victim) victim->SetActive(false);
        }
    };
    Table t;
    std::vector<std::string> order;
    GameObject* board = t.Board();
    board->AddComponent<Ear>()->order = &order;
    // Objects A, B, C in id order, but their bodies built C, B, A: Bullet's own order is
    // then the reverse of the ids, and only the sort puts it right.
    std::vector<GameObject*> objects;
    for (const char* name : {"A", "B", "C"}) {
        objects.push_back(t.rt.world().CreateObject(name));
        objects.back()->transform().localPosition = {
            static_cast<float>(objects.size()) * 2.0f - 4.0f, tn::kPawnRestY + 0.5f, 0.0f};
    }
    std::vector<Rigidbody*> pawns(3);
    for (int i = 2; i >= 0; --i) {
        objects[i]->AddComponent<CylinderCollider>()->material = tn::kPawnMaterial;
        pawns[i] = objects[i]->AddComponent<Rigidbody>(tn::kPawnMass);
        objects[i]->AddComponent<Ear>()->order = &order;
        t.physics.Flush();
    }
    pawns[0]->gameObject().AddComponent<SwitchOff>()->victim = &pawns[1]->gameObject();
    t.physics.Flush();
    std::size_t bodies = t.physics.bodyCount();
    t.Step(kPerSecond);

    EXPECT_EQ(order, (std::vector<std::string>{"Board<-collision:A", "A<-collision:Board",
                                               "Board<-collision:C", "C<-collision:Board"}));
    EXPECT_FALSE(pawns[1]->gameObject().activeSelf());
    EXPECT_EQ(t.physics.bodyCount(), bodies - 1);
}

TEST(PhysicsContacts, TriggerEnterAndExitOncePerCrossing) {
    Table t;
    t.Board();
    GameObject* zone = t.Box("Zone", {0.0f, tn::kBoardTop + 0.5f, 0.0f}, {2.0f, 1.0f, 2.0f});
    zone->GetComponent<BoxCollider>()->isTrigger = true;
    Ear* zoneEar = zone->AddComponent<Ear>();
    Rigidbody* pawn = t.PawnOnBoard("P", -4.0f, 0.0f);
    Ear* pawnEar = pawn->gameObject().AddComponent<Ear>();
    t.Step(kPerSecond);
    pawn->AddForce({75.0f, 0.0f, 0.0f}, ForceMode::Impulse);  // through the zone, stops beyond
    t.Step(5 * kPerSecond);

    EXPECT_GT(pawn->transform().position().x, 1.6f);  // past the zone: it did not stop it
    EXPECT_EQ(zoneEar->heard, (std::vector<std::string>{"enter:P", "exit:P"}));
    EXPECT_EQ(pawnEar->heard,
              (std::vector<std::string>{"collision:Board", "enter:Zone", "exit:Zone"}));
}

TEST(PhysicsContacts, TriggerSwitchedOnOverASleeperSeesItAndKeepsItThroughKinematicSwitches) {
    Table t;
    t.Board();
    Rigidbody* pawn = t.PawnOnBoard("P", 0.0f, 0.0f);
    ASSERT_GT(t.StepUntilAllAsleep({pawn}, 2.0), 0.0);
    // Bullet never compares two sleepers: the zone must wake the pawn to notice it.
    GameObject* zone = t.Box("Zone", {0.0f, tn::kBoardTop + 0.5f, 0.0f}, {3.0f, 1.0f, 3.0f});
    zone->GetComponent<BoxCollider>()->isTrigger = true;
    Ear* zoneEar = zone->AddComponent<Ear>();
    t.Step();
    EXPECT_EQ(zoneEar->heard, (std::vector<std::string>{"enter:P"}));
    ASSERT_GT(t.StepUntilAllAsleep({pawn}, 2.0), 0.0);
    pawn->SetKinematic(true);  // takes the body out of Bullet and back in
    t.Step(10);
    pawn->SetKinematic(false);
    ASSERT_GT(t.StepUntilAllAsleep({pawn}, 2.0), 0.0);
    EXPECT_EQ(zoneEar->heard, (std::vector<std::string>{"enter:P"}));  // still inside
}

TEST(PhysicsContacts, TriggerRidingOnAPawnSensesOthersAndLetsItSleep) {
    Table t;
    t.Board();
    Rigidbody* watcher = t.PawnOnBoard("Watcher", 0.0f, 0.0f);
    auto* sensor = watcher->gameObject().AddComponent<SphereCollider>(1.5f);
    sensor->isTrigger = true;
    Ear* watcherEar = watcher->gameObject().AddComponent<Ear>();
    Rigidbody* walker = t.PawnOnBoard("Walker", -4.0f, 0.0f);
    Ear* walkerEar = walker->gameObject().AddComponent<Ear>();
    t.Step();
    walker->AddForce({45.0f, 0.0f, 0.0f}, ForceMode::Impulse);  // stops ~1.5 short of it
    t.Step(2 * kPerSecond);
    EXPECT_EQ(watcherEar->heard, (std::vector<std::string>{"collision:Board", "enter:Walker"}));
    EXPECT_EQ(walkerEar->heard, (std::vector<std::string>{"collision:Board", "enter:Watcher"}));
    EXPECT_LT(walker->transform().position().x, -tn::kPawnRadius * 2.0f);  // no touch
    EXPECT_GT(t.StepUntilAllAsleep({watcher, walker}, 2.0), 0.0);
}

// ---- Ray casts -----------------------------------------------------------------------------

TEST(PhysicsQueries, RaycastReturnsTheFirstColliderHit) {
    Table t;
    t.Felt();
    t.Board();
    Rigidbody* pawn = t.PawnOnBoard("Pawn", 0.0f, 0.0f);
    GameObject* zone = t.Box("Zone", {0.0f, 3.0f, 0.0f}, {2.0f, 1.0f, 2.0f});
    zone->GetComponent<BoxCollider>()->isTrigger = true;
    t.Box("Wall", {4.0f, 1.0f, 0.0f}, {0.5f, 2.0f, 6.0f});
    const float inf = std::numeric_limits<float>::infinity();
    const float pawnTop = tn::kPawnRestY + tn::kPawnHeight * 0.5f;

    struct Case {
        const char* what;
        glm::vec3 origin, direction;
        float maxDistance;
        QueryTriggers triggers;
        const char* expect;  // null: nothing hit
        float distance;
    };
    const Case cases[] = {
        {"down onto the pawn, through the trigger",
         {0, 10, 0},
         {0, -1, 0},
         inf,
         QueryTriggers::Ignore,
         "Pawn",
         10.0f - pawnTop},
        {"the trigger when asked for",
         {0, 10, 0},
         {0, -1, 0},
         inf,
         QueryTriggers::Collide,
         "Zone",
         6.5f},
        {"beside the pawn: the board",
         {2, 10, 0},
         {0, -1, 0},
         inf,
         QueryTriggers::Ignore,
         "Board",
         10.0f - tn::kBoardTop},
        {"off the board: the table",
         {8, 10, 0},
         {0, -1, 0},
         inf,
         QueryTriggers::Ignore,
         "Table",
         10.0f},
        {"sideways, the pawn shields the wall",
         {-3, tn::kPawnRestY, 0},
         {1, 0, 0},
         inf,
         QueryTriggers::Ignore,
         "Pawn",
         3.0f - tn::kPawnRadius},
        {"sideways above the pawn: the wall",
         {-3, 1.5f, 0},
         {2, 0, 0},
         inf,
         QueryTriggers::Ignore,
         "Wall",
         6.75f},
        {"too short to reach", {0, 10, 0}, {0, -1, 0}, 5.0f, QueryTriggers::Ignore, nullptr, 0},
        {"up into the sky", {0, 10, 0}, {0, 1, 0}, inf, QueryTriggers::Ignore, nullptr, 0},
        {"no direction", {0, 10, 0}, {0, 0, 0}, inf, QueryTriggers::Ignore, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto hit = t.physics.Raycast(c.origin, c.direction, c.maxDistance, c.triggers);
        if (!c.expect) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->gameObject->name, c.expect);
        EXPECT_EQ(hit->collider, hit->gameObject->GetComponent<Collider>());
        EXPECT_EQ(hit->rigidbody, hit->gameObject == &pawn->gameObject() ? pawn : nullptr);
        EXPECT_NEAR(hit->distance, c.distance, 0.01f);
        glm::vec3 unit = glm::normalize(c.direction);
        EXPECT_NEAR(glm::distance(hit->point, c.origin + unit * hit->distance), 0.0f, 1e-4f);
        EXPECT_NEAR(glm::dot(hit->normal, unit), -1.0f, 2e-3f);  // head on
    }

    auto all = t.physics.RaycastAll({0, 10, 0}, {0, -1, 0}, inf, QueryTriggers::Collide);
    std::vector<std::string> names;
    for (const auto& h : all) names.push_back(h.gameObject->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zone", "Pawn", "Board", "Table"}));
}

TEST(PhysicsQueries, RaysAndContactsNameTheColliderOfACompoundAndMeshesAreStaticOnly) {
    Table t;
    t.Board();
    // A kinematic body of two balls: hits must name the ball they struck.
    GameObject* bell = t.rt.world().CreateObject("Bell");
    bell->transform().localPosition = {0.0f, tn::kBoardTop + 0.5f, 3.0f};
    auto* left = bell->AddComponent<SphereCollider>(0.5f);
    left->center = {-1.5f, 0.0f, 0.0f};
    auto* right = bell->AddComponent<SphereCollider>(0.5f);
    right->center = {1.5f, 0.0f, 0.0f};
    bell->AddComponent<Rigidbody>()->SetKinematic(true);
    EXPECT_EQ(t.physics.Raycast({-1.5f, 10, 3}, {0, -1, 0})->collider, left);
    EXPECT_EQ(t.physics.Raycast({1.5f, 10, 3}, {0, -1, 0})->collider, right);
    Rigidbody* pawn = t.Pawn("P", {1.5f, tn::kBoardTop + 1.5f, 3.0f});
    Ear* ear = pawn->gameObject().AddComponent<Ear>();
    t.Step(kPerSecond / 2);
    ASSERT_FALSE(ear->hits.empty());
    EXPECT_EQ(ear->hits[0].collider, right);

    // A mesh: a square ramp of two triangles, static; on a dynamic body it is left out.
    GameObject* ramp = t.rt.world().CreateObject("Ramp");
    ramp->transform().localPosition = {-3.0f, 2.0f, -3.0f};
    ramp->transform().localScale = glm::vec3(2.0f);
    auto* mesh = ramp->AddComponent<MeshCollider>();
    mesh->vertices = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
    mesh->indices = {0, 2, 1, 0, 3, 2};
    auto hit = t.physics.Raycast({-2.1f, 10, -3.9f}, {0, -1, 0});  // inside the scaled square
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, mesh);
    EXPECT_NEAR(hit->distance, 8.0f, 1e-4f);
    log::ClearRecent();
    ramp->AddComponent<Rigidbody>();
    EXPECT_EQ(t.physics.Raycast({-2.1f, 10, -3.9f}, {0, -1, 0})->gameObject->name, "Board");
    ASSERT_EQ(log::Recent().size(), 1u);
    EXPECT_NE(log::Recent()[0].find("MeshCollider on 'Ramp' left out"), std::string::npos);
}

TEST(PhysicsQueries, RaySeesObjectsWhereTheyAreNowBeforeAnyStep) {
    Table t;
    t.Board();
    Rigidbody* pawn = t.PawnOnBoard("P", 3.0f, 3.0f);  // never stepped
    auto hit = t.physics.Raycast({3, 10, 3}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rigidbody, pawn);
    pawn->transform().localPosition = {-3.0f, tn::kPawnRestY, 1.0f};
    EXPECT_EQ(t.physics.Raycast({3, 10, 3}, {0, -1, 0})->gameObject->name, "Board");
    EXPECT_EQ(t.physics.Raycast({-3, 10, 1}, {0, -1, 0})->rigidbody, pawn);
}

// ---- Determinism ---------------------------------------------------------------------------

// Ten pawns in a rack, struck by a full flick; every pose after every step.
std::vector<float> RackPoses(Table& t, int steps, int* contacts) {
    t.Felt();
    t.Board();
    std::vector<Rigidbody*> pawns;
    int n = 0;
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i <= row; ++i, ++n) {
            Rigidbody* p = t.PawnOnBoard("Pawn" + std::to_string(n), 1.0f + row * 0.9f,
                                         (i - row * 0.5f) * 1.02f);
            p->gameObject().AddComponent<Ear>();
            pawns.push_back(p);
        }
    Rigidbody* striker = t.PawnOnBoard("Striker", -4.0f, 0.05f);
    striker->gameObject().AddComponent<Ear>();
    pawns.push_back(striker);
    t.Step(30);
    striker->AddForce({130.0f, 0.0f, 0.0f}, ForceMode::Impulse);
    std::vector<float> poses;
    for (int s = 0; s < steps; ++s) {
        t.Step();
        for (Rigidbody* p : pawns) {
            glm::vec3 pos = p->transform().position();
            glm::quat rot = p->transform().rotation();
            poses.insert(poses.end(), {pos.x, pos.y, pos.z, rot.w, rot.x, rot.y, rot.z});
        }
    }
    *contacts = 0;
    for (Rigidbody* p : pawns)
        *contacts += static_cast<int>(p->gameObject().GetComponent<Ear>()->hits.size());
    return poses;
}

TEST(PhysicsDeterminism, SameFlickInFreshWorldsIsBitIdenticalEveryStep) {
    constexpr int kSteps = 240;
    int contactsA = 0, contactsB = 0, contactsC = 0;
    Table a, b;
    std::vector<float> first = RackPoses(a, kSteps, &contactsA);
    std::vector<float> second = RackPoses(b, kSteps, &contactsB);
    ASSERT_EQ(first.size(), second.size());
    const std::size_t perStep = first.size() / kSteps;
    for (int s = 0; s < kSteps; ++s)
        ASSERT_EQ(std::memcmp(&first[s * perStep], &second[s * perStep], perStep * sizeof(float)),
                  0)
            << "step " << s;
    EXPECT_EQ(contactsA, contactsB);
    EXPECT_GT(contactsA, 15);  // the rack really broke: pawns struck one another

    // A scene loaded again in the same runtime gets a fresh world and plays the same.
    a.rt.scenes().Register("Rack", 2, [&](Runtime&) {});
    a.rt.LoadSceneNow("Rack");
    std::vector<float> third = RackPoses(a, kSteps, &contactsC);
    EXPECT_EQ(std::memcmp(first.data(), third.data(), first.size() * sizeof(float)), 0);
    EXPECT_EQ(contactsA, contactsC);
}

// ---- Rest, wake and forces -----------------------------------------------------------------

TEST(PhysicsMotion, AtRestVelocityIsExactlyZeroAndAnyPushWakesTheBody) {
    struct Case {
        const char* what;
        void (*push)(Rigidbody&);
    };
    const Case cases[] = {
        {"impulse",
         [](Rigidbody& rb) {
             rb.AddForce({15, 0, 0}, ForceMode::Impulse);
         }},
        {"force",
         [](Rigidbody& rb) {
             rb.AddForce({900, 0, 0});
         }},
        {"new velocity",
         [](Rigidbody& rb) {
             rb.SetVelocity({1.5f, 0, 0});
         }},
        {"spin",
         [](Rigidbody& rb) {
             rb.AddTorque({0, 20, 0}, ForceMode::Impulse);
         }},
        {"angular velocity",
         [](Rigidbody& rb) {
             rb.SetAngularVelocity({0, 4, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.Board();
        Rigidbody* pawn = t.PawnOnBoard("P", 0.0f, 0.0f);
        ASSERT_GT(t.StepUntilAllAsleep({pawn}, 3.0), 0.0);
        EXPECT_EQ(pawn->velocity(), glm::vec3(0.0f));
        EXPECT_EQ(pawn->angularVelocity(), glm::vec3(0.0f));
        // The transform holds the very pose Bullet put to sleep.
        const btCollisionObject* body = nullptr;
        for (int i = 0; i < t.physics.bulletWorld().getNumCollisionObjects(); ++i)
            if (!t.physics.bulletWorld().getCollisionObjectArray()[i]->isStaticOrKinematicObject())
                body = t.physics.bulletWorld().getCollisionObjectArray()[i];
        ASSERT_NE(body, nullptr);
        const btVector3& origin = body->getWorldTransform().getOrigin();
        EXPECT_EQ(pawn->transform().position(), glm::vec3(origin.x(), origin.y(), origin.z()));

        pawn->SetVelocity(glm::vec3(0.0f));  // nothing changes, so nothing wakes
        pawn->AddForce(glm::vec3(0.0f), ForceMode::Impulse);
        t.Step();
        EXPECT_TRUE(pawn->IsSleeping());

        glm::vec3 at = pawn->transform().position();
        glm::quat turned = pawn->transform().rotation();
        c.push(*pawn);
        t.Step();
        EXPECT_FALSE(pawn->IsSleeping());
        EXPECT_TRUE(pawn->transform().position().x > at.x + 0.01f ||
                    std::abs(glm::dot(pawn->transform().rotation(), turned)) < 0.9999f);
    }
}

TEST(PhysicsMotion, PlacedPawnsPutToSleepReadExactlyZeroAtOnceUntilStruck) {
    Table t;
    t.Board();
    Rigidbody* still = t.PawnOnBoard("Still", 0.0f, 0.0f);
    Rigidbody* striker = t.PawnOnBoard("Striker", -3.0f, 0.0f);
    still->Sleep();
    striker->Sleep();
    glm::vec3 at = still->transform().position();
    for (int i = 0; i < 10; ++i) {
        t.Step();
        ASSERT_EQ(still->velocity(), glm::vec3(0.0f));
    }
    EXPECT_EQ(still->transform().position(), at);
    striker->AddForce({60.0f, 0.0f, 0.0f}, ForceMode::Impulse);
    t.Step(kPerSecond / 2);
    EXPECT_GT(still->transform().position().x, at.x + 0.1f);  // woken by the hit
}

TEST(PhysicsMotion, ForceModesChangeVelocityAsDocumented) {
    struct Case {
        ForceMode mode;
        glm::vec3 push;
        float expectVx;  // after one step of a 2-mass body, no gravity, no damping
    };
    const float dt = static_cast<float>(kFrame);
    const Case cases[] = {
        {ForceMode::Force, {12, 0, 0}, 12.0f / 2.0f * dt},
        {ForceMode::Acceleration, {12, 0, 0}, 12.0f * dt},
        {ForceMode::Impulse, {12, 0, 0}, 6.0f},
        {ForceMode::VelocityChange, {12, 0, 0}, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Table t;
        GameObject* o = t.rt.world().CreateObject("Puck");
        o->AddComponent<SphereCollider>();
        auto* rb = o->AddComponent<Rigidbody>(2.0f);
        rb->SetUseGravity(false);
        rb->SetDamping(0.0f, 0.0f);
        rb->AddForce(c.push, c.mode);
        t.Step();
        EXPECT_NEAR(rb->velocity().x, c.expectVx, 1e-5f);
        t.Step();  // a force lasts one step only
        EXPECT_NEAR(rb->velocity().x, c.expectVx, 1e-5f);
        EXPECT_EQ(rb->velocity().y, 0.0f);
    }
}

// ---- Feel ----------------------------------------------------------------------------------

TEST(PhysicsFeel, FullFlickCrossesTheBoardLightOneNudgesAllRestSoon) {
    struct Case {
        const char* what;
        float impulse;
        float startX;
        bool leavesBoard;
        float minTravel, maxTravel;
        double restWithin;  // seconds to velocity exactly 0
    };
    const Case cases[] = {
        {"full strength from one edge", 130.0f, -5.5f, true, 12.0f, 25.0f, 5.0},
        {"half strength", 65.0f, 0.0f, false, 2.5f, 6.0f, 4.0},
        {"light", 15.0f, 0.0f, false, 0.1f, 0.6f, 2.5},
        {"weakest quest flick", 13.0f, 0.0f, false, 0.1f, 0.6f, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.Felt();
        t.Board();
        Rigidbody* pawn = t.PawnOnBoard("P", c.startX, 0.0f);
        Ear* ear = pawn->gameObject().AddComponent<Ear>();
        t.Step(kPerSecond);
        pawn->AddForce({c.impulse, 0.0f, 0.0f}, ForceMode::Impulse);
        double rest = t.StepUntilAllAsleep({pawn}, 10.0);
        glm::vec3 end = pawn->transform().position();
        EXPECT_GT(rest, 0.0);
        EXPECT_LE(rest, c.restWithin);
        EXPECT_GE(end.x - c.startX, c.minTravel);
        EXPECT_LE(end.x - c.startX, c.maxTravel);
        EXPECT_EQ(std::abs(end.x) > tn::kBoardSize * 0.5f, c.leavesBoard);
        EXPECT_NEAR(end.y, c.leavesBoard ? tn::kTableTop + tn::kPawnHeight * 0.5f : tn::kPawnRestY,
                    0.02f);  // flat on the felt or on the board, not on its side
        // Sliding is one contact; falling off the edge adds the table.
        std::vector<std::string> expected{"collision:Board"};
        if (c.leavesBoard) expected.push_back("collision:Table");
        EXPECT_EQ(ear->heard, expected);
    }
}

TEST(PhysicsFeel, PawnFallenOnItsSideStopsRolling) {
    Table t;
    t.Board();
    Rigidbody* pawn = t.Pawn("P", {0.0f, tn::kBoardTop + tn::kPawnRadius, -3.0f});
    pawn->transform().localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
    t.Step();
    pawn->SetVelocity({0.0f, 0.0f, 3.0f});
    pawn->SetAngularVelocity({3.0f / tn::kPawnRadius, 0.0f, 0.0f});  // rolling, not sliding
    EXPECT_GT(t.StepUntilAllAsleep({pawn}, 3.0), 0.0);
    EXPECT_LT(pawn->transform().position().z, tn::kBoardSize * 0.5f);  // stopped on the board
}

TEST(PhysicsFeel, APawnWhoseCentreIsPastTheEdgeTipsOffAndOneInsideStays) {
    // Set down at rest, or slid gently up to the edge along +z (the board ends at 6): a pawn
    // whose centre ends past the edge must tip onto the felt, never sleep hanging there.
    constexpr float kEdge = tn::kBoardSize * 0.5f;
    struct Case {
        const char* what;
        float z;      // where it is set down
        float speed;  // slid towards the edge at this speed, from where it would stop at the
                      // edge on a board that went on (0: set down there at rest)
        bool falls;
    };
    const Case cases[] = {
        {"well inside", 5.0f, 0.0f, false},
        {"centre a rim's width inside", 5.95f, 0.0f, false},
        {"centre over the edge", kEdge, 0.0f, false},
        {"centre just past", 6.02f, 0.0f, true},
        {"a fifth of its radius past", 6.1f, 0.0f, true},
        {"as the hanging pawn of Classic 1 stood", 6.193f, 0.0f, true},
        {"most of it past", 6.45f, 0.0f, true},
        {"creeps to the edge and over", 0.0f, 0.5f, true},
        {"slides to the edge and over", 0.0f, 1.0f, true},
        {"stops short of the edge", 0.0f, 2.5f, false},
    };
    const float braking = tn::kPawnMaterial.friction * tn::kBoardMaterial.friction * 9.81f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.Board();
        t.Felt();
        const float z = c.speed > 0.0f ? kEdge - c.speed * c.speed / (2.0f * braking) : c.z;
        Rigidbody* pawn = t.PawnOnBoard("P", 0.0f, z);
        Ear* ear = pawn->gameObject().AddComponent<Ear>();
        if (c.speed > 0.0f) {
            t.Step(kPerSecond / 2);
            pawn->AddForce({0.0f, 0.0f, c.speed * tn::kPawnMass}, ForceMode::Impulse);
        }
        ASSERT_GT(t.StepUntilAllAsleep({pawn}, 10.0), 0.0);
        const glm::vec3 at = pawn->transform().position();
        const bool onTable =
            std::find(ear->heard.begin(), ear->heard.end(), "collision:Table") != ear->heard.end();
        EXPECT_EQ(onTable, c.falls) << "at rest at z " << at.z << ", y " << at.y;
        if (c.falls) {
            EXPECT_LT(at.y, tn::kPawnRestY - 0.05f);  // no longer standing on the board
        } else {
            EXPECT_NEAR(at.y, tn::kPawnRestY, 0.01f);
            EXPECT_LE(at.z, kEdge + 0.03f);
        }
    }
}

TEST(PhysicsFeel, ABrokenRackComesToRestWithinSeconds) {
    Table t;
    int contacts = 0;
    RackPoses(t, 1, &contacts);
    std::vector<Rigidbody*> all = t.rt.world().FindObjectsOfType<Rigidbody>();
    ASSERT_EQ(all.size(), 11u);
    EXPECT_GT(t.StepUntilAllAsleep(all, 6.0), 0.0);
}

// ---- Kinematic parts -----------------------------------------------------------------------

TEST(PhysicsKinematic, TurningDoorPushesAPawnThenSleepsSoThePawnCanRest) {
    Table t;
    t.Felt();
    t.Board();
    // A door hinged at the origin, its leaf along +x; turned 3 degrees a frame about y, its
    // leaf sweeps towards -z, where the pawn stands.
    GameObject* door = t.rt.world().CreateObject("Door");
    door->transform().localPosition = {0.0f, tn::kBoardTop + 0.3f, 0.0f};
    auto* leaf = door->AddComponent<BoxCollider>(glm::vec3(3.0f, 0.6f, 0.2f));
    leaf->center = {1.5f, 0.0f, 0.0f};
    leaf->material = tn::kWallMaterial;
    auto* hinge = door->AddComponent<Rigidbody>();
    hinge->SetKinematic(true);
    const glm::vec3 start{1.0f, tn::kPawnRestY, -0.9f};
    Rigidbody* pawn = t.Pawn("P", start);
    ASSERT_GT(t.StepUntilAllAsleep({pawn}, 2.0), 0.0);

    for (int frame = 0; frame < 30; ++frame) {  // 90 degrees
        door->transform().RotateLocal({0, 1, 0}, 3.0f);
        t.Step();
    }
    glm::vec3 p = pawn->transform().position();
    EXPECT_GT(glm::distance(p, start), 0.5f);
    // Ahead of the leaf, which now lies along -z at x = 0: not pushed through it.
    EXPECT_LT(p.x, -(0.1f + tn::kPawnRadius - 0.05f));

    EXPECT_GT(t.StepUntilAllAsleep({pawn}, 3.0), 0.0);
    EXPECT_TRUE(hinge->IsSleeping());
    EXPECT_EQ(hinge->velocity(), glm::vec3(0.0f));
}

TEST(PhysicsKinematic, PawnLeaningOnAStillKinematicWallComesToRest) {
    // Bullet keeps waking whatever touches an awake kinematic body; a wall standing still
    // must not keep the pawn from its exact-zero rest.
    Table t;
    t.Board();
    GameObject* wall = t.Box("Wall", {0.0f, tn::kBoardTop + 0.3f, 0.0f}, {3.0f, 0.6f, 0.2f});
    wall->AddComponent<Rigidbody>()->SetKinematic(true);
    Rigidbody* pawn = t.PawnOnBoard("P", 0.0f, -0.1f - tn::kPawnRadius);
    pawn->gameObject().AddComponent<Ear>();
    // Alone on the board a pawn sleeps after 1 s and a bit; an awake wall would hold it
    // up for another second.
    EXPECT_GT(t.StepUntilAllAsleep({pawn}, 1.6), 0.0);
    EXPECT_EQ(pawn->gameObject().GetComponent<Ear>()->heard,
              (std::vector<std::string>{"collision:Board", "collision:Wall"}));
}

// ---- Bodies follow their objects -----------------------------------------------------------

TEST(PhysicsLifecycle, CopiesGetTheirOwnBodiesAndSwitchedOffObjectsLeaveTheWorld) {
    Table t;
    t.Board();
    GameObject* tpl = t.rt.world().CreateTemplate("PawnTemplate");
    tpl->AddComponent<CylinderCollider>()->material = tn::kPawnMaterial;
    tpl->AddComponent<Rigidbody>(tn::kPawnMass);
    t.physics.Flush();
    ASSERT_EQ(t.physics.bodyCount(), 1u);  // the board; templates have no bodies

    GameObject* a = t.rt.world().Instantiate(*tpl, {-2, tn::kPawnRestY, 0}, glm::quat(1, 0, 0, 0));
    GameObject* b = t.rt.world().Instantiate(*tpl, {2, tn::kPawnRestY, 0}, glm::quat(1, 0, 0, 0));
    t.Step(kPerSecond);
    EXPECT_EQ(t.physics.bodyCount(), 3u);
    a->GetComponent<Rigidbody>()->AddForce({0, 0, 40}, ForceMode::Impulse);
    t.Step(10);
    EXPECT_GT(a->transform().position().z, 0.1f);
    // Its own body, untouched: it stays where it settled (a struck one moves by tenths).
    EXPECT_NEAR(b->transform().position().z, 0.0f, 0.01f);

    b->SetActive(false);
    EXPECT_EQ(t.physics.bodyCount(), 2u);
    EXPECT_EQ(t.physics.Raycast({2, 10, 0}, {0, -1, 0})->gameObject->name, "Board");
    b->SetActive(true);
    EXPECT_EQ(t.physics.Raycast({2, 10, 0}, {0, -1, 0})->gameObject, b);
    b->GetComponent<CylinderCollider>()->SetEnabled(false);  // a body with nothing to hit
    EXPECT_EQ(t.physics.Raycast({2, 10, 0}, {0, -1, 0})->gameObject->name, "Board");
    EXPECT_EQ(t.physics.bodyCount(), 3u);

    t.rt.world().Destroy(a);
    EXPECT_EQ(t.physics.bodyCount(), 2u);
    t.Step();
    EXPECT_EQ(t.physics.bodyCount(), 2u);
}

TEST(PhysicsLifecycle, TeleportKeepsVelocityAndKinematicSwitchStopsTheBody) {
    Table t;
    t.Board();
    Rigidbody* pawn = t.PawnOnBoard("P", 0.0f, 0.0f);
    t.Step(kPerSecond);
    pawn->AddForce({0, 0, 30}, ForceMode::Impulse);
    t.Step();
    float vz = pawn->velocity().z;
    pawn->transform().localPosition = {-4.0f, tn::kPawnRestY, -4.0f};
    t.Step();
    EXPECT_NEAR(pawn->transform().position().x, -4.0f, 1e-3f);
    EXPECT_NEAR(pawn->velocity().z, vz, 0.2f);
    // A collider added to a moving body rebuilds it; the motion carries over.
    vz = pawn->velocity().z;
    pawn->gameObject().AddComponent<SphereCollider>(0.2f)->center = {0.0f, 0.3f, 0.0f};
    EXPECT_EQ(pawn->velocity().z, vz);

    pawn->SetKinematic(true);
    EXPECT_EQ(pawn->velocity(), glm::vec3(0.0f));
    glm::vec3 at = pawn->transform().position();
    t.Step(30);
    EXPECT_EQ(pawn->transform().position(), at);  // gravity and momentum no longer move it
    pawn->transform().localPosition = {300.0f, 0.0f, 0.0f};  // parked far away: a placement
    t.Step();
    EXPECT_EQ(pawn->velocity(), glm::vec3(0.0f));
    EXPECT_EQ(t.physics.Raycast({300, 10, 0}, {0, -1, 0})->rigidbody, pawn);
}

TEST(PhysicsLifecycle, WithoutAPhysicsComponentsDoNothingQuietly) {
    Runtime rt;
    log::ClearRecent();
    GameObject* o = rt.world().CreateObject("P");
    o->AddComponent<CylinderCollider>();
    auto* rb = o->AddComponent<Rigidbody>(tn::kPawnMass);
    rb->AddForce({100, 0, 0}, ForceMode::Impulse);
    rb->SetVelocity({1, 2, 3});
    rb->SetKinematic(true);
    for (int i = 0; i < 10; ++i) rt.RunFrame(kFrame);
    EXPECT_EQ(rb->velocity(), glm::vec3(0.0f));
    EXPECT_EQ(o->transform().position(), glm::vec3(0.0f));
    EXPECT_TRUE(log::Recent().empty());
}

// A scene with more bodies than the broadphase was made for: it grows (and says so), and
// bodies from before and after the growth still collide and answer rays.
TEST(PhysicsLifecycle, MoreBodiesThanTheBroadphaseHoldsAllStillCollideAndAnswerRays) {
    Table t;
    log::ClearRecent();
    t.Felt();
    Rigidbody* early = t.Pawn("Early", {0.0f, 1.0f, 0.0f});
    // Blocks under the table, apart, to fill the broadphase past its size.
    const int side = static_cast<int>(std::ceil(std::sqrt(tn::kBroadphaseBodies + 8.0)));
    for (int i = 0; i < side * side; ++i)
        t.Box("Block" + std::to_string(i), {(i % side) * 2.0f - side, -20.0f, (i / side) * 2.0f},
              {1.0f, 1.0f, 1.0f});
    Rigidbody* late = t.Pawn("Late", {2.0f, 1.0f, 0.0f});
    t.Step(3 * kPerSecond);
    const float restY = tn::kTableTop + tn::kPawnHeight * 0.5f;
    for (Rigidbody* pawn : {early, late}) {
        EXPECT_NEAR(pawn->gameObject().transform().position().y, restY, 0.05f)
            << pawn->gameObject().name << " landed on the felt";
        glm::vec3 at = pawn->gameObject().transform().position();
        auto hit = t.physics.Raycast(at + glm::vec3(0, 5, 0), {0, -1, 0});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->gameObject, &pawn->gameObject());
    }
    auto block = t.physics.Raycast({-1.0f * side, -10.0f, 0.0f}, {0, -1, 0}, 20.0f);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->gameObject->name, "Block0");
    bool said = false;
    for (const std::string& line : log::Recent())
        said = said || line.find("broadphase grows to") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(PhysicsLifecycle, KeptObjectsGetAFreshBodyInTheNextScene) {
    Table t;
    t.rt.scenes().Register("Next", 2, [](Runtime& rt) {
        GameObject* b = rt.world().CreateObject("Board");
        b->transform().localPosition = {0.0f, tn::kBoardTop - tn::kBoardThickness * 0.5f, 0.0f};
        b->AddComponent<BoxCollider>(
            glm::vec3(tn::kBoardSize, tn::kBoardThickness, tn::kBoardSize));
    });
    t.Board();
    Rigidbody* kept = t.PawnOnBoard("Kept", 0.0f, 0.0f);
    t.rt.world().KeepAcrossLoads(&kept->gameObject());
    t.PawnOnBoard("Gone", 3.0f, 0.0f);
    t.Step(5);
    t.rt.LoadSceneNow("Next");
    t.Step(kPerSecond);
    EXPECT_EQ(t.physics.bodyCount(), 2u);  // the new board and the kept pawn
    EXPECT_NEAR(kept->transform().position().y, tn::kPawnRestY, 0.01f);  // it did not fall
    EXPECT_EQ(t.physics.stepCount(), kPerSecond);
}

}  // namespace
}  // namespace platform
