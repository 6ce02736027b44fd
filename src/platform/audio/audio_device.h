#pragma once
// The sound output. One device at a time is current; AudioSource plays through it. With no
// device, or a silent one, everything above still works (and is recorded), it just makes no
// sound: a machine without a sound card runs the game silent rather than failing.
//
// Threading: main thread only, like the rest of the audio facility.
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::audio {

class Clip;

class AudioDevice {
  public:
    /// Opens `deviceName` (nullptr: the system's default output) and makes it current. Never
    /// fails: when the device cannot be opened, logs one line and returns a silent device.
    /// OpenAL reads ALSOFT_DRIVERS once per process; `null` gives a real mixer with no output.
    static std::unique_ptr<AudioDevice> Open(const char* deviceName = nullptr);

    /// A device that mixes into memory instead of a sound card, pulled by RenderLoopback:
    /// makes volume, pitch and timing measurable in tests. Made current. Silent (with one log
    /// line) when the library cannot render to memory.
    static std::unique_ptr<AudioDevice> OpenLoopback(int sampleRate = 48000);

    /// The device sources play through, or nullptr. The newest device opened is current until
    /// it is destroyed; open one device at a time.
    static AudioDevice* Current();

    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    /// False for a silent device.
    bool HasOutput() const;
    bool IsLoopback() const;
    /// Output rate in Hz (0 when silent).
    int SampleRate() const;

    /// Loopback only: mixes the next `frames` frames and returns them as interleaved stereo
    /// floats in [-1, 1] (left, right, left, ...). Time on a loopback device advances only by
    /// rendering. Empty for other devices.
    std::vector<float> RenderLoopback(int frames);
    static constexpr int kLoopbackChannels = 2;

    /// Concurrent sounds the device mixes; a play beyond that takes over the oldest one-shot.
    static constexpr int kVoices = 32;

  private:
    friend class AudioSource;
    friend class AudioListener;
    struct Impl;
    explicit AudioDevice(std::unique_ptr<Impl> impl);

    // Voices are named by ids that are never reused, so a stale id (a finished or taken-over
    // sound, or one from a closed device) simply matches nothing.
    struct VoiceSettings {
        float gain;  // already capped and muted
        float pitch;
        bool loop;
    };
    /// `pausable` false: the voice plays through the listener's pause.
    std::uint64_t StartVoice(const Clip& clip, const VoiceSettings& settings, bool fromPlay,
                             bool pausable = true);
    void UpdateVoice(std::uint64_t id, const VoiceSettings& settings);
    void StopVoice(std::uint64_t id);
    bool VoiceActive(std::uint64_t id) const;
    void PauseAll(bool paused);
    void SetMasterGain(float gain);

    std::unique_ptr<Impl> impl;
};

}  // namespace platform::audio
