// A race of the demo content whose frames stall: between two passes of the game loop the sound device
// plays a fifth of a second, half a second, a whole second. The cars' sound goes on through every stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "input/InputDevices.h"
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

TEST_F(RaceSoundStall, CarsAreHeardThroughStalledFrames) {
    LoadRace(3, 1);
    ASSERT_GT(gControllerSlots[0].present, 0) << "the player's keyboard";
    Platform::Audio::NullSoundDevice* device = Platform::Audio::AsNull(gDirectSound);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(gSoundOutput, nullptr);
    const uint32_t rate = gSoundOutput->Format().samplesPerSec;
    ASSERT_GT(rate, 0u);
    gFrameDriverCalls.clock = [] { return gLastFrameMs + gStallMs; };
    SetSoundClock([] { return gLastFrameMs; });
    // Frames of the output's length between two passes: smooth ones with stalls among them.
    const uint32_t lengths[] = {800, 800, 800, 9600, 800, 800, 24000, 800, 1600, 48000, 800, 12000, 800, 800};
    gStallMs = 16;
    for (int pass = 0; pass < 70; ++pass) {
        gFrontEnd->RunPass(lastTick_);
        const uint32_t length = lengths[pass % 14];
        device->AdvanceFrames(length);
        gStallMs = static_cast<uint32_t>(uint64_t{length} * 1000u / rate);
    }
    EXPECT_FALSE(RaceFrozenByDialog()) << "a dialog held the race";
    EXPECT_GT(gActiveVoiceCount, 0);
    const std::vector<int16_t>& out = device->Played();
    const size_t frames = out.size() / 2;
    size_t first = 0;
    while (first < frames && out[first * 2] == 0 && out[first * 2 + 1] == 0) ++first;
    ASSERT_LT(first, frames / 4) << "the race was not heard";
    // A gap is a run of silent frames on both speakers; a waveform crossing zero makes one or two.
    size_t longest = 0, run = 0;
    for (size_t k = first; k < frames; ++k) {
        run = out[k * 2] == 0 && out[k * 2 + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 16u) << "of " << frames << " frames from " << first;
}

}  // namespace
