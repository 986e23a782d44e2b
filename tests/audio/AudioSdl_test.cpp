// The game's output through SDL2's "disk" audio driver, which writes what the device plays to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <SDL.h>

#include "Platform/audio/Audio.h"
#include "TestSupport.h"
#include "shell/ConfigIni.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "sound/WavLoader.h"

namespace Audio = Platform::Audio;

namespace {

size_t NonZeroBytes(const std::string& bytes) {
    size_t n = 0;
    for (char c : bytes) n += c != 0;
    return n;
}

TEST(SdlAudio, GameOutputReachesTheDevice) {
    testsupport::TempDir dir;
    const std::string file = dir.file("out.raw");
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedEnv target("SDL_DISKAUDIOFILE", file.c_str());
    testsupport::ScopedCwd cwd(dir.path());
    RestoreBuiltInSettings();
    Audio::SetBackend(Audio::Backend::Sdl);

    std::vector<int16_t> tone(480);
    for (int i = 0; i < 480; ++i) tone[i] = static_cast<int16_t>((i % 48) < 24 ? 12000 : -12000);
    testsupport::WriteFile(dir.file("Sounds/tone.wav"), BuildWavImage(1, 48000, 16, tone.data(), 960));

    ASSERT_TRUE(SoundSys::Init());
    ASSERT_TRUE(SoundSys::RestartOutput());
    const int32_t s = SoundSys::LoadSample("Sounds\\tone.wav", 1);
    ASSERT_GE(s, 0);
    const int32_t v = SoundSys::PlaySample(s, 1, 1);
    SoundSys::SetVoiceVolume(v, 1.0f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    uint32_t lastPlay = 0;
    bool cursorMoved = false;
    int32_t mixedVoices = 0;
    while (std::chrono::steady_clock::now() < until) {
        SoundSys::MixFrame();
        mixedVoices = std::max(mixedVoices, gMixedVoiceCount);
        uint32_t play = 0, write = 0;
        gSoundOutput->GetCurrentPosition(&play, &write);
        cursorMoved = cursorMoved || (lastPlay != 0 && play != lastPlay);
        lastPlay = play;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_TRUE(cursorMoved);
    EXPECT_EQ(mixedVoices, 1);
    SoundSys::Reset();
    SoundSys::Shutdown();
    RestoreBuiltInSettings();
    Audio::SetBackend(Audio::Backend::Null);

    const std::string written = testsupport::ReadFile(file);
    EXPECT_GT(written.size(), 48000u);  // at least a quarter second of stereo 16-bit output
    EXPECT_GT(NonZeroBytes(written), written.size() / 4);
}

TEST(SdlAudio, DummyDriverOpensAndPlaysABuffer) {
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    Audio::SetBackend(Audio::Backend::Sdl);
    Audio::SoundDevice* device = Audio::CreateSoundDevice();
    Audio::SetBackend(Audio::Backend::Null);
    if (!device) GTEST_SKIP() << "no SDL audio driver: " << SDL_GetError();
    ASSERT_TRUE(device->SetOutputFormat(44100, 4));
    EXPECT_EQ(device->OutputChannels(), 4);
    Audio::BufferDesc desc;
    desc.flags = Audio::kBufferCtrlVolume;
    desc.bufferBytes = 4410 * 2;
    desc.format.channels = 1;
    desc.format.bitsPerSample = 16;
    desc.format.samplesPerSec = 44100;
    desc.format.blockAlign = 2;
    Audio::SoundBuffer* b = device->CreateSoundBuffer(desc);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(0));
    // A tenth of a second of sound ends by itself.
    uint32_t status = Audio::kStatusPlaying;
    for (int i = 0; i < 100 && (status & Audio::kStatusPlaying); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b->GetStatus(&status);
    }
    EXPECT_EQ(status & Audio::kStatusPlaying, 0u);
    b->Release();
    device->Release();
}

}  // namespace
