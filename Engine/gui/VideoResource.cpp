/*
 * Plays Ogg files with Theora pictures and Vorbis sound inside the GUI. The decoder side reads
 * bytes, splits them into pages and packets and decodes them; the output side owns three plane
 * textures, a looping sound ring and the clock, and lends the decoder memory through LockFrame and
 * LockAudio. Decode moves the clock and then runs one bounded pass that tops up the ring and
 * copies a picture once its time has come. The clock follows the bytes played when there is a ring
 * and a counter when there is none. The headers must be read before the outputs are made, since
 * they give the picture size and sound format.
 */
#include "gui/VideoResource.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/ResourceManager.h"
#include "core/Log.h"

namespace TalGui {
namespace {

// A replacement for the platform counter; null selects the platform's own. Ticks and frequency are
// chosen by the same test, so they come from one source.
VideoCounterFn gCounter = nullptr;
uint64_t gCounterFrequency = 0;
uint64_t Counter() { return gCounter ? gCounter() : Platform::QueryCounter(); }
uint64_t CounterFrequency() { return gCounter ? gCounterFrequency : Platform::QueryCounterFrequency(); }

// The sound formats the ring is made for; other Vorbis streams play silently.
constexpr int32_t kMaxRingChannels = 8;
constexpr int32_t kMinRingRate = 8000, kMaxRingRate = 192000;

// Sets the pointer to null after the release, so releasing the planes a second time does nothing.
void ReleaseTexture(Gfx::BaseTexture*& t) {
    if (t) t->Release();
    t = nullptr;
}

// Writes a byte stream into the one or two regions of a locked span of the ring.
struct RingWriter {
    // The count runs across both regions, so several Put calls continue one another. With regions
    // of 100 and 60 bytes, a Put of 120 fills the first and leaves 20 in the second; bytes beyond
    // both are dropped.
    const AudioLock& lock;
    uint32_t done = 0;
    void Put(const void* bytes, uint32_t n) {
        const auto* src = static_cast<const uint8_t*>(bytes);
        while (n > 0) {
            uint8_t* dst;
            uint32_t room;
            if (done < lock.firstBytes) {
                dst = static_cast<uint8_t*>(lock.first) + done;
                room = lock.firstBytes - done;
            } else if (done - lock.firstBytes < lock.secondBytes && lock.second) {
                dst = static_cast<uint8_t*>(lock.second) + (done - lock.firstBytes);
                room = lock.secondBytes - (done - lock.firstBytes);
            } else {
                return;
            }
            const uint32_t k = std::min(room, n);
            std::memcpy(dst, src, k);
            src += k;
            n -= k;
            done += k;
        }
    }
};

}  // namespace

// A frequency of 0 falls back to the platform counter, because UpdateClock divides by it. Changing
// the source while a silent video plays would subtract ticks of two different counters.
void SetGuiVideoCounter(VideoCounterFn counter, uint64_t frequency) {
    gCounter = frequency > 0 ? counter : nullptr;
    gCounterFrequency = frequency;
}

// ---- output side --------------------------------------------------------------------------------------

Rsc_Video_DX9::~Rsc_Video_DX9() {
    ReleasePlanes();
    if (soundBuffer) {
        soundBuffer->Stop();
        soundBuffer->Release();
        soundBuffer = nullptr;
    }
}

// Creates the luma plane at full size and the two chroma planes at half size in both directions,
// so 640 by 480 gets chroma of 320 by 240. It replaces the three pointers without releasing old
// textures; callers start from empty ones.
bool Rsc_Video_DX9::CreatePlanes() {
    if (!device_ || !hasVideo || width <= 0 || height <= 0) return false;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    Gfx::BaseTexture** planes[3] = {&yTexture, &uTexture, &vTexture};
    const uint32_t sizes[3][2] = {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
    // Luma 0 with chroma 128 is black; chroma of 0 would show as a strong green until the first
    // picture arrives.
    const uint8_t black[3] = {0, 128, 128};
    for (int i = 0; i < 3; ++i) {
        Gfx::BaseTexture* t = nullptr;
        if (sizes[i][0] == 0 || sizes[i][1] == 0 ||
            device_->CreateTexture(sizes[i][0], sizes[i][1], 1, Gfx::kUsageDynamic, Gfx::kFmtL8, Gfx::kPoolDefault,
                                   &t) != Gfx::kOk ||
            !t) {
            // A partial set is given back, so the planes exist together or not at all.
            ReleasePlanes();
            return false;
        }
        *planes[i] = t;
        Gfx::LockedRect lr{};
        if (t->LockRect(0, lr, nullptr, Gfx::kLockDiscard) == Gfx::kOk && lr.bits) {
            // Filled row by row because the pitch of a locked texture can be larger than its
            // width.
            for (uint32_t row = 0; row < sizes[i][1]; ++row)
                std::memset(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(row) * lr.pitch, black[i], sizes[i][0]);
            t->UnlockRect(0);
        }
    }
    return true;
}

void Rsc_Video_DX9::ReleasePlanes() {
    ReleaseTexture(yTexture);
    ReleaseTexture(uTexture);
    ReleaseTexture(vTexture);
}

// Makes the planes again when one is missing. They come back black and stay so until the next
// CopyPicture.
bool Rsc_Video_DX9::RestorePlanes() {
    if (yTexture && uTexture && vTexture) return true;
    ReleasePlanes();
    return CreatePlanes();
}

// Fails only when the planes cannot be made. Sound that is missing, out of range or refused by the
// device leaves a silent video instead. width, height, channels and sampleRate have to be set
// before the call.
bool Rsc_Video_DX9::CreateOutputs(Gfx::Device* device, Platform::Audio::SoundDevice* sound) {
    device_ = device;
    if (!CreatePlanes()) return false;
    if (hasAudio && sound && channels >= 1 && channels <= kMaxRingChannels && sampleRate >= kMinRingRate &&
        sampleRate <= kMaxRingRate) {
        const uint32_t frameBytes = static_cast<uint32_t>(channels) * 2;
        // For 44100 Hz stereo this is 176400 bytes a second and a ring of 44100 bytes. For 22050
        // Hz mono a quarter second is 11025 bytes, which is cut to 11024 to keep whole 2-byte
        // frames.
        bytesPerSecond = static_cast<uint32_t>(sampleRate) * frameBytes;
        // A quarter of a second, in whole sample frames so that no frame is split at the ring's end.
        ringBytes = bytesPerSecond / 4 / frameBytes * frameBytes;
        Platform::Audio::BufferDesc desc;
        desc.flags = Platform::Audio::kBufferCtrlVolume | Platform::Audio::kBufferGetCurrentPosition2;
        desc.bufferBytes = ringBytes;
        desc.format.channels = static_cast<uint16_t>(channels);
        desc.format.samplesPerSec = static_cast<uint32_t>(sampleRate);
        desc.format.bitsPerSample = 16;
        desc.format.blockAlign = static_cast<uint16_t>(frameBytes);
        desc.format.avgBytesPerSec = bytesPerSecond;
        soundBuffer = sound->CreateSoundBuffer(desc);
    }
    // Without a ring the video plays silently on the counter clock.
    if (!soundBuffer) {
        // The decoder tests hasAudio too: at 0 it discards the sound packets instead of waiting
        // for room in a ring.
        hasAudio = 0;
        ringBytes = bytesPerSecond = 0;
    }
    return true;
}

// Turns the play position inside the ring into a count of bytes since the start. It relies on the
// writer being less than one ring ahead of the player.
bool Rsc_Video_DX9::BytesPlayed(uint32_t& played) const {
    uint32_t p = 0, w = 0;
    if (!soundBuffer || ringBytes == 0 || !soundBuffer->GetCurrentPosition(&p, &w) || p >= ringBytes) return false;
    // With a ring of 1000 and 2300 bytes written, the write position is 300. A play position of
    // 100 is in the same lap and gives 2100; one of 800 must belong to the lap before and gives
    // 1800. Equal positions count as everything played.
    const uint32_t r = bytesWritten % ringBytes;
    int64_t bytes = static_cast<int64_t>(bytesWritten) - r + p;
    if (p > r) bytes -= ringBytes;
    // Before the first lap is written the player can stand ahead of the writer, which would give a
    // negative count.
    played = static_cast<uint32_t>(std::max<int64_t>(bytes, 0));
    return true;
}

// With a ring the time is bytes played over bytes per second, so 88200 bytes at 176400 a second is
// 0.5, and pictures follow what is heard. If the position cannot be read the clock keeps its
// value. Without a ring the ticks since the last call are added.
void Rsc_Video_DX9::UpdateClock() {
    if (!playing) return;
    if (soundBuffer) {
        uint32_t played = 0;
        if (BytesPlayed(played)) clock = static_cast<float>(static_cast<double>(played) / bytesPerSecond);
        return;
    }
    const uint64_t now = Counter();
    clock += static_cast<float>(static_cast<double>(now - lastCounter) / static_cast<double>(CounterFrequency()));
    lastCounter = now;
}

// Locks the three planes or none: when one fails, those already locked are unlocked again. The
// discard lock drops the old contents, so the caller has to write whole planes and then call
// UnlockFrame.
bool Rsc_Video_DX9::LockFrame(VideoPlanes& out) {
    Gfx::BaseTexture* const planes[3] = {yTexture, uTexture, vTexture};
    Gfx::LockedRect lr[3] = {};
    int locked = 0;
    for (; locked < 3; ++locked)
        if (!planes[locked] || planes[locked]->LockRect(0, lr[locked], nullptr, Gfx::kLockDiscard) != Gfx::kOk ||
            !lr[locked].bits)
            break;
    if (locked < 3) {
        for (int i = 0; i < locked; ++i) planes[i]->UnlockRect(0);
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

void Rsc_Video_DX9::UnlockFrame() {
    for (Gfx::BaseTexture* t : {yTexture, uTexture, vTexture})
        if (t) t->UnlockRect(0);
}

// Lends a span of the ring starting at the write position, in two parts when it runs over the
// ring's end. False means there is no room yet or no position to judge by, and nothing is locked
// then.
bool Rsc_Video_DX9::LockAudio(AudioLock* out, uint32_t bytes) {
    if (!out || !soundBuffer) return false;
    uint32_t played = 0;
    if (!BytesPlayed(played)) return false;
    const uint32_t free = ringBytes - std::min(bytesWritten - played, ringBytes);
    // The ring is never filled completely: write and play position would then be equal, which
    // BytesPlayed reads as everything played. With 14100 bytes free, a request for 14100 is
    // refused.
    if (bytes >= free) return false;
    *out = AudioLock{};
    if (!soundBuffer->Lock(bytesWritten % ringBytes, bytes, &out->first, &out->firstBytes, &out->second,
                           &out->secondBytes, 0)) {
        *out = AudioLock{};
        return false;
    }
    return true;
}

// The write count grows here by the whole locked span, so the caller must have filled it; a part
// left unwritten would be played as it is.
void Rsc_Video_DX9::UnlockAudio(const AudioLock& lock) {
    if (!soundBuffer) return;
    soundBuffer->Unlock(lock.first, lock.firstBytes, lock.second, lock.secondBytes);
    bytesWritten += lock.firstBytes + lock.secondBytes;
}

// Starts the ring or takes a fresh counter value, so that time spent stopped is not added to the
// clock. On a video already playing the clock is left alone, but the video is still handed to the
// owner again.
void Rsc_Video_DX9::Play() {
    if (!playing) {
        if (soundBuffer)
            soundBuffer->Play(Platform::Audio::kPlayLooping);
        else
            lastCounter = Counter();
        playing = 1;
    }
    if (manager && manager->owner) manager->owner->AddPlayingVideo(this);
}

// Clock and write count keep their values, so a later Play goes on from the same point.
void Rsc_Video_DX9::Stop() {
    if (soundBuffer) soundBuffer->Stop();
    playing = 0;
}

void Rsc_Video_DX9::SetVolume(float v) {
    if (!soundBuffer) return;
    // Written as a negated comparison so that NaN also ends up as silence.
    if (!(v >= 1e-6f)) {
        soundBuffer->SetVolume(Platform::Audio::kVolumeMin);
        volume = 0.0f;
        return;
    }
    v = std::min(v, 1.0f);
    // 1000 times the logarithm of the squared volume is the level in hundredths of a decibel. A
    // volume of 0.5 gives -602.06, rounded down to -603; volumes so small that they fall below
    // -10000 are held there.
    const double db = std::floor(1000.0 * std::log10(static_cast<double>(v) * v));
    soundBuffer->SetVolume(static_cast<int32_t>(std::max(db, -10000.0)));
    volume = v;
}

// The cast to the requested class comes before the conversion to void*, because base classes of
// one object can lie at different addresses. The caller has to cast back to exactly that class. An
// unknown kind stores null and returns false.
bool Rsc_Video_DX9::GetInterface(int32_t kind, void** out) {
    if (!out) return false;
    *out = kind == kInterfaceOutput ? static_cast<void*>(this) : nullptr;
    if (kind == kInterfaceVideo) *out = static_cast<Rsc_Video*>(this);
    return *out != nullptr;
}

// ---- decoder side -------------------------------------------------------------------------------------

Rsc_TheoraVideo::Rsc_TheoraVideo(IFileReader* fileReader) : reader(fileReader) {
    // The reader belongs to this object from here on and is closed and deleted with it. Without an
    // open reader no library state is set up and the video stays empty.
    if (reader && reader->IsOpen()) Open();
}

Rsc_TheoraVideo::~Rsc_TheoraVideo() {
    // The flags record how far Open got, so states that were not set up are not cleared. Decoder
    // states go before the info structures, which they still refer to.
    if (vorbisSynthesisOpen_) {
        vorbis_block_clear(&vorbisBlock);
        vorbis_dsp_clear(&vorbisDsp);
    }
    if (vorbisStreamOpen_) ogg_stream_clear(&vorbisStream);
    if (theoraDecoderOpen_) theora_clear(&theoraState);
    if (theoraStreamOpen_) ogg_stream_clear(&theoraStream);
    if (initialised) {
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbisInfo);
        theora_comment_clear(&theoraComment);
        theora_info_clear(&theoraInfo);
        ogg_sync_clear(&sync);
    }
    if (reader) {
        reader->Close();
        delete reader;
    }
}

// Appends up to kReadBytes from the file to the sync buffer and returns the count; 0 stands for
// the end of the file or for no buffer. The count is capped at the request, since the library must
// not be told of more bytes than it made room for.
int32_t Rsc_TheoraVideo::ReadMore() {
    char* buffer = ogg_sync_buffer(&sync, kReadBytes);
    if (!buffer) return 0;
    const uint32_t n = std::min(reader->Read(buffer, kReadBytes), kReadBytes);
    ogg_sync_wrote(&sync, static_cast<long>(n));
    bytesRead += n;
    return static_cast<int32_t>(n);
}

// Bounds a packet by a multiple of the raw size at three bytes a pixel, with one read size on top
// for tiny pictures and a fixed ceiling. The product is formed in 64 bits so that large sides
// cannot overflow it.
uint32_t Rsc_TheoraVideo::PicturePacketLimit() const {
    const uint64_t raw = 3ull * static_cast<uint32_t>(std::max(width, 0)) * static_cast<uint32_t>(std::max(height, 0));
    return static_cast<uint32_t>(std::min<uint64_t>(kPicturePacketFactor * raw + kReadBytes, kMaxPicturePacketBytes));
}

// A stream state grows by each page's size and copies what it holds on every growth, so a packet that
// never ends costs time by the square of its size: it is refused long before. Only the packet that grows
// counts: whole packets queued before it are pictures still to come, not part of it.
bool Rsc_TheoraVideo::AdmitPicturePage() {
    // Pages of other streams pass, because ogg_stream_pagein itself refuses a foreign serial
    // number.
    if (ogg_page_serialno(&page) != theoraStream.serialno) return true;
    // The packet the stream holds unfinished: its segments since the last one shorter than 255 bytes
    // (a lost page's mark ends the run too).
    long packet = 0;
    // Walks back over the segment sizes not yet taken out. Held sizes of 100, 255, 255 mean 510
    // bytes of an unfinished packet; if the new page starts with 255 and 40, that packet ends at
    // 805.
    for (long i = theoraStream.lacing_fill - 1;
         i >= theoraStream.lacing_returned && (theoraStream.lacing_vals[i] & 0xFF) == 255; --i)
        packet += 255;
    // The page's segments go on with it, then each further packet of the page stands alone.
    long largest = 0;
    // In an Ogg page header, byte 26 holds the number of segments and their sizes follow from byte
    // 27.
    const long segments = page.header_len > 26 ? page.header[26] : 0;
    for (long k = 0; k < segments && 27 + k < page.header_len; ++k) {
        const long lacing = page.header[27 + k];
        packet += lacing;
        largest = std::max(largest, packet);
        // A segment shorter than 255 bytes ends a packet, so the next one is counted from zero.
        if (lacing < 255) packet = 0;
    }
    if (largest <= static_cast<long>(PicturePacketLimit())) return true;
    GiveUp("a picture packet outgrows any picture of its size");
    return false;
}

void Rsc_TheoraVideo::AdmitSoundPage() {
    // Without a ring every pass reads the sound track past (DecodeSound): nothing piles up.
    if (!hasAudio || ogg_page_serialno(&page) != vorbisStream.serialno) return;
    // Bytes the stream still holds plus those the page would add. It is evaluated again after each
    // packet is taken out, since that lowers the held part.
    const auto pending = [&] { return vorbisStream.body_fill - vorbisStream.body_returned + page.body_len; };
    if (pending() <= static_cast<long>(kMaxPendingSoundBytes)) return;
    // The ring is full while the pictures need the file further on: the sound read ahead goes, oldest
    // first, and the sound jumps there.
    const uint32_t before = soundPacketsDropped;
    ogg_packet packet;
    // A packet is dropped just by taking it out undecoded. Gaps reported by the library count as
    // dropped too.
    while (pending() > static_cast<long>(kMaxPendingSoundBytes) && ogg_stream_packetout(&vorbisStream, &packet) != 0)
        ++soundPacketsDropped;
    if (pending() > static_cast<long>(kMaxPendingSoundBytes)) {
        ogg_stream_reset(&vorbisStream);  // one unfinished packet larger than the bound
        ++soundPacketsDropped;
    }
    // Tests the count from before this call, so the warning appears at the first loss and not for
    // each later page.
    if (before == 0)
        LogWarning("gui", "%s: sound read ahead of the pictures outgrew %u bytes; the oldest sound is dropped",
                   key[0] ? key : "menu video", kMaxPendingSoundBytes);
}

// Logs the first reason alone. The flag stops FeedPages and the loop in DecodeStreams, which then
// stops playback.
void Rsc_TheoraVideo::GiveUp(const char* why) {
    if (!gaveUp)
        LogWarning("gui", "%s: %s after %llu bytes; the video stops", key[0] ? key : "menu video", why,
                   static_cast<unsigned long long>(bytesRead));
    gaveUp = true;
}

// Moves the complete pages from the sync buffer into the streams and returns how many there were.
// DecodeStreams reads 0 as a need for more bytes from the file.
int32_t Rsc_TheoraVideo::FeedPages() {
    int32_t pages = 0;
    for (int rc; !gaveUp && (rc = ogg_sync_pageout(&sync, &page)) != 0;) {
        if (rc < 0) continue;  // bytes skipped to the next page boundary
        // Every page is offered to both streams; the serial number decides which one takes it.
        if (theoraPresent && AdmitPicturePage()) ogg_stream_pagein(&theoraStream, &page);
        if (vorbisPresent) {
            AdmitSoundPage();
            ogg_stream_pagein(&vorbisStream, &page);
        }
        ++pages;
    }
    return pages;
}

// Finds the streams, reads their headers and sets up the decoders. An early return leaves hasVideo
// and hasAudio unset, and the flags tell the destructor what to clear.
void Rsc_TheoraVideo::Open() {
    ogg_sync_init(&sync);
    theora_info_init(&theoraInfo);
    theora_comment_init(&theoraComment);
    vorbis_info_init(&vorbisInfo);
    vorbis_comment_init(&vorbisComment);
    // Set after the five structures are initialised, because the destructor clears them together.
    initialised = true;

    // The beginning-of-stream pages: the first Theora and the first Vorbis stream are kept.
    int32_t theoraHeaders = 0, vorbisHeaders = 0;
    bool streamPages = false;
    while (!streamPages && bytesRead < kMaxHeaderBytes && ReadMore() > 0) {
        for (int rc; !streamPages && (rc = ogg_sync_pageout(&sync, &page)) != 0;) {
            if (rc < 0) continue;
            // Ogg puts the starting pages of its streams in front of the others, so the first
            // different page ends the search. It has already left the sync buffer and would be
            // lost if it were not handed to the streams here.
            if (!ogg_page_bos(&page)) {
                if (theoraStreamOpen_) ogg_stream_pagein(&theoraStream, &page);
                if (vorbisStreamOpen_) ogg_stream_pagein(&vorbisStream, &page);
                streamPages = true;
                break;
            }
            // A page is tried in a temporary stream, and its first packet shows the codec. When
            // the stream is kept, the copied struct takes over its buffers, so the temporary one
            // must not be cleared; otherwise it is.
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&page));
            ogg_stream_pagein(&test, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&test, &packet) > 0) {
                if (!theoraStreamOpen_ && theora_decode_header(&theoraInfo, &theoraComment, &packet) >= 0) {
                    theoraStream = test;
                    theoraStreamOpen_ = true;
                    theoraHeaders = 1;
                    continue;
                }
                if (!vorbisStreamOpen_ && vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) >= 0) {
                    vorbisStream = test;
                    vorbisStreamOpen_ = true;
                    vorbisHeaders = 1;
                    continue;
                }
            }
            ogg_stream_clear(&test);
        }
    }

    // The remaining header packets, three per stream; a packet that is no valid header ends the search.
    bool broken = false;
    while (!broken && ((theoraStreamOpen_ && theoraHeaders < 3) || (vorbisStreamOpen_ && vorbisHeaders < 3))) {
        ogg_packet packet;
        for (int rc; !broken && theoraStreamOpen_ && theoraHeaders < 3 &&
                     (rc = ogg_stream_packetout(&theoraStream, &packet)) != 0;) {
            if (rc < 0 || theora_decode_header(&theoraInfo, &theoraComment, &packet) < 0)
                broken = true;
            else
                ++theoraHeaders;
        }
        for (int rc; !broken && vorbisStreamOpen_ && vorbisHeaders < 3 &&
                     (rc = ogg_stream_packetout(&vorbisStream, &packet)) != 0;) {
            if (rc < 0 || vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) < 0)
                broken = true;
            else
                ++vorbisHeaders;
        }
        // No page is fetched beyond the last header needed, so the pages behind it wait in the
        // sync buffer for FeedPages.
        if (broken || !((theoraStreamOpen_ && theoraHeaders < 3) || (vorbisStreamOpen_ && vorbisHeaders < 3))) break;
        const int rc = ogg_sync_pageout(&sync, &page);
        if (rc > 0) {
            const std::pair<bool, ogg_stream_state*> streams[2] = {{theoraStreamOpen_, &theoraStream},
                                                                   {vorbisStreamOpen_, &vorbisStream}};
            for (auto [open, stream] : streams) {
                if (!open) continue;
                if (stream->body_fill - stream->body_returned + page.body_len >
                    static_cast<long>(kMaxHeaderPacketBytes))
                    broken = true;  // a header no decoder would take, read on without end
                else ogg_stream_pagein(stream, &page);
            }
        } else if (rc == 0 && (bytesRead >= kMaxHeaderBytes || ReadMore() == 0)) {
            // End of file or the byte budget for headers is reached. A negative result, for
            // skipped bytes, goes round again instead.
            break;
        }
    }
    // A stream with incomplete headers is closed. For Vorbis that means a silent video; without
    // Theora nothing is played.
    if (theoraStreamOpen_ && theoraHeaders < 3) {
        ogg_stream_clear(&theoraStream);
        theoraStreamOpen_ = false;
    }
    if (vorbisStreamOpen_ && vorbisHeaders < 3) {
        ogg_stream_clear(&vorbisStream);
        vorbisStreamOpen_ = false;
    }
    if (!theoraStreamOpen_) return;

    const theora_info& ti = theoraInfo;
    // The reserved chroma layout leaves the video without picture and sound.
    if (ti.pixelformat != OC_PF_420 && ti.pixelformat != OC_PF_422 && ti.pixelformat != OC_PF_444) return;
    // Both parts of the frame rate must be nonzero: the numerator is a divisor later, and a
    // denominator of 0 would give pictures no duration, so none would ever be due.
    if (ti.frame_width == 0 || ti.frame_height == 0 || ti.width > kMaxPictureSide || ti.height > kMaxPictureSide ||
        ti.fps_numerator == 0 || ti.fps_denominator == 0)
        return;
    if (theora_decode_init(&theoraState, &theoraInfo) != 0) return;
    theoraDecoderOpen_ = true;
    theoraPresent = true;
    // The size shown is the frame size; ti.width and ti.height are the coded size, which can be
    // larger. CopyPicture cuts the frame out of it.
    width = static_cast<int32_t>(ti.frame_width);
    height = static_cast<int32_t>(ti.frame_height);
    int level = 0;
    // Asks the decoder for its highest post-processing level and sets it. If the question fails,
    // the level stays as it was.
    if (theora_control(&theoraState, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof(level)) == 0)
        theora_control(&theoraState, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
    hasVideo = 1;

    // Sound is set up only once the picture decoder works. The rate is checked because sampleRate
    // is a 32-bit integer.
    if (vorbisStreamOpen_ && vorbisInfo.channels > 0 && vorbisInfo.rate > 0 && vorbisInfo.rate <= 0x7FFFFFFF &&
        vorbis_synthesis_init(&vorbisDsp, &vorbisInfo) == 0) {
        vorbis_block_init(&vorbisDsp, &vorbisBlock);
        vorbisSynthesisOpen_ = true;
        vorbisPresent = true;
        bitsPerSample = 16;
        channels = vorbisInfo.channels;
        sampleRate = static_cast<int32_t>(vorbisInfo.rate);
        hasAudio = 1;
    }
}

