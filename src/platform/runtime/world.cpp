/*
 * Owns the scene's objects and drives their components through Awake, OnEnable, Start, the frame
 * passes, OnDisable and OnDestroy. An object that becomes active has its components awoken and
 * enabled; they wait in a queue until Start has run and only then enter the frame lists.
 * Destroying goes in two stages: a request switches the object off and marks it, and a later flush
 * runs OnDestroy and frees the memory. Frame lists, start queue and type registries hold plain
 * pointers, so a component must be out of them all before it is freed. Objects are stored in
 * creation order with rising ids, which the searches and registries rely on.
 */
#include "platform/runtime/world.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/runtime/runtime.h"

namespace platform {

std::uint32_t detail::NewComponentTypeIndex() {
    // One counter serves the whole program and each call uses up a number, so a caller must keep
    // the result to have a stable index.
    static std::uint32_t next = 0;
    return next++;
}

// ---- Component -------------------------------------------------------------------------

Runtime& Component::runtime() const {
    // Goes through the owner, so it must not be called before the component is attached, for
    // instance in its constructor.
    return owner_->world().runtime();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyPending_ && owner_ && owner_->activeInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // On an inactive object only the flag changes; Activate reads it when the object is switched
    // on.
    if (!owner_ || !owner_->activeInHierarchy() || destroyPending_) return;
    if (enabled)
        world().EnableComponent(*this);
    else
        world().DisableComponent(*this);
}

bool Component::StartSequence(Sequence sequence) {
    // Deactivate stops the sequences of everything it switches off, so one started on an inactive
    // object would escape that rule. The caller learns of the refusal from the result.
    if (!owner_ || !owner_->activeInHierarchy() || destroyPending_) {
        log::Warning("sequence not started: object '" + (owner_ ? owner_->name : std::string()) +
                     "' is not active");
        return false;
    }
    runtime().scheduler().Start(*this, std::move(sequence));
    return true;
}

std::shared_ptr<Component*> Component::LifeToken() {
    // The token is made on first request and shared by all who ask. DestroyComponentNow sets the
    // pointer inside to null, so a holder can tell that the component is gone without touching it;
    // a token first requested after that starts out null.
    if (!lifeToken_) lifeToken_ = std::make_shared<Component*>(destroyed_ ? nullptr : this);
    return lifeToken_;
}

void Component::StopAllSequences() {
    runtime().scheduler().StopAll(*this);
}

int Component::InvokeRepeating(std::function<void()> fn, double first, double period) {
    return runtime().scheduler().Invoke(*this, std::move(fn), first, period);
}
int Component::Invoke(std::function<void()> fn, double delay) {
    // A period of 0 marks a single call; otherwise this takes the same route as InvokeRepeating.
    return runtime().scheduler().Invoke(*this, std::move(fn), delay, 0.0);
}
void Component::CancelInvoke() {
    runtime().scheduler().CancelInvoke(*this);
}
void Component::CancelInvoke(int id) {
    runtime().scheduler().CancelInvoke(id);
}
bool Component::IsInvoking() const {
    return runtime().scheduler().IsInvoking(*this);
}

// ---- GameObject ------------------------------------------------------------------------

GameObject::GameObject(World& world, std::string objectName)
    : name(std::move(objectName)), world_(world), transform_(*this) {}

GameObject::~GameObject() = default;

Runtime& GameObject::runtime() const {
    return world_.runtime();
}

bool GameObject::activeInHierarchy() const {
    // NewObject passes the template mark down to children, and Destroy marks a whole subtree, so
    // looking at this object alone is enough for both. The active flag is not passed down, hence
    // the walk up the parents.
    if (isTemplate_ || destroyPending_) return false;
    for (const Transform* t = &transform_; t; t = t->parent())
        if (!t->gameObject().activeSelf_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    bool was = activeInHierarchy();
    activeSelf_ = active;
    bool now = activeInHierarchy();
    // Under an inactive parent the flag changes but the effective state does not, so no callbacks
    // run. They follow when the parent is switched on.
    if (was == now) return;
    if (now)
        world_.Activate(*this);
    else
        world_.Deactivate(*this);
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    // The owner has to be set before JoinRegistries, which reads its id, and before Awake, which
    // may use the object.
    c->owner_ = this;
    c->typeIndex_ = c->TypeIndex();
    Component& ref = *c;
    components_.push_back(std::move(c));
    world_.JoinRegistries(ref);
    // On an inactive object Awake is put off until Activate first reaches it.
    if (activeInHierarchy()) world_.AwakeAndEnable(ref);
}

// ---- World -----------------------------------------------------------------------------

World::~World() {
    // Teardown without callbacks into a half-destroyed runtime: just free everything.
    registries_.clear();
    for (auto& list : live_) list.clear();
    pendingStart_.clear();
    objects_.clear();
}

GameObject* World::NewObject(std::string name, GameObject* parent, bool isTemplate) {
    auto obj = std::make_unique<GameObject>(*this, std::move(name));
    // Ids rise in the order objects are appended, so objects_ is sorted by id. JoinRegistries
    // depends on this for its binary search.
    obj->id_ = nextId_++;
    obj->isTemplate_ = isTemplate || (parent && parent->isTemplate_);
    GameObject* raw = obj.get();
    objects_.push_back(std::move(obj));
    // With keepWorld false the new object keeps its identity local pose and so sits exactly on its
    // parent.
    if (parent) raw->transform_.SetParent(&parent->transform_, false);
    return raw;
}

GameObject* World::CreateObject(std::string name, GameObject* parent) {
    return NewObject(std::move(name), parent, false);
}

GameObject* World::CreateTemplate(std::string name, GameObject* parent) {
    return NewObject(std::move(name), parent, true);
}

// Copies one object and then its children, recording each original with its copy in the map.
// References inside the clones still point at the originals on return, because their targets may
// not be copied yet; Instantiate remaps them afterwards. No lifecycle callback runs here.
GameObject* World::CopyTree(const GameObject& src, GameObject* parent, RefMap& map,
                            std::vector<GameObject*>& created) {
    GameObject* copy = NewObject(src.name, parent, false);
    // NewObject takes the mark over from a template parent. It has to be cleared before
    // JoinRegistries below, which ignores templates.
    copy->isTemplate_ = false;
    copy->tag = src.tag;
    copy->activeSelf_ = src.activeSelf_;
    copy->transform_.localPosition = src.transform_.localPosition;
    copy->transform_.localRotation = src.transform_.localRotation;
    copy->transform_.localScale = src.transform_.localScale;
    map.Add(&src, copy);
    map.Add(&src.transform_, &copy->transform_);
    created.push_back(copy);
    for (const auto& c : src.components_) {
        if (c->destroyPending_) continue;
        std::unique_ptr<Component> clone = c->Clone();
        clone->owner_ = copy;
        clone->typeIndex_ = c->typeIndex_;
        map.Add(c.get(), clone.get());
        Component& ref = *clone;
        copy->components_.push_back(std::move(clone));
        JoinRegistries(ref);
    }
    for (const Transform* child : src.transform_.children())
        if (!child->gameObject().destroyPending_) CopyTree(child->gameObject(), copy, map, created);
    return copy;
}

GameObject* World::Instantiate(const GameObject& original, GameObject* parent) {
    RefMap map;
    std::vector<GameObject*> created;
    GameObject* root = CopyTree(original, parent, map, created);
    // A second pass is needed because a component may refer to an object that was copied after it.
    for (GameObject* o : created)
        for (auto& c : o->components_) c->RemapRefs(map);
    // Awake every component of the copy once the whole tree exists, so Awake may look at
    // its children; then OnEnable, as for objects built in place.
    if (root->activeInHierarchy()) Activate(*root);
    return root;
}

GameObject* World::Instantiate(const GameObject& original, const glm::vec3& position,
                               const glm::quat& rotation, GameObject* parent) {
    // Place before activation so Awake and OnEnable see the final pose.
    bool wasActive = original.activeSelf_;
    // The copy takes over this flag, so the inner Instantiate yields an inactive tree and runs no
    // callbacks. The original gets its flag back right away, and SetActive below starts the copy's
    // lifecycle once the pose is set.
    const_cast<GameObject&>(original).activeSelf_ = false;
    GameObject* copy = Instantiate(original, parent);
    const_cast<GameObject&>(original).activeSelf_ = wasActive;
    copy->transform_.SetPosition(position);
    copy->transform_.SetRotation(rotation);
    copy->SetActive(wasActive);
    return copy;
}

void World::AwakeAndEnable(Component& c) {
    if (!c.awoken_) {
        c.awoken_ = true;
        c.Awake();
    }
    // Awake may have disabled the component, destroyed it or switched its object off, so the state
    // is checked again.
    if (c.enabled_ && !c.destroyPending_ && c.owner_->activeInHierarchy()) EnableComponent(c);
}

void World::EnableComponent(Component& c) {
    // This flag pairs the callbacks: OnEnable cannot run twice without an OnDisable between,
    // whichever path leads here.
    if (c.onEnableCalled_) return;
    c.onEnableCalled_ = true;
    // A component joins the frame lists once it has started, so the passes need no check.
    if (c.started_)
        AddToFrameLists(c);
    else
        pendingStart_.push_back(&c);
    // The bookkeeping is finished before the callback, so OnEnable may disable the component again
    // and DisableComponent finds a consistent state.
    c.OnEnable();
}

void World::AddToFrameLists(Component& c) {
    // Bit l of the mask asks for list l: a value of 5, binary 101, joins FixedUpdate and
    // LateUpdate but not Update. A negative liveIndex_ means the component is not in that list,
    // which prevents double entries.
    const unsigned calls = c.FrameCalls();
    for (int l = 0; l < 3; ++l)
        if ((calls & (1u << l)) && c.liveIndex_[l] < 0) {
            c.liveIndex_[l] = static_cast<long>(live_[l].size());
            live_[l].push_back(&c);
        }
}

void World::DisableComponent(Component& c) {
    if (!c.onEnableCalled_) return;
    c.onEnableCalled_ = false;
    for (int l = 0; l < 3; ++l)
        if (c.liveIndex_[l] >= 0) {
            // Erasing would shift later entries under a pass that is running and make their
            // liveIndex_ wrong, so the slot is only emptied. An entry in pendingStart_ stays, and
            // FlushStarts skips it.
            live_[l][static_cast<std::size_t>(c.liveIndex_[l])] = nullptr;
            ++liveHoles_[l];
            c.liveIndex_[l] = -1;
        }
    c.OnDisable();
}

void World::Activate(GameObject& object) {
    // Objects that were inactive themselves stay out; the subtree is walked parent first.
    std::vector<GameObject*> order;
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        if (!o->activeSelf_ || o->destroyPending_) continue;
        order.push_back(o);
        const auto& kids = o->transform_.children();
        // The stack returns the last push first, so pushing the children backwards visits them in
        // sibling order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(&(*it)->gameObject());
    }
    // Awake everything first, then enable, so OnEnable may rely on siblings being awake.
    for (GameObject* o : order) {
        // Awake may attach further components and make the vector reallocate, so the loop uses an
        // index and reads the size anew each time.
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (!c.awoken_ && !c.destroyPending_) {
                c.awoken_ = true;
                c.Awake();
            }
        }
    }
    for (GameObject* o : order) {
        if (!o->activeInHierarchy()) continue;  // an Awake may have switched it off
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.enabled_ && !c.destroyPending_) EnableComponent(c);
        }
    }
}

