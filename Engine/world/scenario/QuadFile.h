// The quad file of a scenario variant (".qad"): the 1024-unit cell grid with each cell's terrain
// chunks, placed objects and lamps, the texture and object-type names, the object types and their
// placements, the surface types of the ground, the ambient-sound emitters, the static collision table
// and the links from placed objects to script bodies. The terrain tables it shares with the physics
// live in world/ScenarioMesh.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/AnimMaterials.h"
#include "world/ScenarioMesh.h"

struct NamedObj;
class RigidBody;

constexpr int32_t kQuadMagic = 0x51554144;  // "DAUQ"
constexpr int32_t kQuadHeaderSize = 64;
constexpr int32_t kQuadExtensionSize = 56;
constexpr int32_t kQuadNameSize = 32;
constexpr int32_t kObjectNameSize = 32;
constexpr int32_t kObjectSoundNameSize = 16;
constexpr int32_t kMaterialFileSizeOld = 56;
constexpr int32_t kMaterialFileSize = 60;
constexpr int32_t kAnimMaterialFileSize = 56;
constexpr int32_t kPlacementFileSize = 112;
constexpr int32_t kPlacementFileSizeOld = 100;
constexpr int32_t kLampFileSizeShort = 16;
constexpr int32_t kLampFileSize = 88;
constexpr int32_t kAmbientEmitterFileSize = 68;
constexpr int32_t kObjectTypeFileSizeOld = 100;
constexpr int32_t kObjectTypeFileSize = 116;
constexpr float kPlacementNegativeScaleDrop = 70.0f;

// Object kinds with a meaning of their own; every kind other than 16 and 17 is a MOX model.
constexpr int16_t kObjectKindMerged = 3;      // merged into the shared small-object buffers
constexpr int16_t kObjectKindTurning = 7;     // two nodes that turn on their own
constexpr int16_t kObjectKindFixedView = 5;   // a fixed maximum view distance
constexpr int16_t kObjectKindSolidHull = 11;  // solid once the collision list gives it a hull
constexpr int16_t kObjectKindTree = 16;
constexpr int16_t kObjectKindTrx = 17;
constexpr int16_t kKickSolid = -1;
constexpr int16_t kKickIgnored = -2;          // "zus" types: collisions pass through
constexpr float kViewDistanceUnlimited = 1e8f;

struct ObjectType {
    char name[kObjectNameSize];  // set once the model loaded; trees and ".trx" without their first two characters
    int16_t model;               // model slot, tree slot (kind 16) or ".trx" slot (kind 17); -1 none
    int16_t kind;
    int16_t kickMode;            // kKickSolid, kKickIgnored, or 0 and more: kickable, the group
    int16_t kickValue;
    char soundName1[kObjectSoundNameSize];
    char soundName2[kObjectSoundNameSize];
    int16_t sample1, sample2;    // -1 none
    float size;                  // bounding radius of the model, tree or ".trx" object
    float viewDist1, viewDist2;  // engine units; kViewDistanceUnlimited none
};
extern ObjectType* gObjectTypes;
extern int32_t gNumObjectTypes;

struct ObjectPlacement {
    int16_t type;
    uint16_t opaque;    // a merged small object gets an opaque colour
    int16_t body;       // linked object body, -1 none
    uint16_t skip;      // non-zero: hidden, left alone
    Vec3 position;      // file units
    float rotation[4];  // quaternion x, y, z, w
    float scale;
    float reserved;     // -1 at load
    Vec3 boundsMin;     // engine units
    Vec3 boundsMax;
};
extern ObjectPlacement* gObjectPlacements;
extern int32_t gNumObjectPlacements;

// Where a kind-3 placement lies in the merged small-object buffers.
struct MergedObjectRecord {
    Gfx::Texture* texture;  // a reference held; null when the placement is not merged
    int32_t firstTriangle;  // -1 not merged
    int32_t triangleCount;
    int32_t firstVertex;
    int32_t vertexCount;
};
extern MergedObjectRecord* gMergedObjects;  // one per placement

constexpr int32_t kLampFacingGlow = 7, kLampBlinkingGlow = 8, kLampRotatingGlow = 9, kLampLight = 10,
                  kLampEmitter = 32;
struct LampObject {
    int32_t kind;
    float value1, value2, value3;
    uint32_t colour;  // 0xAARRGGBB, alpha never 0
    uint16_t value4;
    int16_t link;     // -1
    float matrix[16]; // rows; row 3 the position
    Vec3 position;
};
extern LampObject* gLampObjects;
extern int32_t gNumLampObjects;

constexpr uint16_t kEmitterOneShot = 1;
constexpr uint16_t kEmitterRandomPitch = 2;
struct AmbientSoundEmitter {
    Vec3 position;  // file units
    char soundName[kQuadNameSize];
    int16_t volume, pitch, range;
    int16_t sample;  // -1 none
    int16_t voice;   // -1 none
    uint16_t flags, minDelay, maxDelay;  // delays in tenths of a second
    float delayTimer;
};
extern AmbientSoundEmitter* gAmbientEmitters;
extern int32_t gNumAmbientEmitters;

