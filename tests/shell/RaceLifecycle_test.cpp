// A whole race on the demo content, headless: started from code, loaded on the loading thread while
// the main loop runs, started by "LoadReadyRace", driven for a few frames, ended by the race rules
// with "QuitRace", and unloaded; fifty times in a row, so that a leak, a stuck loading thread or a
// handle left open shows up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "gui/Element.h"
#include "physics/PhysicsWorld.h"
#include "race/RaceData.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr int kRaces = 50;
constexpr uint32_t kDeadlineMs = 20000;

std::vector<std::string> gPosted;

void RecordAndPost(const char* name, int32_t value) {
    gPosted.emplace_back(name);
    FE_Interface::PostNotification(name, value);
}

int CountPosted(const char* name) {
    int n = 0;
    for (const std::string& p : gPosted) n += p == name;
    return n;
}

class RaceLifecycle : public ::testing::Test {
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
        gLoadingClock.padMinimum = false;  // the loading screen's minimum time is not what is tested
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gFrameDriverCalls.postNotification = RecordAndPost;
        gFrameDriverCalls.postBadDisc = [] {
            gPosted.emplace_back("BadDisc");
            PostBadDisc();
        };
        gPosted.clear();
    }

    void TearDown() override {
        WaitAndUnloadRace(false);
        CloseLoadingThread();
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

    uint32_t lastTick_ = Platform::GetMilliseconds();
    std::unique_ptr<testsupport::TempDir> data_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(RaceLifecycle, FiftyRacesLoadRunEndAndUnload) {
    RaceData& d = *gFrontEnd->raceData;
    d.trackName = "DemoTown";
    d.raceMode = 1;
    d.numCars = 2;
    for (int i = 0; i < kRaceDataDrivers; ++i) d.drivers[i].carRow = 1;

    for (int race = 0; race < kRaces; ++race) {
        SCOPED_TRACE("race " + std::to_string(race));
        gPosted.clear();
        EXPECT_FALSE(gFrontEnd->StartRace()) << "an unloaded race always takes the full load";

        ASSERT_TRUE(PassUntil([] { return CountPosted("LoadReadyRace") > 0; })) << "the load never ended";
        EXPECT_FALSE(gLoadingBusy.load());
        EXPECT_FALSE(gLoadingFailed.load());
        EXPECT_FALSE(LoadingThreadOpen()) << "the first ready frame closes the thread";
        EXPECT_STREQ(gScenarioName, "DemoTown");
        EXPECT_EQ(gNumCars, 2);
        ASSERT_NE(gPhysicsWorld, nullptr);

        // The race runs: frames advance the clocks and nothing freezes it.
        const float clockBefore = gRaceClockUnscaled;
        for (int frame = 0; frame < 5; ++frame) gFrontEnd->RunPass(lastTick_);
        EXPECT_GT(gRaceClockUnscaled, clockBefore);
        EXPECT_FALSE(gFrontEnd->frozenByDialog);

        // The race is in its finish phase (the countdown and laps take too many frames here), and the
        // script's exit time of 0 s ends it at the next step.
        gCars[gPlayerCar].body.carFlags |= kCarFlagFinished;
        gRaceState = kRaceFinishPhase;
        gEngineExitTime = 0.0f;
        ASSERT_TRUE(PassUntil([] { return CountPosted("QuitRace") > 0 || gQuitRacePosted; }));
        EXPECT_TRUE(gRaceFinished);
        EXPECT_TRUE(gFrontEnd->frozenByDialog) << "the results dialog holds the race";

        // Back to the menus, which unload the race.
        WaitAndUnloadRace(true);
        EXPECT_TRUE(gRaceUnloaded.load());
        EXPECT_FALSE(gRaceReady.load());
        EXPECT_EQ(gNumCars, 0);
        EXPECT_EQ(gPhysicsWorld, nullptr);
        EXPECT_EQ(CountLoadedModels(), 0);
        EXPECT_EQ(CountPosted("LoadReadyRace"), 1);
        EXPECT_EQ(CountPosted("BadDisc"), 0);

        // Frames after the unload run nothing and post nothing.
        const size_t posted = gPosted.size();
        for (int frame = 0; frame < 3; ++frame) gFrontEnd->RunPass(lastTick_);
        EXPECT_EQ(gPosted.size(), posted);

        // The menus come back: the dialogs of the ended race are closed.
        while (TalGui::Element* child = gFrontEnd->root->lastChild) child->Kill();
        gFrontEnd->RunPass(lastTick_);
        gFrontEnd->frozenByDialog = 0;
    }
}

// A race whose scenario is missing fails on the loading thread: "BadDisc" once, everything loaded so
// far unloaded, and the next start loads the demo race normally.
TEST_F(RaceLifecycle, FailedLoadReportsOnceAndTheNextRaceLoads) {
    RaceData& d = *gFrontEnd->raceData;
    d.raceMode = 1;
    d.numCars = 1;
    for (int i = 0; i < kRaceDataDrivers; ++i) d.drivers[i].carRow = 1;

    d.trackName = "NoSuchTown";
    gFrontEnd->StartRace();
    ASSERT_TRUE(PassUntil([] { return CountPosted("BadDisc") > 0 || CountPosted("LoadReadyRace") > 0; }));
    for (int frame = 0; frame < 5; ++frame) gFrontEnd->RunPass(lastTick_);
    EXPECT_EQ(CountPosted("BadDisc"), 1);
    EXPECT_EQ(CountPosted("LoadReadyRace"), 0);
    EXPECT_TRUE(gRaceUnloaded.load());
    EXPECT_FALSE(gRaceReady.load());
    EXPECT_EQ(gPhysicsWorld, nullptr);
    EXPECT_EQ(CountLoadedModels(), 0);

    while (TalGui::Element* child = gFrontEnd->root->lastChild) child->Kill();
    gFrontEnd->RunPass(lastTick_);
    gPosted.clear();
    d.trackName = "DemoTown";
    gFrontEnd->StartRace();
    ASSERT_TRUE(PassUntil([] { return CountPosted("LoadReadyRace") > 0; }));
    EXPECT_EQ(CountPosted("BadDisc"), 0);
    EXPECT_TRUE(gRaceReady.load());
}

}  // namespace
