// The sound formats a player's music comes in, each written with FFmpeg's own encoder and read back
// through the media layer: a tone of one second comes out as one second of loud sound, whatever the
// container (AIFF and raw AC-3 were refused by the layer's list of formats).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/media/Media.h"
#include "TestSupport.h"

namespace {

constexpr int32_t kRate = 44100;

void Tone(int64_t first, int16_t* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / kRate;
        out[i * 2] = out[i * 2 + 1] = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
    }
}

TEST(MediaFormats, EachMusicFormatDecodesToTheToneItHolds) {
    const struct {
        const char* file;
        const char* container;
        const char* codec;
    } kFormats[] = {
        {"tone.aiff", "aiff", "pcm_s16be"},
        {"tone.aif", "aiff", "pcm_s16be"},
        {"tone.ac3", "ac3", "ac3"},
        {"tone.wma", "asf", "wmav2"},
        {"tone.wav", "wav", "pcm_s16le"},
    };
    testsupport::TempDir dir;
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.file);
        Platform::Media::EncodeSpec spec;
        spec.container = f.container;
        spec.audioCodec = f.codec;
        spec.rate = kRate;
        spec.channels = 2;
        spec.audioFrames = kRate;
        spec.audioBitRate = 192000;
        std::string error;
        ASSERT_TRUE(Platform::Media::EncodeFile(dir.file(f.file), spec, nullptr, Tone, &error)) << error;
        auto media = Platform::Media::MediaFile::Open(dir.file(f.file), &error);
        ASSERT_NE(media, nullptr) << error;
        ASSERT_TRUE(media->HasAudio());
        EXPECT_EQ(media->AudioRate(), kRate);
        ASSERT_EQ(media->AudioChannels(), 2);
        std::vector<int16_t> buffer(4096 * 2);
        int64_t frames = 0, loud = 0;
        for (int32_t n; (n = media->ReadAudio(buffer.data(), 4096)) > 0; frames += n)
            for (int32_t i = 0; i < n; ++i) loud += std::abs(buffer[static_cast<size_t>(i) * 2]) > 2000 ? 1 : 0;
        // Block codecs pad the end and start with a little delay.
        EXPECT_NEAR(static_cast<double>(frames), kRate, kRate * 0.1);
        EXPECT_GT(loud, kRate / 2) << "the tone, not silence or noise of another level";
    }
}

}  // namespace
