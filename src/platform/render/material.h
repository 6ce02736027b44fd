#pragma once
// How a surface looks: named colours ("_Color" is the main one), a main texture with its
// offset and scale, and a few shading switches. Plain data; the renderer reads it every
// frame, so a change shows in the next frame drawn.
//
// Colours are sRGB with straight alpha, as a designer picks them; the renderer lights in
// linear space.
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>

#include "platform/render/texture.h"

namespace platform {

class Material {
  public:
    static constexpr const char* kColor = "_Color";
    /// Light the surface gives off by itself, added after lighting (black: none).
    static constexpr const char* kEmissionColor = "_EmissionColor";

    Material() = default;
    explicit Material(std::string materialName, const glm::vec4& colour = glm::vec4(1.0f))
        : name(std::move(materialName)) {
        SetColor(kColor, colour);
    }

    std::string name;

    void SetColor(const std::string& property, const glm::vec4& colour) {
        colours_[property] = colour;
    }
    /// The colour under `property`; white for "_Color" when never set, else `fallback`.
    glm::vec4 GetColor(const std::string& property,
                       const glm::vec4& fallback = glm::vec4(0.0f, 0.0f, 0.0f, 0.0f)) const {
        auto it = colours_.find(property);
        if (it != colours_.end()) return it->second;
        return property == kColor ? glm::vec4(1.0f) : fallback;
    }
    bool HasColor(const std::string& property) const { return colours_.count(property) != 0; }
    /// Every colour set, by property.
    const std::map<std::string, glm::vec4>& colours() const { return colours_; }
    /// Shorthand for "_Color".
    glm::vec4 color() const { return GetColor(kColor); }
    void SetColor(const glm::vec4& colour) { SetColor(kColor, colour); }

    /// Multiplied with "_Color"; null samples as white.
    TexturePtr mainTexture;
    /// Texture coordinates used = mesh uv * mainTextureScale + mainTextureOffset.
    glm::vec2 mainTextureOffset{0.0f};
    glm::vec2 mainTextureScale{1.0f};

    /// Drawn with its colour as it is, ignoring lights and shadows (indicators, effects).
    bool unlit = false;
    /// Blended over what is behind it by alpha, after every opaque surface, back to front;
    /// it writes no depth and casts no shadow.
    bool transparent = false;
    /// Strength of the highlight, 0..1, and how tight it is (0 broad and soft, 1 sharp).
    float specular = 0.2f;
    float smoothness = 0.4f;

  private:
    std::map<std::string, glm::vec4> colours_;
};
using MaterialPtr = std::shared_ptr<Material>;

}  // namespace platform
