// The model store: loaded models are held in one table and named everywhere by their slot index.
// So far this holds the node records that collision models bind to; the model table, loading and
// drawing grow here.
#pragma once

#include <cstdint>

#include "shell/MathLib.h"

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

struct ModelRecord {
    ModelNode* nodes = nullptr;
    int32_t nodeCount = 0;
};

// A node with the defaults of a node read from a file: no links, identity matrices, no collision group.
void InitModelNode(ModelNode& node, const char* name);
