#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DrivingScene.h"
#include "race/DrivingStats.h"
#include "race/ProfileData.h"
#include "core/ViewState.h"
#include "render/Camera.h"

using driving::DrivingScene;

namespace {

PlayerInput Pedals(float throttle, float brake, float steer = 0.0f, int32_t kind = 0) {
    PlayerInput in{};
    in.throttle = throttle;
    in.brake = brake;
    in.steer = steer;
    in.deviceKind = kind;
    return in;
}

PlayerInput Press(uint32_t bits) {
    PlayerInput in{};
    in.held = bits;
    in.edge = bits;
    return in;
}

// Steps the steering filter alone until the angle reaches the target; returns the time taken.
float TimeToReach(CarPhysic& b, float target) {
    b.steeringTarget = target;
    float t = 0.0f;
    for (int i = 0; i < 1000 && b.steeringAngle != target; ++i) {
        UpdateSteering(&b, false);
        t += gFrameTime;
    }
    return t;
}

}  // namespace

TEST(Controls, PedalsAreSquaredClampedAndSwappedWhileReversing) {
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    const struct {
        float throttle, brake;
        int32_t reversing;
        float wantThrottle, wantBrake;
    } cases[] = {
        {0.5f, 0.0f, 0, 0.25f, 0.0f},
        {1.0f, 0.3f, 0, 1.0f, 0.09f},
        {2.0f, -1.0f, 0, 1.0f, 0.0f},            // device values out of range are clamped
        {NAN, INFINITY, 0, 0.0f, 0.0f},          // and non-numbers count as released
        {0.2f, 0.5f, 1, 0.25f, 0.04f},           // reversing: the brake pedal drives
    };
    for (const auto& c : cases) {
        b.owner->reversing = c.reversing;
        gOptionFlags[0] = 0;
        ApplyPlayerInput(&scene.car, Pedals(c.throttle, c.brake), false);
        // Without the automatic reverse option the car never reverses by itself.
        b.owner->reversing = c.reversing;
        if (c.reversing == 1) {
            b.throttle = 0;
            b.brake = 0;
            // Re-run with the state kept: the option is what keeps a reversing car reversing.
            gOptionFlags[0] = 1;
            b.worldVelocity = Vec3{0, 0, -5.0f};
            ApplyPlayerInput(&scene.car, Pedals(c.throttle, c.brake), false);
            gOptionFlags[0] = 0;
        }
        EXPECT_FLOAT_EQ(b.throttle, c.wantThrottle) << c.throttle << " " << c.brake;
        EXPECT_FLOAT_EQ(b.brake, c.wantBrake) << c.throttle << " " << c.brake;
    }
}

// A car held at the start (the special role, outside a staggered start) stands on the brake and may
// rev its engine only during the last three seconds of its own countdown.
TEST(Controls, AHeldCarRevsOnlyInTheLastSecondsOfItsCountdown) {
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    const struct {
        const char* name;
        uint32_t flags;
        uint8_t staggered;
        float countdown;
        float wantThrottle, wantBrake;
    } cases[] = {
        {"held, five seconds to go", kCarFlagSpecialRole, 0, 5.0f, 0.0f, 1.0f},
        {"held, just over three seconds", kCarFlagSpecialRole, 0, 3.01f, 0.0f, 1.0f},
        {"held, three seconds: revving", kCarFlagSpecialRole, 0, 3.0f, 0.64f, 1.0f},
        {"held, countdown not shown", kCarFlagSpecialRole, 0, -1.0f, 0.64f, 1.0f},
        {"staggered start: not held", kCarFlagSpecialRole, 1, 5.0f, 0.64f, 0.0f},
        {"no special role", 0, 0, 5.0f, 0.64f, 0.0f},
    };
    const uint8_t savedStaggered = gStaggeredStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.carFlags = c.flags;
        gStaggeredStart = c.staggered;
        scene.car.StartCountdown = c.countdown;
        scene.car.reversing = 0;
        gOptionFlags[0] = 0;
        ApplyPlayerInput(&scene.car, Pedals(0.8f, 0.0f), false);
        EXPECT_FLOAT_EQ(b.throttle, c.wantThrottle);
        EXPECT_FLOAT_EQ(b.brake, c.wantBrake);
    }
    gStaggeredStart = savedStaggered;
    b.carFlags = 0;
}

