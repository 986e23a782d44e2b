/*
 * Runs the timed destruction of a car, from a delayed start to the explosion and the wreck.
 * StartCarDestruction arms it, and UpdateCarDestruction advances it by the frame time. A car
 * without water below blows up as soon as the delay is over, while one over water passes through
 * timed stages first. Once the wreck stage is reached, each update only calls the wreck hook.
 */
#include "cars/CarDestruction.h"

#include <cstdint>

#include "cars/AutoStruct.h"
#include "cars/damage/PartStates.h"
#include "cars/explosions/Explosions.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/Random.h"

void (*gWreckCarHook)(AutoStruct* car) = nullptr;

namespace {

constexpr float kStageSeconds = 0.2f;
constexpr float kDestructionForce = 105.0f;
constexpr float kFullTurn = 6.2831855f;
constexpr int16_t kCarStateDestroyed = 5;

bool DroneOnItsCarrier(const AutoStruct& car) { return car.Drone && car.carrierCar >= 0; }

void Wreck(AutoStruct& car) {
    if (DroneOnItsCarrier(car)) return;  // a drone with its parent car is not wrecked
    if (gWreckCarHook) gWreckCarHook(&car);
    car.carStateWord = kCarStateDestroyed;
}

}  // namespace

bool DestructionRunsWreck(const AutoStruct& car) {
    return car.destructionStage >= kDestructionInWater && !DroneOnItsCarrier(car);
}

void StartCarDestruction(AutoStruct* car, float delay) {
    // Only an idle car can start, so a second call can't restart the timer.
    if (!car || car->destructionStage != kDestructionIdle) return;
    car->destructionStage = 1;
    // Counting starts below zero: with a delay of 1 s, stage 1 ends after 1 s.
    car->destructionTimer = -delay;
    if (car->FinishState == 0) car->FinishState = 1;
}

void UpdateCarDestruction(AutoStruct* car) {
    if (!car) return;
    if (DestructionRunsWreck(*car)) {
        if (gWreckCarHook) gWreckCarHook(car);
        return;
    }
    if (car->destructionStage < 1 || car->destructionStage > 4) return;
    AutoStruct& c = *car;
    c.destructionTimer += gFrameTime;
    // The timer isn't reset between stages, so the limits add up: stage 2 ends past 0.2 s, stage 4
    // past 0.6 s.
    if (!(c.destructionTimer > static_cast<float>(c.destructionStage - 1) * kStageSeconds)) return;
    // Checked at each stage, so a car that leaves the water explodes at the next limit.
    if (c.body.waterHeight <= -5000.0f) {
        c.destructionStage = 5;
        Mat3 turn, r;
        Mat3RotationY(RandomFloat() * kFullTurn, turn);
        Mat3Multiply(c.body.orientation, turn, r);
        // Zero time and a fixed force make this a single blow; StepCarPartStates passes the frame
        // time and the car's own damage value instead.
        UpdatePartStates(c.partStates, 0.0f, kDestructionForce, c.body.waterHeight);
        AddBigExplosion(gLargeExplosion, c.body.worldPosition, r, 8.0f, 0.0f);
        c.respawnDelay = RandomFloat() * 5.0f + 10.0f;
        Wreck(c);
        if (c.trailerIndex >= 0 && c.trailerIndex < kMaxTrailers && gTrailers[c.trailerIndex].inUse) {
            Haenger& t = gTrailers[c.trailerIndex];
            UpdatePartStates(t.partStates, 0.0f, kDestructionForce, c.body.waterHeight);
            t.burnTime = RandomFloat() * 5.0f + 10.0f;
        }
        c.destructionStage = kDestructionDone;
        return;
    }
    if (++c.destructionStage == kDestructionInWater) {
        Mat3 turn;
        Mat3RotationY(RandomFloat() * kFullTurn, turn);
        AddBigExplosion(gWreckExplosion, Vec3{c.body.worldPosition.x, c.body.waterHeight, c.body.worldPosition.z}, turn,
                        12.0f, 0.0f);
        Wreck(c);
    }
}

void StepCarPartStates(AutoStruct* car) {
    if (!car) return;
    UpdatePartStates(car->partStates, gFrameTime, car->damageGroups[3][0], car->body.waterHeight);
}
