/*
 * Turns a scenario's quad file into the world tables and back. DecodeQuadFile checks the bytes and
 * fills a QuadFileData, InstallQuadFile copies that into the global arrays, and EncodeQuadFile
 * writes the same section order out again. The data version comes from the caller, separate from
 * the file's own version, and selects the layout of materials and placements. Terrain triangles
 * must be loaded before installing, LoadScenarioTextures needs the installed names and materials,
 * and FreeQuadTables releases the tables before another install. Named objects and their bodies
 * sit in parallel arrays and refer to a shared byte blob by offset.
 */
#include "world/scenario/QuadFile.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <new>

#include <strings.h>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "render/Texture.h"
#include "world/scenario/NamedObject.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioBytes.h"

ObjectType* gObjectTypes = nullptr;
int32_t gNumObjectTypes = 0;
ObjectPlacement* gObjectPlacements = nullptr;
int32_t gNumObjectPlacements = 0;
MergedObjectRecord* gMergedObjects = nullptr;
LampObject* gLampObjects = nullptr;
int32_t gNumLampObjects = 0;
AmbientSoundEmitter* gAmbientEmitters = nullptr;
int32_t gNumAmbientEmitters = 0;
char (*gQuadTextureNames)[kQuadNameSize] = nullptr;
int32_t gNumQuadTextureNames = 0;
char (*gObjectTypeNames)[kQuadNameSize] = nullptr;
// Slots are packed: a texture that did not load takes none, so a slot number is not an index into
// gQuadTextureNames. gTextureFlags and gTextureColours are indexed by the same slot.
Gfx::Texture** gScenarioTextures = nullptr;
int32_t gNumScenarioTextures = 0;
uint8_t* gTextureFlags = nullptr;
uint32_t* gTextureColours = nullptr;
NamedObj* gNamedObjects = nullptr;
int32_t gNumNamedObjects = 0;

void (*gNamedObjectScriptInit)(int32_t index) = nullptr;

// An index outside the table is ignored. The tail of the record is cleared before the hook runs,
// so a hook that fills it must not expect earlier contents there. Without a hook the clearing is
// all that happens.
void NamedObj::Init(int32_t index) {
    if (index < 0 || index >= gNumNamedObjects || !gNamedObjects) return;
    NamedObj& o = gNamedObjects[index];
    ClearScenarioRecordTail(&o);
    if (gNamedObjectScriptInit) gNamedObjectScriptInit(index);
}
// Parallel to gNamedObjects: entry i is the body of named object i, and gObjectBodyCapacity holds
// for both arrays.
RigidBody* gObjectBodies = nullptr;
int32_t gObjectBodyCapacity = 0;
// Raw object data, addressed through NamedObj::dataOffset. Growing the blob moves it, so keep
// offsets and not pointers into it.
uint8_t* gObjectBodyBlob = nullptr;
int32_t gObjectBodyBlobSize = 0;
int32_t gObjectBodyBlobCapacity = 0;

