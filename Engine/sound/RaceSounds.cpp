// The race voices are not written yet: nothing is mixed for the race.
#include "sound/RaceSounds.h"

// STAND-IN: the race voices
void UpdateCarSounds() {}
// STAND-IN: the countdown beeps of the race voices
void PlayCountdownSound(int32_t, AutoStruct*) {}
