// A race of the demo content run headless in the test program: the null graphics and sound devices, the
// demo content written into a private folder made current, the renderer, the sound system and the
// front end set up as the game sets them up, and everything taken down again after the test, so that
// the next test starts from the state a program starts with. Every headless race test of the game
// (the lifecycle, crashes, missions, replay, traffic and race-rule programs) stands on this one fixture.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/input/VirtualInput.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "frontend/Profiles.h"
#include "input/InputDevices.h"
#include "physics/RigidBody.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "render/Renderer.h"
#include "script/LevelScript.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/RaceFrame.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "RandomState.h"

namespace testsupport {

class RaceFixture : public ::testing::Test {
protected:
    // How long a load or a wait for the race may take: generous, since a sanitizer build on a loaded
    // machine is slow; a test that needs it has failed anyway.
    static constexpr uint32_t kDeadlineMs = 120000;
    // The simulation step the tests run the race with.
    static constexpr float kStep = 1.0f / 60.0f;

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
        // A test that ended in a replay or a frame capture leaves the race live before the unload.
        gRaceMode = 0;
        gCaptureMode = 0;
        WaitAndUnloadRace(false);
        CloseLoadingThread();
        // The level script keeps its file buffers from race to race; they go with the test as they go
        // at program exit.
        gLevelScript.Shutdown();
        // The ended race's state, which the next race's set-up would clear, does not reach the other
        // tests of this program.
        gRaceFinished = 0;
        gRaceState = 0;
        for (AutoStruct& car : gCars) car.body.carFlags = 0;
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gRaceFrameCalls = DefaultRaceFrameCalls();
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
        // Until the loading thread is idle and the race ready: it goes idle just before it says the race
        // is ready, and a frame in between would not take the race.
        const bool ended = PassUntil([] { return !gLoadingBusy.load() && (gRaceReady.load() || gLoadingFailed.load()); });
        if (ended && !gLoadingFailed.load() && LoadingThreadOpen()) gFrontEnd->RunPass(lastTick_);
        gFrameDriverCalls.clock = clock;
        ASSERT_TRUE(ended) << "the load never ended";
        ASSERT_FALSE(gLoadingFailed.load());
        ASSERT_FALSE(LoadingThreadOpen()) << "the first ready frame did not take the race";
        ASSERT_EQ(gNumCars, opponents + 1);
        // The tests step the race by 1/60 s: the frame time that the step's parts read (objective timers,
        // particles, swinging parts) is that step too, not the wall clock's time of the last pass.
        gFrameTime = kStep;
        if (aiDrivesPlayer_) AiDrivesThePlayer();
    }
    void LoadRace(int32_t opponents, int32_t laps, int32_t carRow = 1) {
        LoadRace(opponents, laps, carRow, [](RaceData&) {});
    }

    // Loads the race and steps the simulation until the countdown has released the cars.
    void StartRace(int32_t opponents, int32_t laps, int32_t carRow = 1) {
        LoadRace(opponents, laps, carRow);
        if (HasFatalFailure()) return;
        RunToStart();
    }
    // The same with the profile's laps.
    void StartRace(int32_t opponents) { StartRace(opponents, gFrontEnd->profile->raceOptions[4]); }

    // Steps the loaded race until the countdown has released the cars.
    static void RunToStart() {
        for (float t = 0.0f; gRaceState != kRaceRunning && t < 20.0f; t += kStep) StepSimulation(kStep);
        ASSERT_EQ(gRaceState, kRaceRunning);
    }

    // Steps the simulation for the seconds.
    static void StepFor(float seconds) {
        for (float t = 0.0f; t < seconds; t += kStep) StepSimulation(kStep);
    }

    // The scripted keyboard the game finds at start-up, with the input system started on it (the
    // tests that press keys); StopVirtualKeyboard undoes both.
    static void StartVirtualKeyboard() {
        Platform::VirtualInput::Use(true);
        Platform::VirtualInput::Reset();
        Platform::VirtualInput::AddSystemDevices();
        InitInput();
    }
    static void StopVirtualKeyboard() {
        ReleaseInput();
        Platform::VirtualInput::Reset();
        Platform::VirtualInput::Use(false);
    }

    // The AI driver drives the player's car.
    static void AiDrivesThePlayer() { gRaceInfo.Controller[gPlayerCar] = kControllerComputer; }

    static bool AllCarsFinished() {
        for (int32_t i = 0; i < gNumCars; ++i)
            if (!(gCars[i].body.carFlags & kCarFlagFinished)) return false;
        return true;
    }

    // Puts the body on the start straight at x engine units, level, facing along +x at the speed.
    static void PlaceOnStartStraight(RigidBody& body, float x, float speed) {
        body.position = Vec3{x, body.position.y, 0.0f};
        const Mat3 rows{{0, 0, -1, 0, 1, 0, 1, 0, 0}};  // side, up, forward (+x)
        QuatFromMat3(rows, body.orientation);
        body.linearVelocity = Vec3{speed, 0.0f, 0.0f};
        body.angularVelocity = Vec3{};
        RigidBody::UpdateMatrices(&body);
    }

    // The node of the car's body model by name; -1 when it has none.
    static int32_t NodeNamed(const AutoStruct& car, const char* name) {
        const ModelRecord* m = GetModel(car.bodyModel);
        for (int32_t i = 0; m && i < m->nodeCount; ++i)
            if (std::string(m->nodes[i].name) == name) return i;
        return -1;
    }

    // Runs a chunk in the level script's state; fails with the script's error.
    static ::testing::AssertionResult RunLua(const std::string& code) {
        lua_State* L = gLevelScript.L;
        if (!L) return ::testing::AssertionFailure() << "no level script";
        if (luaL_dostring(L, code.c_str()) == 0) return ::testing::AssertionSuccess();
        const char* error = lua_tostring(L, -1);
        ::testing::AssertionResult failed = ::testing::AssertionFailure() << (error ? error : "?");
        lua_pop(L, 1);
        return failed;
    }
    // The expression's value in the level script as tostring gives it; "<error>" when it fails.
    static std::string LuaText(const std::string& expression) {
        lua_State* L = gLevelScript.L;
        if (!L) return "<error>";
        if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0) {
            lua_pop(L, 1);
            return "<error>";
        }
        std::string v = lua_tostring(L, -1);
        lua_pop(L, 1);
        return v;
    }

    // Set by a test program whose races the AI drives for the player, before it loads one.
    bool aiDrivesPlayer_ = false;
    uint32_t lastTick_ = Platform::GetMilliseconds();
    std::unique_ptr<TempDir> data_;
    std::unique_ptr<ScopedCwd> cwd_;
};

}  // namespace testsupport
