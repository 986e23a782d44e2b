#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "SoundFixture.h"
#include "sound/SoundMixer.h"

using soundtest::gClock;
using soundtest::kIdentity;
using soundtest::SoundFixture;

namespace {

class MixerTest : public SoundFixture {
protected:
    // A looping panned voice already at its gains (no glide in the first block).
    int32_t PannedLoop(int32_t sample, float volume, float panX = 0.0f, float panY = 0.0f) {
        const int32_t v = SoundSys::PlaySample(sample, 1, 1);
        gSoundVoices[v].volume = volume;
        gSoundVoices[v].panX = panX;
        gSoundVoices[v].panY = panY;
        gSoundVoices[v].dirty = 2;
        return v;
    }
};

TEST_F(MixerTest, KnownSampleComesOutAtItsGainInEachStereoChannel) {
    Start();
    std::vector<int16_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<int16_t>(i * 100 - 12800);
    const int32_t s = LoadSamples("ramp.wav", ramp, 1);
    PannedLoop(s, 0.5f, 0.5f);  // left 0.5 x 4096 x 0.5, right 4096 x 0.5
    EXPECT_EQ(gSoundVoices[0].dirty, 2);
    SoundSys::MixVoice3D(0);
    EXPECT_EQ(gSoundVoices[0].gains[0][1], 1024);
    EXPECT_EQ(gSoundVoices[0].gains[1][1], 2048);
    Mix(1000);
    const int start = BlockStart();
    // The position advances before each read, so output frame k reads sample k + 1.
    for (int k = 0; k < 1000; k += 37) {
        const int32_t x = ramp[(k + 1) % 256];
        EXPECT_EQ(Out(start + k, 0), (int64_t{1024} * x) >> 12) << k;
        EXPECT_EQ(Out(start + k, 1), (int64_t{2048} * x) >> 12) << k;
    }
    EXPECT_EQ(Out(start - 1, 0), 0);
    EXPECT_EQ(gMixedVoiceCount, 1);
}

TEST_F(MixerTest, FourChannelsPanFrontAndRear) {
    Start(true);
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 8000), 1);
    PannedLoop(s, 1.0f, -0.5f, -0.5f);  // left 1, right 0.5, front 0.5, rear 1
    Mix(500);
    const int start = BlockStart();
    EXPECT_EQ(Out(start + 10, 0), 4000);  // front-left
    EXPECT_EQ(Out(start + 10, 1), 2000);  // front-right
    EXPECT_EQ(Out(start + 10, 2), 8000);  // rear-left
    EXPECT_EQ(Out(start + 10, 3), 4000);  // rear-right
}

TEST_F(MixerTest, GainRampAddsAnEqualStepPerFrameAndEndsOnTarget) {
    Start();
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 4096), 1);
    const int32_t v = SoundSys::PlaySample(s, 1, 1);
    gSoundVoices[v].volume = 1.0f;  // glides from 0 to 4096 over the block: the frames played since the last mix
    Mix(1000);
    const int start = BlockStart();
    EXPECT_EQ(gSoundVoices[v].gains[0][1], 4096) << "the glide ends on its target";
    Mix(1000);
    EXPECT_EQ(BlockStart(), start + 1000);
    // Gain 4 x k at frame k times a sample of 4096 gives 4 x k after the 12-bit shift.
    for (int k : {0, 1, 2, 500, 999}) EXPECT_EQ(Out(start + k, 0), 4 * k) << k;
    EXPECT_EQ(Out(start + 1000, 0), 4096);
}

