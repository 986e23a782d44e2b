// Collision shapes: the volume of a body for contact generation and mass computation. A body points at
// a chain of shapes linked through `next`; the head of a chain loaded from a collision model may also
// own named child chains that are later tied to model nodes.
//
// Every `rotation` field here is in row form: its rows are the shape's axes expressed in the parent
// frame, and a shape-space vector v maps to the parent as v.x*row0 + v.y*row1 + v.z*row2.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/TerrainMesh.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"

enum ShapeType : int32_t {
    kShapeBall = 1,
    kShapePlane = 2,
    kShapeConvex = 3,
    kShapeTriMesh = 5,
};

// 4/3 pi as the float every volume and ball mass uses.
constexpr float kUnitBallVolume = 4.1887903f;

class CollBase {
public:
    CollBase();
    virtual ~CollBase();
    CollBase(const CollBase&) = delete;
    CollBase& operator=(const CollBase&) = delete;

    // Runs the destructor (which also deletes the rest of the chain and the child chains) and frees the
    // memory when freeMemory is set.
    void DeleteThis(bool freeMemory);

    virtual void GetMassProperties(Mat3& inertia, float& mass, float scale, float density,
                                   float inertiaFactor) const;
    virtual float GetRadius(float scale) const;

    int32_t type = 0;
    CollBase* next = nullptr;       // owned
    CollBase** children = nullptr;  // owned, null-terminated table of child chains
    char* name = nullptr;           // owned; the child chain's name until it is bound to a node
    Mat3 rotation;                  // row form, see above
    Vec3 position{};
    Vec3 loadedPosition{};
    float outerRadius = 0.0f;
    float volume = 0.0f;
    Mat3 inertiaFactors;            // only the diagonal is ever non-zero
    Vec3 centre{};                  // centre of mass in the shape's own frame
    Vec3 chainCentre{};

    // ComputeShapeChainMass writes the chain totals into the head's volume and inertia factors; it
    // keeps the head's own values here so that running it again (node binding does) sums the same
    // values instead of adding the chain onto itself. Cleared by everything that rewrites the volume.
    uint8_t chainSummed = 0;
    float ownVolume = 0.0f;
    Mat3 ownInertiaFactors;
};

class Ball : public CollBase {
public:
    Ball();
    void GetMassProperties(Mat3& inertia, float& mass, float scale, float density,
                           float inertiaFactor) const override;
    float GetRadius(float scale) const override;

    float radius = 1.0f;
};

// A half-space; its normal is the local y axis and the solid side lies opposite the normal.
class Plane : public CollBase {
public:
    Plane();
};

constexpr int32_t kConvexMaxFaces = 48;
constexpr int32_t kConvexMaxVertices = 80;
constexpr int32_t kConvexMaxEdges = 128;
constexpr int32_t kConvexMaxAxes = 128;
constexpr int32_t kConvexMaxCorners = 12;

struct ConvexCorner {
    int16_t edge;
    int16_t vertex;
    int16_t previousVertex;
    int16_t vertexAgain;
};

struct ConvexFace {
    Vec3 normal;  // outward, unit
    int32_t cornerCount;
    ConvexCorner corners[kConvexMaxCorners];
};

struct ConvexDrawVertex {
    float x, y, z;
    uint32_t colour;
};

class Convex : public CollBase {
public:
    Convex();  // a default box of 0.75 x 0.5 x 2.5
    ~Convex() override;
    void GetMassProperties(Mat3& inertia, float& mass, float scale, float density,
                           float inertiaFactor) const override;
    float GetRadius(float scale) const override;

    // Resizes and re-centres a box hull to span the two corners; a hull that is not a box is left alone.
    void SetBoxFromCorners(const Vec3& a, const Vec3& b);

    int32_t faceCount = 0;
    int32_t vertexCount = 0;
    int32_t edgeCount = 0;
    int32_t faceAxisCount = 0;
    int32_t edgeAxisCount = 0;
    float radius = 0.0f;
    uint8_t box = 0;
    Vec3 halfExtents{};
    Vec3 vertices[kConvexMaxVertices];
    int16_t edges[kConvexMaxEdges][2];
    Vec3 axes[kConvexMaxAxes];  // unique face normals, then unique edge directions
    ConvexFace faces[kConvexMaxFaces];
    int32_t triangleCount = 0;
    ConvexDrawVertex* drawVertices = nullptr;  // owned, vertexCount records
    int16_t* drawIndices = nullptr;            // owned, 3 * triangleCount
};

constexpr int32_t kTriMeshMaxTriangles = 2048;
constexpr int32_t kTriMeshMaxProxies = 16;

