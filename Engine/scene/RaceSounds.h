// Race sound playback: the cars', traffic's, trains' and scenery's voices mixed once per drawn race
// frame with the listeners of the camera records. Each car's looping voices (engine recordings,
// intake, load, wind, rolling and sliding tyres, wobble, horn, siren) follow its state; gear changes
// pop; one-shots (boost, countdown) start on request.
#pragma once

#include <cstdint>

#include "sound/RaceSoundBank.h"  // the race samples and the one-shots asked for from below

class AutoStruct;

extern int32_t gTickVoice;  // the voice of the ticking clock, -1 none

void UpdateCarSounds();
void UpdateCarHorn(AutoStruct* car);
void UpdateCarSiren(AutoStruct* car);
void StopTickSound();
// Stops a car's loops but the wind, and silences its engines without stopping them.
void SilenceCarSounds(AutoStruct* car);

// The engine crossfade of one recording set: the volume and pitch factor of each of its three
// voices for an engine speed, the recording speeds ascending (pitch k * rpm / speed).
struct EngineLayerMix {
    float volume[3];
    float pitch[3];
    bool pitchSet[3];
};
EngineLayerMix MixEngineRecordings(const int32_t speeds[3], float rpm, float volume, float k);
