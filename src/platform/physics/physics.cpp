#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/log.h"
#include "platform/physics/body.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"

namespace platform {
namespace {

using Kind = PhysicsBody::Kind;

// Bullet's own rule for rolling friction mixes each side's value with the other's sliding
// friction (a x friction(b) + b x friction(a)), so the board's 1 made every pawn on it resist
// tipping with a lever arm of 0.6 units: more than the pawn's radius, and a pawn with its
// centre well past the edge stood there asleep. Rolling friction multiplies here, as
// physic_material.h says: a pawn on the board resists with its own 0.03 and tips once its
// centre is past the edge.
btScalar CombinedRolling(const btCollisionObject* a, const btCollisionObject* b) {
    return a->getRollingFriction() * b->getRollingFriction();
}

// Who collides with whom. Static scenery and kinematic parts never need to meet each other
// (Bullet would only waste narrow-phase work on them); triggers see only bodies that move.
constexpr int kGroupDynamic = btBroadphaseProxy::DefaultFilter;
constexpr int kGroupStatic = btBroadphaseProxy::StaticFilter;
constexpr int kGroupKinematic = btBroadphaseProxy::KinematicFilter;
constexpr int kGroupTrigger = btBroadphaseProxy::SensorTrigger;

int GroupOf(Kind k) {
    switch (k) {
        case Kind::Dynamic:
            return kGroupDynamic;
        case Kind::Kinematic:
            return kGroupKinematic;
        case Kind::Static:
            return kGroupStatic;
        case Kind::Trigger:
            return kGroupTrigger;
    }
    return kGroupStatic;
}

int MaskOf(Kind k) {
    switch (k) {
        case Kind::Dynamic:
            return btBroadphaseProxy::AllFilter;
        case Kind::Kinematic:
            return kGroupDynamic | kGroupTrigger;
        case Kind::Static:
            return kGroupDynamic;
        case Kind::Trigger:
            return kGroupDynamic | kGroupKinematic;
    }
    return kGroupDynamic;
}

std::uint64_t PairKey(const PhysicsBody* a, const PhysicsBody* b) {
    std::uint32_t lo = std::min(a->serial, b->serial), hi = std::max(a->serial, b->serial);
    return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

btTransform PoseOf(const Transform& t) {
    return btTransform(ToBt(t.rotation()), ToBt(t.position()));
}

// Makes a kinematic body out of a Bullet body built with mass 0 (which Bullet marks static).
void MarkKinematic(btRigidBody& rigid) {
    rigid.setCollisionFlags((rigid.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                            btCollisionObject::CF_KINEMATIC_OBJECT);
}

Collider* ColliderOf(const PhysicsBody& body, int child) {
    if (body.colliders.empty()) return nullptr;
    if (body.compound && child >= 0 && child < static_cast<int>(body.colliders.size()))
        return body.colliders[static_cast<std::size_t>(child)];
    return body.colliders.front();
}

}  // namespace

// ---- State -------------------------------------------------------------------------------

struct Physics::State {
    struct Pair {
        PhysicsBody* a = nullptr;  // lower serial
        PhysicsBody* b = nullptr;
        long seen = -1;       // last step with a manifold for the pair
        bool points = false;  // some manifold of the pair has points this step
    };
    struct Event {
        enum class Type { Collision, TriggerEnter, TriggerExit } type;
        // Side a is the object with the lower id.
        GameObject* objectA;
        GameObject* objectB;
        Collider* colliderA;
        Collider* colliderB;
        Rigidbody* rigidbodyA;
        Rigidbody* rigidbodyB;
        glm::vec3 velocityA, velocityB, point;
        std::uint32_t serialA, serialB;
    };

    // Bullet's pieces, in the order they must be built (and the reverse of teardown).
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    std::vector<std::unique_ptr<PhysicsBody>> bodies;  // creation order
    std::vector<Component*> dirty;                     // one component per object due a rebuild
    std::unordered_set<Component*> members;            // every linked component
    std::unordered_map<std::uint64_t, Pair> pairs;     // pairs in contact or overlapping
    std::vector<Event> events;
    std::uint32_t nextSerial = 1;
    int broadphaseBodies = 0;  // how many bodies the broadphase has handles for

    // Sweep and prune with handles for `bodies` bodies; past 16-bit handles it takes the
    // 32-bit kind.
    static std::unique_ptr<btBroadphaseInterface> MakeBroadphase(int bodies) {
        const btVector3 extent(tuning::kWorldExtent, tuning::kWorldExtent, tuning::kWorldExtent);
        if (bodies <= kMost16BitHandles)
            return std::make_unique<btAxisSweep3>(-extent, extent,
                                                  static_cast<unsigned short>(bodies));
        return std::make_unique<bt32BitAxisSweep3>(-extent, extent,
                                                   static_cast<unsigned int>(bodies));
    }
    static constexpr int kMost16BitHandles = 16384;

    // Past its last handle the broadphase would hand out its sentinel (Bullet checks only in
    // debug builds) and the world would go wrong without a word. A scene that big moves to a
    // broadphase twice the size instead, every body carried over in the world's order, so
    // that two runs of it still play alike.
    void GrowBroadphase() {
        const int grown = broadphaseBodies * 2;
        log::Warning("physics: more than " + std::to_string(broadphaseBodies) +
                     " bodies in the scene; the broadphase grows to " + std::to_string(grown));
        std::unique_ptr<btBroadphaseInterface> next = MakeBroadphase(grown);
        btCollisionObjectArray& objects = world->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i) {
            btCollisionObject* object = objects[i];
            btBroadphaseProxy* proxy = object->getBroadphaseHandle();
            if (!proxy) continue;
            const int group = proxy->m_collisionFilterGroup;
            const int mask = proxy->m_collisionFilterMask;
            broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, dispatcher.get());
            broadphase->destroyProxy(proxy, dispatcher.get());
            btVector3 low, high;
            object->getCollisionShape()->getAabb(object->getWorldTransform(), low, high);
            object->setBroadphaseHandle(
                next->createProxy(low, high, object->getCollisionShape()->getShapeType(), object,
                                  group, mask, dispatcher.get()));
        }
        world->setBroadphase(next.get());
        broadphase = std::move(next);
        broadphaseBodies = grown;
    }

