/*
 * Checks the car camera's projection distance, eye and view direction on a single hand-filled car
 * record, with no models or race loaded. The fixture sets the globals that UpdateCarCamera reads,
 * and each test then runs frames at a chosen view and speed. Nothing is reset between runs within
 * a test, so a later run goes on from the smoothed state the earlier one left.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "scene/PlayerCamera.h"
#include "render/RenderSettings.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Chase values come first, then the hood's: distance at rest, distance at full speed, and
        // that speed in m/s (83.33 is 300 km/h).
        gCameraProjection = CameraProjection{2.0f, 1.0f, 83.333336f, 1.25f, 1.0f, 83.333336f};
        gCameraStartSpeed[0] = gCameraStartSpeed[1] = 0.0f;
        gNoVarProj = 0;
        gNumCars = 1;
        // Ties car 0 to player slot 1, which is why the view kind is set at index 1 and not 0.
        gRaceInfo.Controller[0] = 1;
        AutoStruct& car = gCars[0];
        car.body.drive = CarDriving{};
        car.body.worldPosition = Vec3{100.0f, 20.0f, 300.0f};
        car.body.orientation = Mat3Identity();
        car.body.carFlags = 0;
        car.lookBack = 0;
        gCarCameraStates[0] = CarCameraState{};
        gCameraRecords[0].followedCar = 0;
        gCameraRecords[0].reversed = 0;
        gCurrentCamera = &gCameraRecords[0];
        gLastCameraKind[1] = -1;
        gFrameTime = 1.0f / 60.0f;
    }
    void TearDown() override {
        gRaceInfo.Controller[0] = kControllerComputer;
        gNumCars = 0;
        gPlayerCameraKind[1] = 1;
    }
    // Runs the camera for some seconds at a constant speed (m/s) with the given kind.
    float ProjectionAfter(int32_t kind, float speed, float seconds) {
        // The car's position stays put while its speed is set, so only the view and the smoothing
        // change from frame to frame.
        gPlayerCameraKind[1] = kind;
        gCars[0].body.speed = speed;
        gCars[0].body.worldVelocity = Vec3{0.0f, 0.0f, speed};
        for (float t = 0.0f; t < seconds; t += gFrameTime) UpdateCarCamera();
        return gCameraRecords[0].projDistance;
    }
};

}  // namespace

TEST_F(CameraTest, TheChaseViewWidensWithSpeed) {
    EXPECT_NEAR(ProjectionAfter(kCamChase, 0.0f, 0.5f), 2.0f, 1e-4f);
    // Half of EndSpeed squared gives 0.25, so the divisor is 1.25 and the distance 2 / 1.25 = 1.6.
    EXPECT_NEAR(ProjectionAfter(kCamChase, 150.0f / 3.6f, 4.0f), 1.6f, 1e-3f) << "150 km/h: target 1.25";
    EXPECT_NEAR(ProjectionAfter(kCamChase, 400.0f / 3.6f, 4.0f), 1.0f, 1e-3f) << "beyond EndSpeed: EndProj";
}

TEST_F(CameraTest, SmoothingTakesNinetyPercentOfTheDifferencePerSecond) {
    // Settles the divisor at 1 first, so that the next run starts from a known value.
    ProjectionAfter(kCamChase, 0.0f, 0.5f);
    const float after1 = ProjectionAfter(kCamChase, 150.0f / 3.6f, 1.0f);
    // From divisor 1 towards 1.25: one second leaves a tenth of the gap.
    EXPECT_NEAR(2.0f / after1, 1.25f - 0.025f, 0.01f);
}

TEST_F(CameraTest, CockpitIgnoresTheSpeedAndHoodUsesItsOwnValues) {
    gCars[0].cockpitModel = 3;
    EXPECT_NEAR(ProjectionAfter(kCamCockpit, 60.0f, 2.0f), 0.7f, 1e-5f);
    EXPECT_NEAR(ProjectionAfter(kCamHood, 0.0f, 2.0f), 1.25f, 1e-4f);
    EXPECT_NEAR(ProjectionAfter(kCamHood, 100.0f, 5.0f), 1.0f, 1e-3f);
    // SetUp does not reset this field, so it is put back here for the tests that follow.
    gCars[0].cockpitModel = -1;
}

TEST_F(CameraTest, WithoutVariableProjectionOnlyTheBoostWidens) {
    gNoVarProj = 1;
    // With the speed counted, 60 m/s would bring the distance down to about 1.32.
    EXPECT_NEAR(ProjectionAfter(kCamChase, 60.0f, 2.0f), 2.0f, 1e-4f);
    gCars[0].body.drive.boost = 1;
    // The full boost counts as 100 km/h: divisor 1 + (100 / 300)^2.
    EXPECT_NEAR(ProjectionAfter(kCamChase, 60.0f, 5.0f), 2.0f / (1.0f + 1.0f / 9.0f), 0.005f);
}

TEST_F(CameraTest, ChaseSitsBehindAndAboveAndBumperLooksAhead) {
    ProjectionAfter(kCamChase, 0.0f, 0.5f);
    // A reference, so the checks below see each later run's result.
    const CameraRecord& c = gCameraRecords[0];
    const Vec3 P = gCars[0].body.worldPosition;
    EXPECT_LT(c.eye.z, P.z - 20.0f) << "behind the car";
    EXPECT_GT(c.eye.y, P.y) << "above it";
    EXPECT_GT(Mat3Column(c.basis, 2).z, 0.9f) << "looking the car's way";
    ProjectionAfter(kCamBumper, 0.0f, 0.1f);
    EXPECT_NEAR(c.eye.z, P.z + gCarCameraStates[0].frontOffset, 1e-4f);
    EXPECT_FLOAT_EQ(Mat3Column(c.basis, 2).z, 1.0f);
    gCars[0].lookBack = 1;
    ProjectionAfter(kCamBumper, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ(Mat3Column(c.basis, 2).z, -1.0f) << "looking back";
}

TEST_F(CameraTest, ABrokenCarPoseLeavesTheCameraWhereItWas) {
    ProjectionAfter(kCamChase, 10.0f, 0.5f);
    const Vec3 eye = gCameraRecords[0].eye;
    gCars[0].body.worldPosition.x = NAN;
    UpdateCarCamera();
    // A NaN that reached the eye would fail here, since it equals nothing.
    EXPECT_EQ(gCameraRecords[0].eye.x, eye.x);
    EXPECT_TRUE(std::isfinite(gCameraRecords[0].projDistance));
}
