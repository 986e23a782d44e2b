/*
 * Reads RIFF WAVE data from a file or from memory, and can also write it. One templated chunk walk
 * serves both kinds of source: it fills a WavFormat and leaves the source at the first sample
 * byte, so the caller reads or copies samples straight from there. The mixer path then keeps a
 * heap copy of them in a SoundSample, while the device paths create a buffer, lock it, fill it and
 * unlock it. A path that has opened a reader closes it before each return, and a device buffer
 * that cannot be filled is released before null goes back.
 */
#include "sound/WavLoader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "core/FileLayer.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

namespace Audio = Platform::Audio;

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The GUID of the PCM sub-format after its first two bytes (the format tag 1).
constexpr uint8_t kPcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    // Each byte is widened to 32 bits unsigned before its shift; as a plain int, a top byte of
    // 0x80 or more would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A file opened through the file layer.
struct FileSource {
    FileReader* reader;
    bool Read(void* out, uint32_t n) {
        // A short read counts as a failure. A count of zero succeeds without touching the reader.
        return n == 0 || FileReader::Read(out, reader, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
    }
    // A negative count becomes 0, since the walk compares it unsigned and would otherwise see a
    // huge remainder.
    uint32_t Remaining() const { return reader->bytesToDeliver > 0 ? static_cast<uint32_t>(reader->bytesToDeliver) : 0; }
    bool Skip(uint32_t n) {
        if (n > Remaining()) return false;
        return n == 0 || FileReader::Skip(reader, static_cast<int32_t>(n)) != 0;
    }
};

// A file image in memory.
struct MemorySource {
    // Borrowed from the caller, who must keep it alive while the source is in use.
    uint8_t* image;
    uint32_t size;
    uint32_t pos = 0;
    bool Read(void* out, uint32_t n) {
        // pos never passes size, so size - pos cannot wrap, whereas pos + n could for a large n
        // taken from a chunk header.
        if (n > size - pos) return false;
        std::memcpy(out, image + pos, n);
        pos += n;
        return true;
    }
    uint32_t Remaining() const { return size - pos; }
    bool Skip(uint32_t n) {
        if (n > size - pos) return false;
        pos += n;
        return true;
    }
};

// Walks the chunks of a RIFF WAVE file from its start to the "data" chunk, taking the "fmt " chunk
// on the way. On success the source stands at the first sample byte and dataBytes is the size of the
// data chunk, cut to what the file holds. fmtOffset is where the format block lies in the file.
// A strict walk (the GUI's sounds) keeps to the RIFF size: no chunk header is read once fewer than 8
// bytes of it remain, and a second "fmt " chunk ends it.
template <typename Source>
bool WalkToData(Source& src, WavFormat& format, uint32_t& dataBytes, uint32_t* fmtOffset, uint32_t* fmtSize,
                bool strict = false) {
    uint8_t riff[12];
    if (!src.Read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size counts the four bytes of "WAVE" just read, so they come off here. The value is
    // signed and 64 bits wide because chunks may overrun the declared size and take it below zero;
    // only a strict walk looks at it.
    int64_t budget = static_cast<int64_t>(Le32(riff + 4)) - 4;
    uint32_t offset = 12;
    bool haveFormat = false;
    for (;;) {
        if (strict && budget <= 7) return false;
        uint8_t header[8];
        if (!src.Read(header, 8)) return false;
        offset += 8;
        budget -= 8;
        const uint32_t size = Le32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            // Without a format the samples cannot be interpreted, so "data" ahead of "fmt " fails.
            if (!haveFormat) return false;
            // An overlong data chunk is shortened, not refused: 1000 bytes declared with 600 left
            // gives 600. Other chunks that run past the end fail below.
            dataBytes = std::min(size, src.Remaining());
            return true;
        }
        if (size > src.Remaining()) return false;
        uint32_t consumed = 0;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The fields read below take 16 bytes. In a walk that is not strict, a later "fmt "
            // chunk replaces the earlier one.
            if (size < 16 || (strict && haveFormat)) return false;
            uint8_t block[40] = {};
            // At most 40 bytes are read, enough for the extensible form; whatever follows in the
            // chunk is skipped with the padding.
            consumed = std::min<uint32_t>(size, sizeof(block));
            if (!src.Read(block, consumed)) return false;
            format.formatTag = Le16(block);
            format.channels = Le16(block + 2);
            format.sampleRate = Le32(block + 4);
            format.byteRate = Le32(block + 8);
            format.blockAlign = Le16(block + 12);
            format.bitsPerSample = Le16(block + 14);
            format.pcm = format.formatTag == kTagPcm;
            // The sub-format GUID begins at byte 24: its first two bytes hold the real tag and the
            // other 14 must match the fixed tail. formatTag itself stays 0xFFFE, so callers that
            // accept this form have to look at pcm.
            if (format.formatTag == kTagExtensible && size >= 40 && Le16(block + 24) == kTagPcm &&
                std::memcmp(block + 26, kPcmSubFormatTail, sizeof(kPcmSubFormatTail)) == 0)
                format.pcm = 1;
            if (fmtOffset) *fmtOffset = offset;
            if (fmtSize) *fmtSize = size;
            haveFormat = true;
        }
        // Chunks are padded to an even size.
        const uint32_t rest = size - consumed + (size & 1);
        // One missing pad byte at the very end of the file is tolerated. A 5-byte chunk with
        // exactly 5 bytes left gives a rest of 6, one too many, and the skip below then takes only
        // 5.
        if (rest > src.Remaining() && rest - src.Remaining() > 1) return false;
        if (!src.Skip(std::min(rest, src.Remaining()))) return false;
        offset += size + (size & 1);
        budget -= static_cast<int64_t>(size) + (size & 1);
    }
}

