#include "platform/input/input.h"

#include <SDL.h>

#include <algorithm>

#include "platform/runtime/runtime.h"

namespace platform {

void Input::BeginFrame(Runtime& runtime) {
    pressed_ = false;
    released_ = false;
    back_ = false;
    if (window_) PumpSdl(runtime);
    Apply();
    ++frame_;
}

void Input::PointerDown(float x, float y) {
    queue_.push_back({Event::Down, {x, y}, Source::Script});
}
void Input::PointerMove(float x, float y) {
    queue_.push_back({Event::Move, {x, y}, Source::Script});
}
void Input::PointerUp() {
    queue_.push_back({Event::Up, {}, Source::Script});
}
void Input::PressBack() {
    queue_.push_back({Event::Back});
}
void Input::RequestQuit() {
    queue_.push_back({Event::Quit});
}

int Input::AddResizeListener(std::function<void(int, int)> listener) {
    int token = nextListener_++;
    resizeListeners_.emplace_back(token, std::move(listener));
    return token;
}

void Input::RemoveResizeListener(int token) {
    std::erase_if(resizeListeners_, [token](const auto& p) { return p.first == token; });
}

void Input::PumpSdl(Runtime& runtime) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e, runtime);
}

void Input::Translate(const SDL_Event& e, Runtime& runtime) {
    const Screen& screen = runtime.screen();
    // Mouse coordinates come in window points; on a high-DPI display the drawable has more
    // pixels than the window has points.
    auto mouseToPixels = [&](int x, int y) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        float sx = ww > 0 ? static_cast<float>(screen.width) / ww : 1.0f;
        float sy = wh > 0 ? static_cast<float>(screen.height) / wh : 1.0f;
        return glm::vec2(x * sx, y * sy);
    };
    // Touch coordinates are normalised to 0..1 over the window.
    auto touchToPixels = [&](float x, float y) {
        return glm::vec2(x * screen.width, y * screen.height);
    };
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            queue_.push_back({Event::Quit});
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                int w = 0, h = 0;
                SDL_GetWindowSizeInPixels(window_, &w, &h);
                auto listeners = resizeListeners_;  // a listener may remove itself
                for (auto& [token, fn] : listeners) fn(w, h);
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat) break;
            if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                e.key.keysym.scancode == SDL_SCANCODE_AC_BACK)
                queue_.push_back({Event::Back});
            else if (e.key.keysym.scancode == SDL_SCANCODE_F11 && onToggleFullscreen)
                onToggleFullscreen();
            else if (e.key.keysym.scancode == SDL_SCANCODE_F12 && onScreenshot)
                onScreenshot();
            break;
        // SDL echoes touches as mouse events (which == SDL_TOUCH_MOUSEID) and mouse clicks as
        // touches (touchId == SDL_MOUSE_TOUCHID); only the originals count, or one tap would
        // press twice.
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            queue_.push_back({Event::Down, mouseToPixels(e.button.x, e.button.y), Source::Mouse});
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            queue_.push_back({Event::Up, mouseToPixels(e.button.x, e.button.y), Source::Mouse});
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            queue_.push_back({Event::Move, mouseToPixels(e.motion.x, e.motion.y), Source::Mouse});
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
            Event::Kind kind = e.type == SDL_FINGERDOWN ? Event::Down
                               : e.type == SDL_FINGERUP ? Event::Up
                                                        : Event::Move;
            queue_.push_back({kind, touchToPixels(e.tfinger.x, e.tfinger.y), Source::Touch,
                              static_cast<long long>(e.tfinger.fingerId)});
            break;
        }
        default:
            break;
    }
}

void Input::Apply() {
    int edges = 0;
    while (!queue_.empty()) {
        const Event& e = queue_.front();
        // Only the source (and finger) that pressed may move or lift the primary pointer;
        // a second finger or the mouse during a touch is ignored.
        bool ours = owner_ == Source::None || (e.source == owner_ && e.finger == finger_);
        switch (e.kind) {
            case Event::Down:
                if (held_) break;       // a second finger while one is down
                if (edges > 0) return;  // leave it for the next frame
                held_ = true;
                pressed_ = true;
                position_ = e.position;
                owner_ = e.source;
                finger_ = e.finger;
                ++edges;
                break;
            case Event::Move:
                if (!held_ || ours) position_ = e.position;
                break;
            case Event::Up:
                if (!held_ || !ours) break;
                if (edges > 0) return;
                held_ = false;
                released_ = true;
                // A scripted release lifts the pointer where the last move left it.
                if (e.source != Source::Script) position_ = e.position;
                owner_ = Source::None;
                finger_ = 0;
                ++edges;
                break;
            case Event::Back:
                back_ = true;
                break;
            case Event::Quit:
                quit_ = true;
                break;
        }
        queue_.pop_front();
    }
}

}  // namespace platform
