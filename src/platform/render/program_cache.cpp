/*
 * Saves linked GL programs to one file each and hands them back through glProgramBinary. The
 * constructor settles once whether the context can do this; when it cannot, Load returns false and
 * Store does nothing. Store writes the magic, key length, key, format, binary length, checksum and
 * binary, and Load takes the same fields in the same order, so the two must change together. After
 * a false from Load the caller has to build the program from source, and can then pass it to Store
 * to replace the file.
 */
#include "platform/render/program_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/log.h"

namespace platform {
namespace {

// All eight bytes, the closing zero included, are written and compared, so changing any of them
// makes Load turn down files written before.
constexpr char kMagic[8] = {'P', 'F', 'P', 'R', 'O', 'G', '1', '\0'};
// Far above any real program's binary (tens of kilobytes): a length beyond it is damage.
constexpr std::uint32_t kMaxPart = 64u << 20;

// A binary is checked before the driver sees it: not every driver checks what it is given.
std::uint32_t Checksum(std::string_view bytes) {
    // 32-bit FNV-1a: xor first, then multiply, with unsigned arithmetic wrapping at 32 bits.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Least significant byte first on any host: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Takes four bytes off the front of `in`, so successive calls walk through the fields. With fewer
// than four left it fails and changes neither argument.
bool GetU32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

// The driver and the source, as one text: a binary is used only when both match.
std::string KeyOf(const std::string& driver, std::string_view source) {
    std::string key = driver;
    key += '\n';
    key += source;
    return key;
}

}  // namespace

ProgramCache::ProgramCache(std::filesystem::path dir, std::string driver)
    : dir_(std::move(dir)), driver_(std::move(driver)) {
#ifndef __EMSCRIPTEN__
    if (dir_.empty()) return;
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    while (glGetError() != GL_NO_ERROR) formats = 0;  // a driver that cannot say has none
    enabled_ = formats > 0;
#endif
}

// Lowercase letters and digits stay; a run of anything else, capitals included, becomes one dash,
// with none at either end: "ui/ text2" gives "ui-text2.bin". Labels that reduce to the same name
// share a file, which the last Store wins.
std::filesystem::path ProgramCache::FileFor(std::string_view label) const {
    std::string name;
    for (char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain)
            name.push_back(c);
        else if (!name.empty() && name.back() != '-')
            name.push_back('-');
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return dir_ / (name.empty() ? "program.bin" : name + ".bin");
}

bool ProgramCache::Load(GLuint program, std::string_view label, std::string_view source) {
#ifdef __EMSCRIPTEN__
    (void)program, (void)label, (void)source;
    return false;
#else
    if (!enabled_) return false;
    std::ifstream in(FileFor(label), std::ios::binary);
    if (!in) return false;  // not made yet
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A view into `data`, moved past each field once that field has been checked.
    std::string_view rest(data);
    const std::string key = KeyOf(driver_, source);
    std::uint32_t keyLength = 0, format = 0, length = 0;
    if (rest.size() < sizeof kMagic || std::memcmp(rest.data(), kMagic, sizeof kMagic) != 0)
        return false;
    rest.remove_prefix(sizeof kMagic);
    // The order of these tests matters: GetU32 fills keyLength, and the size test must pass before
    // remove_prefix may drop that many bytes.
    if (!GetU32(rest, keyLength) || keyLength > kMaxPart || rest.size() < keyLength ||
        rest.substr(0, keyLength) != key)
        return false;  // another driver or other shaders: built from source, then replaced
    rest.remove_prefix(keyLength);
    std::uint32_t sum = 0;
    // What remains must be exactly `length` bytes, so a file cut short or with extra bytes at its
    // end is turned down.
    if (!GetU32(rest, format) || !GetU32(rest, length) || !GetU32(rest, sum) || length == 0 ||
        rest.size() != length)
        return false;
    if (Checksum(rest) != sum) {
        log::Info("Shader program '" + std::string(label) + "' is built again: its kept binary " +
                  FileFor(label).string() + " is damaged");
        return false;
    }
    glProgramBinary(program, static_cast<GLenum>(format), rest.data(),
                    static_cast<GLsizei>(length));
    // A refusal can show as a false link status or as a GL error, so both count.
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    while (glGetError() != GL_NO_ERROR) ok = 0;
    if (!ok) {
        // The driver checks its binaries: a damaged or foreign one does not link.
        log::Info("Shader program '" + std::string(label) + "' is built again: its kept binary " +
                  FileFor(label).string() + " was refused by the driver");
        return false;
    }
    ++loaded_;
    return true;
#endif
}

void ProgramCache::Store(GLuint program, std::string_view label, std::string_view source) {
#ifdef __EMSCRIPTEN__
    (void)program, (void)label, (void)source;
#else
    if (!enabled_) return;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    // A length of zero means the driver has no binary to give for this program.
    if (length <= 0 || static_cast<std::uint32_t>(length) > kMaxPart) return;
    std::vector<char> binary(static_cast<std::size_t>(length));
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &format, binary.data());
    if (glGetError() != GL_NO_ERROR || written <= 0) return;

    const std::string key = KeyOf(driver_, source);
    // The explicit size keeps the closing zero, which building from a plain C string would drop.
    std::string data(kMagic, sizeof kMagic);
    PutU32(data, static_cast<std::uint32_t>(key.size()));
    data += key;
    PutU32(data, static_cast<std::uint32_t>(format));
    // Only the `written` bytes are kept and summed; the buffer may be larger.
    const std::string_view bytes(binary.data(), static_cast<std::size_t>(written));
    PutU32(data, static_cast<std::uint32_t>(written));
    PutU32(data, Checksum(bytes));
    data += bytes;

    // Written beside and renamed over, so a start cut short leaves the old file or none,
    // never half of one.
    std::error_code ec;
    // A failure here is not tested, because it shows as a failed write below.
    std::filesystem::create_directories(dir_, ec);
    const std::filesystem::path file = FileFor(label);
    const std::filesystem::path part = file.string() + ".part";
    {
        // The stream lives in its own block so that it is closed before the rename; Windows can
        // refuse to rename an open file.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Stream errors stick, so this one test also catches a failed open or write.
        if (!out.flush()) {
            log::Warning("Cannot keep the shader program '" + std::string(label) + "' in " +
                         part.string() + ": it is compiled again at the next start");
            out.close();
            std::filesystem::remove(part, ec);
            return;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        log::Warning("Cannot keep the shader program '" + std::string(label) + "' in " +
                     file.string() + ": " + ec.message());
        std::filesystem::remove(part, ec);
        return;
    }
    ++stored_;
#endif
}

}  // namespace platform
