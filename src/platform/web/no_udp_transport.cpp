// A page has no UDP sockets, so the browser build has no ENet transport: creating one fails
// with a reason the game shows ("not available in the browser"), and nothing else of it can
// be reached. Built in place of enet_transport.cpp (src/CMakeLists.txt).
#include "platform/net/enet_transport.h"

namespace platform::net {

struct EnetTransport::Impl {};

std::unique_ptr<EnetTransport> EnetTransport::Create(const EnetOptions&, std::string* error) {
    if (error) *error = "a browser page cannot open UDP sockets";
    return nullptr;
}

EnetTransport::EnetTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnetTransport::~EnetTransport() = default;

// Unreachable: no EnetTransport is ever made in a page.
bool EnetTransport::Listen(std::uint16_t, std::string* error) {
    if (error) *error = "a browser page cannot open UDP sockets";
    return false;
}
std::uint16_t EnetTransport::LocalPort() const {
    return 0;
}
PeerId EnetTransport::Connect(const Address&, std::string* error) {
    if (error) *error = "a browser page cannot open UDP sockets";
    return kNoPeer;
}
bool EnetTransport::Send(PeerId, Channel, std::span<const std::uint8_t>) {
    return false;
}
void EnetTransport::Disconnect(PeerId, std::uint32_t) {}
bool EnetTransport::Poll(Event&) {
    return false;
}
void EnetTransport::Flush() {}
std::string EnetTransport::PeerName(PeerId) const {
    return {};
}
void EnetTransport::Wait(int, int) {}
std::size_t EnetTransport::ConnectedPeers() const {
    return 0;
}

}  // namespace platform::net