// Decodes sound until the ring refuses more, which sets audioFull, or the packets run out, which
// leaves it clear and makes DecodeStreams fetch more.
void Rsc_TheoraVideo::DecodeSound() {
    if (!vorbisPresent) return;
    ogg_packet packet;
    if (!hasAudio) {
        // No ring to play into: the sound track is read past, so that it does not pile up.
        while (ogg_stream_packetout(&vorbisStream, &packet) != 0) {
        }
        audioFull = true;
        return;
    }
    const double audioTime = static_cast<double>(audioFramesWritten) / sampleRate;
    const double lead =
        theoraPresent ? 2.0 * theoraInfo.fps_denominator / static_cast<double>(theoraInfo.fps_numerator) : 0.1;
    // Once full, the ring is left alone until the written sound is less than two picture durations
    // ahead of the clock: 0.08 seconds at 25 pictures a second.
    if (audioTime - clock < lead) audioFull = false;
    const int32_t batchFrames = std::max(1, kConvertSamples / channels);
    // At most an eighth of a second per lock, so that a long block still fits the quarter-second ring.
    const int32_t maxFrames = std::max(1, sampleRate / 8);
    while (!audioFull) {
        float** pcm = nullptr;
        int32_t n = vorbis_synthesis_pcmout(&vorbisDsp, &pcm);
        if (n <= 0 || !pcm) {
            // With no decoded samples left, the next packet goes through the decoder. A gap or a
            // packet that fails to decode is skipped, and the loop tries the one after it.
            const int rc = ogg_stream_packetout(&vorbisStream, &packet);
            if (rc == 0) break;
            if (rc > 0 && vorbis_synthesis(&vorbisBlock, &packet) == 0) vorbis_synthesis_blockin(&vorbisDsp, &vorbisBlock);
            continue;
        }
        // For 44100 Hz stereo the limit is 5512 frames or 22048 bytes, about half of the
        // 44100-byte ring.
        n = std::min(n, maxFrames);
        AudioLock lock;
        if (!LockAudio(&lock, static_cast<uint32_t>(n) * static_cast<uint32_t>(channels) * 2)) {
            // The samples have not been marked as read, so the decoder offers them again in a
            // later pass.
            audioFull = true;
            break;
        }
        RingWriter out{lock};
        int16_t batch[kConvertSamples];
        // The decoder gives one array per channel while the ring wants the channels interleaved,
        // so the frames are converted in batches that fit the array on the stack.
        for (int32_t start = 0; start < n; start += batchFrames) {
            const int32_t count = std::min(batchFrames, n - start);
            for (int32_t c = 0; c < channels; ++c) {
                const float* in = pcm[c] + start;
                for (int32_t f = 0; f < count; ++f) {
                    const double v = std::floor(static_cast<double>(in[f]) * 32767.0);
                    // Decoded samples can go beyond 1.0: a value of 1.2 scales to 39320 and is
                    // held at 32767 instead of wrapping to a negative number.
                    batch[f * channels + c] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
                }
            }
            out.Put(batch, static_cast<uint32_t>(count * channels) * 2);
        }
        UnlockAudio(lock);
        // Marks as read exactly the frames written above, so the rest of a long block comes back
        // from the next vorbis_synthesis_pcmout.
        vorbis_synthesis_read(&vorbisDsp, n);
        audioFramesWritten += static_cast<uint32_t>(n);
    }
}

