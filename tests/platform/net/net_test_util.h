#pragma once
// Helpers for driving transports in tests: poll every side until a condition holds or a
// deadline passes (so a broken transport fails a test instead of hanging it).
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/net/transport.h"

namespace nettest {

using platform::net::Event;
using platform::net::Transport;

/// Every event one transport produced, in order.
struct Inbox {
    Transport* transport = nullptr;
    std::vector<Event> events;
    void Drain() {
        Event e;
        while (transport->Poll(e)) events.push_back(std::move(e));
    }
    int Count(Event::Type type) const {
        int n = 0;
        for (const Event& e : events) n += e.type == type;
        return n;
    }
};

/// Polls all inboxes until `done()` or `timeoutMs` passes. Returns done().
inline bool PumpUntil(std::vector<Inbox*> inboxes, const std::function<bool()>& done,
                      int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (Inbox* box : inboxes) box->Drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

/// Polls all inboxes for `ms` regardless (to see that nothing more arrives).
inline void PumpFor(std::vector<Inbox*> inboxes, int ms) {
    PumpUntil(
        inboxes, [] { return false; }, ms);
    for (Inbox* box : inboxes) box->Drain();
}

}  // namespace nettest
