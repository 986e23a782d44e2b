// Collision models (".cpo"): a chain of ball, box and hull shapes with optional named child chains for
// movable parts (bound to model nodes by their dotted node path in world/ModelCollision.h).
//
// File layout, little-endian; lengths and positions are file units (ten to an engine unit):
//   header   "!OPC", int32 record count (shape and end records, names not counted),
//            int32 child chain count (capacity of the child table), int32 unused
//   records  int32 kind, then
//            -1 name: int32 length n, n bytes (no terminator); the next shape opens a child chain
//             0 end
//             1 ball: float radius, Vec3 position
//             2 box:  3 floats full size, Vec3 position, 9 floats rotation (rows)
//             3 hull: int32 vertex count v, int32 face count f, int32 face data bytes b, int32 unused,
//                     v Vec3 vertices, b bytes face data (per face int16 corner count m and m int16
//                     vertex indices, counter-clockwise from outside), Vec3 position, 9 floats rotation
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/CollShapes.h"
#include "core/MathLib.h"

constexpr uint32_t kCpoMagic = 0x43504F21u;  // "!OPC"
constexpr int32_t kCpoHeaderSize = 16;
constexpr int32_t kCpoKindName = -1;
constexpr int32_t kCpoKindEnd = 0;
constexpr int32_t kCpoKindBall = 1;
constexpr int32_t kCpoKindBox = 2;
constexpr int32_t kCpoKindHull = 3;
constexpr int32_t kCpoMaxNameLength = 255;  // longer names are cut
// Bounds on what one file may make us allocate: further shapes are not read, further child chains
// are not stored, and hull face data beyond this size marks the file as broken.
constexpr int32_t kCpoMaxShapes = 1024;
constexpr int32_t kCpoMaxChildChains = 256;
constexpr int32_t kCpoMaxFaceDataBytes = 4096;

// Reads a collision model through the file layer. Null when the file cannot be opened, its magic is
// wrong, it holds no shape, or a hull in it is broken (more than 80 vertices, 48 faces, 12 corners,
// 128 edges or axes, or a corner that names a missing vertex). The caller owns the chain.
CollBase* LoadCollisionModel(const char* path);

// One shape of a collision model as the writer takes it, in file units.
struct CpoShape {
    int32_t kind = kCpoKindBall;  // ball, box or hull
    std::string childName;        // non-empty: a name record before the shape opens a child chain
    float radius = 0.0f;          // ball
    Vec3 size{};                  // box, full size
    std::vector<Vec3> vertices;   // hull
    std::vector<std::vector<int16_t>> faces;  // hull, vertex indices counter-clockwise from outside
    Vec3 position{};
    Mat3 rotation = Mat3Identity();  // row form
};

// The bytes of a ".cpo" file holding the shapes in order, ended by an end record.
std::string WriteCollisionModel(const std::vector<CpoShape>& shapes);
