#pragma once
// The component runtime: one world of objects, its clock, random generator, scene
// catalogue, scheduler and the engine facilities that take part in each frame.
//
// Frame order (RunFrame), the one place it is written down:
//   1. clock advances (scaled by timeScale)
//   2. BeginFrame of every subsystem (input: pointer and keys for this frame)
//   3. pending Starts; then as many fixed steps as the scaled time owes, each:
//        FixedUpdate of every component, then FixedStep of every subsystem
//        (physics steps the world and delivers contact and trigger events)
//   4. pending Starts; Update of every component; LateUpdate of every component
//   5. due timed sequences, then due repeated calls (Scheduler::Run)
//   6. deferred destroys; then a requested scene load (and its scene-loaded listeners)
//   7. EndFrame, then Render of every subsystem
// Components run in the order they were enabled. Nothing here uses threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/runtime/draw_list.h"
#include "platform/runtime/random.h"
#include "platform/runtime/scenes.h"
#include "platform/runtime/scheduler.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/subsystem.h"
#include "platform/runtime/world.h"

namespace platform {

class Store;
class Resources;
class System;
class Physics;
class Input;
class Renderer;
namespace audio {
class AudioDevice;
}
namespace net {
class NetSession;
}

/// The services a runtime is given by the app; each may be null where a test needs none.
struct Services {
    Store* store = nullptr;
    Resources* resources = nullptr;
    System* system = nullptr;
    Physics* physics = nullptr;
    Input* input = nullptr;
    Renderer* renderer = nullptr;
    audio::AudioDevice* audio = nullptr;
    net::NetSession* net = nullptr;           ///< the networking layer, set by the session itself
    std::optional<std::string> relayAddress;  ///< --relay HOST:PORT, as given (checked)
    std::optional<std::string> netSim;        ///< --net-sim LINK, as given (checked)
};

class Runtime {
  public:
    explicit Runtime(std::uint64_t seed = 1);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    World& world() { return *world_; }
    Clock& time() { return clock_; }
    const Clock& time() const { return clock_; }
    Random& random() { return random_; }
    Scheduler& scheduler() { return *scheduler_; }
    SceneCatalogue& scenes() { return scenes_; }
    Services& services() { return services_; }
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    /// Filled by the UI during the frame, drawn and cleared by the renderer.
    DrawList& drawList() { return drawList_; }

    /// Subsystems take part in every frame in the order added. Not owned.
    void AddSubsystem(Subsystem* subsystem);
    void RemoveSubsystem(Subsystem* subsystem);

    /// One frame of `unscaledDelta` seconds (see the frame order above).
    void RunFrame(double unscaledDelta);

    /// Asks for a scene; it replaces the current one at the end of this frame.
    /// Unknown names are logged and ignored. Returns whether the name is known.
    bool LoadScene(const std::string& name);
    bool LoadScene(int buildIndex);
    /// Replaces the scene at once (start-up, driver, tests; never from inside a frame).
    bool LoadSceneNow(const std::string& name);
    const SceneInfo& activeScene() const { return activeScene_; }
    bool sceneLoadPending() const { return pendingScene_.has_value(); }

    /// Called after every scene load with the new scene. Returns a token for removal.
    int AddSceneLoadedListener(std::function<void(const SceneInfo&)> listener);
    void RemoveSceneLoadedListener(int token);

    bool inFrame() const { return inFrame_; }

  private:
    void DoLoad(const SceneInfo& info);

    Clock clock_;
    Random random_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<World> world_;
    SceneCatalogue scenes_;
    Services services_;
    Screen screen_;
    DrawList drawList_;
    std::vector<Subsystem*> subsystems_;
    SceneInfo activeScene_;
    std::optional<SceneInfo> pendingScene_;
    std::vector<std::pair<int, std::function<void(const SceneInfo&)>>> sceneLoaded_;
    int nextListener_ = 1;
    bool inFrame_ = false;
};

}  // namespace platform
