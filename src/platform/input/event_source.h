#pragma once
// What brings the device's events in once a frame: the window (window/window.h), which knows
// Input and feeds it. Input only asks it to pump, so the window stands above the input.
namespace platform {

class Input;

class EventSource {
  public:
    virtual ~EventSource() = default;
    /// Feeds the events that arrived since the last call into `input`.
    virtual void PumpEvents(Input& input) = 0;
};

}  // namespace platform
