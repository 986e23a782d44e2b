// A single race of the demo content as the menus start it: the field is built from the profile's
// choices and the driver table, the race is loaded on the loading thread, and the real simulation
// step (car physics, AI drivers, race rules) runs it as fast as it goes, with the player's car driven
// by the AI driver. Every car completes its laps, and the results name the player by the profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "frontend/ProfileData.h"
#include "frontend/Profiles.h"
#include "race/CarRace.h"
#include "race/RaceData.h"
#include "race/RaceInfo.h"
#include "race/RaceResults.h"
#include "race/RaceState.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"

namespace {

constexpr uint32_t kDeadlineMs = 20000;
constexpr float kStep = 1.0f / 60.0f;

class DemoRaceField : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        data_ = std::make_unique<testsupport::TempDir>();
        ASSERT_TRUE(testsupport::WriteDemoContent(data_->path()));
        cwd_ = std::make_unique<testsupport::ScopedCwd>(data_->path());
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gQuitRequested = 0;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        ASSERT_TRUE(SoundSys::Init());
        gFrontEnd = new FE_Interface();
        gLoadingClock = DefaultLoadingClock();
        gLoadingClock.padMinimum = false;
    }

    void TearDown() override {
        WaitAndUnloadRace(false);
        CloseLoadingThread();
        gLoadingClock = DefaultLoadingClock();
        delete gFrontEnd;
        gFrontEnd = nullptr;
        SoundSys::Shutdown();
        ShutdownRenderer();
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        RestoreBuiltInSettings();
        cwd_.reset();
    }

    // Builds the field as the car screen does, loads the race and starts it.
    void LoadRace(int32_t opponents, int32_t laps) {
        ProfileData& p = *gFrontEnd->profile;
        p.raceOptions[4] = laps;
        p.raceOptions[5] = opponents;
        gFrontEnd->profileName->text = "Alice";
        RaceData& d = *gFrontEnd->raceData;
        d.playerCarRow = 1;
        d.BuildField(ProfileFieldChoices());
        gFrontEnd->StartRace();
        const uint32_t start = Platform::GetMilliseconds();
        while (!gRaceReady.load()) {
            ASSERT_LT(Platform::GetMilliseconds() - start, kDeadlineMs) << "the load never ended";
            ASSERT_FALSE(gLoadingFailed.load());
            gFrontEnd->RunPass(lastTick_);
            Platform::SleepMs(1);
        }
        gFrontEnd->RunPass(lastTick_);  // the first ready frame starts the race
        ASSERT_EQ(gNumCars, opponents + 1);
    }

    uint32_t lastTick_ = Platform::GetMilliseconds();
    std::unique_ptr<testsupport::TempDir> data_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(DemoRaceField, FourCarsDriveThreeLapsAndTheResultsNameTheDrivers) {
    LoadRace(3, 3);
    EXPECT_EQ(gRaceInfo.TotalLaps, 3);
    gRaceInfo.Controller[gPlayerCar] = kControllerComputer;  // the AI driver drives the player's car

    const int32_t n = gNumCars;
    float longestOffRoad[kRaceMaxCars] = {};
    float offRoad[kRaceMaxCars] = {};
    float t = 0.0f;
    auto allFinished = [&] {
        for (int32_t i = 0; i < n; ++i)
            if (!(gCars[i].body.carFlags & kCarFlagFinished)) return false;
        return true;
    };
    while (!allFinished() && t < 900.0f) {
        StepSimulation(kStep);
        t += kStep;
        for (int32_t i = 0; i < n; ++i) {
            const TrackPosition& tp = gCars[i].trackPosition;
            const bool off = tp.lateral < tp.lowerEdge || tp.lateral > tp.upperEdge;
            offRoad[i] = off ? offRoad[i] + kStep : 0.0f;
            longestOffRoad[i] = std::max(longestOffRoad[i], offRoad[i]);
        }
    }
    ASSERT_TRUE(allFinished()) << "after " << t << " s";

    std::set<int32_t> positions;
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE("car " + std::to_string(i));
        EXPECT_GT(gCarRace[i].Lap, 3);
        EXPECT_GT(gCarRace[i].BestLapTime, 0.0f);
        EXPECT_GT(gCarRace[i].LastLapTime, 0.0f);
        EXPECT_LT(longestOffRoad[i], 10.0f) << "off the road longer than the reset allows";
        positions.insert(gCarRace[i].Position);
    }
    EXPECT_EQ(positions, (std::set<int32_t>{1, 2, 3, 4}));

    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    EXPECT_EQ(d.drivers[0].name, "Alice");
    std::set<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_FALSE(d.drivers[i].timeText.empty()) << i;
        EXPECT_FALSE(d.drivers[i].bestLapText.empty()) << i;
        names.insert(d.drivers[i].name);
        if (i > 0) EXPECT_EQ(d.drivers[i].name, d.GetDriverName(d.drivers[i])) << i;
        if (i > 0) EXPECT_EQ(d.drivers[i].name.rfind("Driver #", 0), std::string::npos) << i;
    }
    EXPECT_EQ(names.size(), 4u) << "four different names";
}

}  // namespace
