// The race runs the same whatever the game's other threads did meanwhile. Its first frame is measured on
// the frame driver's clock alone, whenever the loading thread happened to finish; and which sound voices
// are free (which depends on how far the sound device has played) never moves the race's generator.
// The demo race with twelve computer-driven cars is loaded and run on a fixed frame clock in child
// processes of their own, with the loading thread's own clock reading long before the first frame, just
// before it or a moment after it (a loading thread held up on a busy machine), and with the null sound
// device stalled, in step or far ahead; every car body must end the same, to the bit.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "ChildProcess.h"
#include "DemoField.h"
#include "RaceDigest.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceData.h"
#include "render/Renderer.h"
#include "scene/RaceViews.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "sound/SoundSys.h"

namespace {

constexpr int32_t kCars = 12;
constexpr int kFrames = 900;  // fifteen seconds of race time: the countdown, the start and the first bends
constexpr uint32_t kFrameClockStart = 1000;
constexpr uint32_t kDeviceFramesPerRaceFrame = 800;  // 1/60 s at 48 kHz

// The frame driver's clock: 16, 16 and 18 ms in turn from kFrameClockStart, whatever the wall clock says.
uint32_t gFrameClock = kFrameClockStart;
uint32_t gFrameTurn = 0;
uint32_t FrameClock() { return gFrameClock += 16 + (++gFrameTurn % 3 == 0 ? 2 : 0); }

// What the loading thread's own clock reads, the same at every reading of one run.
uint32_t gLoadingNow = 0;
uint32_t LoadingNow() { return gLoadingNow; }

struct RaceEnd {
    uint64_t digest = 0;  // FNV-1a over the bits of every car body's pose and velocities
    float raceTime = 0.0f;
    float fastest = 0.0f;  // the fastest car's speed at the end
    bool complete = false;  // the run got through to the end
};

class LoadEndClock : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<testsupport::TempDir>();
        ASSERT_TRUE(testsupport::WriteDemoContent(data_->path()));
        cwd_ = std::make_unique<testsupport::ScopedCwd>(data_->path());
    }
    void TearDown() override { cwd_.reset(); }

    // Loads the demo race headless with the loading thread's clock reading `loadingNow` and runs it;
    // the null sound device plays `deviceFrames` output frames after every race frame (none: it stalls).
    static void Run(uint32_t loadingNow, uint32_t deviceFrames, RaceEnd& out) {
        Gfx::NullAdapterConfig config = Gfx::GetNullAdapterConfig();
        config.showsFrames = false;
        Gfx::SetNullAdapterConfig(config);
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        Platform::Audio::NullDeviceConfig sound = Platform::Audio::GetNullDeviceConfig();
        sound.discardsOutput = false;  // a device somebody listens to: what it played comes back
        Platform::Audio::SetNullDeviceConfig(sound);
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        ASSERT_TRUE(SoundSys::Init());
        gFrontEnd = new FE_Interface();
        gLoadingNow = loadingNow;
        gLoadingClock = DefaultLoadingClock();
        gLoadingClock.now = LoadingNow;
        gLoadingClock.padMinimum = false;
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gFrameClock = kFrameClockStart;
        gFrameTurn = 0;
        gFrameDriverCalls.clock = FrameClock;

        ASSERT_TRUE(testsupport::LoadDemoFieldAndTakeRace(kCars));
        Platform::Audio::NullSoundDevice* device = Platform::Audio::AsNull(gDirectSound);
        ASSERT_NE(device, nullptr);
        for (int frame = 0; frame < kFrames; ++frame) {
            RunGameFrame();
            if (deviceFrames > 0) device->AdvanceFrames(deviceFrames);
        }
        out.digest = testsupport::CarBodiesDigest();
        out.raceTime = gRaceTime;
        for (int32_t i = 0; i < gNumCars; ++i) out.fastest = std::max(out.fastest, gCars[i].body.speed);
        out.complete = true;
    }

    // Each race in a process of its own, so that both start from the same state of the program.
    static bool RunInChild(uint32_t loadingNow, uint32_t deviceFrames, RaceEnd& out) {
        std::string bytes;
        const bool ran = testsupport::RunInChildProcess(
            [&](std::string& result) {
                RaceEnd end;
                Run(loadingNow, deviceFrames, end);
                result.assign(reinterpret_cast<const char*>(&end), sizeof end);
                return end.complete;
            },
            bytes);
        if (!ran || bytes.size() != sizeof out) return false;
        std::memcpy(&out, bytes.data(), sizeof out);
        return true;
    }

    std::unique_ptr<testsupport::TempDir> data_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(LoadEndClock, TheRaceDoesNotDependOnWhenTheLoadingThreadFinished) {
    RaceEnd early;
    ASSERT_TRUE(RunInChild(0, kDeviceFramesPerRaceFrame, early));
    EXPECT_GT(early.raceTime, 5.0f) << "the race started";
    EXPECT_GT(early.fastest, 5.0f) << "the cars drove off the grid";

    // Just before the frame clock's first reading, and up to 20 ms after it.
    for (const uint32_t loadingNow : {kFrameClockStart - 10, kFrameClockStart + 20, kFrameClockStart + 30}) {
        SCOPED_TRACE("the loading thread's clock reads " + std::to_string(loadingNow));
        RaceEnd late;
        ASSERT_TRUE(RunInChild(loadingNow, kDeviceFramesPerRaceFrame, late));
        EXPECT_EQ(late.raceTime, early.raceTime);
        EXPECT_EQ(late.digest, early.digest) << "every car body ends the same, to the bit";
    }
}

}  // namespace

namespace {

// Which sound voices are free depends on how far the device has played; the race must not. The same
// race with the sound device stalled (it plays nothing, so no one-shot ends by playing out), playing in
// step, and running far ahead of the race.
TEST_F(LoadEndClock, TheRaceDoesNotDependOnHowFarTheSoundDeviceHasPlayed) {
    RaceEnd inStep;
    ASSERT_TRUE(RunInChild(0, kDeviceFramesPerRaceFrame, inStep));
    EXPECT_GT(inStep.fastest, 5.0f) << "the cars drove off the grid";
    for (const uint32_t deviceFrames : {0u, 8 * kDeviceFramesPerRaceFrame}) {
        SCOPED_TRACE("the device plays " + std::to_string(deviceFrames) + " frames a race frame");
        RaceEnd other;
        ASSERT_TRUE(RunInChild(0, deviceFrames, other));
        EXPECT_EQ(other.raceTime, inStep.raceTime);
        EXPECT_EQ(other.digest, inStep.digest) << "every car body ends the same, to the bit";
    }
}

}  // namespace
