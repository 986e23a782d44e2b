// Videos inside menus ("ogv" resources): decoded in software while the menu runs, one Decode per
// main-loop pass from the GUI system's list of playing videos. The picture goes into three luminance
// textures (Y, U, V planes) that the renderer's video shader turns into colour; the sound track is
// streamed into a quarter-second looping buffer whose play position is the video's clock (without
// sound, the millisecond clock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
namespace Platform::Media {
class MediaFile;
}

namespace TalGui {

// The three planes of a locked picture and their row pitches in bytes.
struct VideoPlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int32_t yPitch = 0, uPitch = 0, vPitch = 0;
};

// A locked span of the sound ring: a second region when the span wraps around the ring's end.
struct AudioLock {
    void* first = nullptr;
    uint32_t firstBytes = 0;
    void* second = nullptr;
    uint32_t secondBytes = 0;
};

// The clock of videos without sound, in milliseconds; tests put their own in place (null: the system's).
using VideoClockFn = uint32_t (*)();
void SetGuiVideoClock(VideoClockFn clock);

class Rsc_TheoraVideo_DX9 : public Rsc_Video {
public:
    // Opens the file and decodes its first picture into the textures; `ok` tells whether it worked.
    Rsc_TheoraVideo_DX9(const std::string& hostPath, Gfx::Device* device, Platform::Audio::SoundDevice* sound,
                        RscManager_DX9* manager);
    ~Rsc_TheoraVideo_DX9() override;

    bool UpdateStatus() override;  // one Decode per pass; false once stopped
    bool GetFramePlanes(Gfx::BaseTexture* planes[3]) override;
    // One object serves as the decoder, the output and the whole: kinds 0 to 3 all give it.
    bool GetInterface(int32_t kind, void** out) override;
    void Play();
    void Stop();
    void SetVolume(float v);
    void UpdateClock();
    void Decode();
    // The output side: the picture textures and the sound ring, locked for the decoder to fill.
    bool LockFrame(VideoPlanes& out);
    void UnlockFrame();
    bool LockAudio(AudioLock* out, uint32_t bytes);
    void UnlockAudio(const AudioLock& lock);

    bool ok = false;
    int32_t hasVideo = 0, hasAudio = 0, playing = 0;
    int32_t width = 0, height = 0, channels = 0, sampleRate = 0;
    float clock = 0.0f;
    float volume = 1.0f;
    int32_t picturesShown = 0;   // pictures copied into the textures
    int32_t picturesSkipped = 0;  // late pictures decoded and dropped without a copy
    double shownTime = -1.0;     // time of the picture in the textures

private:
    bool CopyPicture();
    bool BytesPlayed(uint32_t& played) const;
    uint32_t FreeRingBytes() const;

    RscManager_DX9* owner_ = nullptr;
    std::unique_ptr<Platform::Media::MediaFile> media_;
    Gfx::BaseTexture* planes_[3] = {nullptr, nullptr, nullptr};
    Platform::Audio::SoundBuffer* soundBuffer_ = nullptr;
    uint32_t ringBytes_ = 0, bytesWritten_ = 0, bytesPerSecond_ = 0;
    uint32_t lastMs_ = 0;
    std::vector<uint8_t> y_, u_, v_;
    double frameTime_ = 0.0;
    bool frameReady_ = false;
    bool ended_ = false;
    double frameDuration_ = 0.04;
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
