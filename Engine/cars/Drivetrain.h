// The engine and drivetrain of a car, once per simulation step before the physics update: brake
// torques, tyre slip stiffness against wheel speed, nitro, the drive layout, the idle governor, the
// automatic gearbox, the clutch, the engine speed against the torque the clutch passes, the rev
// limiter and the limited-slip split of the drive torque over the driven wheels.
#pragma once

class AutoStruct;

// Brake grip factor of the player's brake assist (1 = none).
extern float gFakedBrakeGrip;

void UpdateEngine(AutoStruct* car);
// The engine torque at an engine speed (rpm) and throttle (0..1) from the car's 32-sample curve,
// less the engine braking.
float LookupEngineTorque(const AutoStruct* car, float engineSpeed, float throttle);
// Sets the car rolling at a speed along an axis in third gear with matching wheel and engine speeds.
void ComputeEngineRpm(AutoStruct* car, const float axis[3], float speed);
// The first forward gear that is not blocked, or -2 when all are.
int ComputeFirstFreeGear(const AutoStruct* car);
