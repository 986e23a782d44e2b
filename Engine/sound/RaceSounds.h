// Race sound playback: the cars', traffic's, trains' and scenery's voices mixed once per drawn race
// frame with the listeners of the camera records. Each car's looping voices (engine recordings,
// intake, load, wind, rolling and sliding tyres, wobble, horn, siren) follow its state; gear changes
// pop; one-shots (boost, countdown) start on request.
#pragma once

#include <cstdint>

class AutoStruct;

// Ground kinds of the rolling and sliding loops.
constexpr int32_t kGroundKinds = 3;  // asphalt, grass, gravel
constexpr int32_t kCountdownSounds = 5;

// The race's own samples (bank indices, -1 missing); the race loader fills them.
struct RaceSoundSamples {
    int32_t rolling[kGroundKinds];
    int32_t slide[kGroundKinds];
    int32_t wobble;
    int32_t shiftPop;
    int32_t boost;
    int32_t siren;
    int32_t countdown[kCountdownSounds];
    int32_t crashWorld[2];      // "ko_stein" light and hard
    int32_t crashCar[2][3];     // "ko_carcar" light and hard, three of each
    int32_t waypoint;
};
extern RaceSoundSamples gRaceSoundSamples;
extern int32_t gTickVoice;  // the voice of the ticking clock, -1 none

void UpdateCarSounds();
void UpdateCarHorn(AutoStruct* car);
void UpdateCarSiren(AutoStruct* car);
// One-shot boost sound of a car whose boost starts.
void PlayBoostSound(AutoStruct* car);
void PlayCountdownSound(int32_t step, AutoStruct* car);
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
