#include "platform/audio/clip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <thread>

namespace platform::audio {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kRate = static_cast<float>(kClipSampleRate);

// A clip being written. Sounds that run past the end wrap round to the start when the clip
// loops, so a note held over the loop point carries on seamlessly; otherwise they are cut.
struct SampleBuffer {
    std::vector<float> samples;
    bool wrap = false;

    explicit SampleBuffer(float seconds, bool wraps = false)
        : samples(static_cast<std::size_t>(seconds * kRate + 0.5f), 0.0f), wrap(wraps) {}

    std::size_t Size() const { return samples.size(); }
    void Add(std::size_t index, float value) {
        if (index < samples.size())
            samples[index] += value;
        else if (wrap)
            samples[index % samples.size()] += value;
    }
    // How many samples from `start` a sound of `seconds` may write.
    std::size_t Span(std::size_t start, float seconds) const {
        auto want = static_cast<std::size_t>(seconds * kRate);
        if (wrap) return std::min(want, samples.size());
        return start >= samples.size() ? 0 : std::min(want, samples.size() - start);
    }
};

std::size_t At(float seconds) {
    return static_cast<std::size_t>(seconds * kRate + 0.5f);
}

float MidiHz(int note) {
    return 440.0f * std::exp2((static_cast<float>(note) - 69.0f) / 12.0f);
}

// White noise from a fixed seed: a clip comes out identical on every run, and synthesis never
// draws on the game's seeded random generator.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1u) {}
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

  private:
    std::uint32_t state;
};

// A sine by rotation instead of a sin() per sample: synthesis runs at start-up, and the music
// alone is millions of samples. Kept in double so the ring stays round over seconds.
class Phasor {
  public:
    explicit Phasor(float hz)
        : stepCos(std::cos(2.0 * std::numbers::pi * hz / kRate)),
          stepSin(std::sin(2.0 * std::numbers::pi * hz / kRate)) {}
    float Next() {
        auto out = static_cast<float>(sine);
        double nextCos = cosine * stepCos - sine * stepSin;
        sine = sine * stepCos + cosine * stepSin;
        cosine = nextCos;
        return out;
    }

  private:
    double cosine = 1.0, sine = 0.0;
    double stepCos, stepSin;
};

// Second-order filter (the usual audio cookbook forms), transposed direct form II.
class Biquad {
  public:
    enum class Kind { LowPass, HighPass, BandPass };

    Biquad(Kind kind, float hz, float q) { Tune(kind, hz, q); }

    // Retuning keeps the filter's state, so a sweep stays smooth.
    void Tune(Kind kind, float hz, float q) {
        float w = kTwoPi * std::min(hz, 0.45f * kRate) / kRate;
        float cosW = std::cos(w);
        float alpha = std::sin(w) / (2.0f * q);
        float a0 = 1.0f + alpha;
        switch (kind) {
            case Kind::LowPass:
                b0 = b2 = (1.0f - cosW) / 2.0f / a0;
                b1 = (1.0f - cosW) / a0;
                break;
            case Kind::HighPass:
                b0 = b2 = (1.0f + cosW) / 2.0f / a0;
                b1 = -(1.0f + cosW) / a0;
                break;
            case Kind::BandPass:
                b0 = alpha / a0;
                b1 = 0.0f;
                b2 = -alpha / a0;
                break;
        }
        a1 = -2.0f * cosW / a0;
        a2 = (1.0f - alpha) / a0;
    }

    float Run(float x) {
        float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

  private:
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
};
using Kind = Biquad::Kind;

// Linear attack, then exponential decay with time constant `tau`.
float Strike(float t, float attack, float tau) {
    return t < attack ? t / attack : std::exp(-(t - attack) / tau);
}

// A ringing body is a few damped sine modes. `bend` makes the pitch start that much sharp and
// settle within ~30 ms, as struck wood and skins do.
struct Mode {
    float ratio;  // of the base frequency
    float amp;
    float tau;  // seconds
};

void AddModes(SampleBuffer& c, float start, float hz, std::initializer_list<Mode> modes,
              float attack, float bend = 0.0f, float gain = 1.0f) {
    std::size_t first = At(start);
    for (const Mode& m : modes) {
        std::size_t n = c.Span(first, attack + m.tau * 7.0f);  // to -60 dB
        const float modeHz = hz * m.ratio;
        const float decay = std::exp(-1.0f / (m.tau * kRate));
        Phasor steady(modeHz);
        float phase = 0.0f;
        float env = 1.0f;
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            float wave;
            if (bend == 0.0f) {
                wave = steady.Next();
            } else {
                wave = std::sin(phase);
                phase += kTwoPi * modeHz * (1.0f + bend * std::exp(-t / 0.03f)) / kRate;
            }
            float level = t < attack ? t / attack : (env *= decay);
            c.Add(first + i, gain * m.amp * level * wave);
        }
    }
}

