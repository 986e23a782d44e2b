// Crashes on the demo content, headless, with the real simulation step: a car rammed into the world's
// wall until its damage limit explodes, throws its parts and leaves the race; a pylon and a crate hit at
// 50 km/h fly off as loose bodies and come to rest; the saloon's bonnet comes loose, swings and tears
// off at its damage thresholds; the van pulls its trailer round a lap with the hitch holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "RaceFixture.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "cars/damage/PartStates.h"
#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/trailers/Trailers.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "frontend/Profiles.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "race/CarRace.h"
#include "race/Damage.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "race/RaceRules.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "script/LevelScript.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/QuadFile.h"
#include "CarProbes.h"

namespace {

constexpr float kKmh = 1.0f / 3.6f;

class Crashes : public testsupport::RaceFixture {
protected:
    // Puts the body at (x, y, z) engine units, turned by yaw about the vertical, moving along its nose.
    static void Place(RigidBody& body, Vec3 at, float yaw, float speed) {
        body.position = at;
        QuatFromRotationVector(Vec3{0, yaw, 0}, body.orientation);
        RigidBody::UpdateMatrices(&body);
        body.linearVelocity = Mat3Row(body.rotation, 2) * speed;
        body.angularVelocity = Vec3{};
        body.sleepState = 0;
        RigidBody::UpdateMatrices(&body);
    }

    // One camera looks along the body's nose from behind it, so that the body kicks what it hits.
    static void CameraBehind(const RigidBody& body) {
        gViewCount = 1;
        CameraRecord& c = gCameraRecords[0];
        const Vec3 forward = Mat3Row(body.rotation, 2);
        c.eye = (body.position - forward * 12.0f + Vec3{0, 3, 0}) * 10.0f;
        const Vec3 right = Cross(Vec3{0, 1, 0}, forward);
        for (int r = 0; r < 3; ++r) {
            c.basis(r, 0) = (&right.x)[r];
            c.basis(r, 1) = r == 1 ? 1.0f : 0.0f;
            c.basis(r, 2) = (&forward.x)[r];
        }
    }

