// The mixer writes each frame's block ahead of the device: frames of any length are heard without a
// repeated or skipped block once the mixer writes far enough ahead, late blocks teach it to, and the
// written mix equals a frame-by-frame reference mix of the same voices.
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

class WriteAheadTest : public SoundFixture {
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

    // A looping rising ramp at full volume and a step of exactly 1.0: each output frame it is heard in
    // is one step on from the one before, so a repeated or skipped block shows.
    static constexpr int kRampLength = 30000;
    int32_t RampLoop() {
        std::vector<int16_t> ramp(kRampLength);
        for (int i = 0; i < kRampLength; ++i) ramp[i] = static_cast<int16_t>(i - kRampLength / 2);
        const int32_t v = SoundSys::PlaySample(LoadSamples("ramp.wav", ramp, 1), 1, 1);
        gSoundVoices[v].volume = 1.0f;
        gSoundVoices[v].dirty = 2;
        return v;
    }

    // A frame of the game lasting `ms`: the device plays that long, then the game mixes.
    void Frame(uint32_t ms) { Mix(ms * 48); }

    // Output frames [from, to) that do not go on one step from the frame before (every channel).
    int Breaks(int from, int to) {
        Out(to, 0);
        const auto& out = Device()->Played();
        const int channels = Channels();
        int breaks = 0;
        for (int k = from + 1; k < to; ++k) {
            const int prev = out[static_cast<size_t>(k - 1) * channels];
            int next = prev + 1;
            if (next == kRampLength / 2) next = -kRampLength / 2;
            for (int c = 0; c < channels; ++c) breaks += out[static_cast<size_t>(k) * channels + c] != next ? 1 : 0;
        }
        return breaks;
    }
};

// Frames of 5 ms and 120 ms in turn. The first long frames come late: the device reaches the end of
// what was written before the game writes on, so the mixer moves further ahead. Once it writes far
// enough ahead, the device plays the ramp on without a break however the frames vary.
TEST_F(WriteAheadTest, FramesOfVaryingLengthArePlayedWithoutABreakOnceTheMixWritesFarEnoughAhead) {
    for (bool quad : {false, true}) {
        SCOPED_TRACE(quad ? "four channels" : "stereo");
        Start(quad);
        const int32_t v = RampLoop();
        EXPECT_EQ(gMixAhead, 2048);
        int32_t lateSeen = 0;
        for (int frame = 0; frame < 80; ++frame) {
            Frame(frame % 2 ? 120 : 5);
            lateSeen = std::max(lateSeen, gLateScore);
        }
        EXPECT_GT(lateSeen, 2000) << "two late blocks close together";
        const int32_t ahead = gMixAhead;
        EXPECT_GT(ahead, 2048) << "late blocks move the mix further ahead";
        EXPECT_LE(ahead, kSoundMixFrames);
        // A 120 ms frame is 5,760 frames: what is written ahead now covers it.
        EXPECT_GE(ahead + gWriteLead, 5760);

        const int from = PlayedFrames();
        int32_t position = gSoundVoices[v].position;
        for (int frame = 0; frame < 40; ++frame) Frame(frame % 2 ? 120 : 5);
        EXPECT_EQ(gMixAhead, ahead) << "no block came late any more";
        EXPECT_EQ(gLateScore, 0);
        const int to = BlockStart() + 5 * 48;
        EXPECT_EQ(Breaks(from, to), 0) << "a block repeated or skipped between output frames " << from << " and " << to;
        // The voice moved on by every frame the device played.
        position = static_cast<int32_t>((position + int64_t{20} * 125 * 48 * 4096) % (int64_t{kRampLength} * 4096));
        EXPECT_EQ(gSoundVoices[v].position, position);
        TearDown();
        SetUp();
    }
}

// Short frames are never late: the mix stays 2048 frames ahead and the ramp plays on from its start.
TEST_F(WriteAheadTest, ShortFramesAreNeverLate) {
    Start();
    RampLoop();
    Frame(5);
    const int start = BlockStart();
    for (int frame = 0; frame < 200; ++frame) Frame(frame % 3 ? 16 : 33);
    EXPECT_EQ(gMixAhead, 2048);
    EXPECT_EQ(gLateScore, 0);
    EXPECT_EQ(Out(start - 1, 0), 0) << "silence before the first block";
    EXPECT_EQ(Out(start, 0), 1 - kRampLength / 2);
    EXPECT_EQ(Breaks(start, BlockStart()), 0);
}

// A block the device has already begun to read is cut at its head: only the part after the write
// cursor is written, the voices move on by the whole block, and the late score rises.
TEST_F(WriteAheadTest, ALateBlockIsWrittenFromTheWriteCursorOn) {
    Start();
    const int32_t v = RampLoop();
    Frame(5);
    const int lastPlay = PlayedFrames();
    Mix(4000);  // more than the 2048 frames written ahead
    EXPECT_EQ(gLateScore, 2000);
    EXPECT_EQ(gSoundVoices[v].position, (240 + 4000) * 4096);
    // The write cursor stands 480 frames past the play cursor, and a further 240 bytes stay free.
    const int firstWritten = PlayedFrames() + 480 + 240 / 4;
    EXPECT_EQ(BlockStart(), lastPlay + gMixAhead + gWriteLead) << "the block's own place";
    EXPECT_EQ(Out(firstWritten - 1, 0), 0) << "not written: the device may have read it";
    // Frame k of the block reads sample k + 1 of the voice's block, which started at sample 240.
    const int k = firstWritten - (lastPlay + gMixAhead + gWriteLead);
    EXPECT_EQ(Out(firstWritten, 0), 240 + k + 1 - kRampLength / 2);
    // The next late block within two seconds raises the distance written ahead.
    Mix(4000);
    EXPECT_EQ(gLateScore, 4000 - 83);
    EXPECT_EQ(gMixAhead, 2048);
    Frame(5);
    EXPECT_EQ(gMixAhead, 3072);
    EXPECT_EQ(gLateScore, 1000 - 5);
}

