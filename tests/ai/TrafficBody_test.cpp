// Road traffic in a whole race on the demo town, headless, with the real simulation step: the traffic
// cars are bodies on their wheels that their lane drivers steer round the town, and a player's car
// that runs into one pushes it and is pushed back, both taking damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "AiTestUtil.h"
#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "render/Camera.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"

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

    // A traffic car on a long straight stretch of its lane, under way, without a trailer and with
    // nothing just behind or ahead of it, that keeps its lane while the test acts; -1 when none came
    // within a minute. free: only a car whose lane has no neighbour lane on at least one side.
    static int32_t CarOnAStraight(bool free = false) {
        for (float t = 0.0f; t < 60.0f; t += kStep) {
            StepSimulation(kStep);
            for (int32_t i = 0; i < gNumTrafficCars; ++i) {
                const TrafficCar& c = gTrafficCars[i];
                const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
                if (c.active && d.active && d.lane && !d.lane->junctionLane && c.reactionTimer <= 0.0f &&
                    c.speed > 5.0f && c.body.mass < 3000.0f && c.trailerIndex < 0 && !d.laneChanging &&
                    d.lane->straight && aitest::NothingNearTrafficCarAt(i, -120.0f) &&
                    aitest::NothingNearTrafficCarAt(i, 120.0f) &&
                    std::fabs(d.lane->tEnd - d.t) * d.lane->section->curve->arcLength > 500.0f &&
                    (!free || d.lane->left == nullptr || d.lane->right == nullptr)) {
                    GetTrafficPool().drivers[static_cast<size_t>(i)].afterChange = 10.0f;
                    return i;
                }
            }
        }
        return -1;
    }

    // Puts a body at a point (engine units) facing along the heading, moving at the velocity.
    static void Pose(RigidBody& b, Vec3 at, Vec3 heading, Vec3 velocity) {
        b.position = at;
        Mat3 rows;
        Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, rows);
        QuatFromMat3(rows, b.orientation);
        b.linearVelocity = velocity;
        b.angularVelocity = Vec3{};
        b.sleepState = 0;
        RigidBody::UpdateMatrices(&b);
    }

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
    // Thirty seconds of driving: every active car keeps to its lane unless it steers round an obstacle
    // (a race car standing on the road) or changes lanes, stands on its wheels and gets along; none
    // loses its place on the lane without a crash.
    float worstAcross = 0.0f, distance = 0.0f;
    int32_t within = 0, laneSteps = 0, changeSteps = 0;
    int32_t carSteps = 0, onWheels = 0, wrecked = 0;
    ::testing::Message firstStop;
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
            // A lane change takes the car across to its neighbour, and it settles on the new lane over the
            // seconds after (the driver's clock after a change runs down from 5): the lane is not where it
            // drives then. How many changes the traffic makes in a run is down to chance.
            const bool changing = d.laneChanging || (d.path && d.path->lateralShift != 0.0f) || d.afterChange > 2.0f;
            changeSteps += changing;
            if (d.scanBest < 0 && d.passing < 0 && !changing) {
                within += across < 10.0f;
                ++laneSteps;
            }
            onWheels += c.body.wheelsOnGround >= 3;
            if (d.stopped && !wrecked)
                firstStop << "car " << i << " stopped for good: damage " << c.damage << ", last hitter "
                          << c.hit.creditedCar << ", " << Length(TrafficLanePoint(*d.lane, d.t) - c.position)
                          << " units from its place";
            wrecked += d.stopped;
            distance += c.speed * kStep;
            ++carSteps;
        }
    }
    ASSERT_GT(carSteps, 0);
    SCOPED_TRACE(::testing::Message()
                 << "car steps " << carSteps << ", on wheels " << onWheels << ", changing lanes " << changeSteps
                 << ", within 1 m of the lane " << within << " of " << laneSteps
                 << " clear of obstacles and lane changes, worst " << worstAcross << " units, mean speed "
                 << distance / (carSteps * kStep) << " m/s");
    // Where two roads meet at an angle a car cuts the corner between the two lanes' ends a little, but
    // it stays on its side of the road.
    EXPECT_LT(worstAcross, 40.0f) << "script units across from the lane";
    EXPECT_GT(laneSteps, carSteps / 2);
    EXPECT_GT(within, laneSteps * 95 / 100) << "cars not on their lanes";
    EXPECT_GT(onWheels, carSteps * 95 / 100) << "cars off their wheels";
    EXPECT_EQ(wrecked, 0) << "a car lost its way with nobody hitting it: " << firstStop.GetString();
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
    const int32_t victim = CarOnAStraight();
    ASSERT_GE(victim, 0) << "no traffic car drove a long stretch";
    TrafficCar& c = gTrafficCars[victim];
    AutoStruct& player = gCars[gPlayerCar];
    const Vec3 heading = Mat3Row(c.rotation, 2);
    const float before = c.speed;
    // 12 m behind it, a little above the road, on its heading.
    RigidBody& b = player.body;
    Pose(b, c.body.position - heading * 12.0f + Vec3{0.0f, 0.3f, 0.0f}, heading, heading * (before + 60.0f / 3.6f));

    const float damageBefore = gCarRace[gPlayerCar].DamageRecords[kDamBody].value;
    float fastest = 0.0f, furthestAhead = -1e9f;
    int32_t credited = -1;  // the hit credits the player until the car has calmed down
    for (float t = 0.0f; t < 2.5f; t += kStep) {
        StepSimulation(kStep);
        if (c.hit.creditedCar >= 0) credited = c.hit.creditedCar;
        fastest = std::max(fastest, Dot(c.body.linearVelocity, heading));
        furthestAhead = std::max(furthestAhead, Dot(b.position - c.body.position, heading));
    }
    SCOPED_TRACE(::testing::Message() << "traffic car " << victim << ": " << before << " m/s before, " << fastest
                                      << " at most after; damage " << c.damage << "; player at most "
                                      << furthestAhead << " m ahead of it");
    EXPECT_GT(fastest, before + 3.0f) << "the traffic car was not pushed";
    EXPECT_LT(furthestAhead, 0.0f) << "the player's car drove through the traffic car";
    EXPECT_GT(c.damage, 0.0f);
    EXPECT_EQ(credited, gPlayerCar);
    EXPECT_GT(gCarRace[gPlayerCar].DamageRecords[kDamBody].value, damageBefore) << "the player's car took the blow too";
}

