// The replay's own cameras and controls, on a car standing in an empty world: the free orbit camera
// turns and zooms with the mouse within its limits and F9 makes it follow the car; the mode-7 orbit
// widens for a big car and swings out round a trailer behind it; the controllers' replay actions and
// the analog axis drive the clock.
#include <gtest/gtest.h>

#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "input/InputDevices.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/CarRace.h"
#include "race/replay/Replay.h"
#include "render/Camera.h"
#include "scene/PlayerCamera.h"
#include "world/RaceTrack.h"

namespace {

constexpr int32_t kSlot = 1;
constexpr float kTwoPiF = 6.2831853f;

class ReplayCameras : public ::testing::Test {
protected:
    void SetUp() override {
        gNumCars = 1;
        AutoStruct& car = gCars[0];
        car.body.worldPosition = Vec3{500.0f, 10.0f, -200.0f};
        car.body.orientation = Mat3Identity();
        car.boxMaxX = 9.0f, car.boxMinZ = -22.0f, car.boxMaxZ = 22.0f;
        car.trailerIndex = -1;
        gReplayFollowedCar = 0;
        gMouseLook = MouseLook{};
        CameraRecord& c = gCameraRecords[0];
        c.eye = car.body.worldPosition + Vec3{0, 60, -150};
        Mat3FromDirection(car.body.worldPosition - c.eye, c.basis);
        gReplayStart = 0.0f, gReplayEnd = 10.0f, gReplayTime = 5.0f;
        gReplaySpeedFactor = 1.0f;
        gReplayPaused = 0;
        gRewindOutro = 0;
        gRewindTouched = 0;
        gReplayCameraMode = 7;
        gRaceInfo.Controller[0] = kSlot;
        gControllerSlots[kSlot] = ControllerSlot{};
    }
    void TearDown() override {
        gReplayFreeCamera = 0;
        gReplayOrbitMode = 0;
        gReplayCameraMode = 0;
        gRaceInfo.Controller[0] = kControllerComputer;
        gControllerSlots[kSlot] = ControllerSlot{};
        gMouseLook = MouseLook{};
        gCars[0].trailerIndex = -1;
        gNumCars = 0;
    }
    static void Mouse(float dx, float dy, uint32_t buttons, float wheel = 0.0f) {
        gMouseLook = MouseLook{};
        gMouseLook.x = dx, gMouseLook.y = dy, gMouseLook.buttons = buttons, gMouseLook.wheel = wheel;
        UpdateReplayCamera(gCameraRecords[0], 1.0f / 60.0f);
        gMouseLook = MouseLook{};
    }
    static void Press(uint32_t bit) {
        ControllerSlot& c = gControllerSlots[kSlot];
        c.actionBits = c.actionChanges = 1u << bit;
        HandleReplayControllers();
        c.actionBits = c.actionChanges = 0;
    }
};

TEST_F(ReplayCameras, TheFreeCameraTurnsAndZoomsWithTheMouseWithinItsLimits) {
    const Vec3 target = gCars[0].body.worldPosition;
    StartReplayFreeCamera(target, 0, 0.0f);
    Mouse(0, 0, 0);
    const CameraRecord& c = gCameraRecords[0];
    const float start = Length(c.eye - target);
    EXPECT_NEAR(start, Length(Vec3{0, 60, -150}), 0.01f) << "the distance the camera stood at";
    EXPECT_FLOAT_EQ(c.projDistance, 2.0f) << "switching it on is a cut";
    struct Case {
        const char* name;
        float dx, dy, wheel;
        uint32_t buttons;
        float wantDistance;  // 0: unchanged
    } cases[] = {
        {"no button turns the camera about the target", 100, 0, 0, 0, 0},
        {"the left button zooms", 0, 100, 0, 1, 0},
        {"the wheel zooms in", 0, 0, 1, 0, 0},
        {"the wheel zooms out", 0, 0, -1, 0, 0},
        {"no closer than 50", 0, -1000, 0, 1, 50},
        {"no farther than 1000", 0, 1e5f, 0, 1, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const float before = Length(c.eye - gReplayOrbitTarget);
        const Vec3 eyeBefore = c.eye;
        Mouse(k.dx, k.dy, k.buttons, k.wheel);
        const float after = Length(c.eye - gReplayOrbitTarget);
        EXPECT_NEAR(Length(gReplayOrbitTarget - target), 0.0f, 1e-3f) << "the target stays";
        if (k.wantDistance > 0.0f) EXPECT_NEAR(after, k.wantDistance, 0.01f);
        else if (k.wheel > 0.0f) EXPECT_NEAR(after, std::max(50.0f, before * 0.8333333f), 0.01f);
        else if (k.wheel < 0.0f) EXPECT_NEAR(after, std::min(1000.0f, before * 1.2f), 0.01f);
        else if (k.buttons == 1) EXPECT_NEAR(after, std::min(1000.0f, before * 1.25f), 0.01f);
        else {
            EXPECT_NEAR(after, before, 0.01f);
            // 100 units turn by a tenth of a circle about the vertical.
            const Vec3 a = eyeBefore - target, b = c.eye - target;
            const float turned = std::atan2(b.x, b.z) - std::atan2(a.x, a.z);
            EXPECT_NEAR(std::fabs(std::remainder(turned, kTwoPiF)), kTwoPiF * 0.1f, 1e-3f);
        }
        // Looking at the target and never from below it.
        EXPECT_GT(Dot(Mat3Column(c.basis, 2), gReplayOrbitTarget - c.eye), 0.999f * after);
        EXPECT_GE(c.eye.y, gReplayOrbitTarget.y - 1e-3f);
    }
    // Pitching down as far as it goes stops just short of straight down.
    Mouse(0, 5000, 0);
    EXPECT_NEAR(Mat3Column(c.basis, 2).y, -std::sin(1.5697963f), 1e-4f);
    Mouse(0, -5000, 0);
    EXPECT_NEAR(Mat3Column(c.basis, 2).y, 0.0f, 1e-4f) << "level at the most";
}

TEST_F(ReplayCameras, FNineSwitchesTheOrbitToFollowTheCarKeepingTheView) {
    AutoStruct& car = gCars[0];
    StartReplayFreeCamera(car.body.worldPosition + Vec3{40, 0, 0}, 0, 200.0f);
    Mouse(0, 0, 0);
    const CameraRecord& c = gCameraRecords[0];
    const Vec3 offset = c.eye - gReplayOrbitTarget;
    HandleReplayKeys(0, 0x78);  // F9
    EXPECT_EQ(gReplayOrbitMode, 2);
    Mouse(0, 0, 0);
    EXPECT_NEAR(Length(gReplayOrbitTarget - car.body.worldPosition), 0.0f, 1e-3f) << "the target is the car";
    EXPECT_NEAR(Length(c.eye - gReplayOrbitTarget - offset), 0.0f, 1e-2f) << "same direction and distance";
    // Following: the car drives on and the camera goes with it.
    car.body.worldPosition += Vec3{30, 0, 70};
    Mouse(0, 0, 0);
    EXPECT_NEAR(Length(c.eye - car.body.worldPosition - offset), 0.0f, 1e-2f);
    // The right button moves the target about the eye only in the free orbit.
    Mouse(50, 0, 2);
    EXPECT_NEAR(Length(gReplayOrbitTarget - car.body.worldPosition), 0.0f, 1e-3f);
    HandleReplayKeys(0, 0x78);
    EXPECT_EQ(gReplayOrbitMode, 0);
    Mouse(50, 0, 2);
    EXPECT_GT(Length(gReplayOrbitTarget - car.body.worldPosition), 10.0f);
    // F1 chooses the next camera mode once the player has taken the playback in hand; the free
    // camera stays on (only F9 and the controllers' orbit button act on it).
    const int32_t mode = gReplayCameraMode;
    HandleReplayKeys(0, 0x70);
    EXPECT_EQ(gReplayCameraMode, mode) << "F1 before any control of the playback";
    gRewindTouched = 1;
    HandleReplayKeys(0, 0x70);
    EXPECT_EQ(gReplayCameraMode, (mode + 1) % 8);
    EXPECT_EQ(gReplayFreeCamera, 1);
}

TEST_F(ReplayCameras, TheOrbitWidensForABigCarAndSwingsOutRoundATrailerBehindIt) {
    AutoStruct& car = gCars[0];
    gReplayFreeCamera = 0;
    gReplayCameraMode = 7;
    const Vec3 P = car.body.worldPosition;
    auto radius = [&] {
        const Vec3 d = gCameraRecords[0].eye - P;
        return std::sqrt(d.x * d.x + d.z * d.z);
    };
    UpdateReplayCamera(gCameraRecords[0], 0.1f);
    EXPECT_NEAR(radius(), 40.0f, 1e-3f) << "a car of ordinary size";
    EXPECT_NEAR(gCameraRecords[0].eye.y - P.y, 20.0f, 1e-3f);
    car.boxMaxZ = 60.0f;  // a size value of 6
    UpdateReplayCamera(gCameraRecords[0], 0.1f);
    EXPECT_NEAR(radius(), 69.0f, 1e-3f);
    EXPECT_NEAR(gCameraRecords[0].eye.y - P.y, 34.5f, 1e-3f);

    // A trailer straight behind the car (its rotation the identity): behind the car the orbit is
    // wider by k^4 x 60 for a trailer of size value 6 or less, k the cosine of the orbit angle.
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxTrailers && slot < 0; ++i)
        if (!gTrailers[i].inUse) slot = i;
    ASSERT_GE(slot, 0);
    Haenger& trailer = gTrailers[slot];
    trailer.inUse = 1;
    trailer.type = -1;
    trailer.body.rotation = Mat3Identity();
    car.trailerIndex = slot;
    int32_t behind = 0;
    for (int32_t frame = 0; frame < 60; ++frame) {
        UpdateReplayCamera(gCameraRecords[0], 0.3f);
        const Vec3 d = gCameraRecords[0].eye - P;
        const float theta = std::atan2(d.x, d.z), k = std::cos(theta);
        const float want = k < 0.0f ? 69.0f + k * k * k * k * 60.0f : 69.0f;
        EXPECT_NEAR(radius(), want, 0.05f) << "angle " << theta;
        if (k < -0.5f) ++behind;
        // Looking down at the car.
        const Vec3 f = Mat3Column(gCameraRecords[0].basis, 2);
        EXPECT_NEAR(Dot(f, d * (-1.0f / Length(d))), 1.0f, 1e-4f);
        EXPECT_LT(f.y, 0.0f);
    }
    EXPECT_GT(behind, 5);
    trailer.inUse = 0;
}

TEST_F(ReplayCameras, TheControllersRunTheClockAndTheAnalogAxisGivesItBack) {
    Press(29);
    EXPECT_EQ(gRewindTouched, 0) << "the rewind button, still pressed from the race, is not a replay control";
    EXPECT_EQ(gReplayPaused, 0);
    Press(12);
    EXPECT_EQ(gReplayPaused, 1) << "action 12 pauses";
    EXPECT_EQ(gRewindTouched, 1);
    EXPECT_EQ(gReplayPanelShown, 1);
    Press(13);
    EXPECT_NEAR(gReplayTime, 5.04f, 1e-5f) << "paused, action 13 steps a frame on";
    Press(14);
    Press(14);
    EXPECT_NEAR(gReplayTime, 4.96f, 1e-5f) << "and 14 back";
    Press(12);
    EXPECT_EQ(gReplayPaused, 0);
    Press(13);
    EXPECT_FLOAT_EQ(gReplaySpeedFactor, 0.2f) << "playing, 13 toggles slow motion";
    Press(13);
    EXPECT_FLOAT_EQ(gReplaySpeedFactor, 1.0f);
    Press(2);
    EXPECT_FLOAT_EQ(gReplaySpeedFactor, -1.0f);
    Press(3);
    EXPECT_FLOAT_EQ(gReplaySpeedFactor, 1.0f);
    Press(9);
    EXPECT_FLOAT_EQ(gReplayTime, gReplayEnd);
    EXPECT_EQ(gReplayPaused, 1);
    Press(8);
    EXPECT_FLOAT_EQ(gReplayTime, gReplayStart);

    // The axis at 0.5 runs the clock at 1.25; let go, the pause and speed from before come back.
    gReplayPaused = 0;
    gReplaySpeedFactor = -0.2f;
    const struct {
        float axis, speed;
        uint8_t paused;
    } steps[] = {{0.5f, 1.25f, 0}, {-1.0f, -5.0f, 0}, {0.0f, -0.2f, 0}};
    for (const auto& s : steps) {
        gControllerSlots[kSlot].look = s.axis;
        HandleReplayControllers();
        EXPECT_FLOAT_EQ(gReplaySpeedFactor, s.speed) << s.axis;
        EXPECT_EQ(gReplayPaused, s.paused) << s.axis;
    }
    // From a paused replay the axis moves it, and letting go pauses it again.
    gReplayPaused = 1;
    gControllerSlots[kSlot].look = 0.3f;
    HandleReplayControllers();
    EXPECT_EQ(gReplayPaused, 0);
    gControllerSlots[kSlot].look = 0.0f;
    HandleReplayControllers();
    EXPECT_EQ(gReplayPaused, 1);
}

}  // namespace

