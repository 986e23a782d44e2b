/*
 * Checks the car camera and the free replay camera by writing car state and input into globals,
 * running whole frames and reading gCameraRecords[0]. The car camera tests go through
 * ProjectionAfter, which repeats UpdateCarCamera at a fixed 60 frames per second, and look at the
 * projection distance, the eye and the view basis. The free camera tests feed one frame of mouse
 * and Alt at a time to UpdateCameraControl. The fixture resets the car and the smoothing state
 * before each test, while the free camera's own globals are reset by FreeCamReset. Within a test
 * the state carries on from call to call, and several tests rely on that.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/ReplayState.h"
#include "race/replay/Replay.h"
#include "input/InputDevices.h"
#include "Platform/input/KeyCodes.h"
#include "render/Camera.h"
#include "scene/PlayerCamera.h"
#include "render/RenderSettings.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chase view goes from 2.0 at rest to 1.0 at 83.33 m/s, which is 300 km/h; the second
        // three values do the same for the hood view, from 1.25 to 1.0.
        gCameraProjection = CameraProjection{2.0f, 1.0f, 83.333336f, 1.25f, 1.0f, 83.333336f};
        gCameraStartSpeed[0] = gCameraStartSpeed[1] = 0.0f;
        gNoVarProj = 0;
        gNumCars = 1;
        // Car 0 belongs to controller 1, which is why the camera kind is read and set at index 1
        // in this fixture.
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
        // -1 differs from the kinds the tests choose, so a kind left by an earlier test cannot
        // pass for the current one.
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
        // Nothing is reset here: a second call goes on smoothing from where the first one ended,
        // so a test can settle the view at rest and then change speed.
        gPlayerCameraKind[1] = kind;
        gCars[0].body.speed = speed;
        gCars[0].body.worldVelocity = Vec3{0.0f, 0.0f, speed};
        for (float t = 0.0f; t < seconds; t += gFrameTime) UpdateCarCamera();
        return gCameraRecords[0].projDistance;
    }
};

}  // namespace

// The projection is 2.0 over a divisor that grows with the square of the speed: at half of 300
// km/h it is 1 + 0.5 * 0.5 = 1.25, giving 1.6. At 400 km/h the square would push it past 2, but it
// stops there, at 1.0. Four seconds leave a ten-thousandth of the gap, within the tolerance.
TEST_F(CameraTest, TheChaseViewWidensWithSpeed) {
    EXPECT_NEAR(ProjectionAfter(kCamChase, 0.0f, 0.5f), 2.0f, 1e-4f);
    EXPECT_NEAR(ProjectionAfter(kCamChase, 150.0f / 3.6f, 4.0f), 1.6f, 1e-3f) << "150 km/h: target 1.25";
    EXPECT_NEAR(ProjectionAfter(kCamChase, 400.0f / 3.6f, 4.0f), 1.0f, 1e-3f) << "beyond EndSpeed: EndProj";
}

TEST_F(CameraTest, SmoothingTakesNinetyPercentOfTheDifferencePerSecond) {
    // Settles the divisor at 1, so that the second measured below starts from a known value.
    ProjectionAfter(kCamChase, 0.0f, 0.5f);
    // It is the divisor that is smoothed, not the distance, so the check turns the result back
    // into 2 / distance.
    const float after1 = ProjectionAfter(kCamChase, 150.0f / 3.6f, 1.0f);
    // From divisor 1 towards 1.25: one second leaves a tenth of the gap.
    EXPECT_NEAR(2.0f / after1, 1.25f - 0.025f, 0.01f);
}

TEST_F(CameraTest, CockpitIgnoresTheSpeedAndHoodUsesItsOwnValues) {
    gCars[0].cockpitModel = 3;
    EXPECT_NEAR(ProjectionAfter(kCamCockpit, 60.0f, 2.0f), 0.7f, 1e-5f);
    EXPECT_NEAR(ProjectionAfter(kCamHood, 0.0f, 2.0f), 1.25f, 1e-4f);
    EXPECT_NEAR(ProjectionAfter(kCamHood, 100.0f, 5.0f), 1.0f, 1e-3f);
    // SetUp does not touch cockpitModel, so the test puts it back itself.
    gCars[0].cockpitModel = -1;
}

TEST_F(CameraTest, WithoutVariableProjectionOnlyTheBoostWidens) {
    // At 60 m/s the chase view would normally widen; with this switch on it stays at 2.0 until the
    // boost is set, and then settles near 1.8 whatever the speed.
    gNoVarProj = 1;
    EXPECT_NEAR(ProjectionAfter(kCamChase, 60.0f, 2.0f), 2.0f, 1e-4f);
    gCars[0].body.drive.boost = 1;
    // The full boost counts as 100 km/h: divisor 1 + (100 / 300)^2.
    EXPECT_NEAR(ProjectionAfter(kCamChase, 60.0f, 5.0f), 2.0f / (1.0f + 1.0f / 9.0f), 0.005f);
}

TEST_F(CameraTest, ChaseSitsBehindAndAboveAndBumperLooksAhead) {
    ProjectionAfter(kCamChase, 0.0f, 0.5f);
    // A reference, so the checks after each later run see the updated camera.
    const CameraRecord& c = gCameraRecords[0];
    const Vec3 P = gCars[0].body.worldPosition;
    // worldPosition counts ten units to the metre, so the eye must be more than 2 m behind.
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
    // A NaN that reached the eye would fail the comparison below, as NaN equals nothing. SetUp
    // writes a fresh position for the next test.
    gCars[0].body.worldPosition.x = NAN;
    UpdateCarCamera();
    EXPECT_EQ(gCameraRecords[0].eye.x, eye.x);
    EXPECT_TRUE(std::isfinite(gCameraRecords[0].projDistance));
}

namespace {

// The free camera with one frame of mouse input; Alt held or not.
void FreeCamFrame(float dx, float dy, uint32_t buttons, bool alt = false) {
    // Mouse movement counts for one frame only, so the record is cleared before each call. Alt is
    // let go again afterwards and cannot leak into another test.
    gMouseLook = MouseLook{};
    gMouseLook.x = dx;
    gMouseLook.y = dy;
    gMouseLook.buttons = buttons;
    gKeyStates[Platform::kKeyLAlt] = alt ? Platform::kHeld : 0;
    UpdateCameraControl();
    gKeyStates[Platform::kKeyLAlt] = 0;
}

// Clears the free camera's globals both on entry and on exit, so that a test neither inherits an
// earlier view nor leaves its own behind, even when an assertion ends it early.
struct FreeCamReset {
    FreeCamReset() { Clear(); }
    ~FreeCamReset() { Clear(); }
    static void Clear() {
        gFreeCamDistance = gFreeCamRoll = gFreeCamRollHold = 0.0f;
        gFreeCamTarget = gFreeCamOffset = gFreeCamAttachedTarget = Vec3{};
        gFreeCamAttachedBasis = Mat3Identity();
        gReplayCameraMode = kReplayCamOrbit;
        gMouseLook = MouseLook{};
    }
};

}  // namespace

TEST_F(CameraTest, FreeCameraOrbitsZoomsTurnsAndMovesAboutItsTarget) {
    FreeCamReset reset;
    CameraRecord& c = gCameraRecords[0];
    const struct {
        // Button bits are 1 for left, 2 for right and 4 for middle, so 3 is left and right
        // together. A movement of 100 takes 100 units of distance down to 75; at that rate 399
        // would leave 0.25, which the lower limit raises to 5.
        const char* name;
        float dx, dy;
        uint32_t buttons;
        bool targetStays;    // the point looked at stays put, else the eye does
        float wantDistance;  // 0: unchanged
    } cases[] = {
        {"no button circles the target", 40, -25, 0, true, 0},
        {"left zooms in", 0, -100, 1, true, 75},
        {"left zooms no closer than 5", 0, -399, 1, true, 5},
        {"left zooms no farther than 20000", 0, 1e6f, 1, true, 20000},
        {"left and right turn the view about the eye", 50, 20, 3, false, 0},
        {"right moves eye and target across", 16, 8, 2, false, 0},
        {"middle moves them along the view", 0, 24, 4, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Pose and distance are put back for every case, so the cases do not build on each other.
        c.eye = Vec3{0, 50, 0};
        Mat3FromDirection(Vec3{0, -0.5f, 1}, c.basis);
        gFreeCamDistance = 100.0f;
        const Vec3 target = c.eye + Mat3Column(c.basis, 2) * 100.0f;
        const Vec3 eye = c.eye;
        FreeCamFrame(k.dx, k.dy, k.buttons);
        // Worked out from the new eye, direction and distance: after a zoom both eye and distance
        // have changed, yet they must still meet at the old point.
        const Vec3 newTarget = c.eye + Mat3Column(c.basis, 2) * gFreeCamDistance;
        EXPECT_NEAR(Length(newTarget - gFreeCamTarget), 0.0f, 1e-3f) << "the view looks at its target";
        if (k.targetStays) EXPECT_NEAR(Length(newTarget - target), 0.0f, 1e-3f);
        else EXPECT_GT(Length(newTarget - target), 1.0f);
        EXPECT_NEAR(gFreeCamDistance, k.wantDistance > 0 ? k.wantDistance : 100.0f, 1e-2f);
        if (k.buttons == 3) EXPECT_NEAR(Length(c.eye - eye), 0.0f, 1e-3f) << "the eye stays";
        else EXPECT_GT(Length(c.eye - eye), 1.0f) << "the eye moved";
        // Column 0 is the view's right axis; with no height component the picture is not tilted.
        EXPECT_NEAR(Mat3Column(c.basis, 0).y, 0.0f, 1e-4f) << "the horizon stays level";
    }
}

TEST_F(CameraTest, FreeCameraRollsWithAltAndATapLevelsIt) {
    FreeCamReset reset;
    CameraRecord& c = gCameraRecords[0];
    c.eye = Vec3{0, 50, 0};
    c.basis = Mat3Identity();
    for (int i = 0; i < 30; ++i) FreeCamFrame(5, 0, 0, true);  // half a second of Alt and mouse
    // 30 frames of 5 make 150, which is about 0.94 radians or 54 degrees of roll.
    EXPECT_NEAR(gFreeCamRoll, 150 * 0.0062831854f, 1e-4f);
    // The first frame without Alt is the release, where a long hold and a tap part ways.
    FreeCamFrame(0, 0, 0);
    EXPECT_NEAR(Mat3Column(c.basis, 0).y, -std::sin(gFreeCamRoll), 1e-3f) << "a long hold keeps the roll";
    // The mouse rests during the tap, so only the short press can remove the roll. The time of the
    // earlier hold must not count towards this one, or the two would add up to a long hold.
    for (int i = 0; i < 12; ++i) FreeCamFrame(0, 0, 0, true);  // 0.2 s
    FreeCamFrame(0, 0, 0);
    EXPECT_EQ(gFreeCamRoll, 0.0f) << "a tap levels the view";
    EXPECT_NEAR(Mat3Column(c.basis, 0).y, 0.0f, 1e-4f);
}

TEST_F(CameraTest, FreeCameraFollowsOrRidesWithTheViewedCar) {
    FreeCamReset reset;
    CameraRecord& c = gCameraRecords[0];
    AutoStruct& car = gCars[0];

    // Following: the target rides with the car, the eye keeps its place relative to it.
    gReplayCameraMode = kReplayCamFollow;
    gFreeCamOffset = Vec3{0, 2, 0};
    gFreeCamTarget = car.body.worldPosition + gFreeCamOffset;
    c.eye = gFreeCamTarget + Vec3{0, 10, -40};
    Mat3FromDirection(gFreeCamTarget - c.eye, c.basis);
    // Lets the camera take up the pose set above before the reference eye is recorded.
    FreeCamFrame(0, 0, 2);  // nothing moves with zero mouse movement
    const Vec3 before = c.eye;
    car.body.worldPosition += Vec3{30, 0, 5};
    FreeCamFrame(0, 0, 2);
    EXPECT_NEAR(Length(c.eye - (before + Vec3{30, 0, 5})), 0.0f, 1e-3f);
    FreeCamFrame(8, 0, 2);  // a move across is kept in the car's frame
    const Vec3 moved = gFreeCamOffset;
    EXPECT_GT(Length(moved - Vec3{0, 2, 0}), 0.5f);
    FreeCamFrame(0, 0, 2);
    EXPECT_NEAR(Length(gFreeCamOffset - moved), 0.0f, 1e-4f);

    // Attached: the view turns with the car's heading.
    gReplayCameraMode = kReplayCamAttached;
    car.body.orientation = Mat3Identity();
    FreeCamFrame(0, 0, 2);
    const Vec3 eyeAhead = c.eye - car.body.worldPosition;
    const Vec3 lookAhead = Mat3Column(c.basis, 2);
    // The car turns on the spot, so any change in the eye's offset comes from the heading alone.
    Mat3RotationY(1.5707964f, car.body.orientation);
    FreeCamFrame(0, 0, 2);
    const Vec3 eyeTurned = c.eye - car.body.worldPosition;
    EXPECT_NEAR(Length(eyeTurned), Length(eyeAhead), 1e-3f);
    EXPECT_NEAR(eyeTurned.y, eyeAhead.y, 1e-3f);
    // Horizontal parts at right angles have a dot product of 0; this holds for a quarter turn
    // either way.
    EXPECT_NEAR(eyeTurned.x * eyeAhead.x + eyeTurned.z * eyeAhead.z, 0.0f, 1e-2f)
        << "a quarter turn of the car turns the eye a quarter";
    const Vec3 look = Mat3Column(c.basis, 2);
    EXPECT_NEAR(look.x * lookAhead.x + look.z * lookAhead.z, 0.0f, 1e-3f) << "and the view with it";
    car.body.orientation = Mat3Identity();
}
