// The desktop window: SDL with an OpenGL 3.3 core (or ES 3.0) context, loaded by libepoxy.
// Runs headless under SDL_VIDEODRIVER=offscreen (EGL on a software rasteriser).
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// SDL's names for the keys the game binds, as Input::DeviceKey takes them.
std::string KeyName(const SDL_Keysym& key) {
    // Matched by scancode, the key's physical place, so the key left of 1 on a US board gives "`"
    // under any layout.
    switch (key.scancode) {
        case SDL_SCANCODE_ESCAPE:
            return "Escape";
        case SDL_SCANCODE_AC_BACK:
            return "Back";
        case SDL_SCANCODE_GRAVE:
            return "`";
        default:
            break;
    }
    // The F1 to F12 scancodes are consecutive, so the distance from F1 gives the number: F5 lies 4
    // after F1, and 4 + 1 makes "F5".
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12)
        return "F" + std::to_string(key.scancode - SDL_SCANCODE_F1 + 1);
    // All other keys go by the keysym, which follows the user's layout. SDL gives an empty name
    // for a key it has none for.
    const char* name = SDL_GetKeyName(key.sym);
    return name ? name : "";
}

class SdlWindow final : public Window {
  public:
    // The context goes before the window it was made for. Both handles are null after a failed
    // Open, so this also works on a window that never opened. The last call balances the
    // SDL_InitSubSystem in Window::Open.
    ~SdlWindow() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // GlApi::Desktop tries only the first attempt, GlApi::Es only the second, and any other value
    // tries both in that order. A failed OpenContext leaves both handles null, so the second
    // attempt starts from nothing.
    bool Open(const WindowSettings& settings) {
        // Stored first, because OpenContext reads the title, size, depth and fullscreen choice
        // from the member.
        settings_ = settings;
        // Desktop GL first; ES 3.0 is the same feature set for drivers that only offer that.
        bool open = false;
        if (settings.api != GlApi::Es) open = OpenContext(false);
        if (!open && settings.api != GlApi::Desktop) open = OpenContext(true);
        if (!open) return false;
        // The swap interval belongs to the current context, so this has to follow a successful
        // OpenContext.
        SDL_GL_SetSwapInterval(settings.vsync ? 1 : 0);  // may be refused; nothing depends on it
        // The window was already created in this mode; the flag records it so that SetFullscreen
        // can tell a real change from a repeat.
        fullscreen_ = settings.fullscreen;
        return true;
    }