namespace {

TEST_F(ReplayCameras, TheRecordedCameraKnowsWhenItSitsInsideItsCar) {
    AutoStruct& car = gCars[0];
    car.wheelCount = 4;
    StartReplayRecording();
    CameraRecord& view = gCameraRecords[0];
    view.followedCar = 0;
    gCurrentCamera = &view;
    // A wrecked car (its wreck timer runs) is shown from outside; a car wrecked once and back on the
    // road (the timer has run out) is not.
    const struct {
        int32_t kind;
        uint8_t lookBack;
        int32_t flags;
        float wreckTimer;
        uint8_t inside;
    } cases[] = {
        {kCamChase, 0, 0, -1.0f, 0},  {kCamFarChase, 0, 0, -1.0f, 0},
        {kCamBumper, 0, 0, -1.0f, 1}, {kCamCockpit, 0, 0, -1.0f, 1},
        {kCamHood, 0, 0, -1.0f, 0},   {kCamHood, 1, 0, -1.0f, 1},
        {kCamRear, 0, 0, -1.0f, 1},   {kCamCockpit, 0, kCarFlagFinished, -1.0f, 0},
        {kCamCockpit, 0, 0, 2.0f, 0}, {kCamBumper, 0, 0, 0.0f, 1},
    };
    // The kind the player chose counts, not the one the camera last drew.
    gLastCameraKind[kSlot] = kCamChase;
    for (const auto& c : cases) {
        gPlayerCameraKind[kSlot] = c.kind;
        car.lookBack = c.lookBack;
        car.body.carFlags = c.flags;
        gCarRace[0].WreckTimer = c.wreckTimer;
        // A frame record blends the last two captures: the second frame holds this one's state.
        gFrameTime = kReplayFrameTime;
        RecordReplayFrame();
        RecordReplayFrame();
        EXPECT_EQ(LastRecordedSnapshot().camera.inside, c.inside) << "kind " << c.kind << " look back " << int(c.lookBack);
    }
    // A car without a controller is seen from within, unless the free camera looks at it.
    gRaceInfo.Controller[0] = -1;
    car.body.carFlags = 0;
    gCarRace[0].WreckTimer = -1.0f;
    for (const uint8_t freeCamera : {0, 1}) {
        gReplayFreeCamera = freeCamera;
        RecordReplayFrame();
        RecordReplayFrame();
        EXPECT_EQ(LastRecordedSnapshot().camera.inside, freeCamera ? 0 : 1) << "free camera " << int(freeCamera);
    }
    gReplayFreeCamera = 0;
    gRaceInfo.Controller[0] = kSlot;
    car.lookBack = 0;
    car.body.carFlags = 0;
    gCarRace[0].WreckTimer = -1.0f;
    gLastCameraKind[kSlot] = -1;
    gPlayerCameraKind[kSlot] = kCamChase;
    FreeRewindBuffer();
}

// The trackside cameras on a straight open line along +z: a point every 100 units, the road flag
// changing at point 25 (a new stretch of road).
class TracksideCameras : public ReplayCameras {
protected:
    static constexpr int32_t kPoints = 60;
    void SetUp() override {
        ReplayCameras::SetUp();
        for (int32_t i = 0; i <= kPoints + 1; ++i) {
            TrackPoint& p = points_[i];
            p = TrackPoint{};
            p.position = Vec3{0.0f, 0.0f, 100.0f * static_cast<float>(i)};
            p.distance = 100.0f * static_cast<float>(i);
            p.orientation = Mat3Identity();
            p.lowerEdge = -300, p.upperEdge = 400;
            p.aiLimit = 50;
            p.roadFlag = i >= 25 ? 1 : 0;
        }
        gRaceTrack.points = points_;
        gRaceTrack.count = kPoints;
        gRaceTrack.storedCount = kPoints + 2;
        gRaceTrack.length = 100.0f * kPoints;
        gTrackIsLoop = 0;
        gReplayRewindTrackPoint = -1;
        gReplayCameraMode = 1;
    }
    void TearDown() override {
        gRaceTrack = RaceTrack{};
        gTrackCameraPoint = -1;
        ReplayCameras::TearDown();
    }
    // The car at distance z along the line, x to the side.
    static void CarAt(float z, float x = 0.0f) { gCars[0].body.worldPosition = Vec3{x, 0.0f, z}; }
    TrackPoint points_[kPoints + 2];
};

// Where the camera stands for the car: it keeps its point until the car is 1000 past it or 1400 short
// of it, and a new camera stands 1300 ahead (or, the car behind, 900 behind it), but no more than 100
// into a new stretch of road.
TEST_F(TracksideCameras, TheCameraHandsOverByTheCarsDistanceFromItsPoint) {
    const struct {
        const char* name;
        int32_t from;
        float car;
        int32_t point;
    } rows[] = {
        {"999 past: kept", 10, 1999.0f, 10},
        {"1001 past: ahead, stopped 100 into the new stretch at 25", 10, 2001.0f, 26},
        {"1001 past inside one stretch: 1300 ahead", 30, 4001.0f, 54},
        {"1300 ahead would pass the end: the last point", 45, 5600.0f, kPoints - 1},
        {"1399 short: kept", 40, 2601.0f, 40},
        {"1401 short: 900 behind", 50, 3599.0f, 26},
        {"1401 short across a stretch: 100 into the stretch before", 40, 2599.0f, 23},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gTrackCameraPoint = r.from;
        CarAt(r.car);
        UpdateReplayCamera(gCameraRecords[0], 1.0f / 60.0f);
        EXPECT_EQ(gTrackCameraPoint, r.point);
    }
}

// Where the eye stands at a point: to the far side of the racing line 50 out and 18 up (on the
// outside of a bend), rising with the distance to the car where the line has no lateral limit; the
// low camera of mode 4 stands by the road's edges, 10 up, by the point's index.
TEST_F(TracksideCameras, TheEyeStandsBesideTheRoadByTheModeAndThePoint) {
    const Vec3 car{0.0f, 0.0f, 3000.0f};
    const struct {
        const char* name;
        int32_t point, mode;
        float lineOffset, radius;
        int16_t aiLimit;
        Vec3 eye;
    } rows[] = {
        {"line left of the centre: the camera right", 20, 1, -5.0f, 0.0f, 50, {50.0f, 18.0f, 2000.0f}},
        {"line right: the camera left", 20, 2, 5.0f, 0.0f, 50, {-50.0f, 18.0f, 2000.0f}},
        {"a right bend puts it left, outside", 20, 3, -5.0f, 300.0f, 50, {-50.0f, 18.0f, 2000.0f}},
        {"no lateral limit: raised by a hundredth of the distance", 20, 1, -5.0f, 0.0f, 0,
         {50.0f, 18.0f + 0.01f * std::sqrt(50.0f * 50.0f + 18.0f * 18.0f + 1000.0f * 1000.0f), 2000.0f}},
        {"mode 4, index mod 3 = 0: on the line", 21, 4, -5.0f, 0.0f, 50, {0.0f, 10.0f, 2100.0f}},
        {"mode 4, index mod 3 = 1: inside the second edge", 22, 4, -5.0f, 0.0f, 0, {30.0f, 10.0f, 2200.0f}},
        {"mode 4, index mod 3 = 2: inside the first edge", 23, 4, -5.0f, 0.0f, 50, {-20.0f, 10.0f, 2300.0f}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TrackPoint& p = points_[r.point];
        p.lineOffset = r.lineOffset, p.radius = r.radius, p.aiLimit = r.aiLimit;
        const Vec3 eye = TracksideEye(r.point, r.mode, car);
        EXPECT_NEAR(eye.x, r.eye.x, 1e-3f);
        EXPECT_NEAR(eye.y, r.eye.y, 1e-3f);
        EXPECT_NEAR(eye.z, r.eye.z, 1e-3f);
    }
}

// The aim: on a cut the camera looks straight at the car; a car that jumps aside is followed with a
// lag (never more than 20 radians a second of change in a frame) and caught up with, and the zoom
// waits while the camera turns.
TEST_F(TracksideCameras, TheAimFollowsTheCarWithALagAndTheZoomWaitsForIt) {
    TracksideAim aim;
    const Vec3 eye{50.0f, 18.0f, 2000.0f};
    const float dt = 1.0f / 60.0f;
    Vec3 car{0.0f, 0.0f, 2400.0f};
    auto looksAt = [&](const Vec3& at) {
        const Vec3 f = Mat3Column(TracksideBasis(aim), 2);
        const Vec3 d = at - eye;
        return Dot(f, d * (1.0f / Length(d)));
    };
    AimTracksideCamera(aim, eye, car, true, dt);
    ZoomTracksideCamera(aim, Length(car - eye), 2.2f, true, dt);
    EXPECT_NEAR(looksAt(car), 1.0f, 1e-5f) << "a cut looks at the car";
    EXPECT_FLOAT_EQ(aim.zoom, std::clamp(Length(car - eye) / 2.2f * 0.5f, 1.0f, 5.0f));
    // The basis is a rotation: its columns are unit and at right angles.
    const Mat3 b = TracksideBasis(aim);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Length(Mat3Column(b, c)), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(Mat3Column(b, 0), Mat3Column(b, 2)), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(Mat3Column(b, 1), Mat3Column(b, 2)), 0.0f, 1e-5f);

    car = Vec3{-300.0f, 0.0f, 2400.0f};
    AimTracksideCamera(aim, eye, car, false, dt);
    EXPECT_LT(looksAt(car), 0.99f) << "one frame later the camera has not turned all the way";
    EXPECT_LE(std::fabs(aim.yawRate), 20.0f * dt + 1e-5f);
    bool zoomHeld = false;
    for (int i = 0; i < 600; ++i) {
        const float zoomBefore = aim.zoom;
        AimTracksideCamera(aim, eye, car, false, dt);
        ZoomTracksideCamera(aim, Length(car - eye), 2.2f, false, dt);
        if (std::fabs(aim.yawRate) >= 1.0f) {
            zoomHeld = true;
            EXPECT_EQ(aim.zoom, zoomBefore) << "no zoom while turning fast";
        }
    }
    EXPECT_TRUE(zoomHeld) << "the turn after the jump was a fast one";
    EXPECT_GT(looksAt(car), 0.999f) << "caught up with the car";
    EXPECT_GE(aim.zoom, 1.0f);
    EXPECT_LE(aim.zoom, 5.0f);
}

}  // namespace
