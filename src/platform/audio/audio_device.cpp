#include "platform/audio/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#ifdef __EMSCRIPTEN__
// A page's Web Audio has no loopback device; the mix is rendered to memory on the desktop only.
using LPALCRENDERSAMPLESSOFT = void (*)(ALCdevice*, ALCvoid*, ALCsizei);
#else
#include <AL/alext.h>
#include <AL/efx.h>
#endif

#include <array>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "platform/audio/audio_source.h"
#include "platform/audio/clip.h"
#include "platform/log.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

namespace platform::audio {
namespace {

AudioDevice* current = nullptr;
std::uint64_t nextVoiceId = 1;

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// Without a sound card both OpenAL and ALSA print their own complaints to stderr (ten lines).
// The game says it once in its own log, so theirs is noise. OpenAL's log stays available to a
// developer who sets ALSOFT_LOGLEVEL; ALSA is reached only if OpenAL already loaded it.
void QuietLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    setenv("ALSOFT_LOGLEVEL", "0", 0);  // read when OpenAL starts, at its first call
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
        reinterpret_cast<SetHandler>(symbol)(&IgnoreAlsaError);
#endif
}

struct Voice {
    ALuint source = 0;
    std::uint64_t id = 0;  // 0: free
    bool fromPlay = false;
    bool heldByPause = false;  // paused by the listener, or started while it was paused
    bool pausable = true;      // false: the listener's pause leaves it playing
};

}  // namespace

struct AudioDevice::Impl {
    ALCdevice* device = nullptr;  // null: silent
    ALCcontext* context = nullptr;
    bool loopback = false;
    int sampleRate = 0;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    std::array<Voice, kVoices> voices{};
    std::unordered_map<const Clip*, ALuint> buffers;
    bool paused = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        if (!context) {
            if (device) alcCloseDevice(device);
            return;
        }
        // Deleting needs our context current; another device opened since may own it now.
        ALCcontext* previous = alcGetCurrentContext();
        alcMakeContextCurrent(context);
        for (Voice& v : voices) {
            alSourceStop(v.source);
            alDeleteSources(1, &v.source);
        }
        for (auto& [clip, buffer] : buffers) alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(previous == context ? nullptr : previous);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }

    // Takes an opened device; false (and nothing kept) when it cannot mix.
    bool Start(ALCdevice* dev, const ALCint* attributes) {
        device = dev;
        context = alcCreateContext(dev, attributes);
        if (!context || !alcMakeContextCurrent(context)) return false;
        alGetError();
        for (Voice& v : voices) {
            alGenSources(1, &v.source);
            // Sounds are heard as they are: no position, no fall-off with distance.
            alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
        }
        if (alGetError() != AL_NO_ERROR) return false;
        // Clips reach the device when first played; the worker has them ready by then.
        SynthesiseClipsInBackground();
        ALCint rate = 0;
        alcGetIntegerv(dev, ALC_FREQUENCY, 1, &rate);
        sampleRate = rate;
        alListenerf(AL_GAIN, AudioListener::Volume());
        paused = AudioListener::Paused();
        return true;
    }

    ALuint Buffer(const Clip& clip) {
        if (auto it = buffers.find(&clip); it != buffers.end()) return it->second;
        ALuint buffer = 0;
        alGetError();
        alGenBuffers(1, &buffer);
        // The library copies the samples into the buffer, so the clip need not keep them.
        const std::vector<std::int16_t> samples = clip.TakeSamples();
        alBufferData(buffer, AL_FORMAT_MONO16, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(std::int16_t)), clip.sampleRate);
        if (alGetError() != AL_NO_ERROR) {
            log::Warning("audio: cannot load clip " + clip.name);
            alDeleteBuffers(1, &buffer);
            buffer = 0;
        }
        return buffers[&clip] = buffer;
    }

    static ALint State(const Voice& v) {
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        return state;
    }

    static bool Sounding(const Voice& v) {
        if (v.id == 0) return false;
        ALint state = State(v);
        return state == AL_PLAYING || state == AL_PAUSED || (state == AL_INITIAL && v.heldByPause);
    }

    Voice* Find(std::uint64_t id) {
        if (id == 0) return nullptr;
        for (Voice& v : voices)
            if (v.id == id) return &v;
        return nullptr;
    }

    // A voice that is silent, else the oldest one-shot, else the oldest voice at all.
    Voice& Claim() {
        Voice* oldest = nullptr;
        Voice* oldestShot = nullptr;
        for (Voice& v : voices) {
            if (!Sounding(v)) return v;
            if (!oldest || v.id < oldest->id) oldest = &v;
            if (!v.fromPlay && (!oldestShot || v.id < oldestShot->id)) oldestShot = &v;
        }
        return oldestShot ? *oldestShot : *oldest;
    }
};

AudioDevice::AudioDevice(std::unique_ptr<Impl> state) : impl(std::move(state)) {
    current = this;
}

AudioDevice::~AudioDevice() {
    if (current == this) current = nullptr;
}

AudioDevice* AudioDevice::Current() {
    return current;
}

// As many mono sources as the game has voices and no effect sends: a context sized for the
// library's defaults (256 sources, each with sends) holds about 1 MB more of mixing state for
// sources the game never uses. A page's sound keeps its defaults (its library takes few
// attributes, and memory is not what a page is short of).
#ifdef __EMSCRIPTEN__
constexpr const ALCint* kDeviceAttributes = nullptr;
#else
constexpr ALCint kDeviceAttributes[] = {
    ALC_MONO_SOURCES, AudioDevice::kVoices, ALC_STEREO_SOURCES, 1, ALC_MAX_AUXILIARY_SENDS, 0, 0};
