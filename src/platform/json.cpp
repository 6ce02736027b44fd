#include "platform/json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {

Json& Json::Set(std::string key, Json value) {
    if (!isObject()) value_ = Object{};
    auto& obj = std::get<Object>(value_);
    for (auto& [k, v] : obj)
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    obj.emplace_back(std::move(key), std::move(value));
    return *this;
}

Json& Json::Push(Json value) {
    if (!isArray()) value_ = Array{};
    std::get<Array>(value_).push_back(std::move(value));
    return *this;
}

const Json* Json::Get(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (const auto& [k, v] : std::get<Object>(value_))
        if (k == key) return &v;
    return nullptr;
}

const std::string& Json::string() const {
    static const std::string empty;
    return isString() ? std::get<std::string>(value_) : empty;
}

const Json::Array& Json::array() const {
    static const Array empty;
    return isArray() ? std::get<Array>(value_) : empty;
}

const Json::Object& Json::object() const {
    static const Object empty;
    return isObject() ? std::get<Object>(value_) : empty;
}

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` (2 to 4), or 0 when it is not one
// (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    std::size_t n = 0;
    std::uint32_t c = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, c = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i + k) & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonQuote(std::string_view s) {
    // Every answer is valid UTF-8 JSON whatever bytes went in (a command line, a file name, a
    // player's name from the network): a byte that is not part of well-formed UTF-8 becomes
    // U+FFFD, the replacement character.
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(s, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

void Json::DumpTo(std::string& out) const {
    if (std::holds_alternative<std::nullptr_t>(value_)) {
        out += "null";
    } else if (isBool()) {
        out += std::get<bool>(value_) ? "true" : "false";
    } else if (isNumber()) {
        double d = std::get<double>(value_);
        if (!std::isfinite(d)) {
            out += "null";  // JSON has no NaN or infinity
        } else if (d == std::floor(d) && std::abs(d) < 1e15) {
            out += std::to_string(static_cast<long long>(d));
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.9g", d);
            out += buf;
        }
    } else if (isString()) {
        out += JsonQuote(std::get<std::string>(value_));
    } else if (isArray()) {
        out += '[';
        bool first = true;
        for (const Json& v : std::get<Array>(value_)) {
            if (!first) out += ',';
            first = false;
            v.DumpTo(out);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : std::get<Object>(value_)) {
            if (!first) out += ',';
            first = false;
            out += JsonQuote(k);
            out += ':';
            v.DumpTo(out);
        }
        out += '}';
    }
}

std::string Json::Dump() const {
    std::string out;
    DumpTo(out);
    return out;
}

}  // namespace platform
