// The reset rules that depend on the race: in the target run a player's car that must be put back is
// lost instead, while a computer car is put back as in any race.
#include <gtest/gtest.h>

#include "DrivingScene.h"
#include "cars/CarDestruction.h"
#include "cars/CarReset.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ViewState.h"
#include "render/Camera.h"

#include <cmath>

using driving::DrivingScene;
using driving::SetUpSaloonCar;

TEST(ResetRules, TheTargetRunLosesThePlayersCarOnceItsResetCountdownFallsBelowFourSeconds) {
    const int32_t savedType = gGameType;
    const int32_t savedPlayer = gPlayerCar;
    gGameType = 17;
    for (const bool player : {true, false}) {
        SCOPED_TRACE(player ? "the player's car" : "a computer car");
        DrivingScene scene;
        AutoStruct& car = scene.car;
        gPlayerCar = player ? CarIndexOf(&car) : CarIndexOf(&car) + 1;
        car.respawnEnabled = 1;
        car.resetFlag = 0;
        car.destructionStage = kDestructionIdle;
        car.body.carFlags &= ~kCarFlagOutOfRace;
        car.resetTimer = 12.0f;  // a stuck car of the target run: ten seconds and the two of the countdown
        float t = 0.0f;
        for (; t < 7.9f; t += gFrameTime) HandleCarResets();
        EXPECT_EQ(car.destructionStage, kDestructionIdle) << "above four seconds nothing happens";
        for (; t < 8.2f; t += gFrameTime) HandleCarResets();
        if (player) {
            EXPECT_NE(car.destructionStage, kDestructionIdle) << "the car explodes";
            EXPECT_TRUE(car.body.carFlags & kCarFlagOutOfRace);
            EXPECT_EQ(car.resetFlag, 0) << "and is not put back";
        } else {
            EXPECT_EQ(car.destructionStage, kDestructionIdle);
            for (; t < 12.0f; t += gFrameTime) HandleCarResets();
            EXPECT_EQ(car.resetFlag, 1) << "put back when the countdown reaches 0.75 s";
        }
    }
    gGameType = savedType;
    gPlayerCar = savedPlayer;
}

// A launched drone that is put back ends its flight: the car that launched it takes the player back
// (controller, view, camera) and the script hears "OnDroneReset"; an opponent's drone just goes off.
TEST(ResetRules, APutBackDroneHandsThePlayerBackToItsCarrier) {
    const int32_t savedType = gGameType;
    const int32_t savedPlayer = gPlayerCar;
    const int32_t savedView = gViewCar;
    const auto savedHook = gDroneResetHook;
    static int events;
    gDroneResetHook = [] { ++events; };
    gGameType = 1;
    for (const bool player : {true, false}) {
        SCOPED_TRACE(player ? "the player's drone" : "an opponent's drone");
        events = 0;
        DrivingScene scene(1);
        AutoStruct& drone = scene.car;
        AutoStruct& carrier = gCars[0];
        carrier.launchedMarker = 1;
        carrier.body.carFlags |= kCarFlagOutOfPlay;
        carrier.body.gear = -1;
        carrier.reversing = 0;
        carrier.resetFlag = 0;
        carrier.trackPosition.pointIndex = 42;
        drone.droneMarker = 1;
        drone.carrierCar = 0;
        drone.respawnEnabled = 1;
        drone.resetFlag = 0;
        drone.resetTimer = 1.0f;
        gRaceInfo.Controller[0] = kControllerComputer;
        gRaceInfo.Controller[1] = player ? 1 : kControllerComputer;
        gPlayerCar = gViewCar = player ? 1 : 5;
        for (float t = 0.0f; t < 0.5f; t += gFrameTime) HandleCarResets();

        EXPECT_EQ(drone.resetFlag, 1) << "the drone was put back";
        EXPECT_EQ(drone.droneMarker, 0);
        EXPECT_EQ(carrier.launchedMarker, 0);
        EXPECT_EQ(drone.aiMode, 7);
        EXPECT_EQ(drone.body.enabled, 0) << "the drone's body left the world";
        // Only the player's drone becomes a computer car; an opponent's keeps its flags.
        EXPECT_EQ((drone.body.carFlags & kCarFlagOutOfPlay) != 0, player);
        EXPECT_EQ(drone.trackPosition.pointIndex, 42) << "the drone stands where its carrier is on the track";
        EXPECT_EQ(carrier.reversing, 1) << "a carrier in reverse gear keeps reversing";
        if (player) {
            EXPECT_EQ(gPlayerCar, 0);
            EXPECT_EQ(gViewCar, 0);
            EXPECT_EQ(gDroneParentCar, 0);
            EXPECT_EQ(gRaceInfo.Controller[0], 1);
            EXPECT_EQ(gRaceInfo.Controller[1], kControllerComputer);
            EXPECT_FALSE(carrier.body.carFlags & kCarFlagOutOfPlay) << "the carrier is back in play";
            EXPECT_EQ(carrier.resetFlag, 1);
            EXPECT_EQ(events, 1);
        } else {
            EXPECT_EQ(gPlayerCar, 5);
            EXPECT_TRUE(carrier.body.carFlags & kCarFlagOutOfPlay);
            EXPECT_EQ(events, 0);
        }
        carrier.body.carFlags = 0;
        carrier.body.gear = 0;
        carrier.trackPosition.pointIndex = 0;
        carrier.resetFlag = 0;
        drone.droneMarker = 0;
        drone.carrierCar = -1;
        drone.aiMode = 0;
        drone.drawEnabled = 1;
        drone.body.enabled = 1;
        gRaceInfo.Controller[0] = kControllerComputer;
    }
    gDroneResetHook = savedHook;
    gDroneParentCar = -1;
    gGameType = savedType;
    gPlayerCar = savedPlayer;
    gViewCar = savedView;
}

