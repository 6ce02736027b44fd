#pragma once
// What the page build's C++ library (emscripten's libc++, older than the desktop's) lacks of
// C++20, so the same sources build for both. Force-included in the page build only
// (cmake/web.cmake); each piece steps aside once the library has its own.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <version>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// Floating-point from_chars: read with strtod in the page's only locale, "C" — the same
// culture-independent forms (no hex unless asked, which nobody here does).
#if !defined(__cpp_lib_to_chars)
namespace pawnflick_compat {
template <class Real>
from_chars_result FromChars(const char* first, const char* last, Real& value) {
    std::string copy(first, last);
    if (copy.empty() || copy.find_first_of("xXpP") != std::string::npos || copy.front() == '+' ||
        copy.front() == ' ' || copy.front() == '\t')
        return {first, errc::invalid_argument};
    char* stop = nullptr;
    errno = 0;
    const double v = std::strtod(copy.c_str(), &stop);
    if (stop == copy.c_str()) return {first, errc::invalid_argument};
    const char* ptr = first + (stop - copy.c_str());
    if (errno == ERANGE) return {ptr, errc::result_out_of_range};
    value = static_cast<Real>(v);
    return {ptr, errc()};
}
}  // namespace pawnflick_compat
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    return pawnflick_compat::FromChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
    return pawnflick_compat::FromChars(first, last, value);
}
#endif

}  // namespace std