// Each vehicle type loads its body's axles by its share: the centre of mass lies between the axles at
// the share of the way from the rear axle to the front one, not where the collision hull's middle is;
// a type with another share moves it when its cars are set up again.
TEST_F(TrafficBody, ATrafficCarsCentreOfMassSitsAtItsTypesAxleShare) {
    LoadRace(1);
    int32_t checked = 0, awayFromTheHull = 0;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        const TrafficCar& c = gTrafficCars[i];
        if (c.typeIndex < 0 || !c.HasBody()) continue;
        const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
        ASSERT_FLOAT_EQ(t.massShare, 0.55f);
        const float between = (0.55f * t.frontAxle + 0.45f * t.rearAxle) * 0.1f;
        EXPECT_NEAR(c.body.centreOfMass.z, between, 1e-4f) << "car " << i << " of " << t.typeName;
        awayFromTheHull += std::fabs(t.collision->chainCentre.z - between) > 0.01f;
        ++checked;
    }
    ASSERT_GT(checked, 0);
    EXPECT_GT(awayFromTheHull, 0) << "no demo type tells the axle share from the hull's middle";

    // Shares from all on the rear axle to all on the front one, on the first car.
    TrafficCar& c = gTrafficCars[0];
    TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
    ASSERT_GT(t.frontAxle, t.rearAxle);
    for (const float share : {0.0f, 0.3f, 0.55f, 1.0f}) {
        t.massShare = share;
        InitTrafficCar(c.typeIndex, 0, true);
        const float z = c.body.centreOfMass.z * 10.0f;
        EXPECT_NEAR((z - t.rearAxle) / (t.frontAxle - t.rearAxle), share, 1e-4f) << "share " << share;
        EXPECT_NEAR(c.body.mass, t.mass, 1e-2f) << "the mass stays the type's";
    }
}

