// The model store: every drawable object is a MOX model loaded once into a slot of gModels and named
// everywhere by that slot index, the model id. Textures are shared between all loaded models by
// folder and name; freeing a slot releases only the references that slot held.
// Models load on the loading thread while the main thread draws only the loading screen: the table
// and the per-load options below have no lock and only one loading thread runs at a time.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/MaterialFile.h"
#include "world/MoxFormat.h"

class Convex;

constexpr int32_t kModelNodeNameSize = 24;  // at most 23 characters used
constexpr float kTwoPiF = 6.2831855f;

struct ModelNode {
    char name[kModelNodeNameSize];
    Mat4 localMatrix;        // row vectors, translation in the last row
    int16_t pointHead;       // -1 none
    int16_t parent;          // node links as stored in the file; -1 none
    int16_t firstChild;
    int16_t unusedLink;
    int16_t nextSibling;
    int16_t firstPart;
    int16_t partCount;
    int16_t contentFlags;    // bit 0 translucent parts, bit 1 opaque parts
    float axis[3];
    float radius;
    int16_t fileValues[4];   // the last is the pose switch
    float angleLimits[6];
    int32_t nodeFlags;
    int32_t collisionGroup;  // index of the collision child chain bound to the node, -1 none
    Vec3 worldPosition;
    Mat4 worldMatrix;        // node to model (or world) space, row vectors, translation in the last row
    Vec3 boxMin;
    Vec3 boxMax;
    int32_t valueShare;
};
constexpr int16_t kNodeHasTranslucent = 1;
constexpr int16_t kNodeHasOpaque = 2;

struct ModelPart {
    int32_t firstTriangle;  // the index buffer offset is 3 x this
    int32_t triangleCount;
    int32_t firstVertex;
    int32_t lastVertex;  // inclusive
    int32_t material;
    int32_t flags;  // bit 15: the part is switched off (a lamp that is not lit) and not drawn
};
constexpr int32_t kPartHidden = 0x8000;

// A marker for lights, glows and attachment positions.
struct ModelPoint {
    int32_t type;
    float values[3];
    uint32_t colour;  // 0xAARRGGBB
    uint16_t flags;   // bit 15 hidden
    int16_t next;     // next point of the same node, negative = end
    Mat4 matrix;
    Vec3 position;    // rest position (the matrix translation at load)
};
constexpr uint16_t kPointHidden = 0x8000;

struct RestPoseVertex {
    Vec3 position;
    Vec3 normal;
};

struct ModelRecord {
    Gfx::VertexBuffer* vertexBuffer = nullptr;
    MoxVertex* vertexData = nullptr;  // the managed copies, kept readable after the load
    void* indexData = nullptr;
    Gfx::VertexBuffer* damageBuffer = nullptr;
    Gfx::Texture* dirtTexture = nullptr;
    Gfx::Texture* scratchTexture = nullptr;
    float damageAmount = 0.0f;
    uint8_t damagePass = 0;
    Gfx::VertexBuffer* morphBuffers[2] = {};
    void* morphData[2] = {};
    uint8_t morphsPresent = 0;
    uint8_t steeringArms = 0;
    Gfx::IndexBuffer* indexBuffer = nullptr;
    ModelPart* parts = nullptr;
    ModelMaterial* materials = nullptr;
    ModelNode* nodes = nullptr;
    ModelPoint* points = nullptr;
    RestPoseVertex* restPose = nullptr;
    uint8_t indices32 = 0;
    uint8_t deformed = 0;
    uint8_t hasDamageLayer = 0;
    int16_t translucentParts = 0;
    int16_t opaqueParts = 0;
    int32_t lastMaterial = -1;
    int32_t vertexDataSize = 0;
    int32_t partCount = 0;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    int32_t materialCount = 0;
    int32_t nodeCount = 0;
    int32_t pointCount = 0;
    Vec3 boundsMin{0, 0, 0};
    Vec3 boundsMax{0, 0, 0};
    float radius = 0.0f;
    int32_t objectValue = 0;
};

