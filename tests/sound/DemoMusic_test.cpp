// The soundtrack of the demo content: each track decodes as a song of about forty seconds (not a
// short jingle the player hears restart), never falls silent for long, and ends where a loop can
// join it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/media/Media.h"
#include "TestSupport.h"

namespace {

struct Decoded {
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

bool Decode(const std::string& path, Decoded& d) {
    std::string error;
    auto file = Platform::Media::MediaFile::Open(path, &error);
    if (!file || !file->HasAudio()) return false;
    d.rate = file->AudioRate();
    d.channels = file->AudioChannels();
    std::vector<int16_t> chunk(4096 * 2);
    for (;;) {
        const int32_t n = file->ReadAudio(chunk.data(), 4096);
        if (n < 0) return false;
        if (n == 0) return true;
        d.samples.insert(d.samples.end(), chunk.begin(), chunk.begin() + n * d.channels);
    }
}

TEST(DemoMusic, TracksAreSongsWithoutLongSilences) {
    testsupport::TempDir data;
    ASSERT_TRUE(testsupport::WriteDemoContent(data.path()));
    for (const char* name : {"Track01.wma", "Track02.wma"}) {
        SCOPED_TRACE(name);
        const std::string path = data.path() + "/Music/" + name;
        EXPECT_EQ(testsupport::ReadFile(path).substr(0, 4), std::string("\x30\x26\xB2\x75", 4)) << "Windows Media";
        Decoded d;
        ASSERT_TRUE(Decode(path, d));
        ASSERT_GT(d.rate, 0);
        ASSERT_GE(d.channels, 1);
        const size_t frames = d.samples.size() / static_cast<size_t>(d.channels);
        const double seconds = static_cast<double>(frames) / d.rate;
        EXPECT_GT(seconds, 30.0);
        EXPECT_LT(seconds, 120.0);

        // Loudness per quarter second: no quarter is silent, and the song has louder and quieter parts
        // (the lead comes in after the intro).
        const size_t quarter = static_cast<size_t>(d.rate) / 4;
        double quietest = 1e9, loudest = 0.0;
        for (size_t q = 0; q + quarter <= frames; q += quarter) {
            double sum = 0.0;
            for (size_t i = q; i < q + quarter; ++i) {
                const double v = d.samples[i * static_cast<size_t>(d.channels)];
                sum += v * v;
            }
            const double rms = std::sqrt(sum / static_cast<double>(quarter));
            quietest = std::min(quietest, rms);
            loudest = std::max(loudest, rms);
        }
        EXPECT_GT(quietest, 300.0) << "a quarter second of near silence";
        EXPECT_LT(loudest, 20000.0) << "clipping most of the time";
        EXPECT_GT(loudest / quietest, 1.2) << "one level from start to end";
    }
}

}  // namespace
