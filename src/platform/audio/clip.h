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

/// One sound of the table: mono 16-bit PCM, synthesised the first time its samples are asked
/// for, by whichever thread asks first; the others wait for it. Lives until the process ends,
/// so pointers to it stay valid. Its samples stay only until a sound device takes them into a
/// buffer of its own (TakeSamples): after that they would be a second copy nobody reads.
class Clip {
  public:
    std::string name;
    int sampleRate = 0;
    /// Written so that its end runs straight into its start (music); others fade to silence.
    bool loopable = false;

    /// The samples (synthesised now if they are not there). Main thread; the reference holds
    /// until the next TakeSamples.
    const std::vector<std::int16_t>& samples() const;
    /// Hands the samples over (synthesised now if they are not there) and keeps none, for a
    /// sound device that copies them into its own buffer. The worker does not make them again;
    /// asked for after that (another device, a test), they are synthesised again, the same.
    /// Main thread.
    std::vector<std::int16_t> TakeSamples() const;
    /// Length at pitch 1, in seconds (known without synthesising).
    double Seconds() const {
        return sampleRate > 0 ? static_cast<double>(sampleCount_) / sampleRate : 0.0;
    }
    /// The samples are there (made and not handed over).
    bool synthesised() const { return ready_.load(std::memory_order_acquire); }

  private:
    friend struct ClipLibrary;
    std::size_t recipe_ = 0;
    std::size_t sampleCount_ = 0;  // what the synthesis will make
    mutable std::mutex mutex_;     // held while synthesising and handing over
    mutable std::atomic<bool> ready_{false};
    mutable bool handedOver_ = false;  // under mutex_: a device has them; the worker skips it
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
