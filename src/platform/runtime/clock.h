#pragma once
// Frame time of a runtime. All values are seconds.
namespace platform {

class Clock {
  public:
    /// Scaled time of this frame; during fixed steps it is the fixed step.
    double deltaTime() const { return inFixedStep_ ? fixedDeltaTime : deltaTime_; }
    double unscaledDeltaTime() const { return unscaledDeltaTime_; }
    /// Scaled seconds since the runtime started (what sequences wait in).
    double time() const { return time_; }
    double unscaledTime() const { return unscaledTime_; }
    /// Frames run so far.
    long frameCount() const { return frameCount_; }

    /// 1 is real time, 0 stands still (sequences and fixed steps wait too).
    double timeScale = 1.0;
    /// The physics step. 1/60 s matches the headless frame so each frame steps physics once.
    double fixedDeltaTime = 1.0 / 60.0;
    /// The most fixed steps one frame may run, so a long stall cannot snowball.
    int maxFixedStepsPerFrame = 8;

  private:
    friend class Runtime;
    double deltaTime_ = 0.0;
    double unscaledDeltaTime_ = 0.0;
    double time_ = 0.0;
    double unscaledTime_ = 0.0;
    double fixedAccumulator_ = 0.0;
    long frameCount_ = 0;
    bool inFixedStep_ = false;
};

}  // namespace platform
