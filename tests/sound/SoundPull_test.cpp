// The device pulls the mix from the sound system: frames of any length leave no gap, every output
// frame is mixed once, and the mix equals a frame-by-frame reference mix of the same voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "SoundFixture.h"

using soundtest::gClock;
using soundtest::kIdentity;
using soundtest::SoundFixture;

namespace {

class SoundPullTest : public SoundFixture {
protected:
    // A looping panned voice of a constant sample value, heard at once at full volume.
    int32_t ConstantLoop(int16_t value, int32_t* sample = nullptr) {
        const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(64, value), 1);
        if (sample) *sample = s;
        const int32_t v = SoundSys::PlaySample(s, 1, 1);
        gSoundVoices[v].volume = 1.0f;
        gSoundVoices[v].dirty = 2;
        return v;
    }
};

// Frames of every length: smooth ones, stalls of a fifth of a second and much longer (loading, a frame
// below 5 fps), in the stereo and the four-channel output. A slow rising ramp plays looped, so that each
// output frame is exactly one step on from the one before: a gap, an old lap or a frame mixed twice
// would all show.
TEST_F(SoundPullTest, StalledFramesLeaveNoGapInTheOutput) {
    for (bool quad : {false, true}) {
        SCOPED_TRACE(quad ? "four channels" : "stereo");
        Start(quad);
        constexpr int kLength = 4 * 48000;
        std::vector<int16_t> ramp(kLength);
        for (int i = 0; i < kLength; ++i) ramp[i] = static_cast<int16_t>(i / 8 - 12000);
        const int32_t s = LoadSamples("ramp.wav", ramp, 1);
        const int32_t v = SoundSys::PlaySample(s, 1, 1);
        gSoundVoices[v].volume = 1.0f;
        gSoundVoices[v].dirty = 2;
        Mix(800);
        const int start = BlockStart();
        std::vector<uint32_t> frames(30, 800);
        for (uint32_t f : {9600, 9600, 12000, 24000, 800, 48000, 100000, 800, 16000, 9600}) frames.push_back(f);
        for (int i = 0; i < 30; ++i) frames.push_back(i % 3 ? 800 : 1600);
        uint32_t total = 0;
        for (uint32_t f : frames) {
            Mix(f);
            total += f;
        }
        const int channels = Channels();
        const auto& out = Device()->Played();
        ASSERT_GE(out.size(), static_cast<size_t>(start + total) * channels);
        for (uint32_t k = 0; k < total; ++k) {
            // Output frame start + k reads sample k + 1 of the ramp (wrapping once per pass).
            const int expected = ramp[(k + 1) % kLength];
            const size_t at = static_cast<size_t>(start + k) * channels;
            bool same = true;
            for (int c = 0; c < channels; ++c) same = same && out[at + c] == expected;
            if (!same) {
                ADD_FAILURE() << "output frame " << start + k << " holds " << out[at] << " where the sound goes on with "
                              << expected;
                break;
            }
        }
        EXPECT_EQ(gSoundVoices[v].position, static_cast<int32_t>((static_cast<int64_t>(total) * 4096) % (kLength * 4096LL)));
        TearDown();
        SetUp();
    }
}

// A race's engines: positioned loops that move and change pitch every frame, frames that stall now and
// then, and the device reading in portions of its own size. No output frame falls silent while they play.
TEST_F(SoundPullTest, MovingEnginesPlayThroughStallsWithoutSilence) {
    Start();
    std::vector<int16_t> hum(3000);
    for (int i = 0; i < 3000; ++i) hum[i] = static_cast<int16_t>(6000 + 3000 * std::sin(i * 0.02));  // never 0
    const int32_t s = LoadSamples("hum.wav", hum, 1, 44100);
    int32_t voices[3];
    for (int i = 0; i < 3; ++i) {
        voices[i] = SoundSys::PlaySample(s, 1, 2);
        SoundSys::SetVoiceVolume(voices[i], 1.0f);
        SoundSys::SetVoiceRange(voices[i], 40.0f);
    }
    SoundSys::SetListener(0, 0, 0, kIdentity);
    const uint32_t lengths[] = {800, 800, 9600, 800, 30000, 441, 441, 12000, 800, 64000, 800};
    const int portion = 441;  // what a device callback of 441 frames reads at a time
    int first = -1;
    for (int frame = 0; frame < 44; ++frame) {
        for (int i = 0; i < 3; ++i) {
            const float a = frame * 0.15f + i * 2.0f;
            SoundSys::SetVoicePosition(voices[i], std::sin(a) * 30.0f, 0.0f, std::cos(a) * 30.0f);
            SoundSys::SetVoicePitch(voices[i], 0.7f + 0.05f * (frame % 9) + 0.1f * i);
        }
        SoundSys::MixFrame();
        if (first < 0) first = BlockStart();
        for (uint32_t left = lengths[frame % 11]; left > 0;) {
            const uint32_t k = std::min<uint32_t>(left, portion);
            Device()->AdvanceFrames(k);
            left -= k;
        }
        gClock += lengths[frame % 11] / 48;
    }
    ASSERT_GE(first, 0);
    const auto& out = Device()->Played();
    const size_t frames = out.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(first) + 200000);
    // The voices fade in over the first frame; from then on both speakers always hear them.
    int silent = 0;
    for (size_t k = first + 800; k < frames; ++k) silent += out[k * 2] == 0 || out[k * 2 + 1] == 0;
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(gMixedVoiceCount, 3);
}

