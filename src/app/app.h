#pragma once
// The application: builds the services from the command line, hands them to a runtime,
// and drives its frames — in a window at the display's rate, or headless on a fixed clock.
// Frame() is one step, so a browser's animation frame or the driver can drive it as well.
#include <filesystem>
#include <memory>
#include <string>

#include "app/options.h"
#include "platform/game_description.h"
#include "platform/runtime/runtime.h"

namespace platform {
class Store;
class Resources;
class System;
class Input;
class Physics;
class Renderer;
class UiSystem;
class Window;
namespace audio {
class AudioDevice;
}
}  // namespace platform

namespace app {

/// The game the app runs, as the game describes itself.
using GameDescription = platform::GameDescription;

/// The seed a run plays with: --seed when given, 1 under --drive (bots and tests replay),
/// else a new one from the system's entropy.
std::uint64_t ChooseSeed(const Options& options);

class App {
  public:
    /// The frame time of headless runs and the driver.
    static constexpr double kHeadlessFrame = 1.0 / 60.0;

    App(Options options, GameDescription game);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Sets up services and loads the first scene. Returns "" or one line saying what failed.
    std::string Init();
    /// Runs until quit (or --frames), the driver if asked. Returns the exit code.
    int Run();
    /// One frame: `delta` seconds of unscaled time (headless: kHeadlessFrame).
    void Frame(double delta = kHeadlessFrame);
    /// After a frame in a window: 0 while anything moves or was drawn, else how long the next
    /// frame may wait for input (until the next timed event, kMaxIdleWait at most). Nothing
    /// moves when the frame drew nothing new (GlRenderer skips a picture already shown), no
    /// finger is down, no body is awake and no sequence waits for the next frame.
    double IdleWait();
    /// The longest an idle window sleeps without a frame: code that changes what is shown
    /// from its Update by the clock alone is seen within this.
    static constexpr double kMaxIdleWait = 0.1;

    platform::Runtime& runtime() { return *runtime_; }
    platform::Input& input() { return *input_; }
    platform::Store& store() { return *store_; }
    platform::Renderer* renderer() { return renderer_.get(); }
    /// The game being run.
    const GameDescription& hooks() const { return hooks_; }
    const Options& options() const { return options_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    /// Writes a PNG of the last frame; false (logged) when there is nothing to read back.
    bool Screenshot(const std::string& file);
    /// The screenshot key: a new PNG in the player's pictures dir (else the data dir), its
    /// path in the log.
    void TakeScreenshot();
    bool headless() const { return options_.headless; }

  private:
    int RunWindowed();
    int RunHeadless();

    Options options_;
    GameDescription hooks_;
    std::filesystem::path dataDir_;
    std::unique_ptr<platform::Store> store_;
    std::unique_ptr<platform::Resources> resources_;
    std::unique_ptr<platform::System> system_;
    std::unique_ptr<platform::Input> input_;
    std::unique_ptr<platform::Physics> physics_;
    std::unique_ptr<platform::Renderer> renderer_;
    platform::Window* window_ = nullptr;  ///< the renderer's window when there is one
    std::unique_ptr<platform::audio::AudioDevice> audio_;
    std::unique_ptr<platform::Runtime> runtime_;
    std::unique_ptr<platform::UiSystem> ui_;
};

}  // namespace app