    void DestroyWorld() {
        world.reset();
        solver.reset();
        broadphase.reset();
        dispatcher.reset();
        config.reset();
    }
};

PhysicsLink* Physics::LinkOf(Component* c) {
    if (auto* rb = dynamic_cast<Rigidbody*>(c)) return &rb->link_;
    if (auto* col = dynamic_cast<Collider*>(c)) return &col->link_;
    return nullptr;
}

// ---- Life --------------------------------------------------------------------------------

Physics::Physics() : state_(std::make_unique<State>()), gravity_(0.0f, tuning::kGravity, 0.0f) {
    // Bullet keeps the time-to-sleep in a global; every world here wants the same one.
    gDeactivationTime = tuning::kDeactivationTime;
    gCalculateCombinedRollingFrictionCallback = CombinedRolling;
    NewWorld();
}

Physics::~Physics() {
    Detach();
    for (Component* c : state_->members)
        if (PhysicsLink* link = LinkOf(c)) {
            link->physics = nullptr;
            link->body = nullptr;
            link->dirty = false;
        }
    for (auto& body : state_->bodies) state_->world->removeRigidBody(body->rigid());
    state_->bodies.clear();
    state_->DestroyWorld();
}

void Physics::Attach(Runtime& runtime) {
    Detach();
    runtime_ = &runtime;
    runtime.AddSubsystem(this);
    runtime.services().physics = this;
}

void Physics::Detach() {
    if (!runtime_) return;
    runtime_->RemoveSubsystem(this);
    if (runtime_->services().physics == this) runtime_->services().physics = nullptr;
    runtime_ = nullptr;
}

Physics* Physics::Of(Runtime& runtime) {
    return runtime.services().physics;
}

std::size_t Physics::bodyCount() const {
    return state_->bodies.size();
}

btDiscreteDynamicsWorld& Physics::bulletWorld() {
    return *state_->world;
}

void Physics::SetGravity(const glm::vec3& gravity) {
    gravity_ = gravity;
    state_->world->setGravity(ToBt(gravity));
    // Bullet gives each body its own copy; sleepers must not wake to a stale one.
    for (auto& body : state_->bodies)
        if (body->kind == Kind::Dynamic && body->rigidbody && body->rigidbody->useGravity())
            body->rigid()->setGravity(ToBt(gravity));
}

void Physics::NewWorld() {
    State& s = *state_;
    // Bodies of objects that live on are rebuilt, at rest, in the new world.
    std::vector<GameObject*> survivors;
    while (!s.bodies.empty()) {
        PhysicsBody* body = s.bodies.back().get();
        if (std::find(survivors.begin(), survivors.end(), body->object) == survivors.end())
            survivors.push_back(body->object);
        Rigidbody* rb = body->rigidbody;
        RemoveBody(body);
        if (rb) {
            rb->carriedVelocity_ = glm::vec3(0.0f);
            rb->carriedAngular_ = glm::vec3(0.0f);
        }
    }
    s.pairs.clear();
    s.events.clear();
    s.DestroyWorld();

    // A table holds a few dozen bodies: Bullet's default pools (4096 contact manifolds and as
    // many pair algorithms, about 4 MB, allocated whole at every scene load) are far beyond
    // what it can use; past a pool's end Bullet takes memory from the heap as it needs.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 256;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    s.config = std::make_unique<btDefaultCollisionConfiguration>(pools);
    s.dispatcher = std::make_unique<btCollisionDispatcher>(s.config.get());
    // A sweep-and-prune broadphase, not the tree one: the tree re-balances itself a little at
    // every step even while nothing moves, which changes the order contacts are found in, so
    // the same flick played a few frames later came out differently. Sweep and prune only
    // changes when bodies move. Its handles are allocated whole: Bullet's default of 16384
    // (1.5 MB) is for worlds hundreds of times a table's, so it gets kBroadphaseBodies and
    // grows in the rare scene that wants more.
    s.broadphaseBodies = tuning::kBroadphaseBodies;
    s.broadphase = State::MakeBroadphase(s.broadphaseBodies);
    s.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    s.world = std::make_unique<btDiscreteDynamicsWorld>(s.dispatcher.get(), s.broadphase.get(),
                                                        s.solver.get(), s.config.get());
    s.world->setGravity(ToBt(gravity_));
    steps_ = 0;
    // Survivors were collected last-first; rebuild them in their creation order.
    for (auto it = survivors.rbegin(); it != survivors.rend(); ++it) MarkObjectDirty(**it, nullptr);
}

void Physics::SceneLoading(Runtime&) {
    NewWorld();
}

// ---- Membership --------------------------------------------------------------------------

void Physics::Join(Component& c, PhysicsLink& link) {
    link.physics = this;
    state_->members.insert(&c);
    MarkObjectDirty(c.gameObject(), nullptr);
}

void Physics::Leave(Component& c, PhysicsLink& link) {
    Forget(&c, link);
    // What stays on the object (a Rigidbody without this collider, colliders without the
    // Rigidbody) is built again without it.
    MarkObjectDirty(c.gameObject(), &c);
}

void Physics::Forget(const Component* c, PhysicsLink& link) {
    State& s = *state_;
    if (link.body) RemoveBody(link.body);
    if (link.dirty) {
        auto it = std::find(s.dirty.begin(), s.dirty.end(), c);
        if (it != s.dirty.end()) s.dirty.erase(it);
    }
    s.members.erase(const_cast<Component*>(c));
    link.physics = nullptr;
    link.body = nullptr;
    link.dirty = false;
}

void Physics::MarkObjectDirty(GameObject& object, const Component* except) {
    // One linked component stands for its object in the list; if it goes, it hands over
    // (Leave marks the object again) or the object had nothing left to build.
    Component* pick = nullptr;
    for (const auto& owned : object.components()) {
        Component* c = owned.get();
        PhysicsLink* link = LinkOf(c);
        if (!link || link->physics != this || c == except) continue;
        if (link->dirty) return;
        if (!pick) pick = c;
    }
    if (!pick) return;
    LinkOf(pick)->dirty = true;
    state_->dirty.push_back(pick);
}

void Physics::Flush() {
    State& s = *state_;
    while (!s.dirty.empty()) {
        std::vector<Component*> due = std::move(s.dirty);
        s.dirty.clear();
        std::vector<GameObject*> done;
        for (Component* c : due) {
            LinkOf(c)->dirty = false;
            GameObject* object = &c->gameObject();
            if (std::find(done.begin(), done.end(), object) != done.end()) continue;
            done.push_back(object);
            RebuildObject(*object);
        }
    }
}

// ---- Building ----------------------------------------------------------------------------

namespace {

// A Bullet shape for `c` at `scale` (absolute values), owned by `body`; null if it has none.
btCollisionShape* MakeShape(const Collider& c, const glm::vec3& scale, PhysicsBody& body) {
    constexpr float kTiny = 1e-4f;  // Bullet asserts on degenerate shapes
    std::unique_ptr<btCollisionShape> shape;
    switch (c.shape()) {
        case Collider::Shape::Box: {
            glm::vec3 half =
                glm::max(static_cast<const BoxCollider&>(c).size * 0.5f * scale, glm::vec3(kTiny));
            shape = std::make_unique<btBoxShape>(ToBt(half));
            break;
        }
        case Collider::Shape::Sphere: {
            float s = std::max({scale.x, scale.y, scale.z});
            shape = std::make_unique<btSphereShape>(
                std::max(static_cast<const SphereCollider&>(c).radius * s, kTiny));
            break;
        }
        case Collider::Shape::Cylinder: {
            const auto& cyl = static_cast<const CylinderCollider&>(c);
            float r = std::max(cyl.radius * std::max(scale.x, scale.z), kTiny);
            float h = std::max(cyl.height * 0.5f * scale.y, kTiny);
            shape = std::make_unique<btCylinderShape>(btVector3(r, h, r));
            break;
        }
        case Collider::Shape::Mesh: {
            const auto& mesh = static_cast<const MeshCollider&>(c);
            std::size_t triangles = mesh.indices.size() / 3;
            if (triangles == 0 || mesh.vertices.empty()) {
                log::Warning("MeshCollider on '" + c.gameObject().name + "' has no triangles");
                return nullptr;
            }
            std::vector<btVector3> vertices;
            vertices.reserve(mesh.vertices.size());
            for (const glm::vec3& v : mesh.vertices) vertices.push_back(ToBt(v * scale));
            std::vector<int> indices;
            indices.reserve(triangles * 3);
            for (std::size_t i = 0; i < triangles * 3; ++i) {
                std::uint32_t index = mesh.indices[i];
                if (index >= mesh.vertices.size()) {
                    log::Warning("MeshCollider on '" + c.gameObject().name +
                                 "' has an index past its vertices");
                    return nullptr;
                }
                indices.push_back(static_cast<int>(index));
            }
            body.meshVertices.push_back(std::move(vertices));
            body.meshIndices.push_back(std::move(indices));
            auto& vs = body.meshVertices.back();
            auto& is = body.meshIndices.back();
            body.meshes.push_back(std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(triangles), is.data(), static_cast<int>(3 * sizeof(int)),
                static_cast<int>(vs.size()), const_cast<btScalar*>(&vs[0].x()),
                static_cast<int>(sizeof(btVector3))));
            shape = std::make_unique<btBvhTriangleMeshShape>(body.meshes.back().get(), true);
            body.hasMesh = true;
            break;
        }
    }
    body.shapes.push_back(std::move(shape));
    return body.shapes.back().get();
}

void ApplyMaterial(btRigidBody& rigid, const PhysicMaterial& m) {
    rigid.setFriction(m.friction);
    rigid.setRestitution(m.restitution);
    rigid.setRollingFriction(m.rollingFriction);
    rigid.setSpinningFriction(m.spinningFriction);
}

btVector3 InertiaOf(const PhysicsBody& body, float mass) {
    btVector3 inertia(0, 0, 0);
    const btCollisionShape* root = body.shapes.back().get();
    if (body.colliders.empty()) {
        // A Rigidbody without colliders still moves; give it the inertia of a unit ball.
        inertia.setValue(0.4f * mass, 0.4f * mass, 0.4f * mass);
    } else if (mass > 0.0f) {
        root->calculateLocalInertia(mass, inertia);
    }
    return inertia;
}

}  // namespace