// A sample released while the device plays it is never read again: the next portion is silent.
TEST_F(SoundPullTest, ReleasedSampleFallsSilentAtOnce) {
    Start();
    int32_t s = -1;
    const int32_t v = ConstantLoop(1000, &s);
    Mix(800);
    const int start = BlockStart();
    Device()->AdvanceFrames(500);
    gSoundVoices[v].active = 0;
    while (gSoundBank[s].used) SoundSys::ReleaseSample(s);
    for (int k : {0, 499}) EXPECT_EQ(Out(start + k, 0), 1000) << k;
    for (int k : {500, 501, 5000, 40000}) EXPECT_EQ(Out(start + k, 0), 0) << k;
}

// A stopped output (race unloaded) is not pulled: the voices stand still until it plays again.
TEST_F(SoundPullTest, StoppedOutputIsNotPulled) {
    Start();
    const int32_t v = ConstantLoop(1000);
    Mix(100);
    Mix(30);
    EXPECT_EQ(gSoundVoices[v].position, 30 * 4096);
    gSoundOutput->Stop();
    Mix(20000);
    EXPECT_EQ(gSoundVoices[v].position, 30 * 4096);
    gSoundOutput->Play(Platform::Audio::kPlayLooping);
    Mix(10);
    EXPECT_EQ(gSoundVoices[v].position, 40 * 4096);
}

// --- a frame-by-frame reference mix, written straight from the rules of the mixer ---

inline int64_t RefWrap(int64_t p, int64_t length) {
    p %= length;
    return p < 0 ? p + length : p;
}

int32_t RefFetch(const SoundVoice& v, int64_t p, bool whole) {
    const int64_t i = p >> 12;
    const int32_t f = static_cast<int32_t>(p & 4095);
    if (v.is8Bit) {
        const int8_t* x = static_cast<const int8_t*>(v.data);
        return whole ? x[i] * 256 : (x[i] * 4096 + (x[i + 1] - x[i]) * f) >> 4;
    }
    const int16_t* x = static_cast<const int16_t*>(v.data);
    return whole ? x[i] : (x[i] * 4096 + (x[i + 1] - x[i]) * f) >> 12;
}

// Mixes n frames of the voice as MixFrame handed it over: each value glides from its current value to
// its target by (target - current) / glide per frame, and lands on the target after `glide` frames.
void RefMixVoice(SoundVoice v, int channels, int glide, int n, std::vector<int64_t>& sums) {
    const int64_t length = static_cast<int64_t>(v.frameCount) * 4096;
    const bool fine = v.mode == 2 && v.loop;  // looping positioned voices glide in finer units
    const int64_t gainUnit = fine ? 65536 : 1, delayUnit = fine ? 4294967296LL : 1, stepUnit = fine ? 4096 : 1;
    int64_t g[4], dg[4], d[4], dd[4], step, dStep;
    auto start = [&](int frames) {
        for (int c = 0; c < channels; ++c) {
            g[c] = v.gains[c][1] * gainUnit + gainUnit / 2;
            dg[c] = ((static_cast<int64_t>(v.gains[c][0]) - v.gains[c][1]) * gainUnit) / frames;
            d[c] = v.delays[c][1] * delayUnit + delayUnit / 2;
            dd[c] = ((static_cast<int64_t>(v.delays[c][0]) - v.delays[c][1]) * delayUnit) / frames;
        }
        step = v.currentStep * stepUnit + stepUnit / 2;
        dStep = ((static_cast<int64_t>(v.targetStep) - v.currentStep) * stepUnit) / frames;
    };
    start(glide);
    bool whole = v.mode == 1 && v.loop && v.currentStep == 4096;
    int64_t p = v.loop && v.mode == 2 ? RefWrap(v.position, length) : v.position;
    for (int i = 0; i < n; ++i) {
        if (i == glide) {
            for (int c = 0; c < 4; ++c) v.gains[c][1] = v.gains[c][0], v.delays[c][1] = v.delays[c][0];
            v.currentStep = v.targetStep;
            start(1);
            whole = v.mode == 1 && v.loop && v.currentStep == 4096;
        }
        const int64_t advance = step / stepUnit;
        if (v.mode == 1) {
            p += advance;
            p = v.loop ? RefWrap(p, length) : std::clamp<int64_t>(p, 0, length - 1);
            const int32_t s = RefFetch(v, p, whole);
            for (int c = 0; c < channels; ++c) sums[static_cast<size_t>(i) * channels + c] += (g[c] / gainUnit) * s;
        } else if (v.loop) {
            p = RefWrap(p + advance, length);
            for (int c = 0; c < channels; ++c) {
                const int64_t pc = RefWrap(p - (d[c] >> 32), length);
                sums[static_cast<size_t>(i) * channels + c] += (g[c] >> 16) * RefFetch(v, pc, false);
            }
        } else {
            p += advance;
            for (int c = 0; c < channels; ++c) {
                const int64_t pc = std::clamp<int64_t>(p - d[c], 0, length - 1);
                sums[static_cast<size_t>(i) * channels + c] += g[c] * RefFetch(v, pc, false);
            }
        }
        for (int c = 0; c < channels; ++c) g[c] += dg[c], d[c] += dd[c];
        step += dStep;
    }
}

