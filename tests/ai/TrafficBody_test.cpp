// Road traffic in a whole race on the demo town, headless, with the real simulation step: the traffic
// cars are bodies on their wheels that their lane drivers steer round the town, and a player's car
// that runs into one pushes it and is pushed back, both taking damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "AiTestUtil.h"
#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "core/RaceInfo.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "render/Camera.h"

namespace {

class TrafficBody : public testsupport::HeadlessRace {
protected:
    // A race with the heaviest traffic, run to its start.
    void LoadRace(int32_t opponents) {
        gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
        gFrontEnd->profile->raceOptions[4] = 3;
        StartRace(opponents);
        ASSERT_GT(gRaceInfo.TrafficLevel, 0);
        ASSERT_GT(gNumTrafficCars, 0);
        ASSERT_NE(gTrafficMain, nullptr);
    }

    static TrafficMain& Main() { return *static_cast<TrafficMain*>(gTrafficMain); }

    static int32_t CountActive() {
        int32_t n = 0;
        for (int32_t i = 0; i < gNumTrafficCars; ++i) n += gTrafficCars[i].active;
        return n;
    }
};

TEST_F(TrafficBody, TrafficCarsDriveTheTownsLanesOnTheirWheels) {
    LoadRace(1);
    for (float t = 0.0f; CountActive() < 3 && t < 20.0f; t += kStep) StepSimulation(kStep);
    ASSERT_GE(CountActive(), 3) << "no traffic came";
    // Thirty seconds of driving: every active car keeps to its lane, stands on its wheels and gets
    // along; none loses its place on the lane without a crash.
    float worstAcross = 0.0f, distance = 0.0f;
    int32_t within = 0;
    int32_t carSteps = 0, onWheels = 0, wrecked = 0;
    for (float t = 0.0f; t < 30.0f; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < gNumTrafficCars; ++i) {
            const TrafficCar& c = gTrafficCars[i];
            const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
            if (!c.active || !d.active || d.lane == nullptr || c.reactionTimer > 0.0f) continue;
            ASSERT_TRUE(c.HasBody());
            ASSERT_TRUE(c.body.enabled);
            // Across the lane: the body's distance from the nearest lane of its way (the lane it came
            // from, its own, the one it takes next) less that lane's offset.
            float across = 1e9f;
            for (const TrafficLane* l : {d.lane->prev, d.lane, d.nextLane}) {
                if (l == nullptr) continue;
                SplineCursor cursor;
                cursor.curve = l->section->curve.get();
                float u = l == d.lane ? d.t : l->tStart;
                const float lateral = ProjectOntoLaneSpline(c.position, u, cursor) - l->offset;
                const float slack = 0.02f;
                if (u < std::min(l->tStart, l->tEnd) - slack || u > std::max(l->tStart, l->tEnd) + slack) continue;
                across = std::min(across, std::fabs(lateral));
            }
            if (across > 1e8f) continue;
            worstAcross = std::max(worstAcross, across);
            within += across < 10.0f;
            onWheels += c.body.wheelsOnGround >= 3;
            if (d.stopped && !wrecked)
                std::printf("car %d stopped for good: damage %.0f, last hitter %d, %.1f units from its place\n", i, c.damage,
                            c.hit.creditedCar, Length(TrafficLanePoint(*d.lane, d.t) - c.position));
            wrecked += d.stopped;
            distance += c.speed * kStep;
            ++carSteps;
        }
    }
    ASSERT_GT(carSteps, 0);
    std::printf("car steps %d, on wheels %d, within 1 m of the lane %d, worst %.1f units, mean speed %.1f m/s\n", carSteps,
                onWheels, within, worstAcross, distance / (carSteps * kStep));
    // Where two roads meet at an angle a car cuts the corner between the two lanes' ends a little, but
    // it stays on its side of the road.
    EXPECT_LT(worstAcross, 40.0f) << "script units across from the lane";
    EXPECT_GT(within, carSteps * 9 / 10) << "cars not on their lanes";
    EXPECT_GT(onWheels, carSteps * 95 / 100) << "cars off their wheels";
    EXPECT_EQ(wrecked, 0) << "a car lost its way with nobody hitting it";
    EXPECT_GT(distance / (carSteps * kStep), 4.0f) << "the traffic does not get along";

