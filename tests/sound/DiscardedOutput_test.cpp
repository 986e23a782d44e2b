// A device that nobody hears (the null device of a headless run) plays nothing, so the frame's mix
// leaves the voices unmixed: they are still counted, they keep what the game set, and one that a later
// device plays is heard from its start.
#include <gtest/gtest.h>

#include <vector>

#include "SoundFixture.h"

using soundtest::SoundFixture;

namespace {

class DiscardedOutputTest : public SoundFixture {
protected:
    void Discard(bool discards) {
        Platform::Audio::NullDeviceConfig config = Platform::Audio::GetNullDeviceConfig();
        config.discardsOutput = discards;
        Platform::Audio::SetNullDeviceConfig(config);
    }
    int32_t Loop(int16_t value) {
        const int32_t s = LoadSamples("dc.wav", std::vector<int16_t>(60, value), 1);
        const int32_t v = SoundSys::PlaySample(s, 1, 1);
        gSoundVoices[v].volume = 1.0f;
        gSoundVoices[v].dirty = 2;
        return v;
    }
};

// The same looping voice on a device that plays and on one that discards: the first hears it and moves
// its read point on, the second plays nothing, mixes nothing and leaves the voice as the game set it.
TEST_F(DiscardedOutputTest, OnlyTheDeviceThatDiscardsLeavesTheMixOut) {
    for (bool discards : {false, true}) {
        SCOPED_TRACE(discards ? "discarding device" : "playing device");
        Discard(discards);
        Start();
        ASSERT_NE(Device(), nullptr);
        EXPECT_EQ(gDirectSound->DiscardsOutput(), discards);
        const int32_t v = Loop(8000);
        Mix(800);
        Mix(800);
        EXPECT_EQ(gActiveVoiceCount, 1);
        const std::vector<int16_t>& out = Device()->Played();
        if (discards) {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(gMixedVoiceCount, 0);
            EXPECT_EQ(gSoundVoices[v].position, 0) << "nothing played is taken back";
            EXPECT_NE(gSoundVoices[v].dirty, 0) << "a loop nobody hears is left as the game set it";
        } else {
            ASSERT_EQ(out.size(), 1600u * 2);
            EXPECT_EQ(Out(BlockStart() + 799, 0), 8000);
            EXPECT_EQ(gMixedVoiceCount, 1);
            EXPECT_EQ(gSoundVoices[v].position, 1600 % 60 * 4096);
        }
        TearDown();
        SetUp();
    }
}

// Whether a one-shot is heard at all is the game's to decide on either device: one out of hearing ends
// on the frame's mix (a later sound takes its voice), one in hearing plays on.
TEST_F(DiscardedOutputTest, AOneShotOutOfHearingEndsOnEitherDevice) {
    for (bool discards : {false, true}) {
        SCOPED_TRACE(discards ? "discarding device" : "playing device");
        Discard(discards);
        Start();
        const int32_t s = LoadSamples("bang.wav", std::vector<int16_t>(48000, 9000), 0);
        const int32_t quiet = SoundSys::PlaySample(s, 0, 1);
        const int32_t loud = SoundSys::PlaySample(s, 0, 1);
        ASSERT_GE(quiet, 0);
        ASSERT_GE(loud, 0);
        gSoundVoices[loud].volume = 1.0f;
        Mix(800);
        EXPECT_EQ(gSoundVoices[quiet].active, 0);
        EXPECT_EQ(gSoundVoices[loud].active, 1);
        EXPECT_EQ(SoundSys::PlaySample(s, 0, 1), quiet);
        TearDown();
        SetUp();
    }
}

// The null device a run picks without settings plays as before: only a run that asks for a device that
// discards gets one.
TEST_F(DiscardedOutputTest, TheNullDevicePlaysUnlessAskedToDiscard) {
    EXPECT_FALSE(Platform::Audio::NullDeviceConfig{}.discardsOutput);
    Start();
    EXPECT_FALSE(gDirectSound->DiscardsOutput());
}

}  // namespace