namespace {

// A quad file larger than this is not a scenario of this game.
constexpr size_t kMaxQuadFileBytes = size_t{512} << 20;
// The largest grid, 4096 by 4096, has 16,777,216 cells, which is exactly kMaxTableCount. The cell
// count is therefore bounded by the grid check and needs no test of its own.
constexpr int32_t kMaxGridSide = 4096;
constexpr int32_t kMaxTableCount = 1 << 24;
// These thresholds are compared with the data version passed in by the caller, not with the
// version stored behind the magic number.
constexpr int32_t kDataVersionMaterials60 = 0x10003;
constexpr int32_t kDataVersionShiftedValues = 0x10001;
constexpr int32_t kDataVersionQuatPlacements = 0x10002;
constexpr int32_t kMaterialValueShiftFrom = 224;
constexpr int32_t kMaterialValueShift = 16;
constexpr int32_t kTypeFormatLong = 0x10000;

// Copied to and from the file as raw bytes, so the order and width of the fields are the format:
// sixteen 32-bit values, 64 bytes. nameCounts and lampWord each pack two numbers, which
// DecodeQuadFile takes apart.
struct QuadHeader {
    int32_t a, b, gridWidth, gridHeight, cellCount, chunkCount, nameCounts, typeCount, triangleCount, materialCount,
        placementCount, surfaceCount, collisionSize, lampWord, typeFormat, emitterCount;
};
static_assert(sizeof(QuadHeader) == kQuadHeaderSize, "file layout");

// Returns false so that a caller can log and leave in a single return statement.
bool Fail(const char* name, const char* what) {
    LogError("world", "%s: quad file %s", name ? name : "(quad)", what);
    return false;
}

bool CountOk(int32_t n) { return n >= 0 && n <= kMaxTableCount; }

void ReadCell(const uint8_t* r, ScenarioCell& c) {
    c = ScenarioCell{};
    c.carriedA = LoadAt<uint16_t>(r, 0);
    c.carriedB = LoadAt<uint16_t>(r, 2);
    c.firstTriangle = LoadAt<int32_t>(r, 4);
    c.carriedC = LoadAt<int32_t>(r, 8);
    c.firstChunk = LoadAt<int32_t>(r, 12);
    c.chunkCount = LoadAt<int32_t>(r, 16);
    c.centre = LoadAt<Vec3>(r, 20);
    c.radius = LoadAt<float>(r, 32);
    c.firstPlacement = LoadAt<uint16_t>(r, 36);
    c.placementCount = LoadAt<uint16_t>(r, 38);
    // The dynamic links are not part of the file record; -1 marks them as unset, and WriteCell
    // leaves them out.
    c.firstDynamic = c.lastDynamic = -1;
    c.firstLamp = LoadAt<uint16_t>(r, 40);
    c.lampCount = LoadAt<uint16_t>(r, 42);
    c.vertexGroup = LoadAt<uint16_t>(r, 44);
}

void WriteCell(std::vector<uint8_t>& out, const ScenarioCell& c) {
    uint8_t r[kScenarioCellFileSize] = {};
    StoreAt(r, 0, c.carriedA);
    StoreAt(r, 2, c.carriedB);
    StoreAt(r, 4, c.firstTriangle);
    StoreAt(r, 8, c.carriedC);
    StoreAt(r, 12, c.firstChunk);
    StoreAt(r, 16, c.chunkCount);
    StoreAt(r, 20, c.centre);
    StoreAt(r, 32, c.radius);
    StoreAt(r, 36, c.firstPlacement);
    StoreAt(r, 38, c.placementCount);
    StoreAt(r, 40, c.firstLamp);
    StoreAt(r, 42, c.lampCount);
    StoreAt(r, 44, c.vertexGroup);
    AppendBytes(out, r, sizeof r);
}

// The defaults are set first because the record is read in part: bytes 4 to 7, 24 to 31 and those
// from 40 on are skipped, and fields not loaded here keep what InitAnimMaterial gave them.
void ReadAnimMaterial(const uint8_t* r, AnimMaterial& m) {
    InitAnimMaterial(m);
    m.mode = LoadAt<int32_t>(r, 0);
    m.flags = LoadAt<int32_t>(r, 8);
    m.periodMs = LoadAt<int32_t>(r, 12);
    m.stepIntervalMs = LoadAt<int32_t>(r, 16);
    m.stepCount = LoadAt<int32_t>(r, 20);
    m.gridColumns = LoadAt<int32_t>(r, 32);
    m.gridRows = LoadAt<int32_t>(r, 36);
}

void WriteAnimMaterial(std::vector<uint8_t>& out, const AnimMaterial& m) {
    uint8_t r[kAnimMaterialFileSize] = {};
    StoreAt(r, 0, m.mode);
    StoreAt(r, 8, m.flags);
    StoreAt(r, 12, m.periodMs);
    StoreAt(r, 16, m.stepIntervalMs);
    StoreAt(r, 20, m.stepCount);
    StoreAt(r, 32, m.gridColumns);
    StoreAt(r, 36, m.gridRows);
    // Fixed values, independent of the material. ReadAnimMaterial does not look at these bytes, so
    // whatever a loaded file held there is not carried through a save.
    const int32_t drawValues[4] = {1, 1, 0, 0};
    std::memcpy(r + 40, drawValues, sizeof drawValues);
    AppendBytes(out, r, sizeof r);
}

// Reads either placement layout. Both agree up to offset 48; there the newer one holds a
// four-float quaternion and the older one a single yaw angle. The 12 bytes of difference move the
// later fields, which is why scale is at 64 or 52 and opaque at 106 or 94.
void ReadPlacement(const uint8_t* r, bool quat, ObjectPlacement& p) {
    p = ObjectPlacement{};
    p.type = LoadAt<int16_t>(r, 32);
    p.position = LoadAt<Vec3>(r, 36);
    if (quat) {
        std::memcpy(p.rotation, r + 48, sizeof p.rotation);
        p.scale = LoadAt<float>(r, 64);
        p.opaque = LoadAt<uint16_t>(r, 106);
    } else {
        const float yaw = LoadAt<float>(r, 48);
        Quat q;
        // The old angle turns the opposite way about y, hence the minus sign. EncodeQuadFile
        // negates again when it writes this layout, so the two places must change together.
        QuatFromRotationVector(Vec3{0.0f, -yaw, 0.0f}, q);
        p.rotation[0] = q.x, p.rotation[1] = q.y, p.rotation[2] = q.z, p.rotation[3] = q.w;
        p.scale = LoadAt<float>(r, 52);
        p.opaque = LoadAt<uint16_t>(r, 94);
    }
    p.body = -1;
    p.skip = 0;
    p.reserved = -1.0f;
    // A negative scale is a marker in the file: the size is its absolute value and the object is
    // lowered by a fixed amount. Because the stored result is positive, writing it out and reading
    // it back does not lower the object a second time.
    if (p.scale < 0.0f) {
        p.scale = -p.scale;
        p.position.y -= kPlacementNegativeScaleDrop;
    }
}

void WritePlacement(std::vector<uint8_t>& out, const ObjectPlacement& p) {
    uint8_t r[kPlacementFileSize] = {};
    StoreAt(r, 32, p.type);
    StoreAt(r, 36, p.position);
    std::memcpy(r + 48, p.rotation, sizeof p.rotation);
    StoreAt(r, 64, p.scale);
    StoreAt(r, 106, p.opaque);
    AppendBytes(out, r, sizeof r);
}

// Reads either lamp layout into the same structure. The short one has just a position and a
// colour, so the kind is set to a light and the matrix becomes an identity with the position in
// its translation.
void ReadLamp(const uint8_t* r, bool longFormat, LampObject& l) {
    l = LampObject{};
    if (longFormat) {
        l.kind = LoadAt<int32_t>(r, 0);
        l.value1 = LoadAt<float>(r, 4);
        l.value2 = LoadAt<float>(r, 8);
        l.value3 = LoadAt<float>(r, 12);
        l.colour = LoadAt<uint32_t>(r, 16);
        l.value4 = LoadAt<uint16_t>(r, 20);
        std::memcpy(l.matrix, r + 24, sizeof l.matrix);
    } else {
        l.kind = kLampLight;
        const Vec3 p = LoadAt<Vec3>(r, 0);
        l.colour = LoadAt<uint32_t>(r, 12);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p.x, p.y, p.z, 1};
        std::memcpy(l.matrix, identity, sizeof identity);
    }
    l.link = -1;
    // A colour with zero alpha is taken as opaque: 0x00FF8000 becomes 0xFFFF8000. Other alpha
    // values are kept.
    if ((l.colour >> 24) == 0) l.colour |= 0xFF000000u;
    // Taken from the translation part of the matrix in both layouts, so position and matrix agree
    // after loading.
    l.position = {l.matrix[12], l.matrix[13], l.matrix[14]};
}

// The short layout saves l.position while the long one saves the matrix and not the position. Code
// that moves a lamp must update both, or the result depends on the format being written.
void WriteLamp(std::vector<uint8_t>& out, const LampObject& l, bool longFormat) {
    if (!longFormat) {
        AppendValue(out, l.position);
        AppendValue(out, l.colour);
        return;
    }
    uint8_t r[kLampFileSize] = {};
    StoreAt(r, 0, l.kind);
    StoreAt(r, 4, l.value1);
    StoreAt(r, 8, l.value2);
    StoreAt(r, 12, l.value3);
    StoreAt(r, 16, l.colour);
    StoreAt(r, 20, l.value4);
    std::memcpy(r + 24, l.matrix, sizeof l.matrix);
    AppendBytes(out, r, sizeof r);
}

void ReadEmitter(const uint8_t* r, AmbientSoundEmitter& e) {
    e = AmbientSoundEmitter{};
    e.position = LoadAt<Vec3>(r, 0);
    CopyFileName(e.soundName, sizeof e.soundName, r + 12, kQuadNameSize);
    e.volume = LoadAt<int16_t>(r, 44);
    e.pitch = LoadAt<int16_t>(r, 46);
    e.range = LoadAt<int16_t>(r, 48);
    e.flags = LoadAt<uint16_t>(r, 50);
    e.minDelay = LoadAt<uint16_t>(r, 52);
    e.maxDelay = LoadAt<uint16_t>(r, 54);
    // Playback state is not in the file; -1 stands for no sample and no voice yet.
    e.sample = e.voice = -1;
    e.delayTimer = 0.0f;
}

void WriteEmitter(std::vector<uint8_t>& out, const AmbientSoundEmitter& e) {
    uint8_t r[kAmbientEmitterFileSize] = {};
    StoreAt(r, 0, e.position);
    // One byte less than the field is copied into the zeroed record, so the stored name keeps its
    // terminating zero.
    const size_t n = std::min(std::strlen(e.soundName), size_t{kQuadNameSize - 1});
    std::memcpy(r + 12, e.soundName, n);
    StoreAt(r, 44, e.volume);
    StoreAt(r, 46, e.pitch);
    StoreAt(r, 48, e.range);
    StoreAt(r, 50, e.flags);
    StoreAt(r, 52, e.minDelay);
    StoreAt(r, 54, e.maxDelay);
    AppendBytes(out, r, sizeof r);
}

SurfaceType DefaultSurface() {
    SurfaceType s{};
    std::snprintf(s.name, sizeof s.name, "Default");
    s.frontGrip = s.rearGrip = 100;
    s.flags = 1;
    return s;
}

