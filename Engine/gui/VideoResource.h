// Videos inside menus ("ogv" resources): Ogg files with one Theora picture stream and optionally one
// Vorbis sound stream, decoded in software while the menu runs, one Decode per main-loop pass from the
// GUI system's list of playing videos. The output side holds three luminance textures (Y, U and V planes)
// that the renderer's video shader turns into colour, and a quarter-second looping sound buffer whose play
// position is the video's clock (without sound, the performance counter). The decoder side reads the file
// and fills the output only through the operations of Rsc_Video; Rsc_TheoraVideo_DX9 joins both.
#pragma once

#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "gui/Element.h"
#include "gui/Resource.h"

namespace Gfx {
class Device;
class BaseTexture;
}
namespace Platform::Audio {
class SoundDevice;
class SoundBuffer;
}

namespace TalGui {

class IFileReader;

// The counter behind the clock of silent videos and its ticks per second; tests put their own in place
// (null: the system's high-resolution counter).
using VideoCounterFn = uint64_t (*)();
void SetGuiVideoCounter(VideoCounterFn counter, uint64_t frequency);

// The output side: the plane textures, the sound ring and the clock.
class Rsc_Video_DX9 : public virtual Rsc_Video {
public:
    ~Rsc_Video_DX9() override;
    // Makes the textures (a black picture) and, with sound, the ring; false when a texture fails. A
    // failed sound buffer leaves the video silent (hasAudio = 0) on the counter clock.
    bool CreateOutputs(Gfx::Device* device, Platform::Audio::SoundDevice* sound);
    // Around a device reset: the planes live in the default pool, so they go before the reset and come
    // back black after it (the next picture fills them).
    void ReleasePlanes();
    bool RestorePlanes();

    void UpdateClock() override;
    bool LockFrame(VideoPlanes& out) override;
    void UnlockFrame() override;
    bool LockAudio(AudioLock* out, uint32_t bytes) override;
    void UnlockAudio(const AudioLock& lock) override;
    void Play() override;
    void Stop() override;
    void SetVolume(float v) override;
    bool GetInterface(int32_t kind, void** out) override;

    uint64_t lastCounter = 0;
    uint32_t ringBytes = 0;
    uint32_t bytesWritten = 0;  // since the start; wraps like the ring's cursors
    uint32_t bytesPerSecond = 0;
    Gfx::BaseTexture* yTexture = nullptr;
    Gfx::BaseTexture* uTexture = nullptr;
    Gfx::BaseTexture* vTexture = nullptr;
    Platform::Audio::SoundBuffer* soundBuffer = nullptr;

private:
    bool CreatePlanes();
    bool BytesPlayed(uint32_t& played) const;

    Gfx::Device* device_ = nullptr;
};

// The decoder side: the Ogg pages, the Theora decoder and the Vorbis synthesis.
class Rsc_TheoraVideo : public virtual Rsc_Video {
public:
    // Takes the open reader (deleted with the video) and reads the stream headers; hasVideo tells
    // whether a picture stream can be decoded.
    explicit Rsc_TheoraVideo(IFileReader* reader);
    ~Rsc_TheoraVideo() override;
    void Decode() override;
    bool GetInterface(int32_t kind, void** out) override;

