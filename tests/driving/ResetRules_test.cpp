// The reset rules that depend on the race: in the target run a player's car that must be put back is
// lost instead, while a computer car is put back as in any race.
#include <gtest/gtest.h>

#include "DrivingScene.h"
#include "cars/CarDestruction.h"
#include "cars/CarReset.h"
#include "core/RaceState.h"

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
