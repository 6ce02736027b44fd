// The primitive forms, byte for byte, at their limits; and inputs no writer makes, refused.
#include "platform/net/wire.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace platform::net;
using Bytes = std::vector<std::uint8_t>;

Bytes Str(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
// In calls such as Cat({12}, ...) the braces make a list of one byte with the value 12, not twelve
// bytes. This is how the tests put a length in front of a text.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copies out the bit pattern and takes the low byte first by shifting, so the expected bytes don't
// depend on the host's byte order: 1.0f is 0x3F800000 and gives 00 00 80 3F.
Bytes FloatBytes(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

// Writes with the typed Serialize, reads the bytes back and writes again.
template <class T>
void ExpectForm(T value, const Bytes& expected, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Encode(value), expected);
    // Reads the literal bytes, not the writer's output, so a mistake shared by writer and reader
    // can't hide itself.
    ReadStream r(expected);
    T back{};
    ASSERT_TRUE(Serialize(r, back));
    EXPECT_TRUE(r.atEnd());
    // Compares bytes rather than values, so T needs no equality operator.
    EXPECT_EQ(Encode(back), expected);
}

TEST(Wire, PrimitivesAtTheirLimitsHaveExactlyTheseBytes) {
    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    ExpectForm<std::uint32_t>(0, {0x00}, "packed 0");
    ExpectForm<std::uint32_t>(127, {0x7F}, "packed 127, the last one-byte value");
    // Seven bits go in each byte, low group first, and the top bit says that more follow. 128 has
    // a low group of 0, written as 0x80, then 1.
    ExpectForm<std::uint32_t>(128, {0x80, 0x01}, "packed 128");
    ExpectForm<std::uint32_t>(16383, {0xFF, 0x7F}, "packed 2^14-1");
    ExpectForm<std::uint32_t>(16384, {0x80, 0x80, 0x01}, "packed 2^14");
    // Four groups carry 28 bits, so the fifth byte holds just the top four: 0x0F here, 0x08 for
    // the signed minimum and 0x07 for the signed maximum.
    ExpectForm<std::uint32_t>(0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "packed max");
    ExpectForm<std::int32_t>(-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "signed -1 by its bits");
    ExpectForm<std::int32_t>(kMin, {0x80, 0x80, 0x80, 0x80, 0x08}, "signed min");
    ExpectForm<std::int32_t>(kMax, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}, "signed max");
    ExpectForm<std::int32_t>(144, {0x90, 0x01}, "144");
    ExpectForm(false, {0x00}, "false");
    ExpectForm(true, {0x01}, "true");
    // The number before a text is its byte count plus one, which leaves 0 for absent and 1 for
    // empty. The 11 bytes of PawnPlayer1 give 12.
    ExpectForm(std::optional<std::string>(), {0x00}, "absent text");
    ExpectForm(std::string(), {0x01}, "empty text");
    ExpectForm(std::string("PawnPlayer1"), Cat({12}, Str("PawnPlayer1")), "a pawn's name");
    const std::string name24(24, 'x');
    ExpectForm(name24, Cat({25}, Str(name24)), "24 characters, the longest name");
    std::string cyrillic;
    // The limit counts characters while the prefix counts bytes: 48 bytes pass as 24 characters
    // and are announced as 49.
    for (int i = 0; i < 24; ++i) cyrillic += "\xD0\xB6";  // 24 characters in 48 bytes
    ExpectForm(cyrillic, Cat({49}, Str(cyrillic)), "24 two-byte characters");
    ExpectForm(glm::vec3(1.0f, -2.0f, 0.5f),
               Cat(Cat(FloatBytes(1.0f), FloatBytes(-2.0f)), FloatBytes(0.5f)), "vector");
    const float big = std::numeric_limits<float>::max();
    // The smallest denormal must keep its bits; flushing it to zero would change the bytes.
    const float tiny = std::numeric_limits<float>::denorm_min();
    ExpectForm(glm::vec3(big, -big, tiny),
               Cat(Cat(FloatBytes(big), FloatBytes(-big)), FloatBytes(tiny)), "vector limits");
    ExpectForm(NetRef{0}, {0x00}, "no object");
    // 300 is 2 * 128 + 44: 44 with the continuation bit is 0xAC, then 2.
    ExpectForm(NetRef{300}, {0xAC, 0x02}, "object 300");
}

TEST(Wire, AnAbsentTextReadsAsEmptyWhereTheFieldCannotBeAbsent) {
    const Bytes absent = {0x00};
    ReadStream r(absent);
    // The old content shows that the read really clears the string.
    std::string s = "old";
    ASSERT_TRUE(Serialize(r, s));
    EXPECT_EQ(s, "");
}

