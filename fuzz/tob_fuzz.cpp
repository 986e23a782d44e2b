// Arbitrary bytes as a ".tob" track-object file, read in both record layouts against a small grid and
// a straight track line, with direction arrows assigned; the cell index must describe the objects.
#include <stdlib.h>

#include <cstdint>
#include <vector>

#include "TrackFuzzSupport.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "world/RaceTrack.h"
#include "world/TrackFile.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

namespace {

// Loads the input as the object file of a small fixed track and checks the tables that result. The
// track line is written once, before the first load, because LoadRaceTrack needs it beside the
// objects. Grid size, object types and variant are set again for each input, and the same bytes
// are then loaded under two data versions.
void WriteStraightLine() {
    TrackLineFileDesc d;
    for (int i = 0; i < 40; ++i) {
        TrackFilePoint p{};
        // 40 points 100 apart along one axis, from 0 to 3900, with both distances equal to the
        // position.
        p.position[2] = 100.0f * static_cast<float>(i);
        p.distance = p.lineDistance = p.position[2];
        const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(m, m + 9, p.orientation);
        p.roadFlag = 1;
        d.points.push_back(p);
    }
    std::vector<uint8_t> bytes;
    EncodeTrackLineFile(d, bytes);
    trackfuzz::WriteTrackInput("trk", bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ObjectType types[3] = {};
    static const bool typesSet = [] {
        const int16_t models[3] = {7, 8, -1}, kicks[3] = {5, 4, -1};
        for (int i = 0; i < 3; ++i) {
            types[i].model = models[i];
            types[i].kickMode = kicks[i];
        }
        return true;
    }();
    (void)typesSet;
    static const bool lineWritten = (WriteStraightLine(), true);
    (void)lineWritten;
    if (!trackfuzz::WriteTrackInput("tob", data, size)) return 0;
    gScenarioVariant = 1;
    gGameType = 1;
    gScenarioGridWidth = 8;
    gScenarioGridHeight = 6;
    gObjectTypes = types;
    gNumObjectTypes = 3;
    gDirectionArrowType = 7;
    for (int32_t version : {kScenarioDataVersionQuatObjects, 0x10001}) {
        gScenarioDataVersion = version;
        if (!LoadRaceTrack(trackfuzz::kScenario, 1)) abort();  // objects never fail the track
        int32_t listed = 0;
        for (int32_t c = 0; c < gNumTrackObjectCells; ++c) {
            const TrackObjectCell& cell = gTrackObjectCells[c];
            // A cell names a run of objects, so its end may equal the object count but not pass
            // it.
            if (cell.count < 0 || cell.first < 0 || cell.first + cell.count > gNumTrackObjects) abort();
            listed += cell.count;
        }
        // The runs must add up to the whole table: cells of 2 and 2 for 5 objects give 4 and
        // abort.
        if (listed != gNumTrackObjects) abort();
        for (int32_t k = 0; k < gNumTrackObjects; ++k) {
            const TrackObject& o = gTrackObjects[k];
            // -1 is accepted as no point; otherwise the index must lie within the stored line.
            if (o.trackPoint < -1 || o.trackPoint >= gRaceTrack.storedCount) abort();
            // Written as a negation so that a NaN scale aborts too.
            if (!(o.scale >= 0.0001f)) abort();
        }
    }
    FreeTrackObjects();
    FreeRaceTrack();
    // The type table belongs to this function, so the global pointer is dropped after the tracks
    // are freed.
    gObjectTypes = nullptr;
    gNumObjectTypes = 0;
    return 0;
}