TEST_F(MixerTest, PositionedGainsFollowTheAzimuth) {
    Start();
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 100), 1);
    const int32_t v = SoundSys::PlaySample(s, 1, 2);
    SoundVoice& voice = gSoundVoices[v];
    SoundSys::SetListener(0, 0, 0, kIdentity);
    voice.volume = 1.0f;
    voice.range = 5.0f;  // at distance 5 the distance gain is a quarter: u = 1024
    const struct {
        float x, y, z;
        int32_t left, right;
    } cases[] = {
        {0, 0, 5, 724, 724},    // ahead: sqrt(0.5) on both
        {5, 0, 0, 0, 1024},     // right
        {-5, 0, 0, 1024, 0},    // left
        {0, 0, -5, 724, 724},   // behind
        {0, 5, 0, 588, 588},    // straight above: sqrt(0.33) everywhere
    };
    for (const auto& c : cases) {
        voice.x = c.x;
        voice.y = c.y;
        voice.z = c.z;
        voice.dirty = 1;
        SoundSys::MixVoice3D(v);
        EXPECT_EQ(voice.gains[0][0], c.left) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(voice.gains[1][0], c.right) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(voice.dirty, 0);
    }
    // At the listener itself every speaker gets sqrt(0.33) of the full distance gain.
    voice.x = voice.y = voice.z = 0.0f;
    SoundSys::MixVoice3D(v);
    EXPECT_EQ(voice.gains[0][0], static_cast<int32_t>(std::sqrt(0.33f) * 4096.0f));
    EXPECT_EQ(voice.gains[1][0], voice.gains[0][0]);
}

TEST_F(MixerTest, FourSpeakerGainsAndListenerSlots) {
    Start(true);
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 100), 1);
    const int32_t v = SoundSys::PlaySample(s, 1, 2);
    SoundVoice& voice = gSoundVoices[v];
    voice.volume = 1.0f;
    voice.range = 5.0f;
    // Slot 2 stands at x = 100 looking along +x (its forward column is +x).
    const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    SoundSys::SetListenerSlot(2, 100, 0, 0, turned);
    SoundSys::SetVoiceListener(v, 2);
    SoundSys::SetVoicePosition(v, 105, 0, 0);
    SoundSys::MixVoice3D(v);
    // Straight ahead: front speakers at a quarter turn get w = 0.75, rear ones 0.25.
    EXPECT_EQ(voice.gains[0][0], static_cast<int32_t>(std::sqrt(0.75f) * 1024.0f));
    EXPECT_EQ(voice.gains[1][0], voice.gains[0][0]);
    EXPECT_EQ(voice.gains[2][0], 512);
    EXPECT_EQ(voice.gains[3][0], 512);
}

TEST_F(MixerTest, DelaysFollowTheSpeedOfSoundAndAreCapped) {
    Start();
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 100), 1);
    const int32_t v = SoundSys::PlaySample(s, 1, 2);
    SoundVoice& voice = gSoundVoices[v];
    SoundSys::SetListener(0, 0, 0, kIdentity);
    voice.volume = 1.0f;
    voice.range = 1000.0f;
    // The right ear sits at x = 0.5: a source 344 units beyond it is one second (48,000 frames) away.
    SoundSys::SetVoicePosition(v, 344.5f, 0, 0);
    SoundSys::MixVoice3D(v);
    EXPECT_NEAR(voice.delays[1][0], 48000 * 4096, 64);
    EXPECT_NEAR(voice.delays[0][0], 48000.0 * 345 / 344 * 4096, 64);
    // Half the pitch halves the delay in source frames.
    SoundSys::SetVoicePitch(v, 0.5f);
    SoundSys::MixVoice3D(v);
    EXPECT_NEAR(voice.delays[1][0], 24000 * 4096, 64);
    voice.range = 100000.0f;
    SoundSys::SetVoicePosition(v, 100000.0f, 0, 0);
    SoundSys::MixVoice3D(v);
    EXPECT_EQ(voice.delays[0][0], 903168000);
    EXPECT_EQ(voice.delays[1][0], 903168000);
}

