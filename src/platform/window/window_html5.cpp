// The browser window: the page's canvas "#canvas" with a WebGL 2 context, its touch, mouse,
// keyboard, resize and visibility events from emscripten's html5.h, and the page's animation
// frame as the loop.
//
// The page fills the screen (web/shell.html sizes the canvas by CSS); the drawable follows
// the canvas's CSS size times the device pixel ratio, so a phone draws at its real pixels.
// Events arrive from the browser between frames; they wait here until the frame's
// PumpEvents hands them to Input, like the desktop's event queue.
#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/web/persist.h"
#include "platform/window/window.h"

namespace platform {
namespace {

constexpr const char* kCanvas = "#canvas";

class Html5Window final : public Window {
  public:
    ~Html5Window() override {
        emscripten_html5_remove_all_event_listeners();
        if (context_ > 0) emscripten_webgl_destroy_context(context_);
    }

    bool Open(const WindowSettings& settings) {
        if (settings.api == GlApi::Desktop) {
            log::Warning("No desktop GL in a browser (WebGL 2 is the ES 3.0 kind)");
            return false;
        }
        EmscriptenWebGLContextAttributes attrs;
        emscripten_webgl_init_context_attributes(&attrs);
        attrs.majorVersion = 2;
        attrs.minorVersion = 0;
        attrs.alpha = false;
        // Depth only when the renderer draws the scene straight into the canvas; otherwise it
        // draws into targets of its own and the canvas only shows the result.
        attrs.depth = settings.depthBits > 0;
        attrs.stencil = false;
        attrs.antialias = false;
        attrs.premultipliedAlpha = false;
        attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
        context_ = emscripten_webgl_create_context(kCanvas, &attrs);
        if (context_ <= 0) {
            log::Warning("No WebGL 2 context on " + std::string(kCanvas) + " (error " +
                         std::to_string(static_cast<long>(context_)) + ")");
            return false;
        }
        emscripten_webgl_make_context_current(context_);
        FitCanvas();

        emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, false, OnResize);
        emscripten_set_touchstart_callback(kCanvas, this, true, OnTouch);
        emscripten_set_touchmove_callback(kCanvas, this, true, OnTouch);
        emscripten_set_touchend_callback(kCanvas, this, true, OnTouch);
        emscripten_set_touchcancel_callback(kCanvas, this, true, OnTouch);
        emscripten_set_mousedown_callback(kCanvas, this, true, OnMouse);
        emscripten_set_mousemove_callback(kCanvas, this, true, OnMouse);
        emscripten_set_mouseup_callback(kCanvas, this, true, OnMouse);
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnKey);
        emscripten_set_visibilitychange_callback(this, false, OnVisibility);
        return true;
    }

    void PumpEvents(Input& input) override {
        for (const Pending& e : pending_) {
            switch (e.kind) {
                case Pending::Down:
                    input.DevicePointerDown(e.at, e.device, e.finger);
                    break;
                case Pending::Move:
                    input.DevicePointerMove(e.at, e.device, e.finger);
                    break;
                case Pending::Up:
                    input.DevicePointerUp(e.at, e.device, e.finger);
                    break;
                case Pending::Key:
                    input.DeviceKey(e.key);
                    break;
                case Pending::Resize:
                    input.DeviceResize(width_, height_);
                    break;
            }
        }
        pending_.clear();
    }

    int drawableWidth() const override { return width_; }
    int drawableHeight() const override { return height_; }
    float pixelRatio() const override { return ratio_; }
    void Swap() override {}  // the page shows the frame when the animation frame returns

    bool SetFullscreen(bool on) override {
        // Browsers grant it only inside a tap or a key press; outside one it is refused.
        EMSCRIPTEN_RESULT r =
            on ? emscripten_request_fullscreen(kCanvas, false) : emscripten_exit_fullscreen();
        if (r != EMSCRIPTEN_RESULT_SUCCESS && r != EMSCRIPTEN_RESULT_DEFERRED) {
            log::Warning("Fullscreen switch refused by the browser");
            return false;
        }
        fullscreen_ = on;
        return true;
    }
    bool fullscreen() const override { return fullscreen_; }
    void SetSize(int, int) override {}  // the canvas follows the page
    double Now() const override { return emscripten_get_now() / 1000.0; }
    bool isEs() const override { return true; }

    void RunLoop(std::function<double(double)> frame) override {
        frame_ = std::move(frame);
        last_ = Now();
        // 0 fps: the browser's animation frame paces the loop. The last argument makes this
        // call not return (it unwinds to the browser), so what main() holds stays alive.
        emscripten_set_main_loop_arg(Tick, this, 0, 1);
    }
    bool TakeRedraw() override { return std::exchange(redraw_, false); }

  private:
    struct Pending {
        enum Kind { Down, Move, Up, Key, Resize } kind;
        glm::vec2 at{0.0f};
        Input::Device device = Input::Device::Touch;
        long long finger = 0;
        std::string key;
    };

