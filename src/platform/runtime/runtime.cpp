/*
 * Advances the clock, then takes the world, subsystems and scheduler through one frame at a time.
 * Scaled time collects in an accumulator that is paid off in fixed steps before the per-frame
 * calls run. LoadScene only records a request, which RunFrame carries out once the frame's
 * destroys are flushed, while LoadSceneNow goes straight to DoLoad, the path both share.
 */
#include "platform/runtime/runtime.h"

#include <algorithm>

#include "platform/log.h"

namespace platform {
namespace {
// A frame's scaled time rarely lands exactly on a multiple of the fixed step.
constexpr double kStepSlack = 1e-9;
}  // namespace

// Members are built in declaration order: the clock comes before the scheduler that refers to it,
// but scenes_ and the members after it do not exist yet while World's constructor runs, so it must
// not touch them.
Runtime::Runtime(std::uint64_t seed)
    : random_(seed),
      scheduler_(std::make_unique<Scheduler>(clock_)),
      world_(std::make_unique<World>(*this)) {}

Runtime::~Runtime() {
    // Objects first: their components may still talk to the scheduler while going.
    world_.reset();
    scheduler_.reset();
}

void Runtime::AddSubsystem(Subsystem* subsystem) {
    // Null and repeated pointers are ignored, so a subsystem takes part once per frame however
    // often it is added.
    if (subsystem &&
        std::find(subsystems_.begin(), subsystems_.end(), subsystem) == subsystems_.end())
        subsystems_.push_back(subsystem);
}

void Runtime::RemoveSubsystem(Subsystem* subsystem) {
    subsystems_.erase(std::remove(subsystems_.begin(), subsystems_.end(), subsystem),
                      subsystems_.end());
}

void Runtime::RunFrame(double unscaledDelta) {
    inFrame_ = true;
    // 1. clock
    clock_.unscaledDeltaTime_ = unscaledDelta;
    clock_.deltaTime_ = unscaledDelta * clock_.timeScale;
    clock_.unscaledTime_ += unscaledDelta;
    clock_.time_ += clock_.deltaTime_;
    clock_.frameCount_ += 1;
    // 2. input
    for (Subsystem* s : subsystems_) s->BeginFrame(*this);
    // 3. fixed steps
    world_->FlushStarts();
    clock_.fixedAccumulator_ += clock_.deltaTime_;
    int steps = 0;
    // With a fixed step of 0.02 and 0.05 s collected, two steps run and 0.01 s is carried into the
    // next frame. The slack may leave the accumulator a hair below zero, which the next frame
    // evens out.
    while (clock_.fixedAccumulator_ + kStepSlack >= clock_.fixedDeltaTime &&
           steps < clock_.maxFixedStepsPerFrame) {
        clock_.inFixedStep_ = true;
        world_->RunFixedUpdate();
        for (Subsystem* s : subsystems_) s->FixedStep(*this, clock_.fixedDeltaTime);
        clock_.inFixedStep_ = false;
        clock_.fixedAccumulator_ -= clock_.fixedDeltaTime;
        ++steps;
    }
    // If the limit were 5 steps of 0.02 and 0.5 s were owed, the 0.4 s left would be dropped; a
    // remainder of up to one step is kept.
    if (steps == clock_.maxFixedStepsPerFrame && clock_.fixedAccumulator_ > clock_.fixedDeltaTime)
        clock_.fixedAccumulator_ = 0.0;  // drop the backlog of a stall instead of catching up
    // 4. per-frame calls
    world_->FlushStarts();
    world_->RunUpdate();
    world_->RunLateUpdate();
    // 5. sequences and repeated calls
    scheduler_->Run();
    // 6. destroys, then a scene change
    world_->FlushDestroys();
    if (pendingScene_) {
        // Copied and cleared before loading, so a LoadScene call made by the new scene's builder
        // or a listener is kept as a fresh request for the next frame.
        SceneInfo next = *pendingScene_;
        pendingScene_.reset();
        DoLoad(next);
    }
    inFrame_ = false;
    // 7. upkeep and drawing
    for (Subsystem* s : subsystems_) s->EndFrame(*this);
    for (Subsystem* s : subsystems_) s->Render(*this);
}

bool Runtime::LoadScene(const std::string& name) {
    auto info = scenes_.ByName(name);
    if (!info) {
        log::Error("Scene '" + name + "' is not in the scene catalogue");
        return false;
    }
    // A later request in the same frame replaces this one; an unknown name leaves an earlier
    // request standing.
    pendingScene_ = *info;
    return true;
}

bool Runtime::LoadScene(int buildIndex) {
    auto info = scenes_.ByIndex(buildIndex);
    if (!info) {
        log::Error("Scene with build index " + std::to_string(buildIndex) +
                   " is not in the scene catalogue");
        return false;
    }
    pendingScene_ = *info;
    return true;
}

bool Runtime::LoadSceneNow(const std::string& name) {
    auto info = scenes_.ByName(name);
    if (!info) {
        log::Error("Scene '" + name + "' is not in the scene catalogue");
        return false;
    }
    pendingScene_.reset();
    DoLoad(*info);
    return true;
}

void Runtime::DoLoad(const SceneInfo& info) {
    for (Subsystem* s : subsystems_) s->SceneUnloading(*this);
    world_->Unload();
    for (Subsystem* s : subsystems_) s->SceneLoading(*this);
    // Set before the builder runs, so code in the builder already sees the new scene as active.
    activeScene_ = info;
    if (const auto* builder = scenes_.Find(info.name)) (*builder)(*this);
    // Listeners may remove themselves: walk a copy.
    auto listeners = sceneLoaded_;
    // A listener removed during this walk is still called this once, and one added now first hears
    // of the next load.
    for (auto& [token, fn] : listeners) fn(activeScene_);
}

int Runtime::AddSceneLoadedListener(std::function<void(const SceneInfo&)> listener) {
    int token = nextListener_++;
    sceneLoaded_.emplace_back(token, std::move(listener));
    return token;
}

void Runtime::RemoveSceneLoadedListener(int token) {
    sceneLoaded_.erase(std::remove_if(sceneLoaded_.begin(), sceneLoaded_.end(),
                                      [token](const auto& p) { return p.first == token; }),
                       sceneLoaded_.end());
}

}  // namespace platform