// A late block over the end of the output buffer: the device's cursors have wrapped round to its start
// since the last mix, and the block is still known late by how far the device has read since then.
TEST_F(WriteAheadTest, ALateBlockIsFoundWhenTheDeviceHasWrappedRoundTheBuffer) {
    Start();
    RampLoop();
    for (int frame = 0; frame < 31; ++frame) Mix(1000);
    ASSERT_EQ(gLastPlayFrame, 31000);
    EXPECT_EQ(gLateScore, 0);
    Mix(4000);
    ASSERT_EQ(gLastPlayFrame, 35000 - kSoundOutputFrames);
    EXPECT_EQ(gLateScore, 2000);
    const int blockStart = 31000 + gMixAhead + gWriteLead;
    const int firstWritten = 35000 + 480 + 240 / 4;
    // The frame before stays as the device played it a lap ago.
    const int16_t lapAgo = Device()->Played()[static_cast<size_t>(firstWritten - 1 - kSoundOutputFrames) * 2];
    EXPECT_EQ(Out(firstWritten - 1, 0), lapAgo);
    EXPECT_EQ(Out(firstWritten, 0), (31000 + firstWritten - blockStart + 1) % kRampLength - kRampLength / 2);
}

// A block whose lock fails is not written, but the voices have moved on and the next block follows the
// device from where it is.
TEST_F(WriteAheadTest, AFailedLockSkipsTheBlock) {
    Start();
    const int32_t v = ConstantLoop(1000);
    Mix(500);
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    const int skipped = BlockStart() + 500;
    Device()->AdvanceFrames(300);
    ASSERT_TRUE(gSoundOutput->Lock(0, 4, &r1, &b1, &r2, &b2, 0));  // the buffer is locked already
    SoundSys::MixFrame();
    gSoundOutput->Unlock(r1, b1, r2, b2);
    EXPECT_EQ(gLastPlayFrame, 800);
    EXPECT_EQ(gSoundVoices[v].position, 800 % 64 * 4096);
    Mix(300);
    EXPECT_EQ(Out(skipped - 1, 0), 1000);
    EXPECT_EQ(Out(skipped, 0), 0) << "the skipped block";
    EXPECT_EQ(Out(skipped + 300, 0), 1000) << "the next block";
}

// A stopped output (race unloaded) plays nothing: the voices stand still until it plays again.
TEST_F(WriteAheadTest, StoppedOutputMixesNothing) {
    Start();
    const int32_t v = ConstantLoop(1000);
    Mix(100);
    Mix(30);
    EXPECT_EQ(gSoundVoices[v].position, 130 % 64 * 4096);
    gSoundOutput->Stop();
    Mix(20000);
    EXPECT_EQ(gSoundVoices[v].position, 130 % 64 * 4096);
    gSoundOutput->Play(Platform::Audio::kPlayLooping);
    Mix(10);
    EXPECT_EQ(gSoundVoices[v].position, 140 % 64 * 4096);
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
// device's output equals the reference mix of each frame's block, frame for frame.
TEST_F(WriteAheadTest, MixEqualsTheReferenceMixOfAFixedScene) {
    for (bool quad : {false, true}) {
        SCOPED_TRACE(quad ? "four channels" : "stereo");
        Start(quad);
        gMixAhead = kSoundMixFrames;  // as far ahead as it goes: no block of this scene comes late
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

        const int lengths[] = {960, 700, 1500, 3000, 960, 257, 6000, 960, 2048, 1024, 5000, 960};
        std::vector<int16_t> expected;
        int first = -1;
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
            // The frame's changes as the mix takes them, then the reference of the block: the frames
            // the device plays meanwhile, every change gliding over the whole block.
            for (int32_t i = 0; i < kSoundVoiceCount; ++i)
                if (gSoundVoices[i].active && gSoundVoices[i].dirty) SoundSys::MixVoice3D(i);
            const int n = lengths[frame % 12];
            std::vector<int64_t> sums(static_cast<size_t>(n) * channels, 0);
            for (const SoundVoice& v : gSoundVoices)
                if (v.active && !v.silent && v.data) RefMixVoice(v, channels, n, n, sums);
            for (int64_t sum : sums) expected.push_back(static_cast<int16_t>(std::clamp<int64_t>(sum >> 12, -32768, 32767)));
            Mix(static_cast<uint32_t>(n));
            if (first < 0) first = BlockStart();
        }
        EXPECT_EQ(gLateScore, 0);
        Out(first + static_cast<int>(expected.size() / channels), 0);
        const auto& out = Device()->Played();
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

// Through SDL2's disk driver the device's thread copies out of the buffer what the frames wrote ahead
// of it: the voice is heard at its level for more than half a second on end.
TEST_F(WriteAheadTest, SdlDevicePlaysTheMixWrittenAhead) {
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
    ConstantLoop(3000);
    SoundSys::MixFrame();
    // Frames until the device has written two seconds of sound, however long that takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t written = 0;
    while (written < 8u * 48000 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SoundSys::MixFrame();
        written = testsupport::ReadFile(file).size();
    }
    SoundSys::Reset();
    SoundSys::Shutdown();
    const std::string bytes = testsupport::ReadFile(file);
    ASSERT_GE(bytes.size(), 8u * 48000);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    size_t run = 0, longest = 0;
    for (int16_t x : out) {
        run = x == 3000 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GT(longest, 48000u) << "more than half a second of stereo frames on end";
}

}  // namespace
