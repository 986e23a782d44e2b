// The physical set-up of a car from its CarData: the arcade level, the torque curve with its
// maximum and governed speeds, bad table values that must not divide by zero, the default box, the
// wheels (kept or reset) and the towing springs; and the pose copy into the body.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/CarSetup.h"
#include "cars/CarStep.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"

namespace {

// A plain rear-driven car without models.
void Fill(CarData& d) {
    // Starting from a default record means a second Fill wipes whatever a test wrote into the
    // table, including fields not listed here.
    d = CarData{};
    d.Masse = 1300;
    d.DrehImpFa = 1.0f;
    d.LuftWider = 0.3f;
    d.Grip = 1.0f;
    d.GripHX = 1.1f;
    d.SchlupfV = d.SchlupfH = 0.2f;
    d.RuekStell = 0.6f;
    d.NMFaktor = 100;
    d.NMStep = 250;
    d.maxRpm = 7000;
    d.HintAchs = 4.0f;
    d.gearCount = 5;
    // Index 0 is reverse, index 1 neutral, and the five forward gears follow at 2 to 6, so the top
    // gear's ratio is 0.9 at index 6. That is why gearCount is 5 while seven ratios are filled in.
    const float ratios[7] = {-3, 0, 3.3f, 2.1f, 1.5f, 1.15f, 0.9f};
    for (int k = 0; k < 7; ++k) d.gearRatios[k] = ratios[k];
    // Samples lie NMStep = 250 rpm apart. The last non-zero one is k = 27 with 127, the peak the
    // torque checks expect, and the first zero at k = 28 falls on 28 x 250 = 7000 rpm, the same as
    // maxRpm.
    for (int k = 0; k < kCarTorqueSamples; ++k) d.torque[k] = k < 28 ? 100.0f + static_cast<float>(k) : 0.0f;
    // Lengths in the table are tenths of a metre: the set-up scales them by 0.1, so a radius of
    // 3.3 becomes 0.33 and a wheel at x = 8 is mounted at 0.8.
    d.ReifRadV = d.ReifRadH = 3.3f;
    d.ReifXposV = d.ReifXposH = 8.0f;
    d.ReifZposV = 14.0f;
    d.ReifZposH = -14.0f;
    d.ReifYpos = 3.0f;
    d.SchwpHoch = 5.0f;
    d.GewichtV = 55;
    d.FederMin = -1.5f;
    d.FederMax = 1.0f;
    d.FederCof = 40000;
    d.Stabi = 30;
    d.StabiBalV = 0.5f;
    d.SndVolume = 100;
    d.engineInertiaFactor = d.engineBrakingFactor = 2.5f;
}

// googletest builds a new fixture object for each test, so the car starts fresh each time. The
// arcade settings are globals that outlive a test and have to be put back by hand, before and
// after.
class CarSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        gArcadeLevel = 0;
        gArcadeOverrideOn = 0;
        gArcadeOverride = -1;
        Fill(car.carData);
    }
    void TearDown() override {
        gArcadeLevel = 0;
        gArcadeOverrideOn = 0;
    }
    AutoStruct car;
};

