#include "platform/net/enet_transport.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <enet/time.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/log.h"
#include "platform/net/relay_wire.h"

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Game channels 0 and 1, plus one of our own: the goodbye that carries a disconnect's code
// and tells a deliberate disconnect from a vanished peer (ENet reports both alike).
constexpr std::size_t kEnetChannels = 3;
constexpr enet_uint8 kGoodbyeChannel = 2;

// A connected peer answers a ping every 0.5 s (ENet's, or ours while ENet waits on a resend:
// see KeepAsking), so one that has said nothing for 3.5 s is gone. We check that ourselves: ENet's
// own timeout waits for its doubling resend timer, which right after a connect (or on a slow
// link) fires only after 6–7 s. 3.5 s of silence is seven pings in a row lost, far beyond
// what a playable link loses, and with the check's granularity still inside
// kDisconnectTimeoutMs.
constexpr enet_uint32 kSilenceMs = 3500;
constexpr int kSilenceCheckMs = 200;
static_assert(kSilenceMs + kSilenceCheckMs + ENET_PEER_PING_INTERVAL < kDisconnectTimeoutMs);
// ENet's own timeout stays as the backstop, and decides failed connect attempts.
constexpr enet_uint32 kTimeoutLimit = 32;
constexpr enet_uint32 kTimeoutMinimumMs = 3000;
constexpr enet_uint32 kTimeoutMaximumMs = 5000;
// Longest wait before a lost reliable datagram is sent again (see KeepAsking): far below
// ENet's backstop, so a peer that still answers is never dropped by the backstop for one
// datagram's bad luck, and above any playable link's round trip, so resends stay few.
constexpr enet_uint32 kMaxResendMs = 1000;
static_assert(kMaxResendMs + kSilenceCheckMs < kTimeoutMinimumMs);
// A datagram sent this many times (about half a minute of tries) without being taken while
// the peer answers everything else is not going to be: a stuck channel, and the peer is
// dropped as ENet's backstop used to drop it.
constexpr enet_uint32 kMaxSendAttempts = 40;

/// How long a socket may go without ENet's timers (resends, pings, timeouts) being run.
constexpr int kServiceIntervalMs = 10;
// Longest a closing transport waits for its last messages to be acknowledged (Impl::Linger).
constexpr int kLingerMs = 300;
/// ENet walks every peer slot of a host on each service and each flush, in use or not, at a
/// cache miss or so per slot: a relay on 16 sockets of 1,024 slots with 2,000 connections
/// spent more time on that walk than on anything else of its own. ENet gives a new
/// connection the lowest free slot, so the slots in use stay at the bottom, and the host is
/// shown only those plus this many free ones. One service reads at most 256 datagrams, so even a
/// round of nothing but connection requests finds a slot for each (a request that finds none is
/// dropped, and its sender gives up).
constexpr std::size_t kSpareSlots = 256;
/// How often what the connections hold is counted against the cap: what arrives between two
/// counts is what the relay may hold over it.
constexpr int kHeldCheckMs = 25;
/// Held bytes fallen by this much since the last trim: the freed memory is given back.
constexpr std::size_t kTrimStepBytes = 4 << 20;
/// Per-peer cap on data ENet buffers while reassembling; bounds what one sender can pin.
constexpr std::size_t kMaxWaitingBytes = 1024 * 1024;
static_assert(kMaxTakenMessageBytes <= kMaxWaitingBytes);

// A datagram that the simulator held back is sent again to our own socket from a local
// helper socket, prefixed with this tag and the original sender's address.
constexpr std::uint32_t kInjectTag = 0x50464e31;
constexpr std::size_t kInjectHeader = 4 + 4 + 2;

bool EnetReady(std::string* error) {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = enet_initialize() == 0;
        if (ok) std::atexit(enet_deinitialize);
    });
    if (!ok && error) *error = "the UDP network layer could not start";
    return ok;
}

PeerId IdOf(const ENetPeer* peer) {
    return static_cast<PeerId>(reinterpret_cast<std::uintptr_t>(peer->data));
}
void SetId(ENetPeer* peer, PeerId id) {
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

/// Calls `fn` with each whole command of a datagram as it came off the wire (byte order
/// still the network's), stopping at the first that does not fit. A compressed datagram or
/// one with a checksum is not read (this transport uses neither, so ENet drops those anyway).
template <class Fn>
void ForEachCommand(const std::uint8_t* data, std::size_t length, Fn&& fn) {
    enet_uint16 rawPeer = 0;
    if (length < sizeof rawPeer) return;
    std::memcpy(&rawPeer, data, sizeof rawPeer);
    const enet_uint16 flags = ENET_NET_TO_HOST_16(rawPeer);
    if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return;
    std::size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                   : sizeof(enet_uint16);
    while (at + sizeof(ENetProtocolCommandHeader) <= length) {
        ENetProtocol command{};
        std::memcpy(&command, data + at, sizeof(ENetProtocolCommandHeader));
        const enet_uint8 number = command.header.command & ENET_PROTOCOL_COMMAND_MASK;
        if (number == ENET_PROTOCOL_COMMAND_NONE || number >= ENET_PROTOCOL_COMMAND_COUNT) return;
        const std::size_t size = enet_protocol_command_size(command.header.command);
        if (size == 0 || size > sizeof command || at + size > length) return;
        std::memcpy(&command, data + at, size);
        at += size;
        std::size_t payload = 0;
        switch (number) {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
                payload = ENET_NET_TO_HOST_16(command.sendReliable.dataLength);
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
                payload = ENET_NET_TO_HOST_16(command.sendUnreliable.dataLength);
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
                payload = ENET_NET_TO_HOST_16(command.sendUnsequenced.dataLength);
                break;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
                payload = ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
                break;
            default:
                break;
        }
        fn(command);
        if (payload > length - at) return;
        at += payload;
    }
}

void SetTimeouts(ENetPeer* peer) {
    enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMinimumMs, kTimeoutMaximumMs);
}

}  // namespace

