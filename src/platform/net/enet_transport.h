#pragma once
// The transport over UDP, on ENet: what the game uses for direct connections (host on a
// port, connect by address) and to reach the relay, and what the relay itself serves on.
//
// Channel 0 maps to ENet's reliable sequenced packets, the unreliable channel to its
// unreliable sequenced ones. A connected peer that has been silent for 3.5 s (ENet pings
// every 0.5 s) is reported `TimedOut`, and a connect attempt with no answer for as long is
// `Refused`, both within `kDisconnectTimeoutMs`.
//
// Datagrams of the relay's match data share the socket: their first byte sets the flag of a
// compressed ENet datagram, which this transport never sends nor takes, so each kind is
// told from the other by its first byte, and the network simulator shapes both alike.
//
// A server that outgrows one ENet host (at most 4,095 peers) gives `sockets > 1`: it then
// opens that many UDP sockets on the same port (the kernel spreads senders over them by
// address) and serves them all from one loop; peer ids stay unique across them.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/admission.h"
#include "platform/net/net_sim.h"
#include "platform/net/transport.h"

namespace platform::net {

struct EnetOptions {
    std::size_t maxPeers = 8;         ///< connections per socket (at most 4095)
    int sockets = 1;                  ///< listening sockets sharing the port
    std::string bindHost;             ///< address to listen on; empty = every interface
    std::optional<NetSimConfig> sim;  ///< faults applied to every datagram received
    /// Kernel send and receive buffer asked for each socket, 0 for ENet's 256 KiB. A busy
    /// server wants more: datagrams that arrive while its thread is not running wait there,
    /// and a full buffer drops them, which ENet can only make good by a resend much later.
    /// The kernel caps it (net.core.rmem_max, wmem_max).
    std::size_t socketBufferBytes = 0;
    /// A message over kMaxMessageBytes (and at most kMaxTakenMessageBytes) is delivered as
    /// `Event::tooLarge` with its first bytes, so a server can answer it; otherwise it is
    /// dropped. Either way it is taken off the connection, which goes on. A sender of a
    /// longer one is disconnected with kDisconnectTooLarge as soon as its first piece arrives.
    bool reportTooLarge = false;
    /// Who may connect (a server's; nothing is limited by default). A connect request over a
    /// limit is answered with kRefusedServerFull before it takes a slot.
    AdmissionLimits admission;
    /// What the connections together may keep held in memory: messages still arriving in
    /// pieces and data queued to go out. Over it, the peers holding the most are dropped
    /// (kDroppedOverMemory) until it is under again. 0: no cap.
    std::size_t maxHeldBytes = 0;
    /// Listening sockets share the port with other transports' (SO_REUSEPORT), as a relay's
    /// threads do, each with a transport of its own.
    bool sharePort = false;
    /// Peer ids are firstPeerId, firstPeerId + peerIdStride, ...: transports that give each
    /// other room this way hand out ids that never meet, so an id names its transport.
    PeerId firstPeerId = 1;
    PeerId peerIdStride = 1;
    /// Transports that serve one port from several threads share one admission (it locks
    /// itself), so its per-address and server-wide limits hold across them; `admission` is
    /// then not read.
    std::shared_ptr<Admission> sharedAdmission;
};

/// The longest message ENet is let reassemble before it is judged: one that is too long is
/// still taken whole (refusing a piece of it would stall the sender's ordered channel for
/// good), so this bounds what one message can pin.
inline constexpr std::size_t kMaxTakenMessageBytes = 1024 * 1024;
/// The code a peer is disconnected with when it starts a message over kMaxTakenMessageBytes.
inline constexpr std::uint32_t kDisconnectTooLarge = 0x7046'0001;

class EnetTransport final : public Transport {
  public:
    /// Null with `error` set when ENet cannot start or the options are out of range.
    static std::unique_ptr<EnetTransport> Create(const EnetOptions& options, std::string* error);
    ~EnetTransport() override;

    bool Listen(std::uint16_t port, std::string* error) override;
    std::uint16_t LocalPort() const override;
    PeerId Connect(const Address& address, std::string* error) override;
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override;
    void Disconnect(PeerId peer, std::uint32_t code) override;
    bool Poll(Event& out) override;
    void Flush() override;
    std::string PeerName(PeerId peer) const override;
    void SetDatagramHandler(DatagramHandler handler) override;
    bool SendDatagram(const Endpoint& to, std::span<const std::uint8_t> datagram) override;
    std::optional<Endpoint> PeerEndpoint(PeerId peer) const override;
    void Heard(PeerId peer) override;

    /// For a server's loop: sleeps until a datagram arrives on any socket, a simulated one
    /// comes due, `alsoFd` (when not -1) is readable, or `timeoutMs` passes. Poll afterwards.
    void Wait(int timeoutMs, int alsoFd = -1);
    /// Connections currently up.
    std::size_t ConnectedPeers() const;
    /// The receive buffer the kernel gave each socket (what `socketBufferBytes` became).
    std::size_t ReceiveBufferBytes() const;
    /// Bytes the connections hold now, as last counted for the cap (every 25 ms).
    std::size_t HeldBytes() const;
    /// Connect requests admitted whose handshake has not finished.
    std::size_t Handshakes() const;

    struct Impl;

  private:
    explicit EnetTransport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
