// Sound is checked by ear nowhere here: a loopback device renders the mix into memory, and the
// tests measure it (loudness as RMS, duration as the span above a threshold).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip.h"
#include "platform/log.h"

namespace platform::audio {
namespace {

// Frames per second of the loopback device. Render turns seconds into frames with it (0.5 s is
// 24000) and SoundingSeconds turns them back, so a device opened at another rate would skew the
// measured durations.
constexpr int kRate = 48000;

// Averages over the whole mix, silence included, so the same sound in a longer render gives a
// smaller value. Compare only renders of equal length. An empty mix gives 0 rather than a division
// by zero.
double Rms(const std::vector<float>& mix) {
    double sum = 0.0;
    for (float s : mix) sum += static_cast<double>(s) * s;
    return mix.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(mix.size()));
}

// Returns exactly 0 for an empty or wholly silent mix. The silence checks rely on that: a single
// non-zero sample in any channel fails them.
float Peak(const std::vector<float>& mix) {
    float peak = 0.0f;
    for (float s : mix) peak = std::max(peak, std::abs(s));
    return peak;
}

// Seconds from the first to the last frame louder than 1% of the loudest.
double SoundingSeconds(const std::vector<float>& mix) {
    // The threshold is relative, so a change of gain does not change the measured duration. In a
    // silent mix it is 0, and the <= below then skips each sample.
    const float threshold = 0.01f * Peak(mix);
    // The two start at opposite ends, so first stays above last when no sample of a non-empty mix
    // passes the threshold. For an empty mix both are 0 and the result is 0 as well.
    std::size_t first = mix.size(), last = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        if (std::abs(mix[i]) <= threshold) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first > last) return 0.0;
    // The indexes count interleaved samples, so dividing by the channel count gives frames and
    // dividing by the rate gives seconds.
    return static_cast<double>(last - first) / AudioDevice::kLoopbackChannels / kRate;
}

// The name must match the clip table exactly. An unknown one is reported as a failure of the
// calling test.
const Clip& Sound(const char* name) {
    const Clip* clip = FindClip(name);
    EXPECT_NE(clip, nullptr) << name;
    return *clip;
}

class LoopbackAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        AudioListener::SetPaused(false);
        AudioListener::SetVolume(1.0f);
        AudioListener::SetClock({});
        ClearRecentPlays();
        device = AudioDevice::OpenLoopback(kRate);
        ASSERT_TRUE(device->HasOutput());
    }
    void TearDown() override {
        AudioListener::SetPaused(false);
        AudioListener::SetEffectsMuted(false);
    }

    // Each call continues where the last one ended. Callers that ignore the result just let that
    // much sound time pass. Fractions of a frame are cut off.
    std::vector<float> Render(double seconds) {
        return device->RenderLoopback(static_cast<int>(seconds * kRate));
    }

    // Belongs to the fixture, so sources declared inside a test body are destroyed before it.
    std::unique_ptr<AudioDevice> device;
};

TEST_F(LoopbackAudio, LoudnessFollowsVolumeScaleAndMasterCappedAtFull) {
    struct Case {
        const char* what;
        float volume, scale, master;
        bool mute;
        double ratio;  // of the RMS at full volume
    };
    const Case cases[] = {
        {"half volume", 0.5f, 1.0f, 1.0f, false, 0.5},
        {"half scale", 1.0f, 0.5f, 1.0f, false, 0.5},
        {"volume times scale", 0.5f, 0.5f, 1.0f, false, 0.25},
        {"volume above full is capped", 2.0f, 1.0f, 1.0f, false, 1.0},
        {"scaled above full is capped", 0.5f, 3.0f, 1.0f, false, 1.0},
        {"master volume", 1.0f, 1.0f, 0.5f, false, 0.5},
        {"muted", 1.0f, 1.0f, 1.0f, true, 0.0},
    };
    const Clip& thud = Sound("BoardThud");
    AudioSource reference;
    reference.PlayOneShot(&thud);
    // The cases below render the same 0.6 s, so the silence after the thud weighs equally on both
    // sides of the ratio.
    const double full = Rms(Render(0.6));
    // A reference near zero would make the ratios below meaningless.
    ASSERT_GT(full, 0.01);

    for (const Case& c : cases) {
        AudioListener::SetVolume(c.master);
        // A new source per case keeps one case's volume or mute from carrying into the next.
        AudioSource source;
        source.SetVolume(c.volume);
        source.SetMute(c.mute);
        source.PlayOneShot(&thud, c.scale);
        EXPECT_NEAR(Rms(Render(0.6)) / full, c.ratio, 0.02) << c.what;
    }
}

