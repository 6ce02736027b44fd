#pragma once
// What the game plays sound with: sources (one per sounding object), the listener that pauses
// and scales everything at once, and a record of every play for tests and the driver.
//
// All of it works with or without a device (AudioDevice): without one nothing is heard, but
// plays are recorded and Play()'s clip is timed on the listener's clock, so IsPlaying() still
// tells the truth in a headless run. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::audio {

class Clip;

/// A sound source: settings plus what it is playing. The clip set with SetClip plays with
/// Play() and follows later changes of volume, pitch, mute and loop; PlayOneShot mixes any clip
/// over that, each one-shot keeping the volume and pitch of the moment it was started.
/// Destroying a source stops everything it plays, unless its one-shots are set to ring out.
class AudioSource {
  public:
    AudioSource();
    /// Takes the settings, not what is playing (as cloning an object from a template does).
    AudioSource(const AudioSource& other);
    AudioSource& operator=(const AudioSource&) = delete;
    ~AudioSource();

    /// Clips must outlive the source (table clips live for the process).
    void SetClip(const Clip* value) { clip = value; }
    const Clip* GetClip() const { return clip; }

    /// Loudness, 1 = full. Values outside [0, 1] are capped at the nearer end.
    void SetVolume(float value);
    float Volume() const { return volume; }

    /// Playback rate: 2 plays an octave up in half the time. Capped to [kMinPitch, kMaxPitch].
    void SetPitch(float value);
    float Pitch() const { return pitch; }
    static constexpr float kMinPitch = 0.05f;
    static constexpr float kMaxPitch = 8.0f;

    /// A muted source still plays (and records its plays), unheard; unmuting mid-sound is heard.
    void SetMute(bool value);
    bool Mute() const { return mute; }

    /// Whether the source plays music, which the player's sound-effects switch leaves alone
    /// (AudioListener::SetEffectsMuted). Off at first: every other sound is an effect.
    void SetMusic(bool value);
    bool Music() const { return music; }
    /// Unheard now: muted itself, or an effect while effects are muted.
    bool Silenced() const;

    /// Whether the one-shots still sounding when the source is destroyed play to their end
    /// (Play()'s clip stops all the same). For short sounds whose cause goes with the source:
    /// the click of a button that leaves its scene.
    void SetRingOut(bool value) { ringOut = value; }
    bool RingOut() const { return ringOut; }

    /// Whether Play()'s clip repeats until stopped. One-shots never repeat.
    void SetLoop(bool value);
    bool Loop() const { return loop; }

    /// Starts the clip from its beginning, replacing what Play() started before. No clip: no-op.
    void Play();
    /// Stops Play()'s clip and every one-shot of this source.
    void Stop();
    /// Play()'s clip is running (a global pause does not end it). One-shots are not counted.
    bool IsPlaying() const;

    /// Plays `clip` once, mixed over whatever this source already plays, at the source's
    /// volume × `volumeScale` (capped at full) and its pitch, both as they are now.
    void PlayOneShot(const Clip* shot, float volumeScale = 1.0f);
    /// PlayOneShot, heard even while the listener is paused: the click of a button of a pause
    /// menu. Such a sound is not held by a pause that begins while it plays either.
    void PlayOneShotOverPause(const Clip* shot);

  private:
    friend class AudioListener;  // the effects switch reaches sounds already playing
    struct OneShot {
        std::uint64_t voice;
        float gain;
        float pitch;
    };
    void ApplyToVoices();
    void StartOneShot(const Clip* shot, float volumeScale, bool pausable);

    const Clip* clip = nullptr;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool mute = false;
    bool music = false;
    bool loop = false;
    bool ringOut = false;

    std::uint64_t mainVoice = 0;    // Play()'s clip on the device
    std::vector<OneShot> oneShots;  // pruned of finished ones as new ones start
    double silentStart = -1.0;      // without a device: when Play() started, on AudioTime()
    double silentLength = 0.0;      // seconds that clip lasts at its pitch
};

/// The ear of the game: pauses and scales every source at once.
class AudioListener {
  public:
    /// Pauses every sound now playing; sounds started while paused wait at their start. On
    /// resume all of them go on together from where they were.
    static void SetPaused(bool paused);
    static bool Paused();

    /// The player's sound-effects switch: while set, every source that is not music is
    /// silenced (Silenced), also sources made later and sounds already playing. Off at first.
    static void SetEffectsMuted(bool muted);
    static bool EffectsMuted();

    /// Master volume over every source, capped to [0, 1].
    static void SetVolume(float volume);
    static float Volume();

    /// The clock, in seconds, that stamps recorded plays and times sounds when there is no
    /// device. Defaults to a monotonic clock from the first audio call; the runtime hands in
    /// its own time since start so that headless runs are reproducible. Set it before playing.
    static void SetClock(std::function<double()> secondsNow);
    /// The clock now.
    static double Now();
    /// The clock less the time spent paused: how far sounds have got.
    static double AudioTime();
};

/// One Play() or PlayOneShot(), as asked for.
struct PlayRecord {
    std::string clip;  // the clip's name
    float volume;      // the play's own volume after capping, before mute and master volume
    float pitch;
    bool muted;    // the source was silenced at the time (muted, or an effect while effects were)
    bool oneShot;  // PlayOneShot rather than Play
    bool loop;     // a looping Play
    double time;   // AudioListener::Now() at the call
};

/// The most recent plays, oldest first (at most kRecentPlays), from every source, whether or
/// not a device exists.
std::vector<PlayRecord> RecentPlays();
void ClearRecentPlays();
inline constexpr std::size_t kRecentPlays = 64;

}  // namespace platform::audio