struct EnetTransport::Impl {
    struct PeerRec {
        ENetPeer* peer = nullptr;
        std::size_t host = 0;
        bool connected = false;
        bool saidGoodbye = false;
        std::uint32_t code = 0;
        enet_uint32 connectedAt = 0;  ///< ENet time of the connect (attempt, then event)
        enet_uint32 probedAt = 0;     ///< ENet time of our last ping while a resend was pending
        bool counted = false;         ///< admitted: its address counts it until it goes
    };
    struct HostRec {
        ENetHost* host = nullptr;
        std::size_t slots = 0;  ///< the host's peer slots; ENet sees the window in use
        bool readable = true;
        bool dirty = false;
        Clock::time_point lastService{};
    };
    struct Held {
        std::size_t host = 0;
        ENetAddress from{};
        std::vector<std::uint8_t> bytes;
    };

    EnetOptions options;
    std::vector<HostRec> hosts;
    bool listening = false;
    std::uint16_t port = 0;
    std::unordered_map<PeerId, PeerRec> peers;
    PeerId nextPeer = 1;
    PeerId NextId() {
        const PeerId id = nextPeer;
        nextPeer += options.peerIdStride;
        return id;
    }
    std::size_t connected = 0;
    std::deque<Event> pending;
    /// Peers closed by Disconnect whose goodbye ENet still sends once their queued messages
    /// are through, with the code: a transport that goes first closes them at once.
    std::vector<std::pair<ENetPeer*, std::uint32_t>> leaving;
    bool inRound = false;
    bool waitMode = false;
    Clock::time_point lastSilenceCheck{};

    std::optional<LinkSimulator> sim;
    int injector = -1;
    sockaddr_in injectorAddress{};
    DelayQueue<Held> held;
    std::vector<PeerId> dropTooLong;  ///< found by Screen during a service
    std::shared_ptr<Admission> admission;
    DatagramHandler datagrams;
    Clock::time_point lastSummary{};
    Clock::time_point lastHeldCheck{};
    std::size_t heldBytes = 0;
    std::size_t heldAtTrim = 0;

    static thread_local Impl* servicing;

    ~Impl() {
        Linger();
        for (auto& [id, rec] : peers) {
            if (!rec.connected) continue;
            SayGoodbye(rec, 0);
            enet_host_flush(hosts[rec.host].host);
            enet_peer_disconnect_now(rec.peer, 0);
        }
        // Without this the other side, never told, would wait out its silence timeout.
        for (auto [peer, code] : leaving)
            if (peer->state != ENET_PEER_STATE_DISCONNECTED && IdOf(peer) == kNoPeer)
                enet_peer_disconnect_now(peer, code);
        for (HostRec& h : hosts) {
            h.host->peerCount = h.slots;
            enet_host_destroy(h.host);
        }
        if (injector >= 0) ::close(injector);
    }

    /// What was sent just before the end (a relay's Leave, say) is let arrive first: the
    /// disconnect at the end is ENet's immediate one, which drops whatever is still queued or
    /// unacknowledged, and a relay that then saw the connection close without the Leave took
    /// a device that left for one that dropped (its host held the seat for 30 s). Services the
    /// sockets until every connected peer has acknowledged all it was sent and every peer let
    /// go has had its disconnect acknowledged, for at most kLingerMs (a peer that no longer
    /// answers is not waited for).
    void Linger() {
        datagrams = nullptr;  // whoever took match data may be going too
        auto taken = [this] {
            for (const auto& [id, rec] : peers)
                if (rec.connected && (!enet_list_empty(&rec.peer->outgoingCommands) ||
                                      !enet_list_empty(&rec.peer->sentReliableCommands)))
                    return false;
            // A peer already let go (Disconnect) is said goodbye to once what was queued
            // for it has gone: that is done when its disconnect has been acknowledged.
            for (const auto& [peer, code] : leaving)
                if (IdOf(peer) == kNoPeer && peer->state != ENET_PEER_STATE_DISCONNECTED &&
                    peer->state != ENET_PEER_STATE_ZOMBIE)
                    return false;
            return true;
        };
        const auto until = Clock::now() + std::chrono::milliseconds(kLingerMs);
        while (!taken() && Clock::now() < until) {
            for (HostRec& h : hosts) h.dirty = true;
            ServiceRound();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ENetHost* NewHost(std::string* error) {
        ENetHost* host = enet_host_create(nullptr, options.maxPeers, kEnetChannels, 0, 0);
        if (host == nullptr) {
            if (error) *error = "cannot open a UDP socket";
            return nullptr;
        }
        if (options.socketBufferBytes > 0) {
            const int bytes = static_cast<int>(options.socketBufferBytes);
            enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, bytes);
            enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, bytes);
        }
        host->maximumPacketSize = kMaxTakenMessageBytes;
        host->maximumWaitingData = kMaxWaitingBytes;
        host->intercept = &Intercept;
        for (std::size_t i = 0; i < host->peerCount; ++i) SetTimeouts(&host->peers[i]);
        hosts.push_back(HostRec{host, host->peerCount, true, false, Clock::now()});
        return host;
    }

