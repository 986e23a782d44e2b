/*
 * Checks how the bytes of a WAV file become sample data for the mixer or a sound buffer of the
 * audio platform. The tests build a file image in memory, some of them spoil header bytes at fixed
 * offsets, and then load it from disk or straight from the image. Samples for the mixer are held
 * to stricter rules (mono, 8 or 16 bits, plain PCM tag) and gain a guard frame; sound buffers take
 * stereo too. What a load returns belongs to the test, which frees the sample data or releases the
 * buffer before going on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SoundFixture.h"

using soundtest::SoundFixture;
namespace Audio = Platform::Audio;

namespace {

// Low byte first, as RIFF stores its numbers, whatever the byte order of the machine.
void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WAV file with a "fmt " chunk of the given size (16, 18 or 40 bytes) and an exact data chunk. The
// 40-byte block carries the extensible form's fields (valid bits, mask, the PCM sub-format).
std::string WavWithFormatSize(uint32_t fmtSize, const std::vector<int16_t>& samples, uint16_t tag = 1) {
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, 1);
    Put32(fmt, 22050);
    Put32(fmt, 44100);
    Put16(fmt, 2);
    Put16(fmt, 16);
    // The 16-byte form ends before this field. It counts the bytes that follow it: 0 in the
    // 18-byte form, 22 in the 40-byte form (2 + 4 + 16).
    if (fmtSize >= 18) Put16(fmt, static_cast<uint16_t>(fmtSize - 18));
    if (fmtSize == 40) {
        Put16(fmt, 16);
        Put32(fmt, 0x4);
        static const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        fmt.append(reinterpret_cast<const char*>(pcm), 16);
    }
    std::string out = "RIFF";
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own 8-byte header: "WAVE", the fmt header and block, the data
    // header and the samples. Five samples with a 16-byte block give 4 + 8 + 16 + 8 + 10 = 46 in a
    // file of 54 bytes.
    Put32(out, 4 + 8 + fmtSize + 8 + bytes);
    out += "WAVEfmt ";
    Put32(out, fmtSize);
    out += fmt;
    out += "data";
    Put32(out, bytes);
    // Copied as they lie in memory, which is the file's order on a little-endian machine.
    out.append(reinterpret_cast<const char*>(samples.data()), bytes);
    return out;
}

// Runs each test with the sound system initialised; a failed Init in SetUp keeps the test body
// from running.
class WavTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        ASSERT_TRUE(SoundSys::Init());
    }
    // Rewrites the same file each time. The entry is zeroed first, so a refused load can be seen
    // to leave data null; this also drops the old pointer, so an entry must go through Free before
    // it is loaded again.
    bool Load(const std::string& bytes, int32_t kind, SoundSample& entry) {
        testsupport::WriteFile(dir_.file("Sounds/t.wav"), bytes);
        std::memset(&entry, 0, sizeof(entry));
        return WavLoader("Sounds\\t.wav", &entry, kind);
    }
    void Free(SoundSample& entry) {
        // The loader's block is released with std::free, so it has to come from the malloc family.
        std::free(entry.data);
        entry.data = nullptr;
    }
};

TEST_F(WavTest, LoopedSamplesAreRepeatedPastSixteenThousandFramesWithAGuardFrame) {
    std::vector<int16_t> samples(1000);
    // Every value differs (-3000 up to 3993), so a copy shifted by even one frame shows.
    for (int i = 0; i < 1000; ++i) samples[i] = static_cast<int16_t>(i * 7 - 3000);
    SoundSample entry;
    ASSERT_TRUE(Load(Wav16(samples, 44100), 1, entry));
    EXPECT_EQ(entry.frameCount, 1000);
    EXPECT_EQ(entry.sampleRate, 44100);
    EXPECT_EQ(entry.kind, 1);
    EXPECT_EQ(entry.is8Bit, 0);
    EXPECT_STREQ(entry.name, "Sounds\\t.wav");
    const int16_t* data = static_cast<const int16_t*>(entry.data);
    // 16384 / 1000 + 1 = 17 whole copies, while frameCount stays the length of one. Frames 0 and
    // 999 check the seams between copies.
    for (int copy = 0; copy < 17; ++copy)
        for (int i : {0, 1, 500, 999}) ASSERT_EQ(data[copy * 1000 + i], samples[i]) << copy;
    EXPECT_EQ(data[17000], samples[0]);  // the guard repeats the first frame
    Free(entry);

    ASSERT_TRUE(Load(Wav16(samples), 0, entry));
    data = static_cast<const int16_t*>(entry.data);
    EXPECT_EQ(data[999], samples[999]);
    EXPECT_EQ(data[1000], samples[999]);  // a one-shot's guard repeats the last frame
    Free(entry);
}

TEST_F(WavTest, LongSamplesKeepTheirFirstPart) {
    std::vector<int16_t> samples(600000);
    // Neighbouring values always differ, so the guard can be told from the next frame of the file:
    // it must repeat the last frame kept, not the first one cut off.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i & 0x7FFF);
    SoundSample entry;
    ASSERT_TRUE(Load(Wav16(samples), 0, entry));
    EXPECT_EQ(entry.frameCount, kWavMaxFrames);
    const int16_t* data = static_cast<const int16_t*>(entry.data);
    EXPECT_EQ(data[kWavMaxFrames - 1], samples[kWavMaxFrames - 1]);
    EXPECT_EQ(data[kWavMaxFrames], samples[kWavMaxFrames - 1]);
    Free(entry);
}

TEST_F(WavTest, EightBitDataBecomesSigned) {
    // Unsigned 8-bit sound has its silence at 0x80, so 128 is taken off each byte: 0xFF becomes
    // 127 and 0x00 becomes -128.
    const uint8_t bytes[4] = {0x80, 0xFF, 0x00, 0x81};
    SoundSample entry;
    ASSERT_TRUE(Load(BuildWavImage(1, 8000, 8, bytes, 4), 0, entry));
    EXPECT_EQ(entry.is8Bit, 1);
    const int8_t* data = static_cast<const int8_t*>(entry.data);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 127);
    EXPECT_EQ(data[2], -128);
    EXPECT_EQ(data[3], 1);
    EXPECT_EQ(data[4], 1);  // guard: the last frame
    Free(entry);

    ASSERT_TRUE(Load(BuildWavImage(1, 8000, 8, bytes, 4), 1, entry));
    data = static_cast<const int8_t*>(entry.data);
    EXPECT_EQ(data[4 * (16384 / 4 + 1)], 0);  // guard: the first frame after 4097 copies
    Free(entry);
}

TEST_F(WavTest, ChunksAreWalkedByTheirSizes) {
    const std::vector<int16_t> samples = {10, 20, 30, 40, 50};
    SoundSample entry;
    for (uint32_t fmtSize : {16u, 18u, 40u}) {
        SCOPED_TRACE(fmtSize);
        // The tag stays 1 even with the 40-byte block, so the longer block alone is no reason to
        // refuse a file.
        ASSERT_TRUE(Load(WavWithFormatSize(fmtSize, samples), 0, entry));
        EXPECT_EQ(entry.frameCount, 5);
        EXPECT_EQ(entry.sampleRate, 22050);
        EXPECT_EQ(static_cast<const int16_t*>(entry.data)[4], 50);
        Free(entry);
    }
    // A "LIST" chunk (odd-sized, so padded) before the data.
    const std::string withList =
        BuildWavImage(1, 22050, 16, samples.data(), 10, "LIST", std::string("INFOISFT\x05\0\0\0mkdat", 17));
    ASSERT_TRUE(Load(withList, 1, entry));
    EXPECT_EQ(entry.frameCount, 5);
    EXPECT_EQ(static_cast<const int16_t*>(entry.data)[2], 30);
    Free(entry);
}

TEST_F(WavTest, BrokenAndUnplayableFilesAreRefused) {
    const std::vector<int16_t> samples(100, 5);
    // Byte 36 is where the 16-byte fmt block ends, so the file stops just before its data chunk.
    std::string noData = Wav16(samples).substr(0, 36);
    std::string badBits = Wav16(samples);
    // Offset 34 holds the bits per sample and offset 20 the format tag.
    badBits[34] = 24;
    std::string notPcm = Wav16(samples);
    notPcm[20] = 3;
    std::string empty = Wav16({});
    std::string notRiff = Wav16(samples);
    notRiff[0] = 'X';
    std::string hugeChunk = BuildWavImage(1, 22050, 16, samples.data(), 200, "junk", "abcd");
    hugeChunk[40] = '\xFF';  // the junk chunk claims far more bytes than the file has
    hugeChunk[41] = '\xFF';
    hugeChunk[42] = '\xFF';
    hugeChunk[43] = '\x7F';
    const struct {
        const char* what;
        std::string bytes;
        int32_t kind;
    } cases[] = {
        {"stereo", Wav16(samples, 22050, 2), 0},
        {"24 bits", badBits, 0},
        {"float tag", notPcm, 0},
        {"extensible PCM", WavWithFormatSize(40, samples, 0xFFFE), 0},
        {"no data chunk", noData, 0},
        {"empty looped", empty, 1},
        {"empty one-shot", empty, 0},
        {"not RIFF", notRiff, 0},
        {"chunk past the end", hugeChunk, 0},
        {"header only", Wav16(samples).substr(0, 20), 0},
        {"nothing", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundSample entry;
        EXPECT_FALSE(Load(c.bytes, c.kind, entry));
        EXPECT_EQ(entry.data, nullptr);
    }
    // Zeroed here because this call does not go through Load.
    SoundSample entry{};
    EXPECT_FALSE(WavLoader("Sounds\\missing.wav", &entry, 0));
}

TEST_F(WavTest, DataChunkIsBoundedByTheFile) {
    std::vector<int16_t> samples(300, 9);
    std::string wav = Wav16(samples);
    // Bytes 40 to 43 hold the data size. With the top byte already 0 they now read 0x00100000, yet
    // only 600 bytes follow, which makes 300 frames.
    wav[40] = '\x00';  // claims 1 MB of data
    wav[41] = '\x00';
    wav[42] = '\x10';
    SoundSample entry;
    ASSERT_TRUE(Load(wav, 0, entry));
    EXPECT_EQ(entry.frameCount, 300);
    Free(entry);
}

TEST_F(WavTest, OwnBuffersTakeAnyPcmFormat) {
    std::vector<int16_t> stereo = {100, -100, 200, -200, 300, -300};
    testsupport::WriteFile(dir_.file("Sounds/st.wav"), Wav16(stereo, 22050, 2));
    Audio::SoundBuffer* buffer = LoadWavToSoundBuffer("Sounds\\st.wav");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Format().channels, 2);
    EXPECT_EQ(buffer->Format().blockAlign, 4);
    // 22050 frames of 4 bytes each.
    EXPECT_EQ(buffer->Format().avgBytesPerSec, 88200u);
    EXPECT_EQ(buffer->Size(), 12u);
    void* p = nullptr;
    uint32_t n = 0;
    // With the entire-buffer flag the zero size is not used; n receives the real length.
    ASSERT_TRUE(buffer->Lock(0, 0, &p, &n, nullptr, nullptr, Audio::kLockEntireBuffer));
    EXPECT_EQ(std::memcmp(p, stereo.data(), 12), 0);
    buffer->Unlock(p, n, nullptr, 0);
    int32_t volume = 1;
    EXPECT_TRUE(buffer->GetVolume(&volume));
    buffer->Release();

    EXPECT_EQ(LoadWavToSoundBuffer("Sounds\\missing.wav"), nullptr);
    // The cut at byte 30 falls inside the fmt block, which runs from 20 to 36.
    testsupport::WriteFile(dir_.file("Sounds/bad.wav"), Wav16(stereo).substr(0, 30));
    EXPECT_EQ(LoadWavToSoundBuffer("Sounds\\bad.wav"), nullptr);
}

TEST_F(WavTest, BufferFromImageNormalisesTheFormatInPlace) {
    const std::vector<int16_t> samples = {1, 2, 3, 4};
    std::string wav = WavWithFormatSize(18, samples);
    // The loader must work these out again from channels, bits and rate: 1 * 16 / 8 = 2 bytes a
    // frame, and 22050 * 2 = 44100 bytes a second.
    wav[28] = wav[29] = wav[30] = wav[31] = 0;  // byte rate
    wav[32] = 7;                                // block align
    wav[36] = 0;                                // extra size
    // A writable copy, since the corrected fields are written back into the image; wav itself
    // keeps the spoilt ones.
    std::vector<uint8_t> image(wav.begin(), wav.end());
    Audio::SoundBuffer* buffer = CreateSoundBufferFromRiff(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(image[32], 2);
    // 44100 fits in 16 bits, so the two low bytes are enough to compare.
    EXPECT_EQ(image[28] | (image[29] << 8), 44100);
    EXPECT_EQ(buffer->Size(), 8u);
    buffer->Release();

    std::string noData = Wav16(samples).substr(0, 36);
    std::vector<uint8_t> bad(noData.begin(), noData.end());
    EXPECT_EQ(CreateSoundBufferFromRiff(bad.data(), static_cast<uint32_t>(bad.size())), nullptr);
    bad[0] = 'X';
    EXPECT_EQ(CreateSoundBufferFromRiff(bad.data(), static_cast<uint32_t>(bad.size())), nullptr);
    EXPECT_EQ(CreateSoundBufferFromRiff(nullptr, 0), nullptr);

    // The same bytes made a buffer above, so the null result comes from the switch alone. It is a
    // global, hence set back afterwards.
    gSoundEnabled = 0;
    std::vector<uint8_t> good(wav.begin(), wav.end());
    EXPECT_EQ(CreateSoundBufferFromRiff(good.data(), static_cast<uint32_t>(good.size())), nullptr);
    gSoundEnabled = 1;
}

}  // namespace
