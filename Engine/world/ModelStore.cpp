#include "world/ModelStore.h"

#include <cstring>
#include <new>

#include "core/FileLayer.h"

ModelRecord* gModels[kMaxModels] = {};
int32_t gNumModels = 0;
ModelRecord* gPartModels[kMaxPartModels] = {};

namespace {

int32_t LoadIntoTable(ModelRecord** table, int32_t capacity, int32_t* highWater, const char* path) {
    if (!GameFileReadable(path)) return -1;
    int32_t slot = 0;
    while (slot < capacity && table[slot]) ++slot;
    if (slot >= capacity) return -1;
    table[slot] = new (std::nothrow) ModelRecord();
    if (!table[slot]) return -1;
    if (highWater && slot >= *highWater) *highWater = slot + 1;
    return slot;
}

void FreeRecord(ModelRecord*& record) {
    if (!record) return;
    delete[] record->nodes;
    delete[] record->materials;
    delete record;
    record = nullptr;
}

}  // namespace

// STAND-IN: MOX models; until then a model slot holds no geometry, the file is only checked.
int32_t LoadModel(const char* path, const char*) { return LoadIntoTable(gModels, kMaxModels, &gNumModels, path); }

void FreeModel(int32_t model) {
    if (model < 0 || model >= kMaxModels) return;
    FreeRecord(gModels[model]);
    while (gNumModels > 0 && !gModels[gNumModels - 1]) --gNumModels;
}

// STAND-IN: MOX models; the debris file is only checked.
int32_t LoadDebrisModels() { return LoadIntoTable(gPartModels, kMaxPartModels, nullptr, "stdstuff\\truemmer.mox"); }

void FreePartModel(int32_t model) {
    if (model < 0 || model >= kMaxPartModels) return;
    FreeRecord(gPartModels[model]);
}

int32_t CountLoadedModels() {
    int32_t n = 0;
    for (int32_t i = 0; i < gNumModels; ++i) n += gModels[i] != nullptr;
    return n;
}

void InitModelNode(ModelNode& node, const char* name) {
    std::memset(&node, 0, sizeof(node));
    if (name) std::strncpy(node.name, name, kModelNodeNameSize - 1);
    node.localMatrix = Mat4Identity();
    node.worldMatrix = Mat4Identity();
    node.pointHead = -1;
    node.parent = node.firstChild = node.unusedLink = node.nextSibling = -1;
    for (int i = 0; i < 3; ++i) {
        node.angleLimits[2 * i] = 0.0f;
        node.angleLimits[2 * i + 1] = 6.2831855f;
    }
    node.collisionGroup = -1;
}
