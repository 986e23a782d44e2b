/*
 * Turns a MOX file held in memory into a MoxFile and writes a MoxFile back as bytes. DecodeMox
 * takes the blocks in file order through one Cursor, and each block is checked against counts or
 * blocks already read: indices against the vertex count, parts against the indices, node part
 * ranges against the part count. DecodeMoxVersion decides for both directions which blocks exist
 * and how wide their fields are, so a layout change there reaches reader and writer together. The
 * field offsets, however, are spelled out separately in DecodeMox and EncodeMox and must be kept
 * in step.
 */
#include "world/MoxFormat.h"

#include <cstdio>
#include <cstring>

#include "core/Log.h"

namespace {

// Builds the value from single bytes, so neither the host's byte order nor the alignment of p
// matters. Each byte is widened to unsigned before the shift, because shifting a promoted int by
// 24 could run into the sign bit. The bytes 21 58 4F 4D give 0x4D4F5821, the magic.
int32_t ReadI32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                 (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
float ReadF32(const uint8_t* p) {
    const uint32_t v = static_cast<uint32_t>(ReadI32(p));
    float f;
    // Copying the bits keeps the stored float exact and avoids reading an integer through a float
    // pointer, which the language does not define.
    std::memcpy(&f, &v, 4);
    return f;
}

void PutI32(std::string& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Writes the low 16 bits, low byte first. A signed -1 cast to uint16_t goes out as FF FF, which
// DecodeMox turns back into -1 for links.
void PutU16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutF32(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutI32(out, static_cast<int32_t>(v));
}

// A cursor over the file that refuses to hand out bytes the file does not have.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos;
    const uint8_t* Take(uint64_t n) {
        // Comparing with the bytes left, rather than adding n to pos, cannot wrap round. It relies
        // on pos never passing size, which holds because DecodeMox checks the header size before
        // it starts the cursor at 32. A refused request leaves pos where it was, and a request for
        // 0 bytes succeeds even at the end of the file, so an empty block is no error.
        if (n > size - pos) return nullptr;
        const uint8_t* p = data + pos;
        pos += static_cast<size_t>(n);
        return p;
    }
};

void ReadVertex(const uint8_t* p, MoxVertex& v) {
    float f[10];
    for (int i = 0; i < 10; ++i) f[i] = ReadF32(p + 4 * i);
    // The copy needs MoxVertex to be exactly ten packed floats in file order; a field added to or
    // moved in the struct would break it.
    std::memcpy(&v, f, sizeof f);
}

// Gives the log lines a printable string when the caller has no file name, since %s must not
// receive null.
const char* Name(const char* name) { return name ? name : "(model)"; }

// Checks the node links: every child and sibling link in range, each node reached by at most one
// link, no cycle and no tree deeper than kMaxNodeDepth. Drawing and matrix updates walk these links.
bool CheckNodeTree(std::vector<MoxNode>& nodes, int32_t partCount, const char* name) {
    const int32_t n = static_cast<int32_t>(nodes.size());
    std::vector<uint8_t> incoming(static_cast<size_t>(n), 0);
    // Tests one link and rewrites any negative value as -1, so nodes end up with a single "none"
    // value. With walked set it also counts the link: the post-increment yields 0 for the first
    // link into a node and 1 for the second, which is refused. Parent links are not counted,
    // because several children rightly share one parent.
    auto link = [&](int16_t& l, bool walked) -> bool {
        if (l < 0) {
            l = -1;
            return true;
        }
        if (l >= n) return false;
        if (walked && incoming[static_cast<size_t>(l)]++) return false;
        return true;
    };
    for (int32_t i = 0; i < n; ++i) {
        MoxNode& node = nodes[static_cast<size_t>(i)];
        // The name was copied as 64 raw bytes and may fill them all, so the last byte is forced to
        // zero to end the string.
        node.name[kMoxNodeNameSize - 1] = 0;
        // Link B is kept as stored and never followed, so any value is accepted.
        if (!link(node.parent, false) || !link(node.firstChild, true) ||
            !link(node.nextSibling, true)) {
            LogError("world", "%s: node %d has a link out of range or shared", name, i);
            return false;
        }
        // A node without parts may carry any firstPart that is not negative. With 10 parts, 8+2
        // passes and 8+3 is refused. The int16_t fields are added as int, so the sum cannot
        // overflow.
        if (node.partCount < 0 || node.firstPart < 0 ||
            (node.partCount > 0 && node.firstPart + node.partCount > partCount)) {
            LogError("world", "%s: node %d names parts %d+%d of %d", name, i, node.firstPart, node.partCount, partCount);
            return false;
        }
    }
    // With at most one link into every node the links form trees and plain cycles; walking from the
    // roots reaches every node unless a cycle exists.
    std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
    std::vector<std::pair<int32_t, int32_t>> stack;  // node, depth
    int32_t reached = 0;
    for (int32_t root = 0; root < n; ++root) {
        // A root is a node that no child or sibling link points to; the parent field plays no role
        // in finding it.
        if (incoming[static_cast<size_t>(root)]) continue;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto [i, depth] = stack.back();
            stack.pop_back();
            if (seen[static_cast<size_t>(i)]) continue;
            seen[static_cast<size_t>(i)] = 1;
            ++reached;
            // Roots have depth 0, so depth 64 still passes and a chain of 66 nodes, each the child
            // of the one before, is refused at depth 65.
            if (depth > kMaxNodeDepth) {
                LogError("world", "%s: node tree deeper than %d", name, kMaxNodeDepth);
                return false;
            }
            const MoxNode& node = nodes[static_cast<size_t>(i)];
            // A sibling keeps the depth and a child adds one, so a long row of siblings never
            // counts as deep. The explicit stack keeps this walk from recursing on a tree not yet
            // checked.
            if (node.nextSibling >= 0) stack.push_back({node.nextSibling, depth});
            if (node.firstChild >= 0) stack.push_back({node.firstChild, depth + 1});
        }
    }
    // If nodes 1 and 2 of three link to each other, both have an incoming link and neither is
    // taken as a root, so 1 of 3 is reached.
    if (reached != n) {
        LogError("world", "%s: node links form a cycle", name);
        return false;
    }
    return true;
}

}  // namespace