TEST_F(LoopbackAudio, PlayedClipFollowsLaterVolumeButOneShotKeepsItsOwn) {
    const Clip& music = Sound("MusicLoop");
    for (bool oneShot : {false, true}) {
        // The same sound twice, identically, except for a volume change halfway.
        double after[2];
        // Run 0 is the control and run 1 halves the volume after 0.5 s. Both measure the same
        // stretch of music, from 0.55 s to 1.05 s, so only the volume change can move the ratio.
        for (int run = 0; run < 2; ++run) {
            AudioSource source;
            source.SetClip(&music);
            oneShot ? source.PlayOneShot(&music) : source.Play();
            Render(0.5);
            if (run == 1) source.SetVolume(0.5f);
            Render(0.05);  // the mixer glides to a new gain rather than click
            after[run] = Rms(Render(0.5));
            source.Stop();
        }
        EXPECT_NEAR(after[1] / after[0], oneShot ? 1.0 : 0.5, 0.03) << "oneShot " << oneShot;
    }
}

TEST_F(LoopbackAudio, PitchTwoHalvesTheDuration) {
    const Clip& buzz = Sound("FaultBuzz");
    double seconds[2];
    for (int k = 0; k < 2; ++k) {
        AudioSource source;
        source.SetPitch(k == 0 ? 1.0f : 2.0f);
        source.PlayOneShot(&buzz);
        // The extra 0.2 s of silence does not count, since only the span between the first and
        // last loud frames is measured.
        seconds[k] = SoundingSeconds(Render(buzz.Seconds() + 0.2));
    }
    EXPECT_NEAR(seconds[0], buzz.Seconds(), 0.05);
    EXPECT_NEAR(seconds[1] / seconds[0], 0.5, 0.02);
}

TEST_F(LoopbackAudio, OneShotsOverlapAndStopEndsThemAll) {
    const Clip& thud = Sound("BoardThud");
    AudioSource source;
    source.PlayOneShot(&thud);
    const double one = Rms(Render(0.6));

    source.PlayOneShot(&thud);
    source.PlayOneShot(&thud);
    // Two identical sounds started together line up sample for sample, so their amplitudes add and
    // the RMS doubles. Unrelated sounds would give only about 1.41 times.
    EXPECT_NEAR(Rms(Render(0.6)) / one, 2.0, 0.05) << "two at once add up";

    source.SetClip(&Sound("MusicLoop"));
    source.SetLoop(true);
    source.Play();
    source.PlayOneShot(&thud);
    // Lets both the loop and the one-shot get going, so that Stop has to end sounds already in
    // progress.
    Render(0.1);
    EXPECT_TRUE(source.IsPlaying());
    source.Stop();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(Peak(Render(0.1)), 0.0f);
}

// A source that goes away mid-sound silences it, unless its one-shots ring out: then they
// play to their end, while its Play()'s clip still stops.
TEST_F(LoopbackAudio, ADestroyedSourceIsSilentUnlessItsOneShotsRingOut) {
    const Clip& blip = Sound("NextTurnBlip");
    for (bool ringOut : {false, true}) {
        auto source = std::make_unique<AudioSource>();
        source->SetRingOut(ringOut);
        source->SetClip(&Sound("MusicLoop"));
        source->SetLoop(true);
        source->Play();
        source->PlayOneShot(&blip);
        // Long enough for both sounds to start, short enough that part of the blip is left when
        // the source is destroyed.
        Render(0.02);
        source.reset();
        const std::vector<float> after = Render(0.6);
        if (!ringOut) {
            EXPECT_EQ(Peak(after), 0.0f);
            continue;
        }
        EXPECT_GT(Peak(after), 0.0f) << "the one-shot goes on";
        // Only the blip's remainder is heard: the loop stopped with its source.
        EXPECT_LT(SoundingSeconds(after), blip.Seconds());
    }
}

