// Animated rail objects ("default.hli"): helicopters and other set pieces that fly along a rail with
// their own speed, bank into curves, pitch with their acceleration and stop at the rail's end.
#pragma once

#include <cstdint>

#include "ai/Traffic.h"

constexpr float kRailObjectAcceleration = 5.0f;
constexpr float kRailObjectBrakeLimit = 5.0f;

extern int32_t gNumAniXBodies;

// The object's index, or -1 (64 objects, no such rail, or a model or hull that cannot be loaded).
int32_t CreateAniXObject(const char* railPath, const char* modelName);
void UpdateAniXOrientation(AniXBody& object);
void UpdateAniXSounds();
void QueueAniXModels();
void ResetAniXObjects();
// A script's SetSpeed and SetVisible.
void SetAniXSpeed(AniXBody& object, float kmh, float acceleration);
void SetAniXVisible(AniXBody& object, bool visible);
