#include "app/app.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <random>

#include "app/driver.h"
#include "app/web_bridge.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/renderer.h"
#include "platform/resources.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/ui_system.h"
#include "platform/window/window.h"

namespace app {

std::uint64_t ChooseSeed(const Options& options) {
    if (options.seed) return *options.seed;
    if (options.drive) return 1;
    // Every copy of the game plays differently: two devices in a match must not generate the
    // same player name. The page's random_device reads the browser's crypto source.
    std::random_device entropy;
    const std::uint64_t seed = (std::uint64_t{entropy()} << 32) ^ entropy();
    return seed != 0 ? seed : 1;
}

App::App(Options options, GameDescription game)
    : options_(std::move(options)), hooks_(std::move(game)) {}

App::~App() {
    // Components may still use the services while they go: objects first, then the
    // facilities they lean on, then the runtime.
    if (runtime_) runtime_->world().Clear();
    ui_.reset();
    if (physics_) physics_->Detach();
    runtime_.reset();
    platform::log::OpenFile("");
}

std::string App::Init() {
    using namespace platform;
    // Data dir and log first, so everything after can report into the file.
    dataDir_ = options_.ephemeral
                   ? std::filesystem::path()
                   : ChooseDataDir(options_.dataDir ? *options_.dataDir : std::string());
    if (options_.ephemeral) {
        // Nothing to create: the store lives in memory.
    } else if (std::string err = EnsureDirectory(dataDir_); !err.empty()) {
        if (options_.dataDir) return err;  // the player asked for this dir: say so and stop
        log::Warning(err + "; progress will not be kept");
        dataDir_.clear();
    }
    if (!dataDir_.empty()) log::OpenFile(LogFile(dataDir_).string());
    store_ = std::make_unique<Store>(dataDir_.empty() ? Store() : Store::Open(StoreFile(dataDir_)));

    std::filesystem::path assets = Resources::DefaultAssetsDir();
    if (options_.assetsDir && !std::filesystem::is_directory(*options_.assetsDir))
        return "pawnflick: --assets " + *options_.assetsDir + " is not a directory";
    resources_ = std::make_unique<Resources>(assets, options_.assetsDir ? *options_.assetsDir : "");
    // Which copy of the levels and texts this run reads (an install's, a checkout's).
    log::Info("assets " + (assets.empty() ? std::string("(none found)") : assets.string()));

    system_ = std::make_unique<System>();
    if (options_.lang) system_->SetLanguageOverride(*options_.lang);

    input_ = std::make_unique<Input>();
    const std::uint64_t seed = ChooseSeed(options_);
    // Logged so that a game a player saw (its names, the computer's play) can be had again
    // with --seed.
    log::Info("seed " + std::to_string(seed));
    runtime_ = std::make_unique<Runtime>(seed);
    Services& s = runtime_->services();
    s.store = store_.get();
    s.resources = resources_.get();
    s.system = system_.get();
    s.input = input_.get();
    s.relayAddress = options_.relay;
    s.netSim = options_.netSim;
    runtime_->AddSubsystem(input_.get());  // first: every later step sees this frame's pointer
    ui_ = std::make_unique<UiSystem>(*runtime_);
    physics_ = std::make_unique<Physics>();
    physics_->Attach(*runtime_);

    // A window will play sounds: the clips are synthesised on a worker meanwhile.
    if (!options_.headless) audio::SynthesiseClipsInBackground();

    // The quality tier: the flag, else the stored setting ("Quality": 1 low, 2 medium,
    // 3 high; absent or anything else automatic).
    std::string quality = options_.quality ? *options_.quality : "auto";
    if (!options_.quality) {
        int stored = store_->GetInt("Quality", 0);
        if (stored >= 1 && stored <= 3) quality = QualityName(static_cast<Quality>(stored - 1));
    }
    auto applyQuality = [this, &quality](WindowOptions& w) {
        w.autoQuality = quality == "auto";
        if (auto q = ParseQuality(quality)) w.quality = *q;
        // Programs linked once are handed back as binaries at the next start.
        if (!dataDir_.empty()) w.programCache = ProgramCacheDir(dataDir_);
    };
    if (!options_.headless) {
        WindowOptions w;
        w.width = options_.windowWidth;
        w.height = options_.windowHeight;
        w.fullscreen = options_.fullscreen;
        // The driver and --screenshot read frames back after they are shown; a player's
        // window draws straight into the screen and an F12 picture is the next frame.
        w.keepFrame = options_.drive || options_.screenshot.has_value();
        // A still screen is not drawn again; a run of a set number of frames draws them all.
        w.skipUnchanged = !w.keepFrame && !options_.frames;
        applyQuality(w);
        if (auto gl = GlRenderer::Create(w)) {
            window_ = gl->window();
            input_->AttachWindow(window_);
            renderer_ = std::move(gl);
        } else if (!options_.screenshot) {
            return "pawnflick: cannot open a window (try --headless)";
        }
    } else if (options_.screenshot) {
        // A screenshot needs pixels: draw offscreen even in a headless run.
        WindowOptions w;
        w.width = options_.windowWidth;
        w.height = options_.windowHeight;
        w.vsync = false;
        applyQuality(w);
        renderer_ = GlRenderer::Create(w);
        if (!renderer_) return "pawnflick: no GL context for --screenshot";
    }
    if (!renderer_) {
        renderer_ = std::make_unique<NullRenderer>();
        runtime_->screen().width = options_.windowWidth;
        runtime_->screen().height = options_.windowHeight;
    }
    s.renderer = renderer_.get();
    runtime_->AddSubsystem(renderer_.get());  // last: draws what the frame made
    if (input_->window()) {
        auto* r = renderer_.get();
        input_->onToggleFullscreen = [r] { r->ToggleFullscreen(); };
        input_->onScreenshot = [this] { TakeScreenshot(); };
    }

    // Headless runs are timed by the runtime's clock, so recorded sounds repeat exactly.
    Runtime* rt = runtime_.get();
    audio::AudioListener::SetClock([rt] { return rt->time().unscaledTime(); });
    audio_ = options_.headless ? nullptr : audio::AudioDevice::Open();
    s.audio = audio_.get();

    if (hooks_.registerScenes) hooks_.registerScenes(runtime_->scenes());
    // One line per scene, so a log (and a test under a real window) shows where the game is.
    runtime_->AddSceneLoadedListener(
        [](const platform::SceneInfo& scene) { log::Info("Scene " + scene.name + " loaded"); });
    std::string scene = options_.scene ? *options_.scene : hooks_.firstScene;
    if (!runtime_->scenes().ByName(scene)) return "pawnflick: no scene named '" + scene + "'";
    // ValidateOptions refused a level the scene does not take before we got here.
    if (options_.level && hooks_.setLevel) hooks_.setLevel(scene, *options_.level);
    if (hooks_.onStart) hooks_.onStart(*runtime_);
    // A driven game starts where a player's does, so a driven run is the game as played.
    if (!options_.noFirstScene) runtime_->LoadSceneNow(scene);
    return "";
}

void App::Frame(double delta) {
    runtime_->RunFrame(delta);
}

void App::TakeScreenshot() {
    // Where a player looks for pictures; the data dir (next to the log) when there is none.
    std::filesystem::path dir = platform::PicturesDir();
    if (dir.empty()) dir = dataDir_;
    if (dir.empty()) dir = std::filesystem::current_path();
    const std::filesystem::path file =
        platform::ScreenshotFile(dir, static_cast<long long>(std::time(nullptr)));
    Screenshot(file.string());  // the renderer logs "Screenshot saved: FILE" once it is written
}

bool App::Screenshot(const std::string& file) {
    if (renderer_ && !renderer_->headless()) return renderer_->Screenshot(file);
    platform::log::Error("screenshot " + file + ": no renderer to read back from");
    return false;
}

int App::Run() {
    if (options_.drive) {
        Driver driver(*this);
        return driver.Run(std::cin, std::cout);
    }
    return options_.headless || !window_ ? RunHeadless() : RunWindowed();
}

int App::RunHeadless() {
    long frames = 0;
    while (!runtime_->services().system->QuitRequested() && !input_->quitRequested()) {
        if (options_.frames && frames >= *options_.frames) break;
        Frame(kHeadlessFrame);
        ++frames;
    }
    if (options_.screenshot && !Screenshot(*options_.screenshot)) return 1;
    return 0;
}

double App::IdleWait() {
    using platform::Window;
    if (!renderer_->stats().unchanged || input_->pointerHeld() || input_->pointerReleased())
        return Window::kBusy;
    if (runtime_->sceneLoadPending()) return Window::kBusy;
    for (const platform::Rigidbody* body :
         runtime_->world().FindObjectsOfType<platform::Rigidbody>())
        if (body->isActiveAndEnabled() && !body->isKinematic() && !body->IsSleeping())
            return Window::kBusy;
    const double scaled = runtime_->scheduler().SecondsToNext();
    if (scaled <= 0.0) return Window::kBusy;
    const double scale = runtime_->time().timeScale;
    const double wait = scale > 0.0 ? scaled / scale : kMaxIdleWait;
    return std::min(wait, kMaxIdleWait);
}

int App::RunWindowed() {
    AttachWebDriver(*this);
    // The window paces the loop (vsync or a cap at the display's rate, or the page's
    // animation frame) and lets it sleep while nothing moves; the fixed physics step inside
    // the runtime keeps the simulation the same as headless. A long stall (a dragged window,
    // a hidden tab) counts as a tenth of a second, not a leap.
    long frames = 0;
    window_->RunLoop([this, frames](double delta) mutable {
        using platform::Window;
        if (system_->QuitRequested() || input_->quitRequested()) return Window::kStop;
        if (options_.frames && frames >= *options_.frames) return Window::kStop;
        Frame(std::min(delta, 0.1));
        ++frames;
        // A run of a set number of frames (tests, benchmarks) draws every one of them.
        return options_.frames ? Window::kBusy : IdleWait();
    });
    if (options_.screenshot && !Screenshot(*options_.screenshot)) return 1;
    return 0;
}

}  // namespace app
