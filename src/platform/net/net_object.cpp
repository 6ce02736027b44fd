/*
 * Holds the process-wide table of networked classes and messages, and answers a networked
 * component's questions about its role. A component looks up the identity on its game object,
 * which asks its session; an object without either has no network role, and its calls are refused
 * or dropped. The table's hash covers classes and messages in key order, so the order of
 * registration does not change it.
 */
#include "platform/net/net_object.h"

#include <cstdio>

#include "platform/log.h"
#include "platform/net/session.h"

namespace platform::net {

// ---- registry ----------------------------------------------------------------------------------

NetRegistry& NetRegistry::Get() {
    // Built on first use, so classes may register from static initialisers in any order.
    static NetRegistry registry;
    return registry;
}

const CallInfo* NetRegistry::FindCall(std::uint32_t id) const {
    auto it = calls_.find(id);
    return it == calls_.end() ? nullptr : &it->second;
}

const NetClassInfo* NetRegistry::FindClass(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

bool NetRegistry::AddClass(NetClassInfo info) {
    // A field's bit is 1 << index, so 31 fields fill bits 0 to 30; a 32nd would take bit 31, which
    // is kBaseStateBit.
    if (info.fieldForms.size() > 31)
        log::Error("Networked class " + info.name + " has more than 31 synchronised fields");
    return classes_.emplace(info.name, std::move(info)).second;
}

void NetRegistry::AddCall(CallInfo info) {
    // Passes a copy, as info is still compared below. The first registration stays in the table; a
    // repeat that agrees is silent.
    auto [it, added] = calls_.emplace(info.id, info);
    if (!added && (it->second.name != info.name || it->second.className != info.className ||
                   it->second.argForms != info.argForms)) {
        char id[16];
        std::snprintf(id, sizeof id, "%08X", info.id);
        log::Error(std::string("Message identifier ") + id +
                   " registered twice: " + it->second.name + " and " + info.name);
    }
}

std::uint64_t NetRegistry::TableHash() const {
    // FNV-1a over a fixed text form of the table; the maps keep it in a fixed order.
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](const std::string& s) {
        // Unsigned, so a byte such as 0xE9 enters as 233; as a signed char it would be widened
        // with ones, and the hash would differ between platforms.
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        h ^= 0xFF;  // a separator no text holds
        h *= 1099511628211ull;
    };
    for (const auto& [name, cls] : classes_) {
        add("class");
        add(name);
        add(std::to_string(cls.channel));
        add(cls.fieldForms);
    }
    for (const auto& [id, call] : calls_) {
        add("call");
        add(std::to_string(id));
        add(call.name);
        add(std::to_string(static_cast<int>(call.kind)));
        add(call.className);
        add(call.argForms);
    }
    return h;
}

// ---- identity ----------------------------------------------------------------------------------

bool NetworkIdentity::isServer() const {
    return session_ && session_->isServer();
}

bool NetworkIdentity::isClient() const {
    return session_ && session_->isClient();
}

std::vector<NetworkBehaviour*> NetworkIdentity::behaviours() const {
    return gameObject().GetComponents<NetworkBehaviour>();
}

void NetworkIdentity::OnDestroy() {
    if (session_) session_->ForgetObject(*this);
}

// ---- behaviour ---------------------------------------------------------------------------------

NetworkIdentity* NetworkBehaviour::identity() const {
    return gameObject().GetComponent<NetworkIdentity>();
}

std::uint32_t NetworkBehaviour::netId() const {
    NetworkIdentity* id = identity();
    return id ? id->netId() : 0;
}

bool NetworkBehaviour::isServer() const {
    NetworkIdentity* id = identity();
    return id && id->isServer();
}

bool NetworkBehaviour::isClient() const {
    NetworkIdentity* id = identity();
    return id && id->isClient();
}

bool NetworkBehaviour::isOwned() const {
    NetworkIdentity* id = identity();
    return id && id->isOwned();
}

bool NetworkBehaviour::localClientActive() const {
    NetworkIdentity* id = identity();
    return id && id->session() && id->session()->localClientActive();
}

// A device that is both server and client may make both kinds of call; an object off the network
// may make neither, and logs these same messages.
bool NetworkBehaviour::mayCall(CallKind kind, const char* name) const {
    if (kind == CallKind::Rpc) {
        if (!isServer()) {
            log::Error(std::string("RPC Function ") + name + " called on client.");
            return false;
        }
        return true;
    }
    if (!isClient()) {
        log::Error(std::string("Command function ") + name + " called on server.");
        return false;
    }
    return true;
}

bool NetworkBehaviour::hostRunsCommandLocally() const {
    return isServer();
}

// Without a session the call is dropped silently; mayCall, which the typed wrappers run first, has
// already logged that case.
void NetworkBehaviour::SendCall(const CallInfo& call, const std::vector<std::uint8_t>& args) {
    NetworkIdentity* id = identity();
    if (id && id->session()) id->session()->SendCall(*this, call, args);
}

}  // namespace platform::net