// Allocates zero-initialised elements without throwing. At least one element is created even for a
// count of zero, so a null result can be read as a failed allocation and an empty table still has
// a valid pointer.
template <typename T>
T* NewTable(size_t count) {
    return new (std::nothrow) T[count > 0 ? count : 1]();
}

}  // namespace

// Reads the sections in file order, as the position of a section follows from the sizes of those
// before it. On failure out may be partly filled and must not be installed. Indices are checked at
// the end, when the tables they point into have been read; a few kinds of bad index are replaced
// with a neutral value instead of rejecting the file.
bool DecodeQuadFile(const uint8_t* data, size_t size, int32_t dataVersion, QuadFileData& out, const char* name) {
    out = QuadFileData{};
    ByteCursor in(data, size);
    uint8_t prefix[8];
    if (!in.Take(prefix, sizeof prefix)) return Fail(name, "is shorter than its header");
    QuadHeader h{};
    // The first eight bytes are either the magic number with a version, or already the first two
    // fields of a header without a version.
    if (LoadAt<int32_t>(prefix, 0) == kQuadMagic) {
        out.version = LoadAt<int32_t>(prefix, 4);
        if (!in.Get(h)) return Fail(name, "is shorter than its header");
    } else {
        out.version = 0;
        // The eight bytes already read belong to the header here, so they are kept and the
        // remaining 56 are read behind them.
        std::memcpy(&h, prefix, sizeof prefix);
        if (!in.Take(reinterpret_cast<uint8_t*>(&h) + sizeof prefix, sizeof h - sizeof prefix))
            return Fail(name, "is shorter than its header");
    }
    int32_t bodyDataSize = 0, bodyLinkCount = 0;
    // From this version on an extension header follows, whether or not the file holds object
    // bodies. It must be consumed even when both its counts are zero, or the names would be read
    // from the wrong place.
    if (out.version >= 0x10000) {
        uint8_t ext[kQuadExtensionSize];
        if (!in.Take(ext, sizeof ext)) return Fail(name, "is shorter than its extension header");
        bodyDataSize = LoadAt<int32_t>(ext, 0);
        bodyLinkCount = LoadAt<int32_t>(ext, 4);
    }
    out.headerA = h.a;
    out.headerB = h.b;
    out.gridWidth = h.gridWidth;
    out.gridHeight = h.gridHeight;
    // Two counts share one word: 0x00020010 means 16 texture names and 2 extra names. Masking
    // after the shift removes sign bits. The lamp word is split 24 to 8 in the same way, so
    // 0x01000005 means 5 lamps in format 1.
    const int32_t textureCount = h.nameCounts & 0xFFFF;
    const int32_t extraCount = (h.nameCounts >> 16) & 0xFFFF;
    const int32_t lampCount = h.lampWord & 0xFFFFFF;
    out.lampFormat = (h.lampWord >> 24) & 0xFF;
    out.typeFormat = h.typeFormat;
    out.extraNameCount = extraCount;
    out.triangleCount = h.triangleCount;
    if (h.gridWidth <= 0 || h.gridHeight <= 0 || h.gridWidth > kMaxGridSide || h.gridHeight > kMaxGridSide)
        return Fail(name, "has a bad grid size");
    // A 64 by 32 grid must come with exactly 2048 cells. CellIndexAt derives an index from the
    // grid size alone, so a shorter table would be read past its end.
    if (static_cast<int64_t>(h.cellCount) != static_cast<int64_t>(h.gridWidth) * h.gridHeight)
        return Fail(name, "has a cell count that does not fill its grid");
    // The collision and body sizes are tested for sign alone, since they are limited by the bytes
    // left when their spans are taken.
    if (!CountOk(h.chunkCount) || !CountOk(h.typeCount) || !CountOk(h.triangleCount) || !CountOk(h.materialCount) ||
        !CountOk(h.placementCount) || !CountOk(h.surfaceCount) || !CountOk(h.emitterCount) || h.collisionSize < 0 ||
        bodyDataSize < 0 || bodyLinkCount < 0)
        return Fail(name, "has a negative or huge count");

    // Every table must fit in the bytes that are left before anything is allocated for it.
    const uint8_t* names = in.Span(static_cast<uint64_t>(textureCount + extraCount) * kQuadNameSize);
    if (!names) return Fail(name, "is short in its names");
    // The span above also covers the extra names, which are passed over. Their number is kept in
    // extraNameCount so that EncodeQuadFile can write blanks of the same length.
    for (int32_t i = 0; i < textureCount; ++i) {
        char text[kQuadNameSize];
        CopyFileName(text, sizeof text, names + static_cast<size_t>(i) * kQuadNameSize, kQuadNameSize);
        out.textureNames.emplace_back(text);
    }

    if (h.typeCount > 0) {
        const uint8_t* typeNames = in.Span(static_cast<uint64_t>(h.typeCount) * kQuadNameSize);
        // Format 0 stores just the 16-bit kind. Formats below 0x10000 use the old record, and
        // those from there on add the kick value and two sound names. The names of the types form
        // a separate block in front of the records.
        const int32_t recordSize = h.typeFormat == 0 ? 2 : h.typeFormat < kTypeFormatLong ? kObjectTypeFileSizeOld
                                                                                            : kObjectTypeFileSize;
        const uint8_t* records = typeNames ? in.Span(static_cast<uint64_t>(h.typeCount) * recordSize) : nullptr;
        if (!records) return Fail(name, "is short in its object types");
        out.types.resize(static_cast<size_t>(h.typeCount));
        for (int32_t i = 0; i < h.typeCount; ++i) {
            char text[kQuadNameSize];
            CopyFileName(text, sizeof text, typeNames + static_cast<size_t>(i) * kQuadNameSize, kQuadNameSize);
            out.typeNames.emplace_back(text);
            ObjectType& t = out.types[static_cast<size_t>(i)];
            t = ObjectType{};
            // Set for fields that the file does not supply: no model or samples chosen yet and no
            // limit on the viewing distance.
            t.model = -1;
            t.sample1 = t.sample2 = -1;
            t.viewDist1 = t.viewDist2 = kViewDistanceUnlimited;
            const uint8_t* r = records + static_cast<size_t>(i) * static_cast<size_t>(recordSize);
            t.kind = LoadAt<int16_t>(r, 0);
            if (h.typeFormat == 0) {
                t.kickMode = kKickSolid;
            } else {
                // The file holds the mode plus one, so a stored 0 becomes -1 and a stored 1
                // becomes 0. EncodeQuadFile adds the one again.
                t.kickMode = static_cast<int16_t>(LoadAt<int16_t>(r, 2) - 1);
                if (h.typeFormat >= kTypeFormatLong) {
                    t.kickValue = LoadAt<int16_t>(r, 4);
                    CopyFileName(t.soundName1, sizeof t.soundName1, r + 20, 48);
                    CopyFileName(t.soundName2, sizeof t.soundName2, r + 68, 48);
                }
            }
        }
    }

    const uint8_t* cells = in.Span(static_cast<uint64_t>(h.cellCount) * kScenarioCellFileSize);
    if (!cells) return Fail(name, "is short in its cells");
    out.cells.resize(static_cast<size_t>(h.cellCount));
    for (int32_t i = 0; i < h.cellCount; ++i) ReadCell(cells + static_cast<size_t>(i) * kScenarioCellFileSize, out.cells[static_cast<size_t>(i)]);

    const uint8_t* table = in.Span(static_cast<uint64_t>(h.collisionSize));
    if (!table) return Fail(name, "is short in its collision table");
    // The physics reads the per-cell offsets at the table's start; a table too small for them is unusable.
    if (h.collisionSize > 0 && static_cast<int64_t>(h.collisionSize) < static_cast<int64_t>(h.gridWidth) * h.gridHeight * 64)
        return Fail(name, "has a collision table smaller than its cell offsets");
    out.collisionTable.assign(table, table + h.collisionSize);

    const uint8_t* chunks = in.Span(static_cast<uint64_t>(h.chunkCount) * sizeof(QuadChunk));
    if (!chunks) return Fail(name, "is short in its quad chunks");
    out.chunks.resize(static_cast<size_t>(h.chunkCount));
    // QuadChunk is copied as raw bytes, so its layout in memory is the file format and must not be
    // rearranged.
    if (h.chunkCount) std::memcpy(out.chunks.data(), chunks, static_cast<size_t>(h.chunkCount) * sizeof(QuadChunk));

    const bool longMaterials = dataVersion >= kDataVersionMaterials60;
    const int32_t materialSize = longMaterials ? kMaterialFileSize : kMaterialFileSizeOld;
    const uint8_t* materials = in.Span(static_cast<uint64_t>(h.materialCount) * materialSize);
    if (!materials) return Fail(name, "is short in its materials");
    out.materials.resize(static_cast<size_t>(h.materialCount));
    for (int32_t i = 0; i < h.materialCount; ++i) {
        const uint8_t* r = materials + static_cast<size_t>(i) * static_cast<size_t>(materialSize);
        uint8_t full[kMaterialFileSize] = {};
        if (longMaterials) {
            std::memcpy(full, r, kMaterialFileSize);
        } else {
            // Old records lack the four bytes at offset 16. The first 16 bytes stay in place, the
            // rest moves up by four, and the gap remains zero, which gives the layout that
            // TerrainMaterial expects.
            std::memcpy(full, r, 16);
            std::memcpy(full + 20, r + 16, kMaterialFileSizeOld - 16);
        }
        TerrainMaterial& m = out.materials[static_cast<size_t>(i)];
        std::memcpy(&m, full, sizeof m);
        // Older data numbers these values without a gap of 16 at 224. For such data 223 stays 223
        // while 224 becomes 240.
        if (dataVersion < kDataVersionShiftedValues && m.value >= kMaterialValueShiftFrom)
            m.value = static_cast<int16_t>(m.value + kMaterialValueShift);
    }

    // The block has a fixed number of entries and no count in the header. With older data the
    // vector stays empty, which InstallQuadFile takes as a reason to leave gAnimMaterials alone.
    if (longMaterials) {
        const uint8_t* anim = in.Span(static_cast<uint64_t>(kAnimMaterialCount) * kAnimMaterialFileSize);
        if (!anim) return Fail(name, "is short in its animated materials");
        out.animMaterials.resize(kAnimMaterialCount);
        for (int32_t i = 0; i < kAnimMaterialCount; ++i)
            ReadAnimMaterial(anim + static_cast<size_t>(i) * kAnimMaterialFileSize, out.animMaterials[static_cast<size_t>(i)]);
    }

    const bool quat = dataVersion >= kDataVersionQuatPlacements;
    const int32_t placementSize = quat ? kPlacementFileSize : kPlacementFileSizeOld;
    const uint8_t* placements = in.Span(static_cast<uint64_t>(h.placementCount) * placementSize);
    if (!placements) return Fail(name, "is short in its placements");
    out.placements.resize(static_cast<size_t>(h.placementCount));
    for (int32_t i = 0; i < h.placementCount; ++i) {
        ObjectPlacement& p = out.placements[static_cast<size_t>(i)];
        ReadPlacement(placements + static_cast<size_t>(i) * static_cast<size_t>(placementSize), quat, p);
        // An unknown type is marked with -1 and the placement is kept. Removing it would shift the
        // later ones, and cells and body links refer to placements by index.
        if (p.type < 0 || p.type >= h.typeCount) p.type = -1;
    }

    // The section is present when both counts are above zero; if just one of them is, nothing is
    // read for it. A link is eight bytes: a 16-bit placement, two unused bytes and a 32-bit offset
    // into the body data.
    if (bodyDataSize > 0 && bodyLinkCount > 0) {
        const uint8_t* body = in.Span(static_cast<uint64_t>(bodyDataSize));
        const uint8_t* links = body ? in.Span(static_cast<uint64_t>(bodyLinkCount) * 8) : nullptr;
        if (!links) return Fail(name, "is short in its object-body data");
        out.bodyData.assign(body, body + bodyDataSize);
        for (int32_t i = 0; i < bodyLinkCount; ++i) {
            const uint16_t placement = LoadAt<uint16_t>(links, static_cast<size_t>(i) * 8);
            const int32_t offset = LoadAt<int32_t>(links, static_cast<size_t>(i) * 8 + 4);
            // A link to no placement or outside the data would hand a script a record it cannot use.
            if (placement >= h.placementCount || offset < 0 || offset >= bodyDataSize) continue;
            out.bodyLinks.push_back({placement, offset});
        }
    }

    const int32_t lampSize = out.lampFormat == 0 ? kLampFileSizeShort : kLampFileSize;
    const uint8_t* lamps = in.Span(static_cast<uint64_t>(lampCount) * lampSize);
    if (!lamps) return Fail(name, "is short in its lamps");
    out.lamps.resize(static_cast<size_t>(lampCount));
    for (int32_t i = 0; i < lampCount; ++i)
        ReadLamp(lamps + static_cast<size_t>(i) * static_cast<size_t>(lampSize), out.lampFormat != 0, out.lamps[static_cast<size_t>(i)]);

    // The surface list is never left empty, so index 0 can serve as the fallback. The map from
    // materials to surfaces is in the file only when the file has surfaces of its own.
    if (h.surfaceCount == 0) {
        out.surfaces.push_back(DefaultSurface());
    } else {
        const uint8_t* surfaces = in.Span(static_cast<uint64_t>(h.surfaceCount) * sizeof(SurfaceType));
        const uint8_t* map = surfaces ? in.Span(sizeof out.surfaceOfMaterial) : nullptr;
        if (!map) return Fail(name, "is short in its surface types");
        out.surfaces.resize(static_cast<size_t>(h.surfaceCount));
        std::memcpy(out.surfaces.data(), surfaces, static_cast<size_t>(h.surfaceCount) * sizeof(SurfaceType));
        // The records are copied raw, so a name that fills its field would otherwise have no end.
        for (SurfaceType& s : out.surfaces) s.name[sizeof s.name - 1] = 0;
        std::memcpy(out.surfaceOfMaterial, map, sizeof out.surfaceOfMaterial);
        for (int16_t& s : out.surfaceOfMaterial)
            if (s < 0 || s >= h.surfaceCount) s = 0;
    }

    const uint8_t* emitters = in.Span(static_cast<uint64_t>(h.emitterCount) * kAmbientEmitterFileSize);
    if (!emitters) return Fail(name, "is short in its ambient sounds");
    out.emitters.resize(static_cast<size_t>(h.emitterCount));
    for (int32_t i = 0; i < h.emitterCount; ++i)
        ReadEmitter(emitters + static_cast<size_t>(i) * kAmbientEmitterFileSize, out.emitters[static_cast<size_t>(i)]);

    // Ranges of the cells against the tables they index.
    for (const ScenarioCell& c : out.cells) {
        if (c.vertexGroup >= kTerrainVertexGroups) return Fail(name, "has a cell with a bad vertex group");
        // Comparing with the difference avoids a sum that could overflow. With 100 chunks in the
        // file and 30 in the cell, the first may be at most 70. The start of an empty range is not
        // checked, so it must not be used.
        if (c.chunkCount < 0 || (c.chunkCount > 0 && (c.firstChunk < 0 || c.firstChunk > h.chunkCount - c.chunkCount)))
            return Fail(name, "has a cell with a bad chunk range");
        if (c.placementCount > 0 && c.firstPlacement + c.placementCount > h.placementCount)
            return Fail(name, "has a cell with a bad placement range");
        if (c.lampCount > 0 && c.firstLamp + c.lampCount > lampCount) return Fail(name, "has a cell with a bad lamp range");
        // A start equal to the triangle count is allowed; it lies just behind the last triangle.
        if (c.firstTriangle < 0 || c.firstTriangle > h.triangleCount) return Fail(name, "has a cell with a bad first triangle");
    }
    for (const QuadChunk& c : out.chunks) {
        // Checked against the count in the header. InstallQuadFile repeats the check against the
        // triangles that were really loaded.
        if (c.firstTriangle < 0 || c.triangleCount < 0 || c.firstTriangle > h.triangleCount - c.triangleCount)
            return Fail(name, "has a chunk outside the terrain triangles");
        if (c.material < 0 || c.material >= h.materialCount) return Fail(name, "has a chunk with a bad material");
    }
    return true;
}

