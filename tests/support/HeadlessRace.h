// The headless demo race of the traffic and path-hint tests: the race fixture's set-up, with the level
// script closed after the unload, and a start that steps the simulation until the countdown has
// released the cars.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "RaceFixture.h"
#include "core/RaceState.h"
#include "race/ProfileData.h"
#include "script/LevelScript.h"
#include "shell/FrontEndInterface.h"
#include "shell/SimulationStep.h"

namespace testsupport {

class HeadlessRace : public RaceFixture {
protected:
    static constexpr float kStep = kStepSeconds;

    void AfterUnload() override { gLevelScript.Shutdown(); }

    // Loads the race of the profile's choices with `opponents` computer cars (the profile's laps) and
    // steps the simulation until the countdown has released the cars.
    void StartRace(int32_t opponents) {
        LoadRace(opponents, gFrontEnd->profile->raceOptions[4]);
        if (HasFatalFailure()) return;
        for (float t = 0.0f; gRaceState != kRaceRunning && t < 20.0f; t += kStep) StepSimulation(kStep);
        ASSERT_EQ(gRaceState, kRaceRunning);
    }
};

}  // namespace testsupport
