// A fixture for tests that run a whole race of the demo content headless: the null graphics and sound
// back-ends, the demo content written to a scratch folder, the front end that starts the race, and the
// race unloaded again at the end. A test sets the profile's race options and calls StartRace.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "frontend/Profiles.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "render/Renderer.h"
#include "script/LevelScript.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"

namespace testsupport {

class HeadlessRace : public ::testing::Test {
protected:
    static constexpr uint32_t kDeadlineMs = 20000;
    static constexpr float kStep = 1.0f / 60.0f;

    void SetUp() override {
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
        gLevelScript.Shutdown();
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

    // Builds the field from the profile's choices as the car screen does, loads the race on the
    // loading thread, starts it and steps the simulation until the countdown has released the cars.
    void StartRace(int32_t opponents) {
        gFrontEnd->profileName->text = "Alice";
        gFrontEnd->profile->raceOptions[5] = opponents;
        RaceData& d = *gFrontEnd->raceData;
        d.playerCarRow = 1;
        d.BuildField(ProfileFieldChoices());
        gFrontEnd->StartRace();
        ASSERT_TRUE(PassUntil([] { return gRaceReady.load() || gLoadingFailed.load(); })) << "the load never ended";
        ASSERT_FALSE(gLoadingFailed.load());
        gFrontEnd->RunPass(lastTick_);  // the first ready frame starts the race
        ASSERT_EQ(gNumCars, opponents + 1);
        gFrameTime = kStep;  // as a frame of the fixed step sets it: the race clock and the AI run on it
        for (float t = 0.0f; gRaceState != kRaceRunning && t < 20.0f; t += kStep) StepSimulation(kStep);
        ASSERT_EQ(gRaceState, kRaceRunning);
    }

    uint32_t lastTick_ = Platform::GetMilliseconds();
    std::unique_ptr<TempDir> data_;
    std::unique_ptr<ScopedCwd> cwd_;
};

}  // namespace testsupport
