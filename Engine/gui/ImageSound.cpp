/*
 * Turns TGA and WAVE streams into device textures and sound buffers, in two copying steps: a
 * loader decodes the reader's bytes into plain memory, then a resource copies that memory into a
 * device object. Constructors report failure by leaving a pointer null (pixels, samples, texture
 * or buffer), so callers must test it after construction. A loader may go as soon as its resource
 * is built. A playing sound keeps its own state and position, which UpdateStatus refreshes from
 * the device and Play, Stop and SetPosition set directly.
 */
#include "gui/ImageSound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "gui/GuiManager.h"
#include "gui/ResourceManager.h"
#include "sound/WavLoader.h"

namespace Audio = Platform::Audio;

namespace TalGui {

namespace {
// Low byte first, whatever the host's byte order: bytes 0x40 0x01 give 64 + 256 = 320.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// ---- TGA --------------------------------------------------------------------------------------------

TgaLoader::TgaLoader(IFileReader* reader) {
    if (!reader || !reader->IsOpen()) return;
    uint8_t h[18];
    if (reader->Read(h, 18) != 18) return;
    const uint8_t idLength = h[0], mapType = h[1], imageType = h[2];
    const uint16_t mapLength = Le16(h + 5);
    const uint8_t mapEntryBits = h[7];
    const int32_t w = Le16(h + 12), ht = Le16(h + 14);
    const uint8_t depth = h[16], descriptor = h[17];
    if (imageType != 2 && imageType != 3) return;
    // The mask takes bits 4, 6 and 7. Bit 5 is left out because both row orders are accepted and
    // sorted out during the copy.
    if (descriptor & 0xD0) return;  // right-to-left or interleaved
    int32_t fmt;
    switch (depth) {
        case 8: fmt = kA8; break;
        case 16: fmt = kX1R5G5B5; break;
        case 24: fmt = kX8R8G8B8; break;
        case 32: fmt = kA8R8G8B8; break;
        default: return;
    }
    if (idLength && reader->Skip(idLength) != 0) return;
    if (mapType == 1) {
        // Entry sizes round up to whole bytes: 256 entries of 15 bits take 256 * 2 = 512 bytes.
        // The map must be skipped although it is unused, since the pixels follow it.
        const int32_t skip = static_cast<int32_t>(mapLength) * ((mapEntryBits + 7) / 8);
        if (skip && reader->Skip(skip) != 0) return;
    }
    // The picture is taken whole before the pixels are allocated, so that sizes from the 16-bit
    // header fields are checked against what the file holds, not trusted.
    const size_t fileRowBytes = static_cast<size_t>(w) * (depth / 8);
    // A 640 x 480 picture of 24 bits needs 1920 * 480 = 921600 bytes. A zero width or height makes
    // this 0, the loop reads nothing and Allocate then refuses the size.
    const size_t need = fileRowBytes * static_cast<size_t>(ht);
    std::vector<uint8_t> body;
    uint8_t chunk[16384];
    while (body.size() < need) {
        // Asking for no more than is missing makes body end at exactly need bytes, leaving
        // anything stored after the picture unread.
        const size_t want = std::min(sizeof(chunk), need - body.size());
        const uint32_t n = reader->Read(chunk, static_cast<uint32_t>(want));
        // The stream ended early. Nothing has been allocated yet, so pixels stays null.
        if (n == 0) return;
        body.insert(body.end(), chunk, chunk + n);
    }
    if (!Allocate(w, ht, fmt)) return;
    const bool topFirst = descriptor & 0x20;
    for (int32_t row = 0; row < ht; ++row) {
        // Pixels are kept top row first. In a bottom-up file of 4 rows, file row 0 goes to y = 3.
        const int32_t y = topFirst ? row : ht - 1 - row;
        uint8_t* out = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        // A 24-bit row is widened to 4 bytes per pixel in place. With w = 4 the 12 file bytes sit
        // at offsets 4 to 15 of a 16-byte row. Pixel x writes up to byte 4x + 3 while the next
        // unread pixel starts at w + 3x + 3, so going left to right never overwrites unread data.
        uint8_t* target = depth == 24 ? out + static_cast<size_t>(w) : out;  // last three quarters
        std::memcpy(target, body.data() + static_cast<size_t>(row) * fileRowBytes, fileRowBytes);
        if (depth == 24) {
            for (int32_t x = 0; x < w; ++x) {
                // Near the end of the row a pixel's source and destination overlap, so its three
                // bytes are fetched before any is written.
                const uint8_t b = target[x * 3], g = target[x * 3 + 1], r = target[x * 3 + 2];
                out[x * 4] = b;
                out[x * 4 + 1] = g;
                out[x * 4 + 2] = r;
                out[x * 4 + 3] = 255;
            }
        } else if (depth == 16) {
            // Sets the unused top bit of each little-endian pixel, which sits in its second byte:
            // 0x1234 becomes 0x9234.
            for (int32_t x = 0; x < w; ++x) out[x * 2 + 1] |= 0x80;
        }
    }
}

std::string BuildTgaImage(int32_t width, int32_t height, int32_t depth, const void* pixels) {
    std::string out(18, '\0');
    out[2] = depth == 8 ? 3 : 2;
    out[12] = static_cast<char>(width & 0xFF);
    // The size fields hold 16 bits, so width and height must not exceed 65535.
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 0xFF);
    out[15] = static_cast<char>(height >> 8);
    out[16] = static_cast<char>(depth);
    // The low bits of the descriptor give the number of alpha bits, so a 32-bit picture gets 0x28.
    out[17] = 0x20 | (depth == 32 ? 8 : 0);  // top row first
    const auto* src = static_cast<const uint8_t*>(pixels);
    // Source pixels are read without any row padding, so the caller's pitch must be width * inBpp.
    // For 24 bits the fourth byte of each pixel is stepped over and not written.
    const int32_t inBpp = depth == 24 ? 4 : depth / 8;
    for (int64_t i = 0; i < static_cast<int64_t>(width) * height; ++i) {
        const uint8_t* p = src + i * inBpp;
        out.append(reinterpret_cast<const char*>(p), depth == 24 ? 3 : inBpp);
    }
    return out;
}

// ---- WAVE -------------------------------------------------------------------------------------------

WaveLoader::WaveLoader(IFileReader* reader) {
    if (!reader || !reader->IsOpen()) return;
    std::vector<uint8_t> image;
    uint8_t chunk[16384];
    for (;;) {
        const uint32_t n = reader->Read(chunk, sizeof(chunk));
        if (n == 0) break;
        // Tested before the insert, so the copy never grows past the limit. A larger file is
        // refused, not cut.
        if (image.size() + n > kMaxFileBytes) return;
        image.insert(image.end(), chunk, chunk + n);
    }
    WavFormat fmt;
    uint32_t offset = 0, declared = 0;
    if (!FindWavData(image.data(), static_cast<uint32_t>(image.size()), fmt, offset, declared)) return;
    // The derived fields must agree with the basic ones: 16-bit stereo at 44100 needs blockAlign 4
    // and byteRate 176400. This also leaves blockAlign at 1, 2 or 4, so the division below cannot
    // be by zero.
    if (fmt.formatTag != 1 || fmt.sampleRate == 0 || (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16) ||
        (fmt.channels != 1 && fmt.channels != 2) || fmt.blockAlign != fmt.channels * fmt.bitsPerSample / 8 ||
        fmt.byteRate != fmt.sampleRate * fmt.blockAlign)
        return;
    // Drops a partial last frame: 1001 bytes with blockAlign 4 give 250 frames, or 1000 bytes.
    const uint32_t frameCount = declared / fmt.blockAlign;
    const size_t bytes = static_cast<size_t>(frameCount) * fmt.blockAlign;
    if (bytes > image.size() - offset) return;  // the file ends inside its samples
    if (bytes == 0) return;
    // Must come from malloc, because the SoundLoader destructor releases it with free.
    samples = static_cast<uint8_t*>(std::malloc(bytes));
    if (!samples) return;
    std::memcpy(samples, image.data() + offset, bytes);
    frames = frameCount;
    channels = fmt.channels;
    bitsPerSample = fmt.bitsPerSample;
    sampleRate = fmt.sampleRate;
}

// ---- image resource ---------------------------------------------------------------------------------

Rsc_Image_DX9::Rsc_Image_DX9(Gfx::Device* device, const ImageLoader* loader) {
    if (!device || !loader || !loader->pixels) return;
    Gfx::Format f;
    switch (loader->format) {
        case ImageLoader::kA8R8G8B8: f = Gfx::kFmtA8R8G8B8; break;
        case ImageLoader::kX8R8G8B8: f = Gfx::kFmtX8R8G8B8; break;
        case ImageLoader::kX1R5G5B5: f = Gfx::kFmtX1R5G5B5; break;
        case ImageLoader::kA8: f = Gfx::kFmtA8; break;
        default: return;
    }
    width = loader->width;
    height = loader->height;
    hasColour = loader->format != ImageLoader::kA8;
    Gfx::Texture* t = nullptr;
    if (device->CreateTexture(width, height, 1, 0, f, Gfx::kPoolManaged, &t) != Gfx::kOk || !t) return;
    Gfx::LockedRect lr{};
    if (t->LockRect(0, lr, nullptr, 0) != Gfx::kOk || !lr.bits) {
        t->Release();
        return;
    }
    // Copied row by row because the texture's pitch may be wider than the loader's tightly packed
    // rows.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch,
                    loader->pixels + static_cast<size_t>(y) * loader->pitch, loader->pitch);
    t->UnlockRect(0);
    // Stored only after the pixels are in, so a non-null texture is a filled one.
    texture = t;
}