    /// Shows ENet the slots up to the highest one in use, plus kSpareSlots free ones.
    static void FitWindow(HostRec& h) {
        ENetHost* host = h.host;
        std::size_t top = host->peerCount;
        while (top > 0 && host->peers[top - 1].state == ENET_PEER_STATE_DISCONNECTED) --top;
        host->peerCount = std::min(h.slots, top + kSpareSlots);
    }

    void SayGoodbye(PeerRec& rec, std::uint32_t code) {
        std::uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(code >> (8 * i));
        ENetPacket* packet = enet_packet_create(bytes, 4, ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(rec.peer, kGoodbyeChannel, packet) < 0) enet_packet_destroy(packet);
    }

    std::size_t HostIndex(const ENetHost* host) const {
        for (std::size_t i = 0; i < hosts.size(); ++i)
            if (hosts[i].host == host) return i;
        return 0;
    }

    /// Looks at a datagram before ENet does; false drops it. A connected peer that starts a
    /// message longer than ENet is let take is dropped now: ENet would refuse that piece
    /// without a word, and the sender would resend it until one side gave up.
    bool Screen(ENetHost* host) {
        const std::uint8_t* data = host->receivedData;
        const std::size_t length = host->receivedDataLength;
        if (length > 0 && data[0] == relay::kDatagramMark) {
            // Match data, not ENet's (ENet would drop it as compressed).
            if (datagrams)
                datagrams(Endpoint{host->receivedAddress.host, host->receivedAddress.port},
                          std::span<std::uint8_t>(host->receivedData, length));
            return false;
        }
        if (length < sizeof(enet_uint16)) return true;
        enet_uint16 rawPeer = 0;
        std::memcpy(&rawPeer, data, sizeof rawPeer);
        const enet_uint16 flags = ENET_NET_TO_HOST_16(rawPeer);
        const enet_uint16 slot = flags & ENET_PROTOCOL_MAXIMUM_PEER_ID;
        if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return true;
        if (slot == ENET_PROTOCOL_MAXIMUM_PEER_ID) return Admit(host);
        if (slot >= host->peerCount) return true;
        ENetPeer* peer = &host->peers[slot];
        if (peer->address.host != host->receivedAddress.host ||
            peer->address.port != host->receivedAddress.port)
            return true;
        auto it = peers.find(IdOf(peer));
        if (it == peers.end() || !it->second.connected) return true;
        bool tooLong = false;
        ForEachCommand(data, length, [&](const ENetProtocol& command) {
            const enet_uint8 number = command.header.command & ENET_PROTOCOL_COMMAND_MASK;
            if ((number == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
                 number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT) &&
                ENET_NET_TO_HOST_32(command.sendFragment.totalLength) > kMaxTakenMessageBytes)
                tooLong = true;
        });
        if (!tooLong) return true;
        dropTooLong.push_back(it->first);
        return false;
    }

    /// A datagram for no peer yet: a connect request is admitted or refused by the limits
    /// (anything else for no peer ENet drops itself).
    bool Admit(ENetHost* host) {
        if (!admission || !admission->Active()) return true;
        bool isConnect = false;
        ENetProtocolConnect connect{};
        ForEachCommand(host->receivedData, host->receivedDataLength,
                       [&](const ENetProtocol& command) {
                           if (isConnect) return;
                           if ((command.header.command & ENET_PROTOCOL_COMMAND_MASK) ==
                               ENET_PROTOCOL_COMMAND_CONNECT) {
                               isConnect = true;
                               connect = command.connect;
                           }
                       });
        if (!isConnect) return true;
        const ENetAddress& from = host->receivedAddress;
        const auto now = Clock::now();
        const auto verdict =
            admission->OnRequest(from.host, from.port, connect.connectID, now);  // as ENet keeps it
        if (verdict == Admission::Verdict::Admit || verdict == Admission::Verdict::Again)
            return true;
        if (admission->AnswerRefusal(from.host, now)) Refuse(host, connect, kRefusedServerFull);
        return false;
    }

    /// Answers a connect request that takes no slot with a disconnect carrying `code`: the
    /// connecting side reports it at once (as `Refused` with that code) instead of waiting
    /// for its connect to time out. A connecting peer takes such a datagram from the address
    /// it is connecting to, addressed to its own slot, whatever the session bits say.
    static void Refuse(ENetHost* host, const ENetProtocolConnect& connect, std::uint32_t code) {
        struct {
            enet_uint16 peerID;
            ENetProtocolDisconnect disconnect;
        } ENET_PACKED datagram{};
        datagram.peerID = connect.outgoingPeerID;  // already in network order
        datagram.disconnect.header.command = ENET_PROTOCOL_COMMAND_DISCONNECT;
        datagram.disconnect.header.channelID = 0xFF;
        datagram.disconnect.data = ENET_HOST_TO_NET_32(code);
        ENetBuffer buffer{};
        buffer.data = &datagram;
        buffer.dataLength = sizeof datagram;
        enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
    }

