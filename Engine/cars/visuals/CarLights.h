// A car's lamps: marker points of its body model whose type says when they shine. Per race frame the
// brake lights fade, the light word packs the lamp states (and computer-driven cars flash their
// headlights when held up), and every lit lamp goes to the renderer's glow queue.
#pragma once

#include <cstdint>

class AutoStruct;
struct ModelRecord;

// Lamp point types of a body model.
enum CarLampType : int32_t {
    kLampExhaust = 1,
    kLampHeadlight = 2,
    kLampTailBrake = 3,
    kLampReversing = 4,
    kLampBlinkA = 5,
    kLampBlinkB = 6,
    kLampNever = 7,
    kLampSirenFlash = 8,
    kLampBeacon = 9,
};

// Light word bits.
constexpr int16_t kLightFlash = 1, kLightBrake = 2, kLightReverse = 4, kLightBlinkA = 8, kLightBlinkB = 16;

// One exhaust point of the body model with its two flames: the nitro flame, which flickers towards a
// target while the nitro burns, and the shift flame, which flares towards a peak after a gear change.
struct ExhaustFlame {
    int32_t point = -1;  // index in the body model's point list
    float nitroFlame = 0, nitroTarget = 0;
    float shiftFlame = 0, shiftPeak = 0;
    uint8_t shiftLatch = 0;
};
constexpr int32_t kMaxExhausts = 4;

// The car record's lamp state besides the light word and the brake-light intensity.
struct CarLightState {
    float flasherTimer = 0;
    uint8_t flash = 0;
    float blinkClock = 0;
    ExhaustFlame exhausts[kMaxExhausts];
    int32_t exhaustCount = 0;
};

// Light word bits 6-10: the first exhaust's shift flame x 31; bits 11-15: its nitro flame x 31.
constexpr int32_t kLightShiftFlameShift = 6, kLightNitroFlameShift = 11;

void UpdateBrakeLightFade();
// The exhaust flames of every active car (nitro and gear shifts), and their bits of the light word.
void UpdateExhaustFlames();
// Fills the car's exhaust list from its body model's exhaust points (at most four), all flames out.
void CollectExhaustPoints(AutoStruct& car, const ModelRecord* bodyModel);
// Rebuilds bits 0-5 of every car's light word; runs the headlight flasher of computer-driven cars.
void UpdateCarLightBits();
// Hands every lit lamp of every active car to the glow queue (car glows last the whole frame).
void QueueCarLightGlows();
// One car: its lamps, those of the trailer it tows (lit by the car's lamp states), then the siren
// rule below.
void QueueCarLightGlowsOf(AutoStruct& car, int32_t index);
// A car with siren lamps whose hull damage is above 70 (or one without siren lamps) loses its siren:
// the light phase runs down by 0.3 a second and at 0 the siren and its lights are off for good.
constexpr int32_t kHullDamageGroup = 3;
constexpr float kSirenHullDamageLimit = 70.0f;
void FadeSirenAfterHullDamage(AutoStruct& car);
// The clock of the siren flashes and beacons: the replay's during playback, else the race clock, for the
// car's own lamps plus the time into the start flyover.
float SirenClock(bool withFlyover);
// Per view pass that draws cars: the flame model at the exhaust points of every drawn car within
// `maxDistance` of the camera whose nitro or shift flame burns.
void DrawExhaustFlames(float maxDistance);
// Per view: queues the cars' glows once per frame (the first view pass of the frame does it).
void DrawCarLightGlows(float viewDistance);
