#pragma once
// The one seeded random generator of a runtime (`--seed`), so a run can be replayed.
#include <cstdint>
#include <random>

namespace platform {

class Random {
  public:
    explicit Random(std::uint64_t seed = 1) : engine_(seed) {}
    void Seed(std::uint64_t seed) { engine_.seed(seed); }

    /// Integer in [min, maxExclusive); min itself when the range is empty.
    int Range(int min, int maxExclusive) {
        if (maxExclusive <= min) return min;
        std::uint64_t span =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
        return static_cast<int>(min + static_cast<std::int64_t>(Next() % span));
    }
    /// Float in [min, max], both ends included.
    float Range(float min, float max) {
        double u = static_cast<double>(Next()) / static_cast<double>(std::mt19937_64::max());
        return static_cast<float>(min + (static_cast<double>(max) - min) * u);
    }
    /// Float in [0, 1].
    float Value() { return Range(0.0f, 1.0f); }

  private:
    std::uint64_t Next() { return engine_(); }
    std::mt19937_64 engine_;
};

}  // namespace platform
