/*
 * Holds the race's sample indices and the countdown voice, and passes boost and countdown requests
 * on to the hooks, so the callers need not know who plays them.
 */
#include "sound/RaceSoundBank.h"

#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

RaceSoundSamples gRaceSoundSamples = {{-1, -1, -1}, {-1, -1, -1}, -1, -1, -1, -1, {-1, -1, -1, -1, -1},
                                      {-1, -1}, {{-1, -1, -1}, {-1, -1, -1}}, -1, -1, -1};
RaceSoundHooks gRaceSoundHooks;
int32_t gCountdownVoice = -1;
int32_t gCountdownVoiceSample = -1;

void StopCountdownVoice() {
    const int32_t v = gCountdownVoice;
    // The voice may have ended and been taken by another sample since.
    if (gSoundEnabled && v >= 0 && v < kSoundVoiceCount && gSoundVoices[v].active &&
        gSoundVoices[v].sampleIndex == gCountdownVoiceSample)
        gSoundVoices[v].active = 0;
    // Forgotten even when nothing was stopped: at -1 the range check fails before gSoundVoices is
    // indexed, so a repeated call does nothing.
    gCountdownVoice = -1;
    gCountdownVoiceSample = -1;
}

void PlayBoostSound(AutoStruct* car) {
    if (gRaceSoundHooks.playBoost) gRaceSoundHooks.playBoost(car);
}

void PlayCountdownSound(int32_t step, AutoStruct* car) {
    if (gRaceSoundHooks.playCountdown) gRaceSoundHooks.playCountdown(step, car);
}
