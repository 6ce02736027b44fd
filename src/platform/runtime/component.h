#pragma once
// Components: the behaviours attached to scene objects.
//
// Lifecycle, per component (the runtime calls these; see runtime.h for the frame order):
//   Awake      once, when the component first exists on an object that is active in the
//              scene (at AddComponent/Instantiate, or at the object's first activation).
//   OnEnable   each time it becomes enabled on an active object (after Awake).
//   Start      once, before its first FixedUpdate/Update, if it is enabled by then.
//   FixedUpdate every physics step; Update and LateUpdate every frame; only while enabled
//              on an active object and after Start.
//   OnCollisionEnter / OnTriggerEnter / OnTriggerExit  after a physics step, see physics.
//   OnDisable  when switched off or its object is deactivated or destroyed.
//   OnDestroy  once, at the end of the frame in which it or its object was destroyed, if
//              Awake ran.
// Templates (detached trees that Instantiate copies) get no callbacks at all.
//
// Copies: every concrete component derives from Behaviour<Self, Base> which provides
// Clone() by copy construction. A component that points at objects or components of its
// own tree overrides RemapRefs so that a copy points into the copy.
//
// Lookups by type (GetComponent<T>, FindObjectsOfType<T>) go through ComponentCast: every
// concrete type has a small dense index, and whether (and at which pointer offset) that type
// is a T is learnt once per pair of types and kept in a table. A lookup is then an index and a
// compare, not a walk over the class hierarchy comparing type names. Main thread only, like
// the rest of the runtime.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/runtime/sequence.h"

namespace platform {

class GameObject;
class Transform;
class Runtime;
class World;
struct Collision;
class Collider;

/// Old-to-new mapping used while copying a tree; pointers outside the tree stay as they are.
namespace detail {
/// A new dense index for a concrete component type (0, 1, 2, ... in first-use order).
std::uint32_t NewComponentTypeIndex();
}  // namespace detail

/// The index of concrete component type T, the same for the whole process.
template <class T>
std::uint32_t ComponentTypeIndex() {
    static const std::uint32_t index = detail::NewComponentTypeIndex();
    return index;
}

class RefMap {
  public:
    void Add(const void* from, void* to) { map_[from] = to; }
    template <class T>
    void operator()(T*& ref) const {
        if (!ref) return;
        auto it = map_.find(static_cast<const void*>(ref));
        if (it != map_.end()) ref = static_cast<T*>(it->second);
    }

  private:
    std::unordered_map<const void*, void*> map_;
};

class Component {
  public:
    virtual ~Component() {
        if (lifeToken_) *lifeToken_ = nullptr;
    }

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    Runtime& runtime() const;
    World& world() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    /// Enabled and on an object that is active in the scene.
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}

    /// A token that reads null once this component is destroyed (see Handle).
    std::shared_ptr<Component*> LifeToken();

    virtual std::unique_ptr<Component> Clone() const = 0;
    virtual void RemapRefs(const RefMap&) {}
    /// Type name for diagnostics and the driver's state dump.
    virtual const char* TypeName() const { return "Component"; }
    /// The concrete type's ComponentTypeIndex (Behaviour provides it).
    virtual std::uint32_t TypeIndex() const = 0;

    /// Which per-frame callbacks the concrete type overrides (bits of FrameCall), so the
    /// runtime calls only those: most components have no FixedUpdate or LateUpdate.
    enum FrameCall : unsigned { kFixedUpdate = 1u, kUpdate = 2u, kLateUpdate = 4u };
    virtual unsigned FrameCalls() const { return kFixedUpdate | kUpdate | kLateUpdate; }

    // Timed sequences and repeated calls owned by this component.
    /// Runs the first step now; later steps resume after Update. Returns false (and logs)
    /// when the object is not active, as nothing could ever resume it.
    bool StartSequence(Sequence sequence);
    void StopAllSequences();
    /// Calls `fn` after `first` seconds and then every `period` seconds (scaled time).
    int InvokeRepeating(std::function<void()> fn, double first, double period);
    int Invoke(std::function<void()> fn, double delay);
    void CancelInvoke();  ///< cancels every pending call of this component
    void CancelInvoke(int id);
    bool IsInvoking() const;