// The caller must have cleared the object's own active flag already, so that activeInHierarchy is
// false while OnDisable runs.
void World::Deactivate(GameObject& object) {
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        // The starting object is exempt because its flag was cleared just before the call. Below
        // it, a cleared flag means that subtree has had its OnDisable already.
        if (o != &object && !o->activeSelf_) continue;  // was inactive already
        for (auto& c : o->components_) {
            runtime_.scheduler().StopAll(*c);
            DisableComponent(*c);
        }
        for (Transform* t : o->transform_.children()) stack.push_back(&t->gameObject());
    }
}

void World::FlushStarts() {
    // Start may enable further components; those are picked up in the same flush.
    for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
        Component* c = pendingStart_[i];
        // A component that was disabled and enabled again before this flush is queued twice;
        // started_ turns the second entry into a no-op. One that is disabled now is dropped and
        // queues again when it is next enabled.
        if (c->started_ || !c->onEnableCalled_ || c->destroyPending_) continue;
        c->started_ = true;
        c->Start();
        // Start may have disabled or destroyed the component. If it was only disabled,
        // EnableComponent adds it to the lists later, since started_ is set.
        if (c->onEnableCalled_ && !c->destroyPending_) AddToFrameLists(*c);
    }
    pendingStart_.clear();
}

