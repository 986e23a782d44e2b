// The player's controls of a car once per simulation step: buttons (lights, siren, horn, camera,
// gears, boost, handbrake, reset and rewind), steering shaped for the input device with a
// counter-steer aid, throttle and brake exchanged while reversing; and the steering filter that
// turns the steering target into the steering angle and the front wheels' Ackermann angles (the AI
// uses it too). Values from devices and scripts are clamped before they reach the car.
#pragma once

#include <cstdint>

class AutoStruct;
class CarPhysic;

// What the controls read of one controller slot in a step.
struct PlayerInput {
    float steer;      // -1 .. 1
    float throttle;   // 0 .. 1
    float brake;      // 0 .. 1
    uint32_t held;    // action bits held this frame
    uint32_t edge;    // bits that changed this frame; pressed = held & edge
    int32_t deviceKind;  // 0 keyboard, 1 analogue, 2 steering wheel with pedals
};

// The brake assist's start pedal and ramp time, gVbaStart and gVbaDuration, are car data (CarData.h).
extern uint8_t gStaggeredStart;   // cars start one after another
extern uint8_t gPlayerControlFlag;  // the player asked for a rewind

// The controller slot's state as the controls read it.
PlayerInput ReadPlayerInput(int32_t slot);
// The full controls for a player car; locked handles only lights, siren, horn, look-back and camera.
void ApplyPlayerInput(AutoStruct* car, const PlayerInput& input, bool locked);
// Calls the level script's "OnSirenChanged" (car entry, siren flag, lights flag) when it is defined.
void FireSirenChanged(AutoStruct* car);
// Set by the script layer (script/LevelScript.cpp): tells the level script of the siren change.
extern void (*gSirenChangedHook)(AutoStruct* car);
// Set by the race rules (race/DrivingStats.cpp): a player asked for a reset of the car.
extern void (*gPlayerResetAskedHook)(AutoStruct* car);
// Moves the steering angle toward the target (unless anglesOnly) and sets the wheel angles and axles.
void UpdateSteering(CarPhysic* body, bool anglesOnly);
// Ackermann angles of the two front wheels for a steering angle: wheelbase and half track in one unit.
void AckermannAngles(float steerAngle, float wheelbase, float halfTrack, float& left, float& right);
