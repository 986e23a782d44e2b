// A race of the demo content whose frames stall: between two passes of the game loop the sound device
// plays a fifth of a second, half a second, a whole second. The cars' sound goes on through every stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/audio/Audio.h"
#include "RaceFixture.h"
#include "sound/SoundSys.h"

namespace {

class RaceSoundStall : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        Platform::Audio::NullDeviceConfig config;
        config.keepPlayed = true;
        Platform::Audio::SetNullDeviceConfig(config);
        RaceFixture::SetUp();
    }
    void TearDown() override {
        RaceFixture::TearDown();
        Platform::Audio::SetNullDeviceConfig(Platform::Audio::NullDeviceConfig{});
    }
};

TEST_F(RaceSoundStall, CarsAreHeardThroughStalledFrames) {
    LoadRace(3, 1);
    Platform::Audio::NullSoundDevice* device = Platform::Audio::AsNull(gDirectSound);
    ASSERT_NE(device, nullptr);
    // Frames of the output's length between two passes: smooth ones with stalls among them.
    const uint32_t lengths[] = {800, 800, 800, 9600, 800, 800, 24000, 800, 1600, 48000, 800, 12000, 800, 800};
    for (int pass = 0; pass < 70; ++pass) {
        gFrontEnd->RunPass(lastTick_);
        device->AdvanceFrames(lengths[pass % 14]);
    }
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