// Block align and byte rate are worked out from bits, channels and rate, not taken from the file:
// 16-bit stereo at 44100 gives 4 and 176400. Extensible PCM is handed over as plain PCM with no
// extra bytes. Null when sound is off, there is no device or the device refuses.
Audio::SoundBuffer* MakeBuffer(const WavFormat& format, uint32_t dataBytes) {
    if (!gSoundEnabled || !gDirectSound) return nullptr;
    Audio::BufferDesc desc;
    desc.flags = Audio::kBufferCtrlVolume;
    desc.bufferBytes = dataBytes;
    desc.format.formatTag = format.pcm ? Audio::kFormatPcm : format.formatTag;
    desc.format.channels = format.channels;
    desc.format.samplesPerSec = format.sampleRate;
    desc.format.bitsPerSample = format.bitsPerSample;
    desc.format.blockAlign = static_cast<uint16_t>(static_cast<uint32_t>(format.bitsPerSample) * format.channels / 8);
    desc.format.avgBytesPerSec = desc.format.blockAlign * format.sampleRate;
    desc.format.extraSize = 0;
    return gDirectSound->CreateSoundBuffer(desc);
}

}  // namespace

// The entry is filled only after the samples have been read, so every failure leaves it unchanged.
// Its data comes from calloc and has to go back through std::free.
bool WavLoader(const char* path, SoundSample* entry, int32_t kind) {
    if (!path || !entry) return false;
    FileReader* reader = FileReader::Open(path);
    if (!reader) {
        LogWarning("sound", "%s: sample missing or unreadable", path);
        return false;
    }
    FileSource src{reader};
    WavFormat format;
    uint32_t bytes = 0;
    if (!WalkToData(src, format, bytes, nullptr, nullptr)) {
        LogWarning("sound", "%s: not a RIFF WAVE file, or its chunks run past the end", path);
        FileReader::Close(reader);
        return false;
    }
    // The test is on formatTag, not pcm, so extensible files are refused here even when their
    // sub-format is PCM.
    if (format.formatTag != kTagPcm || format.channels != 1 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
        LogWarning("sound",
                   "%s: only mono 8- or 16-bit PCM samples (format tag 1) are played (tag %u, %u channels, %u bits)",
                   path, static_cast<unsigned>(format.formatTag), static_cast<unsigned>(format.channels),
                   static_cast<unsigned>(format.bitsPerSample));
        FileReader::Close(reader);
        return false;
    }
    const bool is8Bit = format.bitsPerSample == 8;
    const int32_t frameBytes = is8Bit ? 1 : 2;
    // The division drops an odd last byte of 16-bit data, and the cap keeps the signed sizes below
    // well within range.
    int32_t frames = static_cast<int32_t>(std::min<uint32_t>(bytes / frameBytes, kWavMaxFrames));
    // No frames: nothing to play, and a looped copy count would divide by zero.
    if (frames <= 0) {
        LogWarning("sound", "%s: the sample holds no frames", path);
        FileReader::Close(reader);
        return false;
    }
    const int32_t passBytes = frames * frameBytes;
    // The total always ends up above the minimum: 5000 frames give 16384 / 5000 + 1 = 4 copies, or
    // 20000 frames, and exactly 16384 frames give 2 copies.
    const int32_t copies = kind == 1 ? kWavLoopMinFrames / frames + 1 : 1;
    // After the frames: a guard frame for the interpolation, and room for the mixer's 4-byte reads.
    uint8_t* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(copies) * passBytes + 4, 1));
    if (!data) {
        FileReader::Close(reader);
        return false;
    }
    if (FileReader::Read(data, reader, passBytes) <= 0) {
        std::free(data);
        FileReader::Close(reader);
        return false;
    }
    FileReader::Close(reader);
    // The passes are copied before the sign conversion, so the loop below converts each byte
    // exactly once.
    for (int32_t c = 1; c < copies; ++c) std::memcpy(data + static_cast<size_t>(c) * passBytes, data, passBytes);
    const size_t total = static_cast<size_t>(copies) * passBytes;
    if (is8Bit) {
        // 8-bit WAV samples are unsigned around 0x80. Flipping the top bit makes them signed: 0x80
        // becomes 0, 0xFF becomes 127 and 0x00 becomes -128.
        for (size_t i = 0; i < total; ++i) data[i] ^= 0x80;
        // A looped sample is followed by its first frame, so interpolation runs smoothly into the
        // restart; otherwise the last frame is repeated.
        data[total] = kind == 1 ? data[0] : data[passBytes - 1];
    } else {
        std::memcpy(data + total, kind == 1 ? data : data + passBytes - 2, 2);
    }
    entry->data = data;
    // This counts one pass, not the repeated total that data holds.
    entry->frameCount = frames;
    entry->sampleRate = static_cast<int32_t>(std::min<uint32_t>(format.sampleRate, INT32_MAX));
    entry->is8Bit = is8Bit ? 1 : 0;
    entry->kind = kind;
    // strncpy leaves no terminator when the path fills the field, so the last byte is set by hand
    // and a long path is cut.
    std::strncpy(entry->name, path, sizeof(entry->name) - 1);
    entry->name[sizeof(entry->name) - 1] = 0;
    return true;
}

