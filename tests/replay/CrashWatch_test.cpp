// The crash watch of the player's car in the demo race, headless: a car fast on the road that stops dead,
// as against a wall, is replayed from its crash camera; the same car put back on the road by a reset
// (from speed to a standstill in one step) prepares no crash replay and the race goes on.
#include <gtest/gtest.h>

#include <algorithm>

#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "core/ReplayState.h"
#include "hud/HudFrame.h"
#include "render/Camera.h"
#include "race/RaceRules.h"
#include "race/replay/Replay.h"
#include "script/StuntCamera.h"
#include "shell/RaceFrame.h"

namespace {

class CrashWatch : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        aiDrivesPlayer_ = true;
    }
    // One race frame without drawing: the simulation step, then the recorder.
    static void RaceFrame() {
        gFrameTime = kStep;
        StepSimulation(kStep);
        RecordReplayFrame();
    }
    // The crash replay as the player sees it, with the race's HUD hidden (Scroll Lock): every frame
    // draws the replay's overlays (the film strips and the panel) and, until the outro, looks from the
    // crash camera's flight, well away from the race's own camera that the recording kept.
    static void PlayCrashReplay() {
        static int32_t overlays = 0, hudShown = 0;
        overlays = hudShown = 0;
        gRaceFrameCalls.drawRaceInfoOverlay = [] { ++overlays, hudShown += gHudVisible ? 1 : 0; };
        gHudVisible = 0;
        int32_t frames = 0, flown = 0, apart = 0;
        for (; gRaceMode == 1 && frames < 3000; ++frames) {
            gFrameTime = kStep;
            const bool outro = gRewindOutro != 0;
            Vec3 eye{};
            Mat3 basis{};
            float zoom = 0.0f, factor = 0.0f;
            ASSERT_TRUE(gReplayFlightHooks.evaluate(gReplayTime - gCrashFlightStart, eye, basis, zoom, factor));
            RunReplayFrame();
            if (outro || gRaceMode != 1) continue;
            ++flown;
            EXPECT_LT(Length(gCameraRecords[0].eye - eye), 1e-3f) << "the flight's eye at " << gReplayTime;
            apart += Length(gCameraRecords[0].eye - RestoredReplaySnapshot().camera.eye) > 30.0f ? 1 : 0;
        }
        EXPECT_EQ(gRaceMode, 0) << "the crash replay ends by itself";
        EXPECT_GT(flown, 50) << "a few seconds of flight";
        EXPECT_GT(apart, flown * 9 / 10) << "the replay looks from the crash camera, not from the race's";
        EXPECT_EQ(overlays, frames);
        EXPECT_EQ(hudShown, frames) << "the replay's strips and panel are drawn over every frame";
        EXPECT_EQ(gHudVisible, 0) << "the race gets its hidden HUD back";
        gHudVisible = 1;
        gRaceFrameCalls = DefaultRaceFrameCalls();
    }
    // A replay that started on its own (a knock in the pack) plays to its end.
    static void PlayAnyReplay() {
        for (int32_t frames = 0; gRaceMode == 1 && frames < 3000; ++frames) {
            gFrameTime = kStep;
            RunReplayFrame();
        }
    }
};

TEST_F(CrashWatch, AStopAgainstAWallIsReplayedAndAResetIsNot) {
    enum class Blow { Wall, Reset };
    const struct {
        const char* what;
        Blow blow;
        bool replayed;
    } cases[] = {
        {"stopped dead against a wall", Blow::Wall, true},
        {"put back on the road by a reset", Blow::Reset, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadRace(3, 1);
        ASSERT_FALSE(HasFatalFailure());
        FinishStuntCamera(false);  // the start's camera tour, which holds rewinds off, is not drawn here
        gGameOption9Set = 1;
        AutoStruct& car = gCars[gPlayerCar];
        for (float t = 0.0f; t < 60.0f && car.body.speed * 3.6f < 90.0f; t += kStep) {
            RaceFrame();
            PlayAnyReplay();
        }
        ASSERT_GE(car.body.speed * 3.6f, 90.0f);
        ASSERT_LT(car.crashTimer, 0.0f);

        if (c.blow == Blow::Wall) {
            car.body.linearVelocity = Vec3{0, 0, 0};
            car.body.worldVelocity = Vec3{0, 0, 0};
        } else {
            // The reset the player asks for (or the off-track rule): a countdown, then the car stands
            // on the road again.
            car.resetTimer = 2.0f;
            car.resetRequest = 1;
            car.resetFlag = 0;
            for (float t = 0.0f; t < 5.0f && car.resetTimer > 0.0f; t += kStep) RaceFrame();
            ASSERT_LE(car.resetTimer, 0.0f) << "the reset never came";
            ASSERT_LT(car.body.speed * 3.6f, 20.0f) << "the reset leaves the car at a standstill";
        }
        // The watch looks for 2.5 s; the replay starts at the first step after a recorded frame.
        bool watched = false;
        for (float t = 0.0f; t < 4.0f && gRaceMode == 0; t += kStep) {
            RaceFrame();
            watched = watched || car.crashTimer >= 0.0f;
        }
        EXPECT_EQ(watched, c.replayed) << "the crash watch started";
        EXPECT_EQ(gRaceMode == 1, c.replayed) << "a replay started";
        if (c.replayed) {
            EXPECT_EQ(gReplayCameraMode, kReplayCamCrashFlight) << "from the crash camera";
            PlayCrashReplay();
        }
        PlayAnyReplay();
        gRaceMode = 0;
        WaitAndUnloadRace(false);
    }
}

}  // namespace