// The model table: a model id is a slot index, -1 none.
constexpr int32_t kMaxModels = 4096;
extern ModelRecord* gModels[kMaxModels];
extern ModelRecord* gModelExtras[kMaxModels];  // the knocked-loose variant of a slot, null none
extern Convex* gModelHulls[kMaxModels];
extern int32_t gNumModels;  // every used slot lies below it

// Per-load options: set before a load; LoadModel clears the first four after every load.
constexpr int32_t kVinylNameSize = 64;
constexpr int32_t kVinylFolderSize = 260;
extern int32_t gModelLoadParam;       // colour set wanted
extern int32_t gModelColourSetUsed;   // colour set the MTL file was read with
extern uint8_t gModelLoadFlag;        // "ColSetInf" picks a random colour set
extern int32_t gModelVinylIndex;      // above 0: the vinyl material gets gModelVinylName
extern uint8_t gModelLoadMorphs;      // load "%s_1.MOX" with the morph targets "%s_2.MOX", "%s_3.MOX"
extern char gModelVinylName[kVinylNameSize];
extern char gModelVinylFolder[kVinylFolderSize];
extern int32_t gMirrorMaterialIndex;  // first material that shows the cockpit mirror, -1 none
extern uint8_t gBakeModelNodes;       // fold top-level node transforms into the vertices

// Loads a MOX model (a game path) with its MTL file into the first free slot; textures come from the
// folder. -1 when the file is missing or bad or the table is full; the slot is then left free.
int32_t LoadModel(const char* path, const char* textureFolder, bool keepRestPose = false);
// The loader below LoadModel; tyreSize (null or {width, rim radius, tyre radius}) rescales wheels.
int32_t LoadMox(const char* path, const char* textureFolder, bool keepRestPose, const float* tyreSize);
// Loads the knocked-loose variant of a slot's model; nothing for a negative slot or a failed load.
void LoadModelExtra(const char* path, int32_t slot, const char* textureFolder);
// Frees the model in the slot (then its extra model) and drops the hull entry, destroying the hull
// when asked; nothing for -1 or a free slot.
void FreeModel(int32_t model, bool destroyHull = false);
// Every loaded model's materials (the knocked-loose variants' too) that show one texture show another.
void ReplaceMaterialTexture(const Gfx::Texture* from, Gfx::Texture* to);
// Paints the painted materials (flag bits 0-1) with 0xRRGGBB.
void SetModelPaint(int32_t model, uint32_t colour, bool metallic);
// Dirt and scratch textures from the folder (or the renderer's standard ones), or none.
void SetModelDamageTextures(int32_t model, const char* folder, bool none);
void ComputeModelVolumes(ModelRecord* model);
// The value of an object file name from the object value table, 0 when it has none.
int32_t GetObjValue(const char* name);

// The record of a slot or null.
ModelRecord* GetModel(int32_t model);

// A node with the defaults of a node read from a file: no links, identity matrices, no collision group.
void InitModelNode(ModelNode& node, const char* name);

// The debris part models (stdstuff\truemmer.mox), in a small table of their own.
constexpr int32_t kMaxPartModels = 64;
constexpr int32_t kMaxDebrisPieces = 64;
struct PartModelRecord {
    Gfx::VertexBuffer* vertexBuffer = nullptr;
    Gfx::IndexBuffer* indexBuffer = nullptr;
    ModelMaterial material{};
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    int32_t pieceCount = 0;
    Vec3 velocities[kMaxDebrisPieces] = {};
    Vec3 spins[kMaxDebrisPieces] = {};
};
extern PartModelRecord* gPartModels[kMaxPartModels];
extern int32_t gNumPartModels;
int32_t LoadDebrisModels();
void FreePartModel(int32_t model);
