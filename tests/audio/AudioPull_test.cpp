// Pull mode of a buffer: the device hands its owner the frames it is about to read, each once and in
// order, and plays what the owner wrote there.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NullDevice.h"
#include "Platform/audio/Audio.h"

namespace Audio = Platform::Audio;

namespace {

// Writes a rising count into every frame it is handed (mono 16-bit), keeping the count of frames.
struct Counter {
    int16_t next = 1;
    uint32_t calls = 0;
    static void Fill(void* user, void* r1, uint32_t n1, void* r2, uint32_t n2) {
        auto* self = static_cast<Counter*>(user);
        ++self->calls;
        for (auto [region, bytes] : {std::pair{r1, n1}, std::pair{r2, n2}}) {
            auto* frames = static_cast<int16_t*>(region);
            for (uint32_t k = 0; region && k < bytes / 2; ++k) frames[k] = self->next++;
        }
    }
};

class AudioPullTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        device_ = audiotest::MakeKeepingNullDevice();
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (buffer_) buffer_->Release();
        if (device_) device_->Release();
        Audio::SetNullDeviceConfig(Audio::NullDeviceConfig{});
    }

    Audio::SoundBuffer* MakeMono(uint32_t rate, uint32_t frames) {
        Audio::BufferDesc desc;
        desc.flags = Audio::kBufferCtrlFrequency;
        desc.bufferBytes = frames * 2;
        desc.format.channels = 1;
        desc.format.bitsPerSample = 16;
        desc.format.samplesPerSec = rate;
        desc.format.blockAlign = 2;
        desc.format.avgBytesPerSec = rate * 2;
        buffer_ = device_->CreateSoundBuffer(desc);
        return buffer_;
    }

    Audio::SoundDevice* device_ = nullptr;
    Audio::SoundBuffer* buffer_ = nullptr;
};

// At the output's rate and at others (read between frames), across the wrap of the looping buffer and in
// reads of any size: the count the device plays rises without a jump, so no frame was handed twice,
// skipped, or played before it was written.
TEST_P(AudioPullTest, EachFrameIsHandedOnceBeforeItIsRead) {
    const uint32_t rate = GetParam();
    Audio::SoundBuffer* b = MakeMono(rate, 3000);
    ASSERT_NE(b, nullptr);
    Counter counter;
    b->SetFillCallback(&Counter::Fill, &counter);
    ASSERT_TRUE(b->Play(Audio::kPlayLooping));
    Audio::NullSoundDevice* null = Audio::AsNull(device_);
    for (uint32_t k : {1u, 700u, 1024u, 5000u, 3u, 2999u, 333u}) null->AdvanceFrames(k);
    const std::vector<int16_t>& out = null->Played();
    // The device steps through the buffer in 16.16 fixed point.
    const double framesPerOutput = static_cast<double>((static_cast<uint64_t>(rate) << 16) / 48000) / 65536.0;
    const size_t total = out.size() / 2;
    // Each output frame plays the count of the buffer frame it reads (interpolated between two).
    for (size_t i = 0; i < total; i += 7) {
        const double expected = 1.0 + static_cast<double>(i) * framesPerOutput;
        ASSERT_NEAR(out[i * 2], expected, 1.0) << "output frame " << i;
        ASSERT_EQ(out[i * 2 + 1], out[i * 2]);
    }
    // What was handed reaches at most a frame beyond what was read.
    EXPECT_LE(counter.next - 1, static_cast<int>(total * framesPerOutput) + 2);
    EXPECT_GE(counter.calls, 8u);

    // Moving the play cursor starts the handing anew there; after the callback is taken away the
    // buffer plays what it holds.
    ASSERT_TRUE(b->SetCurrentPosition(0));
    const int16_t resumed = counter.next;
    null->AdvanceFrames(10);
    EXPECT_EQ(out[total * 2], resumed);
    b->SetFillCallback(nullptr, nullptr);
    const int16_t handed = counter.next;
    null->AdvanceFrames(4000);
    EXPECT_EQ(counter.next, handed);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioPullTest, ::testing::Values(48000u, 22050u, 44100u, 96000u));

}  // namespace
