// Car destruction: the race rules (or a reset, or a script) arm a short countdown; the step plays it
// in steps of 0.2 s and ends it with a big explosion that blows the car's and its trailer's movable
// parts off (on land) or a wreck explosion on the water surface, and reports the wreck.
#pragma once

#include <cstdint>

class AutoStruct;

// The race rules' wreck report (they set it). A car whose destruction has ended is handed to it every
// step: the first call wrecks the car, the later ones run the wreck's smoke and timer.
extern void (*gWreckCarHook)(AutoStruct* car);

constexpr int32_t kDestructionIdle = 0;
constexpr int32_t kDestructionInWater = 5;  // the last stage of a destruction in water
constexpr int32_t kDestructionDone = 6;

// The car's destruction has ended and reports its wreck every step (a drone on its carrier never does).
bool DestructionRunsWreck(const AutoStruct& car);

void StartCarDestruction(AutoStruct* car, float delay);
void UpdateCarDestruction(AutoStruct* car);
// The per-step node pass of a car: its parts swing and break by its hull damage.
void StepCarPartStates(AutoStruct* car);
