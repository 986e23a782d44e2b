/*
 * Finds a game video under one of several extensions, decodes it against a running clock and draws
 * it over a cleared black screen until it ends or is interrupted. The playback loop adds up
 * elapsed time in seconds and hands that one value first to Advance, which picks the picture due,
 * and then to FeedSound, which keeps a looping sound buffer filled ahead of it. Pictures are
 * therefore timed by the clock and not by the sound's play position. Open must succeed before
 * either has anything to deliver.
 */
#include "shell/VideoPlayback.h"

#include <algorithm>
#include <cstring>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/media/Media.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Time.h"
#include "core/FileLayer.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/Random.h"
#include "input/Input.h"
#include "input/InputDevices.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "sound/Music.h"
#include "sound/SoundSys.h"

namespace {

constexpr uint32_t kAnyControllerButton = 0x40000000u;
constexpr int kFirstControllerSlot = 1, kLastControllerSlot = 4;
constexpr double kSoundLead = 0.5;       // seconds of sound written ahead of the clock
// Has to stay longer than kSoundLead: the writer runs that far ahead of the clock, and a shorter
// ring would overwrite sound not yet played.
constexpr uint32_t kSoundRingSeconds = 1;
constexpr double kMaxStep = 0.25;        // a stalled frame does not jump the clock further
// Extensions tried after the ".wmv" the game names, in order.
const char* const kVideoExtensions[] = {"wmv", "ogv", "webm", "mkv", "mp4", "avi", nullptr};

VideoClock gVideoClock = nullptr;
uint32_t ClockNow() { return gVideoClock ? gVideoClock() : Platform::GetMilliseconds(); }

}  // namespace

// The clock must count milliseconds, since playback scales its differences by 0.001. Null goes
// back to the platform's counter.
void SetVideoClock(VideoClock clock) { gVideoClock = clock; }

// The extension in the given name is replaced even on the first try, so "intro.avi" is looked for
// as "intro.wmv" first and as "intro.avi" last. Gives the host path of the first file that exists,
// or an empty string.
std::string FindVideoFile(const char* gamePath) {
    if (!gamePath || !*gamePath) return std::string();
    char name[260];
    std::snprintf(name, sizeof(name), "%s", gamePath);
    for (int i = 0; kVideoExtensions[i]; ++i) {
        SetFileExtension(name, kVideoExtensions[i], sizeof(name));
        std::string host;
        if (Platform::SafeGamePath(GetBaseDirectory(), name, host) && Platform::IsFile(host)) return host;
    }
    return std::string();
}

float VideoAspect(int32_t width, int32_t height) {
    if (width <= 0) return 4.0f / 3.0f;
    // Rounds 16 * height / width to the nearest whole number and compares it with 9. 1280x720
    // gives (640 + 11520) / 1280 = 9, so 16:9; 640x480 gives (320 + 7680) / 640 = 12, so 4:3.
    // Every other shape is also treated as 4:3.
    return (width / 2 + 16 * height) / width == 9 ? 16.0f / 9.0f : 4.0f / 3.0f;
}

// Fills out with left, top, right and bottom as fractions of the view, centred with the aspect
// kept. A 4:3 video in a 16:9 view has video / view = 0.75, so it spans 0.125 to 0.875 across and
// the full height; the reverse case puts the bars above and below.
void VideoPlacement(float video, float view, float out[4]) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    out[3] = 1.0f;
    if (view > video) {
        out[0] = (1.0f - video / view) * 0.5f;
        out[2] = 1.0f - out[0];
    } else if (view < video) {
        out[1] = (1.0f - view / video) * 0.5f;
        out[3] = 1.0f - out[1];
    }
}

// ---- decoding ------------------------------------------------------------------------------------

FullScreenVideo::FullScreenVideo() = default;

FullScreenVideo::~FullScreenVideo() {
    if (sound_) {
        sound_->Stop();
        sound_->Release();
    }
}

// On failure media_ is left null, which makes Advance return -1 and FeedSound do nothing.
bool FullScreenVideo::Open(const std::string& hostPath) {
    std::string error;
    media_ = Platform::Media::MediaFile::Open(hostPath, &error);
    if (!media_ || !media_->HasVideo()) {
        LogWarning("video", "%s: cannot be played (%s)", hostPath.c_str(), media_ ? "no picture" : error.c_str());
        media_.reset();
        return false;
    }
    width = media_->Width();
    height = media_->Height();
    frameRate = media_->FrameRate();
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    // Same size as pixels because Advance swaps the two buffers instead of copying a picture.
    next_.assign(pixels.size(), 0);
    if (media_->HasAudio() && gDirectSound) {
        Platform::Audio::BufferDesc desc;
        desc.flags = Platform::Audio::kBufferGetCurrentPosition2 | Platform::Audio::kBufferCtrlVolume;
        desc.format.channels = static_cast<uint16_t>(media_->AudioChannels());
        desc.format.samplesPerSec = static_cast<uint32_t>(media_->AudioRate());
        desc.format.bitsPerSample = 16;
        desc.format.blockAlign = static_cast<uint16_t>(desc.format.channels * 2);
        desc.format.avgBytesPerSec = desc.format.samplesPerSec * desc.format.blockAlign;
        // Counted in sample frames, not bytes: 48000 Hz stereo gives 48000 frames of 4 bytes, a
        // ring of 192000 bytes.
        soundRingFrames_ = desc.format.samplesPerSec * kSoundRingSeconds;
        soundAlign_ = desc.format.blockAlign;
        desc.bufferBytes = soundRingFrames_ * soundAlign_;
        sound_ = gDirectSound->CreateSoundBuffer(desc);
        // Without a buffer the video plays silently.
        ClearSoundBuffer(sound_);
    }
    return true;
}

