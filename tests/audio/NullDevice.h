// The null audio device as the tests of the audio layer use it: stereo at 48,000 Hz, every output frame
// kept for the test to look at.
#pragma once

#include "Platform/audio/Audio.h"

namespace audiotest {

// Null when the device could not be made.
inline Platform::Audio::SoundDevice* MakeKeepingNullDevice() {
    namespace Audio = Platform::Audio;
    Audio::SetBackend(Audio::Backend::Null);
    Audio::NullDeviceConfig config;
    config.keepPlayed = true;
    Audio::SetNullDeviceConfig(config);
    Audio::SoundDevice* device = Audio::CreateSoundDevice();
    if (device && !device->SetOutputFormat(48000, 2)) {
        device->Release();
        device = nullptr;
    }
    return device;
}

}  // namespace audiotest
