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
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "platform/runtime/sequence.h"

namespace platform {

class GameObject;
class Transform;
class Runtime;
class World;
struct Collision;
class Collider;

/// Old-to-new mapping used while copying a tree; pointers outside the tree stay as they are.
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
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool onEnableCalled_ = false;  // inside the enabled set: OnEnable ran, OnDisable not yet
    bool destroyPending_ = false;
    bool destroyed_ = false;
    std::array<long, 3> liveIndex_{-1, -1, -1};  // slot in each of the World's frame lists
    std::shared_ptr<Component*> lifeToken_;      // made on first request, nulled at destroy
};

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
