#pragma once
// Networked objects: a scene object with a NetworkIdentity is known to both devices under one
// network instance id. The host creates it (from a spawnable template registered under a
// stable template id, or as an object that both devices' scene builders place themselves,
// under a scene id) and tells the client, which builds its own copy from the same template.
// Its networked components (NetworkBehaviour) carry synchronised fields, remote calls and
// commands.
//
// How to declare a networked class (see src/net/ for the game's):
//
//     class PeerStarThing : public net::NetBehaviour<PeerStarThing> {
//       public:
//         static constexpr const char* kNetClass = "PeerStarThing";  // registration name
//         int rank = 0;                                 // synchronised, bit 1
//         std::string label;                            // synchronised, bit 2, with a hook
//         bool shown = false;                           // this device's own
//         template <class V> void Fields(V& v) {        // the one field list (platform/fields.h)
//             v.Sync("rank", rank);
//             v.Sync("label", label, &PeerStarThing::OnLabel);
//             v.Local("shown", shown);
//         }
//         void OnLabel(std::string value);             // hook: runs instead of storing
//
//         static void NetMessages(net::MessageTable<PeerStarThing>& t) {
//             t.Add(kRpcShow, &PeerStarThing::RpcShow);     // kRpcShow: net::Rpc<int>{id, name}
//             t.Add(kCmdPoke, &PeerStarThing::CmdPoke);     // kCmdPoke: net::Command<glm::vec3>{…}
//         }
//         void RpcShow(int n);            // runs on every client, the host's own one too
//         void CmdPoke(glm::vec3 force);  // runs on the host
//     };
//
// Then, on the host: `SetSyncVar(rank, 3)` (the setter: change hook first when the host's own
// client runs, then store and mark dirty); `SendRpc(kRpcShow, 2)`; from either device
// `SendCommand(kCmdPoke, v)` (made on the host it calls CmdPoke directly). Call
// `net::RegisterNetClass<PeerStarThing>()` once at start-up for every class (the handshake
// compares the whole table; a class is also registered when its first instance wakes).
// Field and argument types: bool, int32, uint32, std::string (a name, ≤ 24 characters),
// glm::vec3, net::NetRef.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/fields.h"
#include "platform/log.h"
#include "platform/net/wire.h"
#include "platform/runtime/component.h"
#include "platform/runtime/game_object.h"

namespace platform::net {

class NetSession;
class NetworkBehaviour;

/// A connection as the host knows it; 0 is "the host itself" (no remote connection).
using ConnectionId = std::uint32_t;
inline constexpr ConnectionId kHostConnection = 0;

// ---- messages: remote calls and commands ------------------------------------------------------

/// The message type of the header: the two kinds the game sends, as fixed numbers.
enum class CallKind : std::uint16_t { Rpc = 2, Command = 5 };

/// A remote call or command with its fixed 32-bit identifier, its handler's name (for the
/// diagnostics and the registration) and its argument types in wire order.
template <CallKind K, class... Args>
struct CallDef {
    std::uint32_t id;
    const char* name;
    static constexpr CallKind kKind = K;
};
template <class... Args>
using Rpc = CallDef<CallKind::Rpc, Args...>;
template <class... Args>
using Command = CallDef<CallKind::Command, Args...>;

/// A registered message: what the layer knows of an identifier.
struct CallInfo {
    std::uint32_t id = 0;
    std::string name;
    CallKind kind = CallKind::Rpc;
    std::string className;  ///< the registration name of the class it is made on
    std::string argForms;   ///< one letter per argument, for the table check
    /// Reads the arguments into temporaries; when they read cleanly and the message ends
    /// there, calls the handler on `target` (which is of the class) and returns true.
    std::function<bool(NetworkBehaviour& target, ReadStream& args)> invoke;
};

/// A networked class as registered: name, channel, field forms and messages.
struct NetClassInfo {
    std::string name;
    int channel = 0;
    std::string fieldForms;  ///< one letter per synchronised field, in bit order
    std::vector<std::uint32_t> calls;
};

/// The process's table of networked classes and messages (the same program on both devices
/// registers the same table).
class NetRegistry {
  public:
    static NetRegistry& Get();
    const CallInfo* FindCall(std::uint32_t id) const;
    const NetClassInfo* FindClass(const std::string& name) const;
    /// A hash of every class (name, channel, fields) and message (id, name, kind, class,
    /// arguments), in a fixed order: two devices that agree on it speak the same messages.
    std::uint64_t TableHash() const;
    /// Adds a class (once; later calls with the same name do nothing). Returns false when
    /// the class was already there.
    bool AddClass(NetClassInfo info);
    /// Adds a message; a second registration of an identifier must match the first.
    void AddCall(CallInfo info);
    const std::map<std::string, NetClassInfo>& classes() const { return classes_; }
    const std::map<std::uint32_t, CallInfo>& calls() const { return calls_; }