// Checks the set-up against the easing formula at both ends and in the middle. For level 50, a =
// 0.25 + 0.375 = 0.625 and its square is 0.390625; even level 0 keeps an ease of 0.0625, so the
// arcade help does not vanish there.
TEST_F(CarSetupTest, ArcadeLevelsZeroAndHundred) {
    const struct {
        int32_t level;
        float ease;  // I = a², a = 0.25 + 0.75 L / 100
    } cases[] = {{0, 0.0625f}, {100, 1.0f}, {50, 0.390625f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        gArcadeLevel = c.level;
        // Each level is applied to the same untouched table, so no figure depends on the level
        // tried before it.
        Fill(car.carData);
        ApplyCarSetup(&car, false);
        const CarPhysic& p = car.body;
        // v is 1.03125 at level 0, about 1.195 at level 50 and 1.5 at level 100. Self-aligning is
        // divided by it while torque is multiplied by it, so the two move in opposite directions
        // as the level rises.
        const float v = 1.0f + 0.5f * c.ease;
        EXPECT_NEAR(p.frontSlip, 0.2f * (1.0f + 0.25f * c.ease), 1e-6f);
        EXPECT_NEAR(p.grip, 1.0f + c.ease, 1e-6f);
        EXPECT_NEAR(p.selfAligning, 0.6f / v, 1e-6f);
        EXPECT_NEAR(p.maxTorque, 127.0f * v, 1e-3f) << "torque grows with v, 1.5 at level 100";
        // The rear factor shrinks as the level rises, from about 1.0959 at level 0 to 1.034 at
        // level 100, while the overall grip grows.
        EXPECT_NEAR(p.rearGripFactor, (1.0f - 0.66f * c.ease) * 0.1f + 1.0f, 1e-6f);
    }
    gArcadeLevel = 100;
    Fill(car.carData);
    ApplyCarSetup(&car, false);
    EXPECT_FLOAT_EQ(car.body.grip, 2.0f);
    EXPECT_NEAR(car.body.frontSlip, 0.25f, 1e-6f);
}

// The override counts only when its switch is on and its value is not negative. Zero is a valid
// override, so it must win over the level of 100 rather than be taken for "not set".
TEST_F(CarSetupTest, TheRaceOverrideReplacesTheArcadeLevelWhenSet) {
    gArcadeLevel = 100;
    gArcadeOverrideOn = 1;
    gArcadeOverride = 0;
    EXPECT_EQ(EffectiveArcadeLevel(), 0);
    gArcadeOverride = -1;
    EXPECT_EQ(EffectiveArcadeLevel(), 100) << "a negative override counts as none";
    gArcadeOverrideOn = 0;
    gArcadeOverride = 0;
    EXPECT_EQ(EffectiveArcadeLevel(), 100);
}

// The end of the curve decides, not maxRpm, which stays at 7000 here. With the first zero at
// sample 12 the engine tops out at 12 x 250 = 3000 rpm.
TEST_F(CarSetupTest, TheFirstZeroOfTheTorqueCurveSetsTheMaximumEngineSpeed) {
    for (int k = 12; k < kCarTorqueSamples; ++k) car.carData.torque[k] = 0.0f;
    ApplyCarSetup(&car, false);
    EXPECT_FLOAT_EQ(car.body.maxEngineSpeed, 12.0f * 250.0f);
    // Sample 11 at 2750 rpm still has torque and sample 12 at 3000 rpm has none, so the governed
    // speed has to lie in that last step.
    EXPECT_GT(car.body.governedSpeed, 11.0f * 250.0f);
    EXPECT_LE(car.body.governedSpeed, 12.0f * 250.0f);
    EXPECT_GT(car.body.governedSpeedBoost, car.body.governedSpeed);
    // 3000 rpm is about 314.14 rad/s (the factor is close to 2 pi / 60). Dividing by top gear 0.9
    // x final drive 4.0 = 3.6 gives 87.26 rad/s at the wheel, and a radius of 0.33 m makes that
    // about 28.8 m/s.
    const float expectedTop = 3000.0f * 0.10471204f / (0.9f * 4.0f) * 3.3f * 0.1f;
    EXPECT_NEAR(car.body.topSpeed, expectedTop, 1e-3f);
}

// Each bad value is a possible zero divisor: a curve without torque, a top gear of 0, a spring
// with no travel between its limits, and zero slip. The car must still come out with usable
// numbers.
TEST_F(CarSetupTest, BadTableValuesGiveFiniteFigures) {
    CarData& d = car.carData;
    for (float& t : d.torque) t = 0.0f;
    d.gearRatios[6] = 0.0f;  // top ratio 0
    d.FederMax = d.FederMin;
    d.SchlupfV = d.SchlupfH = 0.0f;
    d.gearCount = 40;  // more gears than the ratio table holds
    ApplyCarSetup(&car, false);
    const CarPhysic& p = car.body;
    EXPECT_EQ(p.gearCount, kCarMaxGears);
    // isfinite rejects NaN as well as infinity, so 0 / 0 is caught along with x / 0.
    for (float f : {p.topSpeed, p.governedSpeed, p.governedSpeedBoost, p.maxEngineSpeed, p.maxTorque, p.wheels[0].slipStiffness,
                    p.wheels[2].spring, p.wheels[3].damper})
        EXPECT_TRUE(std::isfinite(f)) << f;
    for (float r : p.gearRatios) EXPECT_TRUE(std::isfinite(r));
}

TEST_F(CarSetupTest, ACarWithoutModelsUsesTheDefaultBox) {
    ApplyCarSetup(&car, false);
    EXPECT_FLOAT_EQ(car.body.modelRadius, 25.0f);
    EXPECT_FLOAT_EQ(car.obstacleBounds[0], -8.75f);
    EXPECT_FLOAT_EQ(car.obstacleBounds[4], 10.25f);
    EXPECT_FLOAT_EQ(car.obstacleBounds[5], 22.75f);
    EXPECT_FLOAT_EQ(car.boxCorners[2].z, -22.875f);
    ObstacleBox box;
    // GetBounds must report the same box as the stored fields: a.z matches the z of boxCorners[2],
    // and b.x mirrors obstacleBounds[0].
    car.GetBounds(&box);
    EXPECT_FLOAT_EQ(box.a.z, -22.875f);
    EXPECT_FLOAT_EQ(box.b.x, 8.75f);
}

TEST_F(CarSetupTest, WheelsAreMountedAndKeptOrReset) {
    ApplyCarSetup(&car, false);
    const CarPhysic& p = car.body;
    // The qualified names reach the base class's members. The plain p.wheels is the car's own
    // array, and the base's wheel pointer must refer to it, or the physics would step other wheels
    // than the ones set up here.
    EXPECT_EQ(p.RigidBody::wheelCount, 4);
    EXPECT_EQ(p.RigidBody::wheels, p.wheels);
    EXPECT_FLOAT_EQ(p.wheels[0].mount.x, -0.8f) << "even wheels are left";
    EXPECT_FLOAT_EQ(p.wheels[1].mount.x, 0.8f);
    EXPECT_FLOAT_EQ(p.wheels[2].mount.z, -1.4f);
    EXPECT_FLOAT_EQ(p.wheels[0].minTravel, -0.15f);
    // The front axle carries GewichtV = 55 percent of the load, hence 0.55: 40000 x 1.2232416 x 2
    // x 0.55 is about 53823.
    EXPECT_NEAR(p.wheels[0].spring, 40000 * 1.2232416f * 2 * 0.55f, 1.0f);
    EXPECT_NEAR(p.wheels[0].antiRoll, 30.0f, 1e-4f) << "Stabi x StabiBalV x 2 at the front";

    // Recognisable spin values show what the second argument does: true keeps the wheels' motion
    // through a new set-up, false starts them at rest.
    car.body.wheels[1].spinSpeed = 12.0f;
    car.body.wheels[1].spinAngle = 1.0f;
    ApplyCarSetup(&car, true);
    EXPECT_FLOAT_EQ(car.body.wheels[1].spinSpeed, 12.0f);
    EXPECT_FLOAT_EQ(car.body.wheels[1].spinAngle, 1.0f);
    ApplyCarSetup(&car, false);
    EXPECT_FLOAT_EQ(car.body.wheels[1].spinSpeed, 0.0f);
}

// The extra axle sits at z = -4, between the front at 14 and the rear at -14, so it must take its
// share of the load from both instead of adding to the total.
TEST_F(CarSetupTest, AThirdAxleTakesLoadFromBoth) {
    car.thirdAxle = 1;
    car.thirdAxleZ = -4.0f;
    ApplyCarSetup(&car, false);
    const CarPhysic& p = car.body;
    EXPECT_EQ(car.wheelCount, 6);
    EXPECT_EQ(p.RigidBody::wheelCount, 6);
    EXPECT_FLOAT_EQ(p.wheels[4].mount.z, -0.4f);
    // One wheel from each axle is enough, as the sum then runs once over the axle shares; adding
    // both sides would count each share twice.
    const float sum = p.wheels[0].spring + p.wheels[2].spring + p.wheels[4].spring;
    EXPECT_NEAR(sum, p.springFactor * 2.0f, 1.0f) << "the three axle shares add up to 1";
    EXPECT_GT(p.wheels[4].spring, 0.0f);
}

// Wheels behind the origin are stiffened by 1 + trailer mass / car mass. With 2600 against 1300
// that is 1 + 2 = 3 times the plain rear spring, while the front spring stays as it was.
TEST_F(CarSetupTest, AHeavyTrailerStiffensTheSpringsBehindTheOrigin) {
    ApplyCarSetup(&car, false);
    const float rear = car.body.wheels[2].spring, front = car.body.wheels[0].spring;
    gTrailers[5].inUse = 1;
    gTrailers[5].body.mass = 2.0f * car.body.mass;
    car.trailerIndex = 5;
    car.hitch = 1;
    // Without a collision hull the body mass is the set-up's; give it one to compare against.
    car.body.mass = 1300.0f;
    gTrailers[5].body.mass = 2600.0f;
    ApplyCarSetup(&car, false);
    EXPECT_NEAR(car.body.wheels[2].spring, 3.0f * rear, 3.0f * rear * 1e-6f);
    EXPECT_FLOAT_EQ(car.body.wheels[0].spring, front);
    // trailerIndex still names trailer 5 here, so this shows that the hitch decides whether the
    // load counts.
    car.hitch = 0;
    ApplyCarSetup(&car, false);
    EXPECT_FLOAT_EQ(car.body.wheels[2].spring, rear);
    // gTrailers is global and outlives the fixture, so the slot is emptied for the tests that
    // follow.
    gTrailers[5].inUse = 0;
    gTrailers[5].body.mass = 0.0f;
}

TEST_F(CarSetupTest, ThePoseCopiedIntoTheBodyKeepsItsRotation) {
    CarPhysic& p = car.body;
    const float a = 0.7f, c = std::cos(a), s = std::sin(a);
    // A turn about y by 0.7 is not symmetric: the entries s and -s are about 0.644 and -0.644. A
    // copy that forgot to transpose from columns to rows would therefore fail the loop below.
    p.orientation = Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}};  // column form: a turn about y
    p.worldPosition = {100, 20, -40};
    p.wheelAngularSpeed[2] = 5.0f;
    // Set by hand because this test does not run ApplyCarSetup, which otherwise fills in the
    // base's wheel count.
    p.RigidBody::wheelCount = 4;
    CopyCarPoseToBody(&p);
    EXPECT_FLOAT_EQ(p.position.x, 10.0f);
    EXPECT_FLOAT_EQ(p.position.z, -4.0f);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.rotation(r, k), p.orientation(k, r), 1e-5f) << r << "," << k;
    EXPECT_FLOAT_EQ(p.wheels[2].spinSpeed, 5.0f);
}