    /// Counts what each connection holds (its messages still arriving in pieces, its data
    /// queued to go out) and, over the cap, drops the ones holding the most until it is under.
    /// A peer that holds ENet's whole per-peer allowance is stuck whatever the cap: ENet takes
    /// nothing more from it, so its channel never moves again.
    void CheckHeld(Clock::time_point now) {
        if (now - lastHeldCheck < std::chrono::milliseconds(kHeldCheckMs)) return;
        lastHeldCheck = now;
        std::vector<std::pair<std::size_t, PeerId>> holders;
        std::size_t total = 0;
        for (auto& [id, rec] : peers) {
            if (!rec.connected) continue;
            const std::size_t bytes = BytesHeld(rec.peer);
            total += bytes;
            if (bytes > 0) holders.emplace_back(bytes, id);
        }
        heldBytes = total;
        std::vector<PeerId> drop;
        for (const auto& [bytes, id] : holders)
            if (bytes >= kMaxWaitingBytes) drop.push_back(id);
        if (options.maxHeldBytes != 0 && total > options.maxHeldBytes) {
            std::sort(holders.begin(), holders.end(), std::greater<>());
            for (const auto& [bytes, id] : holders) {
                if (total <= options.maxHeldBytes) break;
                total -= bytes;
                if (bytes < kMaxWaitingBytes) drop.push_back(id);
            }
        }
        for (PeerId id : drop) {
            auto it = peers.find(id);
            if (it == peers.end()) continue;
            heldBytes -= std::min(heldBytes, BytesHeld(it->second.peer));
            log::Warning("dropped " + PeerNameOf(it->second) + ": it held " +
                         std::to_string(BytesHeld(it->second.peer) / 1024) + " KiB of " +
                         std::to_string(total / 1024) + " KiB held by all connections");
            DropNow(it, kDroppedOverMemory);
        }
#ifdef __GLIBC__
        // What a burst held (dropped holders, or ones that left) goes back to the system;
        // otherwise the process keeps its peak for good.
        if (options.maxHeldBytes != 0) {
            if (!drop.empty() || heldBytes + kTrimStepBytes < heldAtTrim) {
                ::malloc_trim(0);
                heldAtTrim = heldBytes;
            } else {
                heldAtTrim = std::max(heldAtTrim, heldBytes);
            }
        }
#endif
    }

    std::string PeerNameOf(const PeerRec& rec) const {
        char ip[64] = {};
        enet_address_get_host_ip(&rec.peer->address, ip, sizeof(ip));
        return std::string(ip) + ":" + std::to_string(rec.peer->address.port);
    }