  private:
    std::map<std::string, NetClassInfo> classes_;
    std::map<std::uint32_t, CallInfo> calls_;
};

template <class T>
constexpr char FormLetter() {
    if constexpr (std::is_same_v<T, bool>)
        return 'b';
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return 'i';
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return 'u';
    else if constexpr (std::is_same_v<T, std::string>)
        return 's';
    else if constexpr (std::is_same_v<T, glm::vec3>)
        return 'v';
    else if constexpr (std::is_same_v<T, NetRef>)
        return 'r';
    else
        static_assert(sizeof(T) == 0, "not a type the network carries");
}

// ---- synchronised state: the visitors over a class's field list -----------------------------

/// A field's change hook: a member function of the class taking the new value.
template <class Self, class T, class Hook>
void CallHook(Self& self, T&& value, Hook hook) {
    (self.*hook)(std::forward<T>(value));
}

/// Counts the synchronised fields and notes their forms.
struct FieldFormVisitor {
    std::string forms;
    template <class T, class... Hook>
    void Sync(const char*, T&, Hook&&...) {
        forms += FormLetter<T>();
    }
    template <class T>
    void Local(const char*, const T&) {}
    template <class F>
    void View(const char*, F&&) {}
};

/// Writes the initial form (every field) or the delta form (the fields of `mask`).
class StateWriter {
  public:
    StateWriter(WriteStream& s, bool initial, std::uint32_t mask)
        : s_(s), initial_(initial), mask_(mask) {}
    template <class T, class... Hook>
    void Sync(const char*, T& field, Hook&&...) {
        const std::uint32_t bit = 1u << index_++;
        if (initial_ || (mask_ & bit)) Serialize(s_, field);
    }
    template <class T>
    void Local(const char*, const T&) {}
    template <class F>
    void View(const char*, F&&) {}

  private:
    WriteStream& s_;
    bool initial_;
    std::uint32_t mask_;
    int index_ = 0;
};

/// Reads either form into temporaries; with `apply` it also stores them (initial form) or
/// stores them / calls the hook (delta form).
template <class Self>
class StateReader {
  public:
    StateReader(Self& self, ReadStream& s, bool initial, std::uint32_t mask, bool apply)
        : self_(self), s_(s), initial_(initial), mask_(mask), apply_(apply) {}
    template <class T, class... Hook>
    void Sync(const char*, T& field, Hook&&... hook) {
        const std::uint32_t bit = 1u << index_++;
        if (!initial_ && !(mask_ & bit)) return;
        T value{};
        if (!Serialize(s_, value) || !apply_) return;
        if constexpr (sizeof...(Hook) > 0) {
            if (!initial_) {
                CallHook(self_, std::move(value), hook...);
                return;
            }
        }
        field = std::move(value);
    }
    template <class T>
    void Local(const char*, const T&) {}
    template <class F>
    void View(const char*, F&&) {}

  private:
    Self& self_;
    ReadStream& s_;
    bool initial_;
    std::uint32_t mask_;
    bool apply_;
    int index_ = 0;
};

/// The host-side setter's walk: finds `target` among the synchronised fields.
template <class Self, class T>
class SyncSetter {
  public:
    SyncSetter(Self& self, T* target, T value, bool runHook, std::uint32_t& guard)
        : self_(self),
          target_(target),
          value_(std::move(value)),
          runHook_(runHook),
          guard_(guard) {}
    template <class U, class... Hook>
    void Sync(const char*, U& field, Hook&&... hook) {
        const std::uint32_t bit = 1u << index_++;
        if constexpr (std::is_same_v<U, T>) {
            if (&field != target_) return;
            bit_ = bit;
            if constexpr (sizeof...(Hook) > 0) {
                // A hook that assigns its own field must not set off its own hook again.
                if (runHook_ && !(guard_ & bit)) {
                    guard_ |= bit;
                    CallHook(self_, value_, hook...);
                    guard_ &= ~bit;
                }
            }
            changed_ = !(field == value_);
            field = value_;
        }
    }
    template <class U>
    void Local(const char*, const U&) {}
    template <class F>
    void View(const char*, F&&) {}
    std::uint32_t bit() const { return bit_; }
    bool changed() const { return changed_; }