TEST_F(MixerTest, LoopingPositionedVoiceReadsBehindByItsGlidingDelay) {
    Start();
    std::vector<int16_t> saw(4000);
    for (int k = 0; k < 4000; ++k) saw[k] = static_cast<int16_t>(k * 8);
    const int32_t s = LoadSamples("saw.wav", saw, 1);
    const int32_t gliding = SoundSys::PlaySample(s, 1, 2);
    const int32_t steady = SoundSys::PlaySample(s, 1, 2);
    for (int32_t v : {gliding, steady}) {
        SoundVoice& voice = gSoundVoices[v];
        voice.dirty = 0;
        voice.targetStep = voice.currentStep = 4096;
        for (int c = 0; c < 2; ++c) voice.gains[c][0] = voice.gains[c][1] = 2048;
        voice.position = 2000 * 4096;
    }
    // The gliding voice's left delay moves from 0 to 100 frames over the block; the steady one stays
    // 300 frames behind on the left and 0 on the right.
    gSoundVoices[gliding].delays[0][0] = 100 * 4096;
    gSoundVoices[steady].delays[0][0] = gSoundVoices[steady].delays[0][1] = 300 * 4096;
    Mix(1000);
    EXPECT_EQ(gSoundVoices[gliding].position, 3000 * 4096);
    EXPECT_EQ(gSoundVoices[gliding].delays[0][1], 100 * 4096);
    const int start = BlockStart();
    for (int i : {0, 1, 250, 500, 999}) {
        // Each voice adds half of the sample value it reads.
        const double glideLeft = 2000 + i + 1 - 100.0 * i / 1000;
        const double steadyLeft = 2000 + i + 1 - 300;
        EXPECT_NEAR(Out(start + i, 0), 4 * (glideLeft + steadyLeft), 8) << i;
        EXPECT_EQ(Out(start + i, 1), 8 * (2000 + i + 1)) << i;
    }
}

TEST_F(MixerTest, InaudibleOneShotsStopAndInaudibleLoopsFallSilent) {
    Start();
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 100), 0);
    const int32_t once = SoundSys::PlaySample(s, 0, 2);
    const int32_t loop = SoundSys::PlaySample(s, 1, 2);
    const int32_t panned = SoundSys::PlaySample(s, 1, 1);
    Mix(100);
    EXPECT_EQ(gSoundVoices[once].active, 0);
    EXPECT_EQ(gSoundVoices[loop].active, 1);
    EXPECT_EQ(gSoundVoices[loop].silent, 1);
    EXPECT_EQ(gSoundVoices[loop].dirty, 1);  // computed again until it is heard
    EXPECT_EQ(gSoundVoices[panned].silent, 1);
    EXPECT_EQ(gMixedVoiceCount, 0);
    EXPECT_EQ(gActiveVoiceCount, 3);

    // Heard again: it jumps to its gains rather than fading in from silence.
    SoundSys::SetVoiceVolume(loop, 1.0f);
    SoundSys::MixVoice3D(loop);
    EXPECT_EQ(gSoundVoices[loop].silent, 0);
    EXPECT_EQ(gSoundVoices[loop].gains[0][1], gSoundVoices[loop].gains[0][0]);
}

TEST_F(MixerTest, PositionedOneShotEndsWhenEveryDelayedReadPointHasPassedTheEnd) {
    Start();
    const int32_t s = LoadSamples("short.wav", std::vector<int16_t>(100, 1000), 0);
    const int32_t v = SoundSys::PlaySample(s, 0, 2);
    SoundSys::SetListener(0, 0, 0, kIdentity);
    gSoundVoices[v].volume = 1.0f;
    gSoundVoices[v].range = 1000.0f;
    // The left ear is 1.0 further away than the right: about 140 frames later.
    SoundSys::SetVoicePosition(v, 1.5f, 0, 0);
    gSoundSnap = 1;
    Mix(100);  // handed over without a delay glide: the snap sets the delays at once
    EXPECT_EQ(gSoundVoices[v].active, 1);
    const int32_t left = gSoundVoices[v].delays[0][1] / 4096;
    const int32_t right = gSoundVoices[v].delays[1][1] / 4096;
    EXPECT_NEAR(left - right, 140, 2);
    // Past the right ear's end but not yet past the left's.
    Mix(100 + right + 20);
    EXPECT_EQ(gSoundVoices[v].active, 1);
    Mix(200);
    EXPECT_EQ(gSoundVoices[v].active, 0);
}

