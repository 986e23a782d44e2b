// TRX objects (".trx"): a scenery object with solid parts and leaf cards, each in up to three detail
// levels, drawn once per type and level for all visible instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/MaterialFile.h"
#include "world/MoxFormat.h"

class Convex;

constexpr int32_t kTrxMagic = 0x54525821;  // "!XRT"
constexpr int32_t kTrxVersion = 0x00010001;
constexpr int32_t kTrxHeaderSize = 60;
constexpr int32_t kMaxTrx = 64;
constexpr int32_t kTrxLevels = 3;
constexpr int32_t kTrxLeafVertexSize = 48;
constexpr int32_t kTrxPartSize = 24;
constexpr int32_t kTrxLevelSize = 8;
constexpr int32_t kTrxMaterialSize = 336;
constexpr float kTrxFarSq = 235929600.0f;   // 15360^2: not drawn beyond
constexpr float kTrxLevel2Sq = 16000000.0f;  // 4000^2
constexpr float kTrxLevel1Sq = 2250000.0f;   // 1500^2

struct TrxLeafVertex {
    float position[3];
    float normal[3];
    float u, v;
    float cardCentre[3];
    uint32_t colour;
};
static_assert(sizeof(TrxLeafVertex) == kTrxLeafVertexSize, "file layout");

struct TrxPart {
    int32_t material, unused, minVertex, vertexCount, firstIndex, triangleCount;
};
struct TrxLevel {
    int16_t firstPart, partCount, firstLevel, endLevel;
};

struct TrxRecord {
    Gfx::VertexBuffer* solidVB = nullptr;
    Gfx::VertexBuffer* leafVB = nullptr;
    Gfx::IndexBuffer* indexBuffer = nullptr;
    std::vector<ModelMaterial> materials;
    std::vector<TrxPart> solidParts, leafParts;
    std::vector<TrxLevel> solidLevels, leafLevels;
    int32_t solidVertexBytes = 0, leafVertexBytes = 0;
    Vec3 centre{0, 0, 0};
    float radius = 0.0f;
    float scale = 1.0f;
    int32_t solidLevelStart[kTrxLevels] = {-1, -1, -1};
    int32_t leafLevelStart[kTrxLevels] = {-1, -1, -1};
    int32_t effectiveLevel[kTrxLevels] = {-1, -1, -1};
    int32_t level0Triangles = 0;
};

extern TrxRecord* gTrxObjects[kMaxTrx];
extern int32_t gNumTrx;
extern Convex* gTrxHulls[kMaxTrx];

struct TrxFileData {
    Vec3 centre{0, 0, 0};
    float radius = 0.0f;
    std::vector<MoxVertex> solidVertices;
    std::vector<uint16_t> solidTriangles;  // three per triangle
    std::vector<TrxPart> solidParts;
    std::vector<TrxLevel> solidLevels;
    std::vector<TrxLeafVertex> leafVertices;
    std::vector<uint16_t> leafTriangles;
    std::vector<TrxPart> leafParts;
    std::vector<TrxLevel> leafLevels;
    std::vector<int32_t> materialIds;
};
// Reads and checks a file in memory: the header, every block, and every part against its vertex and
// triangle blocks and every level record against its parts.
bool DecodeTrxFile(const uint8_t* data, size_t size, TrxFileData& out, const char* name);
void EncodeTrxFile(const TrxFileData& trx, std::vector<uint8_t>& out);

// Level starts and effective levels of a record from its level tables.
void ComputeTrxLevels(TrxRecord& trx);

int32_t LoadTrx(const char* path, const char* textureFolder);
void FreeTrx(int32_t index);
// Effective detail level by the squared camera distance, or -1 beyond the far limit (the world
// drawing's visibility test culls by the frustum first).
int32_t TrxLevelForDistanceSq(const TrxRecord& trx, float distanceSq);
