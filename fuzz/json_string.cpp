// The driver's JSON strings: whatever bytes a command, a file name or a peer's text holds,
// the quoted form is valid UTF-8 and a well-formed JSON string literal.
#include "fuzz_common.h"
#include "platform/json.h"

namespace {

// Checks `s` is one JSON string literal of valid UTF-8; traps otherwise.
void CheckLiteral(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') __builtin_trap();
    for (std::size_t i = 1; i + 1 < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"') __builtin_trap();
        if (c == '\\') {
            const char e = s[i + 1];
            if (e == 'u') {
                if (i + 6 > s.size() - 1) __builtin_trap();
                i += 6;
            } else if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't' || e == '/' ||
                       e == 'b' || e == 'f') {
                i += 2;
            } else {
                __builtin_trap();
            }
            continue;
        }
        std::size_t n = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : (c & 0xF0) == 0xE0     ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size() - 1) __builtin_trap();
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) __builtin_trap();
            cp = (cp << 6) | (b & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) __builtin_trap();
        i += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    CheckLiteral(platform::JsonQuote(bytes));
    const std::string object = platform::Json::MakeObject().Set(std::string(bytes), bytes).Dump();
    (void)object;
    return 0;
}