    static std::size_t BytesHeld(const ENetPeer* peer) {
        std::size_t bytes = peer->totalWaitingData;
        for (const ENetList* list : {&peer->outgoingCommands, &peer->sentReliableCommands}) {
            for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list);
                 it = enet_list_next(it)) {
                const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(it);
                if (command->packet != nullptr) bytes += command->fragmentLength;
            }
        }
        return bytes;
    }

    /// Drops a peer at once, freeing all it holds, and tells the caller as a disconnect with
    /// `code` (the peer is told too, once, unreliably).
    void DropNow(std::unordered_map<PeerId, PeerRec>::iterator it, std::uint32_t code) {
        const PeerId id = it->first;
        PeerRec rec = it->second;
        peers.erase(it);
        std::erase_if(pending, [id](const Event& e) { return e.peer == id; });
        SetId(rec.peer, kNoPeer);
        if (rec.connected) --connected;
        Forget(rec);
        enet_peer_disconnect_now(rec.peer, code);
        pending.push_back(Event{.type = Event::Type::Disconnected,
                                .peer = id,
                                .reason = DisconnectReason::Closed,
                                .code = code});
    }

    /// A counted connection is gone: its address may make another.
    void Forget(PeerRec& rec) {
        if (!rec.counted || !admission) return;
        rec.counted = false;
        admission->OnGone(rec.peer->address.host);
    }

    void Summarise(Clock::time_point now) {
        if (!admission || !admission->Active() || now - lastSummary < std::chrono::seconds(1))
            return;
        lastSummary = now;
        for (const std::string& line : admission->Summaries(now)) log::Warning(line);
    }

    /// Drops the peers Screen found starting an over-long message (outside ENet's service,
    /// which Screen runs in).
    void DropTooLong() {
        for (PeerId id : dropTooLong) {
            auto it = peers.find(id);
            if (it != peers.end()) DropNow(it, kDisconnectTooLarge);
        }
        dropTooLong.clear();
    }

    /// Closes a connection from our side: the peer is told (`code`), and nothing more is said
    /// about it here.
    void Disconnect(std::unordered_map<PeerId, PeerRec>::iterator it, std::uint32_t code) {
        const PeerId peer = it->first;
        PeerRec rec = it->second;
        peers.erase(it);
        std::erase_if(pending, [peer](const Event& e) { return e.peer == peer; });
        SetId(rec.peer, kNoPeer);
        Forget(rec);
        if (rec.connected) {
            --connected;
            SayGoodbye(rec, code);
            enet_peer_disconnect_later(rec.peer, code);
            // Those gone by now (or whose slot a new connection took) need nothing more.
            std::erase_if(leaving, [&](const auto& l) {
                return l.first == rec.peer || l.first->state == ENET_PEER_STATE_DISCONNECTED ||
                       IdOf(l.first) != kNoPeer;
            });
            leaving.emplace_back(rec.peer, code);
        } else {
            enet_peer_reset(rec.peer);
        }
        hosts[rec.host].dirty = true;
    }

    static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent* /*event*/) {
        Impl* self = servicing;
        if (self == nullptr) return 0;
        if (!self->sim) return self->Screen(host) ? 0 : 1;
        std::uint8_t* data = host->receivedData;
        const std::size_t length = host->receivedDataLength;
        const ENetAddress& from = host->receivedAddress;
        if (from.host == self->injectorAddress.sin_addr.s_addr &&
            from.port == ntohs(self->injectorAddress.sin_port)) {
            std::uint32_t tag = 0;
            if (length < kInjectHeader) return 1;
            std::memcpy(&tag, data, 4);
            if (tag != kInjectTag) return 1;
            std::memcpy(&host->receivedAddress.host, data + 4, 4);
            std::memcpy(&host->receivedAddress.port, data + 8, 2);
            std::memmove(data, data + kInjectHeader, length - kInjectHeader);
            host->receivedDataLength = length - kInjectHeader;
            // ENet handles it now, as if it had just come from its sender
            return self->Screen(host) ? 0 : 1;
        }
        if (length + kInjectHeader > sizeof(host->packetData[0])) return 1;  // no ENet datagram
        const auto now = Clock::now();
        for (int delay : self->sim->Fate())
            self->held.Push(now + std::chrono::milliseconds(delay),
                            Held{self->HostIndex(host), from, {data, data + length}});
        return 1;
    }

    void ReleaseHeld() {
        if (!sim) return;
        Held h;
        const auto now = Clock::now();
        while (held.PopDue(now, h)) {
            sockaddr_in to{};
            socklen_t len = sizeof(to);
            if (::getsockname(hosts[h.host].host->socket, reinterpret_cast<sockaddr*>(&to), &len) !=
                0)
                continue;
            if (to.sin_addr.s_addr == htonl(INADDR_ANY))
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::vector<std::uint8_t> bytes(kInjectHeader + h.bytes.size());
            std::memcpy(bytes.data(), &kInjectTag, 4);
            std::memcpy(bytes.data() + 4, &h.from.host, 4);
            std::memcpy(bytes.data() + 8, &h.from.port, 2);
            std::memcpy(bytes.data() + kInjectHeader, h.bytes.data(), h.bytes.size());
            ::sendto(injector, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof(to));
            hosts[h.host].readable = true;
        }
    }

    void Translate(std::size_t hostIndex, ENetEvent& ev) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                auto it = peers.find(IdOf(ev.peer));
                if (it != peers.end() && it->second.peer == ev.peer && !it->second.connected) {
                    it->second.connected = true;  // our own connect went through
                } else {
                    const PeerId id = NextId();
                    SetId(ev.peer, id);
                    it = peers.emplace(id, PeerRec{ev.peer, hostIndex, true}).first;
                }
                SetTimeouts(ev.peer);
                if (admission && admission->Active() && listening) {
                    admission->OnConnected(ev.peer->address.host, ev.peer->address.port,
                                           ev.peer->connectID);
                    it->second.counted = true;
                }
                it->second.connectedAt = hosts[hostIndex].host->serviceTime;
                ++connected;
                pending.push_back(Event{.type = Event::Type::Connected, .peer = it->first});
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                auto it = peers.find(IdOf(ev.peer));
                if (it == peers.end() || it->second.peer != ev.peer) break;  // closed by us
                SetId(ev.peer, kNoPeer);
                PeerRec rec = it->second;
                Forget(rec);
                Event e{.type = Event::Type::Disconnected, .peer = it->first};
                peers.erase(it);
                if (!rec.connected) {
                    e.reason = DisconnectReason::Refused;
                    e.code = ev.data;
                } else {
                    --connected;
                    const bool deliberate = rec.saidGoodbye || ev.data != 0;
                    e.reason = deliberate ? DisconnectReason::Closed : DisconnectReason::TimedOut;
                    e.code = rec.saidGoodbye ? rec.code : ev.data;
                }
                pending.push_back(std::move(e));
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ENetPacket* packet = ev.packet;
                auto it = peers.find(IdOf(ev.peer));
                if (it != peers.end() && it->second.peer == ev.peer && it->second.connected) {
                    if (ev.channelID == kGoodbyeChannel) {
                        if (packet->dataLength == 4) {
                            it->second.saidGoodbye = true;
                            it->second.code = 0;
                            for (int i = 0; i < 4; ++i)
                                it->second.code |= std::uint32_t{packet->data[i]} << (8 * i);
                        }
                    } else if (packet->dataLength > kMaxMessageBytes) {
                        // Taken off the channel (so the sender's later messages flow), never
                        // delivered whole; a server that asked is shown its head to answer.
                        if (options.reportTooLarge)
                            pending.push_back(
                                Event{.type = Event::Type::Message,
                                      .peer = it->first,
                                      .channel = ev.channelID == 0 ? Channel::Reliable
                                                                   : Channel::Unreliable,
                                      .data = {packet->data, packet->data + kTooLargeHeadBytes},
                                      .tooLarge = true});
                    } else if (packet->dataLength > 0) {
                        pending.push_back(Event{
                            .type = Event::Type::Message,
                            .peer = it->first,
                            .channel = ev.channelID == 0 ? Channel::Reliable : Channel::Unreliable,
                            .data = {packet->data, packet->data + packet->dataLength}});
                    }
                }
                enet_packet_destroy(packet);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    /// Keeps a connected peer with reliable datagrams waiting for an answer asked often
    /// enough that a live one is never taken for gone; false when one datagram has gone
    /// kMaxSendAttempts tries untaken (a stuck channel): the peer is to be dropped.
    ///
    /// ENet resends a lost reliable datagram after a timer that doubles with every try (0.3,
    /// 0.6, 1.2, 2.4, 4.8 s on a 0.2 s link) and drops the peer once one try has gone
    /// kTimeoutMaximumMs unanswered, however well the peer answers meanwhile; and it pings a
    /// peer only while none of its reliable datagrams waits. So a datagram or its answer lost
    /// a few times in a row on a quiet link left seconds without a try (the silence check took
    /// a live peer for gone), its fifth try passed the backstop (ENet dropped it), and the
    /// later tries held every later message of the ordered channel back for seconds. Here
    /// each waiting datagram's timer is capped at kMaxResendMs, and the peer is pinged once a
    /// ping interval while it has not answered for one. A peer that answers nothing still goes
    /// by the silence rule (or by the backstop, unchanged, as nothing resets it).
    bool KeepAsking(PeerRec& rec) {
        ENetPeer* peer = rec.peer;
        if (peer->state != ENET_PEER_STATE_CONNECTED ||
            enet_list_empty(&peer->sentReliableCommands))
            return true;
        for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
             it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
            auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
            if (command->sendAttempts >= kMaxSendAttempts) return false;
            if (command->roundTripTimeout <= kMaxResendMs) continue;
            command->roundTripTimeout = kMaxResendMs;
            // ENet looks at its timers only from nextTimeout on.
            const enet_uint32 due = command->sentTime + kMaxResendMs;
            if (ENET_TIME_LESS(due, peer->nextTimeout)) peer->nextTimeout = due;
        }
        ENetHost* host = hosts[rec.host].host;
        if (ENET_TIME_DIFFERENCE(host->serviceTime, peer->lastReceiveTime) >= peer->pingInterval &&
            ENET_TIME_DIFFERENCE(host->serviceTime, rec.probedAt) >= peer->pingInterval) {
            enet_peer_ping(peer);
            rec.probedAt = host->serviceTime;
            hosts[rec.host].dirty = true;
        }
        return true;
    }

    /// Reports connected peers that have gone silent, and forgets them.
    void CheckSilence(Clock::time_point now) {
        if (now - lastSilenceCheck < std::chrono::milliseconds(kSilenceCheckMs)) return;
        lastSilenceCheck = now;
        for (auto it = peers.begin(); it != peers.end();) {
            PeerRec& rec = it->second;
            const ENetHost* host = hosts[rec.host].host;
            if (!rec.connected) {
                // An attempt that got no answer gives up at the same bound.
                if (ENET_TIME_DIFFERENCE(enet_time_get(), rec.connectedAt) < kSilenceMs) {
                    ++it;
                    continue;
                }
                SetId(rec.peer, kNoPeer);
                enet_peer_reset(rec.peer);
                pending.push_back(Event{.type = Event::Type::Disconnected,
                                        .peer = it->first,
                                        .reason = DisconnectReason::Refused});
                it = peers.erase(it);
                continue;
            }
            // ENet's receive time starts at 0, so count from the connect until it moves.
            const bool silent =
                rec.peer->state == ENET_PEER_STATE_CONNECTED &&
                ENET_TIME_DIFFERENCE(host->serviceTime, rec.peer->lastReceiveTime) >= kSilenceMs &&
                ENET_TIME_DIFFERENCE(host->serviceTime, rec.connectedAt) >= kSilenceMs;
            if (!silent && KeepAsking(rec)) {
                ++it;
                continue;
            }
            SetId(rec.peer, kNoPeer);
            Forget(rec);
            enet_peer_reset(rec.peer);
            --connected;
            pending.push_back(Event{.type = Event::Type::Disconnected,
                                    .peer = it->first,
                                    .reason = DisconnectReason::TimedOut});
            it = peers.erase(it);
        }
    }

    void ServiceRound() {
        ReleaseHeld();
        const auto now = Clock::now();
        servicing = this;
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            HostRec& h = hosts[i];
            const bool due = now - h.lastService >= std::chrono::milliseconds(kServiceIntervalMs);
            if (waitMode && !h.readable && !due && !h.dirty) continue;
            FitWindow(h);
            ENetEvent ev;
            // A negative result is a socket error on one datagram; ENet carries on after it.
            if (enet_host_service(h.host, &ev, 0) > 0) Translate(i, ev);
            while (enet_host_check_events(h.host, &ev) > 0) Translate(i, ev);
            h.readable = false;
            h.dirty = false;
            h.lastService = now;
        }
        servicing = nullptr;
        DropTooLong();
        CheckSilence(now);
        CheckHeld(now);
        Summarise(now);
    }

    void FlushDirty() {
        for (HostRec& h : hosts) {
            if (!h.dirty) continue;
            enet_host_flush(h.host);
            h.dirty = false;
        }
    }
};