void Physics::RebuildObject(GameObject& object) {
    for (const auto& owned : object.components())
        if (PhysicsLink* link = LinkOf(owned.get()); link && link->body) RemoveBody(link->body);
    if (!object.activeInHierarchy()) return;

    // What is linked is enabled on an active object: that is what the body is made of.
    auto linked = [this](Component* c) {
        PhysicsLink* link = LinkOf(c);
        return link && link->physics == this;
    };
    Rigidbody* rb = nullptr;
    for (const auto& owned : object.components())
        if (auto* r = dynamic_cast<Rigidbody*>(owned.get()); r && linked(r)) {
            rb = r;
            break;
        }
    std::vector<Collider*> parts, own;  // in the components' order, which is the world's
    for (const auto& owned : object.components())
        if (auto* col = dynamic_cast<Collider*>(owned.get()); col && linked(col))
            (rb && !col->isTrigger ? parts : own).push_back(col);
    if (rb) BuildRigidbody(object, *rb, parts);
    // Triggers on a Rigidbody's object are bodies of their own that follow its Transform.
    for (Collider* c : own) BuildCollider(object, *c);
}

void Physics::BuildRigidbody(GameObject& object, Rigidbody& rb,
                             const std::vector<Collider*>& parts) {
    State& s = *state_;
    auto body = std::make_unique<PhysicsBody>();
    body->serial = s.nextSerial++;
    body->kind = rb.kinematic_ ? Kind::Kinematic : Kind::Dynamic;
    body->object = &object;
    body->rigidbody = &rb;

    Transform& t = object.transform();
    glm::vec3 scale = t.lossyScale();
    glm::vec3 absScale = glm::abs(scale);
    std::vector<btCollisionShape*> children;
    std::vector<btVector3> offsets;
    for (Collider* c : parts) {
        if (c->shape() == Collider::Shape::Mesh && !rb.kinematic_) {
            log::Warning("MeshCollider on '" + object.name +
                         "' left out: a dynamic Rigidbody cannot use a triangle mesh");
            continue;
        }
        btCollisionShape* shape = MakeShape(*c, absScale, *body);
        if (!shape) continue;
        body->colliders.push_back(c);
        children.push_back(shape);
        offsets.push_back(ToBt(c->center * scale));
    }
    if (children.empty()) {
        body->shapes.push_back(std::make_unique<btEmptyShape>());
    } else if (children.size() > 1 || !offsets[0].isZero()) {
        auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(children.size()));
        for (std::size_t i = 0; i < children.size(); ++i)
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), offsets[i]),
                                    children[i]);
        body->shapes.push_back(std::move(compound));
        body->compound = true;
    }
    btCollisionShape* root = body->shapes.back().get();

    float mass = rb.kinematic_ ? 0.0f : std::max(rb.mass_, 1e-6f);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, root, InertiaOf(*body, mass));
    info.m_startWorldTransform = PoseOf(t);
    info.m_linearDamping = rb.linearDamping_;
    info.m_angularDamping = rb.angularDamping_;
    info.m_linearSleepingThreshold = tuning::kLinearSleepThreshold;
    info.m_angularSleepingThreshold = tuning::kAngularSleepThreshold;
    body->body = std::make_unique<btRigidBody>(info);
    btRigidBody& rigid = *body->body;
    ApplyMaterial(rigid, body->colliders.empty() ? tuning::kDefaultMaterial
                                                 : body->colliders.front()->material);
    if (rb.kinematic_) MarkKinematic(rigid);
    if (body->colliders.empty())
        rigid.setCollisionFlags(rigid.getCollisionFlags() |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (!rb.useGravity_) rigid.setFlags(rigid.getFlags() | BT_DISABLE_WORLD_GRAVITY);

    // Continuous collision only for steps longer than a good share of the body's thickness.
    btVector3 lo, hi;
    root->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 half = (hi - lo) * 0.5f;
    float thinnest = std::min({half.x(), half.y(), half.z()});
    if (!children.empty() && thinnest > 0.0f) {
        rigid.setCcdMotionThreshold(thinnest * tuning::kCcdMotionFactor);
        rigid.setCcdSweptSphereRadius(thinnest * tuning::kCcdSweptFactor);
    }
    if (body->kind == Kind::Dynamic) {
        rigid.setLinearVelocity(ToBt(rb.carriedVelocity_));
        rigid.setAngularVelocity(ToBt(rb.carriedAngular_));
    }
    rb.carriedVelocity_ = {};
    rb.carriedAngular_ = {};

    body->syncedPosition = t.position();
    body->syncedRotation = t.rotation();
    body->syncedScale = scale;
    rb.link_.body = body.get();
    for (Collider* c : body->colliders) c->link_.body = body.get();
    rigid.setUserPointer(body.get());
    PhysicsBody& ref = *body;
    s.bodies.push_back(std::move(body));
    AddToWorld(ref);
}

