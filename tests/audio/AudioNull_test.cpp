/*
 * Checks the software sound device sample by sample: mixing, looping, volume, resampling, channel
 * folding, buffer locking and the refusal of bad formats. A test fills a buffer through Make,
 * starts it, moves time on with AdvanceFrames or AdvanceMilliseconds, and then reads the recorded
 * output. The recording grows across advances, so a test that wants to count from frame 0 again
 * calls ClearPlayed first. The last test needs no device and checks the conversion from volume to
 * gain alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "NullDevice.h"
#include "Platform/audio/Audio.h"

namespace Audio = Platform::Audio;

namespace {

class NullAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = audiotest::MakeKeepingNullDevice();
        ASSERT_NE(device_, nullptr);
        null_ = Audio::AsNull(device_);
        ASSERT_NE(null_, nullptr);
    }
    void TearDown() override {
        // Buffers go before the device that made them; the device is null here if SetUp failed.
        for (auto* b : buffers_) b->Release();
        if (device_) device_->Release();
    }

    // Creates a buffer and fills it with the caller's samples. The fixture keeps the pointer and
    // releases it in TearDown, so tests must not. The lock starts at 0 and covers the whole
    // buffer, so it can't wrap and copying the first region is enough.
    Audio::SoundBuffer* Make(uint16_t channels, uint16_t bits, uint32_t rate, const void* data, uint32_t bytes) {
        Audio::BufferDesc desc;
        desc.flags = Audio::kBufferCtrlVolume | Audio::kBufferCtrlFrequency;
        desc.bufferBytes = bytes;
        desc.format.channels = channels;
        desc.format.bitsPerSample = bits;
        desc.format.samplesPerSec = rate;
        desc.format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
        desc.format.avgBytesPerSec = rate * desc.format.blockAlign;
        Audio::SoundBuffer* b = device_->CreateSoundBuffer(desc);
        if (!b) return nullptr;
        buffers_.push_back(b);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        EXPECT_TRUE(b->Lock(0, bytes, &p1, &n1, &p2, &n2, 0));
        std::memcpy(p1, data, n1);
        b->Unlock(p1, n1, p2, n2);
        return b;
    }

    // The recording is interleaved, and the index uses the device's current channel count. Output
    // recorded before a format change can't be read correctly with this afterwards.
    int16_t Played(size_t frame, int c) { return null_->Played()[frame * device_->OutputChannels() + c]; }

    Audio::SoundDevice* device_ = nullptr;
    Audio::NullSoundDevice* null_ = nullptr;
    std::vector<Audio::SoundBuffer*> buffers_;
};

TEST_F(NullAudioTest, BufferAtTheOutputFormatPlaysExactly) {
    std::vector<int16_t> frames(200);
    // An odd step gives 200 different values, starting at -32768, so a swapped, shifted or scaled
    // sample shows up.
    for (int i = 0; i < 200; ++i) frames[i] = static_cast<int16_t>((i * 331) % 65536 - 32768);
    Audio::SoundBuffer* b = Make(2, 16, 48000, frames.data(), 400);
    ASSERT_TRUE(b->Play(Audio::kPlayLooping));
    null_->AdvanceFrames(250);
    ASSERT_EQ(null_->Played().size(), 500u);
    for (int f = 0; f < 250; ++f) {
        EXPECT_EQ(Played(f, 0), frames[(f % 100) * 2]) << f;
        EXPECT_EQ(Played(f, 1), frames[(f % 100) * 2 + 1]) << f;
    }
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(b->GetCurrentPosition(&play, &write));
    // 250 frames are two and a half rounds of the 100-frame buffer, so play stands at frame 50.
    // The write cursor leads by 480 frames, 10 ms at 48000, and wraps: 530 % 100 = frame 30, byte
    // 120.
    EXPECT_EQ(play, 50u * 4);
    EXPECT_EQ(write, (50u + 480) % 100 * 4);
}

TEST_F(NullAudioTest, OneShotStopsAtItsEnd) {
    const int16_t mono[4] = {1000, 2000, 3000, 4000};
    Audio::SoundBuffer* b = Make(1, 16, 48000, mono, 8);
    ASSERT_TRUE(b->Play(0));
    null_->AdvanceFrames(6);
    EXPECT_EQ(Played(3, 0), 4000);
    EXPECT_EQ(Played(3, 1), 4000);  // mono goes to both sides
    EXPECT_EQ(Played(4, 0), 0);
    // Starts nonzero so that the 0 below must come from GetStatus.
    uint32_t status = 9;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST_F(NullAudioTest, VolumeFrequencyAndSampleWidth) {
    const int16_t level[2] = {20000, 20000};
    Audio::SoundBuffer* quiet = Make(1, 16, 48000, level, 4);
    ASSERT_TRUE(quiet->SetVolume(-600));  // -6 dB: about half
    quiet->Play(Audio::kPlayLooping);
    null_->AdvanceFrames(4);
    EXPECT_NEAR(Played(2, 0), 20000 * std::pow(10.0, -0.3), 2);
    // Volumes outside -10000 to 0 are refused, not clamped.
    EXPECT_FALSE(quiet->SetVolume(1));
    EXPECT_FALSE(quiet->SetVolume(-10001));
    ASSERT_TRUE(quiet->SetVolume(Audio::kVolumeMin));
    null_->ClearPlayed();
    null_->AdvanceFrames(4);
    EXPECT_EQ(Played(2, 0), 0);
    quiet->Stop();

    // Half the frequency reads every frame twice, interpolating in between.
    const int16_t steps[4] = {0, 1000, 2000, 3000};
    Audio::SoundBuffer* slow = Make(1, 16, 48000, steps, 8);
    ASSERT_TRUE(slow->SetFrequency(24000));
    slow->Play(0);
    null_->ClearPlayed();
    null_->AdvanceFrames(4);
    EXPECT_EQ(Played(0, 0), 0);
    EXPECT_EQ(Played(1, 0), 500);
    EXPECT_EQ(Played(2, 0), 1000);
    // At half rate four output frames used only two of the four samples, so the buffer would still
    // sound in the next check.
    slow->Stop();

    // 8-bit samples are unsigned around 0x80: 0xC0 is 64 above it and 0x40 is 64 below, each
    // scaled by 256.
    const uint8_t eight[2] = {0xC0, 0x40};
    Audio::SoundBuffer* b8 = Make(1, 8, 48000, eight, 2);
    b8->Play(Audio::kPlayLooping);
    null_->ClearPlayed();
    null_->AdvanceFrames(2);
    EXPECT_EQ(Played(0, 0), 64 * 256);
    EXPECT_EQ(Played(1, 0), -64 * 256);
}

TEST_F(NullAudioTest, FourChannelOutputAndFolding) {
    const int16_t quad[4] = {100, 200, 300, 400};
    ASSERT_TRUE(device_->SetOutputFormat(48000, 4));
    Audio::SoundBuffer* b = Make(4, 16, 48000, quad, 8);
    b->Play(Audio::kPlayLooping);
    null_->AdvanceFrames(1);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Played(0, c), quad[c]);

    // On two speakers the rear channels join their side.
    ASSERT_TRUE(device_->SetOutputFormat(48000, 2));
    null_->ClearPlayed();
    null_->AdvanceFrames(1);
    // Left gets 100 + 300 and right gets 200 + 400, summed without halving.
    EXPECT_EQ(Played(0, 0), 400);
    EXPECT_EQ(Played(0, 1), 600);
}

TEST_F(NullAudioTest, LocksWrapIntoTwoRegions) {
    std::vector<int16_t> zero(100, 0);
    Audio::SoundBuffer* b = Make(2, 16, 48000, zero.data(), 200);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // 80 bytes from offset 160 of 200 leave 40 up to the end and 40 from the start.
    ASSERT_TRUE(b->Lock(160, 80, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(n1, 40u);
    EXPECT_EQ(n2, 40u);
    ASSERT_NE(p2, nullptr);
    // A second lock before the unlock is refused.
    void* q = nullptr;
    uint32_t m = 0;
    EXPECT_FALSE(b->Lock(0, 4, &q, &m, nullptr, nullptr, 0));
    EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
    EXPECT_FALSE(b->Unlock(p1, n1, p2, n2));
    // An offset equal to the size is already outside, and a length may not exceed the buffer.
    EXPECT_FALSE(b->Lock(200, 4, &p1, &n1, &p2, &n2, 0));
    EXPECT_FALSE(b->Lock(0, 201, &p1, &n1, &p2, &n2, 0));
}

TEST_F(NullAudioTest, UnplayableDescriptionsAreRefused) {
    // Each row is wrong in one way: three channels, 24 bits, no bytes, a rate of 50, and 2 bytes
    // where a stereo frame needs 4.
    const struct {
        uint16_t channels, bits;
        uint32_t rate, bytes;
    } bad[] = {{3, 16, 48000, 60}, {1, 24, 48000, 30}, {1, 16, 48000, 0}, {1, 16, 50, 4}, {2, 16, 48000, 2}};
    for (const auto& c : bad) {
        Audio::BufferDesc desc;
        desc.bufferBytes = c.bytes;
        desc.format.channels = c.channels;
        desc.format.bitsPerSample = c.bits;
        desc.format.samplesPerSec = c.rate;
        desc.format.blockAlign = static_cast<uint16_t>(c.channels * c.bits / 8);
        EXPECT_EQ(device_->CreateSoundBuffer(desc), nullptr) << c.channels << " " << c.bits;
    }
    EXPECT_FALSE(device_->SetOutputFormat(48000, 3));
    Audio::DeviceCaps caps;
    ASSERT_TRUE(device_->GetCaps(&caps));
    EXPECT_EQ(caps.maxSecondarySampleRate, 192000u);
}

TEST_F(NullAudioTest, MillisecondsCarryTheirRemainder) {
    ASSERT_TRUE(device_->SetOutputFormat(44100, 2));
    // One millisecond is 44.1 frames; dropping the fraction each time would give 440 instead of
    // 441.
    for (int i = 0; i < 10; ++i) null_->AdvanceMilliseconds(1);
    EXPECT_EQ(null_->Played().size(), 441u * 2);
}

TEST(AudioVolume, HundredthsOfADecibel) {
    EXPECT_EQ(Audio::VolumeToGain(0), 65536);
    // Gain is fixed point with 65536 as 1.0. Positive volumes are capped here, whereas SetVolume
    // refuses them.
    EXPECT_EQ(Audio::VolumeToGain(100), 65536);
    EXPECT_EQ(Audio::VolumeToGain(-10000), 0);
    // -20 dB is a tenth: 6553.6, rounded.
    EXPECT_NEAR(Audio::VolumeToGain(-2000), 6554, 1);
}

}  // namespace
