// The crash replay's camera on the demo content, headless: a sudden stop of the player's car starts the
// crash watch, which builds a camera flight beside the crash; the replay plays that flight, and in every
// frame of it the car lies inside the view and the world stands upright. A hit reported by the contact
// handlers starts the watch too; in split screen the rewind control does nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarData.h"
#include "cars/trailers/TrailerUpdate.h"
#include "cars/trailers/Trailers.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/replay/Replay.h"
#include "render/Camera.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "script/StuntCamera.h"
#include "shell/SimulationStep.h"

namespace {

class CrashFlight : public testsupport::RaceFixture {
protected:
    void TearDown() override {
        gRaceMode = 0;
        gRaceInfo.SplitScreen = 0;
        gPlayerControlFlag = 0;
        RaceFixture::TearDown();
        // The recorder forgets the race's traffic and trailers, which the next tests do not have.
        StartReplayRecording();
        FreeRewindBuffer();
    }

    void LoadRace(int32_t opponents, int32_t laps) {
        RaceFixture::LoadRace(opponents, laps);
        if (HasFatalFailure()) return;
        gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
        // The level script's camera tour at the start holds rewinds off; the race views that would
        // play it to its end are not drawn here.
        FinishStuntCamera(false);
    }

    static void RaceFrame() {
        gFrameTime = kStep;
        StepSimulation(kStep);
        RecordReplayFrame();
    }

    // Plays any replay that a knock in the pack started to its end.
    static void FinishAnyReplay() {
        for (int32_t frames = 0; gRaceMode == 1 && frames < 2000; ++frames) {
            gFrameTime = kStep;
            RunReplayFrame();
        }
    }

    // Races until the player's car is fast.
    void DriveFast() {
        for (float t = 0.0f; t < 60.0f && gCars[gPlayerCar].body.speed * 3.6f < 90.0f; t += kStep) {
            RaceFrame();
            FinishAnyReplay();
        }
        ASSERT_GE(gCars[gPlayerCar].body.speed * 3.6f, 90.0f);
    }
};

// Where a point lies in a camera's view: inside when in front and within the four frustum sides.
bool InView(const CameraRecord& c, const Vec3& p) {
    const Vec3 d = p - c.eye;
    const float x = Dot(Mat3Column(c.basis, 0), d), y = Dot(Mat3Column(c.basis, 1), d), z = Dot(Mat3Column(c.basis, 2), d);
    if (!(z > 0.0f)) return false;
    return std::fabs(x / z) <= 0.5f * c.viewWidth / c.projDistance && std::fabs(y / z) <= 0.5f * c.viewHeight / c.projDistance;
}

TEST_F(CrashFlight, ASuddenStopIsReplayedFromAFlightThatKeepsTheCarInViewAndTheWorldUpright) {
    LoadRace(3, 1);
    gGameOption9Set = 1;
    DriveFast();
    if (HasFatalFailure()) return;
    // A sudden stop, as against a wall: the next step measures the car at a standstill.
    AutoStruct& car = gCars[gPlayerCar];
    car.body.linearVelocity = Vec3{0, 0, 0};
    car.body.worldVelocity = Vec3{0, 0, 0};
    const float blow = gGameTime;
    float waited = 0.0f;
    while (gRaceMode == 0 && waited < 5.0f) {
        RaceFrame();
        waited += kStep;
    }
    ASSERT_EQ(gRaceMode, 1) << "the crash was not rewound";
    ASSERT_EQ(gReplayCameraMode, kReplayCamCrashFlight);
    // The flight runs from a second before the blow to the end of the watch, in half-second keys.
    EXPECT_NEAR(gCrashFlightStart, blow - 1.0f, 0.05f);
    EXPECT_GE(gCrashFlightLength, 3.0f);
    // The replay clock starts on the recorded frame at or before the flight's start: at most a recorded
    // frame and a step away.
    EXPECT_NEAR(gReplayTime, gCrashFlightStart, kReplayFrameTime + kStep);

    int32_t checked = 0;
    float lastClock = -1.0f;
    for (int32_t frames = 0; gRaceMode == 1 && gReplayCameraMode == kReplayCamCrashFlight && frames < 2000; ++frames) {
        gFrameTime = kStep;
        const float clock = gReplayTime;
        RunReplayFrame();
        const CameraRecord& view = gCameraRecords[0];
        SetCameraProjection(gCameraRecords[0], nullptr, false);
        // The pose the frame drew: the car as recorded at that clock.
        EXPECT_TRUE(InView(view, car.body.worldPosition)) << "clock " << clock;
        EXPECT_GT(Mat3Column(view.basis, 1).y, 0.5f) << "clock " << clock;
        EXPECT_GE(clock, gCrashFlightStart - 1e-3f);
        EXPECT_LE(clock, gCrashFlightStart + gCrashFlightLength + 1e-3f);
        EXPECT_GE(clock, lastClock);
        lastClock = clock;
        ++checked;
    }
    EXPECT_GT(checked, 150);  // about 3.5 s at 60 frames a second
    FinishAnyReplay();
    EXPECT_EQ(gRaceMode, 0);
    EXPECT_EQ(car.crashTimer, -1.0f);
}

TEST_F(CrashFlight, TheRewindControlRewindsExceptInSplitScreen) {
    LoadRace(1, 1);
    for (int32_t i = 0; i < 120; ++i) RaceFrame();
    gRaceInfo.SplitScreen = 1;
    gPlayerControlFlag = 1;
    for (int32_t i = 0; i < 10 && gRaceMode == 0; ++i) RaceFrame();
    EXPECT_EQ(gRaceMode, 0) << "a rewind started in split screen";
    EXPECT_EQ(gPlayerControlFlag, 0);

    gRaceInfo.SplitScreen = 0;
    gPlayerControlFlag = 1;
    for (int32_t i = 0; i < 10 && gRaceMode == 0; ++i) RaceFrame();
    EXPECT_EQ(gRaceMode, 1) << "the rewind control did nothing on one screen";
    FinishAnyReplay();
}

}  // namespace

