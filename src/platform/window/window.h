#pragma once
// The window the game draws into, with its GL context, its events and its clock.
//
// One interface, one backend per build: SDL on the desktop (window_sdl.cpp) and the page's
// canvas in a browser (window_html5.cpp); CMake compiles exactly one of them. The renderer,
// the input module and the app see only this header, so nothing above platform/ knows which.
//
// Events: PumpEvents hands what arrived since the last call to Input's device feed
// (pointer in drawable pixels, back key, keys, resize, quit). The runtime calls it at the
// start of a frame through Input, so a whole frame sees one pointer state.
//
// The loop: RunLoop(frame) calls `frame(delta)` once per frame until it says stop. Frames
// come at the display's pace: vsync where the window has it, else no faster than the
// display's refresh (60 Hz when the display does not say). A frame that answers "idle for up
// to S seconds" (nothing moves, nothing was drawn) lets the loop sleep until input arrives or
// S seconds pass, whichever is first; input during the sleep starts a frame at once (on the
// next refresh). On the desktop RunLoop blocks; in a browser it registers the frame with the
// page's animation frame and returns at once — the page owns the loop there, so code after
// RunLoop must not expect the game to have ended.
//
// One window at a time; main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/input/event_source.h"

namespace platform {

class Input;

/// Which flavour of GL context to ask for.
enum class GlApi {
    Auto,     ///< desktop 3.3 core, else ES 3.0
    Desktop,  ///< desktop 3.3 core only
    Es,       ///< ES 3.0 only (what phones and browsers give; checks the shader subset)
};

struct WindowSettings {
    std::string title = "Pawnflick";
    int width = 1280;  ///< size in points (drawable pixels may be more on high DPI)
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    GlApi api = GlApi::Auto;
    /// Depth bits of the window's own framebuffer (0: none, for a renderer that draws into
    /// targets of its own and only shows the result here).
    int depthBits = 0;
};

class Window : public EventSource {
  public:
    /// Opens the window with a current GL context (3.3 core or ES 3.0 as `settings.api` allows);
    /// null, with a log line saying why, when there is no display or no usable context.
    static std::unique_ptr<Window> Open(const WindowSettings& settings);
    virtual ~Window() = default;

    /// Feeds the events that arrived since the last call into `input`.
    void PumpEvents(Input& input) override = 0;
    /// The size of the GL drawable in pixels.
    virtual int drawableWidth() const = 0;
    virtual int drawableHeight() const = 0;
    /// Drawable pixels per window point (1 on ordinary displays, 2 or 3 on phones).
    virtual float pixelRatio() const = 0;
    /// Shows the frame drawn into the default framebuffer.
    virtual void Swap() = 0;
    /// False (logged) when the display refuses the switch.
    virtual bool SetFullscreen(bool on) = 0;
    virtual bool fullscreen() const = 0;
    /// Resizes the window (points); a page's canvas follows the page instead and ignores it.
    virtual void SetSize(int width, int height) = 0;
    /// Seconds on a monotonic clock; only differences mean anything.
    virtual double Now() const = 0;
    /// True for an OpenGL ES (or WebGL 2) context.
    virtual bool isEs() const = 0;
    /// True once after the window lost what it showed (uncovered, restored, resized): the
    /// next frame must be drawn even when it is the same picture.
    virtual bool TakeRedraw() { return false; }
    /// What a frame tells the loop: kStop ends it, kBusy asks for the next frame at the
    /// display's pace, a positive number is how long the next frame may wait for input.
    static constexpr double kStop = -1.0;
    static constexpr double kBusy = 0.0;
    /// Calls `frame(deltaSeconds)` until it answers kStop (see the file comment: blocking on
    /// the desktop, returns at once in a browser).
    virtual void RunLoop(std::function<double(double delta)> frame) = 0;
};

}  // namespace platform
