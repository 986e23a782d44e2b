// Loading the demo race on the loading thread and tearing it down again, on the demo content with the
// null audio back-end: full load, quick reload and its car actions, failed loads and the unload
// after them, the engine sounds by field size, and the hand-over when a load is already running or
// no thread can be started.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "Platform/audio/Audio.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "physics/PhysicsWorld.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "core/CellGrid.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/ConfigIni.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/scenario/LoadedScenario.h"
#include "WorldProbes.h"
#include "LogCapture.h"

namespace {

using namespace std::chrono_literals;

// The loading thread's clock: time moves only when something sleeps, so the padding to the minimum
// durations is seen exactly and costs no real time. A held clock keeps the loading thread in its
// padding until released.
std::atomic<uint32_t> gFakeNow{0};
// Milliseconds slept through the clock off the main thread. The main thread's own sleeps move
// gFakeNow but are left out here, so the sum can be compared with a minimum duration.
std::atomic<uint32_t> gPadded{0};
std::atomic<bool> gHold{false};
std::thread::id gMainThread;

uint32_t FakeNow() { return gFakeNow.load(); }
// While gHold is set, a thread other than the main one waits here before it adds anything, so it
// moves neither gPadded nor the time until the release. The main thread is exempt and can clear
// the hold.
void FakeSleep(uint32_t ms) {
    while (gHold.load() && std::this_thread::get_id() != gMainThread) std::this_thread::sleep_for(1ms);
    if (std::this_thread::get_id() != gMainThread) gPadded += ms;
    gFakeNow += ms;
    std::this_thread::sleep_for(200us);
}

// The demo content is written once and shared by all tests of the suite, so a test that moves
// files has to put them back. The sound system, front end and fake clock are set up anew for each
// test.
class RaceLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        ASSERT_TRUE(testsupport::WriteDemoContent(dir_->path()));
        std::filesystem::copy(dir_->file("Scenarios/DemoTown"), dir_->file("Scenarios/OtherTown"),
                              std::filesystem::copy_options::recursive);
        // A variant's files are named after its scenario.
        std::vector<std::filesystem::path> named;
        // Paths are collected first and renamed afterwards, because a directory iterator may or
        // may not notice entries that change while it runs.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_->file("Scenarios/OtherTown")))
            if (e.path().filename().string().rfind("DemoTown", 0) == 0) named.push_back(e.path());
        // Dropping the eight letters of "DemoTown" keeps the rest of the name: "DemoTown.x"
        // becomes "OtherTown.x".
        for (const auto& p : named)
            std::filesystem::rename(p, p.parent_path() / ("OtherTown" + p.filename().string().substr(8)));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_->path());
        RestoreBuiltInSettings();
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        ASSERT_TRUE(SoundSys::Init());
        gMainThread = std::this_thread::get_id();
        gFakeNow = 0;
        gPadded = 0;
        gHold = false;
        // Only now and sleep are replaced. The default spawn stays, so loads run on a real thread
        // while their durations are counted in fake time.
        gLoadingClock = DefaultLoadingClock();
        gLoadingClock.now = FakeNow;
        gLoadingClock.sleep = FakeSleep;
        gFrontEnd = new FE_Interface();
        RaceData& d = *gFrontEnd->raceData;
        d.trackName = "DemoTown";
        d.numCars = 1;
        d.raceMode = 1;
        for (int i = 0; i < kRaceDataDrivers; ++i) d.drivers[i].carRow = 1;
        gSurfaceKind = 0;
    }

    void TearDown() override {
        // The hold goes first: a loading thread still waiting in FakeSleep would keep gLoadingBusy
        // set, and WaitForLoad would run into its time limit.
        gHold = false;
        WaitForLoad();
        WaitAndUnloadRace(false);
        delete gFrontEnd;
        gFrontEnd = nullptr;
        SoundSys::Shutdown();
        gLoadingClock = DefaultLoadingClock();
        RestoreBuiltInSettings();
        cwd_.reset();
    }

    // Polls the busy flag for up to 30000 steps of at least 1 ms, about half a minute. It sleeps
    // in real time, not through FakeSleep, so waiting leaves the fake clock alone. The thread is
    // closed only once the flag has dropped; on a timeout the assertion returns first.
    static void WaitForLoad() {
        for (int i = 0; i < 30000 && gLoadingBusy.load(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(gLoadingBusy.load(), 0) << "the load never ended";
        CloseLoadingThread();
    }

    // What the loading screen does: start the race, then wait for the thread like the frame driver.
    bool Start() {
        // Cleared so that the sum covers this load alone. The result is that of StartRace: true
        // for a quick reload, false for a full load.
        gPadded = 0;
        const bool quick = gFrontEnd->StartRace();
        WaitForLoad();
        return quick;
    }

    RaceData& Data() { return *gFrontEnd->raceData; }

    // The unloaded state is a null hull, -1 for a sound and "nix" as the scenario name. The loop
    // walks the whole of gCars, since gNumCars is 0 by now and would leave no car to check.
    static void ExpectNothingLoaded() {
        EXPECT_EQ(CountLoadedModels(), 0);
        EXPECT_EQ(gPhysicsWorld, nullptr);
        EXPECT_EQ(gNumCars, 0);
        EXPECT_EQ(gScenarioLoaded[0], 0);
        EXPECT_STREQ(gScenarioName, "nix");
        EXPECT_EQ(gCellGrid.capacity, 0);
        EXPECT_EQ(gRaceReady.load(), 0);
        EXPECT_EQ(gRaceUnloaded.load(), 1);
        for (const AutoStruct& car : gCars) {
            EXPECT_EQ(car.hull, nullptr);
            EXPECT_EQ(car.sound.hornSample, -1);
        }
    }

    static testsupport::TempDir* dir_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

testsupport::TempDir* RaceLoading::dir_ = nullptr;

TEST_F(RaceLoading, FullLoadOfTheDemoRaceAndItsUnload) {
    EXPECT_FALSE(Start());
    EXPECT_EQ(gLoadingFailed.load(), 0);
    EXPECT_EQ(gRaceReady.load(), 1);
    EXPECT_EQ(gRaceUnloaded.load(), 0);
    // Loading work costs no fake time, so the whole minimum has to come from padding and the sum
    // must equal it exactly.
    EXPECT_EQ(gPadded.load(), kFullLoadMinMs) << "a full load stays on screen for four seconds";
    EXPECT_STREQ(gScenarioName, "DemoTown");
    EXPECT_EQ(gScenarioLoaded[0], 1);
    ASSERT_EQ(gNumCars, 1);
    const AutoStruct& car = gCars[0];
    EXPECT_STREQ(car.carData.folderName, "Demo");
    ASSERT_NE(car.hull, nullptr);
    EXPECT_GE(car.body.registryIndex, 0) << "the car's body is in the physics world";
    // A lone car gets the recorded engine with its A and B sample sets, so the single engineSample
    // used in larger fields stays -1.
    EXPECT_GE(car.sound.engineSamplesA[2], 0);
    EXPECT_GE(car.sound.engineSamplesB[0], 0);
    EXPECT_GE(car.sound.hornSample, 0);
    EXPECT_GE(car.sound.engineVoicesA[0], 0);
    EXPECT_GE(car.sound.windVoice, 0);
    EXPECT_EQ(car.sound.engineSample, -1);
    EXPECT_GE(gSurfaceSounds[0], 0);
    EXPECT_GE(gRaceSamples[26], 0);
    EXPECT_EQ(gRaceSamples[20], -1) << "three entries are filled elsewhere";
    EXPECT_EQ(gCountdownSamples[0], gCountdownSamples[4]);
    EXPECT_EQ(gCellGrid.capacity, 368 + 24) << "the fixed entries and the demo street list's 24 traffic cars";
    EXPECT_EQ(gTextureSizeLimit, kDefaultTextureSizeLimit);

    WaitAndUnloadRace(false);
    ExpectNothingLoaded();
    EXPECT_EQ(gSurfaceSounds[0], -1);
    EXPECT_EQ(gSoundBankCount, 0);
}

TEST_F(RaceLoading, SnowLeavesTheAsphaltRollingSoundOut) {
    gSurfaceKind = 3;
    Start();
    EXPECT_EQ(gSurfaceSounds[0], -1);
    EXPECT_GE(gSurfaceSounds[1], 0);
}

// One full load with two cars, then a chain of quick reloads. Each step is compared with what the
// step before left behind, so the order of the table matters: paint 4 is a change in the second
// row but not in the third, where only the player's chosen paint differs.
TEST_F(RaceLoading, QuickReloadKeepsTheScenarioAndReloadsOnlyChangedCars) {
    Data().numCars = 2;
    const uint32_t savedChoice = gCarChoice[0];
    gCarChoice[0] = 0;
    ASSERT_FALSE(Start());
    ASSERT_EQ(gLoadingFailed.load(), 0);

    const struct {
        const char* what;
        const char* track;
        int32_t numCars;
        int32_t paint0;
        uint32_t chosenPaint;  // the player's paint from the car view (the player drives car 0)
        int32_t actions[3];
    } steps[] = {
        {"same cars, other letter case", "DEMOTOWN", 2, 0, 0, {kReloadKeep, kReloadKeep, kReloadKeep}},
        {"first car repainted", "DemoTown", 2, 4, 0, {kReloadCar, kReloadKeep, kReloadKeep}},
        {"the player chose another paint", "DemoTown", 2, 4, 0x2040C0, {kReloadCar, kReloadKeep, kReloadKeep}},
        {"and keeps it", "DemoTown", 2, 4, 0x2040C0, {kReloadKeep, kReloadKeep, kReloadKeep}},
        {"one car more", "DemoTown", 3, 4, 0x2040C0, {kReloadKeep, kReloadKeep, kReloadNew}},
        {"back to one car", "DemoTown", 1, 4, 0x2040C0, {kReloadKeep, kReloadRemove, kReloadRemove}},
    };
    ASSERT_EQ(gPlayerCar, 0);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Taken before the reload: a kept car must still have this very hull afterwards, which
        // shows that it was not loaded again.
        CollBase* keptHull = gCars[0].hull;
        Data().trackName = s.track;
        Data().numCars = s.numCars;
        Data().drivers[0].driverValue = s.paint0;
        gCarChoice[0] = s.chosenPaint;
        gFrontEnd->dialogResult = 0;
        EXPECT_TRUE(Start());
        EXPECT_EQ(gLoadingFailed.load(), 0);
        EXPECT_EQ(gRaceReady.load(), 1);
        EXPECT_EQ(gPadded.load(), kQuickReloadMinMs) << "a quick reload takes one second, even with nothing to do";
        EXPECT_EQ(gFrontEnd->dialogResult, 2) << "the main thread completes the restart";
        EXPECT_EQ(gNumCars, s.numCars);
        // All three slots are checked whatever the field size. Car 2 reads kReloadKeep while there
        // are two cars, kReloadNew when the field grows to three, and kReloadRemove together with
        // car 1 when it shrinks to one.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gRaceInfo.Grid[i].ReloadAction, s.actions[i]) << "car " << i;
        if (s.actions[0] == kReloadKeep) EXPECT_EQ(gCars[0].hull, keptHull);
        for (int i = 0; i < 3; ++i) {
            if (s.actions[i] == kReloadRemove) EXPECT_EQ(gCars[i].hull, nullptr);
            if (s.actions[i] == kReloadNew || s.actions[i] == kReloadCar) EXPECT_GE(gCars[i].sound.hornSample, 0);
        }
        EXPECT_EQ(gCarPaintChoice, s.chosenPaint) << "the cars were loaded with the chosen paint";
    }
    gCarChoice[0] = savedChoice;
}

TEST_F(RaceLoading, AnotherScenarioUnloadsFirst) {
    ASSERT_FALSE(Start());
    Data().trackName = "OtherTown";
    EXPECT_FALSE(Start());
    EXPECT_EQ(gLoadingFailed.load(), 0);
    EXPECT_STREQ(gScenarioName, "OtherTown");
    EXPECT_EQ(gNumCars, 1);
    EXPECT_EQ(gPadded.load(), kFullLoadMinMs);
}

// Each case sets both the track and the car row, so nothing carries over from the one before: row
// 9 in the fourth case is back to 1 in the fifth.
TEST_F(RaceLoading, FailedLoadsLeaveNothingAndUnloadTwice) {
    const struct {
        const char* what;
        const char* track;
        int32_t car;
        const char* hideFolder;
        const char* logged;  // the file or folder the log names, with the reason
    } cases[] = {
        {"missing scenario", "NoSuchTown", 1, nullptr, "Scenarios\\NoSuchTown\\V1: scenario folder missing"},
        {"scenario outside the data", "..\\DemoTown", 1, nullptr, "scenario folder missing (or its name is refused)"},
        {"road network removed", "DemoTown", 1, "Scenarios/DemoTown/V1/Tracks/Roads.net",
         "Tracks\\Roads.net: road network missing or unreadable"},
        {"car not in the car table", "DemoTown", 9, nullptr, "model 9 has no usable row in the car tables"},
        {"car folder missing", "DemoTown", 1, "Autos/Demo", "Autos\\Demo: car folder missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string hidden = c.hideFolder ? dir_->file(c.hideFolder) : std::string();
        // The file or folder is moved aside only while the load runs and is put back before the
        // first check, so later cases find the demo content whole.
        if (c.hideFolder) std::filesystem::rename(hidden, hidden + ".away");
        testsupport::LogCapture log;
        Data().trackName = c.track;
        Data().drivers[0].carRow = c.car;
        Start();
        if (c.hideFolder) std::filesystem::rename(hidden + ".away", hidden);
        EXPECT_EQ(gLoadingFailed.load(), 1);
        EXPECT_EQ(gRaceReady.load(), 0);
        const std::vector<std::string> lines = log.Lines();
        const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("[error]") == 0 && l.find(c.logged) != std::string::npos;
        });
        EXPECT_TRUE(named) << "no error line with \"" << c.logged << "\"";
        // What the frame driver does after a failed load, and once more as the menus would.
        WaitAndUnloadRace(false);
        WaitAndUnloadRace(false);
        ExpectNothingLoaded();
    }
}

