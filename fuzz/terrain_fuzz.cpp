// Arbitrary bytes as a terrain (".geo"), level (".lvl") or grass (".ro%i") file, chosen by the first
// byte; what loads is installed and queried the way the game does.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Log.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/Terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 3;
    ++data;
    --size;
    if (kind == 0) {
        TerrainFileData t;
        if (DecodeTerrainFile(data, size, t, "fuzz.geo") && InstallTerrain(t, "fuzz.geo")) {
            if (gWorldMaxCoord < gWorldMinCoord + kWorldCoordSpanMin - 1.0f) abort();
            Vec3 v;
            for (int32_t g = 0; g < kTerrainVertexGroups; ++g) GetTerrainVertex(g, gTerrainVertexCount[g] - 1, v);
        }
        ReleaseTerrainBuffers();
        FreeWorldMesh();
    } else if (kind == 1) {
        DecodeLevelFile(data, size, "fuzz.lvl");
    } else {
        std::vector<std::string> names;
        if (DecodeGrassFile(data, size, static_cast<int32_t>(size % 6), names, "fuzz.ro1")) {
            if (names.empty() || names.size() > kMaxGrassTextures || gGrass.maxInstances > 2 * kGrassMaxInstancesCap) abort();
            for (int32_t i = 0; i < gGrass.instanceCount; ++i)
                if (gGrass.instances[i].phase > 15) abort();
        }
        FreeGrass();
    }
    return 0;
}