// Mirror of DecodeQuadFile: a change to a section here needs the same change there. Counts are
// taken from the vectors, not from stored numbers. The reader must be given the same data version,
// because nothing in the output records it.
void EncodeQuadFile(const QuadFileData& q, int32_t dataVersion, std::vector<uint8_t>& out) {
    out.clear();
    if (q.version != 0) {
        AppendValue(out, kQuadMagic);
        AppendValue(out, q.version);
    }
    const bool longTypes = q.typeFormat >= kTypeFormatLong;
    // One flag governs both the counts in the extension header and the section itself, so they
    // cannot disagree. Without data or without links, both counts are written as zero.
    const bool bodies = q.version >= 0x10000 && !q.bodyData.empty() && !q.bodyLinks.empty();
    QuadHeader h{};
    h.a = q.headerA;
    h.b = q.headerB;
    h.gridWidth = q.gridWidth;
    h.gridHeight = q.gridHeight;
    h.cellCount = static_cast<int32_t>(q.cells.size());
    h.chunkCount = static_cast<int32_t>(q.chunks.size());
    // The texture names have the lower 16 bits to themselves, so there may be at most 65535 of
    // them; more would spill into the extra count. The lamp count has 24 bits in its word.
    h.nameCounts = static_cast<int32_t>(q.textureNames.size()) | (q.extraNameCount << 16);
    h.typeCount = static_cast<int32_t>(q.types.size());
    h.triangleCount = q.triangleCount;
    h.materialCount = static_cast<int32_t>(q.materials.size());
    h.placementCount = static_cast<int32_t>(q.placements.size());
    h.surfaceCount = static_cast<int32_t>(q.surfaces.size());
    h.collisionSize = static_cast<int32_t>(q.collisionTable.size());
    h.lampWord = static_cast<int32_t>(q.lamps.size()) | (q.lampFormat << 24);
    h.typeFormat = q.typeFormat;
    h.emitterCount = static_cast<int32_t>(q.emitters.size());
    AppendValue(out, h);
    if (q.version >= 0x10000) {
        uint8_t ext[kQuadExtensionSize] = {};
        if (bodies) {
            StoreAt(ext, 0, static_cast<int32_t>(q.bodyData.size()));
            StoreAt(ext, 4, static_cast<int32_t>(q.bodyLinks.size()));
        }
        AppendBytes(out, ext, sizeof ext);
    }
    for (const std::string& n : q.textureNames) AppendName(out, n.c_str(), kQuadNameSize);
    for (int32_t i = 0; i < q.extraNameCount; ++i) AppendName(out, "", kQuadNameSize);
    // A type without an entry in typeNames falls back to the name in its own record, so the block
    // still holds one name per type.
    for (size_t i = 0; i < q.types.size(); ++i)
        AppendName(out, i < q.typeNames.size() ? q.typeNames[i].c_str() : q.types[i].name, kQuadNameSize);
    for (const ObjectType& t : q.types) {
        if (q.typeFormat == 0) {
            AppendValue(out, t.kind);
            continue;
        }
        uint8_t r[kObjectTypeFileSize] = {};
        StoreAt(r, 0, t.kind);
        StoreAt(r, 2, static_cast<int16_t>(t.kickMode + 1));
        if (longTypes) {
            StoreAt(r, 4, t.kickValue);
            std::memcpy(r + 20, t.soundName1, strnlen(t.soundName1, sizeof t.soundName1 - 1));
            std::memcpy(r + 68, t.soundName2, strnlen(t.soundName2, sizeof t.soundName2 - 1));
        }
        // The buffer has the long size in both cases. The old record is its leading part, so only
        // the number of bytes written differs.
        AppendBytes(out, r, longTypes ? kObjectTypeFileSize : kObjectTypeFileSizeOld);
    }
    for (const ScenarioCell& c : q.cells) WriteCell(out, c);
    AppendBytes(out, q.collisionTable.data(), q.collisionTable.size());
    AppendBytes(out, q.chunks.data(), q.chunks.size() * sizeof(QuadChunk));
    for (const TerrainMaterial& m : q.materials) {
        const auto* b = reinterpret_cast<const uint8_t*>(&m);
        if (dataVersion >= kDataVersionMaterials60) {
            AppendBytes(out, b, kMaterialFileSize);
        } else {
            // Drops the four bytes at offset 16 that old records do not have, the reverse of the
            // widening in DecodeQuadFile.
            AppendBytes(out, b, 16);
            AppendBytes(out, b + 20, kMaterialFileSizeOld - 16);
        }
    }
    if (dataVersion >= kDataVersionMaterials60) {
        for (int32_t i = 0; i < kAnimMaterialCount; ++i) {
            AnimMaterial m{};
            // The reader expects the full fixed number of entries, so missing ones are filled up
            // with defaults.
            if (static_cast<size_t>(i) < q.animMaterials.size()) m = q.animMaterials[static_cast<size_t>(i)];
            else InitAnimMaterial(m);
            WriteAnimMaterial(out, m);
        }
    }
    for (const ObjectPlacement& p : q.placements) {
        if (dataVersion >= kDataVersionQuatPlacements) {
            WritePlacement(out, p);
        } else {
            // The old record stores a yaw angle; only turns about y survive.
            uint8_t r[kPlacementFileSizeOld] = {};
            StoreAt(r, 32, p.type);
            StoreAt(r, 36, p.position);
            // A turn about y by an angle a has y = sin(a / 2) and w = cos(a / 2), so twice the
            // arctangent gives a back; the sign follows the file's opposite direction. With y =
            // -0.5 and w = 0.866 the yaw is about 1.047, or 60 degrees.
            const float yaw = -2.0f * std::atan2(p.rotation[1], p.rotation[3]);
            StoreAt(r, 48, yaw);
            StoreAt(r, 52, p.scale);
            StoreAt(r, 94, p.opaque);
            AppendBytes(out, r, sizeof r);
        }
    }
    if (bodies) {
        AppendBytes(out, q.bodyData.data(), q.bodyData.size());
        for (const QuadFileData::BodyLink& l : q.bodyLinks) {
            AppendValue(out, l.placement);
            // Filler that brings the link to the eight bytes the reader steps by.
            AppendValue(out, uint16_t{0});
            AppendValue(out, l.offset);
        }
    }
    for (const LampObject& l : q.lamps) WriteLamp(out, l, q.lampFormat != 0);
    if (!q.surfaces.empty()) {
        AppendBytes(out, q.surfaces.data(), q.surfaces.size() * sizeof(SurfaceType));
        AppendBytes(out, q.surfaceOfMaterial, sizeof q.surfaceOfMaterial);
    }
    for (const AmbientSoundEmitter& e : q.emitters) WriteEmitter(out, e);
}