// With fewer than three cars each one gets the recorded engine; from three on only the player
// does. For {3, 1} car 1 has the sample sets and cars 0 and 2 the single engineSample. For {0, 0}
// one car is loaded, with the recorded engine.
TEST_F(RaceLoading, FieldSizeDecidesWhoGetsTheRecordedEngine) {
    const struct {
        int32_t numCars, player;
    } cases[] = {{0, 0}, {2, 1}, {3, 1}};
    for (const auto& c : cases) {
        Data().numCars = c.numCars;
        Data().playerIndex = c.player;
        Start();
        ASSERT_EQ(gLoadingFailed.load(), 0);
        const int32_t loaded = c.numCars < 1 ? 1 : c.numCars;
        ASSERT_EQ(gNumCars, loaded) << "a race without cars still loads one";
        for (int32_t i = 0; i < loaded; ++i) {
            const bool recorded = loaded < 3 || i == c.player;
            EXPECT_EQ(gCars[i].sound.engineSamplesA[0] >= 0, recorded) << c.numCars << " cars, car " << i;
            EXPECT_EQ(gCars[i].sound.engineSample >= 0, !recorded) << c.numCars << " cars, car " << i;
        }
        // Without this unload the next case would find the same scenario loaded and run as a quick
        // reload.
        WaitAndUnloadRace(false);
    }
}

