#pragma once
// Sound clips: short mono sounds the game plays. The game ships no audio files; every clip is
// synthesized in code from one table (clip.cpp), so adding a sound means adding a row there.
// Nothing is synthesised before it is needed: a headless run makes only what it plays, a
// windowed one makes the rest on a worker while the game starts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::audio {

/// One sound of the table: mono 16-bit PCM, synthesised the first time its samples (or its
/// length) are asked for, by whichever thread asks first; the others wait for it. Lives until
/// the process ends, so pointers to it stay valid.
class Clip {
  public:
    std::string name;
    int sampleRate = 0;
    /// Written so that its end runs straight into its start (music); others fade to silence.
    bool loopable = false;

    /// The samples (synthesised now if they are not yet).
    const std::vector<std::int16_t>& samples() const;
    /// Length at pitch 1, in seconds (known without synthesising).
    double Seconds() const {
        return sampleRate > 0 ? static_cast<double>(sampleCount_) / sampleRate : 0.0;
    }
    /// The samples are there already.
    bool synthesised() const { return ready_.load(std::memory_order_acquire); }

  private:
    friend struct ClipLibrary;
    std::size_t recipe_ = 0;
    std::size_t sampleCount_ = 0;  // what the synthesis will make
    mutable std::once_flag once_;
    mutable std::atomic<bool> ready_{false};
    mutable std::vector<std::int16_t> samples_;
};

/// The table clip called `name` (exact, case-sensitive match), or nullptr when there is none.
/// Finding a clip synthesises nothing.
const Clip* FindClip(std::string_view name);

/// Every table clip, in table order.
std::span<const Clip> AllClips();

/// Synthesises every clip not yet made on a worker thread, so that first plays find them
/// ready; a clip asked for meanwhile is made by the asker or waited for, never twice. Where
/// there are no threads (a browser build) clips are made on first use only. Do not fork a
/// process after calling it: the child would wait for a clip its missing worker was making.
void SynthesiseClipsInBackground();

/// Sample rate of the synthesized clips, in Hz.
inline constexpr int kClipSampleRate = 44100;

}  // namespace platform::audio