// The names of the quad file, kept until the object models are loaded.
extern char (*gQuadTextureNames)[kQuadNameSize];
extern int32_t gNumQuadTextureNames;
extern char (*gObjectTypeNames)[kQuadNameSize];

// The scenario textures in load order and one flag byte per slot.
constexpr uint8_t kTextureVegetation = 1, kTexturePlatform = 2, kTextureGuardRail = 4, kTextureBrakeField = 8;
extern Gfx::Texture** gScenarioTextures;
extern int32_t gNumScenarioTextures;
extern uint8_t* gTextureFlags;
uint8_t TextureFlagsOfName(const char* name);
// The mean colour (0x00RRGGBB) of each scenario texture, the ground colour a wheel on it throws up and
// marks with: the mean of the texture's smallest level, mid grey for a texture without a readable
// 32-bit copy. Filled with the textures; null without them.
extern uint32_t* gTextureColours;
uint32_t MeanTextureColour(Gfx::BaseTexture* texture);

// Script bodies of placed objects: growable arrays of NamedObj and RigidBody records and a byte blob.
constexpr int32_t kObjectBodyGranule = 64;
constexpr int32_t kObjectBodyBlobGranule = 4096;
extern NamedObj* gNamedObjects;
extern int32_t gNumNamedObjects;
extern RigidBody* gObjectBodies;
extern int32_t gObjectBodyCapacity;
extern uint8_t* gObjectBodyBlob;
extern int32_t gObjectBodyBlobSize;
extern int32_t gObjectBodyBlobCapacity;
// Appends body data (the objects' names) to the blob and makes room for `links` more named objects;
// the offset of the data in the blob, or -1 when it does not fit. Unless arraysMayMove, the named
// objects' arrays do not move once they exist (scripts and the physics world hold them by address).
int32_t AppendObjectBodyData(const uint8_t* data, size_t size, int32_t links, bool arraysMayMove);
// A named object of a source table (NamedObject.h) with a reset body, in the room made above; its
// index, or -1 without room.
int32_t AddNamedObject(int32_t table, int32_t index, int32_t dataOffset, int32_t typeIndex, const Vec3& position,
                       const float rotation[4], float scale);
void FreeObjectBodies();

// A quad file in memory, as read or as to be written.
struct QuadFileData {
    int32_t version = 0x10000;  // 0: written without the "DAUQ" prefix
    int32_t headerA = 0, headerB = 0;
    int32_t gridWidth = 0, gridHeight = 0;
    std::vector<std::string> textureNames;
    int32_t extraNameCount = 0;
    std::vector<std::string> typeNames;
    std::vector<ObjectType> types;
    int32_t typeFormat = 0x10000;
    std::vector<ScenarioCell> cells;
    std::vector<uint8_t> collisionTable;
    std::vector<QuadChunk> chunks;
    int32_t triangleCount = 0;
    std::vector<TerrainMaterial> materials;
    std::vector<AnimMaterial> animMaterials;  // 16 for data version 0x10003 and above
    std::vector<ObjectPlacement> placements;
    std::vector<uint8_t> bodyData;
    struct BodyLink {
        uint16_t placement;
        int32_t offset;
    };
    std::vector<BodyLink> bodyLinks;
    int32_t lampFormat = 1;  // 0 the 16-byte records
    std::vector<LampObject> lamps;
    std::vector<SurfaceType> surfaces;
    int16_t surfaceOfMaterial[kSurfaceSlots] = {};
    std::vector<AmbientSoundEmitter> emitters;
};

// Reads a quad file held in memory; the data version (of the terrain file) selects the material and
// placement layouts. False (logged with the name) on a short or inconsistent file.
bool DecodeQuadFile(const uint8_t* data, size_t size, int32_t dataVersion, QuadFileData& out, const char* name);
void EncodeQuadFile(const QuadFileData& quad, int32_t dataVersion, std::vector<uint8_t>& out);
// Moves a decoded file into the scenario tables (the terrain must be installed first: chunk and
// cell ranges are checked against it). False when a table cannot be allocated.
bool InstallQuadFile(QuadFileData& quad, const char* name);
bool LoadQuadFile(const char* path);
// Loads the textures named by the quad file and remaps the material texture indices.
void LoadScenarioTextures(const char* folder);
// Copies each cell's vertex group into its chunks.
void SetChunkVertexGroups();
void FreeQuadNames();
// Frees every quad table (cells, chunks, materials, types, placements, lamps, emitters, textures,
// surfaces, collision table, bodies).
void FreeQuadTables();

// The cell of a point (file units), clamped to the grid; -1 without a grid.
int32_t CellIndexAt(float x, float z);