// The upper 16 bits are the major number. 0x02010001 gives major 0x201 with 32-bit indices, long
// parts and nodes but no points.
MoxLayout DecodeMoxVersion(uint32_t version) {
    MoxLayout l{};
    if ((version >> 16) == 1) {
        // An upper half of 1 is mapped to 0x100 so that the comparison for long parts below comes
        // out false; the other flags stay false from the zeroed struct.
        l.major = 0x100;
        l.oldLayout = true;
    } else {
        l.major = static_cast<int32_t>(version) >> 16;
        l.indices32 = (version & 1u) != 0;
        l.hasNodes = true;
        l.hasPoints = l.major >= kMoxMajorWithPoints;
    }
    l.longParts = l.major >= kMoxMajorLongParts;
    return l;
}

// Reads 32 bytes without knowing the buffer size, so the caller must make sure they exist. The
// counts are passed on as stored, negative ones included, and h is left untouched when the magic
// differs.
bool ParseMoxHeader(const uint8_t* b, MoxHeader& h) {
    if (ReadI32(b) != kMoxMagic) return false;
    h.version = static_cast<uint32_t>(ReadI32(b + 4));
    h.vertexCount = ReadI32(b + 8);
    h.triangleCount = ReadI32(b + 12);
    h.partCount = ReadI32(b + 16);
    h.materialCount = ReadI32(b + 20);
    h.nodeCount = ReadI32(b + 24);
    h.pointCount = ReadI32(b + 28);
    return true;
}

bool DecodeMoxVertices(const uint8_t* data, size_t size, int32_t count, std::vector<MoxVertex>& out) {
    // The product is formed in 64 bits and tested before the resize, so a huge count fails here
    // instead of asking for memory. Bytes beyond the counted vertices are ignored.
    if (count < 0 || static_cast<uint64_t>(count) * kMoxVertexSize > size) return false;
    out.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ReadVertex(data + static_cast<size_t>(i) * kMoxVertexSize, out[static_cast<size_t>(i)]);
    return true;
}

