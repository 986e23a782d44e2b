#include "sound/RaceSoundBank.h"

RaceSoundSamples gRaceSoundSamples = {{-1, -1, -1}, {-1, -1, -1}, -1, -1, -1, -1, {-1, -1, -1, -1, -1},
                                      {-1, -1}, {{-1, -1, -1}, {-1, -1, -1}}, -1};
RaceSoundHooks gRaceSoundHooks;

void PlayBoostSound(AutoStruct* car) {
    if (gRaceSoundHooks.playBoost) gRaceSoundHooks.playBoost(car);
}

void PlayCountdownSound(int32_t step, AutoStruct* car) {
    if (gRaceSoundHooks.playCountdown) gRaceSoundHooks.playCountdown(step, car);
}