// A click over the pause is heard while everything else waits, and a pause that begins
// under it leaves it playing.
TEST_F(LoopbackAudio, AOneShotOverThePauseIsHeardWhileOthersWait) {
    const Clip& blip = Sound("NextTurnBlip");
    AudioSource source;
    AudioListener::SetPaused(true);
    source.PlayOneShot(&blip);
    EXPECT_EQ(Peak(Render(0.3)), 0.0f) << "an ordinary one-shot waits for the resume";
    // The ordinary one-shot is still held by the pause, so whatever is heard in the next render
    // comes from this call.
    source.PlayOneShotOverPause(&blip);
    EXPECT_GT(Peak(Render(0.3)), 0.0f);
    AudioListener::SetPaused(false);
    Render(0.3);  // the held one plays now
    source.PlayOneShotOverPause(&blip);
    Render(0.02);
    AudioListener::SetPaused(true);
    EXPECT_GT(Peak(Render(0.3)), 0.0f) << "the pause does not hold it";
}

TEST_F(LoopbackAudio, PlayingEndsWithTheClipUnlessItLoops) {
    const Clip& blip = Sound("NextTurnBlip");
    AudioSource once, looped;
    once.SetClip(&blip);
    looped.SetClip(&blip);
    looped.SetLoop(true);
    once.Play();
    looped.Play();
    Render(blip.Seconds() / 2);
    EXPECT_TRUE(once.IsPlaying());
    // Now 1.5 clip lengths have been rendered: the single play is over and the loop is in its
    // second pass.
    Render(blip.Seconds());
    EXPECT_FALSE(once.IsPlaying());
    EXPECT_TRUE(looped.IsPlaying());
}

// Once a clip is in the device's buffer the clip keeps no copy; a device opened later makes
// it again and sounds the same.
TEST_F(LoopbackAudio, APlayedClipLivesInTheDeviceAndANewDeviceSoundsTheSame) {
    const Clip& chime = Sound("LevelChime");
    double rms[2];
    for (int k = 0; k < 2; ++k) {
        // The new device is opened before the assignment destroys the old one. The source is
        // created afterwards, inside the same pass.
        if (k == 1) device = AudioDevice::OpenLoopback(kRate);
        AudioSource source;
        source.PlayOneShot(&chime);
        // Playing hands the samples over at once, so the clip is already without them before
        // anything is rendered. On the second device they were made again and handed over again.
        EXPECT_FALSE(chime.synthesised()) << "device " << k;
        rms[k] = Rms(Render(chime.Seconds()));
    }
    EXPECT_GT(rms[0], 0.01);
    EXPECT_NEAR(rms[1] / rms[0], 1.0, 1e-3);
}

TEST_F(LoopbackAudio, PauseSilencesEverythingAndResumeGoesOn) {
    AudioSource music, effect;
    music.SetClip(&Sound("MusicLoop"));
    music.SetLoop(true);
    music.Play();
    Render(0.2);

    AudioListener::SetPaused(true);
    effect.PlayOneShot(&Sound("WoodClack"));  // waits for the resume
    EXPECT_EQ(Peak(Render(0.3)), 0.0f);
    EXPECT_TRUE(music.IsPlaying()) << "a pause does not end the sound";

    // With the music stopped before the resume, the sound measured next can only be the held
    // one-shot.
    music.Stop();
    AudioListener::SetPaused(false);
    EXPECT_GT(Peak(Render(0.1)), 0.05f) << "the one-shot started while paused plays now";
}

// The effects switch silences every source but music at once: a loop already playing, a
// source made later (a copy from a template too), and each play is recorded as silenced.
TEST_F(LoopbackAudio, TheEffectsSwitchSilencesAllButMusicAlsoWhatPlaysAlready) {
    AudioSource music, effect;
    music.SetMusic(true);
    music.SetClip(&Sound("MusicLoop"));
    music.SetLoop(true);
    effect.SetClip(&Sound("MusicLoop"));
    effect.SetLoop(true);
    effect.Play();
    AudioListener::SetEffectsMuted(true);
    EXPECT_EQ(Peak(Render(0.2)), 0.0f) << "the playing effect went quiet";
    EXPECT_TRUE(effect.IsPlaying());

    AudioSource later;
    const AudioSource copy(music);
    later.PlayOneShot(&Sound("WoodClack"));
    EXPECT_TRUE(later.Silenced());
    EXPECT_FALSE(copy.Silenced()) << "a copy of music is music";
    EXPECT_FALSE(later.Mute()) << "the switch leaves each source's own mute alone";
    music.Play();
    const auto plays = RecentPlays();
    ASSERT_GE(plays.size(), 2u);
    EXPECT_TRUE(plays[plays.size() - 2].muted);
    EXPECT_FALSE(plays.back().muted);
    EXPECT_GT(Peak(Render(0.2)), 0.05f) << "music plays on";

    music.Stop();
    AudioListener::SetEffectsMuted(false);
    EXPECT_GT(Peak(Render(0.2)), 0.05f) << "the effect is heard again";
}