namespace {

// A hit the contact handlers record starts the crash watch; its first check drops it when the hits
// scored fewer crash points than "ReplayCrashPoints" asks, else the crash is replayed.
TEST(CrashImpact, TheWatchAHitStartedNeedsEnoughCrashPoints) {
    gNumCars = 1;
    gPlayerCar = 0;
    gRaceMode = 0;
    gGameOption9Set = 1;
    AutoStruct& car = gCars[0];
    car.wheelCount = 4;
    car.body.orientation = Mat3Identity();
    for (int w = 0; w < 4; ++w) car.body.wheels[w].baseOrientation = Quat{0, 0, 0, 1};
    struct Case {
        int32_t points;
        bool replayed;
    } cases[] = {{120, false}, {200, true}};  // against 160
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        StartReplayRecording();
        ResetRewind();
        car.trail.count = 0;
        car.crashTimer = -1.0f;
        auto drive = [] {
            car.body.speed = 50.0f / 3.6f;
            car.body.worldPosition.z += car.body.speed * kReplayFrameTime * 10.0f;
            PushPositionTrail(car.trail, car.body.worldPosition);
            gFrameTime = kReplayFrameTime;
            RecordReplayFrame();
            UpdateRewind();
        };
        for (int i = 0; i < 30; ++i) drive();
        // The contact handlers' record of a hit on a traffic car.
        car.body.drive.crashTimer = 0.0f;
        car.body.drive.crashScore = c.points;
        car.body.drive.crashTime = gGameTime;
        car.body.drive.crashPartner = nullptr;
        drive();
        EXPECT_EQ(car.crashTimer >= 0.0f, c.replayed) << "the first check";
        for (int i = 0; i < 80 && gRaceMode == 0; ++i) drive();
        EXPECT_EQ(gRaceMode == 1, c.replayed);
        if (gRaceMode == 1) {
            EXPECT_EQ(gReplayCameraMode, kReplayCamCrashFlight);
            FinishReplayPlayback();
        }
    }
    gGameOption9Set = 0;
    gNumCars = 0;
    FreeRewindBuffer();
}

}  // namespace

namespace {

// A trailer keeps its own position trail as it moves, as a traffic car does, and the crash camera finds
// a trailer partner's place at a past moment from it (between two of its samples, by their times).
TEST(CrashImpact, ATrailerPartnersPlaceComesFromItsOwnTrail) {
    const int32_t oldCount = gNumTrailers;
    gNumTrailers = 4;
    Haenger& t = gTrailers[3];
    t.inUse = 1;
    t.trail.count = 0;
    const float start = gGameTime;
    for (int i = 0; i < 6; ++i) {
        gGameTime = start + 0.25f * static_cast<float>(i);
        t.body.position = Vec3{1.0f * static_cast<float>(i), 0.0f, 0.5f};  // in world units x 10
        UpdateTrailers();
    }
    ASSERT_EQ(t.trail.count, 6);
    EXPECT_FLOAT_EQ(t.trail.samples[5].x, 50.0f) << "the last step's place";
    AutoStruct car;
    car.crashPartnerKind = kCrashPartnerTrailer;
    car.crashPartner = 3;
    Vec3 at{};
    ASSERT_TRUE(PartnerPosition(car, start + 0.625f, at));
    EXPECT_NEAR(at.x, 25.0f, 0.5f) << "halfway between the samples of 0.5 s and 0.75 s";
    EXPECT_NEAR(at.z, 5.0f, 1e-4f);
    t.inUse = 0;
    t.trail.count = 0;
    gNumTrailers = oldCount;
    gGameTime = start;
}

}  // namespace
