/*
 * Connects transports within one process by putting events straight into each other's queues. A
 * shared hub maps ports to listeners and each end of a connection to its opposite end; Connect
 * adds a link in both directions, Send looks up the far end and queues a copy there, and Poll
 * hands out a transport's own queue in order. Listen has to come before a Connect to that port.
 * Nothing is locked, so transports sharing a hub belong on one thread.
 */
#include "platform/net/loopback.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace platform::net {

class LoopbackTransport;

/// Who listens where, and which peer of one transport is which peer of another.
class LoopbackHub {
  public:
    struct End {
        LoopbackTransport* transport = nullptr;
        PeerId peer = kNoPeer;
        // Peer ids are counted per transport and start at 1 in each, so the transport has to be
        // part of the key.
        bool operator<(const End& o) const {
            return transport != o.transport ? transport < o.transport : peer < o.peer;
        }
    };

    std::map<std::uint16_t, LoopbackTransport*> listeners;
    std::map<End, End> links;  ///< both directions are stored
    std::uint16_t nextPort = 40000;
};

class LoopbackTransport final : public Transport {
  public:
    explicit LoopbackTransport(std::shared_ptr<LoopbackHub> hub) : hub_(std::move(hub)) {}

    ~LoopbackTransport() override {
        if (port_ != 0) hub_->listeners.erase(port_);
        // Whoever is still linked to us hears that we are gone.
        std::vector<PeerId> linked;
        // The ids are gathered first because Disconnect erases from `links`, which would
        // invalidate this loop's iterator. Afterwards no link in the hub points to this object.
        for (const auto& [end, other] : hub_->links)
            if (end.transport == this) linked.push_back(end.peer);
        for (PeerId peer : linked) Disconnect(peer, 0);
    }

    bool Listen(std::uint16_t port, std::string* error) override {
        if (port_ != 0) {
            if (error) *error = "already listening";
            return false;
        }
        // Port 0 picks the next free number: on a new hub the first such call gets 40000 and the
        // second 40001, skipping any port already listened on.
        if (port == 0) {
            while (hub_->listeners.count(hub_->nextPort) != 0) ++hub_->nextPort;
            port = hub_->nextPort++;
        }
        if (hub_->listeners.count(port) != 0) {
            if (error) *error = "loopback port " + std::to_string(port) + " is in use";
            return false;
        }
        hub_->listeners[port] = this;
        port_ = port;
        return true;
    }

    std::uint16_t LocalPort() const override { return port_; }

    // Only the port of the address matters. A failed attempt still returns a fresh peer id and
    // leaves `error` untouched; the refusal comes out of Poll as a Disconnected event. Connecting
    // to oneself is refused as well.
    PeerId Connect(const Address& address, std::string* /*error*/) override {
        const PeerId mine = nextPeer_++;
        auto it = hub_->listeners.find(address.port);
        if (it == hub_->listeners.end() || it->second == this) {
            PushDisconnect(mine, DisconnectReason::Refused, 0);
            return mine;
        }
        LoopbackTransport* other = it->second;
        const PeerId theirs = other->nextPeer_++;
        hub_->links[{this, mine}] = {other, theirs};
        hub_->links[{other, theirs}] = {this, mine};
        other->Push(Event{.type = Event::Type::Connected, .peer = theirs});
        Push(Event{.type = Event::Type::Connected, .peer = mine});
        return mine;
    }

    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override {
        if (data.empty() || data.size() > kMaxMessageBytes) return false;
        auto it = hub_->links.find({this, peer});
        if (it == hub_->links.end()) return false;
        // The bytes are copied into the event, so the caller may reuse its buffer at once. Both
        // channels share one queue, so messages arrive in the order sent, whichever channel they
        // use.
        it->second.transport->Push(Event{.type = Event::Type::Message,
                                         .peer = it->second.peer,
                                         .channel = channel,
                                         .data = {data.begin(), data.end()}});
        return true;
    }

    void Disconnect(PeerId peer, std::uint32_t code) override {
        auto it = hub_->links.find({this, peer});
        if (it == hub_->links.end()) return;
        // Copied out because erasing `it` would invalidate the reference, and the far end is still
        // needed to erase the reverse link and to notify it. The far side gets its Disconnected
        // event behind messages already queued; this side gets none.
        const LoopbackHub::End other = it->second;
        hub_->links.erase(it);
        hub_->links.erase(other);
        other.transport->PushDisconnect(other.peer, DisconnectReason::Closed, code);
        // A Connected event for this peer may still wait in our queue; the caller has
        // given the peer up, so nothing more about it comes out.
        std::erase_if(queue_, [peer](const Event& e) { return e.peer == peer; });
    }

    bool Poll(Event& out) override {
        if (queue_.empty()) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

    void Flush() override {}

    std::string PeerName(PeerId peer) const override {
        // The cast is only needed because the map key holds a non-const pointer; the lookup
        // changes nothing. The name carries the far side's listening port, or 0 if it does not
        // listen, as in "loopback:40000#1".
        auto it = hub_->links.find({const_cast<LoopbackTransport*>(this), peer});
        if (it == hub_->links.end()) return {};
        return "loopback:" + std::to_string(it->second.transport->port_) + "#" +
               std::to_string(it->second.peer);
    }

    void Push(Event e) { queue_.push_back(std::move(e)); }
    void PushDisconnect(PeerId peer, DisconnectReason reason, std::uint32_t code) {
        Push(
            Event{.type = Event::Type::Disconnected, .peer = peer, .reason = reason, .code = code});
    }

  private:
    std::shared_ptr<LoopbackHub> hub_;
    std::deque<Event> queue_;
    std::uint16_t port_ = 0;
    PeerId nextPeer_ = 1;
};

std::shared_ptr<LoopbackHub> MakeLoopbackHub() {
    return std::make_shared<LoopbackHub>();
}

std::unique_ptr<Transport> MakeLoopbackTransport(std::shared_ptr<LoopbackHub> hub) {
    return std::make_unique<LoopbackTransport>(std::move(hub));
}

// The hub is new, so the host gets port 40000 and both ends number each other 1. Each side's
// Connected event is already waiting for its first Poll, and the transports keep the hub alive.
LoopbackPair MakeLoopbackPair() {
    auto hub = MakeLoopbackHub();
    LoopbackPair pair{MakeLoopbackTransport(hub), MakeLoopbackTransport(hub)};
    pair.host->Listen(0, nullptr);
    pair.clientPeer = pair.client->Connect({"loopback", pair.host->LocalPort()}, nullptr);
    return pair;
}

}  // namespace platform::net