// Larger pictures get fewer decodes in a pass, but at least one, so playback moves on at any size.
int32_t Rsc_TheoraVideo::PicturesPerPass() const {
    const uint64_t pixels = static_cast<uint64_t>(std::max(width, 1)) * static_cast<uint64_t>(std::max(height, 1));
    return static_cast<int32_t>(std::clamp<uint64_t>(kDecodePixelsPerPass / pixels, 1, kMaxPicturesPerPass));
}

// Pictures are decoded in order until one is not yet due, at most the pass's share. A pass that spends
// its share and is still behind the clock cannot keep up: the late pictures after it are read past
// undecoded up to the next key picture (the pictures between build on each other), as a player drops
// the frames of a video too large for it, and the menu around the video goes on at its pace.
bool Rsc_TheoraVideo::DecodePictures() {
    // The rate is stored as a fraction of pictures per second, so the duration is its inverse: 25
    // over 1 gives 0.04 seconds.
    const double duration = theoraInfo.fps_denominator / static_cast<double>(theoraInfo.fps_numerator);
    ogg_packet packet;
    // A picture decoded ahead of time waits in the decoder until it is copied; decoding another
    // one would replace it.
    while (!frameReady) {
        if (decodesLeft_ <= 0) {
            awaitingKeyframe = true;
            break;
        }
        const int rc = ogg_stream_packetout(&theoraStream, &packet);
        if (rc == 0) break;
        if (rc < 0) continue;
        // Packets without a granule position are numbered by counting on from the previous
        // picture.
        const ogg_int64_t index =
            packet.granulepos >= 0 ? theora_granule_frame(&theoraState, packet.granulepos) : nextPicture;
        nextPicture = index + 1;
        const bool key = theora_packet_iskeyframe(&packet) == 1;
        if (awaitingKeyframe && !key) {
            ++picturesDropped;
            continue;
        }
        if (awaitingKeyframe) {
            // The decoder numbers the pictures it saw: it is told where the key picture stands. Streams
            // from version 3.2.1 on count the first picture as 1 in their granule positions.
            const ogg_int64_t bias = theoraInfo.version_major > 3 ||
                                             (theoraInfo.version_major == 3 && (theoraInfo.version_minor > 2 ||
                                                                                (theoraInfo.version_minor == 2 &&
                                                                                 theoraInfo.version_subminor >= 1)))
                                         ? 1
                                         : 0;
            // The upper bits of a granule position hold the key picture's number and the lower
            // bits the distance from it, here 0. With a shift of 6, picture 47 of a newer stream
            // becomes 48 << 6 = 3072.
            ogg_int64_t granule = (std::max<ogg_int64_t>(index, 0) + bias) << theora_granule_shift(&theoraInfo);
            theora_control(&theoraState, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
            awaitingKeyframe = false;
        } else if (packet.granulepos >= 0) {
            theora_control(&theoraState, TH_DECCTL_SET_GRANPOS, &packet.granulepos, sizeof(packet.granulepos));
        }
        // A packet the decoder refuses is skipped and does not use up the pass's share.
        if (theora_decode_packetin(&theoraState, &packet) != 0) continue;
        --decodesLeft_;
        ++picturesDecoded;
        // The time a picture starts to show: picture N of the stream at N frame durations. It is due
        // until the next one starts; after that it is late.
        const ogg_int64_t shown = std::max<ogg_int64_t>(theora_granule_frame(&theoraState, theoraState.granulepos), 0);
        nextPicture = shown + 1;
        frameTime = static_cast<float>(static_cast<double>(shown) * duration);
        // At 0.04 seconds a picture, picture 47 shows from 1.88 to 1.92. At clock 1.90 it is
        // ready; at 1.93 it is late and the loop looks for a newer one.
        if (static_cast<double>(shown + 1) * duration > clock) {
            frameReady = true;
            lateDecoded_ = false;
            // Restarts the byte count by which DecodeStreams judges whether reading still leads to
            // pictures.
            bytesAtPicture = bytesRead;
        } else {
            lateDecoded_ = true;
        }
    }
    return frameReady;
}

// Copies the visible part of the decoded picture into the plane textures. When the picture or a
// lock is not to be had, the textures keep what they show.
void Rsc_TheoraVideo::CopyPicture() {
    yuv_buffer yuv{};
    if (theora_decode_YUVout(&theoraState, &yuv) != 0 || !yuv.y || !yuv.u || !yuv.v) return;
    const int32_t ox = static_cast<int32_t>(theoraInfo.offset_x), oy = static_cast<int32_t>(theoraInfo.offset_y);
    // The visible part has to lie inside the decoded planes, or the copies below would read past
    // them.
    if (ox + width > yuv.y_width || oy + height > yuv.y_height) return;
    // The textures hold 4:2:0 planes: 4:2:2 and 4:4:4 chroma is taken from every second row or column.
    const int32_t sx = yuv.uv_width >= yuv.y_width ? 2 : 1, sy = yuv.uv_height >= yuv.y_height ? 2 : 1;
    const int32_t cw = width / 2, ch = height / 2;
    // Checks the last chroma row and column that will be read, with the steps applied.
    if (ch > 0 && cw > 0 && ((oy / 2 + ch - 1) * sy >= yuv.uv_height || (ox / 2 + cw - 1) * sx >= yuv.uv_width)) return;
    VideoPlanes p;
    if (!LockFrame(p)) return;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(p.y + static_cast<ptrdiff_t>(row) * p.yPitch,
                    yuv.y + static_cast<ptrdiff_t>(oy + row) * yuv.y_stride + ox, static_cast<size_t>(width));
    const unsigned char* const src[2] = {yuv.u, yuv.v};
    uint8_t* const dst[2] = {p.u, p.v};
    const int32_t pitch[2] = {p.uPitch, p.vPitch};
    for (int k = 0; k < 2; ++k)
        for (int32_t row = 0; row < ch; ++row) {
            // The offset is halved to chroma size and then multiplied by the step: an offset of 16
            // starts at column 8 in 4:2:0 and at column 16 in 4:4:4.
            const unsigned char* in = src[k] + static_cast<ptrdiff_t>((oy / 2 + row) * sy) * yuv.uv_stride + (ox / 2) * sx;
            uint8_t* o = dst[k] + static_cast<ptrdiff_t>(row) * pitch[k];
            if (sx == 1)
                std::memcpy(o, in, static_cast<size_t>(cw));
            else
                for (int32_t x = 0; x < cw; ++x) o[x] = in[x * 2];
        }
    UnlockFrame();
}

// Runs one pass: decode from what is queued, move waiting pages, and read from the file only when
// both run dry. It ends when picture and sound are satisfied, the read budget is spent, the file
// ends or the video has given up.
void Rsc_TheoraVideo::DecodeStreams() {
    if (!theoraPresent) return;
    decodesLeft_ = PicturesPerPass();
    for (int32_t reads = 0; !gaveUp;) {
        DecodeSound();
        // A spent share counts as satisfied too, so a video that cannot keep up does not go on
        // reading in this pass.
        const bool pictures = DecodePictures() || decodesLeft_ <= 0;
        if (pictures && (!vorbisPresent || audioFull)) break;
        // Pages still in the sync buffer from the header search or an earlier read go first.
        if (FeedPages() > 0) continue;
        // Limits the file reads of one pass; the rest waits for the next call, so the menu is not
        // held up.
        if (reads++ == kReadsPerPass) break;
        if (ReadMore() == 0) {
            // The file has ended while picture or sound still wanted data, so playback stops here.
            Stop();
            return;
        }
        // Bytes read since the last usable picture are held against a number of largest packets,
        // so a file that yields no pictures is not read on without end.
        if (bytesRead - bytesAtPicture > static_cast<uint64_t>(kGiveUpPackets) * PicturePacketLimit())
            GiveUp("no picture reached the clock");
        FeedPages();
    }
    if (gaveUp) {
        Stop();
        return;
    }
    // A picture decoded early stays ready over several passes until the clock reaches its start,
    // and no further one is decoded meanwhile.
    if (frameReady && clock >= frameTime) {
        CopyPicture();
        frameReady = false;
        pictureShown = true;
    } else if (!frameReady && lateDecoded_) {
        // Behind the clock: the newest picture there is beats an older one standing still.
        CopyPicture();
        lateDecoded_ = false;
        pictureShown = true;
        // Showing a late picture counts as progress as well, so a slow machine alone does not lead
        // to giving up.
        bytesAtPicture = bytesRead;
    }
}

// The clock goes first, since the pass judges by it which pictures are due and how much sound is
// needed.
void Rsc_TheoraVideo::Decode() {
    UpdateClock();
    DecodeStreams();
}

bool Rsc_TheoraVideo::GetInterface(int32_t kind, void** out) {
    if (!out) return false;
    *out = kind == kInterfaceDecoder ? static_cast<void*>(this) : nullptr;
    if (kind == kInterfaceVideo) *out = static_cast<Rsc_Video*>(this);
    return *out != nullptr;
}

// ---- the joined video ---------------------------------------------------------------------------------

Rsc_TheoraVideo_DX9::Rsc_TheoraVideo_DX9(IFileReader* fileReader, Gfx::Device* device,
                                         Platform::Audio::SoundDevice* sound)
    : Rsc_TheoraVideo(fileReader) {
    // The first picture goes into the textures before playback starts (clock 0).
    if (CreateOutputs(device, sound)) DecodeStreams();
    // A video that gave up before its first picture has nothing to show.
    if (gaveUp && !pictureShown) {
        ReleasePlanes();
        // With hasVideo at 0 CreatePlanes refuses, so RestorePlanes cannot bring back black planes
        // later.
        hasVideo = 0;
    }
}

// The joined object contains both sides, so it answers for either of them, for their common base
// and for itself, with a cast to match each kind.
bool Rsc_TheoraVideo_DX9::GetInterface(int32_t kind, void** out) {
    if (!out) return false;
    switch (kind) {
    case kInterfaceVideo: *out = static_cast<Rsc_Video*>(this); return true;
    case kInterfaceDecoder: *out = static_cast<Rsc_TheoraVideo*>(this); return true;
    case kInterfaceOutput: *out = static_cast<Rsc_Video_DX9*>(this); return true;
    case kInterfaceWhole: *out = this; return true;
    default: *out = nullptr; return false;
    }
}

// ---- the element ----------------------------------------------------------------------------------------

Elem_Video::~Elem_Video() { Resource::Release(video); }

// The children are drawn after the picture and so lie on top of it. The texture rectangle from 0
// to 1 stretches the whole picture over the element.
void Elem_Video::Draw(IRenderer* r) {
    if (video) r->DrawVideoFrame({x, y, x + w, y + h}, {0.0f, 0.0f, 1.0f, 1.0f}, colour, video);
    DrawChildren(r);
}

// Loads a video, wraps it in an element and starts it. Null comes back when a parent link or the
// file name is missing, the load fails or the file is no video.
Elem_Video* NewElemVideo(Element* parent, Point position, Point size, const char* videoFile) {
    if (!parent || !parent->gui || !parent->gui->resourceManager || !videoFile) return nullptr;
    Resource* r = parent->gui->resourceManager->Load(videoFile, nullptr);
    if (!r) return nullptr;
    // The type name is checked before the static_cast below, which would accept another kind of
    // resource unnoticed. The reference from Load is given back when the type is wrong.
    if (std::strcmp(r->TypeName(), "RscVideo") != 0) {
        Resource::Release(r);
        return nullptr;
    }
    auto* e = new Elem_Video(parent, parent->gui);
    e->x = position.x;
    e->y = position.y;
    e->w = size.x;
    e->h = size.y;
    // The element keeps the reference from Load, and its destructor releases it.
    e->video = static_cast<Rsc_Video*>(r);
    e->video->Play();
    return e;
}

}  // namespace TalGui