TEST_F(MixerTest, LoopAtUnitStepReadsWholeFramesOtherwiseInterpolates) {
    Start();
    std::vector<int16_t> alternating(64);
    for (int i = 0; i < 64; ++i) alternating[i] = (i & 1) ? 4000 : 0;
    const int32_t s = LoadSamples("alt.wav", alternating, 1);
    const int32_t v = PannedLoop(s, 1.0f);
    gSoundVoices[v].position = 2048;  // half-way between two frames
    Mix(100);
    const int start = BlockStart();

    // A step one 4096th above 1.0 reads between the frames: about half of each. (A pitch of 1.0001
    // still truncates to a step of exactly 1.0.)
    for (SoundVoice& voice : gSoundVoices) voice.active = 0;
    const int32_t w = PannedLoop(s, 1.0f);
    SoundSys::SetVoicePitch(w, 1.0003f);
    gSoundVoices[w].dirty = 2;
    gSoundVoices[w].position = 2048;
    Mix(100);
    const int next = BlockStart();
    EXPECT_EQ(next, start + 100);
    EXPECT_EQ(Out(start + 0, 0) + Out(start + 1, 0), 4000);
    EXPECT_NE(Out(start + 0, 0), 2000);
    EXPECT_NEAR(Out(next + 0, 0), 2000, 5);
    EXPECT_NEAR(Out(next + 1, 0), 2000, 5);
}

TEST_F(MixerTest, EightBitSamplesCountTwoHundredFiftySixTimesTheirValue) {
    Start();
    const uint8_t bytes[8] = {0x80 + 10, 0x80 + 10, 0x80 + 10, 0x80 + 10, 0x80 + 10, 0x80 + 10, 0x80 + 10, 0x80 + 10};
    testsupport::WriteFile(dir_.file("Sounds/eight.wav"), BuildWavImage(1, 48000, 8, bytes, 8));
    const int32_t s = SoundSys::LoadSample("Sounds\\eight.wav", 1);
    PannedLoop(s, 1.0f);
    Mix(100);
    const int start = BlockStart();
    EXPECT_EQ(Out(start + 5, 0), 2560);
}

TEST_F(MixerTest, OutputClampsInsteadOfWrapping) {
    Start();
    const int32_t loud = LoadSamples("loud.wav", std::vector<int16_t>(64, 30000), 1);
    const int32_t low = LoadSamples("low.wav", std::vector<int16_t>(64, -30000), 1);
    PannedLoop(loud, 1.0f, -1.0f);  // left only
    PannedLoop(loud, 1.0f, -1.0f);
    PannedLoop(low, 1.0f, 1.0f);    // right only
    PannedLoop(low, 1.0f, 1.0f);
    Mix(200);
    const int start = BlockStart();
    // Twenty loud voices would pass the range of a 32-bit sum; the output still clamps.
    for (int i = 0; i < 16; ++i) PannedLoop(loud, 1.0f, -1.0f);
    Mix(200);
    EXPECT_EQ(Out(start + 10, 0), 32767);
    EXPECT_EQ(Out(start + 10, 1), -32768);
    EXPECT_EQ(Out(start + 250, 0), 32767);
}

TEST_F(MixerTest, FirstMixOnlyTakesThePlayCursorAndStoppedOutputMixesNothing) {
    gQuadroOut = 0;
    ASSERT_TRUE(SoundSys::Init());
    ASSERT_TRUE(SoundSys::RestartOutput());
    const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, 1000), 1);
    const int32_t v = PannedLoop(s, 1.0f);
    Device()->AdvanceFrames(500);
    SoundSys::MixFrame();
    EXPECT_EQ(gLastPlayFrame, 500);
    EXPECT_EQ(gSoundVoices[v].position, 0);
    EXPECT_EQ(gMixedVoiceCount, 0);

    Mix(100);
    EXPECT_EQ(gSoundVoices[v].position, 100 % 64 * 4096);
    gSoundOutput->Stop();
    Mix(100);
    EXPECT_EQ(gSoundVoices[v].position, 100 % 64 * 4096);
}

