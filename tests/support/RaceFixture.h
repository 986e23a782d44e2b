// A race of the demo content run headless in the test program: the null graphics and sound devices, the
// demo content written into a private folder made current, the renderer, the sound system and the
// front end set up as the game sets them up, and everything taken down again after the test, so that
// the next test starts from the state a program starts with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "core/RaceState.h"
#include "frontend/Profiles.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"

namespace testsupport {

class RaceFixture : public ::testing::Test {
protected:
    // How long a load or a wait for the race may take: generous, since a sanitizer build on a loaded
    // machine is slow; a test that needs it has failed anyway.
    static constexpr uint32_t kDeadlineMs = 120000;
    // The simulation step the tests run the race with.
    static constexpr float kStepSeconds = 1.0f / 60.0f;

    void SetUp() override {
        // Every test draws its field, its traffic, its race and its crashes from the generators' state
        // at program start, so that no test depends on the tests before it or on how often it is
        // repeated.
        SetRandomState(kProgramStartRandomState);
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        data_ = std::make_unique<TempDir>();
        ASSERT_TRUE(WriteDemoContent(data_->path()));
        cwd_ = std::make_unique<ScopedCwd>(data_->path());
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gQuitRequested = 0;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        ASSERT_TRUE(SoundSys::Init());
        gFrontEnd = new FE_Interface();
        gLoadingClock = DefaultLoadingClock();
        gLoadingClock.padMinimum = false;  // the loading screen's minimum time is not what is tested
        gFrameDriverCalls = DefaultFrameDriverCalls();
    }

    void TearDown() override {
        WaitAndUnloadRace(false);
        CloseLoadingThread();
        AfterUnload();
        // The ended race's state, which the next race's set-up would clear, does not reach the other
        // tests of this program.
        gRaceFinished = 0;
        gRaceState = 0;
        for (AutoStruct& car : gCars) car.body.carFlags = 0;
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gLoadingClock = DefaultLoadingClock();
        delete gFrontEnd;
        gFrontEnd = nullptr;
        SoundSys::Shutdown();
        ShutdownRenderer();
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        RestoreBuiltInSettings();
        cwd_.reset();
    }

    // What a test program takes down once the race is unloaded, before the rest.
    virtual void AfterUnload() {}

    // Main-loop passes until the condition holds; false when the deadline passed first.
    template <typename Condition>
    bool PassUntil(Condition done) {
        const uint32_t start = Platform::GetMilliseconds();
        while (!done()) {
            if (Platform::GetMilliseconds() - start > kDeadlineMs) return false;
            gFrontEnd->RunPass(lastTick_);
            Platform::SleepMs(1);
        }
        return true;
    }

    // Builds the field as the car screen does (the player's car of the row, `opponents` computer cars,
    // `laps` laps; `adjust` changes the race data after that), loads the race on the loading thread while
    // the main loop runs, and lets the first ready frame start it.
    template <typename Adjust>
    void LoadRace(int32_t opponents, int32_t laps, int32_t carRow, Adjust adjust) {
        ProfileData& p = *gFrontEnd->profile;
        p.raceOptions[4] = laps;
        p.raceOptions[5] = opponents;
        gFrontEnd->profileName->text = "Alice";
        RaceData& d = *gFrontEnd->raceData;
        d.playerCarRow = carRow;
        d.BuildField(ProfileFieldChoices());
        adjust(d);
        // The first ready frame starts the race one frame's time after the loader stamped the clock,
        // however long the load took on the wall clock: the passes during the load see a frame clock
        // that steps 16 ms a pass, so the pass that takes the race (the last of the waiting passes, when
        // the load ends while one runs, else the one below) always sees 16 ms.
        const auto clock = gFrameDriverCalls.clock;
        gFrameDriverCalls.clock = [] { return gLastFrameMs + 16; };
        gFrontEnd->StartRace();
        // Until the loading thread is idle, not only until it says the race is ready: it says so just
        // before it ends, and a frame in between would not take the race.
        const bool ended = PassUntil([] { return !gLoadingBusy.load() && (gRaceReady.load() || gLoadingFailed.load()); });
        if (ended && !gLoadingFailed.load() && LoadingThreadOpen()) gFrontEnd->RunPass(lastTick_);
        gFrameDriverCalls.clock = clock;
        ASSERT_TRUE(ended) << "the load never ended";
        ASSERT_FALSE(gLoadingFailed.load());
        ASSERT_FALSE(LoadingThreadOpen()) << "the first ready frame did not take the race";
        ASSERT_EQ(gNumCars, opponents + 1);
        // The tests step the race by 1/60 s: the frame time that the step's parts read (objective timers,
        // particles, swinging parts) is that step too, not the wall clock's time of the last pass.
        gFrameTime = kStepSeconds;
    }
    void LoadRace(int32_t opponents, int32_t laps, int32_t carRow = 1) {
        LoadRace(opponents, laps, carRow, [](RaceData&) {});
    }

    uint32_t lastTick_ = Platform::GetMilliseconds();
    std::unique_ptr<TempDir> data_;
    std::unique_ptr<ScopedCwd> cwd_;
};

}  // namespace testsupport
