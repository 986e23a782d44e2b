// Path scenery, animated materials and the world drawing are not written yet: the world draws
// nothing. The environment-map phase and the track search work.
#include "world/WorldFrame.h"

#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "world/RaceTrack.h"

float gEnvMapPhase = 0.0f;

void UpdatePathScenery() {}
void UpdateAnimatedMaterials() {}

void UpdateEnvCubeMap() {
    constexpr float kTwoPi = 6.2831855f;
    gEnvMapPhase += gFrameTime * 10.0f;
    gEnvMapPhase = std::fmod(gEnvMapPhase, kTwoPi);
    if (gEnvMapPhase < 0.0f) gEnvMapPhase += kTwoPi;
}

void DrawWorld(bool, float*) {}

void FindTrackPosition(TrackPosition& record, float x, float y, float z) {
    if (!RaceTrackLoaded()) return;
    int32_t best = 0;
    float bestSq = INFINITY;
    for (int32_t i = 0; i < gRaceTrack.count; ++i) {
        const Vec3& p = gRaceTrack.samples[i].position;
        const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestSq) {
            bestSq = d;
            best = i;
        }
    }
    const TrackSample& s = gRaceTrack.samples[best];
    record.sample = best;
    record.point = s.position;
    record.along = s.distance;
    record.distance = std::sqrt(bestSq);
    record.lateral = (x - s.position.x) * s.side.x + (y - s.position.y) * s.side.y + (z - s.position.z) * s.side.z;
}