namespace {
// Components enabled during a pass are appended and wait for the next pass.
template <class Call>
void RunFrameList(const std::vector<Component*>& list, Call call) {
    // The list may grow during the pass, even reallocate, but must not shrink below n.
    // DisableComponent therefore only leaves holes, and DestroyImmediate, which compacts the
    // lists, must stay out of a pass.
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i)
        if (Component* c = list[i]) call(*c);
}
}  // namespace

void World::RunFixedUpdate() {
    RunFrameList(live_[0], [](Component& c) { c.FixedUpdate(); });
}
void World::RunUpdate() {
    RunFrameList(live_[1], [](Component& c) { c.Update(); });
}

void World::RunLateUpdate() {
    RunFrameList(live_[2], [](Component& c) { c.LateUpdate(); });
    // Close the holes left by disabled components now and then, keeping the enable order.
    for (int l = 0; l < 3; ++l)
        if (liveHoles_[l] > 0 && liveHoles_[l] > live_[l].size() / 4) {
            // With 100 slots, 25 holes are tolerated and the 26th triggers this; with fewer than 4
            // slots a single hole is enough. One call compacts all three lists, so the loop can
            // stop.
            CompactLists();
            break;
        }
}

void World::CompactLists() {
    for (int l = 0; l < 3; ++l) {
        auto& list = live_[l];
        std::size_t w = 0;
        for (Component* c : list)
            if (c) {
                // The stored index must follow the move: in [A, null, B], B goes from slot 2 to 1.
                // The write position never passes the read position, so working in place loses
                // nothing.
                c->liveIndex_[l] = static_cast<long>(w);
                list[w++] = c;
            }
        list.resize(w);
        liveHoles_[l] = 0;
    }
}

