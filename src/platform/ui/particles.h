#pragma once
// Simple CPU particles for bursts, stars and fireworks.
//
// Where they live depends on where the system sits:
//   inside a canvas  the particles fly in canvas units (y up) from the object's pivot and are
//                    drawn with the canvas, in hierarchy order — HUD stars over the banners;
//   in the world     they fly in world units from the object's position and are drawn as
//                    quads facing the main camera (DrawList::worldText), depth tested.
// Particles keep flying where they were emitted when the emitter moves (world simulation).
//
// Randomness comes from the system's own generator (seeded from `seed`, or the object id),
// so effects never disturb the game's seeded random sequence and replays stay identical.
// Simulated in Update on scaled time: a paused game freezes its effects.
#include <cstdint>
#include <glm/glm.hpp>
#include <random>
#include <vector>

#include "platform/runtime/component.h"
#include "platform/runtime/draw_list.h"
#include "platform/ui/canvas.h"

namespace platform {

class UiDrawContext;

class ParticleSystem : public Behaviour<ParticleSystem> {
  public:
    enum class Shape { Dot, Star, Square };

    // Emission. A play emits `burstCount` at once, then `rateOverTime` per second until
    // `duration` has passed (or for ever with `loop`).
    float duration = 1.0f;
    bool loop = false;
    bool playOnAwake = false;
    int burstCount = 30;
    float rateOverTime = 0.0f;
    int maxParticles = 1000;

    // Each particle, drawn uniformly from [min, max] (x = min, y = max).
    glm::vec2 startLifetime{1.0f, 1.0f};  ///< seconds
    glm::vec2 startSpeed{5.0f, 5.0f};     ///< units per second
    glm::vec2 startSize{1.0f, 1.0f};      ///< units (diameter)
    glm::vec4 startColor{1.0f};
    glm::vec4 startColor2{1.0f};  ///< colour is a random blend of the two
    /// Directions: within this angle (degrees) of the emitter's up axis; 180 is every way.
    float coneAngle = 30.0f;
    /// Particles start anywhere within this distance of the emitter.
    float radius = 0.0f;
    glm::vec3 gravity{0.0f};  ///< units per second², world (or canvas) axes
    /// Fraction of the speed lost per second (air drag).
    float damping = 0.0f;
    /// Size multiplier reached at the end of a particle's life (linear from 1).
    float endSizeScale = 1.0f;
    /// Fade alpha out over the last part of the life.
    bool fadeOut = true;
    Shape shape = Shape::Dot;
    /// 0: seed from the object's id.
    std::uint32_t seed = 0;

    struct Particle {
        glm::vec3 position;
        glm::vec3 velocity;
        glm::vec4 colour;
        float size;
        float age;
        float lifetime;
    };

    const char* TypeName() const override { return "ParticleSystem"; }

    /// Starts emitting from the beginning (a play while playing restarts the emission; the
    /// particles already flying go on).
    void Play();
    /// Stops emitting; flying particles live out their lives unless `clear`.
    void Stop(bool clear = false);
    void Clear() { particles_.clear(); }
    /// Emits `count` particles now, playing or not.
    void Emit(int count);
    /// Emitting, or not yet done with its duration; false after Stop.
    bool isPlaying() const { return playing_; }
    /// Playing or with particles still flying.
    bool IsAlive() const { return playing_ || !particles_.empty(); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }
    /// Simulating in a canvas (true) or in the world.
    bool inCanvas() const;

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    /// Drawing, called by UiSystem.
    void PopulateCanvas(UiDrawContext& context, float alpha) const;
    void PopulateWorld(DrawList& list, glm::vec3 cameraRight, glm::vec3 cameraUp) const;

    /// The alpha-only sprite of a shape (white, coverage in alpha), built once.
    static const TexturePtr& ShapeTexture(Shape shape);

  private:
    void Seed();
    float Range(glm::vec2 r);
    glm::vec3 Direction(glm::vec3 up, glm::vec3 right, glm::vec3 forward);
    // Emitter origin and axes in simulation space.
    void EmitterFrame(glm::vec3& origin, glm::vec3& up, glm::vec3& right, glm::vec3& forward) const;

    std::vector<Particle> particles_;
    std::mt19937 rng_;
    bool seeded_ = false;
    bool playing_ = false;
    float elapsed_ = 0.0f;
    float emitDebt_ = 0.0f;
};

}  // namespace platform