    // Heard from beside a car: the nearest cars run their engine loops, never more than eight.
    ASSERT_NE(gCurrentCamera, nullptr);
    int32_t listened = -1;
    for (int32_t i = 0; i < gNumTrafficCars && listened < 0; ++i)
        if (gTrafficCars[i].active) listened = i;
    ASSERT_GE(listened, 0);
    const TrafficVehicleType& type = gTrafficVehicleTypes[static_cast<size_t>(gTrafficCars[listened].typeIndex)];
    EXPECT_GE(type.engineSample, 0) << type.engineSoundName;
    EXPECT_GE(type.hornSample, 0) << type.hornSoundName;
    gCurrentCamera->eye = gTrafficCars[listened].position + Vec3{0.0f, 20.0f, 0.0f};
    UpdateTrafficSounds();
    EXPECT_GE(gTrafficCars[listened].engineVoice, 0);
    int32_t sounding = 0;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) sounding += gTrafficCars[i].engineVoice >= 0;
    EXPECT_LE(sounding, 8);
}

// The player's car comes up behind a traffic car at 60 km/h more than it drives: the traffic car is
// shoved ahead and the player's car stays behind it; both take damage and the player's car is the
// traffic car's last hitter.
TEST_F(TrafficBody, APlayersCarRunIntoATrafficCarPushesItAndBothTakeDamage) {
    LoadRace(1);
    // A traffic car on a long stretch of its lane, well under way.
    int32_t victim = -1;
    for (float t = 0.0f; victim < 0 && t < 60.0f; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < gNumTrafficCars && victim < 0; ++i) {
            const TrafficCar& c = gTrafficCars[i];
            const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
            // (A car, not a heavy truck; without a trailer, which would take the blow instead; on a
            // straight road with nothing just behind or ahead of it, so that the car coming straight
            // up behind it meets it.)
            if (c.active && d.active && d.lane && !d.lane->junctionLane && c.reactionTimer <= 0.0f && c.speed > 5.0f &&
                c.body.mass < 3000.0f && c.trailerIndex < 0 && !d.laneChanging && d.lane->straight &&
                aitest::NothingNearTrafficCarAt(i, -120.0f) &&
                aitest::NothingNearTrafficCarAt(i, 120.0f) &&
                std::fabs(d.lane->tEnd - d.t) * d.lane->section->curve->arcLength > 500.0f)
                victim = i;
        }
    }
    ASSERT_GE(victim, 0) << "no traffic car drove a long stretch";
    TrafficCar& c = gTrafficCars[victim];
    GetTrafficPool().drivers[static_cast<size_t>(victim)].afterChange = 10.0f;  // it keeps its lane while it is hit
    AutoStruct& player = gCars[gPlayerCar];
    const Vec3 heading = Mat3Row(c.rotation, 2);
    const float before = c.speed;
    // 12 m behind it, a little above the road, on its heading.
    RigidBody& b = player.body;
    b.position = c.body.position - heading * 12.0f + Vec3{0.0f, 0.3f, 0.0f};
    Mat3 rows;
    Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, rows);
    QuatFromMat3(rows, b.orientation);
    b.linearVelocity = heading * (before + 60.0f / 3.6f);
    b.angularVelocity = Vec3{};
    RigidBody::UpdateMatrices(&b);

    const float damageBefore = gCarRace[gPlayerCar].DamageRecords[kDamBody].value;
    float fastest = 0.0f, furthestAhead = -1e9f;
    int32_t credited = -1;  // the hit credits the player until the car has calmed down
    for (float t = 0.0f; t < 2.5f; t += kStep) {
        StepSimulation(kStep);
        if (c.hit.creditedCar >= 0) credited = c.hit.creditedCar;
        fastest = std::max(fastest, Dot(c.body.linearVelocity, heading));
        furthestAhead = std::max(furthestAhead, Dot(b.position - c.body.position, heading));
    }
    std::printf("traffic car %d: %.1f m/s before, %.1f at most after; damage %.0f; player at most %.1f m ahead of it\n",
                victim, before, fastest, c.damage, furthestAhead);
    EXPECT_GT(fastest, before + 3.0f) << "the traffic car was not pushed";
    EXPECT_LT(furthestAhead, 0.0f) << "the player's car drove through the traffic car";
    EXPECT_GT(c.damage, 0.0f);
    EXPECT_EQ(credited, gPlayerCar);
    EXPECT_GT(gCarRace[gPlayerCar].DamageRecords[kDamBody].value, damageBefore) << "the player's car took the blow too";
}

}  // namespace