void Physics::BuildCollider(GameObject& object, Collider& collider) {
    State& s = *state_;
    auto body = std::make_unique<PhysicsBody>();
    body->serial = s.nextSerial++;
    body->kind = collider.isTrigger ? Kind::Trigger : Kind::Static;
    body->object = &object;

    Transform& t = object.transform();
    glm::vec3 scale = t.lossyScale();
    btCollisionShape* shape = MakeShape(collider, glm::abs(scale), *body);
    if (!shape) return;
    body->colliders.push_back(&collider);
    body->offset = btTransform(btQuaternion::getIdentity(), ToBt(collider.center * scale));

    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape, btVector3(0, 0, 0));
    info.m_startWorldTransform = PoseOf(t) * body->offset;
    body->body = std::make_unique<btRigidBody>(info);
    btRigidBody& rigid = *body->body;
    ApplyMaterial(rigid, collider.material);
    if (collider.isTrigger)
        rigid.setCollisionFlags(rigid.getCollisionFlags() |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);

    body->syncedPosition = t.position();
    body->syncedRotation = t.rotation();
    body->syncedScale = scale;
    collider.link_.body = body.get();
    rigid.setUserPointer(body.get());
    PhysicsBody& ref = *body;
    s.bodies.push_back(std::move(body));
    AddToWorld(ref);
}

