// The engine and drivetrain of a car, once per simulation step before the physics update: brake
// torques, tyre slip stiffness against wheel speed, nitro, the drive layout, the idle governor, the
// automatic gearbox, the clutch, the engine speed against the torque the clutch passes, the rev
// limiter and the limited-slip split of the drive torque over the driven wheels.
#pragma once

#include <cstdint>

class AutoStruct;
class CarPhysic;


void UpdateEngine(AutoStruct* car);
// The engine torque at an engine speed (rpm) and throttle (0..1) from the car's 32-sample curve,
// less the engine braking.
float LookupEngineTorque(const AutoStruct* car, float engineSpeed, float throttle);
// Sets the car rolling at a speed along an axis in third gear with matching wheel and engine speeds.
void ComputeEngineRpm(AutoStruct* car, const float axis[3], float speed);
// The first forward gear that is not blocked, or -2 when all are.
int ComputeFirstFreeGear(const AutoStruct* car);

// Gear helpers shared by the gear buttons and the automatic gearbox.
bool GearBlocked(const CarPhysic& body, int32_t gear);
// The gear count held to the ratio table.
int32_t ForwardGearCount(const CarPhysic& body);
// Extra shift delay of a damaged gearbox (one draw of the shared generator when damaged).
float DamageShiftDelay(const CarPhysic& body);
// Engages a gear with the clutch open for the delay (the shift sound's timer starts with it).
void EngageGear(CarPhysic& body, int32_t gear, float delay);