    static int32_t PylonsOfModel(int32_t model) {
        int32_t n = 0;
        for (const SinglePylon& p : gPylons) n += p.active && p.model == model;
        return n;
    }

};

TEST_F(Crashes, ACarRammedIntoTheWallUntilItsDamageLimitExplodesThrowsItsPartsAndLeavesTheRace) {
    StartRace(1, 3, 1);
    AutoStruct& car = gCars[gPlayerCar];
    ASSERT_GE(NodeNamed(car, "Bonnet"), 0);
    gDamageEnabled = 1;
    gRaceInfo.GoalEnabled[2] = 1;
    gRaceInfo.DestroyOverDamage = 1;
    gRaceInfo.GoalLimit[2] = 25;

    // The house at file (500, 300) stands solid in the town's first block; the car runs into its south
    // wall at 90 km/h, again and again.
    const float y = car.body.position.y + 0.3f;
    int rams = 0;
    for (; rams < 30 && car.destructionStage == kDestructionIdle; ++rams) {
        Place(car.body, Vec3{50.0f, y, 12.0f}, 0.0f, 90.0f * kKmh);
        for (float t = 0.0f; t < 1.5f && car.destructionStage == kDestructionIdle; t += kStep) StepSimulation(kStep);
        EXPECT_LT(car.body.position.z, 28.0f) << "the car went through the house";
    }
    ASSERT_NE(car.destructionStage, kDestructionIdle)
        << "no destruction after " << rams << " rams, damage " << gCarRace[gPlayerCar].Damage;
    EXPECT_GT(gCarRace[gPlayerCar].Damage, 25.0f);

    // The explosion comes on the next step: a big bang with a shard, the parts blown off.
    bool shard = false, exploded = false;
    for (float t = 0.0f; t < 0.5f; t += kStep) {
        StepSimulation(kStep);
        shard |= gNumDebrisInstances > 0;
        exploded |= gNumExplosions > 0;
    }
    EXPECT_EQ(car.destructionStage, kDestructionDone);
    EXPECT_TRUE(exploded);
    EXPECT_TRUE(shard) << "the explosion throws a debris shard";
    EXPECT_TRUE(car.body.carFlags & kCarFlagOutOfRace) << "the wrecked car leaves the race";
    EXPECT_GT(gCarRace[gPlayerCar].WreckTimer, 0.0f);
    EXPECT_EQ(car.carStateWord, 5);
    EXPECT_GE(car.respawnDelay, 10.0f);
    EXPECT_LE(car.respawnDelay, 15.0f);
    const int32_t bonnet = NodeNamed(car, "Bonnet");
    EXPECT_EQ(car.partStates.states[bonnet].state, -1) << "the bonnet is blown off";
    ASSERT_GE(PylonsOfModel(car.bodyModel), 3) << "bonnet, boot lid and wing fly as loose bodies";

    // The parts come to rest on the ground near the wreck.
    StepFor(12.0f);
    for (const SinglePylon& p : gPylons) {
        if (!p.active || p.model != car.bodyModel) continue;
        EXPECT_LT(Length(p.linearVelocity), 0.5f) << "node " << p.node << " still moves";
        EXPECT_NEAR(p.position.y, y, 3.0f) << "node " << p.node << " is not on the ground";
        EXPECT_LT(Length(p.position - car.body.position), 60.0f);
    }
    EXPECT_EQ(gNumDebrisInstances, 0) << "shards fade out after three seconds";
}

TEST_F(Crashes, APylonAndACrateHitAtFiftyFlyAndComeToRest) {
    StartRace(1, 3, 1);
    AutoStruct& car = gCars[gPlayerCar];
    // The car is moved and held by hand, off the course too: neither put back nor turned in the air.
    car.respawnEnabled = 0;
    struct Target {
        const char* name;
        float yaw;       // the car's heading
        float runUp;     // engine units the car starts short of the object
        int32_t placement;
    };
    // The first pylon beside the start straight (file 200, -90) and the first wooden crate by the east
    // road (file 2150, 420).
    int32_t pylon = -1, crate = -1;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (std::fabs(o.position.x - 200.0f) < 1 && std::fabs(o.position.z + 90.0f) < 1) pylon = i;
        if (std::fabs(o.position.x - 2150.0f) < 1 && std::fabs(o.position.z - 420.0f) < 1) crate = i;
    }
    ASSERT_GE(pylon, 0);
    ASSERT_GE(crate, 0);
    const float groundY = car.body.position.y;  // standing on the level town ground
    // The pylon is hit square on along the straight; the crate on its corner, the car coming in at
    // about 30 degrees: a box struck square on its face at 50 slides off along the ground.
    const Target targets[] = {{"pylon", -1.5707964f, 15.0f, pylon}, {"crate", -0.5f, 12.0f, crate}};
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const ObjectPlacement& o = gObjectPlacements[target.placement];
        const int32_t type = o.type;
        ASSERT_GE(gObjectTypes[type].kickMode, 0);
        Place(car.body, car.body.position, target.yaw, 0.0f);
        const Vec3 at = o.position * 0.1f - Mat3Row(car.body.rotation, 2) * target.runUp;
        const Vec3 start{at.x, groundY, at.z};
        Place(car.body, start, target.yaw, 50.0f * kKmh);
        float highest = -1e9f;
        SinglePylon* body = nullptr;
        for (float t = 0.0f; t < 4.0f; t += kStep) {
            CameraBehind(car.body);
            car.body.linearVelocity = Mat3Row(car.body.rotation, 2) * (50.0f * kKmh);  // held at 50 until the hit
            StepSimulation(kStep);
            for (SinglePylon& p : gPylons)
                if (p.active && p.sourceList == 1 && p.objectIndex == target.placement) body = &p;
            if (body) break;
        }
        ASSERT_NE(body, nullptr) << "the object was not knocked over";
        EXPECT_NE(gObjectPlacements[target.placement].skip, 0) << "the standing object is hidden";
        EXPECT_EQ(body->creditedCar, gPlayerCar);
        const float ground = o.position.y * 0.1f;
        float farthest = 0.0f, fastest = 0.0f;
        for (float t = 0.0f; t < 10.0f; t += kStep) {
            if (t < 0.5f) {
                car.body.linearVelocity = Mat3Row(car.body.rotation, 2) * (50.0f * kKmh);  // the car drives on through
            } else if (t < 0.5f + kStep) {
                Place(car.body, start - Vec3{0, 0, 60.0f}, target.yaw, 0.0f);  // then it is taken away
            }
            StepSimulation(kStep);
            highest = std::max(highest, body->position.y);
            farthest = std::max(farthest, Length(body->position - o.position * 0.1f));
            fastest = std::max(fastest, Length(body->linearVelocity));
        }
        EXPECT_GT(fastest, 5.0f) << "it was thrown";
        EXPECT_GT(farthest, 2.0f) << "it flew off";
        EXPECT_GT(highest, ground + 0.05f) << "it left the ground";
        EXPECT_LT(Length(body->linearVelocity), 0.3f) << "it came to rest";
        EXPECT_NEAR(body->position.y, ground, 1.5f) << "on the ground";
    }
}