  protected:
    Component() = default;
    // Copies take the configuration (fields, enabled flag) but none of the runtime state.
    Component(const Component& other) : enabled_(other.enabled_) {}
    Component& operator=(const Component&) = delete;

  private:
    friend class World;
    friend class GameObject;
    template <class T>
    friend T* ComponentCast(Component* c);
    GameObject* owner_ = nullptr;
    std::uint32_t typeIndex_ = kNoTypeIndex;  // TypeIndex(), cached when attached
    static constexpr std::uint32_t kNoTypeIndex = 0xFFFFFFFFu;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool onEnableCalled_ = false;  // inside the enabled set: OnEnable ran, OnDisable not yet
    bool destroyPending_ = false;
    bool destroyed_ = false;
    std::array<long, 3> liveIndex_{-1, -1, -1};  // slot in each of the World's frame lists
    std::shared_ptr<Component*> lifeToken_;      // made on first request, nulled at destroy
};

namespace detail {
// Offset from a Component* to the T* inside the same object, per concrete type index;
// kUnknown until first asked, kNotA when that type is no T.
inline constexpr std::ptrdiff_t kCastUnknown = PTRDIFF_MAX;
inline constexpr std::ptrdiff_t kCastNotA = PTRDIFF_MIN;
template <class T>
std::vector<std::ptrdiff_t>& CastTable() {
    static std::vector<std::ptrdiff_t> table;
    return table;
}
}  // namespace detail

/// `c` as a T (a component type, a base of some, or an interface some implement), or null.
template <class T>
T* ComponentCast(Component* c) {
    if (!c) return nullptr;
    std::uint32_t index = c->typeIndex_;
    if (index == Component::kNoTypeIndex) index = c->typeIndex_ = c->TypeIndex();
    auto& table = detail::CastTable<T>();
    if (index >= table.size()) table.resize(index + 1, detail::kCastUnknown);
    std::ptrdiff_t& offset = table[index];
    if (offset == detail::kCastUnknown) {
        // The one hierarchy walk for this pair of types; the answer holds for every object
        // of the same concrete type (no virtual bases here).
        T* t = dynamic_cast<T*>(c);
        offset = t ? reinterpret_cast<const char*>(t) - reinterpret_cast<const char*>(c)
                   : detail::kCastNotA;
    }
    if (offset == detail::kCastNotA) return nullptr;
    if constexpr (std::is_base_of_v<Component, T>)
        return static_cast<T*>(c);
    else
        return reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset);
}

/// A reference to a component that reads null once the component is destroyed, for
/// fields that may outlive what they point at (a controller's list of bodies).
template <class T>
class Handle {
  public:
    Handle() = default;
    Handle(T* component) : token_(component ? component->LifeToken() : nullptr) {}
    T* get() const { return token_ && *token_ ? static_cast<T*>(*token_) : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    std::shared_ptr<Component*> token_;
};

/// CRTP base giving a component its copy and type name.
template <class Self, class Base = Component>
class Behaviour : public Base {
  public:
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    std::uint32_t TypeIndex() const override { return ComponentTypeIndex<Self>(); }
    // A type that declares no such callback (nor does any base between it and Component)
    // still names Component's own, and the member pointer's type says so.
    unsigned FrameCalls() const override {
        using Plain = void (Component::*)();
        return (std::is_same_v<decltype(&Self::FixedUpdate), Plain> ? 0u
                                                                    : Component::kFixedUpdate) |
               (std::is_same_v<decltype(&Self::Update), Plain> ? 0u : Component::kUpdate) |
               (std::is_same_v<decltype(&Self::LateUpdate), Plain> ? 0u : Component::kLateUpdate);
    }

  protected:
    using Base::Base;
};

}  // namespace platform
