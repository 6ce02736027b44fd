#include "platform/input/input.h"

#include <algorithm>

#include "platform/runtime/runtime.h"

namespace platform {

void Input::BeginFrame(Runtime&) {
    // Only one-frame facts are reset; held_, position_ and quit_ carry over. Pumping must come
    // before Apply, or device events would show up a frame late.
    pressed_ = false;
    released_ = false;
    back_ = false;
    keys_.clear();
    if (window_) window_->PumpEvents(*this);
    Apply();
    ++frame_;
}

void Input::PointerDown(float x, float y) {
    queue_.push_back({Event::Down, {x, y}, Source::Script});
}
void Input::PointerMove(float x, float y) {
    queue_.push_back({Event::Move, {x, y}, Source::Script});
}
// Carries no position, and lifts only a scripted press: Apply drops it while a mouse or finger
// owns the pointer.
void Input::PointerUp() {
    queue_.push_back({Event::Up, {}, Source::Script});
}
void Input::PressBack() {
    queue_.push_back({Event::Back});
}
void Input::PressKey(const std::string& name) {
    Event e{Event::KeyDown};
    e.key = name;
    queue_.push_back(std::move(e));
}
void Input::RequestQuit() {
    queue_.push_back({Event::Quit});
}

int Input::AddResizeListener(std::function<void(int, int)> listener) {
    int token = nextListener_++;
    resizeListeners_.emplace_back(token, std::move(listener));
    return token;
}

// Tokens count up and are not reused, so an unknown or already removed one matches nothing.
void Input::RemoveResizeListener(int token) {
    std::erase_if(resizeListeners_, [token](const auto& p) { return p.first == token; });
}

void Input::DevicePointerDown(glm::vec2 pixels, Device device, long long finger) {
    queue_.push_back(
        {Event::Down, pixels, device == Device::Mouse ? Source::Mouse : Source::Touch, finger});
}
void Input::DevicePointerMove(glm::vec2 pixels, Device device, long long finger) {
    queue_.push_back(
        {Event::Move, pixels, device == Device::Mouse ? Source::Mouse : Source::Touch, finger});
}
void Input::DevicePointerUp(glm::vec2 pixels, Device device, long long finger) {
    queue_.push_back(
        {Event::Up, pixels, device == Device::Mouse ? Source::Mouse : Source::Touch, finger});
}

// Escape and Back queue two events, so both backPressed and keyPressed report them.
void Input::DeviceKey(const std::string& name) {
    if (name == "Escape" || name == "Back")
        queue_.push_back({Event::Back});
    else if (name == "F11" && onToggleFullscreen)
        onToggleFullscreen();
    else if (name == "F12" && onScreenshot)
        onScreenshot();
    PressKey(name);  // read by keyPressed in this frame
    if (onKey) onKey(name);
}

void Input::DeviceResize(int width, int height) {
    // Iterating the copy also means that a listener removed during this loop is still called once
    // more.
    auto listeners = resizeListeners_;  // a listener may remove itself
    for (auto& [token, fn] : listeners) fn(width, height);
}

// Takes at most one pointer edge per frame. With Down, Up, Down queued, the first frame presses,
// the second releases and the third presses again.
void Input::Apply() {
    int edges = 0;
    while (!queue_.empty()) {
        const Event& e = queue_.front();
        // Only the source (and finger) that pressed may move or lift the primary pointer;
        // a second finger or the mouse during a touch is ignored.
        bool ours = owner_ == Source::None || (e.source == owner_ && e.finger == finger_);
        switch (e.kind) {
            case Event::Down:
                // Leaves the switch, so the event is popped and lost; its later Up fails the
                // `ours` test.
                if (held_) break;       // a second finger while one is down
                // Returning skips the pop, so this event and everything behind it, keys included,
                // wait in order.
                if (edges > 0) return;  // leave it for the next frame
                held_ = true;
                pressed_ = true;
                position_ = e.position;
                owner_ = e.source;
                finger_ = e.finger;
                ++edges;
                break;
            case Event::Move:
                // With nothing held, any source may move the pointer, as in a mouse hover.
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
            case Event::KeyDown:
                keys_.push_back(e.key);
                break;
            case Event::Quit:
                quit_ = true;
                break;
        }
        queue_.pop_front();
    }
}

}  // namespace platform
