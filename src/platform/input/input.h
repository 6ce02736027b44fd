#pragma once
// Pointer and keys for one frame: the game sees a single primary pointer (the mouse's left
// button or the first finger down, whichever came first) and the back key.
//
// Two feeds, one code path: with a window attached, BeginFrame has the window pump its events
// into the device feed below (whatever the backend: SDL, a browser page); in headless runs
// the driver and tests queue scripted events (PointerDown/Move/Up, PressBack). Either way the
// events are applied in BeginFrame, which the runtime calls first in a frame, so every
// component sees the same pointer state for the whole frame.
//
// Edges: `pointerPressed()` and `pointerReleased()` are true in exactly one frame each. A
// press and a release that arrive between two frames (a quick tap) are spread over two
// frames: the press now, with the pointer held, and the release in the next frame. So every
// press is seen held for at least one frame and no tap is lost.
//
// Positions are drawable pixels, origin at the top left, y down, like Screen and the UI draw
// list. Main thread only.
#include <algorithm>
#include <deque>
#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/input/event_source.h"
#include "platform/runtime/subsystem.h"

namespace platform {

class Input : public Subsystem {
  public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    /// Pump this window's events from now on (nullptr: scripted only). Not owned.
    void AttachWindow(EventSource* window) { window_ = window; }
    EventSource* window() const { return window_; }

    void BeginFrame(Runtime& runtime) override;

    // ---- this frame's state ------------------------------------------------------------
    bool pointerHeld() const { return held_; }
    bool pointerPressed() const { return pressed_; }    ///< went down in this frame
    bool pointerReleased() const { return released_; }  ///< went up in this frame
    /// Last known position in drawable pixels (kept after a release).
    glm::vec2 pointerPosition() const { return position_; }
    /// The back key (Escape, or the phone's back button) went down in this frame.
    bool backPressed() const { return back_; }
    /// The key named `name` (as DeviceKey takes names) went down in this frame.
    bool keyPressed(std::string_view name) const {
        return std::find(keys_.begin(), keys_.end(), name) != keys_.end();
    }
    /// The window was asked to close (sticky until cleared).
    bool quitRequested() const { return quit_; }
    void ClearQuit() { quit_ = false; }
    /// Frames applied so far; lets readers tell a fresh frame from one they have seen.
    long frame() const { return frame_; }

    // ---- scripted feed (headless driver, tests): applied at the next BeginFrame -----------
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp();
    void PressBack();
    /// A key by the names DeviceKey takes ("`", "F3").
    void PressKey(const std::string& name);
    void RequestQuit();

    // ---- device feed (window backends, from PumpEvents): applied at this BeginFrame ------
    enum class Device { Mouse, Touch };
    /// A pointer edge or motion at drawable pixels; `finger` tells touches apart.
    void DevicePointerDown(glm::vec2 pixels, Device device, long long finger = 0);
    void DevicePointerMove(glm::vec2 pixels, Device device, long long finger = 0);
    void DevicePointerUp(glm::vec2 pixels, Device device, long long finger = 0);
    /// A key went down, by name: "Escape", "Back" (a phone's back button), "F1".."F12", or
    /// the character it types ("`"). Escape and Back press the back key; F11 and F12 call
    /// the handlers below; every key reaches `onKey`.
    void DeviceKey(const std::string& name);
    /// The drawable is now `width` x `height` pixels.
    void DeviceResize(int width, int height);

    // ---- window events -----------------------------------------------------------------
    /// Called with the new drawable size in pixels when the window is resized.
    int AddResizeListener(std::function<void(int width, int height)> listener);
    void RemoveResizeListener(int token);
    /// F11: the app switches between windowed and fullscreen.
    std::function<void()> onToggleFullscreen;
    /// F12: the app writes a screenshot.
    std::function<void()> onScreenshot;
    /// Any key that went down, by the names DeviceKey takes (debug widgets bind theirs).
    std::function<void(const std::string& name)> onKey;

  private:
    enum class Source { None, Mouse, Touch, Script };
    struct Event {
        enum Kind { Down, Move, Up, Back, KeyDown, Quit } kind;
        glm::vec2 position{0.0f};
        Source source = Source::Script;
        long long finger = 0;  // touch id of the finger, for touch events
        std::string key;       // for KeyDown: its name
    };
    // Applies queued events in order until a second pointer edge would fall into this frame.
    void Apply();

    EventSource* window_ = nullptr;
    std::deque<Event> queue_;
    std::vector<std::pair<int, std::function<void(int, int)>>> resizeListeners_;
    int nextListener_ = 1;

    bool held_ = false;
    bool pressed_ = false;
    bool released_ = false;
    bool back_ = false;
    std::vector<std::string> keys_;  // the names of the keys that went down in this frame
    bool quit_ = false;
    glm::vec2 position_{0.0f};
    Source owner_ = Source::None;  // who holds the primary pointer while it is down
    long long finger_ = 0;         // the finger that is the primary pointer
    long frame_ = 0;
};

}  // namespace platform
