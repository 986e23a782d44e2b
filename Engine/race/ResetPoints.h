// Where a car comes back after a reset: while it drives upright, straight and untouched for a moment
// the race keeps its place current (with its position on the road network), and the place turns into
// the pose the car is put down at: on the road's centre line (or beside it where the road's profile
// says so), facing along the road the way the car was driving.
#pragma once

#include "core/MathLib.h"

class AutoStruct;

// Every simulation step per car, and once per car by the race set-up.
void UpdateCarResetPoint(AutoStruct* car);
// The pose (file units; columns side, up, forward) the car's stored place puts it down at.
void ComputeResetPlacement(const AutoStruct& car, Vec3& position, Mat3& orientation);
// The first link of the car's road route (an index into the road network's links), or -1 when the car
// has none. A car on a route is put back facing the way its route runs over the stored road; the AI,
// which keeps the routes, sets this at program start.
extern int32_t (*gCarRouteFirstLink)(const AutoStruct& car);
