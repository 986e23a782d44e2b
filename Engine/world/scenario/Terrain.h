// The scenario's sky, level, terrain and grass files. The terrain is 64 vertex groups of 40-byte
// vertices (file units, position first) and one 16-bit triangle list; the collision and ground queries
// read the positions through gTerrainVertexData (physics/TerrainMesh.h), which stays readable while
// the scenario is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/ScenarioMesh.h"

extern float gWorldMinCoord;  // lowest terrain height, file units
extern float gWorldMaxCoord;  // highest, kept 2500..4000 above the lowest
extern int32_t gSkyChoiceRandom;
extern Gfx::VertexBuffer* gTerrainVertexBuffers[kTerrainVertexGroups];
extern Gfx::IndexBuffer* gTerrainIndexBuffer;
extern int32_t gTerrainIndexCount;

// ---- sky file ".sky" ----
constexpr uint32_t kDefaultFogCol = 0x5B624B, kDefaultSunCol = 0xFFFFFF, kDefaultAmbCol = 0x636D80,
                   kDefaultWlkAmb = 0x666666, kDefaultWlkSun = 0x4C4C4C, kDefaultCarShd = 0xC0000000;
void SetDefaultSkyColours();
// Applies the lines before the first section, section 0 and the section chosen by choice; false
// (colours untouched) when the file is missing.
bool LoadSkyFile(const char* path, int32_t choice);

// ---- level file ".lvl" ----
constexpr int32_t kLevelBlockSize = 64;
// Sets gScenarioStartPose and gSunDirection from the first block and, when the file has a second
// block, the sun, sky and fog colour light rows. False when missing, shorter than one block or with
// a partial second block.
bool LoadLevelFile(const char* path);
bool DecodeLevelFile(const uint8_t* data, size_t size, const char* name);
struct LevelFileDesc {
    Vec3 startPosition{0, 0, 0};
    float startOrientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 sunDirection{0.3f, 0.8f, 0.5f};  // as stored: x, z, y
    bool secondBlock = false;
    uint32_t sunColour = 0, skyColour1 = 0, skyColour2 = 0, fogColour = 0;  // 0x..RRGGBB
};
void EncodeLevelFile(const LevelFileDesc& level, std::vector<uint8_t>& out);

// ---- terrain file ".geo" ----
constexpr int32_t kTerrainMagic = 0x47454F4D;  // "MOEG"
constexpr int32_t kTerrainHeaderSize = 288;
constexpr int32_t kTerrainExtraVertexBytes = 32;  // per vertex in format 1, skipped
constexpr float kWorldCoordSpanMin = 2500.0f, kWorldCoordSpanMax = 4000.0f;

struct TerrainFileData {
    int32_t dataVersion = 0x10003;
    int32_t format = 2;
    std::vector<uint8_t> groups[kTerrainVertexGroups];  // 40 bytes per vertex
    std::vector<uint16_t> indices;                      // three per triangle
};
bool DecodeTerrainFile(const uint8_t* data, size_t size, TerrainFileData& out, const char* name);
void EncodeTerrainFile(const TerrainFileData& terrain, std::vector<uint8_t>& out);
// Installs a decoded terrain: vertex data, indices, gWorldMinCoord/gWorldMaxCoord, the data version
// and the device buffers. False when a buffer cannot be created.
bool InstallTerrain(TerrainFileData& terrain, const char* name);
bool LoadTerrainFile(const char* path);
// Releases the terrain's device buffers (the vertex data belongs to the world mesh tables).
void ReleaseTerrainBuffers();
// Writes a 40-byte terrain vertex with the position and an up normal.
void AppendTerrainVertex(std::vector<uint8_t>& group, const Vec3& position, const Vec3& normal, float u, float v);

// ---- grass files ".ro%i" ----
constexpr int32_t kGrassVersion = 0x00010002;
constexpr int32_t kMaxGrassTextures = 16;
constexpr int32_t kGrassNameSize = 32;
constexpr int32_t kGrassInstanceFileSize = 18;
constexpr int32_t kGrassInstanceBlock = 14336;
constexpr int32_t kGrassMaxInstancesCap = 32768;
constexpr int32_t kGrassInstanceBytes = 128;  // vertex bytes per instance in the grass buffers

struct GrassInstance {
    float x, y, z;
    uint8_t a, b;
    uint8_t phase;  // 0..15
    uint8_t zero;
    uint16_t c, d;
};

struct GrassTables {
    int32_t textureCount = 0;
    Gfx::Texture* textures[kMaxGrassTextures] = {};
    int32_t nameCount = 0;
    char names[kMaxGrassTextures][kGrassNameSize] = {};
    int32_t value1 = 0, value2 = 0;
    int32_t recordCount = 0;
    uint8_t* records = nullptr;  // 8 bytes each, as read
    int32_t instanceCount = 0;
    GrassInstance* instances = nullptr;
    int32_t maxInstances = 0;
    Gfx::VertexBuffer* instanceBuffers[2] = {};
};
extern GrassTables gGrass;

// The instance capacity of a header value at a grass detail.
int32_t GrassMaxInstances(int32_t headerValue, int32_t grassDetail);
uint8_t GrassPhase(float x, float z);
// Any failure releases all of the grass and returns false; the scenario then has none.
bool LoadGrassFile(const char* path, int32_t grassDetail);
// The file part alone, without textures and buffers (tests and the fuzz target).
bool DecodeGrassFile(const uint8_t* data, size_t size, int32_t grassDetail, std::vector<std::string>& textureNames,
                     const char* name);
void FreeGrass();

struct GrassFileDesc {
    std::vector<std::string> textures;
    std::vector<std::string> secondNames;
    int32_t value1 = 0, value2 = 0;
    std::vector<uint8_t> records;  // 8 bytes each
    std::vector<GrassInstance> instances;
    int32_t maxInstances = 0;
};
void EncodeGrassFile(const GrassFileDesc& grass, std::vector<uint8_t>& out);
