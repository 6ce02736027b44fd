/*
 * Simulates particles on the CPU and writes them out as quads for a canvas or for the world. Play
 * and Update both go through Emit, which takes an origin and axes from EmitterFrame and random
 * starting values from the system's own generator. Update then ages, moves and removes particles,
 * while the two Populate methods only read them. Positions are stored in root canvas units or
 * world units, never relative to the emitter, so drawing must use that same space.
 */
#include "platform/ui/particles.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/graphic.h"

namespace platform {
namespace {

constexpr float kPi = 3.14159265358979f;
// Particles fade over this last part of their life.
constexpr float kFadeFraction = 0.3f;

TexturePtr BuildShape(ParticleSystem::Shape shape) {
    constexpr int kSize = 64;
    auto tex = std::make_shared<Texture>();
    tex->name = shape == ParticleSystem::Shape::Dot    ? "particle-dot"
                : shape == ParticleSystem::Shape::Star ? "particle-star"
                                                       : "particle-square";
    tex->width = tex->height = kSize;
    tex->mipmaps = true;
    // Colour stays white even where alpha ends up 0, so filtering at the edges blends in no other
    // colour.
    tex->rgba.assign(kSize * kSize * 4, 255);
    // A five-pointed star, point up (v down in the texture, so the tip is at small y).
    std::array<glm::vec2, 10> star;
    // Ten corners 36 degrees apart alternate between tips at radius 0.95 and notches at 0.42; k =
    // 0 lies at -90 degrees, which is (0, -0.95).
    for (int k = 0; k < 10; ++k) {
        float a = -kPi / 2.0f + k * kPi / 5.0f;
        float r = k % 2 == 0 ? 0.95f : 0.42f;
        star[k] = {std::cos(a) * r, std::sin(a) * r};
    }
    auto inStar = [&](glm::vec2 p) {
        bool inside = false;
        for (int i = 0, j = 9; i < 10; j = i++) {
            const glm::vec2 &a = star[i], &b = star[j];
            // Even-odd rule: each edge crossed to the right of p flips the result. The first test
            // also rules out horizontal edges, so the division never has a zero divisor.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float alpha = 0.0f;
            // 4x4 samples per pixel give smooth edges.
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    glm::vec2 p((x + (sx + 0.5f) / 4.0f) / kSize * 2.0f - 1.0f,
                                (y + (sy + 0.5f) / 4.0f) / kSize * 2.0f - 1.0f);
                    float r = glm::length(p);
                    float a = 0.0f;
                    switch (shape) {
                        case ParticleSystem::Shape::Dot:
                            // Solid in the middle, soft towards the rim: reads as a glow.
                            a = std::clamp((1.0f - r) / 0.6f, 0.0f, 1.0f);
                            break;
                        case ParticleSystem::Shape::Star:
                            a = inStar(p) ? 1.0f : 0.0f;
                            break;
                        case ParticleSystem::Shape::Square:
                            a = std::abs(p.x) < 0.94f && std::abs(p.y) < 0.94f ? 1.0f : 0.0f;
                            break;
                    }
                    alpha += a / 16.0f;
                }
            // Adding 0.5 rounds to nearest: 8 of 16 samples inside a star give 0.5, stored as 128.
            tex->rgba[(y * kSize + x) * 4 + 3] = static_cast<std::uint8_t>(alpha * 255.0f + 0.5f);
        }
    return tex;
}

}  // namespace

const TexturePtr& ParticleSystem::ShapeTexture(Shape shape) {
    // The entries must stay in the order of the Shape enum, whose value is the index.
    static const std::array<TexturePtr, 3> textures = {
        BuildShape(Shape::Dot), BuildShape(Shape::Star), BuildShape(Shape::Square)};
    return textures[static_cast<int>(shape)];
}

bool ParticleSystem::inCanvas() const {
    return ui::CanvasOf(gameObject()) != nullptr;
}

void ParticleSystem::Seed() {
    // Seeding happens once, so a second Play continues the random sequence instead of repeating
    // it, and changing `seed` after the first emission has no effect.
    if (seeded_) return;
    rng_.seed(seed != 0 ? seed : gameObject().id() * 2654435761u + 1u);
    seeded_ = true;
}

float ParticleSystem::Range(glm::vec2 r) {
    // 24 random bits: the same numbers on every standard library.
    float u = static_cast<float>(rng_() >> 8) * (1.0f / 16777216.0f);
    return r.x + (r.y - r.x) * u;
}

void ParticleSystem::EmitterFrame(glm::vec3& origin, glm::vec3& up, glm::vec3& right,
                                  glm::vec3& forward) const {
    if (Canvas* canvas = ui::CanvasOf(gameObject())) {
        // Canvas simulation space: the root canvas's local space (canvas units, y up).
        RectFrame root = canvas->rootFrame();
        RectFrame own = ui::FrameOf(gameObject());
        glm::vec2 o = root.FromScreen(own.ToScreen({0.0f, 0.0f}));
        // The step from the pivot to a point one unit up, seen in root space, gives the up
        // direction; normalising drops the scale. An object scaled to nothing has no such step and
        // falls back to straight up.
        glm::vec2 u = root.FromScreen(own.ToScreen({0.0f, 1.0f})) - o;
        glm::vec2 up2 = glm::length(u) > 0.0f ? glm::normalize(u) : glm::vec2(0.0f, 1.0f);
        origin = {o, 0.0f};
        up = {up2, 0.0f};
        right = {up2.y, -up2.x, 0.0f};
        // A zero forward axis is the signal for Direction to stay in the plane.
        forward = {0.0f, 0.0f, 0.0f};
        return;
    }
    origin = transform().position();
    up = transform().up();
    right = transform().right();
    forward = transform().forward();
}

glm::vec3 ParticleSystem::Direction(glm::vec3 up, glm::vec3 right, glm::vec3 forward) {
    float cone = std::clamp(coneAngle, 0.0f, 180.0f) * kPi / 180.0f;
    if (forward == glm::vec3(0.0f)) {  // flat: an angle either side of up
        float a = Range({-cone, cone});
        return up * std::cos(a) + right * std::sin(a);
    }
    // Uniform over the spherical cap around up.
    float cosTheta = Range({std::cos(cone), 1.0f});
    // Rounding can push the difference slightly below zero, which would make the root NaN.
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = Range({0.0f, 2.0f * kPi});
    return up * cosTheta + (right * std::cos(phi) + forward * std::sin(phi)) * sinTheta;
}

void ParticleSystem::Emit(int count) {
    Seed();
    glm::vec3 origin, up, right, forward;
    EmitterFrame(origin, up, right, forward);
    // Whatever exceeds maxParticles is dropped, not postponed: with 900 flying and a limit of
    // 1000, a burst of 300 adds 100.
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles; ++i) {
        Particle p;
        glm::vec3 dir = Direction(up, right, forward);
        // The offset follows the particle's own direction, so it starts inside the cone and flies
        // outwards. The order of the random draws in this loop decides what a given seed looks
        // like.
        p.position = origin + dir * Range({0.0f, radius});
        p.velocity = dir * Range(startSpeed);
        float mix = Range({0.0f, 1.0f});
        p.colour = startColor + (startColor2 - startColor) * mix;
        p.size = Range(startSize);
        p.age = 0.0f;
        // The lower bound keeps the lifetime above zero, as Fade and SizeNow divide by it.
        p.lifetime = std::max(0.01f, Range(startLifetime));
        particles_.push_back(p);
    }
}