TEST_F(LoopbackAudio, EveryPlayIsRecordedNewestLast) {
    double now = 12.5;
    // The clock reads now by reference, so assigning to now moves the time stamped on later plays.
    AudioListener::SetClock([&now] { return now; });
    AudioSource pawn;
    pawn.SetVolume(5.0f / 10.0f);
    pawn.PlayOneShot(&Sound("BoardThud"));
    now = 13.0;
    // Gives 2.0, yet the record below expects 1.0: it holds the capped volume. Muting is recorded
    // separately and does not lower it.
    pawn.SetVolume(30.0f / 15.0f);
    pawn.SetPitch(0.5f);
    pawn.SetMute(true);
    pawn.SetClip(&Sound("MusicLoop"));
    pawn.SetLoop(true);
    pawn.Play();
    pawn.PlayOneShot(nullptr);  // nothing to play: nothing recorded

    auto plays = RecentPlays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].clip, "BoardThud");
    EXPECT_FLOAT_EQ(plays[0].volume, 0.5f);
    EXPECT_FLOAT_EQ(plays[0].pitch, 1.0f);
    EXPECT_TRUE(plays[0].oneShot);
    EXPECT_FALSE(plays[0].muted);
    EXPECT_DOUBLE_EQ(plays[0].time, 12.5);
    EXPECT_EQ(plays[1].clip, "MusicLoop");
    EXPECT_FLOAT_EQ(plays[1].volume, 1.0f);
    EXPECT_FLOAT_EQ(plays[1].pitch, 0.5f);
    EXPECT_TRUE(plays[1].muted);
    EXPECT_TRUE(plays[1].loop);
    EXPECT_FALSE(plays[1].oneShot);
    EXPECT_DOUBLE_EQ(plays[1].time, 13.0);

    // With the two earlier plays this makes kRecentPlays + 7 in total. The oldest seven drop out,
    // among them both plays checked above, so WoodClack is at the front.
    for (std::size_t i = 0; i < kRecentPlays + 5; ++i) pawn.PlayOneShot(&Sound("WoodClack"));
    plays = RecentPlays();
    EXPECT_EQ(plays.size(), kRecentPlays);
    EXPECT_EQ(plays.front().clip, "WoodClack") << "the oldest fell out";
}

TEST(SilentAudio, NoDeviceLogsOnceAndStillRecordsAndTimesPlays) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    log::SetEcho(false);
    // Emptied just before opening, so the single line expected below must come from that open.
    log::ClearRecent();
    auto device = AudioDevice::Open("pawnflick-no-such-device");
    log::SetEcho(true);
    EXPECT_FALSE(device->HasOutput());
    EXPECT_TRUE(device->RenderLoopback(100).empty());
    auto lines = log::Recent();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("running silent"), std::string::npos) << lines[0];

    double now = 0.0;
    AudioListener::SetClock([&now] { return now; });
    ClearRecentPlays();
    const Clip& chime = Sound("LevelChime");
    AudioSource source;
    source.SetClip(&chime);
    source.SetPitch(2.0f);
    source.Play();
    source.PlayOneShot(&Sound("WoodClack"), 0.5f);
    ASSERT_EQ(RecentPlays().size(), 2u);
    EXPECT_FLOAT_EQ(RecentPlays()[1].volume, 0.5f);

    // Pitch 2 halves the playing time. For a 3 s clip the length is 1.5 s: at 1.35 s it still
    // plays, the 10 s pause adds nothing, and 0.3 s more makes 1.65 s, past the end.
    const double length = chime.Seconds() / 2.0;
    now = length * 0.9;
    EXPECT_TRUE(source.IsPlaying());
    AudioListener::SetPaused(true);
    now += 10.0;  // paused time does not count
    AudioListener::SetPaused(false);
    EXPECT_TRUE(source.IsPlaying());
    now += length * 0.2;
    EXPECT_FALSE(source.IsPlaying());

    // The source outlives the device here and must go on keeping its playing state by the clock
    // alone.
    device.reset();
    source.SetLoop(true);
    source.Play();
    now += 100.0;
    EXPECT_TRUE(source.IsPlaying()) << "with no device at all a loop runs until stopped";
    source.Stop();
    EXPECT_FALSE(source.IsPlaying());
    // The clock refers to the local now, so it must be removed before this test returns.
    AudioListener::SetClock({});
}