#endif

std::unique_ptr<AudioDevice> AudioDevice::Open(const char* deviceName) {
    QuietLibraries();
    auto impl = std::make_unique<Impl>();
    ALCdevice* dev = alcOpenDevice(deviceName);
    if (!dev) {
        log::Info("audio: no output device, running silent");
    } else if (!impl->Start(dev, kDeviceAttributes)) {
        log::Info("audio: the output device cannot mix, running silent");
        impl = std::make_unique<Impl>();  // the failed one closes what it opened
    } else {
        const ALCchar* name = alcGetString(dev, ALC_DEVICE_SPECIFIER);
        log::Info(std::string("audio: output on ") + (name ? name : "the default device"));
    }
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(impl)));
}

std::unique_ptr<AudioDevice> AudioDevice::OpenLoopback(int sampleRate) {
    QuietLibraries();
    auto impl = std::make_unique<Impl>();
#ifdef __EMSCRIPTEN__
    ALCdevice* dev = nullptr;
    (void)sampleRate;
#else
    auto open = alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")
                    ? reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                          alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"))
                    : nullptr;
    ALCdevice* dev = open ? open(nullptr) : nullptr;
    if (dev) {
        impl->device = dev;
        impl->render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(dev, "alcRenderSamplesSOFT"));
        // No limiter and no HRTF, so the mix is a plain sum that tests can reason about.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     sampleRate,
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     ALC_OUTPUT_LIMITER_SOFT,
                                     ALC_FALSE,
                                     0};
        impl->loopback = true;
        if (!impl->render || !impl->Start(dev, attributes)) {
            impl = std::make_unique<Impl>();
            dev = nullptr;
        }
    }
#endif
    if (!dev) log::Info("audio: cannot render to memory, running silent");
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(impl)));
}

bool AudioDevice::HasOutput() const {
    return impl->context != nullptr;
}
bool AudioDevice::IsLoopback() const {
    return impl->loopback;
}
int AudioDevice::SampleRate() const {
    return impl->sampleRate;
}

std::vector<float> AudioDevice::RenderLoopback(int frames) {
    if (!impl->loopback || !impl->render || frames <= 0) return {};
    std::vector<float> mix(static_cast<std::size_t>(frames) * kLoopbackChannels);
    impl->render(impl->device, mix.data(), frames);
    return mix;
}

std::uint64_t AudioDevice::StartVoice(const Clip& clip, const VoiceSettings& settings,
                                      bool fromPlay, bool pausable) {
    if (!HasOutput()) return 0;
    ALuint buffer = impl->Buffer(clip);
    if (!buffer) return 0;
    Voice& v = impl->Claim();
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, static_cast<ALint>(buffer));
    v.id = nextVoiceId++;
    v.fromPlay = fromPlay;
    v.pausable = pausable;
    UpdateVoice(v.id, settings);
    // While the listener is paused a new sound waits at its start and begins on resume.
    v.heldByPause = impl->paused && pausable;
    if (v.heldByPause)
        alSourceRewind(v.source);
    else
        alSourcePlay(v.source);
    return v.id;
}

void AudioDevice::UpdateVoice(std::uint64_t id, const VoiceSettings& settings) {
    if (Voice* v = impl->Find(id)) {
        alSourcef(v->source, AL_GAIN, settings.gain);
        alSourcef(v->source, AL_PITCH, settings.pitch);
        alSourcei(v->source, AL_LOOPING, settings.loop ? AL_TRUE : AL_FALSE);
    }
}

void AudioDevice::StopVoice(std::uint64_t id) {
    if (Voice* v = impl->Find(id)) {
        alSourceStop(v->source);
        v->id = 0;
        v->heldByPause = false;
    }
}

bool AudioDevice::VoiceActive(std::uint64_t id) const {
    const Voice* v = impl->Find(id);
    return v && Impl::Sounding(*v);
}

void AudioDevice::PauseAll(bool paused) {
    if (!HasOutput() || impl->paused == paused) return;
    impl->paused = paused;
    // One call for all voices, so they stop and restart on the same sample.
    std::vector<ALuint> batch;
    for (Voice& v : impl->voices) {
        if (v.id == 0 || !v.pausable) continue;
        if (paused && Impl::State(v) == AL_PLAYING) {
            v.heldByPause = true;
            batch.push_back(v.source);
        } else if (!paused && v.heldByPause) {
            v.heldByPause = false;
            batch.push_back(v.source);
        }
    }
    if (batch.empty()) return;
#ifdef __EMSCRIPTEN__
    // The page's sound library hands the batch calls' source ids, not its sources, to its own
    // state switch: pausing a batch does nothing there and playing one throws out of the
    // frame, which stops the page's loop for good. One source at a time works, and they still
    // start together: the page's audio clock does not move while a frame's script runs.
    for (ALuint source : batch) {
        if (paused)
            alSourcePause(source);
        else
            alSourcePlay(source);
    }
#else
    if (paused)
        alSourcePausev(static_cast<ALsizei>(batch.size()), batch.data());
    else
        alSourcePlayv(static_cast<ALsizei>(batch.size()), batch.data());
#endif
}

void AudioDevice::SetMasterGain(float gain) {
    if (HasOutput()) alListenerf(AL_GAIN, gain);
}

}  // namespace platform::audio