Rsc_Image_DX9::~Rsc_Image_DX9() {
    if (texture) texture->Release();
    texture = nullptr;
}

// ---- sound resource ---------------------------------------------------------------------------------

int32_t VolumeToHundredthsDb(float volume, float* stored) {
    // Written as a negated comparison so that NaN also counts as silence.
    if (!(volume >= 1e-6f)) {
        if (stored) *stored = 0.0f;
        return Audio::kVolumeMin;
    }
    if (volume > 1.0f) volume = 1.0f;
    if (stored) *stored = volume;
    // Squaring the volume doubles the logarithm: 0.5 gives 1000 * log10(0.25) = -602.06, floored
    // to -603. Full volume gives 0.
    const double db = std::floor(1000.0 * std::log10(static_cast<double>(volume) * volume));
    // Very small volumes that pass the first test still need this limit: 2e-6 computes to -11398.
    return db < Audio::kVolumeMin ? Audio::kVolumeMin : static_cast<int32_t>(db);
}

Rsc_Sound_DX9::Rsc_Sound_DX9(const SoundLoader* loader, Audio::SoundDevice* device) {
    if (!device || !loader || !loader->samples) return;
    blockAlign = loader->channels * loader->bitsPerSample / 8;
    sampleRate = loader->sampleRate;
    bytesPerSecond = sampleRate * blockAlign;
    Audio::BufferDesc desc;
    desc.flags = Audio::kBufferCtrlVolume;
    desc.bufferBytes = loader->frames * blockAlign;
    desc.format.formatTag = Audio::kFormatPcm;
    desc.format.channels = static_cast<uint16_t>(loader->channels);
    desc.format.samplesPerSec = sampleRate;
    desc.format.bitsPerSample = static_cast<uint16_t>(loader->bitsPerSample);
    desc.format.blockAlign = static_cast<uint16_t>(blockAlign);
    desc.format.avgBytesPerSec = bytesPerSecond;
    // Leaves before the division below when there is no byte rate.
    if (bytesPerSecond == 0) return;
    // In seconds: 88200 bytes at 176400 bytes per second last 0.5.
    length = static_cast<float>(desc.bufferBytes) / static_cast<float>(bytesPerSecond);
    Audio::SoundBuffer* b = device->CreateSoundBuffer(desc);
    if (!b) return;
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!b->Lock(0, 0, &r1, &n1, &r2, &n2, Audio::kLockEntireBuffer) || !r1) {
        b->Release();
        return;
    }
    // Limited by both sizes, so it neither writes past the locked region nor reads past the
    // samples.
    std::memcpy(r1, loader->samples, n1 < desc.bufferBytes ? n1 : desc.bufferBytes);
    b->Unlock(r1, n1, r2, n2);
    buffer = b;
    loaded = 1;
}

