#pragma once
// A texture as the game sees it: RGBA8 pixels on the CPU. Renderers upload it on first use
// and again whenever `version` changes; the null renderer never touches the pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  ///< width * height * 4 bytes, rows top to bottom
    bool linearFilter = true;
    bool repeat = false;
    bool mipmaps = false;
    std::uint32_t version = 1;  ///< bump after changing the pixels
};
using TexturePtr = std::shared_ptr<Texture>;

}  // namespace platform