void World::Destroy(GameObject* object) {
    if (!object || object->destroyPending_) return;
    if (object->activeInHierarchy()) {
        object->activeSelf_ = false;  // deactivate first: OnDisable, sequences stopped
        Deactivate(*object);
        // The flag was true before, as activeInHierarchy requires it. From here on destroyPending_
        // keeps the object inactive.
        object->activeSelf_ = true;
    }
    std::vector<GameObject*> stack{object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        // The whole subtree is marked at once, so searches skip it for the rest of the frame and a
        // later Destroy on a child returns early. Only the top object needs queueing, because
        // DestroyTreeNow walks down again.
        o->destroyPending_ = true;
        for (auto& c : o->components_) c->destroyPending_ = true;
        for (Transform* t : o->transform_.children()) stack.push_back(&t->gameObject());
    }
    destroyQueue_.push_back(object);
}

void World::Destroy(Component* component) {
    if (!component || component->destroyPending_) return;
    runtime_.scheduler().StopAll(*component);
    DisableComponent(*component);
    component->destroyPending_ = true;
    componentDestroyQueue_.push_back(component);
}

void World::DestroyComponentNow(Component& c) {
    runtime_.scheduler().StopAll(c);
    runtime_.scheduler().CancelInvoke(c);
    DisableComponent(c);
    // A component that never awoke gets no OnDestroy. The destroyed_ check matters when a child
    // was queued before its parent: both queue entries reach its components, but OnDestroy runs
    // once.
    if (c.awoken_ && !c.destroyed_) c.OnDestroy();
    c.destroyed_ = true;
    c.destroyPending_ = true;
    // Cleared after OnDestroy, so token holders still see the component during that callback.
    if (c.lifeToken_) *c.lifeToken_ = nullptr;
}

void World::DestroyTreeNow(GameObject& object) {
    // Children go before their parent. The list is copied because an OnDestroy may change the
    // hierarchy while the loop runs.
    for (Transform* t : std::vector<Transform*>(object.transform_.children()))
        DestroyTreeNow(t->gameObject());
    for (auto& c : object.components_) DestroyComponentNow(*c);
    object.destroyPending_ = true;
}