Audio::SoundBuffer* LoadWavToSoundBuffer(const char* path) {
    if (!gSoundEnabled || !path) return nullptr;
    FileReader* reader = FileReader::Open(path);
    if (!reader) return nullptr;
    FileSource src{reader};
    WavFormat format;
    uint32_t bytes = 0;
    Audio::SoundBuffer* buffer = nullptr;
    if (WalkToData(src, format, bytes, nullptr, nullptr)) buffer = MakeBuffer(format, bytes);
    if (!buffer) {
        FileReader::Close(reader);
        return nullptr;
    }
    void* p1 = nullptr;
    uint32_t n1 = 0;
    if (!buffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, Audio::kLockEntireBuffer)) {
        buffer->Release();
        FileReader::Close(reader);
        return nullptr;
    }
    const int32_t got = FileReader::Read(p1, reader, static_cast<int32_t>(std::min<uint32_t>(n1, bytes)));
    // Unlocked before the result is checked, so a failed read does not release a buffer that is
    // still locked.
    buffer->Unlock(p1, n1, nullptr, 0);
    FileReader::Close(reader);
    if (got <= 0) {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// The image must be writable, and its format block is changed even if no buffer can be made
// afterwards. The samples are copied, so the image need not outlive the call.
Audio::SoundBuffer* CreateSoundBufferFromRiff(uint8_t* image, uint32_t size) {
    if (!gSoundEnabled || !image || size < 12) return nullptr;
    MemorySource src{image, size};
    WavFormat format;
    uint32_t bytes = 0, fmtOffset = 0, fmtSize = 0;
    if (!WalkToData(src, format, bytes, &fmtOffset, &fmtSize)) return nullptr;
    const uint32_t dataOffset = src.pos;

    // Normalise the format block in place: derived fields from bits, channels and rate.
    const uint16_t blockAlign = static_cast<uint16_t>(static_cast<uint32_t>(format.bitsPerSample) * format.channels / 8);
    const uint32_t byteRate = blockAlign * format.sampleRate;
    uint8_t* fmt = image + fmtOffset;
    fmt[12] = static_cast<uint8_t>(blockAlign & 0xFF);
    fmt[13] = static_cast<uint8_t>(blockAlign >> 8);
    for (int i = 0; i < 4; ++i) fmt[8 + i] = static_cast<uint8_t>((byteRate >> (8 * i)) & 0xFF);
    // A block of 18 bytes or more has an extra-size field at byte 16; zero agrees with the
    // description MakeBuffer passes on.
    if (fmtSize >= 18) fmt[16] = fmt[17] = 0;

    Audio::SoundBuffer* buffer = MakeBuffer(format, bytes);
    if (!buffer) return nullptr;
    void* p1 = nullptr;
    uint32_t n1 = 0;
    if (!buffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, Audio::kLockEntireBuffer)) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(p1, image + dataOffset, std::min(n1, bytes));
    buffer->Unlock(p1, n1, nullptr, 0);
    return buffer;
}

