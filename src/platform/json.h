#pragma once
// A small JSON value for the driver's answers and state dumps: built in code, written on
// one line. Object keys keep their insertion order so answers read the same every time.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Json {
  public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() : value_(nullptr) {}
    Json(std::nullptr_t) : value_(nullptr) {}
    Json(bool b) : value_(b) {}
    Json(int i) : value_(static_cast<double>(i)) {}
    Json(long i) : value_(static_cast<double>(i)) {}
    Json(long long i) : value_(static_cast<double>(i)) {}
    Json(unsigned i) : value_(static_cast<double>(i)) {}
    Json(unsigned long i) : value_(static_cast<double>(i)) {}
    Json(float f) : value_(static_cast<double>(f)) {}
    Json(double d) : value_(d) {}
    Json(const char* s) : value_(std::string(s)) {}
    Json(std::string s) : value_(std::move(s)) {}
    Json(std::string_view s) : value_(std::string(s)) {}
    Json(Array a) : value_(std::move(a)) {}

    static Json MakeObject() {
        Json j;
        j.value_ = Object{};
        return j;
    }
    static Json MakeArray() {
        Json j;
        j.value_ = Array{};
        return j;
    }

    /// Sets a key of an object (replacing an earlier value of the same key).
    Json& Set(std::string key, Json value);
    /// Appends to an array.
    Json& Push(Json value);
    const Json* Get(std::string_view key) const;

    bool isObject() const { return std::holds_alternative<Object>(value_); }
    bool isArray() const { return std::holds_alternative<Array>(value_); }
    bool isNumber() const { return std::holds_alternative<double>(value_); }
    bool isString() const { return std::holds_alternative<std::string>(value_); }
    bool isBool() const { return std::holds_alternative<bool>(value_); }
    double number() const { return isNumber() ? std::get<double>(value_) : 0.0; }
    const std::string& string() const;
    bool boolean() const { return isBool() && std::get<bool>(value_); }
    const Array& array() const;
    const Object& object() const;

    /// Compact one-line form.
    std::string Dump() const;
    /// Reads what Dump writes (any JSON text whose strings are UTF-8 with \uXXXX escapes of
    /// the basic plane); nullopt on anything else, and past a nesting depth of 64.
    static std::optional<Json> Parse(std::string_view text);

  private:
    void DumpTo(std::string& out) const;
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

/// Escapes a string as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view s);

}  // namespace platform
