#include "platform/render/textures.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_perlin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/log.h"

namespace platform::textures {
namespace {

TexturePtr Make(const std::string& name, int size) {
    auto t = std::make_shared<Texture>();
    t->name = name;
    t->width = t->height = size;
    t->rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    return t;
}

std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void Put(Texture& t, int x, int y, const glm::vec4& c) {
    std::uint8_t* p = &t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4];
    p[0] = Byte(c.r);
    p[1] = Byte(c.g);
    p[2] = Byte(c.b);
    p[3] = Byte(c.a);
}

// Per-pixel white noise in [0, 1) that is the same on every platform.
float Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffffu) / 16777216.0f;
}

float Noise(float x, float y, std::uint32_t seed, int wrapX = 0, int wrapY = 0) {
    return stb_perlin_noise3_seed(x, y, static_cast<float>(seed % 97) * 0.37f, wrapX, wrapY, 0,
                                  static_cast<int>(seed & 0xff));
}

// Calls rows(y0, y1) over [0, height) split across a few threads. Each pixel of a generated
// texture depends on its coordinates alone, so the image is the same however it is split;
// the board's wood is on the way to the first frame and to every table's first.
template <class Rows>
void InRows(int height, const Rows& rows) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    rows(0, height);
#else
    constexpr int kMinRows = 32;  // fewer is not worth a thread
    const int n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                             std::clamp(height / kMinRows, 1, 8));
    const int step = (height + n - 1) / n;
    std::vector<std::thread> threads;
    for (int y0 = step; y0 < height; y0 += step) {
        const int y1 = std::min(height, y0 + step);
        try {
            threads.emplace_back([&rows, y0, y1] { rows(y0, y1); });
        } catch (const std::system_error&) {
            rows(y0, y1);  // no thread to be had: this part here
        }
    }
    rows(0, std::min(height, step));
    for (std::thread& t : threads) t.join();
#endif
}

float Smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

TexturePtr Solid(const glm::vec4& colour) {
    auto t = Make("Solid", 1);
    Put(*t, 0, 0, colour);
    t->linearFilter = false;
    return t;
}

static TexturePtr BuildWood(int size, std::uint32_t seed, const glm::vec3& light,
                            const glm::vec3& dark) {
    auto t = Make("Wood", size);
    t->mipmaps = true;
    InRows(size, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < size; ++x) {
                float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
                // Rings cross v; low noise, stretched along the grain, bends them.
                float warp =
                    Noise(u * 1.6f, v * 5.0f, seed) + 0.5f * Noise(u * 3.2f, v * 10.0f, seed + 1);
                float ring = v * 17.0f + warp * 1.6f + 0.25f * std::sin(u * 2.3f + seed);
                float r = ring - std::floor(ring);
                // Pale early wood widening into a darker late-wood band with a soft edge.
                float band = Smooth(0.6f, 0.9f, r) * (1.0f - Smooth(0.92f, 1.0f, r));
                // Fibres: fine streaks along the grain.
                float fibre = Noise(u * 6.0f, v * 260.0f, seed + 2) * 0.5f +
                              Noise(u * 12.0f, v * 520.0f, seed + 3) * 0.25f;
                float blotch = Noise(u * 2.0f, v * 2.0f, seed + 4);
                float k =
                    std::clamp(0.2f + band * 0.38f + fibre * 0.3f + blotch * 0.12f, 0.0f, 1.0f);
                glm::vec3 c = glm::mix(light, dark, k);
                c *= 0.97f + 0.06f * Hash(x, y, seed);
                Put(*t, x, y, glm::vec4(c, 1.0f));
            }
    });
    return t;
}

static TexturePtr BuildFelt(int size, std::uint32_t seed, const glm::vec3& colour) {
    // Wrapping perlin needs whole periods across the image.
    auto t = Make("Felt", size);
    t->repeat = true;
    t->mipmaps = true;
    InRows(size, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < size; ++x) {
                float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
                float mottle = Noise(u * 4, v * 4, seed, 4, 4) * 0.6f +
                               Noise(u * 8, v * 8, seed + 1, 8, 8) * 0.4f;
                float fibre = Noise(u * 64, v * 64, seed + 2, 64, 64) * 0.6f +
                              Noise(u * 128, v * 128, seed + 3, 128, 128) * 0.4f;
                float grain = Hash(x, y, seed) - 0.5f;
                float k = 1.0f + mottle * 0.10f + fibre * 0.12f + grain * 0.10f;
                Put(*t, x, y, glm::vec4(colour * k, 1.0f));
            }
    });
    return t;
}

static TexturePtr BuildRadialGradient(int size, const glm::vec4& inner, const glm::vec4& outer,
                                      float falloff) {
    auto t = Make("RadialGradient", size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            glm::vec2 p((x + 0.5f) / size * 2.0f - 1.0f, (y + 0.5f) / size * 2.0f - 1.0f);
            float d = std::min(glm::length(p), 1.0f);
            float k = std::pow(d, std::max(falloff, 0.01f));
            k = k * k * (3.0f - 2.0f * k);
            Put(*t, x, y, glm::mix(inner, outer, k));
        }
    return t;
}

