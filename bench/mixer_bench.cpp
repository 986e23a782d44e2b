// The software mixer with all 48 voices playing, as a race would keep them: positioned engine loops
// whose pitch and position change every frame, panned tyre loops and 8-bit ambient loops. Each
// iteration is one race frame: the device plays the frame's length, then MixFrame mixes those frames
// and writes them ahead into the output buffer. The counter x_realtime is seconds of sound
// mixed per second of the benchmark thread's processor time (a rate counter divides by that, not by
// wall time).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Platform/audio/Audio.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "sound/WavLoader.h"

namespace {

constexpr uint32_t kFramesPerMix = 960;  // one 50 Hz frame at 48,000 Hz

uint32_t gBenchClock = 1;
uint32_t BenchClock() { return gBenchClock; }

void WriteWav(const std::string& path, const std::string& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
}

bool StartMixer(bool quad) {
    static bool folderReady = false;
    if (!folderReady) {
        const std::string folder = benchsupport::TempFolder();
        if (folder.empty() || chdir(folder.c_str()) != 0) return false;
        std::vector<int16_t> engine(7000);
        for (size_t i = 0; i < engine.size(); ++i)
            engine[i] = static_cast<int16_t>(9000 * std::sin(i * 0.031) + 4000 * std::sin(i * 0.093));
        WriteWav("engine.wav", BuildWavImage(1, 44100, 16, engine.data(), static_cast<uint32_t>(engine.size() * 2)));
        std::vector<uint8_t> noise(5000);
        uint32_t seed = 7;
        for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 52137u + 1) >> 24);
        WriteWav("noise.wav", BuildWavImage(1, 22050, 8, noise.data(), static_cast<uint32_t>(noise.size())));
        folderReady = true;
    }
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    Platform::Audio::NullDeviceConfig config;
    config.keepPlayed = false;
    Platform::Audio::SetNullDeviceConfig(config);
    SetSoundClock(&BenchClock);
    gSoundEnabled = 1;
    gSampleRate = 48000;
    gQuadroOut = quad ? 1 : 0;
    if (!SoundSys::Init() || !SoundSys::RestartOutput()) return false;
    const int32_t engine = SoundSys::LoadSample("engine.wav", 1);
    const int32_t noise = SoundSys::LoadSample("noise.wav", 1);
    const int32_t once = SoundSys::LoadSample("engine.wav", 0);
    if (engine < 0 || noise < 0 || once < 0) return false;
    for (int i = 0; i < kSoundVoiceCount; ++i) {
        const int kind = i % 4;
        const int32_t v = SoundSys::PlaySample(kind == 3 ? noise : engine, 1, kind == 1 ? 1 : 2);
        SoundSys::SetVoiceVolume(v, 0.3f + 0.01f * i);
        SoundSys::SetVoiceRange(v, 30.0f);
        SoundSys::SetVoicePosition(v, std::sin(i * 0.7f) * 20.0f, 0.0f, std::cos(i * 0.7f) * 20.0f);
        if (kind == 1) SoundSys::SetVoiceCornerPan(v, i % 4);
    }
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    SoundSys::SetListener(0, 0, 0, identity);
    SoundSys::MixFrame();
    return true;
}

void BM_MixFrame(benchmark::State& state) {
    const bool quad = state.range(0) == 4;
    if (!StartMixer(quad)) {
        state.SkipWithError("sound system did not start");
        return;
    }
    Platform::Audio::NullSoundDevice* device = Platform::Audio::AsNull(gDirectSound);
    uint64_t frames = 0;
    int step = 0;
    for (auto _ : state) {
        device->AdvanceFrames(kFramesPerMix);
        gBenchClock += 20;
        // Engines change pitch and move every frame, as the race code drives them.
        ++step;
        for (int i = 0; i < kSoundVoiceCount; i += 4) {
            SoundSys::SetVoicePitch(i, 0.8f + 0.2f * std::sin(step * 0.05f + i));
            SoundSys::SetVoicePosition(i, std::sin(step * 0.01f + i) * 20.0f, 0.0f, 10.0f);
        }
        SoundSys::MixFrame();
        frames += kFramesPerMix;
        benchmark::DoNotOptimize(gMixedVoiceCount);
    }
    state.counters["voices"] = gMixedVoiceCount;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
    SoundSys::Reset();
    SoundSys::Shutdown();
    SetSoundClock(nullptr);
}
BENCHMARK(BM_MixFrame)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
