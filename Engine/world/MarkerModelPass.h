// Single parts of the flame model ("stdstuff\flame.mox", one of the race's standard models), drawn
// additively at a basis with separate horizontal and vertical scales: the exhaust flames of the cars.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

// Binds the flame model, its shaders and texture with additive blending and no depth writes; false
// (and nothing bound) when the flame model is not loaded.
bool BeginMarkerModelPass();
// Draws part `part` of the flame model at `position`. `rotation` holds the flame's axes in its rows:
// the first two are scaled by `horizontal`, the third (the flame's length) by `vertical`. Nothing in
// the reflection view, for a part the model does not have, or outside the view.
void DrawMarkerModelPart(const Mat3& rotation, int32_t part, float horizontal, float vertical, const Vec3& position);
// Unbinds what the pass bound and restores the default blending and depth writes.
void EndMarkerModelPass();
