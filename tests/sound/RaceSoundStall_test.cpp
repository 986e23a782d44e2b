// The race sounds of the demo content. A race whose frames are slow now and then: between two passes of
// the game loop the sound device plays up to an eighth of a second; the first slow frames come late, the
// mix then writes further ahead, and from there on the cars' sound goes on through every slow frame. And
// every car's engine sounds at its own pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "input/InputDevices.h"
#include "race/RaceData.h"
#include "scene/RaceSounds.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

namespace {

// The milliseconds the sound device played since the last pass: the frame clock of the next pass
// steps by them, so that the race sees the stall the test makes, whatever the machine's load.
uint32_t gStallMs = 0;

class RaceSoundStall : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        Platform::Audio::NullDeviceConfig config;
        config.keepPlayed = true;
        Platform::Audio::SetNullDeviceConfig(config);
        RaceFixture::SetUp();
        // The player's keyboard, found and read as the game finds it at start-up.
        StartVirtualKeyboard();
        PollInput(false);
        PollInput(false);
    }
    void TearDown() override {
        SetSoundClock(nullptr);
        StopVirtualKeyboard();
        RaceFixture::TearDown();
        Platform::Audio::SetNullDeviceConfig(Platform::Audio::NullDeviceConfig{});
    }
};

TEST_F(RaceSoundStall, CarsAreHeardThroughSlowFramesOnceTheMixWritesFarEnoughAhead) {
    LoadRace(3, 1);
    ASSERT_GT(gControllerSlots[0].present, 0) << "the player's keyboard";
    Platform::Audio::NullSoundDevice* device = Platform::Audio::AsNull(gDirectSound);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(gSoundOutput, nullptr);
    const uint32_t rate = gSoundOutput->Format().samplesPerSec;
    ASSERT_GT(rate, 0u);
    gFrameDriverCalls.clock = [] { return gLastFrameMs + gStallMs; };
    SetSoundClock([] { return gLastFrameMs; });
    // Frames of the output's length between two passes: smooth ones with slow ones among them.
    const uint32_t lengths[] = {800, 800, 800, 6000, 800, 800, 4800, 800, 1600, 6000, 800, 3000, 800, 800};
    gStallMs = 16;
    size_t adapted = 0;
    for (int pass = 0; pass < 84; ++pass) {
        if (pass == 42) adapted = device->Played().size() / 2;
        gFrontEnd->RunPass(lastTick_);
        const uint32_t length = lengths[pass % 14];
        device->AdvanceFrames(length);
        gStallMs = static_cast<uint32_t>(uint64_t{length} * 1000u / rate);
    }
    EXPECT_FALSE(RaceFrozenByDialog()) << "a dialog held the race";
    EXPECT_GT(gActiveVoiceCount, 0);
    EXPECT_GT(gMixAhead, 2048) << "the slow frames came late at first";
    const std::vector<int16_t>& out = device->Played();
    const size_t frames = out.size() / 2;
    size_t first = 0;
    while (first < frames && out[first * 2] == 0 && out[first * 2 + 1] == 0) ++first;
    ASSERT_LT(first, frames / 4) << "the race was not heard";
    // A gap is a run of silent frames on both speakers; a waveform crossing zero makes one or two.
    size_t longest = 0, run = 0;
    for (size_t k = std::max(first, adapted); k < frames; ++k) {
        run = out[k * 2] == 0 && out[k * 2 + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 16u) << "of " << frames << " frames from " << first;
}

// The saloon and the van at the same revs: each engine's recordings play at the pitch of its own
// engine-sound value (twice the car data's Sound0; the saloon's plays its recordings as recorded).
TEST_F(RaceSoundStall, TwoDemoCarsEnginesSoundAtDifferentPitchesAtTheSameRevs) {
    constexpr int32_t kVanRow = 2;
    LoadRace(1, 1, 1, [](RaceData& d) {
        for (int32_t i = 0; i < d.numCars; ++i)
            if (i != d.playerIndex) d.drivers[i].carRow = kVanRow;
    });
    ASSERT_FALSE(HasFatalFailure());
    constexpr float kRpm = 3000.0f;
    float pitch[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        AutoStruct& car = gCars[i];
        car.body.engineSpeed = kRpm;
        car.body.throttle = 1.0f;
    }
    UpdateCarSounds();
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const AutoStruct& car = gCars[i];
        // The loudest recording of the first set and the speed it was recorded at.
        int32_t loudest = -1;
        for (int32_t k = 0; k < 3; ++k) {
            const int16_t v = car.sound.engineVoicesA[k];
            if (v >= 0 &&
                (loudest < 0 || gSoundVoices[v].volume > gSoundVoices[car.sound.engineVoicesA[loudest]].volume))
                loudest = k;
        }
        ASSERT_GE(loudest, 0) << "the engine plays no recording";
        const SoundVoice& v = gSoundVoices[car.sound.engineVoicesA[loudest]];
        pitch[i] = v.pitchStep * static_cast<float>(gSampleRate) / static_cast<float>(v.sampleRate);
        const float recorded = static_cast<float>(car.carData.engineSpeeds[loudest]);
        EXPECT_NEAR(pitch[i], 2000.0f / (2.0f * car.carData.Sound0) * kRpm / recorded, 1e-3f);
    }
    EXPECT_NE(gCars[0].carData.Sound0, gCars[1].carData.Sound0) << "a saloon and a van";
    EXPECT_GT(std::fabs(pitch[0] - pitch[1]), 0.05f);
}

}  // namespace