void Physics::AddToWorld(PhysicsBody& body) {
    btRigidBody& rigid = *body.rigid();
    if (state_->world->getNumCollisionObjects() >= state_->broadphaseBodies)
        state_->GrowBroadphase();
    state_->world->addRigidBody(&rigid, GroupOf(body.kind), MaskOf(body.kind));
    if (body.kind == Kind::Dynamic && !body.rigidbody->useGravity_)
        rigid.setGravity(btVector3(0, 0, 0));
    if (body.kind == Kind::Kinematic) body.wakeSteps = 2;
    if (body.kind == Kind::Static || body.kind == Kind::Trigger) WakeOverlapping(body);
}

void Physics::WakeOverlapping(PhysicsBody& body) {
    // Bullet never compares two sleeping bodies, so a collider that appears (or is moved)
    // where a pawn sleeps would go unnoticed - no push, no trigger enter - until something
    // else woke the pawn. Wake the sleepers it overlaps (not its own object's body: a trigger
    // riding on a pawn must not keep the pawn from sleeping); they sleep again when at rest.
    struct Waker : btBroadphaseAabbCallback {
        const GameObject* self = nullptr;
        bool process(const btBroadphaseProxy* proxy) override {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            const auto* other = static_cast<const PhysicsBody*>(object->getUserPointer());
            if (!object->isStaticOrKinematicObject() && !object->isActive() && other &&
                other->object != self)
                object->activate(true);
            return true;
        }
    } waker;
    waker.self = body.object;
    btVector3 lo, hi;
    const btRigidBody& rigid = *body.rigid();
    rigid.getCollisionShape()->getAabb(rigid.getWorldTransform(), lo, hi);
    state_->world->getBroadphase()->aabbTest(lo, hi, waker);
}

