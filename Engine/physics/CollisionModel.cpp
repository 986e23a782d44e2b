/*
 * Converts between ".cpo" bytes and shapes: the loader turns a file into linked shape chains in
 * engine units, and the writer produces the same layout from plain descriptions in file units.
 * Loading is one forward pass: each shape is built, posed, scaled, then attached as the head, as
 * the next link of the current chain, or as the start of a child chain in the head's table. Mass
 * totals are computed only once the chains are complete. Reader and writer must agree on field
 * order and widths, since neither stores tags inside a record.
 */
#include "physics/CollisionModel.h"


#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "core/FileLayer.h"

namespace {

constexpr float kFileToEngine = 0.1f;

// Fields the loader reads stay zero when the file ends early, as a short read leaves them.
template <typename T>
bool ReadValue(FileReader* r, T& out) {
    return FileReader::Read(&out, r, static_cast<int32_t>(sizeof(T))) == static_cast<int32_t>(sizeof(T));
}

// Leaves the position in file units; the loader scales it once for all kinds. Rotation has no
// length in it and is never scaled.
void ReadPose(FileReader* r, CollBase* s, bool withRotation) {
    ReadValue(r, s->position);
    if (withRotation) ReadValue(r, s->rotation);
}

void DeleteShapeChain(CollBase* head) {
    if (head) head->DeleteThis(true);
}

enum class HullResult { kBuilt, kCut, kBroken };

// Checks the counts before reading because both buffers have fixed sizes on the stack. An odd byte
// count is refused since face data is int16 values. Points stay in file units here, as
// BuildConvexHull is given the scale.
HullResult ReadHull(FileReader* r, Convex* c) {
    int32_t header[4] = {};
    if (!ReadValue(r, header)) return HullResult::kCut;
    const int32_t v = header[0], f = header[1], bytes = header[2];
    if (v < 1 || v > kConvexMaxVertices || f < 1 || f > kConvexMaxFaces || bytes < 0 ||
        bytes > kCpoMaxFaceDataBytes || (bytes & 1) != 0)
        return HullResult::kBroken;
    Vec3 points[kConvexMaxVertices];
    int16_t faceData[kCpoMaxFaceDataBytes / 2];
    const int32_t pointBytes = v * static_cast<int32_t>(sizeof(Vec3));
    if (FileReader::Read(points, r, pointBytes) != pointBytes) return HullResult::kCut;
    if (bytes > 0 && FileReader::Read(faceData, r, bytes) != bytes) return HullResult::kCut;
    if (!BuildConvexHull(c, v, points, faceData, f, true, kFileToEngine, bytes / 2)) return HullResult::kBroken;
    return HullResult::kBuilt;
}

}  // namespace

