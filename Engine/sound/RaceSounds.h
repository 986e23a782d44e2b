// Race sound playback: the cars', traffic's, trains' and scenery's voices mixed once per drawn race
// frame with the listeners of the camera records.
#pragma once

#include <cstdint>

void UpdateCarSounds();

class AutoStruct;
// The start countdown's beep of step 3, 2, 1 or 0 (the start) for the car.
void PlayCountdownSound(int32_t step, AutoStruct* car);
