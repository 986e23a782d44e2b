// What the wheels leave behind: skid marks on marking surfaces, tyre smoke from sliding wheels, dust
// and spray from loose ground, sparks from metal-scraping surfaces, and the dirt the body collects.
// Both routines run once per simulation step for every car, after the wheel ground samples.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "render/SkidMarks.h"

class AutoStruct;

// The per-wheel state of the traces (part of the car record).
struct WheelTrace {
    SkidWheel skid{};        // the segment being built
    int32_t startTriangle = -1;
    Vec3 lastPoint{};
    Vec3 lastDirection{};
    Vec3 normal{};           // the ground normal remembered when the segment began
    float smokeTimer = 0;    // 0..4
    float sprayClock = 0, nextSpray = 0;
    float sparkClock = 0, nextSpark = 0;
    Vec3 previousContact{};
    uint8_t previousValid = 0;
};

constexpr float kSkidWidthScale = 1.067f;  // edge offset per unit of half tyre width
constexpr float kSkidLift = 0.1f;
constexpr float kSkidMaxSegment = 8.0f;
constexpr uint32_t kTyreSmokeColour = 0xD8D8D8u;

void UpdateWheelSkidMarks(AutoStruct* car);
void EmitWheelParticles(AutoStruct* car);
// Half width of wheel i's tyre track (from the wheel model's bounds; 1 without a model).
float WheelHalfWidth(const AutoStruct& car, int32_t wheel);
// Calls emit for every segment the wheels of the race's cars are still building.
void ForEachBuildingSkidSegment(void (*emit)(const SkidSegment& segment));
// Metal-scraping sparks of a crash contact go to the spark pool.
struct DeformSpark;
void SpawnDeformSpark(const DeformSpark& spark);
struct WaterParticle;
// Water splashes of the physics world become spray and drop particles.
void SpawnWaterParticle(const WaterParticle& particle);
// Connects the hooks of the effect pools to the cars (skid segments being built, crash sparks,
// water splashes).
void InstallCarEffectHooks();
// Heats a wheel's tyre while its smoke builds (set by the race rules; null: no tyre heat).
extern void (*gTyreHeatHook)(AutoStruct& car, int32_t wheel, float amount);