TEST_F(RaceLoading, StartingWhileALoadRunsWaitsForIt) {
    // Set before the start, so the loading thread cannot finish its padding and the busy flag is
    // still 1 at the check below.
    gHold = true;
    gFrontEnd->StartRace();
    ASSERT_EQ(gLoadingBusy.load(), 1);
    std::atomic<bool> started{false};
    // The second start needs its own thread: it blocks until the first load is over, and that load
    // waits for gHold, which the main thread clears further down.
    std::thread second([&] {
        StartLoadingThread(true);
        started = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(started.load()) << "a second load began while the first ran";
    gHold = false;
    // The join only means that the second load was started; WaitForLoad then waits for that load
    // to end.
    second.join();
    WaitForLoad();
    EXPECT_EQ(gLoadingFailed.load(), 0);
    EXPECT_EQ(gRaceReady.load(), 1);
    EXPECT_EQ(gFrontEnd->dialogResult, 2) << "the quick reload ran after the full load";
}

// A start without a thread ends as a failed load at once; the next frame reports it like any failed
// load, exactly once, also when an earlier load end has already been reported.
TEST_F(RaceLoading, ThreadThatCannotStartLeavesNoBusyFlagAndIsReportedOnce) {
    gLoadingClock.spawn = [](void (*)(bool), bool) { return false; };
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The list holds raw pointers, so they are deleted before the clear. From an empty list,
        // the count below belongs to this attempt alone.
        for (FE_Notification* n : gFrontEnd->notifications) delete n;
        gFrontEnd->notifications.clear();
        EXPECT_FALSE(gFrontEnd->StartRace());
        EXPECT_EQ(gLoadingBusy.load(), 0);
        EXPECT_EQ(gLoadingFailed.load(), 1);
        EXPECT_FALSE(LoadingThreadOpen());
        EXPECT_EQ(gRaceUnloaded.load(), 1) << "nothing was loaded";
        EXPECT_TRUE(gFrontEnd->notifications.empty()) << "the frame reports the failure, not the start";
        // Three frames rather than one, so a failure reported again on a later frame would be
        // counted.
        for (int frame = 0; frame < 3; ++frame) RunGameFrame();
        int badDisc = 0;
        for (FE_Notification* n : gFrontEnd->notifications) badDisc += n->name == "BadDisc";
        EXPECT_EQ(badDisc, 1) << "attempt " << attempt;
    }
    for (FE_Notification* n : gFrontEnd->notifications) delete n;
    gFrontEnd->notifications.clear();
}

// Levels of 0 and below give 512, and levels from 2 up give 8192; -1 and 1000 check the values far
// outside.
TEST(TextureSizeLimit, ByTextureResolution) {
    const struct {
        int32_t level, limit;
    } cases[] = {{-1, 512}, {0, 512}, {1, 1024}, {2, 8192}, {3, 8192}, {1000, 8192}};
    for (const auto& c : cases) EXPECT_EQ(TextureSizeLimitFor(c.level), c.limit) << c.level;
}

}  // namespace