void Physics::RemoveBody(PhysicsBody* body) {
    State& s = *state_;
    if (!body) return;
    btRigidBody& rigid = *body->rigid();
    s.world->removeRigidBody(&rigid);
    if (Rigidbody* rb = body->rigidbody) {
        if (body->kind == Kind::Dynamic && rigid.isActive()) {
            rb->carriedVelocity_ = ToGlm(rigid.getLinearVelocity());
            rb->carriedAngular_ = ToGlm(rigid.getAngularVelocity());
        }
        if (rb->link_.body == body) rb->link_.body = nullptr;
    }
    for (Collider* c : body->colliders)
        if (c->link_.body == body) c->link_.body = nullptr;
    for (auto it = s.pairs.begin(); it != s.pairs.end();) {
        if (it->second.a == body || it->second.b == body)
            it = s.pairs.erase(it);
        else
            ++it;
    }
    auto it = std::find_if(s.bodies.begin(), s.bodies.end(),
                           [body](const auto& p) { return p.get() == body; });
    if (it != s.bodies.end()) s.bodies.erase(it);
}

void Physics::SetKinematicNow(Rigidbody& rb) {
    PhysicsBody* body = rb.link_.body;
    if (!body || (body->kind == Kind::Kinematic) == rb.kinematic_) return;
    if (body->hasMesh) {
        // A mesh may be kinematic but never dynamic: build the body again without it.
        GameObject& object = *body->object;
        RemoveBody(body);
        MarkObjectDirty(object, nullptr);
        return;
    }
    btRigidBody& rigid = *body->rigid();
    state_->world->removeRigidBody(&rigid);
    rigid.setLinearVelocity(btVector3(0, 0, 0));
    rigid.setAngularVelocity(btVector3(0, 0, 0));
    if (rb.kinematic_) {
        rigid.setMassProps(0.0f, btVector3(0, 0, 0));
        MarkKinematic(rigid);
        rigid.setInterpolationWorldTransform(rigid.getWorldTransform());
        body->kind = Kind::Kinematic;
    } else {
        rigid.setCollisionFlags(rigid.getCollisionFlags() &
                                ~btCollisionObject::CF_KINEMATIC_OBJECT);
        float mass = std::max(rb.mass_, 1e-6f);
        rigid.setMassProps(mass, InertiaOf(*body, mass));
        rigid.updateInertiaTensor();
        body->kind = Kind::Dynamic;
    }
    rigid.forceActivationState(ACTIVE_TAG);
    rigid.setDeactivationTime(0.0f);
    // Re-adding drops Bullet's manifolds, but the pair keeps its state: Bullet makes the new
    // manifold in the very next step (the body is awake), so what touched still touches.
    AddToWorld(*body);
}