// In a fresh process (other tests here play clips): finding synthesises nothing, asking for a
// clip makes that one only, and the worker and a player asking at the same time meet on
// each clip without harm.
TEST(ClipTableDeathTest, NothingIsSynthesisedBeforeItIsNeeded) {
    // This style runs the binary again for the child instead of only forking, so clips made by
    // earlier tests in this process are not already there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child would not reach the parent, so the checks gather in ok and
    // leave as the exit code. Their order matters: Seconds() must not synthesise, while samples()
    // does, so the untouched state is checked first. The first loop then asks for each clip while
    // the worker may be making it.
    EXPECT_EXIT(
        {
            const Clip* music = FindClip("MusicLoop");
            const Clip* clack = FindClip("WoodClack");
            bool ok = music && clack && !music->synthesised() && !clack->synthesised() &&
                      music->loopable && !clack->loopable;
            ok = ok && clack->Seconds() > 0.05 && !clack->synthesised() && music->Seconds() > 1;
            ok = ok && !clack->samples().empty() && clack->synthesised() && !music->synthesised();
            SynthesiseClipsInBackground();
            for (const Clip& clip : AllClips()) ok = ok && !clip.samples().empty();
            for (const Clip& clip : AllClips()) ok = ok && clip.synthesised();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A clip handed to a device's buffer leaves the clip, and the worker does not make it again;
// asked for afterwards (another device, say) it is made again, sample for sample the same.
TEST(ClipTableDeathTest, AClipHandedOverIsNotKeptNorMadeAgainByTheWorker) {
    // A fresh process is needed here too, so that the clips the worker is waited for were not made
    // by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const Clip* clack = FindClip("WoodClack");
            std::vector<std::int16_t> taken = clack->TakeSamples();
            bool ok = std::lround(clack->Seconds() * clack->sampleRate) ==
                          static_cast<long>(taken.size()) &&
                      !clack->synthesised();
            SynthesiseClipsInBackground();
            auto others = [&] {
                // The handed-over clip is left out because it must stay unmade. Once the rest are
                // ready, the worker has had its chance to make it again, and only then is it
                // checked.
                for (const Clip& clip : AllClips())
                    if (&clip != clack && !clip.synthesised()) return false;
                return true;
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!others() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ok = ok && others() && !clack->synthesised();
            ok = ok && clack->samples() == taken && clack->synthesised();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ClipTable, EveryClipIsThereAndEndsCleanly) {
    const char* names[] = {"WoodClack",      "BoardThud",     "TableThud",    "FlickWhoosh",
                           "LevelChime",     "FaultBuzz",     "NextTurnBlip", "Draw",
                           "FireworkLaunch", "FireworkBurst", "MusicLoop"};
    // Together with the lookups below, this ties the list to the table both ways: a clip added to
    // the table must be added to names too.
    EXPECT_EQ(AllClips().size(), std::size(names));
    for (const char* name : names) {
        const Clip* clip = FindClip(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_GT(clip->Seconds(), 0.05) << name;
        // Rounding absorbs the floating-point error of turning seconds back into a sample count.
        EXPECT_EQ(std::lround(clip->Seconds() * clip->sampleRate),
                  static_cast<long>(clip->samples().size()))
            << name << ": the length told before synthesis is the one made";
        // The largest step between neighbouring samples is the yardstick for a loop's join: a jump
        // from end to start no bigger than that already occurs inside the clip.
        int peak = 0, largestStep = 0;
        for (std::size_t i = 0; i < clip->samples().size(); ++i) {
            // Widening to int first means that even -32768 has a positive counterpart.
            peak = std::max(peak, std::abs(int{clip->samples()[i]}));
            if (i > 0)
                largestStep =
                    std::max(largestStep, std::abs(clip->samples()[i] - clip->samples()[i - 1]));
        }
        EXPECT_GT(peak, 32767 / 3) << name << " is barely audible";
        // A loop must join end to start like any two neighbouring samples; a one-shot must
        // end in silence. Either way no click.
        if (clip->loopable)
            EXPECT_LE(std::abs(clip->samples().back() - clip->samples().front()), largestStep)
                << name;
        else
            EXPECT_EQ(clip->samples().back(), 0) << name;
    }
    EXPECT_EQ(FindClip("woodclack"), nullptr) << "names match exactly";
    EXPECT_EQ(FindClip("Missing"), nullptr);
}

}  // namespace
}  // namespace platform::audio
