// The race voices are not written yet: nothing is mixed for the race.
#include "sound/RaceSounds.h"

#include "cars/AutoStruct.h"

// STAND-IN: the race voices
void UpdateCarSounds() {}
// STAND-IN: the race voices
void PlayBoostSound(AutoStruct*) {}
