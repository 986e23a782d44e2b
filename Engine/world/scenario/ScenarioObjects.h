// The objects of a loaded scenario: the models of the object types (MOX models, trees and ".trx"
// objects) with their collision hulls, the merged buffers of the small objects, the world bounds of
// placed, track and dynamic objects, and the dynamic objects that scripts add from ".dyn" files into
// the cell grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/scenario/QuadFile.h"

class Convex;
class CollBase;
struct TrackObject;

constexpr int32_t kDynMagic = 0x444F424A;  // "JBOD"
constexpr int32_t kDynVersion = 0x00010000;
constexpr int32_t kDynHeaderSize = 32;
constexpr int32_t kDynRecordSize = 36;
constexpr int32_t kDynMaxNames = 256;
constexpr int32_t kDynamicObjectGranule = 256;
constexpr int32_t kMergedVertexSize = 48;

struct DynamicObject {
    int16_t typeIndex;  // -1 none
    int16_t reserved;   // -1
    Vec3 position;      // file units
    float rotation[4];  // quaternion
    float scale;
    int16_t inShadow;
    int16_t zero;
    int32_t next;       // next in the cell list, or next free entry; -1 end
    int32_t group;      // scenery group 0..255 of the trigger box around it, -1 none
    Vec3 boundsMin;     // engine units
    Vec3 boundsMax;
};
extern DynamicObject* gDynamicObjects;
extern int32_t gNumDynamicObjects;
extern int32_t gDynamicObjectCapacity;
extern int32_t gFreeDynamicObject;  // -1 none

extern Gfx::IndexBuffer* gMergedObjectIndices;
extern Gfx::VertexBuffer* gMergedObjectVertices;
extern int32_t gMergedObjectVertexCount;
extern int32_t gMergedObjectTriangleCount;
extern int32_t gStartZoneType;  // model of the type "Startz", -1 none
extern Convex* gUnitBoxShape;

// Steps of the scenario load, in this order.
void LoadObjectModels(const char* folder);
void LoadCollisionList(const char* folder);
void MarkIgnoredObjectTypes();
void MergeSmallObjects();
// Frees the models, trees, ".trx" objects, hulls and merged buffers of the object types.
void FreeObjectModels();

// World-aligned box (engine units) of an object of the type at position (engine units).
void GetPlacedObjectBounds(const ObjectType& type, const Vec3& position, const float rotation[4], float scale,
                           Vec3& outMin, Vec3& outMax);
// The collision box that the kicking gives a kickable type's model without a hull (engine units);
// false without a model. The loose bodies set it at program start (cars/SceneryProbes.cpp); unset, such
// an object has no shape and its bounds are its position.
extern bool (*gKickableObjectBox)(int32_t model, int32_t kickMode, Convex& box);
void UpdatePlacedObjectBounds(ObjectPlacement& placement);
void UpdateTrackObjectBounds(TrackObject& object);
void UpdateDynamicObjectBounds(DynamicObject& object);
// The collision shape of a type as the bounds see it, or null.
CollBase* ObjectTypeShape(const ObjectType& type);
// World-axis extents of the hull under the rotation w (rows of the world rotation).
void GetBoxHalfExtents(const Mat3& w, Vec3& upper, Vec3& lower, const Convex& hull);

void ClearDynamicObjects();
bool LoadDynObjects(const char* path);
bool DecodeDynObjects(const uint8_t* data, size_t size, const char* name);
// Moves dynamic object i to p (file units), relinking it when its cell changes.
void MoveObjectInGrid(int32_t index, const Vec3& position);

struct DynFileObject {
    int16_t nameIndex;
    Vec3 position;
    float rotation[4];
    float scale;
};
// A name the level script knows a record of the file by (its global).
struct DynFileName {
    uint16_t record;
    std::string name;
};
void EncodeDynFile(const std::vector<std::string>& names, const std::vector<DynFileObject>& objects,
                   std::vector<uint8_t>& out, const std::vector<DynFileName>& objectNames = {});
