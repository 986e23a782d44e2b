// Damaged wheels of traffic cars, in a headless race on the demo town: a wheel hit hard enough wobbles
// (its base orientation, and with it the drawn wheel, tilts further each step) and then comes off as a
// loose body thrown away from the car, whose driver stops for good; a lightly damaged wheel stays on and
// runs true; a hard ram at a wheel damages that wheel and not the far one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "HeavyTrafficRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"

namespace {

class TrafficWheels : public aitest::HeavyTrafficRace {
protected:
    // A car without a trailer (so its wheels may come off) under way, with four wheels or more.
    int32_t CarOnFourWheels(float reach = 1e9f) {
        for (int32_t tries = 0; tries < 20; ++tries) {
            const int32_t i = CarUnderWay(true, reach);
            if (i < 0 || gTrafficCars[i].body.wheelCount >= 4) return i;
        }
        return -1;
    }

    static const SinglePylon* LooseBodyNear(int32_t model, Vec3 at, float within) {
        for (const SinglePylon& p : gPylons)
            if (p.active && p.model == model && Length(p.storedPosition - at) < within) return &p;
        return nullptr;
    }
};

// The damage that gives a wheel of the car the tilt per step (radians) past the dead angle of 2 degrees.
float DamageForTilt(const TrafficCar& c, float tilt) { return (tilt + 0.034906585f) * c.body.mass / 100.0f; }

TEST_F(TrafficWheels, ADamagedWheelWobblesThenComesOffAndTheDriverStops) {
    struct Case {
        float tilt;         // per step past the dead angle
        int32_t minSteps;   // wobbling steps at least before it comes off
        int32_t maxSteps;   // and at most
    };
    // 0.003 rad a step builds up to w = 0.95 (36 degrees) in about 200 steps while the car rolls on (the tilt
    // goes round with the wheel) and in about 210 once it stands; 10 degrees, the most, takes 4 to 10.
    const Case cases[] = {{0.003f, 120, 420}, {0.2f, 2, 12}};
    for (const Case& k : cases) {
        // Near the player, so that the spawning does not park the car (and mend its wheels) meanwhile.
        const int32_t victim = CarOnFourWheels(1000.0f);
        ASSERT_GE(victim, 0);
        TrafficCar& c = gTrafficCars[victim];
        const TrafficVehicleType& type = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
        BodyWheel& w = c.wheels[0];
        w.damage = DamageForTilt(c, k.tilt);
        int32_t wobbling = 0;
        float mostLean = 0.0f;
        Vec3 lastPosition{}, carAt{};
        for (int32_t step = 0; step < 600 && !w.detached; ++step) {
            lastPosition = w.worldPosition * 10.0f;
            carAt = c.body.position * 10.0f;
            StepSimulation(kStep);
            if (w.detached) break;
            ASSERT_GT(w.baseOrientation.w, 0.95f);
            if (w.baseOrientation.w < 0.9999f) ++wobbling;
            // The drawn wheel follows: its axle leans out of the car's side axis.
            const float lean = std::fabs(Dot(Mat3Row(w.worldMatrix, 0), Mat3Row(c.body.rotation, 1)));
            mostLean = std::max(mostLean, lean);
        }
        std::printf("tilt %.3f: %d wobbling steps, axle leaned up to %.2f\n", k.tilt, wobbling, mostLean);
        ASSERT_TRUE(w.detached) << "the wheel stayed on";
        EXPECT_GE(wobbling, k.minSteps);
        EXPECT_LE(wobbling, k.maxSteps);
        EXPECT_GT(mostLean, 0.1f) << "the wheel did not visibly wobble";
        // It lies loose where it was, moving away from the car.
        const SinglePylon* loose = LooseBodyNear(type.modelWheelFront, lastPosition, 20.0f);
        ASSERT_NE(loose, nullptr) << "no loose wheel body";
        const Vec3 out = lastPosition - carAt;
        EXPECT_GT(loose->storedVelocity.x * out.x + loose->storedVelocity.z * out.z, 0.0f);
        // The manager heard of it: the driver stops for good with its hazard lights on.
        EXPECT_TRUE(GetTrafficPool().drivers[static_cast<size_t>(victim)].stopped);
        EXPECT_EQ(c.controlFlags[2], 1);
        // The wheel neither touches the ground nor counts as attached any more; the others stay on.
        for (int32_t step = 0; step < 30; ++step) {
            StepSimulation(kStep);
            EXPECT_EQ(w.groundContact, 0);
        }
        EXPECT_EQ(c.body.attachedWheels, c.body.wheelCount - 1);
        for (int32_t i = 1; i < c.body.wheelCount; ++i) EXPECT_EQ(c.wheels[i].detached, 0) << "wheel " << i;
    }
}

TEST_F(TrafficWheels, ALightlyDamagedWheelStaysOnAndRunsTrue) {
    const int32_t victim = CarOnFourWheels();
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    // Just below the dead angle.
    c.wheels[1].damage = DamageForTilt(c, -0.002f);
    for (float t = 0.0f; t < 5.0f && c.active; t += kStep) {
        StepSimulation(kStep);
        ASSERT_EQ(c.wheels[1].detached, 0);
        ASSERT_EQ(c.wheels[1].baseOrientation.w, 1.0f);
    }
    EXPECT_FALSE(GetTrafficPool().drivers[static_cast<size_t>(victim)].stopped);
}

TEST_F(TrafficWheels, ARamAtAWheelDamagesThatWheelOnlyWhenItIsHard) {
    struct Case {
        float kmh;       // the player's car's closing speed, square on at the front wheel
        bool comesOff;   // the wheel is damaged and comes off
    };
    const Case cases[] = {{45.0f, true}, {6.0f, false}};
    for (const Case& k : cases) {
        const int32_t victim = CarOnFourWheels(1000.0f);
        ASSERT_GE(victim, 0);
        TrafficCar& c = gTrafficCars[victim];
        // It keeps its lane while it is rammed.
        GetTrafficPool().drivers[static_cast<size_t>(victim)].afterChange = 10.0f;
        AutoStruct& player = gCars[gPlayerCar];
        const Vec3 heading = Mat3Row(c.body.rotation, 2), side = Mat3Row(c.body.rotation, 0);
        const Vec3 wheel = c.wheels[0].worldPosition;
        const float outward = Dot(wheel - c.body.position, side) < 0.0f ? -1.0f : 1.0f;
        RigidBody& b = player.body;
        b.position = wheel + side * (outward * 3.0f) + Vec3{0.0f, 0.3f, 0.0f};
        Mat3 rows;
        Mat3FromDirectionRef(side * -outward, Vec3{0, 1, 0}, rows);
        QuatFromMat3(rows, b.orientation);
        b.linearVelocity = side * (-outward * k.kmh / 3.6f) + heading * c.speed;
        b.angularVelocity = Vec3{};
        RigidBody::UpdateMatrices(&b);
        float most = 0.0f;
        player.body.drive.sinceBodyContact = 10.0f;
        bool touched = false;
        for (float t = 0.0f; t < 3.0f && !c.wheels[0].detached; t += kStep) {
            StepSimulation(kStep);
            most = std::max(most, c.wheels[0].damage);
            touched = touched || player.body.drive.sinceBodyContact < 1.0f;
        }
        std::printf("%.0f km/h: wheel damage %.3f %.3f %.3f %.3f, front wheel off %d\n", k.kmh, most, c.wheels[1].damage,
                    c.wheels[2].damage, c.wheels[3].damage, c.wheels[0].detached);
        ASSERT_TRUE(touched) << "the cars never met";
        EXPECT_EQ(c.wheels[3].damage, 0.0f) << "the far rear wheel took damage";
        EXPECT_EQ(most > 0.0f, k.comesOff);
        EXPECT_EQ(c.wheels[0].detached != 0, k.comesOff);
        if (k.comesOff) {
            const TrafficVehicleType& type = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
            EXPECT_NE(LooseBodyNear(type.modelWheelFront, c.wheels[0].worldPosition * 10.0f, 40.0f), nullptr);
        }
        // The player's car out of the way for the next case.
        b.position = b.position + side * (outward * 30.0f);
        b.linearVelocity = Vec3{};
        RigidBody::UpdateMatrices(&b);
    }
}

}  // namespace
