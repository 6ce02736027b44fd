#pragma once
// A texture as the game sees it: RGBA8 pixels on the CPU, or one coverage byte per pixel for
// an alpha-only texture (the glyph atlas). Renderers upload it on first use and again
// whenever `version` changes; the null renderer never touches the pixels.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  ///< width * height * 4 bytes, rows top to bottom
    /// Instead of rgba, for alpha-only textures: width * height coverage bytes, rows top to
    /// bottom. Drawn as white with this alpha (a quarter of the memory of RGBA).
    std::vector<std::uint8_t> alpha;
    bool linearFilter = true;
    bool repeat = false;
    bool mipmaps = false;
    std::uint32_t version = 1;  ///< bump after changing the pixels
    /// Makes the pixels of a generated texture when they are first needed (Realise), so a
    /// headless run, which never draws, never spends the time or the memory.
    std::function<void(Texture&)> fill;

    /// Runs a pending fill, once (again after ReleasePixels); the pixels are there afterwards.
    void Realise() {
        if (!fill || filled_) return;
        fill(*this);
        filled_ = true;
    }
    /// Frees a generated texture's pixels once a renderer holds its own copy; Realise makes
    /// the same ones again should they be needed. A texture without a fill keeps its pixels.
    void ReleasePixels() {
        if (!fill || !filled_) return;
        std::vector<std::uint8_t>().swap(rgba);
        std::vector<std::uint8_t>().swap(alpha);
        filled_ = false;
    }

  private:
    bool filled_ = false;
};
using TexturePtr = std::shared_ptr<Texture>;

}  // namespace platform
