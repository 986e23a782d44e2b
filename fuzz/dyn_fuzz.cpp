// Arbitrary bytes as a dynamic-object file (".dyn") added to a small grid, then moved about; or, by
// the first byte, as a path-scenery file (".sni") run for a few frames.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>

#include "core/GameLoop.h"
#include "core/Log.h"
#include "world/ScenarioMesh.h"
#include "world/WorldFrame.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/ScenarioObjects.h"

namespace {

// The lowest bit of the first byte picks the path: odd bytes decode the rest as path scenery and
// update it four times, even ones decode it as dynamic objects. For objects, these arrays serve as
// a two by two grid and its two object types, reset on each such run. The objects are then moved,
// and the list of each cell is walked to check it against the counts.
ScenarioCell gCells[4];
ObjectType gTypes[2];

void SetUpGrid() {
    gScenarioGridWidth = gScenarioGridHeight = 2;
    gScenarioCells = gCells;
    gNumScenarioCells = 4;
    for (ScenarioCell& c : gCells) c = ScenarioCell{};
    // A negative index ends a cell's list; a zero left here would name object 0.
    for (ScenarioCell& c : gCells) c.firstDynamic = c.lastDynamic = -1;
    std::snprintf(gTypes[0].name, sizeof gTypes[0].name, "Kiste");
    std::snprintf(gTypes[1].name, sizeof gTypes[1].name, "Pylon");
    gTypes[0].model = gTypes[1].model = -1;
    gObjectTypes = gTypes;
    gNumObjectTypes = 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    if (size < 1) return 0;
    if (data[0] & 1) {
        if (DecodePathScenery(data + 1, size - 1, "fuzz.sni")) {
            gFrameTime = 0.04f;
            for (int i = 0; i < 4; ++i) UpdatePathScenery();
        }
        // Runs after a failed decode as well, so nothing half read is carried into the next run.
        FreePathScenery();
        return 0;
    }
    SetUpGrid();
    if (DecodeDynObjects(data + 1, size - 1, "fuzz.dyn")) {
        // The targets lie on a slanted line, from (-2000, 1500) for object 0 to (2500, -1500) for
        // object 15, so objects are sent to different parts of the grid and far out.
        for (int32_t i = 0; i < gNumDynamicObjects && i < 16; ++i)
            MoveObjectInGrid(i, Vec3{static_cast<float>(i * 300 - 2000), 0.0f, static_cast<float>(1500 - i * 200)});
        int32_t listed = 0;
        for (const ScenarioCell& c : gCells) {
            int32_t n = 0;
            // The bound on n ends the walk when a list loops back on itself, which would otherwise
            // never reach a negative index.
            for (int32_t k = c.firstDynamic; k >= 0 && n <= gDynamicObjectCapacity; k = gDynamicObjects[k].next) ++n;
            if (n != c.dynamicCount) abort();
            listed += n;
        }
        // The lists together must hold as many entries as there are objects, which shows up one
        // that was lost or linked twice.
        if (listed != gNumDynamicObjects) abort();
    }
    ClearDynamicObjects();
    return 0;
}
