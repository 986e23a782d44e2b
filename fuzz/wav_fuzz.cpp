// WAV files from the data folder and from script sound images: the three loaders on arbitrary bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/audio/Audio.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "sound/WavLoader.h"

namespace {

std::string gPath;

bool Setup() {
    // libFuzzer reads its corpus relative to the current folder, so the input file gets a path of its own.
    const std::string folder = fuzzsupport::TempFolder();
    if (folder.empty()) std::abort();
    gPath = folder + "/fuzz.wav";
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    Platform::Audio::NullDeviceConfig config;
    config.keepPlayed = false;
    Platform::Audio::SetNullDeviceConfig(config);
    gSoundEnabled = 1;
    return SoundSys::Init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    FILE* f = std::fopen(gPath.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (int32_t kind : {0, 1}) {
        SoundSample entry{};
        if (WavLoader(gPath.c_str(), &entry, kind)) {
            // Every frame of the passes and the guard frame must be readable.
            const int32_t width = entry.is8Bit ? 1 : 2;
            const int32_t copies = kind == 1 ? kWavLoopMinFrames / entry.frameCount + 1 : 1;
            volatile uint8_t sink = static_cast<const uint8_t*>(entry.data)[copies * entry.frameCount * width + width - 1];
            (void)sink;
            std::free(entry.data);
        }
    }
    // Whatever loads is also mixed, panned and positioned, so that odd rates and lengths meet the mixer.
    SoundSys::RestartOutput();
    for (int32_t kind : {0, 1}) {
        const int32_t sample = SoundSys::LoadSample(gPath.c_str(), kind);
        if (sample < 0) continue;
        for (int32_t mode : {1, 2}) {
            const int32_t v = SoundSys::PlaySample(sample, kind, mode);
            SoundSys::SetVoiceVolume(v, 1.0f);
            SoundSys::SetVoicePosition(v, 3.0f, 0.0f, 4.0f);
        }
    }
    Platform::Audio::NullSoundDevice* device = Platform::Audio::AsNull(gDirectSound);
    for (int i = 0; i < 3; ++i) {
        device->AdvanceFrames(700);
        SoundSys::MixFrame();
    }
    SoundSys::Reset();
    if (Platform::Audio::SoundBuffer* b = LoadWavToSoundBuffer(gPath.c_str())) b->Release();
    std::vector<uint8_t> image(data, data + size);
    if (Platform::Audio::SoundBuffer* b = CreateSoundBufferFromRiff(image.data(), static_cast<uint32_t>(image.size())))
        b->Release();
    return 0;
}
