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

std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text) {
    std::array<std::uint8_t, 4> ip{};
    std::size_t at = 0;
    for (std::size_t group = 0; group < 4; ++group) {
        if (group > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        int value = 0, digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        ip[group] = static_cast<std::uint8_t>(value);
    }
    if (at != text.size()) return std::nullopt;
    return ip;
}

std::string FormatIPv4(const std::array<std::uint8_t, 4>& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

}  // namespace platform::net
