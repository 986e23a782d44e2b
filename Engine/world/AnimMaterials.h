// Two per-frame animators of the world: the 16 animated scenario materials (scrolling, rotating and
// flip-book texture coordinates, written as two texture matrices that the world drawing uploads) and
// the blink channels of the race track's light sections. The race frame runs both once per frame.
#pragma once

#include <cstdint>

constexpr int32_t kAnimMaterialCount = 16;

enum AnimMaterialMode : int32_t {
    kAnimScrollU = 0,
    kAnimScrollV = 1,
    kAnimRotate = 2,
    kAnimFlipBook = 3,
};

// Bits of the flags word: which texture matrices the record writes.
constexpr int32_t kAnimWritesMatrixA = 1;
constexpr int32_t kAnimWritesMatrixB = 2;

// Blink channel bits, four per channel c at bit 4c.
constexpr uint32_t kBlinkOn = 1;
constexpr uint32_t kBlinkResync = 2;
constexpr uint32_t kBlinkStart = 4;
constexpr uint32_t kBlinkRunning = 8;
// The HUD mode of the assisted display, the only one in which the track lights blink.
constexpr int32_t kBlinkHudMode = 2;

struct AnimMaterial {
    int32_t mode;
    int32_t periodMs;       // one full cycle; 0 no continuous motion
    int32_t stepIntervalMs;
    int32_t stepCount;      // with the interval: the motion advances in steps of 1 / count
    int32_t gridColumns;
    int32_t gridRows;
    float phase;            // 0 <= phase < 1
    float stepCountdown;
    float stepTarget;
    float stepRemaining;
    int32_t flags;
    // Two rows of four: u' = m00 u + m01 v + m02, v' = m10 u + m11 v + m12.
    float matrixA[2][4];
    float matrixB[2][4];
};

extern AnimMaterial gAnimMaterials[kAnimMaterialCount];

// The defaults before a scenario sets a record: rotate once in 5 s, no matrices written.
void InitAnimMaterial(AnimMaterial& m);
void UpdateAnimMaterial(AnimMaterial& m, float dt);
// Every record by gFrameTime.
void UpdateAnimatedMaterials();
// The light sections of gRaceTrack by gFrameTime; blinking runs only in HUD mode 2 with the race
// option flag set, otherwise every running channel is cleared.
void UpdateBlinkChannels();