void ParticleSystem::Play() {
    playing_ = true;
    elapsed_ = 0.0f;
    emitDebt_ = 0.0f;
    Emit(burstCount);
}

void ParticleSystem::Stop(bool clear) {
    playing_ = false;
    if (clear) particles_.clear();
}

void ParticleSystem::OnEnable() {
    if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() {
    Stop(true);
}

void ParticleSystem::Update() {
    float dt = static_cast<float>(runtime().time().deltaTime());
    if (dt <= 0.0f) return;
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        // With damping 0.5 and a step of 0.1 s the speed is scaled by 0.95. The floor at 0 keeps a
        // long step from reversing the motion.
        p.velocity *= std::max(0.0f, 1.0f - damping * dt);
        p.position += p.velocity * dt;
    }
    // Expired particles go before new ones are emitted, which frees room under maxParticles.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    // Comes after the movement above, so particles already flying carry on once emission has
    // stopped.
    if (!playing_) return;
    elapsed_ += dt;
    if (rateOverTime > 0.0f) {
        // Carries fractions between frames: at 30 per second and steps of 0.02 s the debt is 0.6,
        // emitting none, then 1.2, emitting one and keeping 0.2.
        emitDebt_ += rateOverTime * dt;
        int n = static_cast<int>(emitDebt_);
        emitDebt_ -= static_cast<float>(n);
        Emit(n);
    }
    if (elapsed_ >= duration) {
        if (loop) {
            // Subtracting instead of zeroing keeps the overshoot, so loops do not drift: 1.03 s
            // into a 1 s duration leaves 0.03.
            elapsed_ -= duration;
            Emit(burstCount);
        } else {
            playing_ = false;
        }
    }
}

