#pragma once
// The headless driver: one command per line in, exactly one JSON object per line out.
// Tests, the level checker and anyone debugging play the game through it; README lists
// the commands. A bad command answers {"ok":false,"error":"..."} and the driver goes on;
// no input can crash it.
#include <glm/vec3.hpp>
#include <iosfwd>
#include <string>

#include "platform/json.h"

namespace app {

class App;

class Driver {
  public:
    explicit Driver(App& app) : app_(app) {}

    /// Answers one command line (without its newline) with one JSON line.
    std::string Handle(const std::string& line);
    /// Reads commands until `quit` or end of input. Returns the exit code.
    int Run(std::istream& in, std::ostream& out);
    bool quit() const { return quit_; }

    /// Longest stretch one `run` or `wait-turn` may simulate, in seconds.
    static constexpr double kMaxRunSeconds = 3600.0;

  private:
    platform::Json Load(const std::string& scene, const std::string& level);
    platform::Json RunFor(double seconds);
    platform::Json WaitTurn(double maxSeconds);
    platform::Json Flick(const std::string& name, float dx, float dz);
    /// The screen points `flick` would drag between, without touching anything (for a
    /// player's own input, as the browser test's touches).
    platform::Json Aim(const std::string& name, float dx, float dz);
    bool AimPoints(const std::string& name, float dx, float dz, glm::vec3& from, glm::vec3& to,
                   std::string& error);
    platform::Json Touch(const std::string& phase, float x, float y);
    platform::Json State();
    platform::Json Press(const std::string& path);
    platform::Json Back();
    void Frames(long n);

    App& app_;
    bool quit_ = false;
};

}  // namespace app