// The player shoves a traffic car, which then runs into a cone: the cone goes over for the player, who
// pushed the car into it (the loose body's credit, the player's knock count).
TEST_F(TrafficBody, ATrafficCarShovedIntoAConeCreditsThePlayer) {
    LoadRace(1);
    const int32_t victim = CarOnAStraight();
    ASSERT_GE(victim, 0) << "no traffic car drove a long stretch";
    TrafficCar& c = gTrafficCars[victim];
    AutoStruct& player = gCars[gPlayerCar];
    const Vec3 heading = Mat3Row(c.rotation, 2);
    Pose(player.body, c.body.position - heading * 12.0f + Vec3{0.0f, 0.3f, 0.0f}, heading,
         heading * (c.speed + 60.0f / 3.6f));
    for (float t = 0.0f; c.hit.creditedCar < 0 && t < 2.0f; t += kStep) StepSimulation(kStep);
    ASSERT_EQ(c.hit.creditedCar, gPlayerCar) << "the push did not credit the player";

    // A cone of the town, standing; the traffic car comes at it from 6 m, seen by the camera, while the
    // player's car waits behind it.
    int32_t cone = -1;
    for (int32_t i = 0; i < gNumObjectPlacements && cone < 0; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        if (!p.skip && p.type >= 0 && p.type < gNumObjectTypes && gObjectTypes[p.type].kickMode >= 0 &&
            gObjectTypes[p.type].model >= 0 && gObjectTypes[p.type].kind != kObjectKindTree &&
            gObjectTypes[p.type].kind != kObjectKindTrx)
            cone = i;
    }
    ASSERT_GE(cone, 0) << "the demo town has pylons";
    const ObjectPlacement& p = gObjectPlacements[cone];
    const int32_t knocksBefore = player.knockCount;
    Pose(player.body, p.position * 0.1f + Vec3{-30.0f, 0.5f, 0.0f}, Vec3{1, 0, 0}, Vec3{});
    const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(victim)];
    const float aboveRoad = c.body.position.y - TrafficLanePoint(*d.lane, d.t).y * 0.1f;
    const Vec3 way{1.0f, 0.0f, 0.0f};
    Pose(c.body, p.position * 0.1f + Vec3{-6.0f, aboveRoad, 0.0f}, way, way * 10.0f);
    gViewCount = 1;
    gCameraRecords[0].eye = p.position;
    gCameraRecords[0].basis = Mat3Identity();
    for (float t = 0.0f; !p.skip && t < 1.5f; t += kStep) {
        StepSimulation(kStep);
        gCameraRecords[0].eye = p.position;
    }
    ASSERT_NE(p.skip, 0) << "the traffic car did not knock the cone over";
    int32_t bodies = 0;
    for (const SinglePylon& b : gPylons) {
        if (!b.active || b.sourceList != 1 || b.objectIndex != cone) continue;
        ++bodies;
        // The credit is forgotten once the body rests; it has not come to rest yet, or it was the player's.
        EXPECT_TRUE(b.creditedCar == gPlayerCar || b.asleep) << "credited " << b.creditedCar;
    }
    EXPECT_GT(bodies, 0);
    EXPECT_GT(player.knockCount, knocksBefore) << "the player's knock count";
}

// A player's car comes the wrong way down a traffic car's lane, half in its way, on the side away from
// the edge of the road (a lane is beside the traffic car's only on that side): the traffic car does not
// stop for it but keeps going and steers round it, towards the side with no lane beside it.
TEST_F(TrafficBody, AnOncomingPlayersCarMakesTheTrafficCarSwerveAtSpeed) {
    LoadRace(1);
    const int32_t victim = CarOnAStraight(true);
    ASSERT_GE(victim, 0) << "no traffic car drove a long stretch at the edge of the road";
    TrafficCar& c = gTrafficCars[victim];
    const TrafficLane& lane = *GetTrafficPool().drivers[static_cast<size_t>(victim)].lane;
    AutoStruct& player = gCars[gPlayerCar];
    Vec3 heading = Mat3Row(c.rotation, 2);
    heading.y = 0.0f;
    heading = heading * (1.0f / Length(heading));
    // Towards the free side, right or left.
    const float toFree = lane.right == nullptr ? 1.0f : -1.0f;
    const Vec3 away = Vec3{heading.z, 0.0f, -heading.x} * toFree;
    // 45 m ahead, 1 m to the traffic car's other side, coming at it at 12 m/s.
    Pose(player.body, c.body.position + heading * 45.0f - away * 1.0f + Vec3{0.0f, 0.3f, 0.0f}, heading * -1.0f,
         heading * -12.0f);
    const float before = c.speed;
    const Vec3 start = c.body.position;
    float slowest = before, across = 0.0f;
    for (float t = 0.0f; t < 3.0f; t += kStep) {
        StepSimulation(kStep);
        const Vec3 gap = player.body.position - c.body.position;
        if (Dot(gap, heading) < 6.0f) break;  // side by side: what follows is no longer the approach
        slowest = std::min(slowest, c.speed);
        across = std::max(across, Dot(c.body.position - start, away));
    }
    SCOPED_TRACE(::testing::Message() << "traffic car " << victim << ": " << before << " m/s before, " << slowest
                                      << " at the slowest; " << across << " m to the "
                                      << (toFree > 0.0f ? "right" : "left"));
    // A car that stops for an obstacle in its way aims at a crawl of 3.6 m/s at most; this one keeps going.
    EXPECT_GT(slowest, 3.6f) << "the traffic car braked for the oncoming car";
    EXPECT_GT(across, 0.3f) << "the traffic car did not steer away from the oncoming car";
}

}  // namespace