    static void Tick(void* self) {
        auto* w = static_cast<Html5Window*>(self);
        double now = w->Now();
        double delta = w->hidden_ ? 0.0 : now - w->last_;
        w->last_ = now;
        const double idle = w->frame_(delta);
        if (idle < 0.0) {
            emscripten_cancel_main_loop();
            return;
        }
        // Nothing moves: no animation frames (and no work) until input comes or the wait
        // is over. The page keeps showing the last frame drawn.
        if (idle > 0.0) w->Sleep(idle);
        // For the page's tests: when each frame ran (page milliseconds) and whether it slept.
        EM_ASM(
            {
                if (Module.pawnflickFrameDone) Module.pawnflickFrameDone($0, $1, $2);
            },
            now * 1000.0, w->Now() * 1000.0, idle > 0.0);
        if (!w->shown_) {
            // The page keeps its loading screen until there is a frame to show.
            w->shown_ = true;
            EM_ASM({
                if (Module.pawnflickFirstFrame) Module.pawnflickFirstFrame();
            });
        }
    }

    void Sleep(double seconds) {
        if (sleeping_) return;
        sleeping_ = true;
        emscripten_pause_main_loop();
        timer_ = emscripten_set_timeout(OnWakeTimer, seconds * 1000.0, this);
    }
    // Input, a resize or the page shown again: frames run again from the next refresh.
    void Wake() {
        if (!sleeping_ || hidden_) return;
        sleeping_ = false;
        emscripten_clear_timeout(timer_);
        emscripten_resume_main_loop();
    }
    static void OnWakeTimer(void* self) {
        auto* w = static_cast<Html5Window*>(self);
        if (!w->sleeping_ || w->hidden_) return;
        w->sleeping_ = false;
        emscripten_resume_main_loop();
    }
    // Every event that reaches the game wakes a sleeping loop to answer it.
    void Queue(Pending e) {
        pending_.push_back(std::move(e));
        Wake();
    }

    // The canvas's CSS size times the device pixel ratio is the drawable.
    void FitCanvas() {
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
        ratio_ = static_cast<float>(emscripten_get_device_pixel_ratio());
        if (ratio_ <= 0.0f) ratio_ = 1.0f;
        width_ = std::max(1, static_cast<int>(std::lround(cssW * ratio_)));
        height_ = std::max(1, static_cast<int>(std::lround(cssH * ratio_)));
        emscripten_set_canvas_element_size(kCanvas, width_, height_);
    }

    glm::vec2 ToPixels(long cssX, long cssY) const {
        return {static_cast<float>(cssX) * ratio_, static_cast<float>(cssY) * ratio_};
    }

    static EM_BOOL OnResize(int, const EmscriptenUiEvent*, void* self) {
        auto* w = static_cast<Html5Window*>(self);
        w->FitCanvas();
        w->redraw_ = true;
        w->Queue({Pending::Resize});
        return false;
    }

    static EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* self) {
        auto* w = static_cast<Html5Window*>(self);
        Pending::Kind kind = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? Pending::Down
                             : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? Pending::Move
                                                                  : Pending::Up;
        for (int i = 0; i < e->numTouches; ++i) {
            const EmscriptenTouchPoint& t = e->touches[i];
            if (!t.isChanged) continue;
            w->Queue({kind, w->ToPixels(t.targetX, t.targetY), Input::Device::Touch,
                      static_cast<long long>(t.identifier)});
        }
        // Handled: no page scroll or zoom, and no mouse events made up from the touch.
        return true;
    }

    static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* self) {
        auto* w = static_cast<Html5Window*>(self);
        if (type != EMSCRIPTEN_EVENT_MOUSEMOVE && e->button != 0) return false;
        Pending::Kind kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN   ? Pending::Down
                             : type == EMSCRIPTEN_EVENT_MOUSEMOVE ? Pending::Move
                                                                  : Pending::Up;
        w->Queue({kind, w->ToPixels(e->targetX, e->targetY), Input::Device::Mouse});
        return true;
    }

    static EM_BOOL OnKey(int, const EmscriptenKeyboardEvent* e, void* self) {
        auto* w = static_cast<Html5Window*>(self);
        if (e->repeat) return false;
        std::string name = e->key;
        w->Queue({Pending::Key, {}, Input::Device::Mouse, 0, name});
        // The back key is the game's; every other key keeps its meaning in the browser.
        return name == "Escape";
    }

    static EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
        auto* w = static_cast<Html5Window*>(self);
        if (w->hidden_ == static_cast<bool>(e->hidden)) return false;
        w->hidden_ = e->hidden;
        w->last_ = w->Now();
        if (e->hidden) {
            // A phone may close a hidden page without asking: save now. Then no frames and no
            // sound until it shows again, where it picks up as it was.
            web::FlushToBrowser();
            if (!w->sleeping_) emscripten_pause_main_loop();
            emscripten_clear_timeout(w->timer_);
            w->sleeping_ = true;
            EM_ASM({
                if (typeof AL != 'undefined' && AL.currentCtx) AL.currentCtx.audioCtx.suspend();
            });
        } else {
            EM_ASM({
                if (typeof AL != 'undefined' && AL.currentCtx) AL.currentCtx.audioCtx.resume();
            });
            w->redraw_ = true;
            w->Wake();
        }
        return false;
    }

    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_ = 0;
    std::function<double(double)> frame_;
    std::vector<Pending> pending_;
    double last_ = 0.0;
    int width_ = 1, height_ = 1;
    float ratio_ = 1.0f;
    bool fullscreen_ = false;
    bool hidden_ = false;
    bool shown_ = false;
    bool sleeping_ = false;  // the main loop is paused: idle, or the page is hidden
    bool redraw_ = false;
    long timer_ = 0;
};

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowSettings& settings) {
    auto window = std::make_unique<Html5Window>();
    if (!window->Open(settings)) return nullptr;
    return window;
}

}  // namespace platform
