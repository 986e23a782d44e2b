// GUI pictures and sounds: TGA and RIFF WAVE files decoded into loaders, and the device texture
// and sound buffer made from a loader.
#pragma once

#include <cstdint>
#include <string>

#include "gui/Resource.h"

namespace Gfx {
class Device;
class BaseTexture;
}  // namespace Gfx
namespace Platform::Audio {
class SoundDevice;
class SoundBuffer;
}  // namespace Platform::Audio

namespace TalGui {

// Uncompressed true-colour (type 2) and grey-scale (type 3) TGA, left to right, 8/16/24/32 bits.
class TgaLoader : public ImageLoader {
public:
    explicit TgaLoader(IFileReader* reader);
};

// PCM RIFF WAVE, 8 or 16 bits, mono or stereo.
class WaveLoader : public SoundLoader {
public:
    static constexpr uint32_t kMaxFileBytes = 64u << 20;
    explicit WaveLoader(IFileReader* reader);
};

class Rsc_Image_DX9 : public Rsc_Image {
public:
    Rsc_Image_DX9(Gfx::Device* device, const ImageLoader* loader);
    ~Rsc_Image_DX9() override;

    int32_t width = 0;
    int32_t height = 0;
    bool hasColour = true;
    Gfx::BaseTexture* texture = nullptr;
};

class Rsc_Sound_DX9 : public Rsc_Sound {
public:
    Rsc_Sound_DX9(const SoundLoader* loader, Platform::Audio::SoundDevice* sound);
    ~Rsc_Sound_DX9() override;
    bool UpdateStatus() override;
    void Play(bool loop) override;
    void Stop() override;
    void SetPosition(float seconds) override;
    void SetVolume(float volume) override;

    Platform::Audio::SoundBuffer* buffer = nullptr;
    uint32_t bytesPerSecond = 0;
    uint32_t sampleRate = 0;
    uint32_t blockAlign = 0;
};

// Hundredths of a decibel for a linear volume: floor(1000 log10(v^2)), -10000 below 1e-6.
int32_t VolumeToHundredthsDb(float volume, float* stored);

// A TGA file image of an uncompressed picture (type 3 for 1-byte pixels, else 2), written top row
// first; pixels in the loader's layout (24-bit files are written from 4-byte X8R8G8B8 pixels when
// depth is 24).
std::string BuildTgaImage(int32_t width, int32_t height, int32_t depth, const void* pixels);

}  // namespace TalGui
