#pragma once
// The byte forms of everything the networked match puts on the wire: five primitives
// (packed integer, boolean, string, vector, object reference) and the streams that write
// and read them. Every wire form is written once, as a function template over the stream:
//
//     template <class S> bool Serialize(S& s, Thing& t) {
//         return SerializeInt(s, t.count) && Serialize(s, t.name);
//     }
//
// With a WriteStream it appends the bytes; with a ReadStream it fills `t` from them. So the
// two directions cannot drift apart.
//
// Reading never trusts its input: every read is bounds-checked, a stream that failed once
// stays failed (later reads do nothing and return false), and a value that could not have
// been written is refused rather than patched (an overlong packed integer, a boolean byte
// other than 0 and 1, a text that is not UTF-8 or is too long, a non-finite float). Callers
// read into temporaries and apply only when the whole message read cleanly.
//
// The forms:
//   packed integer    unsigned LEB128 of the 32-bit pattern: 7 bits per byte, low first,
//                     top bit set on all bytes but the last; 1 to 5 bytes, shortest form
//                     only. Signed values travel by their bit pattern (-1 takes 5 bytes).
//   boolean           one byte, 0 or 1.
//   string            packed (byte length + 1), then that many bytes of UTF-8; a packed 0
//                     is an absent text.
//   vector            x, y, z as little-endian IEEE-754 32-bit floats, all finite.
//   object reference  the packed network instance id of the object (0: none).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

namespace platform::net {

/// Every text the game sends is a name (of a pawn, of a player): at most this many
/// characters (code points).
inline constexpr std::size_t kMaxNameChars = 24;
/// The layer's own longer texts (a refusal reason, a scene name): at most this many bytes.
inline constexpr std::size_t kMaxTextBytes = 512;

/// The network instance id of an object, as an object reference carries it.
struct NetRef {
    std::uint32_t id = 0;
    friend bool operator==(NetRef, NetRef) = default;
};

class WriteStream {
  public:
    static constexpr bool kReading = false;
    /// Appends to `out`; refuses to grow it past `capacity` bytes in total.
    explicit WriteStream(std::vector<std::uint8_t>& out, std::size_t capacity = 64 * 1024)
        : out_(out), capacity_(capacity) {}

    bool Bytes(const std::uint8_t* data, std::size_t n);
    bool Byte(std::uint8_t b) { return Bytes(&b, 1); }
    /// Marks the stream failed (a value that must not be written).
    bool Fail() { return ok_ = false; }
    bool ok() const { return ok_; }
    std::size_t size() const { return out_.size(); }
    std::vector<std::uint8_t>& buffer() { return out_; }

  private:
    std::vector<std::uint8_t>& out_;
    std::size_t capacity_;
    bool ok_ = true;
};

class ReadStream {
  public:
    static constexpr bool kReading = true;
    explicit ReadStream(std::span<const std::uint8_t> data) : data_(data) {}
    // The stream only looks at the bytes: they must outlive it.
    explicit ReadStream(std::vector<std::uint8_t>&&) = delete;

