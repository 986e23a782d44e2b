// What a trailer does besides being pulled by its hitch: brake torque on its wheels, dropping its load
// when hit, its swinging and breaking parts, fire and smoke while it burns, its shade, and its drawing.
#pragma once

#include <cstdint>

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