TEST_F(MixerTest, HallEffectFeedsInvertedCopiesFiveAndSevenThousandFramesLater) {
    for (bool quad : {false, true}) {
        SCOPED_TRACE(quad);
        Start(quad);
        std::vector<int16_t> click(100, 0);
        click[1] = 16000;  // heard in the first output frame of the block
        const int32_t s = LoadSamples("click.wav", click, 0);
        const int32_t v = SoundSys::PlaySample(s, 0, 1);
        gSoundVoices[v].volume = 1.0f;
        gSoundVoices[v].dirty = 2;
        gHallEffect = 1;
        gClock += 600;  // the level has risen fully by the next mix
        Mix(1000);
        const int start = BlockStart();
        for (int i = 0; i < 7; ++i) Mix(1000);
        const int n = Channels();
        EXPECT_EQ(gHallLevel, 4096);
        static const int tapA[2][4] = {{6, 4, 0, 0}, {6, 5, 8, 9}};
        static const int tapB[2][4] = {{7, 8, 0, 0}, {8, 7, 5, 6}};
        for (int c = 0; c < n; ++c) {
            EXPECT_EQ(Out(start, c), 16000);
            EXPECT_EQ(Out(start + 1, c), 0);
            EXPECT_EQ(Out(start + 5000, c), -1000 * tapA[quad][c]) << c;
            EXPECT_EQ(Out(start + 7000, c), -1000 * tapB[quad][c]) << c;
            EXPECT_EQ(Out(start + 6000, c), 0) << c;
        }
        SoundSys::Reset();
        SoundSys::Shutdown();
        gSoundEnabled = 1;
    }
}

TEST_F(MixerTest, HallLevelRunsDownAndTheRingIsFedSilenceWhenSwitchedOff) {
    Start();
    gHallEffect = 1;
    gClock += 100;
    Mix(0);
    EXPECT_EQ(gHallLevel, 800);
    gHallEffect = 0;
    gClock += 50;
    Mix(100);
    EXPECT_EQ(gHallLevel, 400 - 8 * (100 * 1000 / 48000));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(gHallRing[i], 0);
    gClock += 1000;
    Mix(100);
    EXPECT_EQ(gHallLevel, 0);
}

}  // namespace

namespace {

// One voice set-up of the table below: what it plays and how the race moves it between frames.
struct VoiceSetUp {
    const char* name;
    int32_t sample;  // index into the samples the run loads
    int32_t loop;
    int32_t mode;
    float pitch;
    bool moves;      // position and pitch change every frame (delay and step glides)
    float pan;       // mode 1
    int32_t gain;    // nonzero: gains set directly, past what the vector paths take
};

constexpr VoiceSetUp kSetUps[] = {
    {"panned loop at pitch 1", 0, 1, 1, 1.0f, false, 0.3f, 0},
    {"panned loop resampled", 1, 1, 1, 1.0f, false, -0.6f, 0},
    {"panned 8-bit loop", 2, 1, 1, 1.37f, false, 0.1f, 0},
    {"panned loop, volume ramps", 0, 1, 1, 0.83f, true, 0.5f, 0},
    {"panned one-shot to its end", 1, 0, 1, 1.9f, false, 0.0f, 0},
    {"positioned loop, still", 0, 1, 2, 1.0f, false, 0.0f, 0},
    {"positioned loop, moving", 1, 1, 2, 0.9f, true, 0.0f, 0},
    {"positioned 8-bit loop, moving", 2, 1, 2, 1.2f, true, 0.0f, 0},
    {"positioned 8-bit loop, still", 2, 1, 2, 0.7f, false, 0.0f, 0},
    {"positioned one-shot to its end", 0, 0, 2, 1.5f, true, 0.0f, 0},
    {"positioned loop, gains too wide for vectors", 1, 1, 2, 1.1f, false, 0.0f, 40000},
    {"panned loop, gains too wide for vectors", 1, 1, 1, 0.95f, false, 0.0f, 40000},
};

class MixerPathTest : public SoundFixture {
protected:
    void TearDown() override {
        gSoundMixLanes = 0;
        SoundFixture::TearDown();
    }

