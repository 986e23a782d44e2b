// A car's lamps: marker points of its body model whose type says when they shine. Per race frame the
// brake lights fade, the light word packs the lamp states (and computer-driven cars flash their
// headlights when held up), and every lit lamp goes to the renderer's glow queue.
#pragma once

#include <cstdint>

class AutoStruct;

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

// The car record's lamp state besides the light word and the brake-light intensity.
struct CarLightState {
    float flasherTimer = 0;
    uint8_t flash = 0;
    float blinkClock = 0;
};

void UpdateBrakeLightFade();
// Rebuilds bits 0-5 of every car's light word; runs the headlight flasher of computer-driven cars.
void UpdateCarLightBits();
// Hands every lit lamp of every active car to the glow queue (car glows last the whole frame).
void QueueCarLightGlows();
void QueueCarLightGlowsOf(AutoStruct& car, int32_t index);
// Per view: queues the cars' glows once per frame (the first view pass of the frame does it).
void DrawCarLightGlows(float viewDistance);
