// The model store: loaded models are held in one table and named everywhere by their slot index.
// So far this holds the node records that collision models bind to; the model table, loading and
// drawing grow here.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kModelNodeNameSize = 24;  // at most 23 characters used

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
    int16_t contentFlags;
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

// Material flag bit of the start-light lamps that the race start switches.
constexpr uint32_t kMaterialStartLamp = 0x8000;

struct ModelMaterial {
    int32_t id;
    uint32_t flags;
};

struct ModelRecord {
    ModelNode* nodes = nullptr;
    int32_t nodeCount = 0;
    ModelMaterial* materials = nullptr;
    int32_t materialCount = 0;
};

// The model table: a model id is a slot index, -1 none.
constexpr int32_t kMaxModels = 4096;
constexpr int32_t kMaxPartModels = 64;  // the debris part models
extern ModelRecord* gModels[kMaxModels];
extern int32_t gNumModels;  // every used slot lies below it
extern ModelRecord* gPartModels[kMaxPartModels];

// Loads a model file (a game path) into the first free slot; -1 when the file is missing or
// unreadable, the path is refused, or the table is full. Until models are read, a loaded model
// holds no geometry: the file is only checked.
int32_t LoadModel(const char* path, const char* textureFolder);
// Frees the model in the slot and makes the slot free; nothing for -1 or a free slot.
void FreeModel(int32_t model);
// Loads "stdstuff\truemmer.mox" into the debris part-model table; -1 when it fails.
int32_t LoadDebrisModels();
void FreePartModel(int32_t model);
// The loaded models of the main table (for tests and the memory log).
int32_t CountLoadedModels();

// A node with the defaults of a node read from a file: no links, identity matrices, no collision group.
void InitModelNode(ModelNode& node, const char* name);