TEST_F(CarSetupTest, SuspensionLiftRisesAndFalls) {
    ApplyCarSetup(&car, false);
    const float rest = car.body.wheels[0].mount.y;
    gFrameTime = 0.25f;
    car.body.carFlags = 0xF;
    car.liftRequest = 1;
    UpdateSuspensionLift(&car);
    EXPECT_FLOAT_EQ(car.liftFraction, 0.25f);
    EXPECT_NEAR(car.body.wheels[0].mount.y, rest - 0.25f * 1.5f * 0.1f, 1e-6f);
    EXPECT_EQ(car.liftRequest, 0);
    UpdateSuspensionLift(&car);
    EXPECT_FLOAT_EQ(car.liftFraction, 0.0f);
    EXPECT_NEAR(car.body.wheels[0].mount.y, rest, 1e-6f);
    gFrameTime = 0.0f;
}

}  // namespace

namespace {

// Setting the flag must change the kind and clearing it must change it back, so the kind is read
// from the flag at each call and not remembered.
TEST(CarRecord, ObstacleKindFollowsTheComputerDrivenFlag) {
    AutoStruct car;
    EXPECT_EQ(car.GetKind(), kObstacleCar);
    car.body.carFlags |= kCarFlagOutOfPlay;
    EXPECT_EQ(car.GetKind(), kObstacleCarIgnored);
    car.body.carFlags &= ~kCarFlagOutOfPlay;
    EXPECT_EQ(car.GetKind(), kObstacleCar);
    // The kind follows the flag alone, also for a computer-driven car racing under it.
    car.active = car.inRace = 1;
    car.body.carFlags |= kCarFlagOutOfPlay;
    EXPECT_EQ(car.GetKind(), kObstacleCarIgnored);
}

// At 0.25 s apart each of the 60 pushes is far enough from the last to start a new sample. The
// trail holds 50, so samples 0 to 9 fall out at the front and 10 to 59 remain.
TEST(CarRecord, PositionTrailKeepsFiftySamplesSpacedByAFifthOfASecond) {
    PositionTrail trail;
    const float before = gGameTime;
    for (int i = 0; i < 60; ++i) {
        gGameTime = 0.25f * static_cast<float>(i);
        PushPositionTrail(trail, {static_cast<float>(i), 0, 0});
    }
    EXPECT_EQ(trail.count, kTrailSamples);
    EXPECT_FLOAT_EQ(trail.samples[0].x, 10.0f) << "the oldest ten were dropped";
    EXPECT_FLOAT_EQ(trail.samples[kTrailSamples - 1].x, 59.0f);

    PositionTrail close;
    // The push at 0.1 becomes the second sample. At 0.15 that sample is only 0.1 s past the first,
    // so it is overwritten, and at 0.3 it is 0.15 s past and is overwritten again. Two samples
    // remain, the newer one at 0.3.
    const float times[4] = {0.0f, 0.1f, 0.15f, 0.3f};
    for (int i = 0; i < 4; ++i) {
        gGameTime = times[i];
        PushPositionTrail(close, {static_cast<float>(i), 0, 0});
    }
    // While the newest sample is less than 0.2 s past its predecessor it follows the car.
    ASSERT_EQ(close.count, 2);
    EXPECT_FLOAT_EQ(close.samples[1].x, 3.0f);
    EXPECT_FLOAT_EQ(close.samples[1].time, 0.3f);
    gGameTime = 0.45f;
    PushPositionTrail(close, {9, 0, 0});
    EXPECT_EQ(close.count, 3) << "the newest is now 0.3 s past its predecessor: a new sample starts";
    EXPECT_FLOAT_EQ(close.samples[2].x, 9.0f);
    // The game clock is a global shared with other tests, so its old value is put back.
    gGameTime = before;
}

// The rim is held to at most 0.8 of the tyre, so 0.3 on a 0.32 tyre becomes 0.256, while 2.3 on
// 3.6 stays because the limit is 2.88. The last figure is the tyre plus 5 percent of the tyre's
// excess over the rim. Zero sizes fall back to 0.1, giving a rim of 0.08.
TEST(CarRecord, WheelTyreSizes) {
    const struct {
        float width, tyre, rim;
        float want[3];
    } cases[] = {
        {2.0f, 0.32f, 0.3f, {2.0f, 0.256f, 0.32f + 0.05f * 0.064f}},
        {0.0f, 0.0f, 0.0f, {0.1f, 0.08f, 0.1f + 0.05f * 0.02f}},
        {2.4f, 3.6f, 2.3f, {2.4f, 2.3f, 3.6f + 0.05f * 1.3f}},
    };
    for (const auto& c : cases) {
        float size[3];
        WheelTyreSize(c.width, c.tyre, c.rim, size);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(size[k], c.want[k], 1e-6f) << c.tyre << " " << k;
    }
}

// The drivetrain values of the body, as the set-up and the step's copy write them.
std::vector<float> Drivetrain(const CarPhysic& p) {
    // The vectors are compared for exact equality, so the set-up and the per-step copy must arrive
    // at identical floats, not just close ones. A new drivetrain field has to be added here to be
    // covered.
    std::vector<float> v = {static_cast<float>(p.driveLayout), p.diffLock, p.torqueStep, static_cast<float>(p.gearCount),
                            p.maxEngineSpeed, p.clutchCapacity, p.topSpeed, p.maxTorque, p.engineInertia,
                            p.engineBraking, p.governedSpeed, p.governedSpeedBoost};
    v.insert(v.end(), p.gearRatios, p.gearRatios + kCarGearRatios);
    v.insert(v.end(), p.torqueCurve, p.torqueCurve + kCarTorqueTable);
    return v;
}

TEST_F(CarSetupTest, TheStepCopiesTheCarDatasGearboxAndEngineIntoTheBody) {
    gArcadeLevel = 40;
    ApplyCarSetup(&car, false);
    // Taken before the copy runs, this is the reference both for "nothing changed" now and for
    // "something did change" at the end.
    const std::vector<float> set = Drivetrain(car.body);
    CopyGearboxParams(&car);
    EXPECT_EQ(Drivetrain(car.body), set) << "an unchanged car drives on exactly as set up";

    // The tuning readout writes clamped values back into the car data during a race, and the long
    // final drive is a flag of the body: the next step drives with them, as a fresh set-up would.
    CarData& d = car.carData;
    d.Antrieb = kDriveFront;
    d.SperrDiff = 40;
    d.HintAchs = 5.0f;
    d.gearRatios[4] = 1.8f;
    d.NMFaktor = 150;
    d.torque[20] = 0.0f;  // the curve ends earlier: a lower top engine speed
    d.Grip = 3.0f;        // not the gearbox's: the set-up's alone
    car.body.carFlags |= kCarFlagLongFinalDrive;
    const float grip = car.body.grip;
    CopyGearboxParams(&car);
    const CarPhysic& p = car.body;
    EXPECT_EQ(p.driveLayout, kDriveFront);
    EXPECT_FLOAT_EQ(p.diffLock, 0.4f);
    EXPECT_FLOAT_EQ(p.gearRatios[4], 1.8f * 5.0f * kLongFinalDriveFactor);
    EXPECT_FLOAT_EQ(p.maxEngineSpeed, 20.0f * 250.0f);
    EXPECT_FLOAT_EQ(p.grip, grip);

    // The flags must be copied along with the table, since the long final drive lives in the body
    // and not in CarData. The arcade level is still 40, so both cars are computed under the same
    // conditions.
    AutoStruct fresh;
    fresh.carData = d;
    fresh.body.carFlags = car.body.carFlags;
    ApplyCarSetup(&fresh, false);
    EXPECT_EQ(Drivetrain(p), Drivetrain(fresh.body));
    // Without this the equality above could hold merely because the edits never reached the body.
    EXPECT_NE(Drivetrain(p), set);
}

}  // namespace
