#pragma once
// The drawing facility of a frame. The runtime calls Render last in every frame (see
// runtime.h); a renderer draws the world through Camera::Main, then the draw list's world
// text and overlay, and clears the draw list.
//
// Two kinds: NullRenderer for headless runs (draws nothing, leaves runtime().screen() as the
// app set it, so camera math keeps working) and GlRenderer (gl_renderer.h) with a window.
#include <cstdint>
#include <string>

#include "platform/render/quality.h"
#include "platform/runtime/subsystem.h"

namespace platform {

/// What the last frame cost, for tests and the frame-rate display.
struct RenderStats {
    std::uint64_t frames = 0;  ///< frames rendered so far
    int drawCalls = 0;
    int triangles = 0;
    bool shadowPass = false;    ///< the shadow map was drawn this frame
    float frameSeconds = 0.0f;  ///< wall time since the previous Render (0 at the first)
    /// The frame was the picture already shown, so nothing was drawn (a player's window only:
    /// see GlRenderer). A loop may then wait for input instead of drawing the next one.
    bool unchanged = false;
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