namespace {

// Appends the body data to the blob and one named object and body per link.
void InstallObjectBodies(const QuadFileData& q) {
    if (q.bodyData.empty() || q.bodyLinks.empty()) return;
    // The quad file is read before any script holds a named object: the arrays may move.
    const int32_t base = AppendObjectBodyData(q.bodyData.data(), q.bodyData.size(),
                                              static_cast<int32_t>(q.bodyLinks.size()), true);
    if (base < 0) return;
    for (const QuadFileData::BodyLink& l : q.bodyLinks) {
        const ObjectPlacement& p = gObjectPlacements[l.placement];
        // Offsets in the file count from the start of its own data. If the blob already held 1000
        // bytes, an offset of 40 becomes 1040.
        const int32_t index = AddNamedObject(kNamedObjPlaced, l.placement, base + l.offset, p.type, p.position, p.rotation,
                                             p.scale);
        gObjectPlacements[l.placement].body = static_cast<int16_t>(index);
    }
}

}  // namespace

// Copies data to the end of the blob and makes room for links more named objects, without adding
// them; AddNamedObject does that. Returns the offset where the data starts, or -1 on failure, in
// which case the existing objects and data are unchanged.
int32_t AppendObjectBodyData(const uint8_t* data, size_t size, int32_t links, bool arraysMayMove) {
    const int64_t blobNeeded = static_cast<int64_t>(gObjectBodyBlobSize) + static_cast<int64_t>(size);
    const int64_t countNeeded = static_cast<int64_t>(gNumNamedObjects) + links;
    // Half the 32-bit range is the limit, which leaves room for rounding the capacities up below.
    if (links < 0 || blobNeeded > INT32_MAX / 2 || countNeeded > INT32_MAX / 2) return -1;
    // Scripts and the physics world hold named objects and their bodies by address: once the arrays
    // exist they stay where they are (a record given back by ClearDynamicObjects may still be known).
    if (countNeeded > gObjectBodyCapacity && !arraysMayMove && gObjectBodyCapacity > 0) return -1;
    if (blobNeeded > gObjectBodyBlobCapacity) {
        // Rounds up to a whole number of granules, so one byte more than a granule gives two.
        // Small additions then seldom need a new allocation.
        const int32_t capacity = static_cast<int32_t>((blobNeeded + kObjectBodyBlobGranule - 1) / kObjectBodyBlobGranule *
                                                      kObjectBodyBlobGranule);
        auto* blob = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]();
        if (!blob) return -1;
        if (gObjectBodyBlobSize > 0) std::memcpy(blob, gObjectBodyBlob, static_cast<size_t>(gObjectBodyBlobSize));
        delete[] gObjectBodyBlob;
        gObjectBodyBlob = blob;
        gObjectBodyBlobCapacity = capacity;
    }
    if (countNeeded > gObjectBodyCapacity) {
        const int32_t capacity =
            static_cast<int32_t>((countNeeded + kObjectBodyGranule - 1) / kObjectBodyGranule * kObjectBodyGranule);
        auto* named = new (std::nothrow) NamedObj[static_cast<size_t>(capacity)]();
        auto* bodies = new (std::nothrow) RigidBody[static_cast<size_t>(capacity)];
        // Both arrays are swapped together or not at all, which keeps them parallel with one
        // shared capacity. The old ones are deleted only after the copy.
        if (!named || !bodies) {
            delete[] named;
            delete[] bodies;
            return -1;
        }
        for (int32_t i = 0; i < gNumNamedObjects; ++i) {
            named[i] = gNamedObjects[i];
            bodies[i] = gObjectBodies[i];
        }
        delete[] gNamedObjects;
        delete[] gObjectBodies;
        gNamedObjects = named;
        gObjectBodies = bodies;
        gObjectBodyCapacity = capacity;
    }
    // The size before the addition is the base that callers add to their own offsets.
    const int32_t base = gObjectBodyBlobSize;
    if (size > 0) std::memcpy(gObjectBodyBlob + base, data, size);
    gObjectBodyBlobSize += static_cast<int32_t>(size);
    return base;
}