TEST(Controls, SteeringFilterTimings) {
    DrivingScene scene;
    CarPhysic& b = scene.car.body;
    gFrameTime = 0.005f;
    b.steeringAngle = 0.0f;
    EXPECT_NEAR(TimeToReach(b, 0.6f), 0.15f, 0.006f) << "4 per second";
    EXPECT_NEAR(TimeToReach(b, 0.0f), 0.075f, 0.006f) << "back to the middle twice as fast";
    b.steeringAngle = 0.6f;
    b.steeringTarget = -0.6f;
    float t = 0.0f;
    while (b.steeringAngle > 0.0f) {
        UpdateSteering(&b, false);
        t += gFrameTime;
    }
    EXPECT_NEAR(t, 0.075f, 0.006f);
    EXPECT_NEAR(TimeToReach(b, -0.6f), 0.15f, 0.006f);
    // The angle never leaves +-0.8 whatever the target says.
    b.steeringTarget = 5.0f;
    for (int i = 0; i < 400; ++i) UpdateSteering(&b, false);
    EXPECT_FLOAT_EQ(b.steeringAngle, 0.8f);
    gFrameTime = 1.0f / 60.0f;
}

TEST(Controls, AckermannInnerWheelTurnsMoreAndAxlesFollow) {
    const float b = 28.0f, T = 8.0f;
    for (float a : {0.1f, 0.3f, -0.3f, 0.6f}) {
        float left, right;
        AckermannAngles(a, b, T, left, right);
        // Both wheels point at one turning centre on the rear axle's line.
        const float centre = b / std::tan(a);
        EXPECT_NEAR(std::tan(left), b / (centre + T), 1e-5f);
        EXPECT_NEAR(std::tan(right), b / (centre - T), 1e-5f);
        // The inner wheel turns more: the right one turning right, the left one turning left.
        if (a > 0) EXPECT_GT(right, left);
        else EXPECT_LT(left, right);
        EXPECT_NEAR(std::atan(b / (b / std::tan(left) - 2 * T)), right, 1e-4f);
    }
    float left, right;
    AckermannAngles(0.00005f, b, T, left, right);
    EXPECT_EQ(left, 0.00005f);
    EXPECT_EQ(right, 0.00005f);

    DrivingScene scene;
    CarPhysic& body = scene.car.body;
    body.steeringAngle = 0.3f;
    UpdateSteering(&body, true);
    AckermannAngles(0.3f, 28.0f, 8.0f, left, right);
    EXPECT_FLOAT_EQ(body.wheelAngles[0], left);
    EXPECT_FLOAT_EQ(body.wheelAngles[1], right);
    EXPECT_EQ(body.wheels[0].axle.z, 0.0f) << "angles only leaves the axles alone";
    body.steeringTarget = 0.3f;
    UpdateSteering(&body, false);
    EXPECT_NEAR(body.wheels[0].axle.z, std::sin(-left), 1e-6f);
    EXPECT_NEAR(body.wheels[1].axle.x, std::cos(-right), 1e-6f);
}

TEST(Controls, KeyboardFullLockAtRestIsCappedAndGamepadsAreGentler) {
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    ApplyPlayerInput(&scene.car, Pedals(0, 0, -1.0f, 0), false);
    EXPECT_FLOAT_EQ(b.steeringTarget, -0.6f);
    ApplyPlayerInput(&scene.car, Pedals(0, 0, 0.5f, 0), false);
    const float keyboardHalf = b.steeringTarget;
    ApplyPlayerInput(&scene.car, Pedals(0, 0, 0.5f, 1), false);
    EXPECT_GT(b.steeringTarget, keyboardHalf) << "a pad's half deflection (power 1.2) steers more than the key's (power 2)";
    // A steering wheel at speed: the lock falls with the square of the speed.
    b.worldVelocity = Vec3{0, 0, 30.0f};
    ApplyPlayerInput(&scene.car, Pedals(0, 0, 1.0f, 2), false);
    EXPECT_FLOAT_EQ(b.steeringTarget, 0.45f);
}

TEST(Controls, GearButtonsWalkThroughNeutralAndReverse) {
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    b.gear = 1;
    const int16_t down[] = {0, -1, -1};
    for (int16_t want : down) {
        ApplyPlayerInput(&scene.car, Press(kActGearDown), false);
        EXPECT_EQ(b.gear, want);
    }
    ApplyPlayerInput(&scene.car, Press(kActGearUp), false);
    EXPECT_EQ(b.gear, 0) << "up from reverse is neutral";
    ApplyPlayerInput(&scene.car, Press(kActGearUp), false);
    EXPECT_EQ(b.gear, 1);
    EXPECT_EQ(b.shiftDelay, 0.0f) << "no delay into first";
    b.gearBlocked[2] = 1;
    ApplyPlayerInput(&scene.car, Press(kActGearUp), false);
    EXPECT_EQ(b.gear, 3) << "a blocked gear is skipped";
    EXPECT_FLOAT_EQ(b.shiftDelay, 0.5f);
    b.gear = 5;
    ApplyPlayerInput(&scene.car, Press(kActGearUp), false);
    EXPECT_EQ(b.gear, 5) << "no gear above the gear count";
    // A held button does not shift again.
    PlayerInput held{};
    held.held = kActGearDown;
    ApplyPlayerInput(&scene.car, held, false);
    EXPECT_EQ(b.gear, 5);
}