TEST(Wire, ValuesNoPeerMaySendAreNotWritten) {
    // An empty result can only mean refusal, since even an empty text takes one byte.
    EXPECT_TRUE(Encode(std::string(25, 'x')).empty()) << "a name of 25 characters";
    EXPECT_TRUE(Encode(std::string("\xC3\x28")).empty()) << "not UTF-8";
    EXPECT_TRUE(Encode(glm::vec3(std::nanf(""), 0, 0)).empty());
    EXPECT_TRUE(Encode(glm::vec3(0, std::numeric_limits<float>::infinity(), 0)).empty());
    // A failed write leaves the stream failed: nothing more goes in after it.
    Bytes out;
    WriteStream w(out);
    std::string longName(30, 'y');
    bool b = true;
    EXPECT_FALSE(Serialize(w, longName));
    // A bool can be written on its own; it fails here because the earlier failure sticks.
    EXPECT_FALSE(Serialize(w, b));
    // A capacity stops a writer too.
    Bytes small;
    // The value needs five bytes and three are allowed. None of them may be left in the buffer.
    WriteStream capped(small, 3);
    std::uint32_t v = 0xFFFFFFFFu;
    EXPECT_FALSE(Serialize(capped, v));
    EXPECT_TRUE(small.empty());
}

struct Bad {
    const char* what;
    Bytes bytes;
    // Hides the type being read, so one table can hold cases for different types.
    std::function<bool(ReadStream&)> read;
};

template <class T>
std::function<bool(ReadStream&)> Reads() {
    return [](ReadStream& r) {
        T v{};
        return Serialize(r, v);
    };
}

TEST(Wire, MalformedInputIsRefusedAndTheStreamStaysFailed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Bytes one = FloatBytes(1.0f);
    // A fifth byte of 0x10 would set bit 32, beyond the range. Padded forms decode to a valid
    // number but are refused, so each value keeps a single encoding.
    const std::vector<Bad> cases = {
        {"packed: nothing", {}, Reads<std::uint32_t>()},
        {"packed: continuation without an end", {0x80}, Reads<std::uint32_t>()},
        {"packed: four continuations", {0xFF, 0xFF, 0xFF, 0xFF}, Reads<std::uint32_t>()},
        {"packed: more than 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, Reads<std::uint32_t>()},
        {"packed: six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, Reads<std::uint32_t>()},
        {"packed: padded form of 0", {0x80, 0x00}, Reads<std::uint32_t>()},
        {"packed: padded form of 1", {0x81, 0x80, 0x00}, Reads<std::int32_t>()},
        {"boolean: nothing", {}, Reads<bool>()},
        {"boolean: 2", {0x02}, Reads<bool>()},
        {"boolean: 255", {0xFF}, Reads<bool>()},
        {"text: no length", {}, Reads<std::string>()},
        {"text: shorter than its length", Cat({0x05}, Str("ab")), Reads<std::string>()},
        {"text: 25 characters", Cat({26}, Str(std::string(25, 'a'))), Reads<std::string>()},
        {"text: 4 GB long", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, Reads<std::string>()},
        {"text: broken UTF-8", {0x03, 0xC3, 0x28}, Reads<std::string>()},
        {"text: overlong UTF-8 slash", {0x03, 0xC0, 0xAF}, Reads<std::string>()},
        {"text: a surrogate", {0x04, 0xED, 0xA0, 0x80}, Reads<std::string>()},
        {"text: past U+10FFFF", {0x05, 0xF4, 0x90, 0x80, 0x80}, Reads<std::string>()},
        {"text: cut inside a character", {0x02, 0xD0}, Reads<std::string>()},
        {"vector: 11 bytes", Bytes(11, 0), Reads<glm::vec3>()},
        {"vector: NaN", Cat(Cat(one, FloatBytes(nan)), one), Reads<glm::vec3>()},
        {"vector: infinity", Cat(Cat(one, one), FloatBytes(-inf)), Reads<glm::vec3>()},
        {"reference: truncated", {0xAC}, Reads<NetRef>()},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own stream because a failure is permanent.
        ReadStream r(c.bytes);
        EXPECT_FALSE(c.read(r));
        EXPECT_FALSE(r.ok());
        std::uint8_t b = 0;
        EXPECT_FALSE(r.Byte(b)) << "reads after a failure fail too";
    }
}

TEST(Wire, AFailedReadLeavesTheTargetAsItWas) {
    glm::vec3 v(7.0f, 8.0f, 9.0f);
    // The bad component comes last, so a reader storing each float as it arrives would already
    // have changed x and y.
    const Bytes bytes = Cat(Cat(FloatBytes(1.0f), FloatBytes(2.0f)),
                            FloatBytes(std::numeric_limits<float>::quiet_NaN()));
    ReadStream r(bytes);
    EXPECT_FALSE(Serialize(r, v));
    EXPECT_EQ(v, glm::vec3(7.0f, 8.0f, 9.0f));
    std::string s = "kept";
    // The prefix 4 promises three bytes and only two follow.
    const Bytes cut = {0x04, 'a', 'b'};
    ReadStream r2(cut);
    EXPECT_FALSE(Serialize(r2, s));
    EXPECT_EQ(s, "kept");
}

}  // namespace
