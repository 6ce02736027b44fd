#pragma once
// The windowed renderer: a Window (platform/window) with an OpenGL 3.3 core, OpenGL ES 3.0
// or WebGL 2 context, lit and shadowed meshes, world text and the screen overlay.
//
// Frame (Render): the shadow map of the light (when it casts shadows and the tier and the
// shadows switch allow), the scene through Camera::Main into the scene target (opaque, then
// transparent back to front), the draw list's world text (depth tested), a vignette, then
// Low stretches its smaller scene target over a full-size frame target; the overlay (pixels,
// top left origin, batches in order) goes on the frame; then present: High resolves its
// multisampled target and copies that to the window, Medium and Low copy their single-
// sampled frame straight there. The frame is kept, so Screenshot writes the last frame drawn
// at any time. Without keepFrame (the game's own window) Medium draws the scene into the
// window's framebuffer and Low stretches its scene there: no frame target, no copy, and
// Screenshot writes the next frame instead, read back just before its swap. Mipmaps are averaged on
// the CPU at upload (glGenerateMipmap draws on a software rasteriser, which first compiles what it
// draws with).
//
// Quality (quality.h, where the tiers' policy lives): fixed with SetQuality, or automatic
// (SetAutoQuality): it starts at AutoStartTier (Medium on a software rasteriser, High
// otherwise) and steps down a tier when frames have stayed over budget for a second
// (QualityGovernor). Shader programs are built when a tier first needs them.
//
// Window events belong to the input module, which pumps the window's. This renderer re-reads
// the drawable size at BeginFrame and Render (and on OnResize) and writes it, with the
// high-DPI scale, to runtime().screen(). One GlRenderer at a time (it owns the GL
// context); create, use and destroy it on the main thread.
//
// Runs headless under SDL_VIDEODRIVER=offscreen (EGL on a software rasteriser).
#include <filesystem>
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
    Quality quality = Quality::High;
    /// Choose the tier by the rasteriser and step down when frames run slow (`quality`
    /// is then ignored).
    bool autoQuality = false;
    /// Keep every finished frame in a target of its own, so that ReadFrame and Screenshot
    /// give the last frame at any time (tests, the driver, --screenshot). Off, Medium and
    /// Low draw straight into the window: one full-screen copy and one target less per
    /// frame, and a screenshot is then the next frame, read back before it is shown.
    bool keepFrame = true;
    /// Leave out a frame that would show the picture the window already shows (see
    /// RenderStats::unchanged): a player's window, where a still screen then costs nothing.
    /// Off, every frame is drawn (tests, benchmarks, kept frames).
    bool skipUnchanged = false;
    /// Where linked programs are kept as the driver's binaries for the next start (the
    /// player's data directory); empty: every start compiles them.
    std::filesystem::path programCache;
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
    void SetQuality(Quality quality) override;

    /// Picks the starting tier by the rasteriser and steps down when frames stay slow.
    void SetAutoQuality();
    bool autoQuality() const;
    /// The GL renderer string names a software rasteriser.
    bool softwareRasteriser() const;

    /// Re-reads the drawable size now (after a resize the input module has seen).
    void OnResize();
    /// Resizes the window (points); the next frame draws at the new drawable size.
    void SetWindowSize(int width, int height);
    /// The last frame drawn as RGBA rows top to bottom (alpha 255); false before the first
    /// and when frames are not kept (drawn straight into the window).
    bool ReadFrame(Texture& out);
    /// A frame drawn straight into the window is not kept (see WindowOptions::keepFrame).
    bool drawsIntoWindow() const;
    /// Waits until the GL has finished every command (benchmarks, screenshots).
    void Finish();

    Window* window() const;
    std::string glVersion() const;   ///< as the driver reports it
    std::string glRenderer() const;  ///< the rasteriser's name, as the driver reports it
    bool isEs() const;               ///< an OpenGL ES context
    int msaaSamples() const;         ///< samples of the scene target (0: none)
    /// Programs given back from WindowOptions::programCache, and written there, so far.
    int programsLoaded() const;
    int programsStored() const;

  private:
    struct Impl;
    explicit GlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