// A drone put back is no obstacle: a car driving at the place where it stood passes through.
TEST(ResetRules, APutBackDroneLeavesNoBodyInTheRoad) {
    const int32_t savedType = gGameType;
    const int32_t savedPlayer = gPlayerCar;
    gGameType = 1;
    gPlayerCar = 5;
    DrivingScene scene(1);
    AutoStruct& drone = scene.car;
    Convex* hull = SetUpSaloonCar(0);
    AutoStruct& other = gCars[0];
    other.body.position = Vec3{0.0f, 0.75f, -12.0f};
    RigidBody::Integrate(&other.body, 0.0f);
    other.launchedMarker = 1;
    drone.droneMarker = 1;
    drone.carrierCar = 0;
    drone.respawnEnabled = 1;
    drone.resetTimer = 1.0f;
    const Vec3 dronePlace = drone.body.position;
    for (float t = 0.0f; t < 0.5f; t += gFrameTime) HandleCarResets();
    ASSERT_EQ(drone.aiMode, 7) << "the drone was handed back";
    // The drone's body stays where it was put down; the other car comes at it at 15 m/s
    // and would push a body still in the world ahead of it.
    drone.body.position = dronePlace;
    drone.body.noResponse = 0;  // as the race rules leave it once nothing touches it
    RigidBody::Integrate(&drone.body, 0.0f);
    for (int32_t step = 0; step < 120; ++step) {
        other.body.linearVelocity = Vec3{0.0f, other.body.linearVelocity.y, 15.0f};
        gPhysicsWorld->Update(gFrameTime);
    }
    EXPECT_GT(other.body.position.z, drone.body.position.z + 6.0f) << "the other car drove through the drone, not pushed it";
    EXPECT_LT(Length(drone.body.position - dronePlace), 0.01f) << "nothing moved the drone";
    RemoveFromPhysicsWorld(&other.body);
    RigidBody::FreeShapeCache(&other.body);
    other.body.shapes = nullptr;
    hull->DeleteThis(true);
    other.active = 0;
    other.launchedMarker = 0;
    drone.droneMarker = 0;
    drone.carrierCar = -1;
    drone.aiMode = 0;
    drone.body.enabled = 1;
    gDroneParentCar = -1;
    gGameType = savedType;
    gPlayerCar = savedPlayer;
}

// In the free-camera pause a computer car that is put back goes down where the camera stands, which
// then rises a little; no car counts as stuck meanwhile; putting back the player's car ends the pause.
TEST(ResetRules, InTheFreeCameraPauseAComputerCarGoesDownAtTheCamera) {
    const int32_t savedType = gGameType;
    const int32_t savedPlayer = gPlayerCar;
    const int32_t savedView = gViewCar;
    CameraRecord* const savedCamera = gCurrentCamera;
    gGameType = 1;
    CameraRecord camera;
    camera.eye = Vec3{120.0f, 40.0f, -300.0f};
    camera.basis = Mat3Identity();
    gCurrentCamera = &camera;
    for (const bool computer : {true, false}) {
        SCOPED_TRACE(computer ? "a computer car" : "the player's car");
        DrivingScene scene(1);
        AutoStruct& car = scene.car;
        gCars[0].trackPosition.pointIndex = 17;
        gPlayerCar = computer ? 0 : 1;
        gViewCar = 0;
        if (computer) car.body.carFlags |= kCarFlagOutOfPlay;
        car.respawnEnabled = 1;
        car.resetFlag = 0;
        car.resetTimer = 1.0f;
        car.body.drive.stuckTimer = 1.0f;
        camera.eye = Vec3{120.0f, 40.0f, -300.0f};
        gCameraFrozen = 1;
        for (float t = 0.0f; t < 0.5f; t += gFrameTime) HandleCarResets();
        ASSERT_EQ(car.resetFlag, 1) << "the car was put back";
        EXPECT_EQ(car.body.drive.stuckTimer, 0.0f) << "no stuck rule while the camera is frozen";
        if (computer) {
            EXPECT_NEAR(car.body.worldPosition.x, 120.0f, 1.0f);
            EXPECT_NEAR(car.body.worldPosition.z, -300.0f, 1.0f);
            EXPECT_EQ(car.trackPosition.pointIndex, 17) << "the track index of the car the camera follows";
            EXPECT_FLOAT_EQ(camera.eye.z, -270.0f) << "the camera rises out of the car";
            EXPECT_EQ(gCameraFrozen, 1);
        } else {
            EXPECT_GT(std::fabs(car.body.worldPosition.x - 120.0f) + std::fabs(car.body.worldPosition.z + 300.0f), 10.0f)
                << "the player's car does not go to the camera";
            EXPECT_EQ(gCameraFrozen, 0) << "putting back the player's car ends the pause";
        }
        gCars[0].trackPosition.pointIndex = 0;
    }
    gCameraFrozen = 0;
    gCurrentCamera = savedCamera;
    gGameType = savedType;
    gPlayerCar = savedPlayer;
    gViewCar = savedView;
}