    /// Copies the next `n` bytes out, or fails (and copies nothing) when fewer are left.
    bool Bytes(std::uint8_t* out, std::size_t n);
    bool Byte(std::uint8_t& b) { return Bytes(&b, 1); }
    /// The next `n` bytes in place, or an empty span and failure.
    std::span<const std::uint8_t> Take(std::size_t n);
    bool Fail() { return ok_ = false; }
    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    bool atEnd() const { return ok_ && pos_ == data_.size(); }
    std::size_t position() const { return pos_; }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// ---- primitives: each one function for both directions --------------------------------------

// The byte work behind the templates below, one per direction.
bool WritePacked(WriteStream& s, std::uint32_t v);
bool ReadPacked(ReadStream& s, std::uint32_t& v);
bool WriteText(WriteStream& s, const std::optional<std::string>& v, std::size_t maxBytes,
               std::size_t maxChars);
bool ReadText(ReadStream& s, std::optional<std::string>& v, std::size_t maxBytes,
              std::size_t maxChars);
bool WriteFloat(WriteStream& s, float v);
bool ReadFloat(ReadStream& s, float& v);
/// Code points in `text` if it is well-formed UTF-8 (no overlong forms, no surrogates, at
/// most U+10FFFF), else nullopt.
std::optional<std::size_t> Utf8Length(std::string_view text);

inline bool SerializePacked(WriteStream& s, std::uint32_t& v) {
    return WritePacked(s, v);
}
inline bool SerializePacked(ReadStream& s, std::uint32_t& v) {
    return ReadPacked(s, v);
}

/// A signed 32-bit value as the packed form of its bit pattern.
template <class S>
bool SerializeInt(S& s, std::int32_t& v) {
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    if (!SerializePacked(s, bits)) return false;
    if constexpr (S::kReading) v = static_cast<std::int32_t>(bits);
    return true;
}

template <class S>
bool SerializeBool(S& s, bool& v) {
    std::uint8_t b = v ? 1 : 0;
    if constexpr (S::kReading) {
        if (!s.Byte(b)) return false;
        if (b > 1) return s.Fail();
        v = b == 1;
        return true;
    } else {
        return s.Byte(b);
    }
}

/// A text that may be absent; `maxChars` code points and `maxBytes` bytes at most.
template <class S>
bool SerializeText(S& s, std::optional<std::string>& v, std::size_t maxBytes = kMaxTextBytes,
                   std::size_t maxChars = kMaxTextBytes) {
    if constexpr (S::kReading)
        return ReadText(s, v, maxBytes, maxChars);
    else
        return WriteText(s, v, maxBytes, maxChars);
}

/// A text that is always there on this side: an absent text from the wire reads as "".
template <class S>
bool SerializeText(S& s, std::string& v, std::size_t maxBytes = kMaxTextBytes,
                   std::size_t maxChars = kMaxTextBytes) {
    std::optional<std::string> t;
    if constexpr (!S::kReading) t = v;
    if (!SerializeText(s, t, maxBytes, maxChars)) return false;
    if constexpr (S::kReading) v = t ? std::move(*t) : std::string();
    return true;
}

/// A name: at most kMaxNameChars characters (4 bytes each at most in UTF-8).
template <class S, class T>
bool SerializeName(S& s, T& v) {
    return SerializeText(s, v, kMaxNameChars * 4, kMaxNameChars);
}

template <class S>
bool SerializeFloat(S& s, float& v) {
    if constexpr (S::kReading)
        return ReadFloat(s, v);
    else
        return WriteFloat(s, v);
}

template <class S>
bool SerializeVector(S& s, glm::vec3& v) {
    glm::vec3 t = v;
    if (!SerializeFloat(s, t.x) || !SerializeFloat(s, t.y) || !SerializeFloat(s, t.z)) return false;
    if constexpr (S::kReading) v = t;
    return true;
}

template <class S>
bool SerializeRef(S& s, NetRef& v) {
    return SerializePacked(s, v.id);
}

/// Fixed-width little-endian 16-bit value (the message header's fields).
template <class S>
bool SerializeU16(S& s, std::uint16_t& v) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    if (!s.Bytes(b, 2)) return false;
    if constexpr (S::kReading) v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

/// Fixed-width little-endian 64-bit value (the handshake's table hash).
template <class S>
bool SerializeU64(S& s, std::uint64_t& v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    if (!s.Bytes(b, 8)) return false;
    if constexpr (S::kReading) {
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    }
    return true;
}

// ---- the game's value types, by C++ type -----------------------------------------------------
// What a synchronised field or a message argument of each type travels as. Every game text is
// a name (see kMaxNameChars).

template <class S>
bool Serialize(S& s, bool& v) {
    return SerializeBool(s, v);
}
template <class S>
bool Serialize(S& s, std::int32_t& v) {
    return SerializeInt(s, v);
}
template <class S>
bool Serialize(S& s, std::uint32_t& v) {
    return SerializePacked(s, v);
}
template <class S>
bool Serialize(S& s, std::string& v) {
    return SerializeName(s, v);
}
template <class S>
bool Serialize(S& s, std::optional<std::string>& v) {
    return SerializeName(s, v);
}
template <class S>
bool Serialize(S& s, glm::vec3& v) {
    return SerializeVector(s, v);
}
template <class S>
bool Serialize(S& s, NetRef& v) {
    return SerializeRef(s, v);
}

/// The byte form of `v` (for tests and tools).
template <class T>
std::vector<std::uint8_t> Encode(T v) {
    std::vector<std::uint8_t> out;
    WriteStream s(out);
    if (!Serialize(s, v)) out.clear();
    return out;
}

}  // namespace platform::net