void AddNoise(SampleBuffer& c, float start, std::uint32_t seed, Biquad filter, float amp,
              float attack, float tau) {
    Noise noise(seed);
    std::size_t first = At(start);
    std::size_t n = c.Span(first, attack + tau * 7.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        c.Add(first + i, amp * Strike(t, attack, tau) * filter.Run(noise.Next()));
    }
}

// --- the sounds ---------------------------------------------------------------------------

// Two small hardwood pawns knocking: bright, inharmonic, over in a few tens of milliseconds.
SampleBuffer WoodClack() {
    SampleBuffer c(0.16f);
    AddModes(c, 0, 1870,
             {{1.0f, 1.0f, 0.020f},
              {1.58f, 0.7f, 0.013f},
              {2.36f, 0.45f, 0.008f},
              {0.55f, 0.35f, 0.030f}},
             0.0004f, 0.02f);
    AddNoise(c, 0, 11, Biquad(Kind::BandPass, 5000, 0.9f), 0.6f, 0.0002f, 0.0015f);
    return c;
}

// A pawn landing on the board: the board's low body modes under a short knock.
SampleBuffer BoardThud() {
    SampleBuffer c(0.45f);
    AddModes(c, 0, 128,
             {{1.0f, 1.0f, 0.10f},
              {1.6f, 0.6f, 0.075f},
              {2.67f, 0.4f, 0.05f},
              {4.6f, 0.25f, 0.03f},
              {8.8f, 0.15f, 0.015f}},
             0.001f, 0.06f);
    AddNoise(c, 0, 23, Biquad(Kind::LowPass, 900, 0.7f), 0.5f, 0.0005f, 0.012f);
    return c;
}

// A pawn dropping onto the felt table: low and muffled, with a soft attack.
SampleBuffer TableThud() {
    SampleBuffer c(0.35f);
    AddModes(c, 0, 78, {{1.0f, 1.0f, 0.07f}, {1.68f, 0.5f, 0.05f}, {3.03f, 0.25f, 0.03f}}, 0.003f,
             0.08f);
    AddNoise(c, 0, 37, Biquad(Kind::LowPass, 350, 0.7f), 0.6f, 0.002f, 0.025f);
    return c;
}

// Air rushing past a flicking finger: noise through a band that sweeps up and falls back as
// the finger passes.
SampleBuffer FlickWhoosh() {
    constexpr float kLength = 0.42f;
    SampleBuffer c(kLength);
    Noise noise(41);
    Biquad body(Kind::BandPass, 300, 2.0f);
    Biquad air(Kind::BandPass, 700, 3.0f);
    for (std::size_t i = 0; i < c.Size(); ++i) {
        float x = static_cast<float>(i) / static_cast<float>(c.Size());
        float swell = std::sin(std::numbers::pi_v<float> * std::pow(x, 0.7f));  // peaks at 37%
        if (i % 16 == 0) {
            float centre = 300.0f * std::pow(2200.0f / 300.0f, swell);
            body.Tune(Kind::BandPass, centre, 2.0f);
            air.Tune(Kind::BandPass, centre * 2.3f, 3.0f);
        }
        float n = noise.Next();
        c.samples[i] = swell * swell * (body.Run(n) + 0.35f * air.Run(n));
    }
    return c;
}

// Level cleared: a rising arpeggio of small bells (C major), the top note held longest.
SampleBuffer LevelChime() {
    SampleBuffer c(1.7f);
    const int notes[] = {84, 88, 91, 96};
    for (int k = 0; k < 4; ++k) {
        float hold = k == 3 ? 1.4f : 1.0f;
        AddModes(c, 0.085f * static_cast<float>(k), MidiHz(notes[k]),
                 {{1.0f, 1.0f, 0.7f * hold},
                  {2.0f, 0.35f, 0.35f * hold},
                  {3.0f, 0.15f, 0.2f},
                  {4.16f, 0.1f, 0.1f}},
                 0.002f, 0.0f, k == 3 ? 1.2f : 1.0f);
    }
    return c;
}

