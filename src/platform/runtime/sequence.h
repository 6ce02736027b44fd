#pragma once
// Timed sequences: C++20 coroutines that run in steps on the main thread.
//
//   Sequence Blink() {                 // a member of a Component
//       banner->SetActive(true);
//       co_await WaitSeconds(0.5f);    // scaled seconds
//       banner->SetActive(false);
//       co_await NextFrame();
//   }
//   StartSequence(Blink());            // the first step runs at once, inside this call
//
// A sequence belongs to the component that started it. It is stopped (its frame freed, no
// further steps) when that component is destroyed or its object is deactivated; switching
// the component off only stops its per-frame calls. Waiting sequences resume after the
// frame's Update, in the order in which they started waiting. A sequence may also
// `co_await` another Sequence, which then runs as a child and resumes the parent when done.
#if __has_include(<coroutine>)
#include <coroutine>
namespace platform::coro {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace platform::coro
#else
// The page build's C++ library still keeps coroutines under std::experimental.
#include <experimental/coroutine>
namespace platform::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace platform::coro
#endif
#include <exception>
#include <utility>

namespace platform {

class Scheduler;

class Sequence {
  public:
    enum class WaitKind { None, Seconds, NextFrame, Child };

    struct promise_type {
        WaitKind waitKind = WaitKind::None;
        double waitSeconds = 0.0;
        coro::coroutine_handle<promise_type> child;

        Sequence get_return_object() {
            return Sequence(coro::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Suspended until StartSequence resumes it, which happens at once: the first step is
        // eager, but only after the owner is known.
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() {
        if (handle_) handle_.destroy();
    }

    /// Gives up ownership of the coroutine frame (the scheduler takes it).
    Handle Release() { return std::exchange(handle_, {}); }

    // Awaiting a sequence runs it as a child of the awaiting one.
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(coro::coroutine_handle<P> parent) noexcept {
        parent.promise().waitKind = WaitKind::Child;
        parent.promise().child = Release();
    }
    void await_resume() const noexcept {}

  private:
    Handle handle_;
};

/// Suspends the running sequence for `seconds` of scaled time.
struct WaitSeconds {
    double seconds;
    explicit WaitSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const noexcept {
        h.promise().waitKind = Sequence::WaitKind::Seconds;
        h.promise().waitSeconds = seconds;
    }
    void await_resume() const noexcept {}
};

/// Suspends the running sequence until the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const noexcept {
        h.promise().waitKind = Sequence::WaitKind::NextFrame;
    }
    void await_resume() const noexcept {}
};

}  // namespace platform
