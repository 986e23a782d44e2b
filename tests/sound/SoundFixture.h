// A sound system on the null audio device with a clock the test moves, in a fresh program folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/audio/Audio.h"
#include "TestSupport.h"
#include "core/ReplayState.h"
#include "shell/ConfigIni.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "sound/WavLoader.h"

namespace soundtest {

inline uint32_t gClock = 1000;
inline uint32_t TestClock() { return gClock; }

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RestoreBuiltInSettings();
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        Platform::Audio::NullDeviceConfig config;
        config.keepPlayed = true;
        Platform::Audio::SetNullDeviceConfig(config);
        gClock = 1000;
        SetSoundClock(&TestClock);
        gRewindAvailable = 0;
        gRaceMode = 0;
        gGameTime = 0.0f;
        cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    }

    void TearDown() override {
        SoundSys::Reset();
        SoundSys::Shutdown();
        SetSoundClock(nullptr);
        RestoreBuiltInSettings();
        cwd_.reset();
    }

    // Init and the race start, then the first mix, which only takes the play cursor.
    void Start(bool quad = false) {
        gQuadroOut = quad ? 1 : 0;
        ASSERT_TRUE(SoundSys::Init());
        ASSERT_TRUE(SoundSys::RestartOutput());
        SoundSys::MixFrame();
    }

    Platform::Audio::NullSoundDevice* Device() { return Platform::Audio::AsNull(gDirectSound); }
    int Channels() const { return gQuadroOut ? 4 : 2; }

    // The device plays `frames` frames, the clock moves with them, then the game mixes the frames the
    // device played since the last mix and writes them ahead of it.
    void Mix(uint32_t frames) {
        const int32_t before = gLastPlayFrame;
        Device()->AdvanceFrames(frames);
        gClock += frames * 1000 / 48000;
        SoundSys::MixFrame();
        int32_t n = gLastPlayFrame - before;
        if (n < 0) n += kSoundOutputFrames;
        n = std::min(n, kSoundMixFrames);
        blockStart_ = PlayedFrames() - n + gMixAhead + gWriteLead;
    }

    // Output frames the device has played so far (from its start, the play cursor unwrapped).
    int PlayedFrames() { return static_cast<int>(Device()->Played().size() / Channels()); }

    // Output frame `frame` of channel c as the device played it (playing on as far as needed).
    int16_t Out(int frame, int c) {
        const size_t need = static_cast<size_t>(frame + 1) * Channels();
        const auto& played = Device()->Played();
        if (played.size() < need) Device()->AdvanceFrames(static_cast<uint32_t>((need - played.size()) / Channels()));
        return Device()->Played()[static_cast<size_t>(frame) * Channels() + c];
    }

    // The output frame where the block of the last Mix went: as far ahead of where the device had
    // read at the mix before as the mixer writes (no late block trimmed in between).
    int BlockStart() const { return blockStart_; }

    static std::string Wav16(const std::vector<int16_t>& samples, uint32_t rate = 48000, uint16_t channels = 1) {
        return BuildWavImage(channels, rate, 16, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    }

    // Writes Sounds/<file> and loads it as "Sounds\<file>".
    int32_t LoadSamples(const std::string& file, const std::vector<int16_t>& samples, int32_t kind,
                        uint32_t rate = 48000) {
        testsupport::WriteFile(dir_.file("Sounds/" + file), Wav16(samples, rate));
        return SoundSys::LoadSample(("Sounds\\" + file).c_str(), kind);
    }

    int blockStart_ = 0;
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

inline const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace soundtest