// Takes the next free slot and never grows the arrays; it returns -1 when they are full, so room
// must be reserved with AppendObjectBodyData first. The transform is stored twice, as the initial
// and as the current one. The body in the slot is reset, since it may be fresh from allocation or
// left from an earlier object.
int32_t AddNamedObject(int32_t table, int32_t index, int32_t dataOffset, int32_t typeIndex, const Vec3& position,
                       const float rotation[4], float scale) {
    if (gNumNamedObjects >= gObjectBodyCapacity) return -1;
    const int32_t n = gNumNamedObjects++;
    NamedObj& o = gNamedObjects[n];
    o = NamedObj{};
    o.kind = table;
    o.placement = index;
    o.dataOffset = dataOffset;
    o.typeIndex = typeIndex;
    o.initialPosition = o.position = position;
    for (int k = 0; k < 4; ++k) o.initialOrientation[k] = o.orientation[k] = rotation[k];
    o.scale = scale;
    RigidBody::Reset(&gObjectBodies[n]);
    return n;
}

// Copies the decoded data into the global tables. The pointers are overwritten without deleting
// what they held, so FreeQuadTables has to come first. If an allocation fails, the tables made so
// far stay in the globals and are left for the same function to release.
bool InstallQuadFile(QuadFileData& q, const char* name) {
    for (const QuadChunk& c : q.chunks)
        if (c.firstTriangle + c.triangleCount > gNumTerrainTriangles)
            return Fail(name, "has chunks beyond the terrain file's triangles");
    const size_t cells = q.cells.size(), chunks = q.chunks.size();
    gScenarioCells = NewTable<ScenarioCell>(cells);
    gQuadChunks = NewTable<QuadChunk>(chunks);
    gTerrainMaterials = NewTable<TerrainMaterial>(q.materials.size());
    gChunkSortList = NewTable<uint8_t>(chunks * 8);
    // Normals that already exist are kept; otherwise one is allocated per loaded terrain triangle.
    if (!gTerrainNormals) gTerrainNormals = NewTable<Vec3>(static_cast<size_t>(gNumTerrainTriangles));
    gObjectTypes = NewTable<ObjectType>(q.types.size());
    gObjectTypeNames = new (std::nothrow) char[q.types.size() + 1][kQuadNameSize]();
    gQuadTextureNames = new (std::nothrow) char[q.textureNames.size() + 1][kQuadNameSize]();
    gObjectPlacements = NewTable<ObjectPlacement>(q.placements.size());
    gMergedObjects = NewTable<MergedObjectRecord>(q.placements.size());
    gSurfaceTypes = NewTable<SurfaceType>(q.surfaces.size());
    // These three tables are optional. Without data the pointer is not touched, and the checks
    // below do not treat a null pointer as a failure.
    if (!q.collisionTable.empty()) gCollisionTable = NewTable<uint8_t>(q.collisionTable.size());
    if (!q.lamps.empty()) gLampObjects = NewTable<LampObject>(q.lamps.size());
    if (!q.emitters.empty()) gAmbientEmitters = NewTable<AmbientSoundEmitter>(q.emitters.size());
    if (!gScenarioCells || !gQuadChunks || !gTerrainMaterials || !gChunkSortList || !gTerrainNormals || !gObjectTypes ||
        !gObjectTypeNames || !gQuadTextureNames || !gObjectPlacements || !gMergedObjects || !gSurfaceTypes ||
        (!q.collisionTable.empty() && !gCollisionTable) || (!q.lamps.empty() && !gLampObjects) ||
        (!q.emitters.empty() && !gAmbientEmitters))
        return Fail(name, "tables cannot be allocated");

    gScenarioGridWidth = q.gridWidth;
    gScenarioGridHeight = q.gridHeight;
    std::copy(q.cells.begin(), q.cells.end(), gScenarioCells);
    gNumScenarioCells = static_cast<int32_t>(cells);
    std::copy(q.chunks.begin(), q.chunks.end(), gQuadChunks);
    gNumQuadChunks = static_cast<int32_t>(chunks);
    std::copy(q.materials.begin(), q.materials.end(), gTerrainMaterials);
    gNumTerrainMaterials = static_cast<int32_t>(q.materials.size());
    for (size_t i = 0; i < q.animMaterials.size() && i < static_cast<size_t>(kAnimMaterialCount); ++i)
        gAnimMaterials[i] = q.animMaterials[i];
    // Entry 0 has its flags cleared whatever the file says. This must follow the copy, which would
    // bring them back.
    if (!q.animMaterials.empty()) gAnimMaterials[0].flags = 0;
    std::copy(q.types.begin(), q.types.end(), gObjectTypes);
    gNumObjectTypes = static_cast<int32_t>(q.types.size());
    for (size_t i = 0; i < q.typeNames.size() && i < q.types.size(); ++i)
        std::snprintf(gObjectTypeNames[i], kQuadNameSize, "%s", q.typeNames[i].c_str());
    for (size_t i = 0; i < q.textureNames.size(); ++i)
        std::snprintf(gQuadTextureNames[i], kQuadNameSize, "%s", q.textureNames[i].c_str());
    gNumQuadTextureNames = static_cast<int32_t>(q.textureNames.size());
    std::copy(q.placements.begin(), q.placements.end(), gObjectPlacements);
    gNumObjectPlacements = static_cast<int32_t>(q.placements.size());
    // One record per placement under the same index, starting without a texture.
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) gMergedObjects[i] = {nullptr, -1, 0, 0, 0};
    if (!q.collisionTable.empty()) std::memcpy(gCollisionTable, q.collisionTable.data(), q.collisionTable.size());
    gCollisionTableSize = static_cast<int32_t>(q.collisionTable.size());
    ++gCollisionMeshGeneration;
    std::copy(q.lamps.begin(), q.lamps.end(), gLampObjects);
    gNumLampObjects = static_cast<int32_t>(q.lamps.size());
    std::copy(q.surfaces.begin(), q.surfaces.end(), gSurfaceTypes);
    gNumSurfaceTypes = static_cast<int32_t>(q.surfaces.size());
    std::memcpy(gSurfaceOfMaterial, q.surfaceOfMaterial, sizeof gSurfaceOfMaterial);
    std::copy(q.emitters.begin(), q.emitters.end(), gAmbientEmitters);
    gNumAmbientEmitters = static_cast<int32_t>(q.emitters.size());
    // Comes last because it reads gObjectPlacements and writes the body index into them.
    InstallObjectBodies(q);
    return true;
}