TEST(Controls, SirenCyclesOnlyOnCarsWithSirenLights) {
    DrivingScene scene;
    scene.MakePlayerCar();
    AutoStruct& d = scene.car;
    auto cycle = [&](int n) {
        std::vector<int32_t> states;
        for (int i = 0; i < n; ++i) {
            ApplyPlayerInput(&scene.car, Press(kActSiren), true);
            states.push_back(d.sirenState);
        }
        return states;
    };
    EXPECT_EQ(cycle(2), (std::vector<int32_t>{0, 0})) << "no siren light parts";
    d.lightPhase = 1.0f;
    d.sirenSound = 1;
    EXPECT_EQ(cycle(3), (std::vector<int32_t>{1, 2, 0}));
    d.sirenSound = 0;
    EXPECT_EQ(cycle(2), (std::vector<int32_t>{2, 0})) << "without a siren sample the sounding state is skipped";
}

TEST(Controls, CameraButtonSkipsTheCockpitOfACarWithoutOne) {
    DrivingScene scene;
    scene.MakePlayerCar();
    const int32_t slot = 1;
    const int32_t saved = gPlayerCameraKind[slot];
    scene.car.cockpitModel = -1;
    gPlayerCameraKind[slot] = 2;
    ApplyPlayerInput(&scene.car, Press(kActNextCamera), true);
    EXPECT_EQ(gPlayerCameraKind[slot], 4);
    ApplyPlayerInput(&scene.car, Press(kActNextCamera), true);
    EXPECT_EQ(gPlayerCameraKind[slot], 0);
    gPlayerCameraKind[slot] = saved;
}

// A new camera kind moves the eye in one jump: the views of the car start their motion afresh, other
// views keep theirs, and a press that changes nothing cuts nothing.
TEST(Controls, ACameraChangeCutsTheMotionOfTheCarsViews) {
    DrivingScene scene;
    scene.MakePlayerCar();
    const int32_t slot = 1;
    const int32_t saved = gPlayerCameraKind[slot];
    const int32_t savedFollowed[2] = {gCameraRecords[0].followedCar, gCameraRecords[1].followedCar};
    const int32_t self = CarIndexOf(&scene.car);
    gCameraRecords[0].followedCar = self;
    gCameraRecords[1].followedCar = self + 1;
    CameraRecord* const savedCurrent = gCurrentCamera;
    gCurrentCamera = nullptr;  // the look-back switch cuts the view being drawn; none here
    const struct {
        int32_t kind;
        uint32_t buttons;
        bool flyover;
        bool cut;
    } cases[] = {{0, kActNextCamera, false, true}, {1, 0, false, false}, {1, kActNextCamera, true, false}, {4, kActNextCamera, false, true}};
    for (const auto& c : cases) {
        gPlayerCameraKind[slot] = c.kind;
        gFlyoverActive = c.flyover ? 1 : 0;
        gCameraRecords[0].cutFlag = gCameraRecords[1].cutFlag = 0;
        scene.car.lookBack = 0;
        ApplyPlayerInput(&scene.car, Press(c.buttons), true);
        EXPECT_EQ(gCameraRecords[0].cutFlag, c.cut ? 1 : 0) << c.kind << " " << c.buttons;
        EXPECT_EQ(gCameraRecords[1].cutFlag, 0) << "another car's view";
    }
    gFlyoverActive = 0;
    gCurrentCamera = savedCurrent;
    gCameraRecords[0].followedCar = savedFollowed[0];
    gCameraRecords[1].followedCar = savedFollowed[1];
    gCameraRecords[0].cutFlag = gCameraRecords[1].cutFlag = 0;
    gPlayerCameraKind[slot] = saved;
}

TEST(Controls, ResetButtonArmsTheCountdownOnceAndTheProfileCountsIt) {
    DrivingScene scene;
    scene.MakePlayerCar();
    ProfileData profile;
    ProfileData* const saved = gStatsProfile;
    gStatsProfile = &profile;
    scene.car.resetTimer = 0.0f;
    ApplyPlayerInput(&scene.car, Press(kActResetCar), false);
    EXPECT_FLOAT_EQ(scene.car.resetTimer, 2.0f);
    EXPECT_EQ(scene.car.resetRequest, 1);
    EXPECT_EQ(profile.playerStats[kStatResetsAsked], 1);
    scene.car.resetTimer = 1.0f;
    ApplyPlayerInput(&scene.car, Press(kActResetCar), false);
    EXPECT_FLOAT_EQ(scene.car.resetTimer, 1.0f) << "a running countdown is not restarted";
    EXPECT_EQ(profile.playerStats[kStatResetsAsked], 1) << "nor counted again";

    // A split-screen race and a car the computer drives count for nobody.
    const struct {
        const char* what;
        uint8_t splitScreen;
        int32_t flags;
    } uncounted[] = {{"split screen", 1, 0}, {"computer-driven", 0, kCarFlagOutOfPlay}};
    for (const auto& u : uncounted) {
        scene.car.resetTimer = 0.0f;
        gRaceInfo.SplitScreen = u.splitScreen;
        scene.car.body.carFlags = u.flags;
        ApplyPlayerInput(&scene.car, Press(kActResetCar), false);
        EXPECT_FLOAT_EQ(scene.car.resetTimer, 2.0f) << u.what;
        EXPECT_EQ(profile.playerStats[kStatResetsAsked], 1) << u.what;
    }
    gRaceInfo.SplitScreen = 0;
    gStatsProfile = saved;
}