    // Plays the set-ups together for a few frames of uneven length and returns what the device played.
    std::vector<int16_t> Play(int32_t lanes, bool quad, const std::vector<VoiceSetUp>& setUps) {
        gSoundMixLanes = lanes;
        gClock = 1000;
        Start(quad);
        if (HasFatalFailure()) return {};
        std::vector<int16_t> saw(3001), noise(5000);
        for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int16_t>(static_cast<int32_t>(i * 21) - 31000);
        uint32_t seed = 11;
        for (int16_t& x : noise) x = static_cast<int16_t>((seed = seed * 1103515245u + 12345u) >> 16);
        std::vector<uint8_t> bytes(777);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        testsupport::WriteFile(dir_.file("Sounds/bytes.wav"),
                               BuildWavImage(1, 22050, 8, bytes.data(), static_cast<uint32_t>(bytes.size())));
        const int32_t samples[3] = {LoadSamples("saw.wav", saw, 1), LoadSamples("noise.wav", noise, 1, 44100),
                                    SoundSys::LoadSample("Sounds\\bytes.wav", 1)};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        SoundSys::SetListener(0, 0, 0, identity);
        std::vector<int32_t> voices;
        for (size_t k = 0; k < setUps.size(); ++k) {
            const VoiceSetUp& s = setUps[k];
            const int32_t v = SoundSys::PlaySample(samples[s.sample], s.loop, s.mode);
            voices.push_back(v);
            SoundSys::SetVoiceVolume(v, 0.9f);
            SoundSys::SetVoicePitch(v, s.pitch);
            SoundSys::SetVoiceRange(v, 25.0f);
            SoundSys::SetVoicePosition(v, 12.0f * std::sin(k * 1.3f), 1.0f, 12.0f * std::cos(k * 1.3f));
            gSoundVoices[v].panX = s.pan;
            gSoundVoices[v].panY = -s.pan;
            if (s.gain) {
                SoundSys::MixVoice3D(v);
                for (int c = 0; c < 4; ++c) gSoundVoices[v].gains[c][0] = gSoundVoices[v].gains[c][1] = s.gain;
                gSoundVoices[v].dirty = 0;
            }
        }
        const uint32_t lengths[] = {960, 1500, 333, 960, 2048, 7, 960};
        for (int frame = 0; frame < 7; ++frame) {
            for (size_t k = 0; k < setUps.size(); ++k) {
                if (!setUps[k].moves) continue;
                const float t = frame * 0.4f + k;
                SoundSys::SetVoicePitch(voices[k], setUps[k].pitch + 0.2f * std::sin(t));
                SoundSys::SetVoicePosition(voices[k], 15.0f * std::sin(t), 0.0f, 4.0f + 9.0f * std::cos(t));
                SoundSys::SetVoiceVolume(voices[k], 0.6f + 0.3f * std::cos(t));
                gSoundVoices[voices[k]].panX = 0.8f * std::sin(t);
            }
            Mix(lengths[frame]);
        }
        std::vector<int16_t> played = Device()->Played();
        SoundSys::Reset();
        SoundSys::Shutdown();
        return played;
    }
};

// Every vector width plays each set-up exactly as the frame-by-frame mix does: alone (so that a fault
// cannot hide under the others) and all at once.
TEST_F(MixerPathTest, EveryWidthPlaysEachVoiceSetUpAsTheFrameByFrameMix) {
    for (const bool quad : {false, true}) {
        std::vector<std::vector<VoiceSetUp>> runs;
        for (const VoiceSetUp& s : kSetUps) runs.push_back({s});
        runs.emplace_back(std::begin(kSetUps), std::end(kSetUps));
        for (const auto& run : runs) {
            const std::string what = (run.size() == 1 ? run[0].name : "all together") + std::string(quad ? ", quad" : "");
            const std::vector<int16_t> reference = Play(1, quad, run);
            ASSERT_GT(reference.size(), 7000u) << what;
            bool sounded = false;
            for (int16_t x : reference) sounded = sounded || x != 0;
            EXPECT_TRUE(sounded) << what;
            for (const int32_t lanes : {4, 0}) {
                const std::vector<int16_t> mixed = Play(lanes, quad, run);
                ASSERT_EQ(mixed.size(), reference.size()) << what;
                int worst = 0;
                size_t at = 0;
                for (size_t i = 0; i < mixed.size(); ++i) {
                    const int d = std::abs(mixed[i] - reference[i]);
                    if (d > worst) {
                        worst = d;
                        at = i;
                    }
                }
                EXPECT_LE(worst, 1) << what << ", lanes " << lanes << ": value " << at << " is " << mixed[at]
                                    << " against " << reference[at];
            }
        }
    }
}

}  // namespace