CollBase* LoadCollisionModel(const char* path) {
    FileReader* r = FileReader::Open(path);
    if (!r) {
        LogWarning("physics", "%s: collision model missing or unreadable", path ? path : "(none)");
        return nullptr;
    }
    uint32_t magic = 0;
    int32_t recordCount = 0, childCapacity = 0, unused = 0;
    ReadValue(r, magic);
    ReadValue(r, recordCount);
    ReadValue(r, childCapacity);
    ReadValue(r, unused);
    if (magic != kCpoMagic) {
        LogWarning("physics", "%s: not a collision model (magic 0x%08x)", path, magic);
        FileReader::Close(r);
        return nullptr;
    }
    // The count comes from the file and sizes an allocation, so it is clamped to 0..256 first.
    if (childCapacity < 0) childCapacity = 0;
    if (childCapacity > kCpoMaxChildChains) childCapacity = kCpoMaxChildChains;

    char pendingName[kCpoMaxNameLength + 1] = {};
    CollBase* head = nullptr;
    CollBase* last = nullptr;      // last shape of the chain in progress, or none
    std::vector<CollBase*> unstored;  // child chains that found no room in the table; deleted at the end
    bool broken = false;
    int32_t records = 0;
    int32_t shapes = 0;

    // Name records do not advance the count, but the kind starts as the end kind, so running out
    // of file also ends the loop.
    while (records < recordCount) {
        int32_t kind = kCpoKindEnd;
        ReadValue(r, kind);
        if (kind == kCpoKindName) {
            int32_t length = 0;
            ReadValue(r, length);
            if (length < 0) length = 0;
            const int32_t kept = length < kCpoMaxNameLength ? length : kCpoMaxNameLength;
            // Clearing the whole buffer keeps the tail of a longer earlier name out of this one
            // and guarantees the terminator, as at most 255 of the 256 bytes are filled.
            std::memset(pendingName, 0, sizeof(pendingName));
            FileReader::Read(pendingName, r, kept);
            if (length > kept) FileReader::Skip(r, length - kept);
            // With no chain in progress, the next shape opens a new one. If there is no head yet,
            // that shape becomes the head and the name goes unused.
            last = nullptr;
            continue;
        }
        ++records;
        if (kind != kCpoKindBall && kind != kCpoKindBox && kind != kCpoKindHull) break;
        if (shapes == kCpoMaxShapes) break;

        CollBase* shape = nullptr;
        if (kind == kCpoKindBall) {
            Ball* b = new (std::nothrow) Ball();
            if (!b) break;
            float radius = 0.0f;
            ReadValue(r, radius);
            // A file radius of -5 gives 0.5 engine units and a volume of 0.125 * 4.18879, about
            // 0.524.
            const float rr = std::fabs(radius) * kFileToEngine;
            b->radius = rr;
            b->volume = rr * rr * rr * kUnitBallVolume;
            ReadPose(r, b, false);
            shape = b;
        } else if (kind == kCpoKindBox) {
            Convex* c = new (std::nothrow) Convex();
            if (!c) break;
            Vec3 size{};
            ReadValue(r, size);
            MakeBoxShape(Vec3{std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)} * kFileToEngine, c);
            ReadPose(r, c, true);
            shape = c;
        } else {
            Convex* c = new (std::nothrow) Convex();
            if (!c) break;
            const HullResult result = ReadHull(r, c);
            if (result != HullResult::kBuilt) {
                // The hull is not linked to any chain yet, so deleting the head later would not
                // reach it.
                delete c;
                // A hull cut off by the end of the file ends the reading like the end does; a hull
                // whose data cannot be a hull makes the whole model unusable.
                broken = result == HullResult::kBroken;
                break;
            }
            ReadPose(r, c, true);
            shape = c;
        }
        ++shapes;
        shape->position = shape->position * kFileToEngine;
        shape->loadedPosition = shape->position;

        if (last) {
            last->next = shape;
        } else if (!head) {
            head = shape;
        } else {
            if (!head->children) {
                // The extra entry and the zeroing keep the table null-terminated even when every
                // slot is taken.
                head->children = new (std::nothrow) CollBase*[childCapacity + 1]();
                if (!head->children) {
                    delete shape;
                    break;
                }
            }
            int32_t slot = 0;
            while (slot < childCapacity && head->children[slot]) ++slot;
            if (slot < childCapacity) {
                head->children[slot] = shape;
                shape->name = strdup(pendingName);
            } else {
                // No room: the chain is read on so that the file stays in step, then dropped.
                unstored.push_back(shape);
            }
        }
        // Also set for a chain without a slot, so its later shapes link behind its first one and
        // are deleted with it.
        last = shape;
    }
    FileReader::Close(r);
    for (CollBase* chain : unstored) DeleteShapeChain(chain);

    if (broken || !head) {
        LogWarning("physics", "%s: %s", path, head ? "a shape record is malformed or cut short" : "no shapes");
        DeleteShapeChain(head);
        return nullptr;
    }
    // Must follow the linking, since the totals of a whole chain go into its head. Child chains
    // are summed separately, each into its own first shape.
    ComputeShapeChainMass(head);
    if (head->children)
        for (CollBase** c = head->children; *c; ++c) ComputeShapeChainMass(*c);
    return head;
}

// ---- writer ---------------------------------------------------------------------------------------

namespace {

// Appends the raw bytes of the value, so the argument's type decides the field width; sizes are
// cast to int32 or int16 for that reason.
template <typename T>
void Put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

}  // namespace

std::string WriteCollisionModel(const std::vector<CpoShape>& shapes) {
    static_assert(sizeof(Vec3) == 12 && sizeof(Mat3) == 36, "file records hold plain floats");
    std::string out;
    int32_t children = 0;
    for (const CpoShape& s : shapes)
        if (!s.childName.empty()) ++children;
    Put(out, kCpoMagic);
    // One more than the shapes, for the end record. Three shapes, one of them named, give a count
    // of 4 and a child count of 1.
    Put(out, static_cast<int32_t>(shapes.size() + 1));
    Put(out, children);
    Put(out, int32_t{0});
    for (const CpoShape& s : shapes) {
        if (!s.childName.empty()) {
            Put(out, kCpoKindName);
            Put(out, static_cast<int32_t>(s.childName.size()));
            out += s.childName;
        }
        Put(out, s.kind);
        if (s.kind == kCpoKindBall) {
            Put(out, s.radius);
            Put(out, s.position);
        } else if (s.kind == kCpoKindBox) {
            Put(out, s.size);
            Put(out, s.position);
            Put(out, s.rotation);
        } else if (s.kind == kCpoKindHull) {
            // Collected first because its byte length is written ahead of the vertices. A cube has
            // six faces of one count and four indices, 6 * 10 = 60 bytes, which the loader passes
            // on as 30 int16 values.
            std::string faceData;
            for (const auto& face : s.faces) {
                Put(faceData, static_cast<int16_t>(face.size()));
                for (int16_t v : face) Put(faceData, v);
            }
            Put(out, static_cast<int32_t>(s.vertices.size()));
            Put(out, static_cast<int32_t>(s.faces.size()));
            Put(out, static_cast<int32_t>(faceData.size()));
            Put(out, int32_t{0});
            for (const Vec3& v : s.vertices) Put(out, v);
            out += faceData;
            Put(out, s.position);
            Put(out, s.rotation);
        }
    }
    Put(out, kCpoKindEnd);
    return out;
}