thread_local EnetTransport::Impl* EnetTransport::Impl::servicing = nullptr;

std::unique_ptr<EnetTransport> EnetTransport::Create(const EnetOptions& options,
                                                     std::string* error) {
    if (!EnetReady(error)) return nullptr;
    if (options.maxPeers == 0 || options.maxPeers > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        if (error) *error = "connections per socket must be 1-4095";
        return nullptr;
    }
    if (options.sockets < 1 || options.sockets > 64) {
        if (error) *error = "sockets must be 1-64";
        return nullptr;
    }
    if (options.sim && options.sockets != 1) {
        // Held datagrams are sent back to the port, and the kernel would hand them to
        // whichever of the shared sockets it likes.
        if (error) *error = "the network simulator works on one socket only";
        return nullptr;
    }
    if (options.firstPeerId == kNoPeer || options.peerIdStride == 0) {
        if (error) *error = "peer ids start at 1 and grow";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->admission = options.sharedAdmission ? options.sharedAdmission
                                              : std::make_shared<Admission>(options.admission);
    impl->nextPeer = options.firstPeerId;
    if (options.sim && options.sim->Active()) {
        impl->sim.emplace(*options.sim);
        impl->injector = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(local);
        if (impl->injector < 0 ||
            ::bind(impl->injector, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            ::getsockname(impl->injector, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
            if (error) *error = "the network simulator cannot open its local socket";
            return nullptr;
        }
        impl->injectorAddress = local;
    }
    return std::unique_ptr<EnetTransport>(new EnetTransport(std::move(impl)));
}

EnetTransport::EnetTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnetTransport::~EnetTransport() = default;

bool EnetTransport::Listen(std::uint16_t port, std::string* error) {
    Impl& m = *impl_;
    if (m.listening || !m.hosts.empty()) {
        if (error) *error = m.listening ? "already listening" : "listen before connecting out";
        return false;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (!m.options.bindHost.empty() &&
        enet_address_set_host_ip(&address, m.options.bindHost.c_str()) != 0) {
        if (error) *error = "'" + m.options.bindHost + "' is not an IPv4 address";
        return false;
    }
    address.port = port;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        for (auto& h : m.hosts) enet_host_destroy(h.host);
        m.hosts.clear();
        return false;
    };
    for (int i = 0; i < m.options.sockets; ++i) {
        ENetHost* host = m.NewHost(error);
        if (host == nullptr) return fail(error ? *error : "");
        if (m.options.sockets > 1 || m.options.sharePort) {
            const int one = 1;
            ::setsockopt(host->socket, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
        }
        if (enet_socket_bind(host->socket, &address) != 0)
            return fail("UDP port " + std::to_string(port) + ": " + std::strerror(errno));
        ENetAddress bound{};
        enet_socket_get_address(host->socket, &bound);
        host->address = bound;
        address.port = bound.port;  // the other sockets share the port picked for the first
    }
    m.listening = true;
    m.port = address.port;
    return true;
}

std::uint16_t EnetTransport::LocalPort() const {
    return impl_->port;
}

PeerId EnetTransport::Connect(const Address& address, std::string* error) {
    Impl& m = *impl_;
    ENetAddress to{};
    // A numeric address is read by our own rules and used as it is: the system's reader takes
    // "010" as octal. Only a host given by name (a relay's, from the command line or the
    // settings) is looked up.
    const bool numeric =
        !address.host.empty() && address.host.find_first_not_of("0123456789.") == std::string::npos;
    if (numeric) {
        const auto ip = ParseIPv4(address.host);
        if (!ip) {
            if (error) *error = "not an IPv4 address: '" + address.host + "'";
            return kNoPeer;
        }
        std::memcpy(&to.host, ip->data(), 4);  // network order: the first group first
    } else if (enet_address_set_host(&to, address.host.c_str()) != 0) {
        if (error) *error = "cannot resolve '" + address.host + "'";
        return kNoPeer;
    }
    to.port = address.port;
    if (m.hosts.empty() && m.NewHost(error) == nullptr) return kNoPeer;
    // Outgoing connections go out from the socket with the most room.
    std::size_t best = 0;
    for (std::size_t i = 1; i < m.hosts.size(); ++i)
        if (m.hosts[i].host->connectedPeers < m.hosts[best].host->connectedPeers) best = i;
    Impl::FitWindow(m.hosts[best]);
    ENetPeer* peer = enet_host_connect(m.hosts[best].host, &to, kEnetChannels, 0);
    if (peer == nullptr) {
        if (error) *error = "no free connection slot";
        return kNoPeer;
    }
    SetTimeouts(peer);
    const PeerId id = m.NextId();
    SetId(peer, id);
    m.peers[id] = Impl::PeerRec{peer, best, false};
    m.peers[id].connectedAt = enet_time_get();
    m.hosts[best].dirty = true;
    return id;
}

bool EnetTransport::Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > kMaxMessageBytes) return false;
    auto it = impl_->peers.find(peer);
    if (it == impl_->peers.end() || !it->second.connected) return false;
    const bool reliable = channel == Channel::Reliable;
    ENetPacket* packet =
        enet_packet_create(data.data(), data.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet == nullptr) return false;
    if (enet_peer_send(it->second.peer, reliable ? 0 : 1, packet) < 0) {
        enet_packet_destroy(packet);
        return false;
    }
    impl_->hosts[it->second.host].dirty = true;
    return true;
}

void EnetTransport::Disconnect(PeerId peer, std::uint32_t code) {
    auto it = impl_->peers.find(peer);
    if (it != impl_->peers.end()) impl_->Disconnect(it, code);
}

bool EnetTransport::Poll(Event& out) {
    Impl& m = *impl_;
    if (m.pending.empty() && !m.inRound) {
        m.inRound = true;
        m.ServiceRound();
    }
    if (!m.pending.empty()) {
        out = std::move(m.pending.front());
        m.pending.pop_front();
        return true;
    }
    m.inRound = false;
    m.FlushDirty();
    return false;
}

void EnetTransport::Flush() {
    impl_->FlushDirty();
}

void EnetTransport::SetDatagramHandler(DatagramHandler handler) {
    impl_->datagrams = std::move(handler);
}

bool EnetTransport::SendDatagram(const Endpoint& to, std::span<const std::uint8_t> datagram) {
    if (datagram.empty() || datagram.size() > relay::kMaxDatagramBytes || impl_->hosts.empty())
        return false;
    ENetAddress address{};
    address.host = to.host;
    address.port = to.port;
    ENetBuffer buffer{};
    buffer.data = const_cast<std::uint8_t*>(datagram.data());
    buffer.dataLength = datagram.size();
    // Any of the sockets will do: they share the port, so the receiver sees the same sender.
    return enet_socket_send(impl_->hosts.front().host->socket, &address, &buffer, 1) ==
           static_cast<int>(datagram.size());
}

std::optional<Endpoint> EnetTransport::PeerEndpoint(PeerId peer) const {
    auto it = impl_->peers.find(peer);
    if (it == impl_->peers.end() || !it->second.connected) return std::nullopt;
    return Endpoint{it->second.peer->address.host, it->second.peer->address.port};
}

void EnetTransport::Heard(PeerId peer) {
    auto it = impl_->peers.find(peer);
    if (it == impl_->peers.end() || !it->second.connected) return;
    ENetPeer* p = it->second.peer;
    // What ENet pings by and our silence check reads, set as ENet sets it on a receive (the
    // handler that calls this runs inside the service, whose time is now).
    p->lastReceiveTime = impl_->hosts[it->second.host].host->serviceTime;
}

std::string EnetTransport::PeerName(PeerId peer) const {
    auto it = impl_->peers.find(peer);
    if (it == impl_->peers.end()) return {};
    char ip[64] = {};
    enet_address_get_host_ip(&it->second.peer->address, ip, sizeof(ip));
    return std::string(ip) + ":" + std::to_string(it->second.peer->address.port);
}

void EnetTransport::Wait(int timeoutMs, int alsoFd) {
    Impl& m = *impl_;
    m.waitMode = true;
    if (!m.pending.empty()) return;
    int timeout = std::min(timeoutMs, kServiceIntervalMs);
    if (auto due = m.held.NextDue()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
        timeout = std::max(0, std::min<int>(timeout, static_cast<int>(left)));
    }
    std::vector<pollfd> fds;
    fds.reserve(m.hosts.size());
    for (auto& h : m.hosts) fds.push_back(pollfd{h.host->socket, POLLIN, 0});
    if (alsoFd >= 0) fds.push_back(pollfd{alsoFd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) <= 0) return;
    for (std::size_t i = 0; i < m.hosts.size(); ++i)
        if (fds[i].revents != 0) m.hosts[i].readable = true;
}

std::size_t EnetTransport::ConnectedPeers() const {
    return impl_->connected;
}

std::size_t EnetTransport::HeldBytes() const {
    return impl_->heldBytes;
}

std::size_t EnetTransport::Handshakes() const {
    return impl_->admission ? impl_->admission->Handshakes() : 0;
}

std::size_t EnetTransport::ReceiveBufferBytes() const {
    if (impl_->hosts.empty()) return 0;
    int bytes = 0;
    socklen_t len = sizeof(bytes);
    if (::getsockopt(impl_->hosts.front().host->socket, SOL_SOCKET, SO_RCVBUF, &bytes, &len) != 0)
        return 0;
    return static_cast<std::size_t>(bytes) / 2;  // the kernel reports twice what it grants
}

}  // namespace platform::net
