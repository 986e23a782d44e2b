#include "gui/VideoResource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/media/Media.h"
#include "Platform/win/Time.h"
#include "core/Log.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/ResourceManager.h"

namespace TalGui {
namespace {

VideoClockFn gClock = nullptr;
uint32_t NowMs() { return gClock ? gClock() : Platform::GetMilliseconds(); }
constexpr int32_t kAudioBatchFrames = 1024;

}  // namespace

void SetGuiVideoClock(VideoClockFn clock) { gClock = clock; }

Rsc_TheoraVideo_DX9::Rsc_TheoraVideo_DX9(const std::string& hostPath, Gfx::Device* device,
                                         Platform::Audio::SoundDevice* sound, RscManager_DX9* manager)
    : owner_(manager) {
    std::string error;
    media_ = Platform::Media::MediaFile::Open(hostPath, &error);
    if (!media_ || !media_->HasVideo()) {
        LogWarning("gui", "%s: no video that can be shown (%s)", hostPath.c_str(), media_ ? "no picture" : error.c_str());
        media_.reset();
        return;
    }
    hasVideo = 1;
    width = media_->Width();
    height = media_->Height();
    if (media_->FrameRate() > 0.0) frameDuration_ = 1.0 / media_->FrameRate();
    if (!device || width < 2 || height < 2) return;
    const uint32_t cw = static_cast<uint32_t>(width + 1) / 2, ch = static_cast<uint32_t>(height + 1) / 2;
    const uint32_t sizes[3][2] = {{static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, {cw, ch}, {cw, ch}};
    for (int i = 0; i < 3; ++i) {
        if (device->CreateTexture(sizes[i][0], sizes[i][1], 1, Gfx::kUsageDynamic, Gfx::kFmtL8, Gfx::kPoolDefault,
                                  &planes_[i]) != Gfx::kOk ||
            !planes_[i])
            return;
    }
    y_.assign(static_cast<size_t>(width) * height, 0);
    u_.assign(static_cast<size_t>(cw) * ch, 128);
    v_.assign(u_.size(), 128);
    CopyPicture();  // black until the first picture
    if (media_->HasAudio() && sound) {
        channels = media_->AudioChannels();
        sampleRate = media_->AudioRate();
        bytesPerSecond_ = static_cast<uint32_t>(sampleRate * channels * 2);
        ringBytes_ = bytesPerSecond_ / 4 / static_cast<uint32_t>(channels * 2) * static_cast<uint32_t>(channels * 2);
        Platform::Audio::BufferDesc desc;
        desc.flags = Platform::Audio::kBufferCtrlVolume | Platform::Audio::kBufferGetCurrentPosition2;
        desc.bufferBytes = ringBytes_;
        desc.format.channels = static_cast<uint16_t>(channels);
        desc.format.samplesPerSec = static_cast<uint32_t>(sampleRate);
        desc.format.bitsPerSample = 16;
        desc.format.blockAlign = static_cast<uint16_t>(channels * 2);
        desc.format.avgBytesPerSec = bytesPerSecond_;
        soundBuffer_ = sound->CreateSoundBuffer(desc);
        // A video whose sound buffer failed plays silently on the millisecond clock.
        hasAudio = soundBuffer_ ? 1 : 0;
    }
    ok = true;
    Decode();
}

Rsc_TheoraVideo_DX9::~Rsc_TheoraVideo_DX9() {
    for (Gfx::BaseTexture*& t : planes_)
        if (t) {
            t->Release();
            t = nullptr;
        }
    if (soundBuffer_) {
        soundBuffer_->Stop();
        soundBuffer_->Release();
    }
}

bool Rsc_TheoraVideo_DX9::GetFramePlanes(Gfx::BaseTexture* planes[3]) {
    if (!planes_[0] || !planes_[1] || !planes_[2]) return false;
    for (int i = 0; i < 3; ++i) planes[i] = planes_[i];
    return true;
}

void Rsc_TheoraVideo_DX9::UpdateClock() {
    if (!playing) return;
    if (soundBuffer_ && ringBytes_ > 0 && bytesPerSecond_ > 0) {
        uint32_t played = 0;
        if (BytesPlayed(played)) clock = static_cast<float>(static_cast<double>(played) / bytesPerSecond_);
        return;
    }
    const uint32_t now = NowMs();
    clock += static_cast<float>(now - lastMs_) * 0.001f;
    lastMs_ = now;
}

void Rsc_TheoraVideo_DX9::Play() {
    if (!ok) return;
    if (!playing) {
        if (soundBuffer_)
            soundBuffer_->Play(Platform::Audio::kPlayLooping);
        else
            lastMs_ = NowMs();
        playing = 1;
    }
    if (owner_ && owner_->owner) owner_->owner->AddPlayingVideo(this);
}

void Rsc_TheoraVideo_DX9::Stop() {
    if (soundBuffer_) soundBuffer_->Stop();
    playing = 0;
}

void Rsc_TheoraVideo_DX9::SetVolume(float v) {
    if (!soundBuffer_) return;
    if (!(v >= 1e-6f)) {
        soundBuffer_->SetVolume(Platform::Audio::kVolumeMin);
        volume = 0.0f;
        return;
    }
    v = std::min(v, 1.0f);
    const double db = std::floor(1000.0 * std::log10(static_cast<double>(v) * v));
    soundBuffer_->SetVolume(static_cast<int32_t>(std::max(db, -10000.0)));
    volume = v;
}

bool Rsc_TheoraVideo_DX9::UpdateStatus() {
    if (!playing) return false;
    Decode();
    return playing != 0;
}

bool Rsc_TheoraVideo_DX9::LockFrame(VideoPlanes& out) {
    Gfx::LockedRect lr[3] = {};
    int locked = 0;
    for (; locked < 3; ++locked)
        if (!planes_[locked] || planes_[locked]->LockRect(0, lr[locked], nullptr, Gfx::kLockDiscard) != Gfx::kOk ||
            !lr[locked].bits)
            break;
    if (locked < 3) {
        for (int i = 0; i < locked; ++i) planes_[i]->UnlockRect(0);
        return false;
    }
    out.y = static_cast<uint8_t*>(lr[0].bits);
    out.u = static_cast<uint8_t*>(lr[1].bits);
    out.v = static_cast<uint8_t*>(lr[2].bits);
    out.yPitch = lr[0].pitch;
    out.uPitch = lr[1].pitch;
    out.vPitch = lr[2].pitch;
    return true;
}

void Rsc_TheoraVideo_DX9::UnlockFrame() {
    for (Gfx::BaseTexture* t : planes_)
        if (t) t->UnlockRect(0);
}

// The decoded planes into the textures, row by row.
bool Rsc_TheoraVideo_DX9::CopyPicture() {
    VideoPlanes p;
    if (!LockFrame(p)) return false;
    const std::vector<uint8_t>* src[3] = {&y_, &u_, &v_};
    uint8_t* const dst[3] = {p.y, p.u, p.v};
    const int32_t pitches[3] = {p.yPitch, p.uPitch, p.vPitch};
    const int32_t widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    const int32_t heights[3] = {height, (height + 1) / 2, (height + 1) / 2};
    for (int i = 0; i < 3; ++i)
        for (int32_t row = 0; row < heights[i]; ++row)
            std::memcpy(dst[i] + static_cast<size_t>(row) * pitches[i],
                        src[i]->data() + static_cast<size_t>(row) * widths[i], static_cast<size_t>(widths[i]));
    UnlockFrame();
    return true;
}

// Bytes of the ring played so far, from the play cursor and what was written; false when the cursor
// cannot be read.
bool Rsc_TheoraVideo_DX9::BytesPlayed(uint32_t& played) const {
    uint32_t p = 0, w = 0;
    if (!soundBuffer_ || ringBytes_ == 0 || !soundBuffer_->GetCurrentPosition(&p, &w)) return false;
    const uint32_t r = bytesWritten_ % ringBytes_;
    played = bytesWritten_ - r + p;
    if (p > r) played -= ringBytes_;
    return true;
}

uint32_t Rsc_TheoraVideo_DX9::FreeRingBytes() const {
    uint32_t played = 0;
    return BytesPlayed(played) ? ringBytes_ - (bytesWritten_ - played) : 0;
}

bool Rsc_TheoraVideo_DX9::LockAudio(AudioLock* out, uint32_t bytes) {
    if (!out || !soundBuffer_ || ringBytes_ == 0) return false;
    if (bytes >= FreeRingBytes()) return false;
    *out = AudioLock{};
    return soundBuffer_->Lock(bytesWritten_ % ringBytes_, bytes, &out->first, &out->firstBytes, &out->second,
                              &out->secondBytes, 0);
}

void Rsc_TheoraVideo_DX9::UnlockAudio(const AudioLock& lock) {
    if (!soundBuffer_) return;
    soundBuffer_->Unlock(lock.first, lock.firstBytes, lock.second, lock.secondBytes);
    bytesWritten_ += lock.firstBytes + lock.secondBytes;
}

void Rsc_TheoraVideo_DX9::Decode() {
    UpdateClock();
    if (!media_ || ended_) return;
    // Sound: when less than two picture durations are buffered ahead of the clock, fill the ring until
    // the next batch no longer fits.
    if (soundBuffer_) {
        const double ahead = static_cast<double>(bytesWritten_) / bytesPerSecond_ - clock;
        if (ahead < 2.0 * frameDuration_) {
            std::vector<int16_t> batch(static_cast<size_t>(kAudioBatchFrames) * channels);
            const uint32_t want = static_cast<uint32_t>(kAudioBatchFrames * channels * 2);
            for (;;) {
                // A whole batch must fit before one is taken from the file: none is read and then lost.
                if (want >= FreeRingBytes()) break;
                const int32_t got = media_->ReadAudio(batch.data(), kAudioBatchFrames);
                if (got <= 0) break;
                AudioLock lock;
                if (!LockAudio(&lock, static_cast<uint32_t>(got * channels * 2))) break;
                const auto* s = reinterpret_cast<const uint8_t*>(batch.data());
                if (lock.first) std::memcpy(lock.first, s, lock.firstBytes);
                if (lock.second) std::memcpy(lock.second, s + lock.firstBytes, lock.secondBytes);
                UnlockAudio(lock);
            }
        }
    }
    // Pictures: decode up to the clock; a picture whose successor is already due is late and is
    // skipped without a copy. The last picture of the file is shown even when late.
    const int32_t cw = (width + 1) / 2;
    bool lateHeld = false;
    for (;;) {
        if (!frameReady_) {
            double time = 0.0;
            const int32_t rc = media_->NextVideoPlanes(y_.data(), width, u_.data(), v_.data(), cw, &time);
            if (rc <= 0) {
                if (lateHeld) {
                    CopyPicture();
                    ++picturesShown;
                    --picturesSkipped;
                    shownTime = frameTime_;
                }
                ended_ = true;
                Stop();
                return;
            }
            frameTime_ = time;
            frameReady_ = true;
        }
        if (picturesShown > 0 && frameTime_ + frameDuration_ <= clock) {
            ++picturesSkipped;
            frameReady_ = false;
            lateHeld = true;
            continue;
        }
        if (frameTime_ > clock && picturesShown > 0) return;
        CopyPicture();
        ++picturesShown;
        shownTime = frameTime_;
        frameReady_ = false;
        return;
    }
}

bool Rsc_TheoraVideo_DX9::GetInterface(int32_t kind, void** out) {
    if (!out) return false;
    *out = nullptr;
    switch (kind) {
    case kInterfaceVideo:
    case kInterfaceOutput: *out = static_cast<Rsc_Video*>(this); break;  // what the renderer draws from
    case kInterfaceDecoder:
    case kInterfaceWhole: *out = this; break;
    default: return false;
    }
    return true;
}

Elem_Video::~Elem_Video() { Resource::Release(video); }

void Elem_Video::Draw(IRenderer* r) {
    if (video) r->DrawVideoFrame({x, y, x + w, y + h}, {0.0f, 0.0f, 1.0f, 1.0f}, colour, video);
    DrawChildren(r);
}

Elem_Video* NewElemVideo(Element* parent, Point position, Point size, const char* videoFile) {
    if (!parent || !parent->gui || !parent->gui->resourceManager || !videoFile) return nullptr;
    Resource* r = parent->gui->resourceManager->Load(videoFile, nullptr);
    if (!r) return nullptr;
    if (std::strcmp(r->TypeName(), "RscVideo") != 0) {
        Resource::Release(r);
        return nullptr;
    }
    auto* e = new Elem_Video(parent, parent->gui);
    e->x = position.x;
    e->y = position.y;
    e->w = size.x;
    e->h = size.y;
    e->video = static_cast<Rsc_Video*>(r);
    if (auto* v = dynamic_cast<Rsc_TheoraVideo_DX9*>(e->video)) v->Play();
    return e;
}

}  // namespace TalGui
