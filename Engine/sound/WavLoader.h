// WAV files: into a bank entry of the software mixer, into a buffer of their own on the sound device
// (from a file or from a file image in memory), and the writer the demo content uses.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/audio/Audio.h"

struct SoundSample;

constexpr int32_t kWavMaxFrames = 491520;     // longest sample the bank keeps
constexpr int32_t kWavLoopMinFrames = 16384;  // a looped sample is repeated until it holds more

// Mono PCM, 8 or 16 bits, into the entry: data (one pass, repeated for kind 1, and a guard frame),
// frameCount, sampleRate, is8Bit, kind and name. False for a missing, broken or unplayable file.
bool WavLoader(const char* path, SoundSample* entry, int32_t kind);

// A buffer with volume control holding the file's sound, or null. The caller releases it.
Platform::Audio::SoundBuffer* LoadWavToSoundBuffer(const char* path);

// The same from a whole WAV file in memory; the format block of the image is normalised in place.
Platform::Audio::SoundBuffer* CreateSoundBufferFromRiff(uint8_t* image, uint32_t size);

// The fields of a "fmt " chunk that the loaders use.
struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint8_t pcm = 0;  // plain PCM, or the extensible form with the PCM sub-format
};

// Walks a WAV file image to its "data" chunk: the format, where the samples start and the data
// chunk's size as the file declares it (which may exceed what the image holds). False when the image
// is not RIFF WAVE, has no "fmt " before "data", a second "fmt ", ends inside a chunk, or its RIFF size
// ends before "data" (the walk reads no chunk header beyond the RIFF size).
bool FindWavData(const uint8_t* image, uint32_t size, WavFormat& format, uint32_t& dataOffset,
                 uint32_t& declaredBytes);

// A canonical WAV file (RIFF header, 16-byte "fmt " chunk, optional extra chunk before "data").
// extraChunkId names a 4-character chunk written with extraChunk as its body; empty for none.
std::string BuildWavImage(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample, const void* data,
                          uint32_t bytes, const std::string& extraChunkId = std::string(),
                          const std::string& extraChunk = std::string());
