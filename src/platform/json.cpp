/*
 * Builds, reads and writes JSON values held in one variant. Parsing is recursive descent over the
 * text and fills objects and arrays through the same Set and Push that calling code uses; dumping
 * walks a value the other way, appending to one shared string and passing strings and keys through
 * JsonQuote. Reading a value as the wrong type gives null or an empty result, while Set and Push
 * on the wrong type replace what was there. A parse failure travels up as nullopt, so no
 * half-built value gets out.
 */
#include "platform/json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {

// Searches linearly, so a replaced value keeps the place of its key's first insertion: setting a,
// b, then a again still dumps a first. Anything but an object is dropped for an empty one, which
// lets a default (null) Json be filled directly.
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

// As with Set, another type is discarded first: pushing 1 onto a string value leaves [1].
Json& Json::Push(Json value) {
    if (!isArray()) value_ = Array{};
    std::get<Array>(value_).push_back(std::move(value));
    return *this;
}

// The pointer reaches into this object's own vector, so a later Set that adds a key may move the
// entries and leave it dangling. Null means no such key or not an object; a key that holds JSON
// null gives a non-null pointer.
const Json* Json::Get(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (const auto& [k, v] : std::get<Object>(value_))
        if (k == key) return &v;
    return nullptr;
}

// Returns a reference, so the fallback must outlive the call, hence the static; array() and
// object() work the same way. An empty result may also mean a wrong type, which only isString()
// tells apart.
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
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, c = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads all n bytes without checking bounds again.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with c = 0x2, then gives 0x82,
        // then 0x20AC.
        c = (c << 6) | (b(i + k) & 0x3Fu);
    }
    // `least` is the smallest value that needs n bytes, so E0 80 80 (c = 0) is refused as
    // overlong; F4 90 80 80 gives 0x110000 and falls to the upper bound.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

namespace {

// One cursor, i_, is shared by all the methods and never passes the end of t_. A failed method
// does not put it back, since a failure ends the whole parse; a Reader therefore serves for one
// document.
class Reader {
  public:
    explicit Reader(std::string_view t) : t_(t) {}
    std::optional<Json> Document() {
        auto v = Value(0);
        Space();
        // Value stops right after what it read, so text left over, as in "1 2" or "truex", is
        // caught here.
        if (!v || i_ != t_.size()) return std::nullopt;
        return v;
    }

  private:
    static constexpr int kMaxDepth = 64;
    void Space() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r'))
            ++i_;
    }
    // Skips white space even when c is not found, which does no harm between tokens. Inside a
    // string it would lose characters, so String uses it for the opening quote only.
    bool Eat(char c) {
        Space();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool Word(std::string_view w) {
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    // Returns the decoded contents without the quotes. Running out of text before the closing
    // quote is a failure, as is an unknown escape.
    std::optional<std::string> String() {
        if (!Eat('"')) return std::nullopt;
        std::string out;
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            if (c == '"') return out;
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= t_.size()) return std::nullopt;
            const char e = t_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    if (i_ + 4 > t_.size()) return std::nullopt;
                    unsigned cp = 0;
                    for (int k = 0; k < 4; ++k) {
                        const char h = t_[i_++];
                        cp <<= 4;
                        if (h >= '0' && h <= '9')
                            cp |= static_cast<unsigned>(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            cp |= static_cast<unsigned>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            cp |= static_cast<unsigned>(h - 'A' + 10);
                        else
                            return std::nullopt;
                    }
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // The first character picks the type. The depth limit bounds the recursion, so deeply nested
    // input cannot exhaust the stack: the top value has depth 0, one at 64 still parses and one at
    // 65 fails.
    std::optional<Json> Value(int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        Space();
        if (i_ >= t_.size()) return std::nullopt;
        const char c = t_[i_];
        if (c == '"') {
            // The quote is left in place for String to eat, unlike the brackets below, which are
            // stepped over here.
            auto s = String();
            if (!s) return std::nullopt;
            return Json(std::move(*s));
        }
        if (c == '{') {
            ++i_;
            Json obj = Json::MakeObject();
            if (Eat('}')) return obj;
            do {
                // A comma must be followed by another key, so {"a":1,} fails here; in an array,
                // Value fails on the closing bracket in the same way.
                auto key = String();
                if (!key || !Eat(':')) return std::nullopt;
                auto v = Value(depth + 1);
                if (!v) return std::nullopt;
                // With a repeated key the last value wins, in the first one's place.
                obj.Set(std::move(*key), std::move(*v));
            } while (Eat(','));
            if (!Eat('}')) return std::nullopt;
            return obj;
        }
        if (c == '[') {
            ++i_;
            Json arr = Json::MakeArray();
            if (Eat(']')) return arr;
            do {
                auto v = Value(depth + 1);
                if (!v) return std::nullopt;
                arr.Push(std::move(*v));
            } while (Eat(','));
            if (!Eat(']')) return std::nullopt;
            return arr;
        }
        if (Word("true")) return Json(true);
        if (Word("false")) return Json(false);
        if (Word("null")) return Json(nullptr);
        // Collects every character a number could contain and leaves the grammar to from_chars.
        // Any other character leaves n empty, which is refused below.
        const std::size_t start = i_;
        while (i_ < t_.size() &&
               (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '-' ||
                t_[i_] == '+' || t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E'))
            ++i_;
        double d = 0;
        const std::string_view n = t_.substr(start, i_ - start);
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), d);
        // The whole run must be used up: "1-2" is collected in full but converts only up to the 1.
        // A number too large for a double, such as 1e999, fails through ec.
        if (n.empty() || ec != std::errc() || end != n.data() + n.size()) return std::nullopt;
        return Json(d);
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<Json> Json::Parse(std::string_view text) {
    return Reader(text).Document();
}

std::string JsonQuote(std::string_view s) {
    // Every answer is valid UTF-8 JSON whatever bytes went in (a command line, a file name, a
    // player's name from the network): a byte that is not part of well-formed UTF-8 becomes
    // U+FFFD, the replacement character.
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(s, i);
            // Only one byte is skipped, so reading resumes at the very next one: E2 82 followed by
            // "A" gives two replacement characters and keeps the "A".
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

// Appends to `out` so that nested values share one string. The final branch needs no test, as an
// object is the only alternative left.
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
            // Whole numbers keep all their digits this way: 1234567890 would come out of %.9g as
            // 1.23456789e+09. The 1e15 bound keeps the cast within range of long long.
            out += std::to_string(static_cast<long long>(d));
        } else {
            char buf[32];
            // Nine significant digits are enough to restore a float exactly; a double with more is
            // rounded.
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
