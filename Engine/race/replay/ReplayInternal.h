// What the recorder, the rewind and the playback share of the vehicles beside the cars (traffic cars
// and trailers): their part of every frame record and of the snapshots.
#pragma once

#include <cstdint>

#include "race/replay/Replay.h"
#include "race/replay/ReplayBytes.h"

// Chooses the traffic cars and trailers of the recording and their parts (the recording starts).
void StartVehicleRecording();
void CaptureVehicles(ReplaySnapshot& s);
void PackVehicles(const ReplaySnapshot& s, replaybytes::Writer& w);
void UnpackVehicles(replaybytes::Reader& r, ReplaySnapshot& s);
void InterpolateVehicles(const ReplaySnapshot& a, const ReplaySnapshot& b, ReplaySnapshot& out, float t);
// Drops the deformation keyframes of the traffic cars and trailers older than the window.
void TrimVehicleDeformation(float window);
