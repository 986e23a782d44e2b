// The speed planner of the race track line: how fast a car may go now, from the grip it has at every
// point ahead (corner radius, slope, bank, crests, speed limits, stop points) and a braking run from
// its present speed. The race AI plans every step; the player's driving aid and the HUD hints plan in
// hint mode with the car's full grip.
#pragma once

#include <cstdint>

class AutoStruct;

// Writes CornerRadius, PlanTargetSpeed, BrakeNeed, the boost flags, Overspeed and the planned
// distance into the car. Returns the car's speed over the planned target speed (the HUD colours
// sections by it: about 1 at the target, above 1.4 far too fast). Nothing without a track line.
float PlanRaceLineSpeed(AutoStruct* car, int32_t hint);
