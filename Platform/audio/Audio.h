// The sound output the game is written against: a device that reports its capabilities and makes
// secondary buffers, and buffers that play once or looping at their own frequency and volume while the
// game writes into them through two-region locks. The device mixes every playing buffer into its output
// (stereo or four channels) in the audio thread; play and write cursors advance as the sound is played.
//
// Back-ends: SDL2 audio for the game, and a null device whose play cursors advance only when its owner
// says so and which keeps every output frame it produced (tests and benchmarks).
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::Audio {

enum class Backend { Sdl, Null };

// Back-end of the next CreateSoundDevice. The initial choice is the null device when the environment
// variable MIRVALO_AUDIO is "null", else SDL2.
void SetBackend(Backend backend);
Backend GetBackend();

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

constexpr uint32_t kSpeakerFrontLeft = 0x1;
constexpr uint32_t kSpeakerFrontRight = 0x2;
constexpr uint32_t kSpeakerBackLeft = 0x10;
constexpr uint32_t kSpeakerBackRight = 0x20;

// A PCM wave format; the extensible form adds valid bits, the channel mask and the PCM sub-format.
struct WaveFormat {
    uint16_t formatTag = kFormatPcm;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t validBitsPerSample = 0;  // extensible form only
    uint32_t channelMask = 0;         // extensible form only
    uint8_t subFormatPcm = 0;         // extensible form only: the sub-format is PCM
};

// Buffer capability flags.
constexpr uint32_t kBufferCtrlFrequency = 0x0020;
constexpr uint32_t kBufferCtrlVolume = 0x0080;
constexpr uint32_t kBufferGetCurrentPosition2 = 0x10000;

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;
    WaveFormat format;
};

// Device capability flags.
constexpr uint32_t kCapsEmulatedDriver = 0x0020;

struct DeviceCaps {
    uint32_t flags = 0;
    uint32_t minSecondarySampleRate = 0;
    uint32_t maxSecondarySampleRate = 0;
};

constexpr uint32_t kPlayLooping = 0x1;
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusLooping = 0x4;
constexpr uint32_t kLockEntireBuffer = 0x2;

// Volume in hundredths of a decibel: 0 is the buffer as written, -10000 silence.
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kVolumeMin = -10000;

constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 200000;

// Why a device made no buffer (CreateSoundBuffer's failure code).
constexpr uint32_t kErrBadFormat = 0x80040001;    // not a playable PCM description
constexpr uint32_t kErrOutOfMemory = 0x80040002;  // the sample memory could not be had
constexpr uint32_t kErrNoBuffers = 0x80040003;    // the device makes no buffers at all

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // Deletes the buffer; a playing buffer falls silent first.
    virtual void Release() = 0;

    // Two regions: [offset, end of buffer) and, when the range wraps, [0, rest). bytes 0 with
    // kLockEntireBuffer locks the whole buffer. While locked the device does not read the buffer.
    virtual bool Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                      uint32_t* bytes2, uint32_t flags) = 0;
    virtual bool Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) = 0;

    // flags kPlayLooping wraps at the end, else the buffer stops there. Playing again continues from
    // the play cursor.
    virtual bool Play(uint32_t flags) = 0;
    virtual bool Stop() = 0;
    virtual bool GetStatus(uint32_t* status) = 0;
    // Byte offsets: where the device reads now and the first byte that is safe to write.
    virtual bool GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual bool SetCurrentPosition(uint32_t play) = 0;
    virtual bool SetVolume(int32_t volume) = 0;
    virtual bool GetVolume(int32_t* volume) = 0;
    virtual bool SetFrequency(uint32_t frequency) = 0;
    virtual bool GetFrequency(uint32_t* frequency) = 0;
    virtual const WaveFormat& Format() const = 0;
    virtual uint32_t Size() const = 0;

};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Deletes the device. Buffers still alive stay valid objects but are no longer heard.
    virtual void Release() = 0;
    virtual bool GetCaps(DeviceCaps* caps) = 0;
    // Rate and channel count (2 or 4) of what the device plays; buffers of other formats are converted.
    virtual bool SetOutputFormat(uint32_t rate, uint16_t channels) = 0;
    virtual uint32_t OutputRate() const = 0;
    virtual uint16_t OutputChannels() const = 0;
    // Null when the description is not a playable PCM format (8 or 16 bits, 1, 2 or 4 channels, a
    // frequency within limits, a size of at least one frame) or the buffer cannot be made; `failure`,
    // when given, then holds why (kErr...), else 0.
    virtual SoundBuffer* CreateSoundBuffer(const BufferDesc& desc, uint32_t* failure = nullptr) = 0;
    // True for a device that nobody hears and nothing reads (a headless run): it plays nothing, its
    // cursors stand still, and what is handed to it for playing may be left unmixed.
    virtual bool DiscardsOutput() const { return false; }
};

// Null when no audio device can be opened.
SoundDevice* CreateSoundDevice();
// Starts opening the SDL device for output at this rate and channel count on a thread of its own
// (opening one can take a tenth of a second), for the next CreateSoundDevice to take. Call once the
// window system is up; nothing on the null back-end.
void OpenDeviceAhead(uint32_t rate, uint16_t channels);

// Settings of the null back-end, taken by the next device it creates.
struct NullDeviceConfig {
    uint32_t maxSecondarySampleRate = 192000;
    uint32_t flags = 0;               // device caps flags (kCapsEmulatedDriver)
    uint32_t writeLeadFrames = 480;   // how far the write cursor runs ahead of the play cursor
    bool failBufferCreation = false;
    bool keepPlayed = false;          // keep every output frame in Played() (grows without bound)
    bool discardsOutput = false;      // the device plays nothing and says so (DiscardsOutput)
};
void SetNullDeviceConfig(const NullDeviceConfig& config);
NullDeviceConfig GetNullDeviceConfig();

// The null device's controls; null for a device of another back-end.
class NullSoundDevice : public SoundDevice {
public:
    // Plays the given number of output frames: cursors advance, and the mixed output is kept (nothing
    // when the device discards its output).
    virtual void AdvanceFrames(uint32_t frames) = 0;
    // Plays what the given milliseconds of output hold (rounding carried between calls).
    virtual void AdvanceMilliseconds(uint32_t ms) = 0;
    // Output frames played so far, interleaved by the output channel count.
    virtual const std::vector<int16_t>& Played() const = 0;
    virtual void ClearPlayed() = 0;
};
NullSoundDevice* AsNull(SoundDevice* device);

// Linear factor of a volume in hundredths of a decibel, as 16.16 fixed point (65536 at 0).
int32_t VolumeToGain(int32_t volume);

}  // namespace Platform::Audio