// One world-mesh triangle gathered for the body under test.
struct MeshTriangle {
    const uint16_t* indices;  // three vertex indices
    const uint8_t* vertices;  // the 40-byte vertex records they index (file units, position first)
    Vec3 normal;
    int32_t feature;  // (triangle - first triangle of its material range) | (range << 16)
    int32_t flags;    // 1 steep surface, 2 material surface flag 4
};

// The shape of the static world body. Its lists hold the data of the last body tested against the world.
class TriMesh : public CollBase {
public:
    TriMesh();
    ~TriMesh() override;

    // Refills the triangle list with the world triangles near the body (a sphere of the radius about
    // its chain centre) and raises the owner's water level; empties the proxy list.
    void GatherTriangles(RigidBody* body, float radius);

    MeshTriangle triangles[kTriMeshMaxTriangles];
    Vec3 corners[kTriMeshMaxTriangles][3];  // the gathered triangles' vertices in engine units
    // The least and greatest x and z of each gathered triangle's corners (engine units).
    struct GroundBounds {
        float x0, x1, z0, z1;
    };
    GroundBounds bounds[kTriMeshMaxTriangles];
    int32_t triangleCount = 0;
    // A triangle whose bounds cross cell borders is listed in every cell it touches: the stamp of the
    // gathering that last looked at each terrain triangle lets it be looked at once per gathering.
    std::vector<uint32_t> gatherStamps;
    uint32_t gatherStamp = 0;
    // Per terrain triangle, the extents of its corners across the ground (engine units), worked out
    // when a gathering first meets it, with the vertex group it was listed with: most triangles of the
    // cells lie beside the gathering square, and these decide that without reading the vertices. Kept
    // while the world mesh stays the same (the key below).
    struct GroundExtent {
        float x0, x1, z0, z1;
        int32_t group;  // -1: not worked out yet
    };
    std::vector<GroundExtent> groundExtents;
    // A body mostly stays within the same block of collision cells from one step to the next, so the
    // triangles a block lists (each once, in the order of its first listing, with its vertex group and
    // extents) are kept per block and read again while the block and the world mesh stay the same. A
    // block whose slot another block took is walked again. Each field has a list of its own, so that the
    // extents of four triangles are compared with the gathering square at once; the extent lists run on
    // to a whole number of fours (the lanes beyond count are never kept).
    struct BlockList {
        CollisionCellBlock block{0, -1, 0, -1};  // c1 < c0: the slot is empty
        int32_t count = 0;
        std::vector<int32_t> triangles, groups;
        std::vector<float> x0, x1, z0, z1;
        void Clear();
        void Add(int32_t triangle, const GroundExtent& extent);
        void Close();  // pads the extent lists after the last Add
    };
    static constexpr int32_t kBlockListSlots = 64;
    std::vector<BlockList> blockLists;
    // What the kept extents and lists were read from: a change of any of these empties both.
    struct MeshKey {
        uint32_t generation;
        const uint8_t* table;
        int32_t tableSize;
        const uint16_t* indices;
        int32_t triangles;
        int32_t gridWidth, gridHeight;
        bool (*cellOf)(int32_t, TerrainCellRef&);
        bool operator==(const MeshKey&) const = default;
    };
    MeshKey meshKey{0, nullptr, -1, nullptr, -1, -1, -1, nullptr};
    RigidBody proxyBodies[kTriMeshMaxProxies];
    RigidBody* proxies[kTriMeshMaxProxies] = {};
    int32_t proxyCount = 0;
};

// Turns the convex into an axis-aligned box of the given full size centred at the shape origin.
void MakeBoxShape(const Vec3& size, Convex* convex);

// Builds every hull field from a point list and faces. faceIndices holds per face an int16 corner count
// m followed by m int16 vertex indices, corners counter-clockwise seen from outside; indexListLength is
// the number of int16 values available there. Returns false, leaving the hull empty (no faces, no
// vertices), when the data breaks the hull capacities, names a vertex that does not exist, gives a face
// fewer than three corners or runs past the index list.
bool BuildConvexHull(Convex* convex, int32_t vertexCount, const Vec3* points, const int16_t* faceIndices,
                     int32_t faceCount, bool computeMass, float scale, int32_t indexListLength);

// Bounding box of a chain (next links only) in script units; an empty chain leaves the outputs alone.
void GetShapeChainBounds(const CollBase* chain, Vec3& outMin, Vec3& outMax);

// Per-shape radii and the chain's combined volume, centre and inertia factors, stored in the head.
void ComputeShapeChainMass(CollBase* head);

// World-axis extent of a convex under the cache entry's world rotation, relative to the entry's world
// position and unscaled.
void GetBoxHalfExtents(const ShapeCacheEntry& entry, Vec3& outMax, Vec3& outMin, const Convex* convex);
