#pragma once
// The objects of the running scene, their lifecycle and the ways to find them.
//
// Finds skip templates and objects about to be destroyed; those that say "active" also
// skip inactive objects. Results come in creation order, so they are deterministic.
//
// Finds by type read a registry of that type instead of walking the scene: the first find of
// a type builds it, and from then on components join it when they are attached and leave it
// when they are freed, kept in the order a walk would give (object creation order, then the
// object's component order). So a renderer or the UI asking every frame pays for the
// components of that type only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/game_object.h"

namespace platform {

class World {
  public:
    explicit World(Runtime& runtime) : runtime_(runtime) {}
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    Runtime& runtime() const { return runtime_; }

    /// A new active object in the scene, a root unless `parent` is given.
    GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
    /// A new detached template root (or a child of a template).
    GameObject* CreateTemplate(std::string name, GameObject* parent = nullptr);
    /// Deep copy of `original` (a template or a live object) into the scene. References
    /// between objects and components of the copied tree point into the copy. The copy keeps
    /// the original's active flag and local transform unless a pose is given.
    GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);
    GameObject* Instantiate(const GameObject& original, const glm::vec3& position,
                            const glm::quat& rotation, GameObject* parent = nullptr);

    /// Destroys the object and its children at the end of this frame.
    void Destroy(GameObject* object);
    void Destroy(Component* component);
    /// Destroys now (used by scene loads and teardown; not during iteration).
    void DestroyImmediate(GameObject* object);
    /// Keeps a root object (and its children) when another scene loads.
    void KeepAcrossLoads(GameObject* object);

    GameObject* Find(std::string_view nameOrPath) const;  ///< active only; "A/B" walks children
    GameObject* FindWithTag(std::string_view tag) const;  ///< first active with the tag
    std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
    GameObject* FindById(std::uint32_t id) const;
    /// Every object of the scene, roots and children, in creation order.
    std::vector<GameObject*> Objects(bool includeInactive) const;
    std::vector<GameObject*> Roots() const;
    /// Every template object (roots and children), in creation order: what a scene-wide
    /// setting must also reach so that copies made later carry it.
    std::vector<GameObject*> Templates() const;

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (Component* c : RegistryOf<T>().members)
            if (Findable(*c, includeInactive)) return ComponentCast<T>(c);
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Component* c : RegistryOf<T>().members)
            if (Findable(*c, includeInactive)) out.push_back(ComponentCast<T>(c));
        return out;
    }

    // Frame phases, called by Runtime in its documented order.
    void FlushStarts();
    void RunFixedUpdate();
    void RunUpdate();
    void RunLateUpdate();
    void FlushDestroys();
    /// Destroys everything not kept across loads.
    void Unload();
    /// Destroys everything, with the usual callbacks (shutting down).
    void Clear();
    std::size_t objectCount() const { return objects_.size(); }

  private:
    friend class GameObject;
    friend class Component;

    // The components of one type (and its subtypes) in scene order; see the top of the file.
    struct TypeRegistry {
        bool (*matches)(Component*);
        std::vector<Component*> members;
    };
    template <class T>
    static std::size_t RegistrySlot() {
        static const std::size_t slot = NewRegistrySlot();
        return slot;
    }
    static std::size_t NewRegistrySlot();
    template <class T>
    TypeRegistry& RegistryOf() const {
        std::size_t slot = RegistrySlot<T>();
        if (slot >= registries_.size()) registries_.resize(slot + 1);
        if (!registries_[slot])
            registries_[slot] =
                BuildRegistry(+[](Component* c) { return ComponentCast<T>(c) != nullptr; });
        return *registries_[slot];
    }
    std::unique_ptr<TypeRegistry> BuildRegistry(bool (*matches)(Component*)) const;
    static bool Findable(const Component& c, bool includeInactive) {
        const GameObject& o = *c.owner_;
        if (c.destroyPending_ || o.destroyPending_ || o.isTemplate_) return false;
        return includeInactive || o.activeInHierarchy();
    }
    void JoinRegistries(Component& c);  // just attached to its object
    void LeaveRegistries(const Component& c);
    GameObject* NewObject(std::string name, GameObject* parent, bool isTemplate);
    GameObject* CopyTree(const GameObject& src, GameObject* parent, RefMap& map,
                         std::vector<GameObject*>& created);
    void Activate(GameObject& object);    // lifecycle of a subtree that became active
    void Deactivate(GameObject& object);  // ... that became inactive
    void AwakeAndEnable(Component& c);
    void EnableComponent(Component& c);
    void DisableComponent(Component& c);
    void DestroyComponentNow(Component& c);
    void DestroyTreeNow(GameObject& object);
    void EraseDestroyed();

    Runtime& runtime_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    // Enabled components of active objects that have the callback, in enable order:
    // [0] FixedUpdate, [1] Update, [2] LateUpdate. Disabled ones leave a null hole.
    std::array<std::vector<Component*>, 3> live_;
    std::array<std::size_t, 3> liveHoles_{0, 0, 0};
    void CompactLists();
    void AddToFrameLists(Component& c);
    std::vector<Component*> pendingStart_;  // enabled, Start not yet run
    std::vector<GameObject*> destroyQueue_;
    std::vector<Component*> componentDestroyQueue_;
    std::uint32_t nextId_ = 1;
    mutable std::vector<std::unique_ptr<TypeRegistry>> registries_;  // by RegistrySlot
};

}  // namespace platform