// Returns 1 while a picture is waiting for its time, 0 at the end of the video and -1 when there
// is nothing to play. One picture is decoded ahead into next_ and held there until due. With the
// clock at 0.10 and pictures at 0.04, 0.08 and 0.12, the first two are swapped in, the second
// stays in pixels, and the third waits for a later call.
int32_t FullScreenVideo::Advance(double seconds) {
    pictureChanged = false;
    if (!media_) return -1;
    for (;;) {
        if (!nextValid_) {
            if (ended_) return currentIndex >= 0 || picturesDecoded > 0 ? 0 : -1;
            const int32_t rc = media_->NextVideoFrame(next_.data(), width * 4, &nextTime_);
            if (rc <= 0) {
                ended_ = true;
                if (rc < 0 && picturesDecoded == 0) return -1;
                return 0;
            }
            nextValid_ = true;
        }
        // The first picture shows at once; later ones when their time has come (late ones are skipped
        // over without being shown).
        if (currentIndex >= 0 && nextTime_ > seconds) return 1;
        pixels.swap(next_);
        currentTime = nextTime_;
        ++currentIndex;
        ++picturesDecoded;
        pictureChanged = true;
        nextValid_ = false;
    }
}

void FullScreenVideo::FeedSound(double seconds) {
    if (!sound_ || soundEnded_ || !media_) return;
    const int32_t rate = media_->AudioRate();
    // Total sample frames that should have been written by now. At 48000 Hz the first call, at
    // second 0, aims for 24000 and gets there in blocks of at most 4096.
    const int64_t target = static_cast<int64_t>((seconds + kSoundLead) * rate);
    if (soundWritten_ == 0) sound_->Play(Platform::Audio::kPlayLooping);
    std::vector<int16_t> block;
    while (soundWritten_ < target) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(target - soundWritten_, 4096));
        block.assign(static_cast<size_t>(want) * media_->AudioChannels(), 0);
        const int32_t got = media_->ReadAudio(block.data(), want);
        // At the end the rest of the ring is silenced so that it does not repeat.
        const int32_t n = got > 0 ? got : static_cast<int32_t>(std::min<int64_t>(soundRingFrames_ / 2, 4096));
        if (got <= 0) {
            soundEnded_ = true;
            std::fill(block.begin(), block.end(), 0);
        }
        void *r1 = nullptr, *r2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        // soundWritten_ keeps growing, and the remainder turns it into a place in the ring: frame
        // 50000 in a ring of 48000 lands on frame 2000.
        const uint32_t offset = static_cast<uint32_t>(soundWritten_ % soundRingFrames_) * soundAlign_;
        const uint32_t bytes = static_cast<uint32_t>(std::min<int64_t>(n, want)) * soundAlign_;
        if (!sound_->Lock(offset, bytes, &r1, &b1, &r2, &b2, 0)) return;
        const auto* src = reinterpret_cast<const uint8_t*>(block.data());
        // A range that runs past the end of the ring comes back as two pieces, the second starting
        // at the front of the buffer.
        if (r1) std::memcpy(r1, src, b1);
        if (r2) std::memcpy(r2, src + b1, b2);
        sound_->Unlock(r1, b1, r2, b2);
        soundWritten_ += bytes / soundAlign_;
        if (soundEnded_) return;
    }
}

// ---- playback ------------------------------------------------------------------------------------

namespace {

bool SkipRequested() {
    if (gPollKey.keyReleased) return true;
    for (int s = kFirstControllerSlot; s <= kLastControllerSlot && s < kControllerSlots; ++s) {
        const ControllerSlot& c = gControllerSlots[s];
        // Counts the release of a button, not the press: the bit has changed and is now clear.
        // Keys are likewise taken on release.
        if (c.present && (c.actionChanges & kAnyControllerButton) && !(c.actionBits & kAnyControllerButton)) return true;
    }
    return false;
}

// Clears the key fields after each message so that keys typed during the video are not picked up
// afterwards. The limit of 1000 keeps a steady stream of messages from holding up the picture.
void PumpAll() {
    for (int i = 0; i < 1000 && PumpOneMessage(); ++i) {
        gPollKey.lastKey = 0;
        gPollKey.typedChar = 0;
    }
}

// Releases whatever was created on every way out, including when the second texture fails after
// the first succeeded.
struct VideoTextures {
    Gfx::Texture* tex[2] = {nullptr, nullptr};
    uint32_t texW = 0, texH = 0;
    ~VideoTextures() {
        for (Gfx::Texture*& t : tex)
            if (t) {
                t->Release();
                t = nullptr;
            }
    }
};

}  // namespace