  private:
    Self& self_;
    T* target_;
    T value_;
    bool runHook_;
    std::uint32_t& guard_;
    int index_ = 0;
    std::uint32_t bit_ = 0;
    bool changed_ = false;
};

// ---- the components ----------------------------------------------------------------------------

/// Marks a scene object as networked and carries its network identity.
class NetworkIdentity final : public Behaviour<NetworkIdentity> {
  public:
    /// For objects that both devices' scene builders create: a number unique in the scene,
    /// by which the client finds its own copy. 0 for objects spawned from templates.
    std::uint32_t sceneId = 0;

    std::uint32_t netId() const { return netId_; }
    std::uint32_t templateId() const { return templateId_; }
    /// On the host, the connection that owns the object (kHostConnection: the host itself).
    ConnectionId owner() const { return owner_; }
    /// This device owns the object: the host for its own, a client for what it was given.
    bool isOwned() const { return owned_; }
    bool isServer() const;
    bool isClient() const;
    NetSession* session() const { return session_; }
    /// The networked components, in the order they sit on the object (the same on every
    /// device, as every copy comes from the same template or builder).
    std::vector<NetworkBehaviour*> behaviours() const;

    void OnDestroy() override;
    const char* TypeName() const override { return "NetworkIdentity"; }

  private:
    friend class NetSession;
    // Copies are not on the network until spawned.
    std::uint32_t netId_ = 0;
    std::uint32_t templateId_ = 0;
    ConnectionId owner_ = kHostConnection;
    bool owned_ = false;
    NetSession* session_ = nullptr;

  public:
    NetworkIdentity() = default;
    NetworkIdentity(const NetworkIdentity& o) : Behaviour(o), sceneId(o.sceneId) {}
};

/// A component with a network side. Derive through NetBehaviour<Self>.
class NetworkBehaviour : public Component {
  public:
    /// The dirty bit of a layer class's own state (WriteBaseState); fields use the others.
    static constexpr std::uint32_t kBaseStateBit = 1u << 31;
    NetworkIdentity* identity() const;
    std::uint32_t netId() const;
    bool isServer() const;  ///< this device runs the host (and the object is on the network)
    bool isClient() const;  ///< this device runs a client (the host's own local one counts)
    bool isOwned() const;   ///< this device owns the object (its own player object)

    std::uint32_t dirtyBits() const { return dirty_; }
    void ClearDirtyBits() { dirty_ = 0; }
    void SetDirtyBits(std::uint32_t bits) { dirty_ |= bits; }

    virtual const NetClassInfo& netClass() const = 0;
    /// Writes the initial form, or the delta form of the dirty fields; true when the object
    /// has something to say (always for the initial form; a set mask for the delta form).
    virtual bool WriteState(WriteStream& s, bool initial) = 0;
    /// Reads either form; with `apply` false it only checks that it reads cleanly.
    virtual bool ReadState(ReadStream& s, bool initial, bool apply) = 0;
    /// The number of synchronised fields (the mask's bits).
    virtual int syncFieldCount() const = 0;

  protected:
    NetworkBehaviour() = default;
    NetworkBehaviour(const NetworkBehaviour& o) : Component(o) {}
    /// A layer class's own state ahead of the field list (the lobby player's), both forms.
    virtual bool WriteBaseState(WriteStream&, bool /*initial*/) { return false; }
    virtual bool ReadBaseState(ReadStream&, bool /*initial*/, bool /*apply*/) { return true; }
    /// Whether the host's own local client is running (the setter's hook rule).
    bool localClientActive() const;
    /// Sends a call; the typed wrappers are in NetBehaviour.
    void SendCall(const CallInfo& call, const std::vector<std::uint8_t>& args);
    /// Runs a command made on the host directly (no message).
    bool hostRunsCommandLocally() const;
    bool mayCall(CallKind kind, const char* name) const;

    std::uint32_t dirty_ = 0;
    std::uint32_t hookGuard_ = 0;
};

/// Registers a class and its messages (idempotent). Called at start-up by the game, and by
/// the class's first instance.
template <class Self>
void RegisterNetClass();

/// What a class's NetMessages is handed to register its calls.
template <class Self>
class MessageTable {
  public:
    explicit MessageTable(NetClassInfo& cls) : cls_(cls) {}
    template <CallKind K, class... Args>
    void Add(const CallDef<K, Args...>& def, void (Self::*handler)(Args...)) {
        CallInfo info;
        info.id = def.id;
        info.name = def.name;
        info.kind = K;
        info.className = cls_.name;
        (info.argForms += ... += FormLetter<Args>());
        info.invoke = [handler](NetworkBehaviour& target, ReadStream& s) {
            std::tuple<std::remove_cvref_t<Args>...> args;
            const bool ok =
                std::apply([&s](auto&... a) { return (Serialize(s, a) && ... && true); }, args);
            if (!ok || !s.atEnd()) return false;
            std::apply([&](auto&... a) { (static_cast<Self&>(target).*handler)(std::move(a)...); },
                       args);
            return true;
        };
        cls_.calls.push_back(def.id);
        NetRegistry::Get().AddCall(std::move(info));
    }

