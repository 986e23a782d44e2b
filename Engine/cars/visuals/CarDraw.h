// Car drawing: every frame each car hands its body, wheels, driver and head to the draw queue, and
// every simulation step the visible suspension of cars with named axle nodes follows the wheel travel.
#pragma once

#include <cstdint>

class AutoStruct;

// Developer setting: 0 normal, 1 every wheel at compression 0, 2 at FederMax, 3 at FederMin.
extern int32_t gSuspensionOverride;

// Poses the arm, knuckle and strut nodes of the four wheels from the suspension compression.
void AnimateAxleParts(AutoStruct* car);
// Culls the car and queues its models for the current camera.
void QueueCarDraw(AutoStruct* car);
// The distance limit and the low-detail ratio of a view distance level.
void CarDrawLimits(int32_t viewDistance, float& drawLimit, float& lowDetailRatio);
