#pragma once
// In-process transport: peers in one process, joined through a shared hub. Used by tests
// and by a host for its own local client, so the host runs the same code paths as a remote
// device. Delivery is immediate (at the receiver's next Poll), lossless and ordered on
// every channel; wrap it in a SimulatedTransport (net_sim.h) to make it misbehave.
//
// Addresses: only the port matters; the host part is ignored. A transport that is
// destroyed without disconnecting its peers tells each of them `Disconnected(Closed)`.
#include <map>
#include <memory>

#include "platform/net/transport.h"

namespace platform::net {

class LoopbackHub;

/// Creates a hub; every transport made from it can reach every other one that listens.
std::shared_ptr<LoopbackHub> MakeLoopbackHub();
/// A transport attached to `hub`.
std::unique_ptr<Transport> MakeLoopbackTransport(std::shared_ptr<LoopbackHub> hub);

/// The common case: a listening host end and a client end already connecting to it (both
/// see `Connected` at their next Poll). `clientPeer` is the host's id on the client side.
struct LoopbackPair {
    std::unique_ptr<Transport> host;
    std::unique_ptr<Transport> client;
    PeerId clientPeer = kNoPeer;
};
LoopbackPair MakeLoopbackPair();

}  // namespace platform::net
