#pragma once
// Runs the timed sequences and repeated calls of all components, after Update.
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/sequence.h"

namespace platform {

class Component;
class Clock;

class Scheduler {
  public:
    explicit Scheduler(const Clock& clock) : clock_(clock) {}
    ~Scheduler();

    void Start(Component& owner, Sequence sequence);
    void StopAll(const Component& owner);
    int Invoke(Component& owner, std::function<void()> fn, double first, double period);
    void CancelInvoke(const Component& owner);
    void CancelInvoke(int id);
    bool IsInvoking(const Component& owner) const;

    /// Resumes due sequences (in the order they started waiting), then due calls.
    void Run();
    std::size_t sequenceCount() const;
    /// Scaled seconds until the next sequence or call comes due: 0 when one waits for the next
    /// frame, infinity when nothing waits at all. Lets an idle loop sleep until then.
    double SecondsToNext() const;

  private:
    struct Task {
        Component* owner;
        Sequence::Handle handle;
        Task* parent = nullptr;  // resumed when this child finishes
        bool waitingForChild = false;
        double wakeAt = 0.0;
        long readyFrame = 0;
        long lastRunFrame = -1;
        bool dead = false;
        bool running = false;  // inside resume(): its frame must outlive a stop from within
    };
    struct Call {
        int id;
        Component* owner;
        std::function<void()> fn;
        double nextAt;
        double period;  // 0: once
        bool dead = false;
    };
    void Step(Task& task);
    void Finish(Task& task);

    const Clock& clock_;
    std::vector<std::unique_ptr<Task>> tasks_;
    std::vector<std::unique_ptr<Call>> calls_;
    int nextCallId_ = 1;
};

}  // namespace platform
