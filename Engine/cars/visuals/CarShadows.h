// How a car sits in its surroundings: it darkens smoothly in the scenario's shadow (bridges,
// tunnels), the dirt layer of its models fades in or out when a script switches it, and a dark soft
// quad lies on the ground under every visible car.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;

// Per race frame (also in replay playback): shade and dirt fades of every active car.
void UpdateCarShadeAndDirt();
// Per view pass: a blob under every visible car.
void DrawCarShadows();
// The blob's five vertices (four corners and the centre, in world space) for the car; false when no
// wheel touches the ground or the car has no body model.
bool CarBlobShadowCorners(const AutoStruct& car, Vec3 out[5]);
void DrawCarBlobShadow(const AutoStruct& car);
