/*
 * Turns peer addresses into "host:port" text and back, and names disconnect reasons.
 */
#include "platform/net/transport.h"

#include <charconv>

namespace platform::net {

std::string_view DisconnectReasonName(DisconnectReason reason) {
    switch (reason) {
        case DisconnectReason::Closed:
            return "closed";
        case DisconnectReason::TimedOut:
            return "timed out";
        case DisconnectReason::Refused:
            return "refused";
    }
    return "unknown";
}

std::string Address::ToString() const {
    return host + ":" + std::to_string(port);
}

std::optional<Address> ParseAddress(std::string_view text) {
    // Splitting at the last colon lets the host hold colons itself: "::1:7000" gives host "::1"
    // and port 7000.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return {};
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops quietly at the first non-digit, so the end test is what refuses "80x".
    // Parsing into unsigned lets 65536 be seen and refused before the cast would wrap it to 0.
    if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
        return {};
    return Address{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace platform::net
