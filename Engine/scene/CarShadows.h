// The cars' blob shadows: a soft dark patch on the ground under every car drawn in the current view,
// laid through the points where its wheels touch the ground.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;

// The shadow rectangle in the car's own coordinates (x across, z along), and the plane it lies in.
struct CarShadowQuad {
    float left, right, rear, front;
    Vec3 corners[4];  // world corners: rear left, rear right, front left, front right
    Vec3 centre;
};

// False when the car casts no blob (no wheel on the ground, no body model).
bool CarBlobShadowQuad(const AutoStruct& car, CarShadowQuad& out);
void DrawCarBlobShadow(const AutoStruct& car);
// Every active car drawn this frame; the world drawing calls it with its ground effects.
void DrawCarShadows();