// A fault: two low, rough, beating pulses, unmistakably "no".
SampleBuffer FaultBuzz() {
    SampleBuffer c(0.52f);
    const float pulses[] = {0.0f, 0.27f};
    for (float start : pulses) {
        constexpr float kPulse = 0.22f;
        std::size_t first = At(start);
        std::size_t n = c.Span(first, kPulse);
        // Two band-limited sawtooths (24 harmonics each), detuned to beat.
        std::vector<Phasor> harmonics;
        for (int h = 1; h <= 24; ++h) {
            harmonics.emplace_back(98.0f * static_cast<float>(h));
            harmonics.emplace_back(103.5f * static_cast<float>(h));
        }
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            float env = std::min({1.0f, t / 0.006f, (kPulse - t) / 0.03f});
            float saw = 0.0f;
            for (std::size_t k = 0; k < harmonics.size(); ++k)
                saw += harmonics[k].Next() / static_cast<float>(k / 2 + 1);
            c.Add(first + i, env * saw);
        }
    }
    Biquad soften(Kind::LowPass, 1400, 0.7f);
    for (float& s : c.samples) s = soften.Run(s);
    return c;
}

// The next turn: a short friendly blip that glides up a fifth.
SampleBuffer NextTurnBlip() {
    SampleBuffer c(0.16f);
    float phase = 0.0f;
    for (std::size_t i = 0; i < c.Size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float hz = 700.0f + 350.0f * (1.0f - std::exp(-t / 0.015f));
        c.samples[i] = Strike(t, 0.003f, 0.045f) * (std::sin(phase) + 0.15f * std::sin(2 * phase));
        phase += kTwoPi * hz / kRate;
    }
    return c;
}

// A drawn round: two soft marimba notes falling a third, a shrug rather than a fanfare.
SampleBuffer Draw() {
    SampleBuffer c(0.9f);
    const int notes[] = {76, 72};
    for (int k = 0; k < 2; ++k) {
        AddModes(c, 0.22f * static_cast<float>(k), MidiHz(notes[k]),
                 {{1.0f, 1.0f, 0.30f}, {3.9f, 0.25f, 0.06f}, {9.2f, 0.05f, 0.02f}}, 0.002f);
    }
    return c;
}

// A rocket leaving: a rising whistle over a hiss of burning fuse and a low push.
SampleBuffer FireworkLaunch() {
    constexpr float kLength = 1.4f;
    SampleBuffer c(kLength);
    Noise noise(53);
    Biquad hiss(Kind::HighPass, 2500, 0.7f);
    Biquad thrust(Kind::LowPass, 200, 0.7f);
    float phase = 0.0f;
    for (std::size_t i = 0; i < c.Size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float hz = 700.0f * std::pow(2.6f, t / kLength) * (1.0f + 0.01f * std::sin(kTwoPi * 9 * t));
        float env = std::min({1.0f, t / 0.15f, (kLength - t) / 0.35f});
        float n = noise.Next();
        c.samples[i] = 0.5f * env * std::sin(phase) +
                       std::min(1.0f, t / 0.02f) * (0.15f * std::exp(-t / 0.3f) * hiss.Run(n) +
                                                    0.3f * std::exp(-t / 0.4f) * thrust.Run(n));
        phase += kTwoPi * hz / kRate;
    }
    return c;
}

// A shell bursting: a crack, a deep boom, then a scatter of crackling sparks dying away.
SampleBuffer FireworkBurst() {
    SampleBuffer c(2.2f);
    AddModes(c, 0, 52, {{1.0f, 1.0f, 0.35f}}, 0.003f, 0.5f);
    AddNoise(c, 0, 61, Biquad(Kind::LowPass, 280, 0.7f), 1.2f, 0.001f, 0.22f);
    AddNoise(c, 0, 67, Biquad(Kind::HighPass, 800, 0.7f), 0.8f, 0.0f, 0.012f);

    SampleBuffer sparks(2.2f);
    Noise chance(71);
    Noise grit(73);
    for (std::size_t i = At(0.15f); i < sparks.Size(); ++i) {
        float t = static_cast<float>(i) / kRate - 0.15f;
        if (chance.Next() * 0.5f + 0.5f >= 0.0035f * std::exp(-t / 0.7f)) continue;
        float amp = (0.65f + 0.35f * chance.Next()) * std::exp(-t / 0.9f);
        std::size_t n = sparks.Span(i, 0.003f);
        for (std::size_t k = 0; k < n; ++k)
            sparks.Add(i + k, amp * std::exp(-static_cast<float>(k) / 30.0f) * grit.Next());
    }
    Biquad ring(Kind::BandPass, 2800, 1.5f);
    for (std::size_t i = 0; i < c.Size(); ++i) c.samples[i] += 3.0f * ring.Run(sparks.samples[i]);
    return c;
}

