#pragma once
// What every fuzz target shares: the game's log stays quiet (a fuzzer feeds millions of bad
// files, each logged), and the input as text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/log.h"

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        platform::log::SetEcho(false);
        return true;
    }();
    (void)quiet;
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