bool DecodeMox(const uint8_t* data, size_t size, MoxFile& out, const char* fileName) {
    const char* name = Name(fileName);
    // The result is emptied first and filled block by block, so after a false return it may hold
    // part of a model and must not be used.
    out = MoxFile{};
    MoxHeader h{};
    if (!data || size < static_cast<size_t>(kMoxHeaderSize) || !ParseMoxHeader(data, h)) {
        LogError("world", "%s: not a MOX file", name);
        return false;
    }
    const MoxLayout layout = DecodeMoxVersion(h.version);
    // Counts for blocks this layout lacks are cleared before the sign test, so leftover values in
    // those header fields do not refuse the file. A negative node count is likewise taken as no
    // nodes.
    if (layout.oldLayout) h.nodeCount = h.pointCount = 0;
    if (!layout.hasPoints) h.pointCount = 0;
    if (h.nodeCount < 0) h.nodeCount = 0;
    if (h.vertexCount < 0 || h.triangleCount < 0 || h.partCount < 0 || h.materialCount < 0 || h.pointCount < 0) {
        LogError("world", "%s: negative count in the header", name);
        return false;
    }
    out.version = h.version;
    Cursor c{data, size, static_cast<size_t>(kMoxHeaderSize)};

    const uint8_t* p = c.Take(static_cast<uint64_t>(h.vertexCount) * kMoxVertexSize);
    if (!p) {
        LogError("world", "%s: file ends inside the vertex block", name);
        return false;
    }
    DecodeMoxVertices(p, static_cast<size_t>(h.vertexCount) * kMoxVertexSize, h.vertexCount, out.vertices);

    const uint64_t indexCount = static_cast<uint64_t>(h.triangleCount) * 3;
    const int indexSize = layout.indices32 ? 4 : 2;
    if (!(p = c.Take(indexCount * indexSize))) {
        LogError("world", "%s: file ends inside the index block", name);
        return false;
    }
    out.indices.resize(static_cast<size_t>(indexCount));
    for (size_t i = 0; i < out.indices.size(); ++i) {
        const uint32_t v = layout.indices32 ? static_cast<uint32_t>(ReadI32(p + 4 * i)) : ReadU16(p + 2 * i);
        // A negative 32-bit index becomes a large unsigned number, so this one comparison catches
        // both ends of the range.
        if (v >= static_cast<uint32_t>(h.vertexCount)) {
            LogError("world", "%s: index %u beyond %d vertices", name, v, h.vertexCount);
            return false;
        }
        out.indices[i] = v;
    }

    const int partSize = layout.longParts ? kMoxPartSize : kMoxPartSizeOld;
    if (!(p = c.Take(static_cast<uint64_t>(h.partCount) * partSize))) {
        LogError("world", "%s: file ends inside the part block", name);
        return false;
    }
    out.parts.resize(static_cast<size_t>(h.partCount));
    for (int32_t i = 0; i < h.partCount; ++i) {
        const uint8_t* e = p + static_cast<size_t>(i) * partSize;
        int32_t v[6];
        // Short fields are widened without sign: FF FF reads as 65535, not -1, and then has to
        // pass the range checks below.
        for (int k = 0; k < 6; ++k) v[k] = layout.longParts ? ReadI32(e + 4 * k) : ReadU16(e + 2 * k);
        MoxPart& part = out.parts[static_cast<size_t>(i)];
        part = {v[0], v[1], v[2], v[3], v[4], v[5]};
        // The sum is taken in 64 bits, as two large 32-bit values could wrap to a negative end and
        // pass. The end may equal the triangle count: 4+6 fits in 10 triangles.
        const bool trianglesOk = part.firstTriangle >= 0 && part.triangleCount >= 0 &&
                                 static_cast<int64_t>(part.firstTriangle) + part.triangleCount <= h.triangleCount;
        // lastVertex is inclusive, hence the strict comparison with the count. Even a part with no
        // triangles must name at least one existing vertex.
        const bool verticesOk = part.firstVertex >= 0 && part.firstVertex <= part.lastVertex && part.lastVertex < h.vertexCount;
        if (!trianglesOk || !verticesOk || part.material < 0 || part.material >= h.materialCount) {
            LogError("world", "%s: part %d has a bad range or material", name, i);
            return false;
        }
        // Draws name the part's vertex range; an index outside it would read other parts' vertices.
        for (int64_t k = static_cast<int64_t>(part.firstTriangle) * 3; k < (static_cast<int64_t>(part.firstTriangle) + part.triangleCount) * 3; ++k) {
            const uint32_t idx = out.indices[static_cast<size_t>(k)];
            if (idx < static_cast<uint32_t>(part.firstVertex) || idx > static_cast<uint32_t>(part.lastVertex)) {
                LogError("world", "%s: part %d uses vertex %u outside its range", name, i, idx);
                return false;
            }
        }
    }

    if (!(p = c.Take(static_cast<uint64_t>(h.materialCount) * kMoxMaterialSize))) {
        LogError("world", "%s: file ends inside the material block", name);
        return false;
    }
    out.materialIds.resize(static_cast<size_t>(h.materialCount));
    // Keeps the first four bytes of each 336-byte record; the rest is skipped, and EncodeMox
    // writes zeros in its place.
    for (int32_t i = 0; i < h.materialCount; ++i) out.materialIds[static_cast<size_t>(i)] = ReadI32(p + static_cast<size_t>(i) * kMoxMaterialSize);

    if (h.nodeCount > 0) {
        // Links are 16-bit signed, so a node index above 32767 could not be expressed. This also
        // bounds the sizes CheckNodeTree works with.
        if (h.nodeCount > INT16_MAX) {
            LogError("world", "%s: %d nodes cannot be linked", name, h.nodeCount);
            return false;
        }
        if (!(p = c.Take(static_cast<uint64_t>(h.nodeCount) * kMoxNodeSize))) {
            LogError("world", "%s: file ends inside the node block", name);
            return false;
        }
        out.nodes.resize(static_cast<size_t>(h.nodeCount));
        for (int32_t i = 0; i < h.nodeCount; ++i) {
            const uint8_t* e = p + static_cast<size_t>(i) * kMoxNodeSize;
            MoxNode& n = out.nodes[static_cast<size_t>(i)];
            std::memcpy(n.name, e, kMoxNodeNameSize);
            for (int k = 0; k < 16; ++k) n.matrix[k] = ReadF32(e + 64 + 4 * k);
            int16_t links[6];
            // The cast to int16_t restores the sign, so FF FF becomes -1, no link. The order is
            // that of the file, with linkB between the child and sibling links.
            for (int k = 0; k < 6; ++k) links[k] = static_cast<int16_t>(ReadU16(e + 128 + 2 * k));
            n.parent = links[0];
            n.firstChild = links[1];
            n.linkB = links[2];
            n.nextSibling = links[3];
            n.firstPart = links[4];
            n.partCount = links[5];
            for (int k = 0; k < 3; ++k) n.values[k] = ReadF32(e + 140 + 4 * k);
            n.radius = ReadF32(e + 152);
            for (int k = 0; k < 4; ++k) n.fileValues[k] = static_cast<int16_t>(ReadU16(e + 156 + 2 * k));
            for (int k = 0; k < 6; ++k) n.angleLimits[k] = ReadF32(e + 164 + 4 * k);
            n.flags = ReadI32(e + 188);
        }
        // Runs after all nodes are read, because a link may point to a later node.
        if (!CheckNodeTree(out.nodes, h.partCount, name)) return false;
    }

    if (h.pointCount > 0) {
        if (!(p = c.Take(static_cast<uint64_t>(h.pointCount) * kMoxPointSize))) {
            LogError("world", "%s: file ends inside the point block", name);
            return false;
        }
        out.points.resize(static_cast<size_t>(h.pointCount));
        for (int32_t i = 0; i < h.pointCount; ++i) {
            const uint8_t* e = p + static_cast<size_t>(i) * kMoxPointSize;
            MoxPoint& pt = out.points[static_cast<size_t>(i)];
            // The fields fill the record exactly: 4+12+4+2+2 bytes, then the 64-byte matrix from
            // offset 24, make 88.
            pt.type = ReadI32(e);
            for (int k = 0; k < 3; ++k) pt.values[k] = ReadF32(e + 4 + 4 * k);
            pt.colour = static_cast<uint32_t>(ReadI32(e + 16));
            pt.flags = ReadU16(e + 20);
            pt.node = static_cast<int16_t>(ReadU16(e + 22));
            for (int k = 0; k < 16; ++k) pt.matrix[k] = ReadF32(e + 24 + 4 * k);
        }
    }
    return true;
}

