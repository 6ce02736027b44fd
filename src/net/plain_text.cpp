/*
 * Cleans a UTF-8 text for display: PlainName walks it one code point at a time through Decode,
 * which rejects malformed sequences, and copies, replaces or drops each.
 */
#include "net/plain_text.h"

#include <cstdint>

namespace {

// Decodes one UTF-8 sequence at `i`; returns its length (0: broken) and the code point.
std::size_t Decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past Unicode are not text.
    static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length, so the bytes C0 80, which decode to 0 with n = 2, fall below 0x80
    // and are refused.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string PlainName(std::string_view text) {
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size() && shown < kMaxShownName;) {
        std::uint32_t cp = 0;
        const std::size_t n = Decode(text, i, cp);
        if (n == 0) {
            // Only one byte is skipped, so reading resumes at the next possible start: in E2 41
            // the E2 goes and the 'A' stays.
            ++i;  // a broken byte: dropped
            continue;
        }
        const std::string_view piece = text.substr(i, n);
        i += n;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) continue;
        if (cp == '<')
            out += "\u2039";
        else if (cp == '>')
            out += "\u203A";
        else
            out += piece;
        // Counts code points, not bytes; dropped characters never reach this line and use up none
        // of the limit.
        ++shown;
    }
    return out;
}
