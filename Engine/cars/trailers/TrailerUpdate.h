// What a trailer does besides being pulled by its hitch: brake torque on its wheels, dropping its load
// when hit, its swinging and breaking parts, fire and smoke while it burns, its shade, and its drawing.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class Haenger;

void UpdateTrailers();
// empty 1: the load is dropped (the load nodes break off in the next node pass); 0: loaded again.
void SetTrailerLoaded(Haenger& trailer, uint8_t empty);
void UpdateTrailerFire(Haenger& trailer);
void UpdateTrailerShade();
// Queues the trailer's body (by distance: main, medium or low detail) and its wheels.
void DrawTrailer(Haenger& trailer);
// The detail level DrawTrailer picks at a squared distance (file units), before the fall-back to
// levels whose model is missing.
int32_t TrailerDetailLevel(const Haenger& trailer, float distanceSq);
// Per view pass, on the ground after the car shadows: a dark quad under every trailer in use; a traffic
// car's trailer only while that car is drawn in the pass and the trailer lies within its draw distance.
void DrawTrailerShadows();
void DrawTrailerShadow(const Haenger& trailer);
// The shadow quad's four corners (front left, front right, rear left, rear right) and its centre, in
// world file units: on the plane of the four ground probes' hits, along the trailer's axes laid into
// that plane, over the type's bounds. False while any probe misses the ground or the type is unknown.
bool TrailerShadowCorners(const Haenger& trailer, Vec3 out[5]);
