// The race's own samples, and the one-shots that the cars, the AI and the HUD ask of the race sounds. The
// race sounds themselves belong to the drawing and sounding of a race (scene/RaceSounds.h), which plays
// the one-shots through the hooks it sets at program start; unset, a request plays nothing.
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
    int32_t tyreBurst;          // "rd_platz"
    int32_t wreck;              // the first explosion
};
extern RaceSoundSamples gRaceSoundSamples;

// One-shot boost sound of a car whose boost starts.
void PlayBoostSound(AutoStruct* car);
// The countdown sound of a start step (0..4) at the car.
void PlayCountdownSound(int32_t step, AutoStruct* car);

// The voice that plays the countdown sample started last and that sample (-1 none); the race sounds
// keep them.
extern int32_t gCountdownVoice;
extern int32_t gCountdownVoiceSample;
// Stops the countdown sample that still sounds (when sound is on) and forgets it.
void StopCountdownVoice();

struct RaceSoundHooks {
    void (*playBoost)(AutoStruct* car) = nullptr;
    void (*playCountdown)(int32_t step, AutoStruct* car) = nullptr;
};
extern RaceSoundHooks gRaceSoundHooks;
