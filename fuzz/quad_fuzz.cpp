// Arbitrary bytes as a scenario quad file, read at every data version and installed into the tables;
// then the queries that walk them: chunk vertex groups, surfaces, lamp lights and the body links.
#include <stdlib.h>

#include <cstdint>

#include "core/Log.h"
#include "world/scenario/NamedObject.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/QuadFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    for (int32_t version : {0x10000, 0x10001, 0x10003}) {
        QuadFileData q;
        if (!DecodeQuadFile(data, size, version, q, "fuzz.qad")) continue;
        gNumTerrainTriangles = q.triangleCount;
        if (InstallQuadFile(q, "fuzz.qad")) {
            SetChunkVertexGroups();
            for (int32_t t = 0; t < gNumTerrainTriangles && t < 64; ++t) {
                const SurfaceType* s = SurfaceOfTriangle(t);
                if (s && (s < gSurfaceTypes || s >= gSurfaceTypes + gNumSurfaceTypes)) abort();
            }
            LampLight light;
            GetNearestLampLight(light, 0, 0, 0);
            for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
                const int16_t b = gObjectPlacements[i].body;
                if (b != -1 && (b < 0 || b >= gNumNamedObjects)) abort();
                if (gObjectPlacements[i].type < -1 || gObjectPlacements[i].type >= gNumObjectTypes) abort();
            }
            for (int32_t i = 0; i < gNumNamedObjects; ++i)
                if (gNamedObjects[i].dataOffset < 0 || gNamedObjects[i].dataOffset >= gObjectBodyBlobSize) abort();
        }
        FreeQuadTables();
    }
    return 0;
}