void World::EraseDestroyed() {
    // Detach destroyed objects from surviving parents, then free them.
    for (auto& o : objects_)
        if (o->destroyPending_) {
            Transform* p = o->transform_.parent_;
            // Only a surviving parent needs the link cut; a doomed one is freed along with its
            // child list.
            if (p && !p->gameObject().destroyPending_) {
                auto& kids = p->children_;
                kids.erase(std::remove(kids.begin(), kids.end(), &o->transform_), kids.end());
            }
        }
    for (int l = 0; l < 3; ++l)
        for (Component*& c : live_[l])
            if (c && c->destroyPending_) c = nullptr;
    // The filters here and below read destroyPending_ through the stored pointers, so they must
    // run before objects_ frees the components. Slots of types not searched for yet are null.
    for (auto& r : registries_)
        if (r) std::erase_if(r->members, [](const Component* c) { return c->destroyPending_; });
    pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(),
                                       [](Component* c) { return c->destroyPending_; }),
                        pendingStart_.end());
    objects_.erase(
        std::remove_if(objects_.begin(), objects_.end(),
                       [](const std::unique_ptr<GameObject>& o) { return o->destroyPending_; }),
        objects_.end());
    // Compact now: freed components must not linger in the lists.
    CompactLists();
}

void World::FlushDestroys() {
    if (destroyQueue_.empty() && componentDestroyQueue_.empty()) return;
    // OnDestroy may destroy more; keep going until the queues are empty.
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        // The queues are emptied into locals first, so an OnDestroy that destroys something else
        // fills the member queues for the next round instead of changing a vector being walked.
        auto objs = std::move(destroyQueue_);
        destroyQueue_.clear();
        auto comps = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (GameObject* o : objs) DestroyTreeNow(*o);
        for (Component* c : comps) DestroyComponentNow(*c);
        // Components destroyed on their own are removed from their object.
        for (Component* c : comps) {
            // These are freed together with their object in EraseDestroyed.
            if (c->owner_->destroyPending_) continue;
            auto& list = c->owner_->components_;
            // The erase further down frees the component, so its pointers leave the frame lists,
            // the start queue and the registries first.
            for (auto& frameList : live_)
                for (Component*& l : frameList)
                    if (l == c) l = nullptr;
            pendingStart_.erase(std::remove(pendingStart_.begin(), pendingStart_.end(), c),
                                pendingStart_.end());
            LeaveRegistries(*c);
            list.erase(
                std::remove_if(list.begin(), list.end(),
                               [c](const std::unique_ptr<Component>& p) { return p.get() == c; }),
                list.end());
        }
    }
    // Objects are freed only after the last round, so pointers queued by an OnDestroy stay valid
    // throughout the loop.
    EraseDestroyed();
}

// Runs switching off, OnDestroy and freeing in one call, so pointers into the subtree are invalid
// on return.
void World::DestroyImmediate(GameObject* object) {
    if (!object) return;
    if (object->activeInHierarchy()) {
        object->activeSelf_ = false;
        Deactivate(*object);
    }
    DestroyTreeNow(*object);
    EraseDestroyed();
}

void World::KeepAcrossLoads(GameObject* object) {
    if (!object) return;
    // Unload looks at the flag on roots only, so asking for a child keeps its whole tree.
    Transform* root = &object->transform_;
    while (root->parent()) root = root->parent();
    root->gameObject().keepAcrossLoads_ = true;
}

void World::Clear() {
    // With no object marked as kept, Unload takes every root, templates included.
    for (auto& o : objects_) o->keepAcrossLoads_ = false;
    Unload();
}

void World::Unload() {
    // Destroys asked for before the load complete first, as they would at the frame's end:
    // the objects they name may be freed below, and a queue left holding them would be
    // flushed over freed memory in the next scene's first frame.
    FlushDestroys();
    // The roots are gathered first because callbacks may create objects and make objects_
    // reallocate.
    std::vector<GameObject*> doomed;
    for (auto& o : objects_)
        if (!o->transform_.parent() && !o->keepAcrossLoads_) doomed.push_back(o.get());
    // All doomed trees are switched off before the first OnDestroy runs, so no OnDestroy meets
    // another doomed object that is still active.
    for (GameObject* o : doomed)
        if (o->activeInHierarchy()) {
            o->activeSelf_ = false;
            Deactivate(*o);
        }
    for (GameObject* o : doomed) DestroyTreeNow(*o);
    FlushDestroys();  // what the OnDestroy calls above asked for, before anything is freed
    // FlushDestroys returns at once when its queues are empty, so the doomed trees still need this
    // call to be freed.
    EraseDestroyed();
}

