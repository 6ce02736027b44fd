#pragma once
// An engine facility that takes part in the frame (input, physics, audio, rendering).
namespace platform {

class Runtime;

class Subsystem {
  public:
    virtual ~Subsystem() = default;
    virtual void BeginFrame(Runtime&) {}         ///< first thing in a frame (input)
    virtual void FixedStep(Runtime&, double) {}  ///< after FixedUpdate (physics + its events)
    virtual void EndFrame(Runtime&) {}           ///< after destroys and loads (audio upkeep)
    virtual void Render(Runtime&) {}             ///< last (drawing)
    virtual void SceneUnloading(Runtime&) {}     ///< before a scene's objects go
    virtual void SceneLoading(Runtime&) {}       ///< before the next builder runs
};

}  // namespace platform