void Physics::ApplyBodySettings(Rigidbody& rb) {
    PhysicsBody* body = rb.link_.body;
    if (!body) return;
    btRigidBody& rigid = *body->rigid();
    rigid.setDamping(rb.linearDamping_, rb.angularDamping_);
    if (rb.useGravity_) {
        rigid.setFlags(rigid.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        if (body->kind == Kind::Dynamic) rigid.setGravity(ToBt(gravity_));
    } else {
        rigid.setFlags(rigid.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rigid.setGravity(btVector3(0, 0, 0));
    }
    if (body->kind == Kind::Dynamic) {
        float mass = std::max(rb.mass_, 1e-6f);
        rigid.setMassProps(mass, InertiaOf(*body, mass));
        rigid.updateInertiaTensor();
        rigid.activate(true);
    }
}

// ---- Stepping ----------------------------------------------------------------------------

void Physics::PushTransforms(bool step) {
    State& s = *state_;
    btDiscreteDynamicsWorld& world = *s.world;
    bool rescaled = false;
    for (auto& owned : s.bodies) {
        PhysicsBody& body = *owned;
        btRigidBody& rigid = *body.rigid();
        const Transform& t = body.object->transform();
        glm::vec3 position = t.position();
        glm::quat rotation = t.rotation();
        if (t.lossyScale() != body.syncedScale) {
            MarkObjectDirty(*body.object, nullptr);
            rescaled = true;
            continue;
        }
        bool changed = position != body.syncedPosition || rotation != body.syncedRotation;
        if (changed) {
            btTransform pose(ToBt(rotation), ToBt(position));
            switch (body.kind) {
                case Kind::Dynamic:
                    // The game moved it: a teleport that keeps the body's velocity.
                    rigid.setWorldTransform(pose);
                    rigid.activate(true);
                    break;
                case Kind::Kinematic:
                    // Bullet derives the kinematic body's speed from where it was at the last
                    // step (the interpolation pose) to this one; a long jump is a placement.
                    rigid.setWorldTransform(pose);
                    if (glm::length(position - body.syncedPosition) >
                        tuning::kKinematicTeleportDistance)
                        rigid.setInterpolationWorldTransform(pose);
                    break;
                case Kind::Static:
                case Kind::Trigger:
                    rigid.setWorldTransform(pose * body.offset);
                    rigid.setInterpolationWorldTransform(pose * body.offset);
                    break;
            }
            world.updateSingleAabb(&rigid);
            if (body.kind == Kind::Static || body.kind == Kind::Trigger) WakeOverlapping(body);
            body.syncedPosition = position;
            body.syncedRotation = rotation;
        }
        if (!step) continue;
        if (body.kind == Kind::Kinematic) {
            // A kinematic body sleeps while it stands still: an awake one would keep every
            // pawn leaning on it awake (Bullet wakes whatever touches an awake kinematic
            // body), and those pawns could never report a velocity of exactly 0.
            bool moving = !(rigid.getWorldTransform() == rigid.getInterpolationWorldTransform());
            if (moving || body.wakeSteps > 0) {
                if (body.wakeSteps > 0) --body.wakeSteps;
                rigid.forceActivationState(ACTIVE_TAG);
                rigid.setDeactivationTime(0.0f);
            } else if (rigid.getActivationState() != ISLAND_SLEEPING) {
                rigid.setLinearVelocity(btVector3(0, 0, 0));
                rigid.setAngularVelocity(btVector3(0, 0, 0));
                rigid.forceActivationState(ISLAND_SLEEPING);
            }
        }
        if (body.moving()) body.velocityBefore = ToGlm(rigid.getLinearVelocity());
    }
    if (rescaled) Flush();
}

void Physics::PullTransforms() {
    for (auto& owned : state_->bodies) {
        PhysicsBody& body = *owned;
        if (body.kind != Kind::Dynamic) continue;
        // Bullet sends an island to sleep before it integrates, so a sleeper has not moved.
        const btRigidBody& rigid = *body.rigid();
        if (!rigid.isActive()) continue;
        const btTransform& pose = rigid.getWorldTransform();
        Transform& t = body.object->transform();
        t.SetPosition(ToGlm(pose.getOrigin()));
        t.SetRotation(ToGlm(pose.getRotation()));
        // Read back what the transform holds (a parent's matrix rounds), so that only a real
        // change by the game counts as a teleport.
        body.syncedPosition = t.position();
        body.syncedRotation = t.rotation();
    }
}

void Physics::FixedStep(Runtime&, double dt) {
    if (dt <= 0.0) return;
    Flush();
    PushTransforms(true);
    // One fixed step, never sub-stepped: the runtime owns the fixed rate.
    state_->world->stepSimulation(static_cast<btScalar>(dt), 0, static_cast<btScalar>(dt));
    ++steps_;
    PullTransforms();
    FindEvents();
    DeliverEvents();
}

// ---- Contacts and triggers ---------------------------------------------------------------

void Physics::FindEvents() {
    State& s = *state_;
    using Event = State::Event;
    btDispatcher& dispatcher = *s.dispatcher;
    auto makeEvent = [](Event::Type type, PhysicsBody* x, PhysicsBody* y, int childX, int childY,
                        const glm::vec3& point) {
        if (y->object->id() < x->object->id() ||
            (y->object->id() == x->object->id() && y->serial < x->serial)) {
            std::swap(x, y);
            std::swap(childX, childY);
        }
        return Event{type,
                     x->object,
                     y->object,
                     ColliderOf(*x, childX),
                     ColliderOf(*y, childY),
                     x->rigidbody,
                     y->rigidbody,
                     x->moving() ? x->velocityBefore : glm::vec3(0.0f),
                     y->moving() ? y->velocityBefore : glm::vec3(0.0f),
                     point,
                     x->serial,
                     y->serial};
    };
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        auto* a = static_cast<PhysicsBody*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<PhysicsBody*>(m->getBody1()->getUserPointer());
        if (!a || !b || a->object == b->object || a->colliders.empty() || b->colliders.empty())
            continue;
        const int points = m->getNumContacts();
        // Touching: a point at zero distance or closer, or (between solid bodies) one that the
        // solver pushed on - Bullet resolves a landing at a small positive distance, so a
        // ball coming down the second time may never reach zero.
        const bool trigger = a->kind == Kind::Trigger || b->kind == Kind::Trigger;
        int touch = -1;
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() <= 0.0f || (!trigger && p.getAppliedImpulse() > 0.0f)) {
                touch = j;
                break;
            }
        }
        std::uint64_t key = PairKey(a, b);
        auto it = s.pairs.find(key);
        if (it == s.pairs.end()) {
            if (touch < 0) continue;  // near but not touching: nothing to remember yet
            State::Pair pair;
            pair.a = a->serial < b->serial ? a : b;
            pair.b = a->serial < b->serial ? b : a;
            it = s.pairs.emplace(key, pair).first;
            // The pair's first touch: a contact (or an overlap) begins.
            const btManifoldPoint& p = m->getContactPoint(touch);
            glm::vec3 where = ToGlm((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f);
            s.events.push_back(
                makeEvent(trigger ? Event::Type::TriggerEnter : Event::Type::Collision, a, b,
                          p.m_index0, p.m_index1, where));
        }
        State::Pair& pair = it->second;
        if (pair.seen != steps_) {
            pair.seen = steps_;
            pair.points = false;
        }
        pair.points = pair.points || points > 0;
    }
    // A pair ends when none of its manifolds has a point left (or Bullet dropped them all).
    for (auto it = s.pairs.begin(); it != s.pairs.end();) {
        State::Pair& pair = it->second;
        bool ended = pair.seen != steps_ || !pair.points;
        if (!ended) {
            ++it;
            continue;
        }
        if (pair.a->kind == Kind::Trigger || pair.b->kind == Kind::Trigger)
            s.events.push_back(
                makeEvent(Event::Type::TriggerExit, pair.a, pair.b, -1, -1, glm::vec3(0.0f)));
        it = s.pairs.erase(it);
    }
}

