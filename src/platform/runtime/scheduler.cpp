#include "platform/runtime/scheduler.h"

#include <algorithm>
#include <limits>

#include "platform/runtime/clock.h"

namespace platform {
namespace {
// Frame times are sums of fixed steps; allow for their rounding when a wait comes due.
constexpr double kTimeSlack = 1e-9;
}  // namespace

Scheduler::~Scheduler() {
    for (auto& t : tasks_)
        if (t->handle) t->handle.destroy();
}

void Scheduler::Start(Component& owner, Sequence sequence) {
    Sequence::Handle h = sequence.Release();
    if (!h) return;
    // Tasks are held by pointer so that the reference Step works on survives the vector growing
    // when a coroutine starts another sequence.
    tasks_.push_back(std::make_unique<Task>(Task{&owner, h}));
    Step(*tasks_.back());
}

void Scheduler::Step(Task& task) {
    task.lastRunFrame = clock_.frameCount();
    // Cleared so that the wait of the previous step is not read again after this one.
    task.handle.promise().waitKind = Sequence::WaitKind::None;
    task.running = true;
    task.handle.resume();
    task.running = false;
    if (task.dead) {
        // The step stopped its own sequence (it switched its object off, say): the frame
        // could not be freed while it ran, so it goes now.
        if (task.handle) task.handle.destroy();
        task.handle = {};
        return;
    }
    if (task.handle.done()) {
        Finish(task);
        return;
    }
    auto& promise = task.handle.promise();
    switch (promise.waitKind) {
        case Sequence::WaitKind::Seconds:
            // A wait of 0.5 s begun at time 2.0 wakes at 2.5, in scaled time, so it stretches when
            // timeScale drops.
            task.wakeAt = clock_.time() + promise.waitSeconds;
            break;
        case Sequence::WaitKind::NextFrame:
        case Sequence::WaitKind::None:
            task.readyFrame = clock_.frameCount() + 1;
            // A negative wakeAt tells Run to go by readyFrame instead of the time.
            task.wakeAt = -1.0;
            break;
        case Sequence::WaitKind::Child: {
            // Must be set before the child is stepped: a child that finishes in its first step
            // clears it through Finish, which resumes this parent inside the same call.
            task.waitingForChild = true;
            Sequence::Handle child = std::exchange(promise.child, {});
            auto childTask = std::make_unique<Task>(Task{task.owner, child});
            childTask->parent = &task;
            Task* raw = childTask.get();
            tasks_.push_back(std::move(childTask));
            Step(*raw);
            break;
        }
    }
}

void Scheduler::Finish(Task& task) {
    // Marked first, so a StopAll triggered by destructors of the coroutine's locals skips this
    // task and does not destroy its frame twice.
    task.dead = true;
    task.handle.destroy();
    task.handle = {};
    if (Task* parent = task.parent; parent && !parent->dead) {
        parent->waitingForChild = false;
        Step(*parent);
    }
}

void Scheduler::StopAll(const Component& owner) {
    for (auto& t : tasks_)
        if (t->owner == &owner && !t->dead) {
            t->dead = true;
            if (t->running) continue;  // freed by Step once its resume returns
            if (t->handle) t->handle.destroy();
            t->handle = {};
        }
}

// A first call is due `first` seconds of scaled time from now; a period of zero or less means it
// runs once.
int Scheduler::Invoke(Component& owner, std::function<void()> fn, double first, double period) {
    int id = nextCallId_++;
    calls_.push_back(std::make_unique<Call>(
        Call{id, &owner, std::move(fn), clock_.time() + first, period < 0.0 ? 0.0 : period}));
    return id;
}

void Scheduler::CancelInvoke(const Component& owner) {
    for (auto& c : calls_)
        if (c->owner == &owner) c->dead = true;
}

void Scheduler::CancelInvoke(int id) {
    for (auto& c : calls_)
        if (c->id == id) c->dead = true;
}

bool Scheduler::IsInvoking(const Component& owner) const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const auto& c) { return c->owner == &owner && !c->dead; });
}

std::size_t Scheduler::sequenceCount() const {
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const auto& t) { return !t->dead; }));
}

double Scheduler::SecondsToNext() const {
    double next = std::numeric_limits<double>::infinity();
    const double now = clock_.time();
    for (const auto& t : tasks_) {
        if (t->dead || t->waitingForChild) continue;
        if (t->wakeAt < 0.0) return 0.0;
        next = std::min(next, t->wakeAt - now);
    }
    for (const auto& c : calls_)
        if (!c->dead) next = std::min(next, c->nextAt - now);
    return std::max(next, 0.0);
}

void Scheduler::Run() {
    const double now = clock_.time() + kTimeSlack;
    const long frame = clock_.frameCount();
    // Tasks started during this pass are appended; they already ran their first step.
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        Task& t = *tasks_[i];
        // A task that already stepped this frame, for example one started during Update, waits for
        // a later frame even if its wait is zero seconds.
        if (t.dead || t.waitingForChild || t.lastRunFrame == frame) continue;
        bool due = t.wakeAt >= 0.0 ? t.wakeAt <= now : t.readyFrame <= frame;
        if (due) Step(t);
    }
    tasks_.erase(
        std::remove_if(tasks_.begin(), tasks_.end(), [](const auto& t) { return t->dead; }),
        tasks_.end());

    for (std::size_t i = 0; i < calls_.size(); ++i) {
        // Calls may add calls: index, and re-read the element after each call.
        if (calls_[i]->dead || calls_[i]->nextAt > now) continue;
        Call* c = calls_[i].get();
        // Counts on from the due time rather than from now, so late frames do not shift the
        // rhythm: due at 1.0 with period 0.5 and run at 1.1, it is next due at 1.5. Each pass
        // makes one call at most, so a long frame is caught up over the following ones.
        if (c->period > 0.0)
            c->nextAt += c->period;
        else
            c->dead = true;
        auto fn = c->fn;  // the call may cancel itself
        fn();
    }
    calls_.erase(
        std::remove_if(calls_.begin(), calls_.end(), [](const auto& c) { return c->dead; }),
        calls_.end());
}

}  // namespace platform
