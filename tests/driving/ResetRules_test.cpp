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
        EXPECT_TRUE(drone.body.carFlags & kCarFlagOutOfPlay);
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
        gRaceInfo.Controller[0] = kControllerComputer;
    }
    gDroneResetHook = savedHook;
    gDroneParentCar = -1;
    gGameType = savedType;
    gPlayerCar = savedPlayer;
    gViewCar = savedView;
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
