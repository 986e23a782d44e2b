// Shared by the benchmarks that run the demo town's race: the front end set up as the menus leave it
// before a race (null sound, the loading screen without its minimum time), the field of saloons and vans,
// and the load on the loading thread.
#pragma once

#include <cstdint>

#include "Platform/audio/Audio.h"
#include "Platform/win/Time.h"
#include "cars/AutoStruct.h"
#include "race/RaceData.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "sound/SoundSys.h"
#include "world/WorldSettings.h"

namespace benchsupport {

// The null sound and the front end with its race data for the demo town; the renderer is the caller's.
inline void OpenDemoFrontEnd() {
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    SoundSys::Init();
    gLoadingClock = DefaultLoadingClock();
    gLoadingClock.padMinimum = false;
    gFrontEnd = new FE_Interface();
    gFrontEnd->raceData->trackName = "DemoTown";
}

// What the setup program writes for a software renderer (no local video memory), as a player gets it:
// the low-end renderer, medium textures, view distance 2 (the game's level 1), grass 4, motion blur.
inline void UseSetupSoftwareSettings() {
    gStartLowEnd = 1;
    gTextureResolution = 1;
    gViewDistance = 1;
    gGrassDetail = 4;
    gMotionBlur = 1;
    gRendererFlags.motionBlur = 1;
}

// Unloads the race and takes down what OpenDemoFrontEnd set up.
inline void CloseDemoFrontEnd() {
    WaitAndUnloadRace(false);
    gFrameDriverCalls = DefaultFrameDriverCalls();
    delete gFrontEnd;
    gFrontEnd = nullptr;
    SoundSys::Shutdown();
    gLoadingClock = DefaultLoadingClock();
}

// A field of `cars` saloons and vans in turn on the grid in car order, three laps against opponents of
// full performance.
inline void SetDemoField(RaceData& d, int32_t cars) {
    d.numCars = cars;
    d.laps = 3;
    d.opponentPerformance = 100;
    for (int32_t i = 0; i < cars; ++i) {
        d.drivers[i].carRow = 1 + i % 2;
        d.drivers[i].gridPosition = i + 1;
    }
}

// Starts the race of the race data and waits for the loading thread; false when the load failed or
// brought fewer cars than asked for.
inline bool LoadDemoRace(int32_t cars) {
    gFrontEnd->StartRace();
    // The thread goes idle a moment before it marks the race ready.
    while (gLoadingBusy.load() || !(gRaceReady.load() || gLoadingFailed.load())) Platform::SleepMs(1);
    return !gLoadingFailed.load() && gNumCars == cars;
}

inline bool AllCarsFinished() {
    for (int32_t i = 0; i < gNumCars; ++i)
        if (!(gCars[i].body.carFlags & kCarFlagFinished)) return false;
    return true;
}

}  // namespace benchsupport
