#pragma once
// Textures made in code, so that the table needs no image files: wood for the board, felt
// for the table, soft gradients for glows and indicators. Every generator is deterministic
// for a given seed (same pixels on every machine), which the golden image relies on.
//
// Colours are sRGB. Generators take a few tens of milliseconds at the sizes the game uses
// (512). Except Solid, each is made once per set of arguments and kept for the run: the same
// arguments return the same shared texture, so a scene load after the first costs nothing.
// Do not change the pixels of a shared one (copy it first).
#include <cstdint>
#include <glm/glm.hpp>
#include <string>

#include "platform/render/texture.h"

namespace platform::textures {

/// One colour, 1 x 1 (for materials that want a texture slot filled).
TexturePtr Solid(const glm::vec4& colour);

/// Warm wood with its grain running along u (image x): growth rings bent by noise, fine
/// fibres and a little sheen variation. Not tiled; mipmapped.
TexturePtr Wood(int size = 512, std::uint32_t seed = 1,
                const glm::vec3& light = {0.86f, 0.62f, 0.36f},
                const glm::vec3& dark = {0.60f, 0.36f, 0.17f});

/// Dense felt: fine fibre noise over a faint mottling, tiling seamlessly (repeat on).
/// Tint it with the material colour or pass the colour here.
TexturePtr Felt(int size = 256, std::uint32_t seed = 2,
                const glm::vec3& colour = {0.10f, 0.26f, 0.19f});

/// A disc fading from `inner` at the centre to `outer` at the edge of the image; `falloff`
/// above 1 keeps the centre flat longer.
TexturePtr RadialGradient(int size = 128, const glm::vec4& inner = {1, 1, 1, 1},
                          const glm::vec4& outer = {1, 1, 1, 0}, float falloff = 1.5f);

/// A white chevron with soft edges on transparent ground, pointing to the image's bottom
/// edge (v = 1): on a Plane that is the object's -z side. Tint it with "_Color".
TexturePtr AimArrow(int size = 128);

/// Two-colour checks, `cells` across; a texture whose orientation is easy to read.
TexturePtr Checker(int size, int cells, const glm::vec4& a, const glm::vec4& b);

}  // namespace platform::textures

namespace platform {

/// Writes RGBA pixels (rows top to bottom) as a PNG. False (and a log line) on failure.
bool WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba);
/// Reads a PNG (or any image stb_image knows) as RGBA; null (and a log line) on failure.
TexturePtr LoadImage(const std::string& path);

}  // namespace platform
