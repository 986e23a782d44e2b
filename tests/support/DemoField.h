// The demo town's race as the headless race tests start it: a field of saloons and vans in turn over
// one lap, loaded on the loading thread and taken by the first game frame, the level script's camera
// tour skipped and the player's car driven by the computer. The renderer, the sound and the front end
// must be up; the caller sets the clocks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "Platform/win/Time.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceData.h"
#include "scene/RaceViews.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "render/Renderer.h"
#include "shell/LoadingThreads.h"

namespace testsupport {

inline ::testing::AssertionResult LoadDemoFieldAndTakeRace(int32_t cars) {
    RaceData& d = *gFrontEnd->raceData;
    d.trackName = "DemoTown";
    d.numCars = cars;
    d.laps = 1;
    for (int32_t i = 0; i < cars; ++i) {
        d.drivers[i].carRow = 1 + i % 2;
        d.drivers[i].gridPosition = i + 1;
    }
    gFrontEnd->StartRace();
    // Waiting for the load reads the wall clock only to give up on a load that never ends.
    constexpr uint32_t kLoadDeadlineMs = 60000;
    const uint32_t start = Platform::GetMilliseconds();
    // The thread goes idle a moment before it marks the race ready.
    auto ended = [] { return !gLoadingBusy.load() && (gRaceReady.load() || gLoadingFailed.load()); };
    while (!ended() && Platform::GetMilliseconds() - start < kLoadDeadlineMs) Platform::SleepMs(1);
    if (!ended()) return ::testing::AssertionFailure() << "the load never ended";
    if (gLoadingFailed.load()) return ::testing::AssertionFailure() << "the load failed";
    if (gNumCars != cars) return ::testing::AssertionFailure() << gNumCars << " cars loaded, not " << cars;
    RunGameFrame();  // takes the loaded race
    SkipScriptCamera();  // the demo script's camera tour: the countdown starts at once
    gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
