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

// Plays a one-shot buffer and waits (two seconds at most) for it to stop by itself.
bool PlaysToItsEnd(Audio::SoundBuffer* b) {
    if (!b->Play(0)) return false;
    uint32_t status = Audio::kStatusPlaying;
    for (int i = 0; i < 100 && (status & Audio::kStatusPlaying); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b->GetStatus(&status);
    }
    return (status & Audio::kStatusPlaying) == 0;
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
    // A tenth of a second of sound ends by itself.
    EXPECT_TRUE(PlaysToItsEnd(b));
    b->Release();
    device->Release();
}

// A device opened ahead on its own thread is the one the next CreateSoundDevice hands out, at the
// format asked for, and it plays; after it, devices open as before. On the null back-end nothing opens
// ahead.
TEST(SdlAudio, ADeviceOpenedAheadIsTheNextOneCreatedAndPlays) {
    testsupport::TempDir dir;
    const std::string file = dir.file("ahead.raw");
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedEnv target("SDL_DISKAUDIOFILE", file.c_str());
    Audio::SetBackend(Audio::Backend::Sdl);
    Audio::OpenDeviceAhead(22050, 4);
    Audio::SoundDevice* device = Audio::CreateSoundDevice();
    if (!device) {
        Audio::SetBackend(Audio::Backend::Null);
        GTEST_SKIP() << "no SDL disk audio driver: " << SDL_GetError();
    }
    EXPECT_EQ(Audio::AsNull(device), nullptr);
    EXPECT_EQ(device->OutputRate(), 22050u);
    EXPECT_EQ(device->OutputChannels(), 4);
    Audio::BufferDesc desc;
    desc.bufferBytes = 2205 * 2;
    desc.format.channels = 1;
    desc.format.bitsPerSample = 16;
    desc.format.samplesPerSec = 22050;
    desc.format.blockAlign = 2;
    Audio::SoundBuffer* b = device->CreateSoundBuffer(desc);
    ASSERT_NE(b, nullptr);
    void* region = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(b->Lock(0, 0, &region, &bytes, nullptr, nullptr, Audio::kLockEntireBuffer));
    for (uint32_t i = 0; i < bytes / 2; ++i) static_cast<int16_t*>(region)[i] = (i % 50) < 25 ? 9000 : -9000;
    b->Unlock(region, bytes, nullptr, 0);
    EXPECT_TRUE(PlaysToItsEnd(b));
    b->Release();
    device->Release();
    const std::string written = testsupport::ReadFile(file);
    EXPECT_GE(NonZeroBytes(written), 2205u * 2 * 2);  // the tenth of a second on the two front channels

    // Nothing is left ahead: the next device opens now, at the default format.
    Audio::SoundDevice* next = Audio::CreateSoundDevice();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->OutputRate(), 48000u);
    EXPECT_EQ(next->OutputChannels(), 2);
    next->Release();

    Audio::SetBackend(Audio::Backend::Null);
    Audio::OpenDeviceAhead(22050, 4);
    Audio::SoundDevice* null = Audio::CreateSoundDevice();
    EXPECT_NE(Audio::AsNull(null), nullptr);
    null->Release();
}

}  // namespace