    static constexpr uint32_t kReadBytes = 65536;
    // Larger pictures are refused before the decoder allocates them (beyond any texture the device makes).
    static constexpr uint32_t kMaxPictureSide = 4096;
    static constexpr int32_t kConvertSamples = 1024;
    // Work per pass: at most this many reads of kReadBytes; what is still missing waits for the next pass,
    // so that a file that grows while read, or one whose pictures never reach the clock, never holds up
    // the menu.
    static constexpr int32_t kReadsPerPass = 4;
    // The stream headers must turn up within this many bytes of the file, and no header packet may be
    // larger.
    static constexpr uint32_t kMaxHeaderBytes = 4u << 20;
    static constexpr uint32_t kMaxHeaderPacketBytes = 1u << 20;
    // Sound read ahead while the ring is full beyond this is dropped, oldest first.
    static constexpr uint32_t kMaxPendingSoundBytes = 256u << 10;
    // A picture packet may grow to this many times the bytes of the raw picture (4:4:4) plus a read;
    // never beyond the ceiling.
    static constexpr uint32_t kPicturePacketFactor = 4;
    static constexpr uint32_t kMaxPicturePacketBytes = 16u << 20;
    // Reading on this many picture-packet limits without a picture reaching the clock gives the video up.
    static constexpr uint32_t kGiveUpPackets = 64;
    // Pictures decoded in one pass: as many as this many pixels come to, at least one and at most
    // kMaxPicturesPerPass. A video whose pictures come faster than that drops the late ones.
    static constexpr uint64_t kDecodePixelsPerPass = 2ull * 1280 * 720;
    static constexpr int32_t kMaxPicturesPerPass = 64;

    IFileReader* reader = nullptr;
    ogg_sync_state sync{};
    ogg_page page{};
    ogg_stream_state theoraStream{};
    ogg_stream_state vorbisStream{};
    theora_info theoraInfo{};
    theora_comment theoraComment{};
    theora_state theoraState{};
    vorbis_info vorbisInfo{};
    vorbis_comment vorbisComment{};
    vorbis_block vorbisBlock{};
    vorbis_dsp_state vorbisDsp{};
    bool initialised = false;
    bool theoraPresent = false;
    bool vorbisPresent = false;
    bool frameReady = false;
    bool audioFull = false;
    uint32_t audioFramesWritten = 0;
    float frameTime = 0.0f;       // seconds of the decoded picture waiting to be shown
    uint64_t bytesRead = 0;       // from the file so far
    uint64_t bytesAtPicture = 0;  // bytesRead when a picture last reached the clock
    uint32_t soundPacketsDropped = 0;
    bool gaveUp = false;  // the pictures can never reach the clock: the video stays stopped
    bool pictureShown = false;
    uint32_t picturesDecoded = 0;
    uint32_t picturesDropped = 0;   // late pictures read past without decoding
    bool awaitingKeyframe = false;  // a picture was dropped: those that build on it go too
    ogg_int64_t nextPicture = 0;    // the number of the next picture packet

    // The largest picture packet this stream is allowed.
    uint32_t PicturePacketLimit() const;
    int32_t PicturesPerPass() const;

protected:
    // Sound and pictures up to the clock, without moving it (also the first pass at load).
    void DecodeStreams();

private:
    void Open();
    int32_t ReadMore();
    int32_t FeedPages();
    void DecodeSound();
    bool DecodePictures();
    void CopyPicture();
    bool AdmitPicturePage();
    void AdmitSoundPage();
    void GiveUp(const char* why);

    int32_t decodesLeft_ = 0;     // in this pass
    bool lateDecoded_ = false;    // the decoder holds a picture past its time that was not shown
    bool theoraStreamOpen_ = false;  // the stream states exist (they may be dropped before a decoder starts)
    bool vorbisStreamOpen_ = false;
    bool theoraDecoderOpen_ = false;
    bool vorbisSynthesisOpen_ = false;
};

// The video the resource manager makes: both sides over the one shared video.
class Rsc_TheoraVideo_DX9 : public Rsc_Video_DX9, public Rsc_TheoraVideo {
public:
    // Opens the streams, makes the outputs and decodes the first picture into the textures; the video is
    // usable when its U texture exists.
    Rsc_TheoraVideo_DX9(IFileReader* reader, Gfx::Device* device, Platform::Audio::SoundDevice* sound);
    bool GetInterface(int32_t kind, void** out) override;
};

// An element that shows a video resource over its rectangle; it starts the video when made.
class Elem_Video : public Element {
public:
    using Element::Element;
    void Draw(IRenderer* renderer) override;
    Rsc_Video* video = nullptr;

protected:
    ~Elem_Video() override;
};
// Null when the file is not a video that can be shown.
Elem_Video* NewElemVideo(Element* parent, Point position, Point size, const char* videoFile);

}  // namespace TalGui
