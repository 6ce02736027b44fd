#pragma once
// The drawing facility of a frame. The runtime calls Render last in every frame (see
// runtime.h); a renderer draws the world through Camera::Main, then the draw list's world
// text and overlay, and clears the draw list.
//
// Two kinds: NullRenderer for headless runs (draws nothing, leaves runtime().screen() as the
// app set it, so camera math keeps working) and GlRenderer (gl_renderer.h) with a window.
#include <cstdint>
#include <string>

#include "platform/runtime/subsystem.h"

namespace platform {

/// What the last frame cost, for tests and the frame-rate display.
struct RenderStats {
    std::uint64_t frames = 0;  ///< frames rendered so far
    int drawCalls = 0;
    int triangles = 0;
    bool shadowPass = false;  ///< the shadow map was drawn this frame
};

class Renderer : public Subsystem {
  public:
    /// Draws the frame and clears runtime().drawList().
    void Render(Runtime& runtime) override = 0;
    /// True when nothing is shown (no window, no pixels).
    virtual bool headless() const = 0;
    /// Writes the last frame drawn to a PNG file. False (and a log line) when there is no
    /// frame to write or the file cannot be written.
    virtual bool Screenshot(const std::string& path) = 0;
    virtual void SetFullscreen(bool) {}
    virtual bool fullscreen() const { return false; }
    void ToggleFullscreen() { SetFullscreen(!fullscreen()); }
    const RenderStats& stats() const { return stats_; }

  protected:
    RenderStats stats_;
};

class NullRenderer final : public Renderer {
  public:
    void Render(Runtime& runtime) override;
    bool headless() const override { return true; }
    bool Screenshot(const std::string& path) override;
};

}  // namespace platform