MoxNode MakeMoxNode(const char* name) {
    MoxNode n{};
    // Cuts a long name to 63 characters and a terminator. The zeroed struct also leaves the node
    // with no parts.
    std::snprintf(n.name, sizeof n.name, "%s", name ? name : "");
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of the 4x4 matrix.
    for (int i = 0; i < 4; ++i) n.matrix[i * 5] = 1.0f;
    n.parent = n.firstChild = n.linkB = n.nextSibling = -1;
    for (int i = 0; i < 3; ++i) n.angleLimits[2 * i + 1] = 6.2831855f;
    return n;
}

// Writes what it is given without the checks of DecodeMox, so the caller must supply consistent
// ranges and values that fit the 16-bit fields of the chosen layout.
std::string EncodeMox(const MoxFile& mox) {
    const MoxLayout layout = DecodeMoxVersion(mox.version);
    std::string out;
    PutI32(out, kMoxMagic);
    PutI32(out, static_cast<int32_t>(mox.version));
    PutI32(out, static_cast<int32_t>(mox.vertices.size()));
    PutI32(out, static_cast<int32_t>(mox.indices.size() / 3));
    PutI32(out, static_cast<int32_t>(mox.parts.size()));
    PutI32(out, static_cast<int32_t>(mox.materialIds.size()));
    // A block the layout lacks is counted as 0 here and left out below; the two must agree, or a
    // reader would look for records that are not there.
    PutI32(out, layout.hasNodes ? static_cast<int32_t>(mox.nodes.size()) : 0);
    PutI32(out, layout.hasPoints ? static_cast<int32_t>(mox.points.size()) : 0);
    for (const MoxVertex& v : mox.vertices) {
        float f[10];
        std::memcpy(f, &v, sizeof f);
        for (float x : f) PutF32(out, x);
    }
    // Rounds down to whole triangles to match the header count: 7 indices give 2 triangles and 6
    // written indices.
    for (size_t i = 0; i < mox.indices.size() / 3 * 3; ++i) {
        if (layout.indices32)
            PutI32(out, static_cast<int32_t>(mox.indices[i]));
        else
            PutU16(out, mox.indices[i]);
    }
    for (const MoxPart& p : mox.parts) {
        const int32_t v[6] = {p.material, p.spare, p.firstTriangle, p.triangleCount, p.firstVertex, p.lastVertex};
        for (int32_t x : v) {
            if (layout.longParts)
                PutI32(out, x);
            else
                PutU16(out, static_cast<uint32_t>(x));
        }
    }
    for (int32_t id : mox.materialIds) {
        PutI32(out, id);
        out.append(kMoxMaterialSize - 4, '\0');
    }
    if (layout.hasNodes)
        for (const MoxNode& n : mox.nodes) {
            // The explicit length writes all 64 bytes, not just those up to the terminator, which
            // keeps every later field at its fixed offset.
            out.append(n.name, kMoxNodeNameSize);
            for (float f : n.matrix) PutF32(out, f);
            const int16_t links[6] = {n.parent, n.firstChild, n.linkB, n.nextSibling, n.firstPart, n.partCount};
            for (int16_t l : links) PutU16(out, static_cast<uint16_t>(l));
            for (float f : n.values) PutF32(out, f);
            PutF32(out, n.radius);
            for (int16_t v : n.fileValues) PutU16(out, static_cast<uint16_t>(v));
            for (float f : n.angleLimits) PutF32(out, f);
            PutI32(out, n.flags);
            // The fields end at byte 192; four zero bytes bring the record to its 196, and
            // DecodeMox steps over them.
            out.append(4, '\0');
        }
    if (layout.hasPoints)
        for (const MoxPoint& p : mox.points) {
            PutI32(out, p.type);
            for (float f : p.values) PutF32(out, f);
            PutI32(out, static_cast<int32_t>(p.colour));
            PutU16(out, p.flags);
            PutU16(out, static_cast<uint16_t>(p.node));
            for (float f : p.matrix) PutF32(out, f);
        }
    return out;
}