bool FindWavData(const uint8_t* image, uint32_t size, WavFormat& format, uint32_t& dataOffset,
                 uint32_t& declaredBytes) {
    if (!image) return false;
    // The walk only reads, so dropping const for MemorySource's pointer changes nothing in the
    // image.
    MemorySource src{const_cast<uint8_t*>(image), size};
    uint32_t available = 0;
    if (!WalkToData(src, format, available, nullptr, nullptr, true)) return false;
    dataOffset = src.pos;
    // The source stands just behind the data chunk's header, whose last four bytes are the size
    // before any cut.
    declaredBytes = Le32(image + src.pos - 4);
    return true;
}

std::string BuildWavImage(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample, const void* data,
                          uint32_t bytes, const std::string& extraChunkId, const std::string& extraChunk) {
    std::string out;
    const bool extra = extraChunkId.size() == 4;
    const uint32_t extraSize = extra ? static_cast<uint32_t>(extraChunk.size()) : 0;
    const uint32_t extraTotal = extra ? 8 + extraSize + (extraSize & 1) : 0;
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    out.append("RIFF");
    // "WAVE" takes 4 bytes, the format chunk 24 and the data header 8. Five data bytes and no
    // extra chunk give 4 + 24 + 0 + 8 + 5 + 1 = 42, for a file of 50 bytes.
    Put32(out, 4 + 24 + extraTotal + 8 + bytes + (bytes & 1));
    out.append("WAVEfmt ");
    Put32(out, 16);
    Put16(out, kTagPcm);
    Put16(out, channels);
    Put32(out, sampleRate);
    Put32(out, sampleRate * blockAlign);
    Put16(out, blockAlign);
    Put16(out, bitsPerSample);
    if (extra) {
        out.append(extraChunkId);
        Put32(out, extraSize);
        out.append(extraChunk);
        // The pad byte counts in the RIFF size but not in the chunk's own size.
        if (extraSize & 1) out.push_back(0);
    }
    out.append("data");
    Put32(out, bytes);
    out.append(static_cast<const char*>(data), bytes);
    if (bytes & 1) out.push_back(0);
    return out;
}
