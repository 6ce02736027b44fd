#pragma once
// Sound clips: short mono sounds the game plays. The game ships no audio files; every clip is
// synthesized in code from one table (clip.cpp), so adding a sound means adding a row there.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::audio {

/// One sound, ready to play: mono 16-bit PCM. Immutable once made.
struct Clip {
    std::string name;
    int sampleRate = 0;
    std::vector<std::int16_t> samples;
    /// Written so that its end runs straight into its start (music); others fade to silence.
    bool loopable = false;

    /// Length at pitch 1, in seconds.
    double Seconds() const {
        return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0;
    }
};

/// The table clip called `name` (exact, case-sensitive match), or nullptr when there is none.
/// The first call of FindClip or AllClips synthesizes the whole table (a few tens of
/// milliseconds, thread-safe); the clips then live until the process ends.
const Clip* FindClip(std::string_view name);

/// Every table clip, in table order.
std::span<const Clip> AllClips();

/// Sample rate of the synthesized clips, in Hz.
inline constexpr int kClipSampleRate = 44100;

}  // namespace platform::audio
