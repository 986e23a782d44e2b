// Race sound playback: the cars', traffic's, trains' and scenery's voices mixed once per drawn race
// frame with the listeners of the camera records.
#pragma once

void UpdateCarSounds();

class AutoStruct;

// One-shot boost sound of a car whose boost starts.
void PlayBoostSound(AutoStruct* car);