    void PumpEvents(Input& input) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Translate(e, input);
    }

    // Asked of SDL on each call instead of cached, so a resize or a move to another display needs
    // no bookkeeping.
    int drawableWidth() const override { return Drawable().first; }
    int drawableHeight() const override { return Drawable().second; }
    // Drawable pixels per window point, measured across the width: 2560 pixels over 1280 points
    // give 2.0. A window without width gives 1.0 instead of a division by zero.
    float pixelRatio() const override {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        return ww > 0 ? static_cast<float>(Drawable().first) / static_cast<float>(ww) : 1.0f;
    }
    void Swap() override { SDL_GL_SwapWindow(window_); }

    // Asking for the current mode succeeds without touching SDL. On a refusal fullscreen_ keeps
    // its old value, so it still matches the window.
    bool SetFullscreen(bool on) override {
        if (on == fullscreen_) return true;
        // The desktop kind of fullscreen covers the screen at its present resolution and changes
        // no display mode; 0 goes back to a normal window.
        if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            log::Warning(std::string("Fullscreen switch refused: ") + SDL_GetError());
            return false;
        }
        fullscreen_ = on;
        return true;
    }
    bool fullscreen() const override { return fullscreen_; }
    // The size is in window points, not drawable pixels; a zero or negative side leaves the window
    // as it is.
    void SetSize(int width, int height) override {
        if (width > 0 && height > 0) SDL_SetWindowSize(window_, width, height);
    }
    // Seconds from an arbitrary start, so only differences mean something. Both counters become
    // double before the division, which keeps the fraction of a second.
    double Now() const override {
        return static_cast<double>(SDL_GetPerformanceCounter()) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }
    bool isEs() const override { return es_; }

    void RunLoop(std::function<double(double)> frame) override {
        // The fixed physics step inside the runtime keeps the simulation the same as headless
        // whatever the pace.
        double last = Now();
        for (;;) {
            const double start = Now();
            const double delta = start - last;
            last = start;
            const double idle = frame(delta);
            if (idle < 0.0) break;
            // One refresh after this frame began, the next may start. With vsync the swap has
            // already waited most of it; without (a virtual display) this is the cap.
            const double next = start + RefreshPeriod();
            if (idle > 0.0 && WaitForEvent(start + std::max(idle, RefreshPeriod()))) {
                // Input woke the loop: answer it on the next refresh, not sooner, so a stream
                // of mouse motion cannot drive frames faster than the display.
                SleepUntil(next);
            } else if (idle == 0.0) {
                SleepUntil(next);
            }
        }
    }
    bool TakeRedraw() override { return std::exchange(redraw_, false); }

  private:
    // Seconds per refresh of the display the window is on; 60 Hz when it does not say.
    double RefreshPeriod() {
        const double now = Now();
        if (now - refreshCheckedAt_ > 1.0 || refreshPeriod_ <= 0.0) {
            refreshCheckedAt_ = now;
            SDL_DisplayMode mode;
            const int hz = SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
            refreshPeriod_ = 1.0 / (hz >= 24 && hz <= 500 ? hz : 60);
        }
        return refreshPeriod_;
    }

    void SleepUntil(double until) const {
        const double left = until - Now();
        if (left > 0.0005) SDL_Delay(static_cast<Uint32>(left * 1000.0));
    }

    // Sleeps until an event is waiting (true; it stays queued for PumpEvents) or `until`.
    bool WaitForEvent(double until) const {
        for (;;) {
            if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
                return true;
            const double left = until - Now();
            if (left <= 0.0) return false;
            const int ms = std::max(1, static_cast<int>(left * 1000.0));
            if (SDL_WaitEventTimeout(nullptr, ms)) return true;
        }
    }

    std::pair<int, int> Drawable() const {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {w, h};
    }

    // Makes window and context together, since SDL needs the GL attributes before SDL_CreateWindow
    // to choose a fitting pixel format. That is why a failed attempt destroys the window too
    // instead of reusing it for the other API.
    bool OpenContext(bool wantEs) {
        // Clears what an earlier failed attempt asked for.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            wantEs ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, wantEs ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Depth only when the renderer draws the scene straight into the window.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, std::max(settings_.depthBits, 0));
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, std::max(settings_.width, 1),
                                   std::max(settings_.height, 1), flags);
        if (!window_) {
            log::Warning(std::string("No window: ") + SDL_GetError());
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            log::Warning(std::string(wantEs ? "No OpenGL ES 3.0 context: "
                                            : "No OpenGL 3.3 core context: ") +
                         SDL_GetError());
            SDL_DestroyWindow(window_);
            window_ = nullptr;
            return false;
        }
        SDL_GL_MakeCurrent(window_, context_);
        // Reports what the driver really gave, not what was asked for. Epoxy reads this from the
        // current context, so SDL_GL_MakeCurrent must come first.
        es_ = !epoxy_is_desktop_gl();
        int v = epoxy_gl_version();
        // Epoxy's version is ten times the major number plus the minor: ES 3.0 gives 30 and
        // passes, desktop 3.2 gives 32 and is refused.
        if (v < 30 || (!es_ && v < 33)) {
            log::Warning("GL context too old (version " + std::to_string(v) + ")");
            SDL_GL_DeleteContext(context_);
            // Nulled so that neither the destructor nor the next attempt meets a handle already
            // freed.
            context_ = nullptr;
            SDL_DestroyWindow(window_);
            window_ = nullptr;
            return false;
        }
        return true;
    }

    void Translate(const SDL_Event& e, Input& input) {
        // Mouse coordinates come in window points; on a high-DPI display the drawable has
        // more pixels than the window has points.
        auto mouseToPixels = [&](int x, int y) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            auto [dw, dh] = Drawable();
            float sx = ww > 0 ? static_cast<float>(dw) / ww : 1.0f;
            float sy = wh > 0 ? static_cast<float>(dh) / wh : 1.0f;
            return glm::vec2(x * sx, y * sy);
        };
        // Touch coordinates are normalised to 0..1 over the window.
        auto touchToPixels = [&](float x, float y) {
            auto [dw, dh] = Drawable();
            return glm::vec2(x * dw, y * dh);
        };
        using Device = Input::Device;
        switch (e.type) {
            case SDL_QUIT:
            case SDL_APP_TERMINATING:
                input.RequestQuit();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    auto [w, h] = Drawable();
                    input.DeviceResize(w, h);
                }
                // What the window showed may be gone: the next frame is drawn whatever it is.
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SHOWN ||
                    e.window.event == SDL_WINDOWEVENT_RESTORED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    redraw_ = true;
                break;
            case SDL_KEYDOWN:
                if (!e.key.repeat) input.DeviceKey(KeyName(e.key.keysym));
                break;
            // SDL echoes touches as mouse events (which == SDL_TOUCH_MOUSEID) and mouse
            // clicks as touches (touchId == SDL_MOUSE_TOUCHID); only the originals count, or
            // one tap would press twice.
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;
                input.DevicePointerDown(mouseToPixels(e.button.x, e.button.y), Device::Mouse);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;
                input.DevicePointerUp(mouseToPixels(e.button.x, e.button.y), Device::Mouse);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                input.DevicePointerMove(mouseToPixels(e.motion.x, e.motion.y), Device::Mouse);
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: {
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
                glm::vec2 at = touchToPixels(e.tfinger.x, e.tfinger.y);
                auto finger = static_cast<long long>(e.tfinger.fingerId);
                if (e.type == SDL_FINGERDOWN)
                    input.DevicePointerDown(at, Device::Touch, finger);
                else if (e.type == SDL_FINGERUP)
                    input.DevicePointerUp(at, Device::Touch, finger);
                else
                    input.DevicePointerMove(at, Device::Touch, finger);
                break;
            }
            default:
                break;
        }
    }

    WindowSettings settings_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool es_ = false;
    bool fullscreen_ = false;
    bool redraw_ = false;
    double refreshPeriod_ = 0.0;
    double refreshCheckedAt_ = 0.0;
};

}  // namespace

// The subsystem is started before the object exists because the destructor stops it
// unconditionally; when the start fails there is no object and nothing to undo.
std::unique_ptr<Window> Window::Open(const WindowSettings& settings) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log::Warning(std::string("No video: ") + SDL_GetError());
        return nullptr;
    }
    auto window = std::make_unique<SdlWindow>();
    if (!window->Open(settings)) return nullptr;  // its destructor undoes the SDL init
    return window;
}

}  // namespace platform
