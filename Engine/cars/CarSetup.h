// The physical set-up of a car: the table values of its CarData turned into the body, the wheels,
// the gearbox and the engine curve, made easier to drive by the arcade level.
#pragma once

#include <cstdint>

class AutoStruct;
class CarPhysic;

// The arcade level in force: the race's override when set and not negative, else gArcadeLevel.
int32_t EffectiveArcadeLevel();
// keepWheels false also resets each wheel's axle direction, spin and torques.
void ApplyCarSetup(AutoStruct* car, bool keepWheels);
// Writes the pose the car record holds into its body.
void CopyCarPoseToBody(CarPhysic* body);
// Per frame: the suspension lift of the car record.
void UpdateSuspensionLift(AutoStruct* car);

// The maximum speed of every track point for the car followed by the camera (gViewCar); nothing
// without a race track or before the car's driving values are set.
void ComputeTrackSpeedProfile();
