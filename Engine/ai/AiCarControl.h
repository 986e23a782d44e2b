// Turns the AI drivers' decisions (target speed, brake need, lateral target) into the car's pedal,
// steering and boost inputs. ComputeAiPedals also serves the player's car as a driving aid: for a car
// the AI does not drive it only limits the throttle and may add brake.
#pragma once

#include <cstdint>

class AutoStruct;

void ComputeAiPedals(AutoStruct* car);
// Steers a car on the race track line towards LateralTarget; with direct the filtered target jumps
// there at once instead of moving at the car's lateral rate.
void SteerTowardLateralTarget(AutoStruct* car, bool direct);
void UpdateAiBoost(AutoStruct* car);
