// Arbitrary bytes as a ".trk" track line: loaded with its light sections and corner analysis, then
// searched, blinked, given a speed profile and a driving line; every index the readers hand on must
// stay inside the line.
#include <stdlib.h>

#include <cmath>
#include <cstdint>

#include "TrackFuzzSupport.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "core/RaceState.h"
#include "scene/DrivingLine.h"
#include "shell/FrameDriver.h"
#include "shell/GameStartup.h"
#include "world/AnimMaterials.h"
#include "world/RaceTrack.h"
#include "world/TrackAnalysis.h"
#include "world/TrackPosition.h"
#include "world/scenario/LoadedScenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!trackfuzz::WriteTrackInput("trk", data, size)) return 0;
    gScenarioVariant = 1;
    gGameType = 1;
    gHudMode = 2;
    gRaceOptionFlag = 1;
    gFrameTime = 0.04f;
    FreeRaceTrack();  // a kept line would not read the file again
    if (LoadRaceTrack(trackfuzz::kScenario, 1) && RaceTrackLoaded()) {
        const RaceTrack& t = gRaceTrack;
        if (t.count < 1 || t.count >= t.storedCount) abort();
        for (int32_t s = 0; s < t.sectionCount; ++s) {
            const TrackLightSection& sec = t.sections[s];
            if (sec.firstLight + sec.lightCount > t.lightCount || sec.firstPoint >= t.storedCount) abort();
            t.sections[s].channelWord = 0x4C4C4C4Cu;
        }
        for (int32_t i = 0; i < t.count; ++i) {
            const TrackPoint& p = t.points[i];
            if (p.nextBigApex < 0 || p.nextBigApex >= t.storedCount) abort();
            if (p.nextTightApex < 0 || p.nextTightApex >= t.storedCount) abort();
        }
        ComputeTrackSpeedProfileFor(1.0f, 0.5f, 1000.0f);
        TrackPosition r{};
        const TrackPoint& mid = t.points[t.count / 2];
        const Vec3 probes[] = {mid.position, t.points[0].position, {0, 0, 0}, {1e6f, 0, -1e6f}, {NAN, 0, 0}};
        for (const Vec3& p : probes) {
            r.lateral = 500.0f;
            FindTrackPosition(r, p.x, p.y, p.z);
            if (r.pointIndex < 0 || r.pointIndex >= t.count) abort();
        }
        for (int frame = 0; frame < 3; ++frame) UpdateBlinkChannels();
        static DrivingLineVertex strip[2 * kDrivingLineMaxPoints];
        BuildDrivingLine(r.pointIndex, r.distance, 20.0f, strip);
    }
    FreeRaceTrack();
    return 0;
}