// gScenarioDataVersion and the terrain triangles must be in place before this call. The tables are
// copies, so nothing refers to the file bytes once it returns.
bool LoadQuadFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioFile(path, bytes, kMaxQuadFileBytes, false)) return false;
    QuadFileData q;
    if (!DecodeQuadFile(bytes.data(), bytes.size(), gScenarioDataVersion, q, path)) return false;
    return InstallQuadFile(q, path);
}

// Derives flags from the name alone, ignoring case. Vegetation and the brake field need the whole
// name, so Wald1 matches and Wald3 does not. The other two compare six characters, so BSteig02
// counts as a platform.
uint8_t TextureFlagsOfName(const char* name) {
    static const char* const kVegetation[] = {"Busch2",      "Wald1",       "Wald2",       "Wald8",
                                              "Wald10",      "Wald_Baum01", "Wald_Baum02", "Wald_Baum03",
                                              "Wald_Baum04", "Wald_Baum05", "Wald_Baum06", "Wald_Baum07"};
    uint8_t flags = 0;
    for (const char* v : kVegetation)
        if (strcasecmp(name, v) == 0) flags |= kTextureVegetation;
    if (strncasecmp(name, "BSteig", 6) == 0) flags |= kTexturePlatform;
    if (strncasecmp(name, "Leitpl", 6) == 0) flags |= kTextureGuardRail;
    if (strcasecmp(name, "Feld_Bremse") == 0) flags |= kTextureBrakeField;
    return flags;
}