void Physics::DeliverEvents() {
    State& s = *state_;
    using Event = State::Event;
    if (s.events.empty()) return;
    std::vector<Event> events = std::move(s.events);
    s.events.clear();
    std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
        auto key = [](const Event& e) {
            return std::tuple(e.objectA->id(), e.objectB->id(), e.serialA, e.serialB,
                              static_cast<int>(e.type));
        };
        return key(x) < key(y);
    });
    for (const Event& e : events) {
        auto alive = [&e] {
            return e.colliderA && e.colliderB && e.colliderA->isActiveAndEnabled() &&
                   e.colliderB->isActiveAndEnabled();
        };
        for (int side = 0; side < 2; ++side) {
            GameObject& self = side == 0 ? *e.objectA : *e.objectB;
            Collision collision;
            collision.gameObject = side == 0 ? e.objectB : e.objectA;
            collision.collider = side == 0 ? e.colliderB : e.colliderA;
            collision.rigidbody = side == 0 ? e.rigidbodyB : e.rigidbodyA;
            collision.relativeVelocity =
                side == 0 ? e.velocityB - e.velocityA : e.velocityA - e.velocityB;
            collision.point = e.point;
            // Components added by a handler hear from the next event on.
            const std::size_t count = self.components().size();
            for (std::size_t i = 0; i < count && i < self.components().size(); ++i) {
                if (!alive()) break;
                Component* c = self.components()[i].get();
                if (!c->isActiveAndEnabled()) continue;
                switch (e.type) {
                    case Event::Type::Collision:
                        c->OnCollisionEnter(collision);
                        break;
                    case Event::Type::TriggerEnter:
                        c->OnTriggerEnter(*collision.collider);
                        break;
                    case Event::Type::TriggerExit:
                        c->OnTriggerExit(*collision.collider);
                        break;
                }
            }
        }
    }
}

// ---- Queries -----------------------------------------------------------------------------

namespace {

struct RayCollector : btCollisionWorld::RayResultCallback {
    struct Hit {
        const btCollisionObject* object;
        btScalar fraction;
        btVector3 normal;
        int child;
    };
    bool all = false;
    std::vector<Hit> hits;

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        btVector3 normal = normalInWorld ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() *
                                               r.m_hitNormalLocal;
        Hit hit{r.m_collisionObject, r.m_hitFraction, normal,
                r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1};
        m_collisionObject = r.m_collisionObject;
        if (all) {
            hits.push_back(hit);
            return m_closestHitFraction;  // keep looking along the whole ray
        }
        m_closestHitFraction = r.m_hitFraction;
        hits.assign(1, hit);
        return r.m_hitFraction;
    }
};

}  // namespace

void Physics::CastRay(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                      QueryTriggers triggers, bool all, std::vector<RaycastHit>& out) {
    float length2 = glm::dot(direction, direction);
    if (!(length2 > 0.0f) || !std::isfinite(length2)) return;
    float length = std::isinf(maxDistance) ? tuning::kRayInfinity : maxDistance;
    if (!(length > 0.0f)) return;
    Flush();
    PushTransforms(false);

    glm::vec3 unit = direction / std::sqrt(length2);
    btVector3 from = ToBt(origin), to = ToBt(origin + unit * length);
    RayCollector collector;
    collector.all = all;
    collector.m_collisionFilterMask = triggers == QueryTriggers::Collide
                                          ? btBroadphaseProxy::AllFilter
                                          : btBroadphaseProxy::AllFilter ^ kGroupTrigger;
    state_->world->rayTest(from, to, collector);
    std::stable_sort(collector.hits.begin(), collector.hits.end(),
                     [](const auto& x, const auto& y) { return x.fraction < y.fraction; });
    for (const auto& hit : collector.hits) {
        const auto* body = static_cast<const PhysicsBody*>(hit.object->getUserPointer());
        if (!body) continue;
        Collider* collider = ColliderOf(*body, hit.child);
        if (!collider) continue;
        RaycastHit h;
        h.collider = collider;
        h.gameObject = body->object;
        h.rigidbody = body->rigidbody;
        h.distance = hit.fraction * length;
        h.point = origin + unit * h.distance;
        h.normal = ToGlm(hit.normal.length2() > 0 ? hit.normal.normalized() : hit.normal);
        out.push_back(h);
    }
}

std::optional<RaycastHit> Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                           float maxDistance, QueryTriggers triggers) {
    std::vector<RaycastHit> hits;
    CastRay(origin, direction, maxDistance, triggers, false, hits);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

std::vector<RaycastHit> Physics::RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                                            float maxDistance, QueryTriggers triggers) {
    std::vector<RaycastHit> hits;
    CastRay(origin, direction, maxDistance, triggers, true, hits);
    return hits;
}

}  // namespace platform
