#pragma once
// The windowed renderer: a Window (platform/window) with an OpenGL 3.3 core, OpenGL ES 3.0
// or WebGL 2 context, lit and shadowed meshes, world text and the screen overlay.
//
// Frame (Render): the shadow map of the light (when it casts shadows), the scene through
// Camera::Main into a multisampled target (opaque, then transparent back to front), the
// draw list's world text (depth tested), a vignette, the overlay (pixels, top left origin,
// batches in order), then resolve and swap. The resolved frame is kept, so Screenshot
// writes the last frame drawn at any time.
//
// Window events belong to the input module, which pumps the window's. This renderer re-reads
// the drawable size at BeginFrame and Render (and on OnResize) and writes it, with the
// high-DPI scale, to runtime().screen(). One GlRenderer at a time (it owns the GL
// context); create, use and destroy it on the main thread.
//
// Runs headless under SDL_VIDEODRIVER=offscreen (EGL on a software rasteriser).
#include <memory>
#include <string>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/window/window.h"

namespace platform {

struct WindowOptions {
    std::string title = "Pawnflick";
    int width = 1280;  ///< window size in points (drawable pixels may be more on high DPI)
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    /// Multisampling of the scene target; falls back to fewer (or none) where unsupported.
    int msaaSamples = 4;
    int shadowMapSize = 2048;
    GlApi api = GlApi::Auto;
};

class GlRenderer final : public Renderer {
  public:
    /// Opens the window and the GL context; null (with a log line saying why) when there is
    /// no video device or no usable GL context.
    static std::unique_ptr<GlRenderer> Create(const WindowOptions& options = {});
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    void BeginFrame(Runtime& runtime) override;
    void Render(Runtime& runtime) override;
    bool headless() const override { return false; }
    bool Screenshot(const std::string& path) override;
    void SetFullscreen(bool on) override;
    bool fullscreen() const override;

    /// Re-reads the drawable size now (after a resize the input module has seen).
    void OnResize();
    /// Resizes the window (points); the next frame draws at the new drawable size.
    void SetWindowSize(int width, int height);
    /// The last frame drawn as RGBA rows top to bottom (alpha 255); false before the first.
    bool ReadFrame(Texture& out);
    /// Waits until the GL has finished every command (benchmarks, screenshots).
    void Finish();

    Window* window() const;
    std::string glVersion() const;  ///< as the driver reports it
    bool isEs() const;              ///< an OpenGL ES context
    int msaaSamples() const;        ///< samples of the scene target (0: none)

  private:
    struct Impl;
    explicit GlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