Rsc_Sound_DX9::~Rsc_Sound_DX9() {
    if (buffer) {
        buffer->Stop();
        buffer->Release();
    }
    buffer = nullptr;
}

// The device's status decides, not the last Play call, so a sound that ran to its end turns to
// state 0 here and the result becomes false.
bool Rsc_Sound_DX9::UpdateStatus() {
    if (!buffer) return false;
    uint32_t status = 0;
    buffer->GetStatus(&status);
    if (status & Audio::kStatusPlaying) {
        state = (status & Audio::kStatusLooping) ? 2 : 1;
        uint32_t play = 0, write = 0;
        buffer->GetCurrentPosition(&play, &write);
        position = bytesPerSecond ? static_cast<float>(play) / static_cast<float>(bytesPerSecond) : 0.0f;
    } else if (state != 0) {
        // Runs only on the change from playing to stopped, so a position set later on a stopped
        // sound is kept.
        state = 0;
        position = 0.0f;
    }
    return state != 0;
}

// Stops and rewinds first, so playing a sound that is already running starts it over. One without
// a manager plays but joins no playing list.
void Rsc_Sound_DX9::Play(bool loop) {
    if (!buffer) return;
    buffer->Stop();
    buffer->SetCurrentPosition(0);
    position = 0.0f;
    state = loop ? 2 : 1;
    buffer->Play(loop ? Audio::kPlayLooping : 0);
    if (manager && manager->owner) manager->owner->AddPlayingSound(this);
}

// Clears the state at once without waiting for UpdateStatus, and leaves the playing list alone.
void Rsc_Sound_DX9::Stop() {
    if (buffer) buffer->Stop();
    state = 0;
    position = 0.0f;
}

void Rsc_Sound_DX9::SetPosition(float seconds) {
    // A positive length implies a non-zero sample rate, which the division below relies on.
    if (!buffer || length <= 0.0f || !std::isfinite(seconds)) return;
    double t = seconds;
    // Wraps into the sound's length from either side: with length 2, 5 becomes 1 and -0.5 becomes
    // 1.5.
    if (t < 0.0 || t >= length) t -= std::floor(t / length) * length;
    // Rounds to a whole frame so that the byte offset is a multiple of blockAlign: 0.1 s at 44100
    // is frame 4410, or byte 17640 with blockAlign 4.
    const double frame = std::floor(t * sampleRate + 0.5);
    position = static_cast<float>(frame / sampleRate);
    buffer->SetCurrentPosition(static_cast<uint32_t>(frame) * blockAlign);
}

void Rsc_Sound_DX9::SetVolume(float v) {
    // The limited linear value lands in volume even when there is no buffer to apply it to.
    const int32_t db = VolumeToHundredthsDb(v, &volume);
    if (buffer) buffer->SetVolume(db);
}

}  // namespace TalGui
