// The camera's race-start flight: built by the race set-up along the track ahead of the player's car,
// high at the far end, low in the middle, higher near the car; played as a camera-key flight that the
// countdown waits for, and ended (or skipped) with the race clocks moved on.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "RaceTestUtil.h"
#include "core/ReplayState.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "scene/RaceViews.h"
#include "script/ScriptStep.h"

using namespace racetest;

namespace {

class StartFlight : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        savedGameTime_ = gGameTime;
        gGameTime = 0.0f;
    }
    void TearDown() override {
        FinishStuntCamera(false);
        gGameTime = savedGameTime_;
        RaceFixture::TearDown();
    }
    // A loop of 120 points (about 47 units apart) with no marked samples, and a field of two.
    void LoopRace() {
        ASSERT_TRUE(LoadLine(tracktest::CirclePoints(120, 900.0f), true));
        Field(2, 1);
        for (int32_t i = 0; i < gRaceTrack.count; ++i) gRaceTrack.points[i].cornerSign = 0;
    }
    float savedGameTime_ = 0.0f;
};

TEST_F(StartFlight, TheFlightRunsFromFarAheadDownToTheCar) {
    LoopRace();
    const float countdownBefore = 0.0f;
    SetupRace();
    ASSERT_TRUE(gCameraKeysActive);
    EXPECT_FALSE(gFlyoverActive) << "the path is gone once the keys are made";
    ASSERT_EQ(gCameraKeys.keys.size(), static_cast<size_t>(kFlyoverPoints));
    EXPECT_EQ(gCameraKeys.keys.front().time, 0.0f);
    EXPECT_EQ(gCameraKeyTime, 0.0f);

    // On a closed loop the flight starts 10 + 23 samples ahead of the player's sample.
    const int32_t n = gRaceTrack.count;
    const int32_t t = gCars[gPlayerCar].trackPosition.pointIndex;
    const TrackPoint& far = gRaceTrack.points[(t + 33) % n];
    const StuntCameraKey& first = gCameraKeys.keys.front();
    EXPECT_NEAR(first.position.x, far.position.x, 1e-3f);
    EXPECT_NEAR(first.position.z, far.position.z, 1e-3f);
    // 12 segments of about 47 units reach 320: the far end rises by 100 * (3.2^2 * 0.08 + 0.25).
    EXPECT_NEAR(first.position.y - far.position.y, 106.92f, 0.01f);
    // The last key's time is the flight's length along its keys at 200 units per second.
    float length = 0.0f;
    for (size_t i = 1; i < gCameraKeys.keys.size(); ++i)
        length += Length(gCameraKeys.keys[i].position - gCameraKeys.keys[i - 1].position);
    const float duration = gCameraKeys.endTime;
    EXPECT_NEAR(duration, length / 200.0f, 1e-3f);
    EXPECT_NEAR(gCountdownStartTime, countdownBefore - duration, 1e-3f) << "the countdown waits for the flight";
    EXPECT_EQ(gCameraKeys.keys.front().zoom, 0.45f);

    // The flight plays to its end: the camera flies from the far end towards the car and stops.
    Vec3 eye{}, lastEye{};
    Mat3 basis;
    float zoom = 0.0f;
    int frames = 0;
    float travelled = 0.0f;
    while (gCameraKeysActive && frames < 2000) {
        lastEye = eye;
        UpdateStuntCameraView(eye, basis, zoom, gPlayerCar);
        if (frames > 0) travelled += Length(eye - lastEye);
        gGameTime += 0.02f;
        ++frames;
    }
    EXPECT_FALSE(gCameraKeysActive) << "the flight ended";
    EXPECT_NEAR(frames * 0.02f, duration, 0.05f);
    EXPECT_GT(travelled, 0.9f * length);
    const Vec3 car = gRaceTrack.points[t].position;
    auto flat = [](const Vec3& a, const Vec3& b) { return Length(Vec3{a.x - b.x, 0, a.z - b.z}); };
    EXPECT_LT(flat(eye, car), 0.6f * flat(first.position, car)) << "it comes towards the car";
    // It ends over the 14th sample ahead of the car, give or take the smoothing's lag of three.
    const float spacing = flat(gRaceTrack.points[1].position, gRaceTrack.points[0].position);
    EXPECT_LT(flat(eye, gRaceTrack.points[(t + 14) % n].position), 4.0f * spacing);
    // Low in the middle of the flight, higher again near the car.
    const float middle = EvaluateStuntCamera(gCameraKeys, gCameraKeys.keys[10].time).position.y -
                         gRaceTrack.points[(t + 23) % n].position.y;
    EXPECT_LT(middle, 40.0f);
    EXPECT_GT(gCameraKeys.keys.back().position.y - gRaceTrack.points[(t + 14) % n].position.y, 60.0f);
}

