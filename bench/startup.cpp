// Start, memory and scene switch of the real game, each next to the honest floor measured in
// the same run: a bare GL window of the same size that only clears and swaps.
//
//   bench_startup [--rounds N]   the measurements, one "name value" line each (seconds, MB)
//   bench_startup --bare FRAMES  the floor itself: open the window, clear and swap FRAMES
//                                times, exit (what the measurements compare against)
//   bench_startup --floor FRAMES DIR
//                                the least a game that shows anything costs on this GL: the
//                                bare window with a depth buffer, one textured triangle drawn
//                                each frame with a program kept in DIR as the driver's binary
//                                (as the game keeps its own), and the sound device open
//   bench_startup --switch       in this process: MainMenu, then five switches to Classic
//                                and back, printing the first and the median switch (ms)
//
// Processes are started one after another, game and floor interleaved, so both see the same
// machine load; each figure is the median of the rounds. Run with SDL_VIDEODRIVER=offscreen
// and ALSOFT_DRIVERS=null where there is no display or sound card. scripts/bench runs it.
#include <epoxy/gl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/audio/audio_device.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/program_cache.h"
#include "platform/window/window.h"
#include "scenes/game_scenes.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Run {
    double seconds = 0.0;
    double peakMb = 0.0;
    bool ok = false;
};

// Starts `argv` and waits for it: wall time from start to exit, and its peak memory.
Run Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Quiet children: their log lines would bury the figures.
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

int Bare(int frames) {
    platform::WindowSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.vsync = false;
    auto window = platform::Window::Open(settings);
    if (!window) return 1;
    for (int i = 0; i < std::max(frames, 1); ++i) {
        glViewport(0, 0, window->drawableWidth(), window->drawableHeight());
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        window->Swap();
    }
    glFinish();
    return 0;
}

int Floor(int frames, const std::string& dir) {
    platform::WindowSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.vsync = false;
    settings.depthBits = 24;
    auto window = platform::Window::Open(settings);
    if (!window) return 1;
    auto sound = platform::audio::AudioDevice::Open();
    const std::string vertexText =
        "#version 330 core\nlayout(location = 0) in vec2 corner; out vec2 uv;\n"
        "void main() { uv = corner; gl_Position = vec4(corner, 0.0, 1.0); }\n";
    const std::string fragmentText =
        "#version 330 core\nin vec2 uv; out vec4 colour; uniform sampler2D picture;\n"
        "void main() { colour = texture(picture, uv); }\n";
    const std::string source = vertexText + fragmentText;
    platform::ProgramCache cache(dir, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    GLuint program = glCreateProgram();
    if (!cache.Load(program, "floor", source)) {
        auto compile = [](GLenum type, const std::string& text) {
            GLuint s = glCreateShader(type);
            const char* t = text.c_str();
            glShaderSource(s, 1, &t, nullptr);
            glCompileShader(s);
            return s;
        };
        glAttachShader(program, compile(GL_VERTEX_SHADER, vertexText));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentText));
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
        glLinkProgram(program);
        cache.Store(program, "floor", source);
    }
    GLuint vao = 0, vbo = 0, texture = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const float corners[] = {-1, -1, 1, -1, 0, 1};
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    const std::vector<unsigned char> pixels(4 * 4 * 4, 200);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glEnable(GL_DEPTH_TEST);
    for (int i = 0; i < std::max(frames, 1); ++i) {
        glViewport(0, 0, window->drawableWidth(), window->drawableHeight());
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        window->Swap();
    }
    glFinish();
    return 0;
}

int Switch() {
    app::Options o;
    o.scene = "MainMenu";
    o.ephemeral = true;
    o.windowWidth = kWidth;
    o.windowHeight = kHeight;
    app::App game(o, scenes::DescribeGame());
    if (std::string err = game.Init(); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    auto* gl = dynamic_cast<platform::GlRenderer*>(game.renderer());
    if (!gl) return 1;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) game.Frame(1.0 / 60.0);
        gl->Finish();
    };
    frames(30);
    std::vector<double> switches;
    for (int round = 0; round < 5; ++round) {
        // The frame that loads the scene draws its first picture too.
        game.runtime().LoadScene("Classic");
        auto start = std::chrono::steady_clock::now();
        frames(1);
        switches.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames(30);
        game.runtime().LoadScene("MainMenu");
        frames(30);
    }
    std::printf("switch_first_ms %.1f\nswitch_median_ms %.1f\n", switches.front() * 1e3,
                Median(switches) * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0)
        return Bare(argc >= 3 ? std::atoi(argv[2]) : 1);
    if (argc >= 4 && std::strcmp(argv[1], "--floor") == 0)
        return Floor(std::atoi(argv[2]), argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "--switch") == 0) return Switch();
    int rounds = 5;
    if (argc >= 3 && std::strcmp(argv[1], "--rounds") == 0)
        rounds = std::max(1, std::atoi(argv[2]));

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string game = PAWNFLICK_BINARY;
    const auto data =
        std::filesystem::temp_directory_path() / ("pawnflick-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    const std::string dataDir = data.string();

    std::vector<double> start, bareStart, windowedMb, bareMb, floorMb, headlessMb;
    const std::string floorDir = (data / "floor").string();
    // The floor's program is then a kept binary in every round, as the game's are after its
    // first start.
    Spawn({self, "--floor", "1", floorDir});
    for (int r = 0; r < rounds; ++r) {
        // Cold start to the first frame shown, and out: the title scene, one frame.
        Run g = Spawn({game, "--seed", "1", "--frames", "1", "--data-dir", dataDir});
        Run b = Spawn({self, "--bare", "1"});
        // Peak memory over a few seconds of a Classic game, windowed and headless, against a
        // bare window that draws as many frames.
        Run gm = Spawn(
            {game, "--seed", "1", "--scene", "Classic", "--frames", "180", "--data-dir", dataDir});
        Run bm = Spawn({self, "--bare", "180"});
        Run fm = Spawn({self, "--floor", "180", floorDir});
        Run hm = Spawn({game, "--seed", "1", "--headless", "--scene", "Classic", "--frames", "600",
                        "--data-dir", dataDir});
        if (!g.ok || !b.ok || !gm.ok || !bm.ok || !fm.ok || !hm.ok) {
            std::fprintf(stderr, "bench_startup: a run failed (no GL window here?)\n");
            std::filesystem::remove_all(data);
            return 1;
        }
        start.push_back(g.seconds);
        bareStart.push_back(b.seconds);
        windowedMb.push_back(gm.peakMb);
        bareMb.push_back(bm.peakMb);
        floorMb.push_back(fm.peakMb);
        headlessMb.push_back(hm.peakMb);
    }
    std::filesystem::remove_all(data);
    std::printf("start_s %.3f\nbare_start_s %.3f\n", Median(start), Median(bareStart));
    std::printf(
        "windowed_peak_mb %.1f\nbare_peak_mb %.1f\nfloor_peak_mb %.1f\n"
        "headless_peak_mb %.1f\n",
        Median(windowedMb), Median(bareMb), Median(floorMb), Median(headlessMb));
    std::fflush(stdout);
    // The switch in a process of its own (one GL window at a time), printing its figures.
    std::string cmd = "'" + self + "' --switch 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 1;
    char line[256];
    while (std::fgets(line, sizeof line, p)) std::fputs(line, stdout);
    return pclose(p) == 0 ? 0 : 1;
}