// A fixed scene of every kind of voice: panned and positioned, looped and one-shot, 8- and 16-bit, at a
// step of exactly 1.0 and others, gliding in gain, pitch and delay, over frames of changing length. The
// device's output equals the reference mix of the voices each frame hands over, frame for frame.
TEST_F(SoundPullTest, MixEqualsTheReferenceMixOfAFixedScene) {
    for (bool quad : {false, true}) {
        SCOPED_TRACE(quad ? "four channels" : "stereo");
        Start(quad);
        std::vector<int16_t> engine(5000);
        for (int i = 0; i < 5000; ++i)
            engine[i] = static_cast<int16_t>(9000 * std::sin(i * 0.031) + 5000 * std::sin(i * 0.37));
        std::vector<int16_t> crash(7000);
        uint32_t seed = 11;
        for (int i = 0; i < 7000; ++i) {  // noise dying away to 0 at the end
            const int32_t noise = static_cast<int32_t>((seed = seed * 1664525u + 1013904223u) >> 17) - 16384;
            crash[i] = static_cast<int16_t>(noise * (6999 - i) / 7000);
        }
        std::vector<uint8_t> wind(3000);
        for (uint8_t& b : wind) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        const int32_t eng = LoadSamples("engine.wav", engine, 1, 44100);
        const int32_t same = LoadSamples("same.wav", engine, 1, 48000);
        const int32_t bang = LoadSamples("crash.wav", crash, 0, 22050);
        testsupport::WriteFile(dir_.file("Sounds/wind.wav"), BuildWavImage(1, 22050, 8, wind.data(), 3000));
        const int32_t air = SoundSys::LoadSample("Sounds\\wind.wav", 1);
        ASSERT_GE(air, 0);
        SoundSys::SetListener(0, 0, 0, kIdentity);
        const int channels = Channels();

        std::vector<int32_t> voices;
        auto play = [&](int32_t sample, int32_t flags, int32_t mode, float volume) {
            const int32_t v = SoundSys::PlaySample(sample, flags, mode);
            SoundSys::SetVoiceVolume(v, volume);
            SoundSys::SetVoiceRange(v, 20.0f);
            voices.push_back(v);
            return v;
        };
        play(eng, 1, 2, 0.9f);
        play(eng, 1, 2, 0.7f);
        play(air, 1, 2, 0.5f);
        const int32_t panned = play(same, 1, 1, 0.6f);
        play(air, 1, 1, 0.4f);
        SoundSys::SetVoiceCornerPan(panned, 1);
        // Positioned loops standing still: one changing its volume (a gain glide alone), one steady.
        const int32_t swelling = play(eng, 1, 2, 0.5f);
        SoundSys::SetVoicePosition(swelling, -5.0f, 0.0f, 9.0f);
        SoundSys::SetVoicePosition(play(air, 1, 2, 0.6f), 7.0f, 0.0f, -2.0f);
        SoundSys::SetVoicePosition(play(same, 1, 2, 0.7f), 0.0f, 0.0f, 3.0f);

        const int lengths[] = {960, 700, 1500, 3000, 960, 257, 9000, 960, 2048, 1024, 5000, 960};
        std::vector<int16_t> expected;
        int first = -1;
        // Changes glide over as many frames as the device played since the frame before (at most 8192).
        Device()->AdvanceFrames(960);
        int glide = 960;
        for (int frame = 0; frame < 24; ++frame) {
            const float a = frame * 0.3f;
            SoundSys::SetVoicePosition(voices[0], std::sin(a) * 15.0f, 1.0f, std::cos(a) * 15.0f);
            SoundSys::SetVoicePitch(voices[0], 0.8f + 0.04f * frame);
            SoundSys::SetVoicePosition(voices[1], 4.0f + frame, 0.0f, -3.0f);
            SoundSys::SetVoicePosition(voices[2], -6.0f, 0.0f, 2.0f + 0.5f * frame);
            if (frame == 3) play(bang, 0, 2, 1.0f), SoundSys::SetVoicePosition(voices.back(), 3.0f, 0.0f, 8.0f);
            if (frame == 5) play(bang, 0, 1, 0.8f);
            SoundSys::SetVoicePitch(panned, frame % 4 == 2 ? 1.0f : 1.0f + 0.01f * (frame % 4));
            SoundSys::SetVoiceVolume(voices[4], 0.2f + 0.05f * (frame % 5));
            SoundSys::SetVoiceVolume(swelling, 0.3f + 0.1f * (frame % 6));
            SoundSys::MixFrame();
            if (first < 0) first = BlockStart();
            const int n = lengths[frame % 12];
            // The reference: the voices as they were handed over, mixed frame by frame.
            std::vector<int64_t> sums(static_cast<size_t>(n) * channels, 0);
            for (const SoundVoice& v : gSoundVoices)
                if (v.active && !v.silent && v.data) RefMixVoice(v, channels, glide, n, sums);
            glide = std::min(n, kSoundMixFrames);
            for (int64_t sum : sums) expected.push_back(static_cast<int16_t>(std::clamp<int64_t>(sum >> 12, -32768, 32767)));
            Device()->AdvanceFrames(static_cast<uint32_t>(n));
            gClock += static_cast<uint32_t>(n / 48);
        }
        const auto& out = Device()->Played();
        ASSERT_EQ(out.size(), static_cast<size_t>(first) * channels + expected.size());
        size_t differing = 0, firstDiff = expected.size();
        for (size_t k = 0; k < expected.size(); ++k) {
            if (out[static_cast<size_t>(first) * channels + k] != expected[k]) {
                ++differing;
                firstDiff = std::min(firstDiff, k);
            }
        }
        EXPECT_EQ(differing, 0u) << "first at output frame " << firstDiff / channels;
        size_t loud = 0;
        for (int16_t x : expected) loud += std::abs(x) > 500;
        EXPECT_GT(loud, expected.size() / 2);  // the scene is heard, not silence compared with silence
        TearDown();
        SetUp();
    }
}