namespace {

float Fade(const ParticleSystem::Particle& p, bool fadeOut) {
    if (!fadeOut) return 1.0f;
    float left = 1.0f - p.age / p.lifetime;
    // At 70% of the life `left` is 0.3 and alpha is still full; at 85% it is 0.15, giving half.
    return std::clamp(left / kFadeFraction, 0.0f, 1.0f);
}

float SizeNow(const ParticleSystem::Particle& p, float endScale) {
    // Size 2 with an end scale of 0.5 is 1.5 at half life.
    return p.size * (1.0f + (endScale - 1.0f) * std::clamp(p.age / p.lifetime, 0.0f, 1.0f));
}

}  // namespace

void ParticleSystem::PopulateCanvas(UiDrawContext& context, float alpha) const {
    Canvas* canvas = ui::CanvasOf(gameObject());
    if (!canvas || particles_.empty()) return;
    RectFrame root = canvas->rootFrame();
    const TexturePtr& tex = ShapeTexture(shape);
    for (const Particle& p : particles_) {
        float h = SizeNow(p, endSizeScale) * 0.5f;
        glm::vec4 c = p.colour;
        c.a *= Fade(p, fadeOut) * alpha;
        // Drawn through the root frame, since EmitterFrame placed the particles in that space and
        // not in the object's own.
        context.Quad(root, {p.position.x - h, p.position.y + h},
                     {p.position.x + h, p.position.y - h}, {0.0f, 0.0f}, {1.0f, 1.0f}, c, tex,
                     true);
    }
}

void ParticleSystem::PopulateWorld(DrawList& list, glm::vec3 right, glm::vec3 up) const {
    if (particles_.empty()) return;
    const TexturePtr& tex = ShapeTexture(shape);
    // Systems of the same shape drawn one after another share a batch.
    if (list.worldText.empty() || list.worldText.back().texture != tex)
        list.worldText.push_back({tex, {}});
    // Taken after the push_back, which may move the batches in memory.
    auto& v = list.worldText.back().vertices;
    for (const Particle& p : particles_) {
        float h = SizeNow(p, endSizeScale) * 0.5f;
        glm::vec4 c = p.colour;
        c.a *= Fade(p, fadeOut);
        // Half the size along the camera's own axes, so the quad faces the camera wherever the
        // particle is.
        glm::vec3 r = right * h, u = up * h;
        WorldVertex tl{p.position - r + u, {0.0f, 0.0f}, c};
        WorldVertex tr{p.position + r + u, {1.0f, 0.0f}, c};
        WorldVertex br{p.position + r - u, {1.0f, 1.0f}, c};
        WorldVertex bl{p.position - r - u, {0.0f, 1.0f}, c};
        v.insert(v.end(), {tl, tr, br, tl, br, bl});
    }
}

}  // namespace platform