TEST_F(Crashes, TheBonnetComesLooseSwingsAndTearsOffAtItsThresholds) {
    StartRace(1, 3, 1);
    AutoStruct& car = gCars[gPlayerCar];
    PartStateList& L = car.partStates;
    const int32_t bonnet = NodeNamed(car, "Bonnet");
    ASSERT_GE(bonnet, 1);
    ASSERT_EQ(L.states[bonnet].poseSwitch, 1);
    ASSERT_EQ(L.startDelay, 0) << "the race's steps passed the start delay";
    const int32_t before = PylonsOfModel(car.bodyModel);

    L.states[bonnet].crashDamage = 0.5f;  // not above the loose threshold
    UpdatePartStates(L, kStep, 0.0f, -5000.0f);
    EXPECT_EQ(L.states[bonnet].state, 0);

    L.states[bonnet].crashDamage = 1.0f;
    UpdatePartStates(L, kStep, 0.0f, -5000.0f);
    ASSERT_EQ(L.states[bonnet].state, 1) << "loose above 0.5";
    // The car is jolted backwards: the loose bonnet swings against the motion and stays in its limits.
    const ModelNode& node = GetModel(car.bodyModel)->nodes[bonnet];
    float largest = 0.0f;
    car.body.linearVelocity = car.body.linearVelocity - Mat3Row(car.body.rotation, 1) * 6.0f;
    for (int i = 0; i < 60; ++i) {
        UpdatePartStates(L, kStep, 0.0f, -5000.0f);
        largest = std::max(largest, std::fabs(L.poses[bonnet].a));
        EXPECT_GE(L.poses[bonnet].a, node.angleLimits[0] - 1e-5f);
        EXPECT_LE(L.poses[bonnet].a, node.angleLimits[1] + 1e-5f);
    }
    EXPECT_GT(largest, 0.01f) << "the bonnet swings";
    EXPECT_EQ(PylonsOfModel(car.bodyModel), before);

    L.states[bonnet].crashDamage = 2.0f;  // not above the break threshold
    UpdatePartStates(L, kStep, 0.0f, -5000.0f);
    EXPECT_EQ(L.states[bonnet].state, 1);
    L.states[bonnet].crashDamage = 2.01f;
    UpdatePartStates(L, kStep, 0.0f, -5000.0f);
    EXPECT_EQ(L.states[bonnet].state, -1) << "torn off above 2";
    EXPECT_TRUE(L.poses[bonnet].flags & kPoseHidden);
    EXPECT_EQ(PylonsOfModel(car.bodyModel), before + 1);
    UpdatePartStates(L, kStep, 0.0f, -5000.0f);
    EXPECT_EQ(PylonsOfModel(car.bodyModel), before + 1) << "a broken-off node is not thrown twice";

    // A destruction call throws the rest; node 0 and the fixed nodes stay.
    UpdatePartStates(L, 0.0f, 105.0f, -5000.0f);
    EXPECT_EQ(L.states[NodeNamed(car, "BootLid")].state, -1);
    EXPECT_EQ(L.states[NodeNamed(car, "RearWing")].state, -1);
    EXPECT_EQ(L.states[0].state, 0);
    EXPECT_EQ(PylonsOfModel(car.bodyModel), before + 3);
}