// True unless playback was skipped, failed or lost the device; a quit request seen after drawing
// also leaves it true. The screen is blacked before the file is looked up, so a missing video
// still clears the old picture.
bool PlayVideoFile(const char* path) {
    if (!gPlayVideos) return false;
    BeginSceneOnce();
    if (gRenderDevice) gRenderDevice->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    PresentFrame();
    PumpAll();

    const std::string host = FindVideoFile(path);
    if (host.empty()) {
        LogWarning("video", "%s: no video file", path ? path : "");
        return false;
    }
    FullScreenVideo video;
    if (!video.Open(host) || !gRenderDevice) return false;

    VideoTextures textures;
    Gfx::Caps caps{};
    gRenderDevice->GetDeviceCaps(caps);
    const bool pow2 = (caps.textureCaps & Gfx::kTexCapsPow2) != 0;
    textures.texW = static_cast<uint32_t>(pow2 ? NextPowerOfTwo(video.width) : video.width);
    textures.texH = static_cast<uint32_t>(pow2 ? NextPowerOfTwo(video.height) : video.height);
    const bool dynamic = (caps.caps2 & Gfx::kCaps2DynamicTextures) != 0;
    for (Gfx::Texture*& t : textures.tex) {
        if (gRenderDevice->CreateTexture(textures.texW, textures.texH, 1, dynamic ? Gfx::kUsageDynamic : 0,
                                         Gfx::kFmtX8R8G8B8, dynamic ? Gfx::kPoolDefault : Gfx::kPoolManaged,
                                         &t) != Gfx::kOk ||
            !t) {
            LogWarning("video", "%s: no picture texture", host.c_str());
            return false;
        }
    }
    // The part of the texture the picture covers. A 640x480 video in a 1024x512 texture uses 0.625
    // by 0.9375, and the rest must stay out of the quad.
    const float umax = static_cast<float>(video.width) / textures.texW;
    const float vmax = static_cast<float>(video.height) / textures.texH;

    CameraRecord* savedCamera = gCurrentCamera;
    // Every exit from the loop below is a break, so the saved camera is put back in one place.
    gCurrentCamera = &gCameraRecords[0];
    bool stopped = false, ended = false;
    uint32_t last = ClockNow();
    double clock = 0.0;
    // Keys and buttons already down when the video starts do not skip it when they come up.
    PollInput(false);
    for (;;) {
        PumpAll();
        if (gQuitRequested || stopped) break;
        if (gRenderDevice->TestCooperativeLevel() == Gfx::kErrDeviceLost) {
            stopped = true;
            break;
        }
        PollInput(false);
        // Does not leave at once: this pass still draws, and the check at the top of the next one
        // ends the loop.
        if (SkipRequested()) stopped = true;

        const uint32_t now = ClockNow();
        // A frame that took 400 ms moves the clock by only 0.25 s. The unsigned difference stays
        // right when the millisecond counter wraps.
        clock += std::min((now - last) * 0.001, kMaxStep);
        last = now;
        const int32_t rc = video.Advance(clock);
        if (rc < 0) {
            stopped = true;
            break;
        }
        if (rc == 0) {
            ended = true;
            break;
        }
        video.FeedSound(clock);

        if (video.pictureChanged) {
            // The new picture goes into the texture that was not drawn last. When no picture is
            // due, the current one is drawn again.
            std::swap(textures.tex[0], textures.tex[1]);
            Gfx::LockedRect lr{};
            if (textures.tex[0]->LockRect(0, lr, nullptr, dynamic ? Gfx::kLockDiscard : 0) == Gfx::kOk && lr.bits) {
                // Copied row by row because the texture's pitch can be wider than the picture's
                // width * 4 bytes.
                for (int32_t y = 0; y < video.height; ++y)
                    std::memcpy(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch,
                                video.pixels.data() + static_cast<size_t>(y) * video.width * 4,
                                static_cast<size_t>(video.width) * 4);
                textures.tex[0]->UnlockRect(0);
            }
        }

        float place[4];
        VideoPlacement(VideoAspect(video.width, video.height), GetViewAspect(), place);
        const float w = gCurrentCamera->hud.pixelWidth, h = gCurrentCamera->hud.pixelHeight;
        BeginSceneOnce();
        gRenderDevice->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        Overlay2D::SetPixelProjection();
        Overlay2D::DrawQuad(0xFFFFFFFF, textures.tex[0], place[0] * w, place[1] * h, place[2] * w, place[3] * h, 0.0f,
                            0.0f, umax, vmax, false);
        Overlay2D::Flush();
        PresentFrame();
        if (gQuitRequested) break;
    }
    gCurrentCamera = savedCamera;
    (void)ended;
    return !stopped;
}