// Background music: four bars at 120 bpm (C, Am, F, G) of a soft chorused pad, a plucked bass
// and an arpeggio, with a quiet shaker on the eighths. Everything wraps at the loop point, so
// the tails of the last bar ring on into the first.
SampleBuffer MusicLoop() {
    constexpr float kBeat = 0.5f;
    constexpr float kBar = 4 * kBeat;
    SampleBuffer c(4 * kBar, true);
    struct Chord {
        int bass;
        int pad[3];
    };
    const Chord chords[] = {
        {48, {60, 64, 67}}, {45, {57, 60, 64}}, {41, {57, 60, 65}}, {43, {55, 59, 62}}};
    const int arpeggio[] = {0, 1, 2, 3, 2, 1, 2, 1};

    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = chords[bar];
        float barStart = kBar * static_cast<float>(bar);
        for (int note : chord.pad) {
            float hz = MidiHz(note);
            std::size_t first = At(barStart);
            std::size_t n = c.Span(first, kBar + 1.2f);
            Phasor base(hz), chorus(hz * 1.003f), second(2 * hz), third(3 * hz);
            for (std::size_t i = 0; i < n; ++i) {
                float t = static_cast<float>(i) / kRate;
                float env =
                    std::min(1.0f, t / 0.25f) * (t < kBar ? 1.0f : std::exp(-(t - kBar) / 0.2f));
                float tone =
                    base.Next() + chorus.Next() + 0.25f * second.Next() + 0.08f * third.Next();
                c.Add(first + i, 0.09f * env * tone);
            }
        }
        for (float beat : {0.0f, 2.0f, 3.5f}) {
            AddModes(c, barStart + beat * kBeat, MidiHz(chord.bass),
                     {{1.0f, 1.0f, 0.4f}, {2.0f, 0.35f, 0.2f}, {3.0f, 0.12f, 0.1f}}, 0.005f, 0.0f,
                     beat == 0.0f ? 0.5f : 0.35f);
        }
        const int tones[4] = {chord.pad[0] + 12, chord.pad[1] + 12, chord.pad[2] + 12,
                              chord.pad[0] + 24};
        for (int e = 0; e < 8; ++e) {
            float at = barStart + static_cast<float>(e) * kBeat / 2;
            AddModes(c, at, MidiHz(tones[arpeggio[e]]),
                     {{1.0f, 1.0f, 0.22f}, {2.0f, 0.3f, 0.1f}, {3.0f, 0.1f, 0.05f}}, 0.003f, 0.0f,
                     e % 2 == 0 ? 0.28f : 0.2f);
            AddNoise(c, at, 100u + static_cast<std::uint32_t>(bar * 8 + e),
                     Biquad(Kind::HighPass, 6000, 0.7f), e % 2 == 0 ? 0.03f : 0.05f, 0.001f, 0.02f);
        }
    }
    return c;
}

// --- the table ----------------------------------------------------------------------------

struct Recipe {
    std::string_view name;
    SampleBuffer (*synth)();
    float peak;  // loudest sample after normalising, of full scale: sets loudness between clips
    // The length its synth makes, so that a clip's length is known without synthesising it
    // (a run without sound plays clips silently and needs only their lengths).
    float seconds;
    bool loops = false;  // synthesised to loop seamlessly (its SampleBuffer wraps)
};