// A wreck blows the engine bay open: the part carrying the engine's smoke point (the bonnet) takes the
// blow and flies off on the next step; the other parts stay on; a repair puts it all back.
TEST_F(Crashes, AWreckedCarBlowsOffThePartOverItsEngine) {
    StartRace(1, 3, 1);
    AutoStruct& car = gCars[gPlayerCar];
    PartStateList& L = car.partStates;
    ModelRecord* model = GetModel(car.bodyModel);
    ASSERT_NE(model, nullptr);
    const int32_t bonnet = NodeNamed(car, "Bonnet");
    const int32_t bootLid = NodeNamed(car, "BootLid");
    ASSERT_GE(bonnet, 1);
    ASSERT_GE(bootLid, 1);
    int32_t smokePoint = -1;
    for (int32_t p = model->nodes[bonnet].pointHead; p >= 0; p = model->points[p].next)
        if (model->points[p].type == 16) smokePoint = p;
    ASSERT_GE(smokePoint, 0) << "the demo saloon's bonnet carries the engine smoke point";
    const int32_t before = PylonsOfModel(car.bodyModel);

    gDamageEnabled = 1;
    CarRaceProgress& race = gCarRace[gPlayerCar];
    race.DamageRecords[kDamEngine].previous = 100.0f;
    race.DamageRecords[kDamEngine].value = 100.0f;
    StepSimulation(kStep);
    ASSERT_GT(race.WreckTimer, 0.0f) << "the engine at 100 wrecks the car";
    // The part update later in the same step kicks the bonnet off, which takes 99 of its 105.
    EXPECT_NEAR(L.states[bonnet].crashDamage, 105.0f - 99.0f, 1e-3f);
    EXPECT_LT(L.states[bootLid].crashDamage, 1.0f);
    EXPECT_TRUE(model->points[smokePoint].flags & kPointHidden) << "marked as blown off";

    StepFor(0.5f);
    EXPECT_EQ(L.states[bonnet].state, -1) << "the bonnet is blown off";
    EXPECT_EQ(L.states[bootLid].state, 0) << "the boot lid stays on";
    EXPECT_EQ(PylonsOfModel(car.bodyModel), before + 1);
    EXPECT_NEAR(L.states[bonnet].crashDamage, 105.0f - 99.0f, 1e-3f) << "the wreck's later steps add nothing";

    RepairCar(&car);
    EXPECT_EQ(L.states[bonnet].state, 0);
    EXPECT_FLOAT_EQ(L.states[bonnet].crashDamage, 0.0f);
    EXPECT_FALSE(model->points[smokePoint].flags & kPointHidden) << "a repaired car can be wrecked again";
}

TEST_F(Crashes, TheVanPullsItsTrailerRoundALapWithTheHitchHolding) {
    StartRace(1, 3, 2);
    AutoStruct& van = gCars[gPlayerCar];
    ASSERT_GE(van.trailerIndex, 0) << "the van tows its trailer";
    Haenger& trailer = gTrailers[van.trailerIndex];
    ASSERT_TRUE(trailer.inUse);
    AiDrivesThePlayer();
    const int32_t startLap = gCarRace[gPlayerCar].Lap;
    float worstGap = 0.0f, travelled = 0.0f;
    Vec3 last = trailer.body.position;
    float t = 0.0f;
    for (; t < 300.0f && gCarRace[gPlayerCar].Lap < startLap + 2; t += kStep) {
        StepSimulation(kStep);
        worstGap = std::max(worstGap, Length(TrailerHitchWorld(trailer) - TowHitchWorld(trailer)));
        travelled += Length(trailer.body.position - last);
        last = trailer.body.position;
    }
    EXPECT_GE(gCarRace[gPlayerCar].Lap, startLap + 2) << "no lap after " << t << " s";
    EXPECT_GT(t, 20.0f) << "a lap of the town takes its time";
    EXPECT_LT(worstGap, 0.3f) << "the hitch came apart";
    EXPECT_GT(travelled, 100.0f) << "the trailer followed";
    EXPECT_GT(trailer.body.rotation(1, 1), 0.5f) << "the trailer is on its wheels";
}

}  // namespace