  private:
    NetClassInfo& cls_;
};

template <class Self, class Base = NetworkBehaviour>
class NetBehaviour : public Behaviour<Self, Base> {
  public:
    const NetClassInfo& netClass() const override {
        static const NetClassInfo* info = [] {
            RegisterNetClass<Self>();
            return NetRegistry::Get().FindClass(Self::kNetClass);
        }();
        return *info;
    }
    /// A class that has its own Awake calls this one too (it registers the class and runs
    /// the base's, e.g. the lobby player's).
    void Awake() override {
        (void)netClass();
        Base::Awake();
    }

    bool WriteState(WriteStream& s, bool initial) override {
        const bool changed = this->WriteBaseState(s, initial);
        std::uint32_t mask = this->dirty_ & ~NetworkBehaviour::kBaseStateBit;
        if (!initial) SerializePacked(s, mask);
        StateWriter w(s, initial, mask);
        self().Fields(w);
        return initial || changed || mask != 0;
    }
    bool ReadState(ReadStream& s, bool initial, bool apply) override {
        if (!this->ReadBaseState(s, initial, apply)) return false;
        std::uint32_t mask = 0;
        if (!initial) {
            if (!SerializePacked(s, mask)) return false;
            // Bits of fields the class does not have: not something our peer writes.
            const int n = syncFieldCount();
            if (n < 32 && (mask >> n) != 0) return s.Fail();
        }
        StateReader<Self> r(self(), s, initial, mask, apply);
        self().Fields(r);
        return s.ok();
    }
    int syncFieldCount() const override { return static_cast<int>(netClass().fieldForms.size()); }

  protected:
    using Behaviour<Self, Base>::Behaviour;

    /// The host's setter for a synchronised field (see the header comment). On a client it
    /// only changes this device's copy.
    template <class T, class U>
    void SetSyncVar(T& field, U&& value) {
        const bool server = this->isServer();
        SyncSetter<Self, T> set(self(), &field, T(std::forward<U>(value)),
                                server && this->localClientActive(), this->hookGuard_);
        self().Fields(set);
        if (set.bit() == 0) {
            field = T(std::forward<U>(value));  // not a synchronised field: a plain store
            return;
        }
        if (server && set.changed()) this->dirty_ |= set.bit();
    }

    template <class... Args, class... Values>
    void SendRpc(const Rpc<Args...>& def, Values&&... values) {
        Send(def, std::forward<Values>(values)...);
    }
    template <class... Args, class... Values>
    void SendCommand(const Command<Args...>& def, Values&&... values) {
        Send(def, std::forward<Values>(values)...);
    }

  private:
    Self& self() { return static_cast<Self&>(*this); }

    template <CallKind K, class... Args, class... Values>
    void Send(const CallDef<K, Args...>& def, Values&&... values) {
        static_assert(sizeof...(Args) == sizeof...(Values), "wrong number of arguments");
        if (!this->mayCall(K, def.name)) return;
        const CallInfo* info = NetRegistry::Get().FindCall(def.id);
        if (!info) {
            log::Error(std::string("Message ") + def.name + " not sent: not registered");
            return;
        }
        std::vector<std::uint8_t> args;
        WriteStream s(args);
        std::tuple<std::remove_cvref_t<Args>...> typed{Args(std::forward<Values>(values))...};
        std::apply([&s](auto&... a) { (Serialize(s, a), ...); }, typed);
        if (!s.ok()) {
            log::Error(std::string("Message ") + def.name +
                       " not sent: an argument cannot be sent");
            return;
        }
        // A command made on the host runs its handler at once, with the values as they
        // would have arrived.
        if (K == CallKind::Command && this->hostRunsCommandLocally()) {
            ReadStream r(args);
            info->invoke(*this, r);
            return;
        }
        this->SendCall(*info, args);
    }
};

}  // namespace platform::net

namespace platform::net {

template <class Self>
void RegisterNetClass() {
    NetRegistry& registry = NetRegistry::Get();
    if (registry.FindClass(Self::kNetClass)) return;
    NetClassInfo info;
    info.name = Self::kNetClass;
    {
        Self probe;  // only walked for the forms of its fields
        FieldFormVisitor forms;
        probe.Fields(forms);
        info.fieldForms = forms.forms;
    }
    if constexpr (requires(MessageTable<Self> & t) { Self::NetMessages(t); }) {
        MessageTable<Self> table(info);
        Self::NetMessages(table);
    }
    registry.AddClass(std::move(info));
}

}  // namespace platform::net
