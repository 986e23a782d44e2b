// How a car sits in its surroundings: it darkens smoothly in the scenario's shadow (bridges,
// tunnels), the dirt layer of its models fades in or out when a script switches it, and a dark soft
// quad lies on the ground under every visible car.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;

// Per race frame (also in replay playback): shade and dirt fades of every active car.
void UpdateCarShadeAndDirt();
// Per view pass: a blob under every car drawn in it (or whose trailer is).
void DrawCarShadows();
// Whether the car casts into the sun's shadow maps for gCurrentCamera: by the "CarShadow3D" mode (0
// none, 1 the followed car, 2 every car; only the followed one in a split screen of more than two
// cars), within 800 units of the eye (any distance in replay playback), and not while it stands fully
// in the scenario's shadow. Never in mirror views, fogged scenarios or the test centre.
bool CarCastsDynamicShadow(const AutoStruct& car);
// Drawn in the current pass: the car itself, or the trailer it tows.
bool CarDrawnThisFrame(const AutoStruct& car);
// The blob's five vertices (four corners and the centre, in world space) for the car; false when no
// wheel touches the ground or the car has no body model.
bool CarBlobShadowCorners(const AutoStruct& car, Vec3 out[5]);
void DrawCarBlobShadow(const AutoStruct& car);
// The five vertices of a blob over the box [left, right] x [rear, front] of a body at position with
// the axes side, up and ahead, on the ground `height` along up from the position (lifted a little over
// the road).
void BlobShadowCorners(Vec3 position, Vec3 side, Vec3 up, Vec3 ahead, float height, float left, float right, float front,
                       float rear, Vec3 out[5]);
// The five vertices of a blob over the box [left, right] x [rear, front] of a body at position with
// the axes side and ahead, laid on the plane through the four ground points (front left, front right,
// rear left, rear right) and lifted along that plane's normal (the side that up points to).
void PlaneShadowCorners(Vec3 position, Vec3 side, Vec3 up, Vec3 ahead, const Vec3 ground[4], float lift, float left,
                        float right, float front, float rear, Vec3 out[5]);
// Draws a blob through its five vertices with the texture (null: the standard car shadow).
void DrawBlobShadow(const Vec3 p[5], void* texture);