// A key looks along its point's direction, down by the point's pitch, and is rolled by its bank towards
// the side the bank raises: on a bend banked by 0.3 the camera's up leans 0.3 towards its right.
TEST_F(StartFlight, AKeyLooksDownByItsPitchAndLeansWithItsBank) {
    const float pitch = 0.2f, bank = 0.3f;
    gFlyoverPath.assign(2, FlyoverPoint{});
    gFlyoverPath[0].segment = Vec3{0.0f, -5.0f, 40.0f};  // the climb of the segment plays no part
    gFlyoverPath[0].pitch = pitch;
    gFlyoverPath[0].bank = bank;
    gFlyoverPath[1].position = Vec3{0.0f, 0.0f, 40.0f};
    gFlyoverPath[1].segment = Vec3{0.0f, 0.0f, 40.0f};
    gFlyoverActive = 1;
    BuildFlyoverCameraKeys();
    ASSERT_EQ(gCameraKeys.keys.size(), 2u);
    Mat3 rows;  // side, up, ahead
    Mat3FromQuat(gCameraKeys.keys[0].orientation, rows);
    const Vec3 side = Mat3Row(rows, 0), up = Mat3Row(rows, 1), ahead = Mat3Row(rows, 2);
    const float sp = std::sin(pitch), cp = std::cos(pitch), sb = std::sin(bank), cb = std::cos(bank);
    const Vec3 wantAhead{0.0f, -sp, cp};
    const Vec3 wantUp = Vec3{1.0f, 0.0f, 0.0f} * sb + Vec3{0.0f, cp, sp} * cb;
    const Vec3 wantSide = Vec3{1.0f, 0.0f, 0.0f} * cb - Vec3{0.0f, cp, sp} * sb;
    for (const auto& [got, want, what] :
         {std::tuple{ahead, wantAhead, "ahead"}, std::tuple{up, wantUp, "up"}, std::tuple{side, wantSide, "side"}}) {
        EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    }
}

TEST_F(StartFlight, SkippingMovesTheRaceClocksOnByTheRest) {
    LoopRace();
    SetupRace();
    ASSERT_TRUE(gCameraKeysActive);
    const float duration = gCameraKeys.endTime;
    ASSERT_GT(duration, 3.0f);
    const float countdown = gCountdownStartTime, raceStart = gRaceStartTime;
    gGameTime = duration - 3.0f;
    SkipScriptCamera();
    EXPECT_FALSE(gCameraKeysActive);
    EXPECT_NEAR(gCountdownStartTime - countdown, 3.0f, 1e-3f);
    EXPECT_NEAR(gRaceStartTime - raceStart, 3.0f, 1e-3f);
}

// The race frame shows the skip icon by this flag: on from the race's first step while the flight plays,
// off in its last second (it hands over to the race view) and after it.
TEST_F(StartFlight, TheFlightCanBeSkippedWhileItPlaysSaveForItsLastSecond) {
    LoopRace();
    SetupRace();
    ASSERT_TRUE(gCameraKeysActive);
    const float duration = gCameraKeys.endTime;
    ASSERT_GT(duration, 2.0f);
    gFrameTime = 0.02f;
    int skippableEarly = 0, skippableLate = 0, skippableAfter = 0, steps = 0, stepsAfter = 0;
    bool firstStepSkippable = false;
    while (steps < 5000 && stepsAfter < 50) {
        Vec3 eye{};
        Mat3 basis;
        float zoom = 0.0f;
        const bool flying = UpdateStuntCameraView(eye, basis, zoom, gPlayerCar);
        const float left = duration - gGameTime;
        UpdateRaceState();
        if (steps == 0) firstStepSkippable = gStartCameraSkippable != 0;
        if (!flying) skippableAfter += gStartCameraSkippable, ++stepsAfter;
        else if (left > 1.05f) skippableEarly += gStartCameraSkippable;
        else if (left < 0.95f) skippableLate += gStartCameraSkippable;
        gGameTime += gFrameTime;
        ++steps;
    }
    EXPECT_TRUE(firstStepSkippable);
    EXPECT_NEAR(skippableEarly, static_cast<int>((duration - 1.05f) / gFrameTime), 2) << "every step of the flight";
    EXPECT_EQ(skippableLate, 0);
    EXPECT_EQ(stepsAfter, 50);
    EXPECT_EQ(skippableAfter, 0);

    // A mission's start flight has no skip icon.
    gRaceInfoSaved.Mission = 1;
    SetupRace();
    gRaceInfoSaved.Mission = 0;
    ASSERT_TRUE(gCameraKeysActive);
    UpdateRaceState();
    EXPECT_FALSE(gStartCameraSkippable);
}

TEST_F(StartFlight, SplitScreenRacesHaveNoFlight) {
    LoopRace();
    gRaceInfoSaved.SplitScreen = 1;
    SetupRace();
    gRaceInfoSaved.SplitScreen = 0;
    EXPECT_FALSE(gCameraKeysActive);
    EXPECT_EQ(gCountdownStartTime, 0.0f);
}

}  // namespace
