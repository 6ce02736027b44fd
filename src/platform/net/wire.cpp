/*
 * Does the byte work behind the Serialize templates. Writers end in WriteStream::Bytes and readers
 * in ReadStream::Take, which hold the bounds checks and honour the sticky failure flag. Readers
 * assign their output only once the value has passed its checks, so a failed read leaves the
 * caller's variable as it was. Text goes through the same check in both directions, so with equal
 * limits a writer cannot send what the reader would refuse.
 */
#include "platform/net/wire.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace platform::net {

bool WriteStream::Bytes(const std::uint8_t* data, std::size_t n) {
    if (!ok_) return false;
    // Comparing against capacity_ - n avoids a sum that could overflow, and the first test keeps
    // that subtraction from wrapping. With capacity 10 and 8 bytes held, n = 3 fails because 8 >
    // 7, and nothing is appended.
    if (n > capacity_ || out_.size() > capacity_ - n) return Fail();
    out_.insert(out_.end(), data, data + n);
    return true;
}

bool ReadStream::Bytes(std::uint8_t* out, std::size_t n) {
    std::span<const std::uint8_t> b = Take(n);
    if (!ok_) return false;
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(out, b.data(), n);
    return true;
}

std::span<const std::uint8_t> ReadStream::Take(std::size_t n) {
    if (!ok_) return {};
    // pos_ never passes the end, so the subtraction cannot wrap however large n is.
    if (n > data_.size() - pos_) {
        Fail();
        return {};
    }
    std::span<const std::uint8_t> b = data_.subspan(pos_, n);
    pos_ += n;
    return b;
}

bool WritePacked(WriteStream& s, std::uint32_t v) {
    std::uint8_t b[5];
    std::size_t n = 0;
    // The loop runs at least once so that 0 still takes one byte. 300 becomes 0xAC 0x02: the low
    // seven bits 0x2C with the top bit set, then 300 >> 7 = 2.
    do {
        b[n] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
        if (v) b[n] |= 0x80;
        ++n;
    } while (v);
    return s.Bytes(b, n);
}

bool ReadPacked(ReadStream& s, std::uint32_t& v) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t b = 0;
        if (!s.Byte(b)) return false;
        // The fifth byte holds the top 4 bits only; anything more would not fit in 32 bits.
        if (i == 4 && b > 0x0F) return s.Fail();
        value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            // Shortest form only: a last byte of 0 after others is padding no writer makes,
            // and refusing it keeps every value to exactly one byte form.
            if (i > 0 && b == 0) return s.Fail();
            v = value;
            return true;
        }
    }
    return s.Fail();
}

std::optional<std::size_t> Utf8Length(std::string_view text) {
    std::size_t chars = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below reads
        // its continuation bytes.
        if (static_cast<std::size_t>(end - p) < n) return std::nullopt;
        for (std::size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Smallest code point that needs n bytes, indexed by n. The bytes C0 80 decode to 0, below
        // 0x80, so this overlong form of NUL is refused.
        static constexpr std::uint32_t kMinOf[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinOf[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        p += n;
        ++chars;
    }
    return chars;
}

namespace {
bool TextFits(std::string_view text, std::size_t maxBytes, std::size_t maxChars) {
    // The cheap size test comes first, so an oversized text is never scanned.
    if (text.size() > maxBytes) return false;
    std::optional<std::size_t> chars = Utf8Length(text);
    return chars && *chars <= maxChars;
}
}  // namespace

bool WriteText(WriteStream& s, const std::optional<std::string>& v, std::size_t maxBytes,
               std::size_t maxChars) {
    if (!v) return WritePacked(s, 0);
    // The other side would refuse it: better not to send than to have the message dropped.
    if (!TextFits(*v, maxBytes, maxChars)) return s.Fail();
    // The added 1 keeps 0 free for an absent text: an empty string is sent as 1, and "abc" as 4
    // followed by its three bytes.
    return WritePacked(s, static_cast<std::uint32_t>(v->size() + 1)) &&
           s.Bytes(reinterpret_cast<const std::uint8_t*>(v->data()), v->size());
}

bool ReadText(ReadStream& s, std::optional<std::string>& v, std::size_t maxBytes,
              std::size_t maxChars) {
    std::uint32_t lengthPlusOne = 0;
    if (!ReadPacked(s, lengthPlusOne)) return false;
    if (lengthPlusOne == 0) {
        v.reset();
        return true;
    }
    const std::size_t length = lengthPlusOne - 1;
    if (length > maxBytes) return s.Fail();  // before touching the bytes: no huge allocation
    // Take checks that the bytes are really there before the string is allocated, so a false
    // length costs nothing.
    std::span<const std::uint8_t> b = s.Take(length);
    if (!s.ok()) return false;
    std::string text(reinterpret_cast<const char*>(b.data()), b.size());
    if (!TextFits(text, maxBytes, maxChars)) return s.Fail();
    v = std::move(text);
    return true;
}

bool WriteFloat(WriteStream& s, float v) {
    if (!std::isfinite(v)) return s.Fail();
    // Shifting the bits out makes the byte order independent of the host: 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::uint8_t b[4] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return s.Bytes(b, 4);
}

bool ReadFloat(ReadStream& s, float& v) {
    std::uint8_t b[4];
    if (!s.Bytes(b, 4)) return false;
    const std::uint32_t bits =
        static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) return s.Fail();
    v = f;
    return true;
}

}  // namespace platform::net
