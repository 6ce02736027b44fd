#pragma once
// What the UI hands the renderer each frame: screen-space triangles in pixels (origin top
// left, y down), batched by texture and drawn in order after the 3D scene; and text quads
// laid in the world (3D text), drawn with the scene's depth test. The runtime keeps the list
// for the frame, so it knows textures only by name: their pixels are render/texture.h's.
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct Texture;
using TexturePtr = std::shared_ptr<Texture>;

struct UiVertex {
    glm::vec2 position;  ///< pixels
    glm::vec2 uv;        ///< 0..1, v down
    glm::vec4 colour;    ///< straight (not premultiplied) alpha
};

struct UiBatch {
    TexturePtr texture;              ///< null: plain colour
    std::vector<UiVertex> vertices;  ///< triangles, three vertices each
    std::optional<glm::vec4> clip;   ///< scissor (x, y, width, height) in pixels
    bool alphaOnlyTexture = false;   ///< glyph atlas: its coverage (Texture::alpha) tints `colour`
};

struct WorldVertex {
    glm::vec3 position;
    glm::vec2 uv;
    glm::vec4 colour;
};

struct WorldTextBatch {
    TexturePtr texture;                 ///< glyph atlas (alpha only: Texture::alpha)
    std::vector<WorldVertex> vertices;  ///< triangles
};

struct DrawList {
    std::vector<WorldTextBatch> worldText;
    std::vector<UiBatch> overlay;
    void Clear() {
        worldText.clear();
        overlay.clear();
    }
};

}  // namespace platform
