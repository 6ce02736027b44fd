#include "platform/json.h"

#include <cmath>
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

std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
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
                if (c < 0x20) {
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