// The slip angle and the counter-steer value come from how the front wheels move over the ground: a
// car rolling straight with its wheels turned does not slip, a car sliding sideways slips by the angle
// of its motion whatever its wheels' angle. The keyboard's steering limit and aid follow from them.
TEST(Controls, SlipAngleAndSteeringLimitFollowTheFrontWheelsMotionOverTheGround) {
    const struct {
        const char* what;
        float wheels;   // steering angle the wheels are turned to
        Vec3 velocity;  // m/s, the car facing +z
        float steer;
    } cases[] = {
        {"rolling straight, wheels turned", 0.3f, {0.0f, 0.0f, 15.0f}, 0.5f},
        {"sliding right, wheels turned", 0.3f, {6.0f, 0.0f, 12.0f}, 0.5f},
        {"sliding left, wheels turned the other way", -0.2f, {-5.0f, 0.0f, 14.0f}, -0.4f},
        {"sliding right, steering against it", 0.2f, {4.0f, 0.0f, 10.0f}, -0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrivingScene scene;
        scene.MakePlayerCar();
        AutoStruct& car = scene.car;
        CarPhysic& b = car.body;
        for (int i = 0; i < 30; ++i) scene.Step(0.0f, 0.0f);  // the wheels settle on the ground
        b.steeringTarget = b.steeringAngle = c.wheels;
        UpdateSteering(&b, false);
        b.linearVelocity = c.velocity;
        b.angularVelocity = Vec3{};
        gPhysicsWorld->Update(gFrameTime);
        UpdateCarAfterPhysics(&b);

        // The car's motion over the ground in its own frame (x right, z forward). The controls read the
        // front wheels' contacts as the physics step sampled them, while the body began to turn: a few
        // hundredths of a radian apart; reading along the steered tyres would be the wheels' angle apart.
        const Vec3 x = Mat3Column(b.orientation, 0), y = Mat3Column(b.orientation, 1), z = Mat3Column(b.orientation, 2);
        const Vec3 v = b.worldVelocity - y * Dot(b.worldVelocity, y);
        const float f = std::min(1.0f, Length(v) * 0.120048024f);
        const float angle = std::atan2(Dot(x, v), Dot(z, v));
        const float F = Dot(z, b.worldVelocity);
        const float wheelbase = b.frontAnchor.z - b.rearAnchor.z;

        PlayerInput in{};
        in.steer = c.steer;
        ApplyPlayerInput(&car, in, false);
        EXPECT_NEAR(b.slipAngle, f * angle, 0.05f);
        const float counter = b.slipAngle + f * (wheelbase / F) * -b.localAngularVelocity.y * 0.1f * 0.5f;

        // The keyboard's limit N and the aid, as the controls define them.
        const float e = std::copysign(c.steer * c.steer, c.steer);
        float loads = 0.0f;
        for (int w = 0; w < 4; ++w) loads += b.wheels[w].load;
        const float o = std::clamp(loads / b.massCopy, 5.0f, 20.0f);
        const float q = std::max(b.speed * b.speed / (b.grip * o), 0.001f);
        const float t = std::min(1.0f, (wheelbase * 0.1f / q) * 0.5f);
        float N = std::asin((b.frontSlip - b.rearSlip / b.rearGripFactor) * 0.5f) * 0.5f +
                  std::asin(b.frontSlip * 0.5f) * 0.5f + 0.04f + std::asin(t) * 2.0f * 1.4f;
        if (counter * e > 0.0f && N < std::fabs(counter)) N = std::fabs(counter);
        N = std::min(N, 0.6f);
        const float aid = std::clamp((1.0f - std::fabs(e)) * counter * 0.66f, -0.2f, 0.2f);
        EXPECT_NEAR(b.steeringOutput, N * e, 1e-4f);
        EXPECT_NEAR(b.steeringTarget, std::clamp(N * e + aid, -0.6f, 0.6f), 1e-4f);
    }
}