uint32_t MeanTextureColour(Gfx::BaseTexture* texture) {
    constexpr uint32_t kGrey = 0x808080;
    if (!texture || texture->GetLevelCount() == 0 ||
        (texture->format() != Gfx::kFmtA8R8G8B8 && texture->format() != Gfx::kFmtX8R8G8B8))
        return kGrey;
    // The last level is the smallest, so averaging it costs little and still stands for the whole
    // picture.
    const uint32_t level = texture->GetLevelCount() - 1;
    const uint8_t* bits = texture->LevelMemory(0, level);
    const uint64_t count = static_cast<uint64_t>(texture->LevelWidth(level)) * texture->LevelHeight(level);
    if (!bits || count == 0) return kGrey;
    uint64_t sum[3] = {};
    for (uint64_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += bits[i * 4 + static_cast<uint64_t>(c)];  // B, G, R in memory
    const uint32_t b = static_cast<uint32_t>(sum[0] / count), g = static_cast<uint32_t>(sum[1] / count),
                   r = static_cast<uint32_t>(sum[2] / count);
    // Averages of 0x10 for blue, 0x20 for green and 0x30 for red give 0x302010, the same order as
    // the grey fallback and with the alpha byte zero.
    return r << 16 | g << 8 | b;
}

// Loads a texture per name, packs the loaded ones into consecutive slots and then rewrites the
// materials from name indices to slots. Because of that rewriting it must run once per installed
// quad file: a second run would take slots for name indices. It also needs the names, so it
// belongs before FreeQuadNames.
void LoadScenarioTextures(const char* folder) {
    const int32_t count = gNumQuadTextureNames;
    delete[] gScenarioTextures;
    delete[] gTextureFlags;
    delete[] gTextureColours;
    gScenarioTextures = NewTable<Gfx::Texture*>(static_cast<size_t>(count));
    gTextureFlags = NewTable<uint8_t>(static_cast<size_t>(count));
    gTextureColours = NewTable<uint32_t>(static_cast<size_t>(count));
    gNumScenarioTextures = 0;
    std::vector<int16_t> remap(static_cast<size_t>(count), 0);
    if (!gScenarioTextures || !gTextureFlags || !gTextureColours) return;
    for (int32_t i = 0; i < count; ++i) {
        char path[260];
        std::snprintf(path, sizeof path, "%s\\Textures\\%s.tga", folder, gQuadTextureNames[i]);
        SetFileExtension(path, "PTX");
        Gfx::Texture* t = GameFileReadable(path) ? LoadPtx(path, nullptr) : nullptr;
        // A texture that cannot be loaded leaves its remap entry at 0. If the second of three is
        // missing, the map is 0, 0, 1 and materials using it show the texture in slot 0.
        if (!t) continue;
        const int32_t slot = gNumScenarioTextures++;
        gScenarioTextures[slot] = t;
        gTextureFlags[slot] = TextureFlagsOfName(gQuadTextureNames[i]);
        gTextureColours[slot] = MeanTextureColour(t);
        remap[static_cast<size_t>(i)] = static_cast<int16_t>(slot);
    }
    // An index outside the name list is also sent to slot 0, so the materials hold no index beyond
    // the remap table.
    for (int32_t m = 0; m < gNumTerrainMaterials; ++m)
        for (int16_t& t : gTerrainMaterials[m].textures) t = (t >= 0 && t < count) ? remap[static_cast<size_t>(t)] : 0;
}

// Copies the vertex group of a cell to the chunks in its range. It works on the installed tables,
// so it follows InstallQuadFile. Should two cells share a chunk, the later cell decides.
void SetChunkVertexGroups() {
    for (int32_t c = 0; c < gNumScenarioCells; ++c) {
        const ScenarioCell& cell = gScenarioCells[c];
        for (int32_t k = 0; k < cell.chunkCount; ++k) {
            const int64_t i = static_cast<int64_t>(cell.firstChunk) + k;
            if (i >= 0 && i < gNumQuadChunks) gQuadChunks[i].vertexGroup = static_cast<int16_t>(cell.vertexGroup);
        }
    }
}

// Can be called on its own once the names are no longer needed. FreeQuadTables calls it again
// without harm, as the pointers are null by then.
void FreeQuadNames() {
    delete[] gQuadTextureNames;
    gQuadTextureNames = nullptr;
    gNumQuadTextureNames = 0;
    delete[] gObjectTypeNames;
    gObjectTypeNames = nullptr;
}

void FreeObjectBodies() {
    // Bodies that scripts moved stand in the physics world: out with them first.
    for (int32_t i = 0; gObjectBodies && i < gNumNamedObjects; ++i) {
        RemoveFromPhysicsWorld(&gObjectBodies[i]);
        // Caches are released body by body while the array still exists; deleting it comes
        // afterwards.
        RigidBody::FreeShapeCache(&gObjectBodies[i]);
    }
    delete[] gNamedObjects;
    gNamedObjects = nullptr;
    gNumNamedObjects = 0;
    delete[] gObjectBodies;
    gObjectBodies = nullptr;
    // A capacity of zero tells AppendObjectBodyData that no addresses are in use, so it may
    // allocate the arrays afresh.
    gObjectBodyCapacity = 0;
    delete[] gObjectBodyBlob;
    gObjectBodyBlob = nullptr;
    gObjectBodyBlobSize = gObjectBodyBlobCapacity = 0;
}

// Releases what InstallQuadFile and LoadScenarioTextures created. Textures are released before the
// arrays that point to them, and pointers and counts are reset so that the function can be
// repeated.
void FreeQuadTables() {
    FreeQuadNames();
    for (int32_t i = 0; i < gNumScenarioTextures; ++i) {
        Gfx::BaseTexture* t = gScenarioTextures[i];
        ReleaseTexture(t);
    }
    delete[] gScenarioTextures;
    gScenarioTextures = nullptr;
    gNumScenarioTextures = 0;
    delete[] gTextureFlags;
    gTextureFlags = nullptr;
    delete[] gTextureColours;
    gTextureColours = nullptr;
    // This loop relies on gNumObjectPlacements, so it has to run before that count is set to zero.
    if (gMergedObjects)
        for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
            Gfx::BaseTexture* t = gMergedObjects[i].texture;
            if (t) ReleaseTexture(t);
            gMergedObjects[i].texture = nullptr;
        }
    delete[] gMergedObjects;
    gMergedObjects = nullptr;
    delete[] gObjectPlacements;
    gObjectPlacements = nullptr;
    gNumObjectPlacements = 0;
    delete[] gObjectTypes;
    gObjectTypes = nullptr;
    gNumObjectTypes = 0;
    delete[] gLampObjects;
    gLampObjects = nullptr;
    gNumLampObjects = 0;
    delete[] gAmbientEmitters;
    gAmbientEmitters = nullptr;
    gNumAmbientEmitters = 0;
    FreeObjectBodies();
    // Cells, chunks, materials, surfaces, normals, sort list, collision table and vertex data.
    FreeWorldMesh();
}

// Row-major cell index of a world position, with the origin at the middle of the grid. Positions
// outside are moved to the nearest border cell; -1 is returned for an empty grid or a coordinate
// that is not a number.
int32_t CellIndexAt(float x, float z) {
    const int32_t gw = gScenarioGridWidth, gh = gScenarioGridHeight;
    if (gw <= 0 || gh <= 0 || !(x == x) || !(z == z)) return -1;
    // Rounding down keeps the cells on both sides of zero apart. On a 10 by 10 grid, x at half a
    // cell and z at minus one and a half give column 0 + 5 and row -2 + 5, so the index is 5 + 10
    // * 3 = 35.
    const float fc = std::floor(x / kScenarioCellSize) + static_cast<float>(gw / 2);
    const float fr = std::floor(z / kScenarioCellSize) + static_cast<float>(gh / 2);
    // The limits are applied while the value is still a float, since converting a huge or infinite
    // one to an integer is undefined.
    const int32_t c = fc < 0.0f ? 0 : fc > static_cast<float>(gw - 1) ? gw - 1 : static_cast<int32_t>(fc);
    const int32_t r = fr < 0.0f ? 0 : fr > static_cast<float>(gh - 1) ? gh - 1 : static_cast<int32_t>(fr);
    return c + gw * r;
}
