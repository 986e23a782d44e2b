/*
 * Loads the two binary track files into global race state and can write both formats again. The
 * line file fills gRaceTrack with points, totals and, in newer versions, light sections; the
 * object file fills gTrackObjects, sorted by grid cell. Counts are checked against limits and the
 * file size before the arrays are allocated. A bad line file fails the load, while a bad object
 * file only leaves the world without track objects. Loading objects needs the grid, data version,
 * object types and shadow map beforehand.
 */
#include "world/TrackFile.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "core/FileLayer.h"
#include "core/Random.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/ShadowMap.h"

namespace {

constexpr float kLightSideShift = 15.0f;
constexpr float kShadowProbeHeight = 6.0f;
constexpr float kMinScale = 0.0001f;

// Copies bytes because a record offset need not suit T's alignment and a pointer cast would break
// the aliasing rules.
template <typename T>
T Get(const uint8_t* p, int32_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

template <typename T>
void Put(uint8_t* p, int32_t offset, const T& v) {
    std::memcpy(p + offset, &v, sizeof v);
}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// The reader is given a 32-bit size, so larger products are refused before the cast; a short read
// counts as failure.
bool ReadExactly(FileReader* r, void* dst, int64_t bytes) {
    return bytes >= 0 && bytes <= INT32_MAX && FileReader::Read(dst, r, static_cast<int32_t>(bytes)) == bytes;
}

// False when the point's divider value is refused (a negative half-width: no divider).
bool ConvertPoint(const TrackFilePoint& f, bool withSpeeds, TrackPoint& p) {
    // Clears the fields the file does not supply, such as lineRadius and the apex indices, which
    // the track analysis fills.
    std::memset(&p, 0, sizeof p);
    p.position = {f.position[0], f.position[1], f.position[2]};
    p.distance = f.distance;
    p.radius = f.radius;
    std::memcpy(p.orientation.m, f.orientation, sizeof p.orientation.m);
    p.lineOffset = f.lineOffset;
    p.lineDistance = f.lineDistance;
    p.lowerEdge = f.lowerEdge;
    p.upperEdge = f.upperEdge;
    p.aiLimit = f.aiLimit;
    p.roadFlag = f.roadFlag;
    p.maxSpeedByte = withSpeeds ? f.maxSpeed : 0;
    p.minSpeedByte = withSpeeds ? f.minSpeed : 0;
    p.maxSpeed = kTrackNoSpeedLimit;
    p.divider = withSpeeds && f.divider > 0 ? f.divider : 0;
    return !withSpeeds || f.divider >= 0;
}

void InitSection(const TrackFileSection& f, TrackLightSection& s) {
    std::memset(&s, 0, sizeof s);
    s.firstPoint = f.firstPoint;
    s.endPoint = f.endPoint;
    s.firstLight = f.firstLight;
    s.lightCount = f.lightCount;
    s.value = f.value;
    for (int c = 0; c < kBlinkChannels; ++c) {
        s.channelColours[c] = kBlinkColourDefault;
        s.phases[c] = -1.0f;
    }
}

// Keeps the low bits and replaces the whole section index above them, so it can be applied again
// when a section moves.
void SetLightSection(TrackLight& light, uint32_t section) {
    light.flags = (light.flags & kTrackLightLowBits) | (section << kTrackLightSectionShift);
}

// Builds the sections from the file records; a section reaching past the lights keeps the lights that
// exist, and point indices past the line are held at its last point, so no later reader leaves the arrays.
bool ReadLightSections(FileReader* r, const char* path) {
    TrackFileLightHeader h{};
    if (!ReadExactly(r, &h, sizeof h)) {
        LogError("world", "%s: light-section header is short", path);
        return false;
    }
    if (h.sectionCount <= 0 || h.lightCount <= 0) return true;
    // Computed in 64 bits so that huge counts cannot wrap round and pass the test; the 65535 limit
    // matches the 16-bit light count of a section.
    const int64_t need = int64_t(h.sectionCount) * sizeof(TrackFileSection) + int64_t(h.lightCount) * sizeof(TrackLight);
    if (h.sectionCount > 65535 || h.lightCount > 65535 || need > r->fileSize) {
        LogError("world", "%s: light-section counts %d/%d exceed the file", path, h.sectionCount, h.lightCount);
        return false;
    }
    RaceTrack& t = gRaceTrack;
    auto* files = new (std::nothrow) TrackFileSection[h.sectionCount];
    t.sections = new (std::nothrow) TrackLightSection[h.sectionCount];
    t.lights = new (std::nothrow) TrackLight[h.lightCount];
    bool ok = files && t.sections && t.lights;
    if (!ok) LogError("world", "%s: out of memory for %d light sections", path, h.sectionCount);
    ok = ok && ReadExactly(r, files, int64_t(h.sectionCount) * sizeof(TrackFileSection)) &&
         ReadExactly(r, t.lights, int64_t(h.lightCount) * sizeof(TrackLight));
    if (!ok) {
        if (files && t.sections && t.lights) LogError("world", "%s: light-section data are short", path);
        delete[] files;
        return false;
    }
    t.lightCount = h.lightCount;
    const int32_t lastPoint = t.storedCount - 1;
    for (int32_t i = 0; i < h.sectionCount; ++i) {
        TrackLightSection& s = t.sections[i];
        InitSection(files[i], s);
        // With 10 lights, a section of 5 starting at 8 keeps 2, and one starting at 10 keeps none
        // and is dropped below.
        if (s.firstLight >= t.lightCount)
            s.lightCount = 0;
        else if (s.lightCount > t.lightCount - s.firstLight)
            s.lightCount = static_cast<uint16_t>(t.lightCount - s.firstLight);
        // Without points (a light block before any line) every section sits at point 0 and on no road.
        const int32_t heldPoint = lastPoint < 0 ? 0 : lastPoint;
        if (s.firstPoint > heldPoint) s.firstPoint = static_cast<uint16_t>(heldPoint);
        if (s.endPoint > heldPoint) s.endPoint = static_cast<uint16_t>(heldPoint);
        // Reads the converted points, which is why the points must be loaded before the lights.
        const bool onRoad = lastPoint >= 0 && t.points && t.points[s.firstPoint].roadFlag != 0;
        for (int32_t k = s.firstLight; k < s.firstLight + s.lightCount; ++k) {
            TrackLight& light = t.lights[k];
            SetLightSection(light, static_cast<uint32_t>(i));
            if (!onRoad) continue;
            // Bit 0 selects the side: the light moves 15 units along the first column of its
            // orientation, or against it.
            const float dir = (light.flags & 1u) ? kLightSideShift : -kLightSideShift;
            light.position += Vec3{light.orientation[0], light.orientation[3], light.orientation[6]} * dir;
        }
    }
    delete[] files;
    // Sections without lights are dropped; the others move down and their lights follow the new index.
    int32_t kept = 0;
    // kept never passes i, so sections can move down in place. If section 1 of 0 to 2 is empty,
    // section 2 becomes 1 and its lights, which still carry 2, are tagged 1.
    for (int32_t i = 0; i < h.sectionCount; ++i) {
        if (t.sections[i].lightCount == 0) continue;
        t.sections[kept] = t.sections[i];
        const TrackLightSection& s = t.sections[kept];
        for (int32_t k = s.firstLight; k < s.firstLight + s.lightCount; ++k)
            SetLightSection(t.lights[k], static_cast<uint32_t>(kept));
        ++kept;
    }
    t.sectionCount = kept;
    return true;
}

// Shared exit for failures after the file is open: closes the reader and drops whatever part of
// the line was already stored, so no half-filled track remains.
TrackLineLoad FailTrackLine(FileReader* r) {
    FileReader::Close(r);
    FreeRaceTrack();
    return TrackLineLoad::Failed;
}

// Reads by fixed offsets. Both layouts agree up to byte 84; there newer records hold a quaternion
// and older ones a yaw angle, which puts the remaining fields at 104 or 92.
void ConvertObject(const uint8_t* rec, bool quatRecords, TrackObject& o) {
    std::memset(&o, 0, sizeof o);
    o.typeIndex = Get<int16_t>(rec, 32);
    o.second = Get<int16_t>(rec, 34);
    o.link = -1;
    o.position = {Get<float>(rec, 36), Get<float>(rec, 40), Get<float>(rec, 44)};
    std::memcpy(o.orientation, rec + 48, sizeof o.orientation);
    if (quatRecords) {
        std::memcpy(o.rotation, rec + 84, sizeof o.rotation);
    } else {
        Quat q;
        QuatFromRotationVector(Vec3{0.0f, -Get<float>(rec, 84), 0.0f}, q);
        o.rotation[0] = q.x;
        o.rotation[1] = q.y;
        o.rotation[2] = q.z;
        o.rotation[3] = q.w;
    }
    const int32_t tail = quatRecords ? 104 : 92;
    o.inShadow = Get<int16_t>(rec, tail);
    o.fileValue = Get<uint32_t>(rec, tail + 4);
    o.scale = Get<float>(rec, tail + 8);
    // NaN and tiny scales alike would make the object vanish or its bounds meaningless.
    if (!(o.scale >= kMinScale)) o.scale = 1.0f;
    // No point yet: AssignArrows lets the first suitable point take an arrow at -1 and compares
    // only from 0 up.
    o.trackPoint = -1;
    o.state = 0;
}

}  // namespace

// A file that cannot be opened returns Missing and leaves gRaceTrack untouched, while later
// failures go through FailTrackLine and clear it.
TrackLineLoad LoadTrackLineFile(const char* path) {
    FileReader* r = FileReader::Open(path);
    if (!r) return TrackLineLoad::Missing;
    TrackFileHeader h{};
    if (!ReadExactly(r, &h, sizeof h)) {
        LogError("world", "%s: track header is short", path);
        return FailTrackLine(r);
    }
    // N and the readers' neighbours need two points on a loop and three on an open line; apexes and
    // light sections store point indices in 16 bits.
    const int32_t minimum = h.loop ? 2 : 3;
    if (h.count < minimum || h.count > kMaxTrackPoints) {
        LogError("world", "%s: bad point count %d", path, h.count);
        return FailTrackLine(r);
    }
    const int32_t recordSize = h.version >= kTrackVersionSpeeds ? kTrackPointSize : kTrackPointSizeOld;
    // Checked before allocating, so a damaged count cannot ask for far more memory than the file
    // could fill.
    if (int64_t(h.count) * recordSize > r->fileSize) {
        LogError("world", "%s: %d points do not fit the file", path, h.count);
        return FailTrackLine(r);
    }
    RaceTrack& t = gRaceTrack;
    t.points = new (std::nothrow) TrackPoint[h.count];
    if (!t.points) {
        LogError("world", "%s: out of memory for %d points", path, h.count);
        return FailTrackLine(r);
    }
    // Set before the lights are read, because ReadLightSections holds its point indices to this
    // count.
    t.storedCount = h.count;
    gTrackIsLoop = h.loop ? 1 : 0;
    int32_t refusedDividers = 0;
    for (int32_t i = 0; i < h.count; ++i) {
        // Zeroed for each point, since an older record fills only its first part.
        TrackFilePoint f{};
        if (!ReadExactly(r, &f, recordSize)) {
            LogError("world", "%s: point data are short at point %d", path, i);
            return FailTrackLine(r);
        }
        if (!ConvertPoint(f, recordSize == kTrackPointSize, t.points[i])) ++refusedDividers;
    }
    if (refusedDividers) LogWarning("world", "%s: %d points give a divider a negative width; they have none", path, refusedDividers);
    if (h.version >= kTrackVersionLights && !ReadLightSections(r, path)) return FailTrackLine(r);
    FileReader::Close(r);
    // The last stored point of a loop, or the second last of an open line, closes the range and
    // supplies the totals. 101 stored points give 100 usable ones on a loop and 99 on an open
    // line.
    t.count = gTrackIsLoop ? h.count - 1 : h.count - 2;
    t.length = t.points[t.count].distance;
    t.lineLength = t.points[t.count].lineDistance;
    return TrackLineLoad::Loaded;
}

void LoadTrackObjectFile(const char* path) {
    // Dropped first, so a missing or refused file leaves no objects rather than those loaded
    // before.
    FreeTrackObjects();
    FileReader* r = FileReader::Open(path);
    if (!r) return;
    TrackObjectFileHeader h{};
    // The layout comes from the scenario's data version, not from the object file, so that version
    // must be set before this call.
    const bool quatRecords = gScenarioDataVersion >= kScenarioDataVersionQuatObjects;
    const int32_t recordSize = quatRecords ? kTrackObjectSize : kTrackObjectSizeOld;
    const bool headerOk = ReadExactly(r, &h, sizeof h);
    if (!headerOk || h.count <= 0) {
        if (!headerOk) LogWarning("world", "%s: track-object header is short", path);
        FileReader::Close(r);
        return;
    }
    const int32_t width = gScenarioGridWidth, height = gScenarioGridHeight;
    const int64_t cells = int64_t(width) * height;
    if (h.count > kMaxTrackObjects || int64_t(h.count) * recordSize > r->fileSize || width <= 0 || height <= 0 ||
        cells > INT32_MAX / 4) {
        LogWarning("world", "%s: %d track objects refused", path, h.count);
        FileReader::Close(r);
        return;
    }
    auto* raw = new (std::nothrow) uint8_t[size_t(h.count) * recordSize];
    auto* order = new (std::nothrow) SortPairInt[h.count];
    gTrackObjects = new (std::nothrow) TrackObject[h.count];
    // The trailing () zeroes the cells; a count of 0 marks a cell as empty while they are filled
    // below.
    gTrackObjectCells = new (std::nothrow) TrackObjectCell[cells]();
    bool ok = raw && order && gTrackObjects && gTrackObjectCells;
    if (!ok) LogWarning("world", "%s: out of memory for %d track objects", path, h.count);
    if (ok && !ReadExactly(r, raw, int64_t(h.count) * recordSize)) {
        LogWarning("world", "%s: track-object records are short", path);
        ok = false;
    }
    FileReader::Close(r);
    if (!ok) {
        delete[] raw;
        delete[] order;
        FreeTrackObjects();
        return;
    }
    gNumTrackObjectCells = static_cast<int32_t>(cells);
    for (int32_t i = 0; i < h.count; ++i) {
        const uint8_t* rec = raw + size_t(i) * recordSize;
        // Sorting by cell puts a cell's objects side by side, so first and count describe it.
        // Cells 7, 3, 7 sort to 3, 7, 7: cell 3 starts at 0 with one object, cell 7 at 1 with two.
        // An object's index can therefore differ from its place in the file.
        order[i] = {TrackCellOf(Get<float>(rec, 36), Get<float>(rec, 44)), i};
    }
    HeapSortPairs(order, h.count);
    for (int32_t k = 0; k < h.count; ++k) {
        ConvertObject(raw + size_t(order[k].value) * recordSize, quatRecords, gTrackObjects[k]);
        TrackObjectCell& cell = gTrackObjectCells[order[k].key];
        if (cell.count == 0) cell.first = static_cast<int16_t>(k);
        ++cell.count;
    }
    gNumTrackObjects = h.count;
    delete[] raw;
    delete[] order;

    const int16_t shadowKick = quatRecords ? 5 : 4;  // new records: kick mode above 4; old: exactly 4
    for (int32_t k = 0; k < gNumTrackObjects; ++k) {
        TrackObject& o = gTrackObjects[k];
        if (o.typeIndex < 0 || o.typeIndex >= gNumObjectTypes) continue;
        const int16_t kick = gObjectTypes[o.typeIndex].kickMode;
        // Only types passing this test have their shadow flag worked out anew, from a point 6
        // units above the object; the others keep the file's value.
        if (quatRecords ? kick < shadowKick : kick != shadowKick) continue;
        o.inShadow = IsPointInShadow(o.position.x, o.position.y + kShadowProbeHeight, o.position.z) ? 1 : 0;
    }
    // Their world bounds, which the kicking tests a car's against (the scenario's types have their
    // models and hulls by now).
    for (int32_t k = 0; k < gNumTrackObjects; ++k) UpdateTrackObjectBounds(gTrackObjects[k]);
}

// Counterpart of LoadTrackLineFile: older versions get just the leading part of each point, by the
// same size rule as the reader. The point count is written as given, so the caller must keep it
// within the reader's limits.
void EncodeTrackLineFile(const TrackLineFileDesc& desc, std::vector<uint8_t>& out) {
    out.clear();
    const TrackFileHeader h{static_cast<int32_t>(desc.points.size()), desc.loop ? 1 : 0, desc.version, 0};
    Append(out, h);
    const size_t recordSize = desc.version >= kTrackVersionSpeeds ? kTrackPointSize : kTrackPointSizeOld;
    for (const TrackFilePoint& p : desc.points) {
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        out.insert(out.end(), b, b + recordSize);
    }
    if (desc.version < kTrackVersionLights) return;
    const TrackFileLightHeader lh{0, static_cast<int32_t>(desc.sections.size()), static_cast<int32_t>(desc.lights.size()), 0};
    Append(out, lh);
    // The header is written even without lights, because the reader expects it from this version
    // on. With either count at 0 it reads no records, so none follow.
    if (desc.sections.empty() || desc.lights.empty()) return;
    for (const TrackFileSection& s : desc.sections) Append(out, s);
    for (const TrackLight& l : desc.lights) Append(out, l);
}

// quatRecords has to match the data version the file will be loaded under, since nothing in the
// header records the layout.
void EncodeTrackObjectFile(const std::vector<TrackObjectFileEntry>& objects, bool quatRecords,
                           std::vector<uint8_t>& out) {
    out.clear();
    const TrackObjectFileHeader h{static_cast<int32_t>(objects.size()), 0, 0, 0};
    Append(out, h);
    const int32_t size = quatRecords ? kTrackObjectSize : kTrackObjectSizeOld;
    for (const TrackObjectFileEntry& o : objects) {
        const size_t at = out.size();
        // The zero fill gives bytes that no field below covers, such as the first 32, a fixed
        // value.
        out.resize(at + size, 0);
        uint8_t* rec = out.data() + at;
        Put(rec, 32, o.typeIndex);
        Put(rec, 34, o.second);
        Put(rec, 36, o.position);
        std::memcpy(rec + 48, o.orientation, sizeof o.orientation);
        if (quatRecords)
            std::memcpy(rec + 84, o.rotation, sizeof o.rotation);
        else
            Put(rec, 84, o.yaw);
        const int32_t tail = quatRecords ? 104 : 92;
        Put(rec, tail, o.inShadow);
        Put(rec, tail + 4, o.fileValue);
        Put(rec, tail + 8, o.scale);
    }
}
