#include "platform/audio/audio_source.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>

#include "platform/audio/audio_device.h"
#include "platform/audio/clip.h"

namespace platform::audio {
namespace {

// Process-wide like the sound card itself: the pause and master volume hold for every scene.
struct ListenerState {
    bool paused = false;
    bool effectsMuted = false;
    float volume = 1.0f;
    std::function<double()> clock;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    double pausedBefore = 0.0;  // seconds paused in earlier pauses
    // On the Now() clock; read only while paused.
    double pausedSince = 0.0;
    std::deque<PlayRecord> plays;
};

ListenerState& Listener() {
    static ListenerState state;
    return state;
}

// Every source alive, so that the effects switch reaches sounds already playing. Never freed:
// a source may outlive the statics of this file at exit.
std::vector<AudioSource*>& LiveSources() {
    static auto* sources = new std::vector<AudioSource*>();
    return *sources;
}

// NaN counts as the low end, so a bad speed reading makes a sound quiet, never loud.
float Cap(float value, float low, float high) {
    // The test must stay this way round: NaN fails it and gives low, whereas std::min(NaN, high)
    // would return NaN.
    return value >= low ? std::min(value, high) : low;
}

// A silent device counts as none, so callers need a single null check.
AudioDevice* Output() {
    AudioDevice* device = AudioDevice::Current();
    return device && device->HasOutput() ? device : nullptr;
}

void Record(const Clip& clip, float volume, float pitch, bool muted, bool oneShot, bool loop) {
    auto& plays = Listener().plays;
    plays.push_back({clip.name, volume, pitch, muted, oneShot, loop, AudioListener::Now()});
    while (plays.size() > kRecentPlays) plays.pop_front();
}

}  // namespace

// --- AudioSource ---------------------------------------------------------------------------

AudioSource::AudioSource() {
    LiveSources().push_back(this);
}

AudioSource::AudioSource(const AudioSource& other)
    : clip(other.clip),
      volume(other.volume),
      pitch(other.pitch),
      mute(other.mute),
      music(other.music),
      loop(other.loop),
      ringOut(other.ringOut) {
    LiveSources().push_back(this);
}

AudioSource::~AudioSource() {
    std::erase(LiveSources(), this);
    if (!ringOut) {
        Stop();
        return;
    }
    // The device plays the one-shots to their end on its own; only Play()'s clip, which may
    // loop, goes with the source.
    if (AudioDevice* device = Output()) device->StopVoice(mainVoice);
}

void AudioSource::SetVolume(float value) {
    volume = Cap(value, 0.0f, 1.0f);
    ApplyToVoices();
}

void AudioSource::SetPitch(float value) {
    // Only NaN differs from itself. It gives normal speed here, as Cap alone would turn it into
    // kMinPitch, twenty times slower.
    pitch = value == value ? Cap(value, kMinPitch, kMaxPitch) : 1.0f;
    ApplyToVoices();
}

void AudioSource::SetMute(bool value) {
    mute = value;
    ApplyToVoices();
}

void AudioSource::SetMusic(bool value) {
    music = value;
    ApplyToVoices();
}

bool AudioSource::Silenced() const {
    return mute || (!music && Listener().effectsMuted);
}

void AudioSource::SetLoop(bool value) {
    loop = value;
    ApplyToVoices();
}

void AudioSource::ApplyToVoices() {
    AudioDevice* device = Output();
    if (!device) return;
    const bool silent = Silenced();
    device->UpdateVoice(mainVoice, {silent ? 0.0f : volume, pitch, loop});
    for (const OneShot& s : oneShots)
        device->UpdateVoice(s.voice, {silent ? 0.0f : s.gain, s.pitch, false});
}

void AudioSource::Play() {
    AudioDevice* device = Output();
    if (device) device->StopVoice(mainVoice);
    mainVoice = 0;
    silentStart = -1.0;
    if (!clip) return;
    const bool silent = Silenced();
    Record(*clip, volume, pitch, silent, false, loop);
    if (device) {
        mainVoice = device->StartVoice(*clip, {silent ? 0.0f : volume, pitch, loop}, true);
    } else {
        silentStart = AudioListener::AudioTime();
        silentLength = clip->Seconds() / pitch;
    }
}

void AudioSource::Stop() {
    if (AudioDevice* device = Output()) {
        device->StopVoice(mainVoice);
        for (const OneShot& s : oneShots) device->StopVoice(s.voice);
    }
    mainVoice = 0;
    oneShots.clear();
    silentStart = -1.0;
}

bool AudioSource::IsPlaying() const {
    if (mainVoice != 0) {
        AudioDevice* device = Output();
        return device && device->VoiceActive(mainVoice);
    }
    if (silentStart < 0.0) return false;
    return loop || AudioListener::AudioTime() < silentStart + silentLength;
}

void AudioSource::PlayOneShot(const Clip* shot, float volumeScale) {
    StartOneShot(shot, volumeScale, true);
}

void AudioSource::PlayOneShotOverPause(const Clip* shot) {
    StartOneShot(shot, 1.0f, false);
}

void AudioSource::StartOneShot(const Clip* shot, float volumeScale, bool pausable) {
    if (!shot) return;
    float gain = Cap(volume * volumeScale, 0.0f, 1.0f);
    const bool silent = Silenced();
    Record(*shot, gain, pitch, silent, true, false);
    AudioDevice* device = Output();
    if (!device) return;
    std::erase_if(oneShots, [device](const OneShot& s) { return !device->VoiceActive(s.voice); });
    if (std::uint64_t voice =
            device->StartVoice(*shot, {silent ? 0.0f : gain, pitch, false}, false, pausable))
        oneShots.push_back({voice, gain, pitch});
}

// --- AudioListener -------------------------------------------------------------------------

void AudioListener::SetPaused(bool paused) {
    ListenerState& s = Listener();
    // A repeated pause must not move pausedSince forward, or the time already paused would count
    // as played.
    if (s.paused == paused) return;
    if (paused)
        s.pausedSince = Now();
    else
        s.pausedBefore += Now() - s.pausedSince;
    // Kept without a device too; one opened later reads it as it starts.
    s.paused = paused;
    if (AudioDevice* device = Output()) device->PauseAll(paused);
}

bool AudioListener::Paused() {
    return Listener().paused;
}

void AudioListener::SetEffectsMuted(bool muted) {
    ListenerState& s = Listener();
    if (s.effectsMuted == muted) return;
    s.effectsMuted = muted;
    for (AudioSource* source : LiveSources()) source->ApplyToVoices();
}

bool AudioListener::EffectsMuted() {
    return Listener().effectsMuted;
}

void AudioListener::SetVolume(float volume) {
    Listener().volume = Cap(volume, 0.0f, 1.0f);
    if (AudioDevice* device = Output()) device->SetMasterGain(Listener().volume);
}

float AudioListener::Volume() {
    return Listener().volume;
}

void AudioListener::SetClock(std::function<double()> secondsNow) {
    ListenerState& s = Listener();
    s.clock = std::move(secondsNow);
    s.pausedBefore = 0.0;
    // Times from the old clock mean nothing on the new one, so a pause in progress counts from
    // now. Now() already uses the new clock here.
    s.pausedSince = Now();
}

double AudioListener::Now() {
    const ListenerState& s = Listener();
    if (s.clock) return s.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - s.origin).count();
}

// While paused, now cancels out and the result stays at pausedSince - pausedBefore. With a first
// pause from 10 to 14, it reads 10 throughout, then 12 at 16.
double AudioListener::AudioTime() {
    const ListenerState& s = Listener();
    double now = Now();
    return now - s.pausedBefore - (s.paused ? now - s.pausedSince : 0.0);
}

// --- record --------------------------------------------------------------------------------

std::vector<PlayRecord> RecentPlays() {
    const auto& plays = Listener().plays;
    return {plays.begin(), plays.end()};
}

void ClearRecentPlays() {
    Listener().plays.clear();
}

}  // namespace platform::audio