// Through SDL2's disk driver the device's own thread pulls the mix while the game's frames stall for
// a long time: the file it writes holds no silence between the first and the last sound.
TEST_F(SoundPullTest, SdlDevicePlaysOnWhileTheGameStalls) {
    const std::string file = dir_.file("out.raw");
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedEnv target("SDL_DISKAUDIOFILE", file.c_str());
    Platform::Audio::SetBackend(Platform::Audio::Backend::Sdl);
    gQuadroOut = 0;
    const bool started = SoundSys::Init();
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    ASSERT_TRUE(started);
    if (!gSoundOutput) GTEST_SKIP() << "no SDL audio";
    ASSERT_TRUE(SoundSys::RestartOutput());
    const int32_t v = ConstantLoop(3000);
    SoundSys::MixFrame();
    // Frames far apart, the volume changing at each: the device's thread mixes between them. The
    // frames end once the device has written a second of sound, however long that takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t written = 0;
    for (int frame = 0; written < 4u * 48000 && std::chrono::steady_clock::now() < until; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        SoundSys::SetVoiceVolume(v, frame % 2 ? 1.0f : 0.5f);
        SoundSys::MixFrame();
        written = testsupport::ReadFile(file).size();
    }
    SoundSys::Reset();
    SoundSys::Shutdown();
    const std::string bytes = testsupport::ReadFile(file);
    ASSERT_GE(bytes.size(), 4u * 48000);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    size_t firstSound = out.size(), lastSound = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k] != 0) {
            firstSound = std::min(firstSound, k);
            lastSound = k;
        }
    }
    ASSERT_LT(firstSound, lastSound);
    size_t silent = 0;
    for (size_t k = firstSound; k <= lastSound; ++k) silent += out[k] == 0;
    EXPECT_EQ(silent, 0u);
    EXPECT_GT(lastSound - firstSound, 48000u);  // more than half a second of sound
}

}  // namespace
