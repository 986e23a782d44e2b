// The MOX model file: a 32-byte header, then vertices, indices, parts, materials, nodes and points,
// little-endian. Three layouts live side by side: the old one (version 0x0001xxxx: 12-byte parts,
// 16-bit indices, no nodes), 0x200 and up (24-byte parts, nodes, bit 0 of the low word selects
// 32-bit indices) and 0x202 and up (also points). DecodeMox reads and checks a whole file held in
// memory; EncodeMox writes one (the demo content and the tests), so both directions share this layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMoxMagic = 0x4D4F5821;  // "!XOM"
constexpr int32_t kMoxHeaderSize = 32;
constexpr int32_t kMoxVertexSize = 40;
constexpr int32_t kMoxPartSizeOld = 12;
constexpr int32_t kMoxPartSize = 24;
constexpr int32_t kMoxMaterialSize = 336;
constexpr int32_t kMoxNodeSize = 196;
constexpr int32_t kMoxPointSize = 88;
constexpr int32_t kMoxNodeNameSize = 64;
constexpr int32_t kMorphVertexSize = 24;

constexpr uint32_t kMoxVersionOld = 0x00010000u;
constexpr uint32_t kMoxVersionNodes = 0x02000000u;
constexpr uint32_t kMoxVersionNodes32 = 0x02010001u;  // 0x201 with 32-bit indices
constexpr uint32_t kMoxVersionPoints = 0x02020000u;
constexpr int32_t kMoxMajorWithPoints = 0x202;
constexpr int32_t kMoxMajorLongParts = 0x200;

// Node trees deeper than this are refused: drawing walks children recursively.
constexpr int32_t kMaxNodeDepth = 64;

struct MoxVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float uv2[2];
};
static_assert(sizeof(MoxVertex) == kMoxVertexSize);

// In file order (the model store keeps another order).
struct MoxPart {
    int32_t material;
    int32_t spare;
    int32_t firstTriangle;
    int32_t triangleCount;
    int32_t firstVertex;
    int32_t lastVertex;  // inclusive
};

struct MoxNode {
    char name[kMoxNodeNameSize];
    float matrix[16];  // row vectors, translation in 12..14
    int16_t parent, firstChild, linkB, nextSibling;
    int16_t firstPart, partCount;
    float values[3];
    float radius;
    int16_t fileValues[4];  // the last is the pose switch
    float angleLimits[6];
    int32_t flags;
};

struct MoxPoint {
    int32_t type;
    float values[3];
    uint32_t colour;  // 0xAARRGGBB
    uint16_t flags;
    int16_t node;
    float matrix[16];
};

struct MoxHeader {
    uint32_t version;
    int32_t vertexCount, triangleCount, partCount, materialCount, nodeCount, pointCount;
};

struct MoxFile {
    uint32_t version = kMoxVersionPoints;
    std::vector<MoxVertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle, whatever width the file stores
    std::vector<MoxPart> parts;
    std::vector<int32_t> materialIds;
    std::vector<MoxNode> nodes;  // empty: the loader makes a root node
    std::vector<MoxPoint> points;
};

// What the version word says.
struct MoxLayout {
    int32_t major;
    bool oldLayout;
    bool indices32;
    bool longParts;
    bool hasNodes;   // node records follow the materials (when the count is above 0)
    bool hasPoints;
};
MoxLayout DecodeMoxVersion(uint32_t version);

// The header from 32 bytes; false when the magic differs.
bool ParseMoxHeader(const uint8_t* bytes, MoxHeader& out);

// Reads and checks a whole file: every count against the bytes present, every index against the
// vertex count, every part range, material index and node link, and the node tree for cycles and
// depth. False (and a log line naming the file) for a bad file.
bool DecodeMox(const uint8_t* data, size_t size, MoxFile& out, const char* name);

// The vertex block of a morph file of the given header counts (read right after the header).
bool DecodeMoxVertices(const uint8_t* data, size_t size, int32_t count, std::vector<MoxVertex>& out);

// A file in the layout of mox.version (counts from the vectors).
std::string EncodeMox(const MoxFile& mox);

// A node with the defaults of a generated node: identity, no links, angle limits 0 and 2 pi.
MoxNode MakeMoxNode(const char* name);