// ---- registries -----------------------------------------------------------------------

std::size_t World::NewRegistrySlot() {
    // The number belongs to a type, not to a world: RegistrySlot keeps it in a static, and each
    // world grows registries_ to reach it.
    static std::size_t next = 0;
    return next++;
}

std::unique_ptr<World::TypeRegistry> World::BuildRegistry(bool (*matches)(Component*)) const {
    auto r = std::make_unique<TypeRegistry>();
    r->matches = matches;
    // Walking objects_ gives the members in creation order, the order JoinRegistries then
    // maintains. Components awaiting destruction may get in; Findable filters them at each search.
    for (const auto& o : objects_) {
        if (o->isTemplate_) continue;
        for (const auto& c : o->components_)
            if (matches(c.get())) r->members.push_back(c.get());
    }
    return r;
}

void World::JoinRegistries(Component& c) {
    const GameObject& owner = *c.owner_;
    if (owner.isTemplate_) return;
    const std::uint32_t id = owner.id_;
    for (auto& r : registries_) {
        // A registry not built yet can be passed over: the component is already in its owner's
        // list, where BuildRegistry will find it.
        if (!r || !r->matches(&c)) continue;
        // After every member of an object made no later than this one: objects of the
        // copy being built and fresh objects land at the end, a component added to an older
        // object lands after that object's others.
        auto& m = r->members;
        // With members owned by objects 2, 5, 5 and 9, a new component on object 5 goes in just
        // before the 9. This reads every compared member's owner, so freed components must never
        // remain in the list.
        auto at = std::upper_bound(m.begin(), m.end(), id, [](std::uint32_t v, const Component* x) {
            return v < x->owner_->id_;
        });
        m.insert(at, &c);
    }
}

void World::LeaveRegistries(const Component& c) {
    for (auto& r : registries_)
        if (r) std::erase(r->members, &c);
}

std::vector<GameObject*> World::Objects(bool includeInactive) const {
    std::vector<GameObject*> out;
    out.reserve(objects_.size());
    for (const auto& o : objects_) {
        // Pending objects need their own test because with includeInactive the activeInHierarchy
        // check is skipped.
        if (o->isTemplate_ || o->destroyPending_) continue;
        if (!includeInactive && !o->activeInHierarchy()) continue;
        out.push_back(o.get());
    }
    return out;
}

std::vector<GameObject*> World::Templates() const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_)
        if (o->isTemplate_ && !o->destroyPending_) out.push_back(o.get());
    return out;
}

std::vector<GameObject*> World::Roots() const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_)
        if (!o->isTemplate_ && !o->destroyPending_ && !o->transform_.parent())
            out.push_back(o.get());
    return out;
}

GameObject* World::Find(std::string_view nameOrPath) const {
    std::string path(nameOrPath);
    // A leading slash limits the match to objects without a parent: "/A" finds only a root named
    // A, while "A" finds one at any depth.
    bool rooted = !path.empty() && path[0] == '/';
    if (rooted) path.erase(0, 1);
    std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        for (const auto& o : objects_)
            if (o->name == path && o->activeInHierarchy() && (!rooted || !o->transform_.parent()))
                return o.get();
        return nullptr;
    }
    std::string first = path.substr(0, slash), rest = path.substr(slash + 1);
    for (const auto& o : objects_) {
        if (o->name != first || o->isTemplate_ || o->destroyPending_) continue;
        if (rooted && o->transform_.parent()) continue;
        // If the path fails below one object, the next with the same first name is tried. Testing
        // the target is enough, as it is active only when all its parents are.
        if (Transform* t = o->transform_.Find(rest); t && t->gameObject().activeInHierarchy())
            return &t->gameObject();
    }
    return nullptr;
}

GameObject* World::FindWithTag(std::string_view tag) const {
    for (const auto& o : objects_)
        if (o->tag == tag && o->activeInHierarchy()) return o.get();
    return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_)
        if (o->tag == tag && o->activeInHierarchy()) out.push_back(o.get());
    return out;
}

GameObject* World::FindById(std::uint32_t id) const {
    // Inactive objects and templates are found too; only those awaiting destruction are left out.
    // Ids start at 1.
    for (const auto& o : objects_)
        if (o->id_ == id && !o->destroyPending_) return o.get();
    return nullptr;
}

}  // namespace platform