// Every sound of the game. Peaks balance the set: impacts and bursts are the loud ones, the
// blip and the music sit underneath the play.
constexpr Recipe kRecipes[] = {
    {"WoodClack", &WoodClack, 0.9f, 0.16f},          {"BoardThud", &BoardThud, 0.9f, 0.45f},
    {"TableThud", &TableThud, 0.85f, 0.35f},         {"FlickWhoosh", &FlickWhoosh, 0.6f, 0.42f},
    {"LevelChime", &LevelChime, 0.7f, 1.7f},         {"FaultBuzz", &FaultBuzz, 0.6f, 0.52f},
    {"NextTurnBlip", &NextTurnBlip, 0.5f, 0.16f},    {"Draw", &Draw, 0.6f, 0.9f},
    {"FireworkLaunch", &FireworkLaunch, 0.6f, 1.4f}, {"FireworkBurst", &FireworkBurst, 0.95f, 2.2f},
    {"MusicLoop", &MusicLoop, 0.5f, 8.0f, true},
};

std::vector<std::int16_t> Render(const Recipe& recipe) {
    SampleBuffer c = recipe.synth();
    float loudest = 0.0f;
    for (float s : c.samples) loudest = std::max(loudest, std::abs(s));
    float scale = loudest > 0.0f ? recipe.peak / loudest : 0.0f;
    // A one-shot must end exactly in silence, or its last sample clicks; 5 ms is inaudible.
    const std::size_t fade = c.wrap ? 0 : std::min(c.Size(), static_cast<std::size_t>(kRate / 200));

    std::vector<std::int16_t> out;
    out.reserve(c.Size());
    for (std::size_t i = 0; i < c.Size(); ++i) {
        float s = c.samples[i] * scale;
        std::size_t left = c.Size() - i;
        if (left <= fade) s *= static_cast<float>(left - 1) / static_cast<float>(fade);
        out.push_back(
            static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    }
    return out;
}

}  // namespace

// The table's clips, named and flagged at once; their samples come later (Clip::samples).
struct ClipLibrary {
    static constexpr std::size_t kCount = std::size(kRecipes);
    std::array<Clip, kCount> clips;

    ClipLibrary() {
        for (std::size_t i = 0; i < kCount; ++i) {
            clips[i].name = std::string(kRecipes[i].name);
            clips[i].sampleRate = kClipSampleRate;
            clips[i].loopable = kRecipes[i].loops;
            clips[i].recipe_ = i;
            clips[i].sampleCount_ = At(kRecipes[i].seconds);
        }
    }
    static ClipLibrary& Get() {
        static ClipLibrary library;
        return library;
    }
    // With the clip's mutex held.
    static void Synthesise(const Clip& clip) {
        clip.samples_ = Render(kRecipes[clip.recipe_]);
        clip.ready_.store(true, std::memory_order_release);
    }
    // The worker's part: makes a clip nobody has made or taken yet.
    static void Prepare(const Clip& clip) {
        std::lock_guard<std::mutex> lock(clip.mutex_);
        if (!clip.synthesised() && !clip.handedOver_) Synthesise(clip);
    }
};

const std::vector<std::int16_t>& Clip::samples() const {
    if (!synthesised()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!synthesised()) ClipLibrary::Synthesise(*this);
    }
    return samples_;
}

std::vector<std::int16_t> Clip::TakeSamples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!synthesised()) ClipLibrary::Synthesise(*this);
    std::vector<std::int16_t> taken;
    taken.swap(samples_);
    ready_.store(false, std::memory_order_release);
    handedOver_ = true;
    return taken;
}

namespace {

// The worker, joined when the process ends (before the library, made earlier, goes). An
// early exit does not wait for clips nobody played: it finishes the clip in hand only.
struct ClipWorker {
    std::thread thread;
    std::atomic<bool> stop{false};
    ~ClipWorker() {
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

const Clip* FindClip(std::string_view name) {
    for (const Clip& clip : ClipLibrary::Get().clips)
        if (clip.name == name) return &clip;
    return nullptr;
}

std::span<const Clip> AllClips() {
    return ClipLibrary::Get().clips;
}

void SynthesiseClipsInBackground() {
    ClipLibrary& library = ClipLibrary::Get();
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    (void)library;  // no threads: each clip is made when first played
#else
    static ClipWorker worker;
    if (worker.thread.joinable()) return;  // once per process
    worker.thread = std::thread([&library] {
        // Music first: the title plays it as soon as it shows.
        for (bool loops : {true, false})
            for (const Clip& clip : library.clips) {
                if (worker.stop.load()) return;
                if (clip.loopable == loops) ClipLibrary::Prepare(clip);
            }
    });
#endif
}

}  // namespace platform::audio
