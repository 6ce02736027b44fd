#pragma once
// The drawing facility of a frame. The runtime calls Render last in every frame (see
// runtime.h); a renderer draws the world through Camera::Main, then the draw list's world
// text and overlay, and clears the draw list.
//
// Two kinds: NullRenderer for headless runs (draws nothing, leaves runtime().screen() as the
// app set it, so camera math keeps working) and GlRenderer (gl_renderer.h) with a window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/subsystem.h"

namespace platform {

/// How much the renderer spends on a frame. Tiers change pixels only: what is simulated,
/// laid out and hit-tested is the same in every tier (and headless).
///   High    4x multisampling, soft shadows (nine filtered taps), resolve then present.
///   Medium  no multisampling, hard-edged shadows from one filtered compare, the frame
///           copied straight to the window.
///   Low     as medium without any shadow pass, and the table drawn at 0.6 of the window's
///           width and height, stretched over it (the overlay stays full size); surfaces keep
///           their lighting and texture.
enum class Quality { Low, Medium, High };
const char* QualityName(Quality quality);  ///< "low", "medium", "high"
std::optional<Quality> ParseQuality(std::string_view name);

/// Automatic quality: one tier down once frames have stayed over budget for a second. A
/// single long frame (a scene load, a stall) cannot do it alone: it takes at least
/// kMinFrames slow frames in a row as well.
class QualityGovernor {
  public:
    /// Frames slower than this (wall seconds, whole frame) count as over budget: a 60 Hz
    /// frame with the slack a vsynced loop jitters by.
    static constexpr double kFrameBudget = 1.0 / 55.0;
    static constexpr double kPatience = 1.0;  ///< seconds of slow frames before a step
    static constexpr int kMinFrames = 10;
    /// Notes a frame of `seconds` drawn at `current`; returns the tier to step down to when
    /// it is time (never below Low).
    std::optional<Quality> Observe(Quality current, double seconds);
    void Reset() { overSeconds_ = 0.0, overFrames_ = 0; }

  private:
    double overSeconds_ = 0.0;
    int overFrames_ = 0;
};

/// What the last frame cost, for tests and the frame-rate display.
struct RenderStats {
    std::uint64_t frames = 0;  ///< frames rendered so far
    int drawCalls = 0;
    int triangles = 0;
    bool shadowPass = false;    ///< the shadow map was drawn this frame
    float frameSeconds = 0.0f;  ///< wall time since the previous Render (0 at the first)
};

class Renderer : public Subsystem {
  public:
    /// Draws the frame and clears runtime().drawList().
    void Render(Runtime& runtime) override = 0;
    /// True when nothing is shown (no window, no pixels).
    virtual bool headless() const = 0;
    /// Writes the last frame drawn to a PNG file. False (and a log line) when there is no
    /// frame to write or the file cannot be written. A renderer that does not keep its
    /// frames (GlRenderer without keepFrame) writes the next frame instead and says so.
    virtual bool Screenshot(const std::string& path) = 0;
    virtual void SetFullscreen(bool) {}
    virtual bool fullscreen() const { return false; }
    void ToggleFullscreen() { SetFullscreen(!fullscreen()); }
    const RenderStats& stats() const { return stats_; }

    /// The shadows switch (the player's shadows setting): off, no light casts shadows, in
    /// any tier; on, lights cast shadows where the tier draws them (not on Low) and where
    /// the light's own `shadows` flag allows. On at first. Takes effect at the next frame.
    void SetShadowsEnabled(bool on) { shadowsEnabled_ = on; }
    bool shadowsEnabled() const { return shadowsEnabled_; }

    /// The quality tier; a fixed choice ends automatic stepping (see GlRenderer).
    virtual void SetQuality(Quality quality) { quality_ = quality; }
    Quality quality() const { return quality_; }

  protected:
    RenderStats stats_;
    Quality quality_ = Quality::High;
    bool shadowsEnabled_ = true;
};

class NullRenderer final : public Renderer {
  public:
    void Render(Runtime& runtime) override;
    bool headless() const override { return true; }
    bool Screenshot(const std::string& path) override;
};

}  // namespace platform
