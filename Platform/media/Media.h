// Multimedia streams for full-screen videos, menu videos and music: a file is opened once and its
// first video stream is decoded picture by picture into 32-bit B, G, R, X rows (the device's
// X8R8G8B8 layout), its first sound stream into interleaved 16-bit frames (mono or stereo) at the
// stream's own rate. Whatever container and codecs the system's FFmpeg reads are accepted (Ogg with
// Theora and Vorbis, WebM/VP8, MPEG-4, MP3, WMA/WMV, WAV, FLAC ...).
//
// One object belongs to one thread at a time. A damaged or truncated file makes the calls fail (or
// end early); it never crashes the caller.
//
// The encoder is for the developer tools that write demo content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform::Media {

// FFmpeg is loaded with the first stream opened. This loads it now on a thread of its own, so that
// the first stream does not wait for it (call once the program has nothing more urgent to do).
void LoadAhead();
// True once LoadAhead's load has finished (loaded or failed): a stream opened now does not wait for it.
bool LoadedAhead();

class MediaFile {
public:
    // Null with a reason in *error when the file cannot be opened or has neither a picture nor a
    // sound stream that can be decoded. Only a regular file is opened: a FIFO or device in its place
    // fails at once.
    static std::unique_ptr<MediaFile> Open(const std::string& path, std::string* error);
    // The same from bytes in memory; the bytes must stay alive as long as the object.
    static std::unique_ptr<MediaFile> OpenMemory(const uint8_t* data, size_t size, std::string* error);
    virtual ~MediaFile() = default;

    virtual bool HasVideo() const = 0;
    virtual bool HasAudio() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Pictures per second the file declares (0 when it declares none).
    virtual double FrameRate() const = 0;
    virtual int32_t AudioRate() const = 0;
    virtual int32_t AudioChannels() const = 0;  // 1 or 2

    // The next picture into pixels (Height() rows of Width() 4-byte pixels, rows `pitch` bytes apart)
    // and its presentation time in seconds from the start. 1 a picture, 0 the end of the stream,
    // -1 a decoding error.
    virtual int32_t NextVideoFrame(uint8_t* pixels, int32_t pitch, double* seconds) = 0;
    // The next picture as 4:2:0 planes: Y of Width() x Height(), U and V of half the width and height
    // (rounded up), rows the given pitches apart. Results as NextVideoFrame.
    virtual int32_t NextVideoPlanes(uint8_t* y, int32_t yPitch, uint8_t* u, uint8_t* v, int32_t cPitch,
                                    double* seconds) = 0;
    // Up to `frames` frames of sound, interleaved by AudioChannels(). The count written; 0 at the end
    // of the stream, -1 on a decoding error.
    virtual int32_t ReadAudio(int16_t* out, int32_t frames) = 0;
    // Back to the start of every stream; false when the file cannot seek.
    virtual bool Rewind() = 0;
};

// ---- encoding (tools) ----------------------------------------------------------------------------

struct EncodeSpec {
    std::string container;   // FFmpeg muxer name: "ogg", "matroska", "mp3", ...
    std::string videoCodec;  // encoder name, empty for no picture: "libtheora", "mpeg4", "libvpx"
    int32_t width = 0, height = 0, fps = 0, frames = 0;
    int32_t videoBitRate = 300000;
    std::string audioCodec;  // encoder name, empty for no sound: "libvorbis", "libmp3lame", "mp2"
    int32_t rate = 22050, channels = 2;
    int32_t audioFrames = 0;  // sound frames in all
    int32_t audioBitRate = 64000;
};
// Fills pixels (B, G, R, X, rows `pitch` bytes apart) with picture `index`.
using PictureSource = std::function<void(int32_t index, uint8_t* pixels, int32_t pitch)>;
// Fills `frames` interleaved 16-bit frames starting at sound frame `first`.
using SoundSource = std::function<void(int64_t first, int16_t* out, int32_t frames)>;

bool EncodeFile(const std::string& path, const EncodeSpec& spec, const PictureSource& pictures,
                const SoundSource& sound, std::string* error);

}  // namespace Platform::Media