static TexturePtr BuildAimArrow(int size) {
    auto t = Make("AimArrow", size);
    t->mipmaps = true;
    const float edge = 2.0f / size;  // about one pixel of soft edge either way
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // p: x across, y from the tip (bottom, y = 1) back towards the top.
            glm::vec2 p((x + 0.5f) / size * 2.0f - 1.0f, 1.0f - (y + 0.5f) / size * 2.0f);
            // A chevron: the band between two V shapes, the inner one shifted back.
            float outerV = p.y + 0.9f - std::abs(p.x) * 1.1f;
            float innerV = p.y + 0.35f - std::abs(p.x) * 1.1f;
            float inside = std::min(outerV, -innerV);         // > 0 between the Vs
            inside = std::min(inside, 0.8f - std::abs(p.x));  // clip the wings
            inside = std::min(inside, 1.0f + p.y);            // and the tip row
            float a = Smooth(-edge, edge, inside);
            Put(*t, x, y, glm::vec4(1.0f, 1.0f, 1.0f, a));
        }
    return t;
}

static TexturePtr BuildChecker(int size, int cells, const glm::vec4& a, const glm::vec4& b) {
    auto t = Make("Checker", size);
    t->linearFilter = false;
    cells = std::max(cells, 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            Put(*t, x, y, ((x * cells / size + y * cells / size) % 2 == 0) ? a : b);
    return t;
}

// ---- the cache -----------------------------------------------------------------------------

namespace {

// Generated textures by their arguments. They are kept for the whole run: a scene that loads
// again gets the very same texture, so nothing is generated twice and a renderer that still
// holds the GPU copy uploads nothing either.
template <class Build>
TexturePtr Cached(const std::string& key, Build build) {
    static std::unordered_map<std::string, TexturePtr> cache;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, build()).first;
    return it->second;
}

// The texture at once, with its name and size; its pixels (and filtering flags) are built
// when first needed (Texture::Realise), which a headless run never does.
template <class Build>
TexturePtr Deferred(const char* name, int size, Build build) {
    auto t = std::make_shared<Texture>();
    t->name = name;
    t->width = t->height = size;
    t->fill = [build](Texture& out) {
        TexturePtr made = build();
        out.rgba = std::move(made->rgba);
        out.alpha = std::move(made->alpha);
        out.linearFilter = made->linearFilter;
        out.repeat = made->repeat;
        out.mipmaps = made->mipmaps;
    };
    return t;
}

std::string Key(std::string_view kind, std::initializer_list<float> values) {
    std::string key(kind);
    for (float v : values) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ",%.9g", static_cast<double>(v));
        key += buf;
    }
    return key;
}

}  // namespace

TexturePtr Wood(int size, std::uint32_t seed, const glm::vec3& light, const glm::vec3& dark) {
    return Cached(
        Key("Wood", {float(size), float(seed), light.r, light.g, light.b, dark.r, dark.g, dark.b}),
        [=] { return Deferred("Wood", size, [=] { return BuildWood(size, seed, light, dark); }); });
}

TexturePtr Felt(int size, std::uint32_t seed, const glm::vec3& colour) {
    return Cached(Key("Felt", {float(size), float(seed), colour.r, colour.g, colour.b}), [=] {
        return Deferred("Felt", size, [=] { return BuildFelt(size, seed, colour); });
    });
}

TexturePtr RadialGradient(int size, const glm::vec4& inner, const glm::vec4& outer, float falloff) {
    return Cached(Key("Radial", {float(size), inner.r, inner.g, inner.b, inner.a, outer.r, outer.g,
                                 outer.b, outer.a, falloff}),
                  [=] {
                      return Deferred("RadialGradient", size, [=] {
                          return BuildRadialGradient(size, inner, outer, falloff);
                      });
                  });
}

TexturePtr AimArrow(int size) {
    return Cached(Key("AimArrow", {float(size)}),
                  [=] { return Deferred("AimArrow", size, [=] { return BuildAimArrow(size); }); });
}

TexturePtr Checker(int size, int cells, const glm::vec4& a, const glm::vec4& b) {
    return Cached(
        Key("Checker", {float(size), float(cells), a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a}),
        [=] { return Deferred("Checker", size, [=] { return BuildChecker(size, cells, a, b); }); });
}

}  // namespace platform::textures

namespace platform {

bool WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) {
        log::Error("PNG not written to " + path + ": empty image");
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4)) {
        log::Error("PNG not written: cannot write " + path);
        return false;
    }
    return true;
}

TexturePtr LoadImage(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        log::Error("Image not loaded from " + path + ": " + stbi_failure_reason());
        return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->name = path;
    t->width = w;
    t->height = h;
    t->rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return t;
}

}  // namespace platform
