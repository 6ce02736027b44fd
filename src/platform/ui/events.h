#pragma once
// What the UI event system tells components about the primary pointer, and the listener
// lists that buttons, toggles and scroll views call.
//
// Delivery (UiSystem, at the start of the frame right after input):
//   - A press goes to the topmost raycast-target graphic under the pointer; from there up the
//     hierarchy, the first object with a PointerHandler becomes the pressed object and the
//     first with a DragHandler the drag object. Every enabled handler component on that object
//     gets the calls, in component order (so a game component beside a ScrollRect hears the
//     same drags).
//   - Moving further than the drag threshold starts a drag (OnBeginDrag, OnDrag every frame
//     the pointer is held, OnEndDrag at the release). A drag cancels the click: the pressed
//     object gets OnPointerUp at once.
//   - A release over the pressed object (and no drag) is a click: OnPointerUp, OnPointerClick.
// Handlers run on the main thread, before the frame's Update.
#include <algorithm>
#include <functional>
#include <glm/glm.hpp>
#include <utility>
#include <vector>

namespace platform {

struct PointerEvent {
    glm::vec2 position{0.0f};       ///< screen pixels, top left origin
    glm::vec2 pressPosition{0.0f};  ///< where the press began
    glm::vec2 delta{0.0f};          ///< movement since the last event, pixels
};

class PointerHandler {
  public:
    virtual ~PointerHandler() = default;
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    virtual void OnPointerClick(const PointerEvent&) {}
    /// While pressed: the pointer came back over / left the pressed object.
    virtual void OnPointerEnter(const PointerEvent&) {}
    virtual void OnPointerExit(const PointerEvent&) {}

  protected:
    PointerHandler() = default;
    PointerHandler(const PointerHandler&) = default;
    PointerHandler& operator=(const PointerHandler&) = default;
};

class DragHandler {
  public:
    virtual ~DragHandler() = default;
    /// At the press, before any drag: a scroll view stops its coasting here.
    virtual void OnInitializePotentialDrag(const PointerEvent&) {}
    virtual void OnBeginDrag(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent&) {}
    virtual void OnEndDrag(const PointerEvent&) {}

  protected:
    DragHandler() = default;
    DragHandler(const DragHandler&) = default;
    DragHandler& operator=(const DragHandler&) = default;
};

/// A list of listeners. Copies (objects copied from templates) copy the listeners as they
/// are: a listener that captured pointers into the original still points there, so wire
/// listeners after instantiating.
template <class... Args>
class UiEvent {
  public:
    int AddListener(std::function<void(Args...)> fn) {
        int id = nextId_++;
        listeners_.emplace_back(id, std::move(fn));
        return id;
    }
    void RemoveListener(int id) {
        std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }
    /// Calls every listener in the order added; listeners added or removed meanwhile take
    /// effect from the next call.
    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& [id, fn] : copy) fn(args...);
    }

  private:
    std::vector<std::pair<int, std::function<void(Args...)>>> listeners_;
    int nextId_ = 1;
};

}  // namespace platform
