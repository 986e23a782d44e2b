// What the recorder, the rewind and the playback share of the vehicles' parts and of the vehicles beside
// the cars (traffic cars and trailers): their share of every frame record and of the snapshots.
#pragma once

#include <cstdint>

#include "race/replay/Replay.h"
#include "race/replay/ReplayBytes.h"

// The race cars' recorded parts: their bytes in a frame record, and each car's part words captured,
// packed, unpacked and shown (the lists are chosen with the traffic's when the recording starts).
int32_t ReplayCarPartBytes();
void CaptureCarParts(int32_t car, ReplayCar& r);
void WriteCarParts(replaybytes::Writer& w, int32_t car, const ReplayCar& r);
void ReadCarParts(replaybytes::Reader& r, int32_t car, ReplayCar& out);
void ShowCarParts(int32_t car, const ReplayCar& r);
// Chooses the cars' parts and the traffic cars and trailers of the recording with theirs (the recording starts).
void StartVehicleRecording();
void CaptureVehicles(ReplaySnapshot& s);
void PackVehicles(const ReplaySnapshot& s, replaybytes::Writer& w);
void UnpackVehicles(replaybytes::Reader& r, ReplaySnapshot& s);
void InterpolateVehicles(const ReplaySnapshot& a, const ReplaySnapshot& b, ReplaySnapshot& out, float t);
// Drops the deformation keyframes of the traffic cars and trailers older than the window.
void TrimVehicleDeformation(float window);
