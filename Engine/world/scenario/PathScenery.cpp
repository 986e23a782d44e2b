/*
 * Moves scenario models along closed loops of points and lets an optional sound follow them.
 * DecodePathScenery fills one array of records and one shared array of points, and a record names
 * its slice of the points by first index and count. UpdatePathScenery advances the path parameter
 * and derives position, orientation and sound from it; QueuePathSceneryModels then draws the
 * result. Both arrays belong together and are replaced as a pair, after FreePathScenery has
 * stopped the voices held by the old records.
 */
#include "world/scenario/PathScenery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "render/Camera.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/DrawQueue.h"
#include "world/ModelStore.h"
#include "world/WorldFrame.h"
#include "world/scenario/ScenarioBytes.h"

PathScenery* gPathScenery = nullptr;
int32_t gNumPathScenery = 0;
PathPoint* gPathPoints = nullptr;
int32_t gNumPathPoints = 0;

namespace {

constexpr size_t kMaxPathFileBytes = 16 << 20;
constexpr float kTangentScale = 1.170686f;
constexpr float kSpinScale = 0.06283186f;
constexpr float kSpeedScale = 2.7777f;
constexpr float kFirstStep = 0.1f;
constexpr int32_t kStepRefinements = 4;
constexpr float kShortChord = 0.0001f;
constexpr float kLookAhead = 0.1f, kBankLookAhead = 0.2f;
constexpr float kBankSharp = 10.0f, kBankSoft = 5.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSoundRangeScale = 2.5f;
// A sound starts above the higher level and stops below the lower one. The gap keeps a source near
// the limit from starting and stopping on successive frames.
constexpr float kStartLevel = 0.007f, kStopLevel = 0.006f;
constexpr float kFileToEngine = 0.1f;

// Wraps the index both ways around the loop, so callers may ask for i - 1 or i + 2 at the ends.
// With n = 5, index -1 gives (-1 + 5) % 5 = 4, the last point. The count must not be zero.
const PathPoint& Point(const PathScenery& r, int32_t i) {
    const int32_t n = r.pointCount;
    const int32_t k = ((i % n) + n) % n;
    return gPathPoints[r.firstPoint + k];
}

// Segment index and fraction of the path parameter on a closed path of n points; a parameter that
// is not a finite number stands at the start.
void Locate(float t, int32_t n, int32_t& i, float& s) {
    const float u = std::isfinite(t) ? std::fmod(t, static_cast<float>(n)) : 0.0f;
    i = static_cast<int32_t>(std::floor(u));
    s = std::fmod(u, 1.0f);
}

// A zero vector has no direction; +z is returned for it, so coinciding path samples still give a
// usable frame.
Vec3 SafeNormal(Vec3 v) {
    const float len = Length(v);
    return len > 0.0f ? v * (1.0f / len) : Vec3{0, 0, 1};
}

// Column-form frame (side, up, forward) of a direction, stored row-major.
Mat3 DirectionFrame(Vec3 d) {
    Mat3 m;
    Mat3FromDirection(SafeNormal(d), m);
    return m;
}

int32_t FreeVoiceCount() {
    int32_t n = 0;
    for (const SoundVoice& v : gSoundVoices) n += v.active ? 0 : 1;
    return n;
}

}  // namespace

void SamplePathValues(const PathScenery& r, float t, float& speed, float& spinRate) {
    speed = spinRate = 0.0f;
    if (r.pointCount == 0 || !gPathPoints) return;
    int32_t i;
    float s;
    Locate(t, r.pointCount, i, s);
    const PathPoint& a = Point(r, i);
    const PathPoint& b = Point(r, i + 1);
    speed = a.speed + (b.speed - a.speed) * s;
    spinRate = (a.spin + (b.spin - a.spin) * s) * kSpinScale;
}

// Cubic Hermite curve from p1 to p2. The tangents follow the chords p0-p2 and p1-p3 but are scaled
// to the length of the segment itself, so their size does not depend on how far away the
// neighbours are. At s = 0 the sum is p1 and at s = 1 the tangent terms cancel to leave p2, so
// segments meet at the points.
Vec3 SamplePathPosition(const PathScenery& r, float t) {
    if (r.pointCount == 0 || !gPathPoints) return {0, 0, 0};
    int32_t i;
    float s;
    Locate(t, r.pointCount, i, s);
    const Vec3 p0 = Point(r, i - 1).position, p1 = Point(r, i).position;
    const Vec3 p2 = Point(r, i + 1).position, p3 = Point(r, i + 2).position;
    const float len = Length(p2 - p1);
    const float l0 = Length(p2 - p0), l1 = Length(p3 - p1);
    const Vec3 t0 = l0 > 0.0f ? (p2 - p0) * (kTangentScale * len / l0) : Vec3{0, 0, 0};
    const Vec3 t1 = l1 > 0.0f ? (p3 - p1) * (kTangentScale * len / l1) : Vec3{0, 0, 0};
    return p1 + t0 * s + ((p2 - p1) * 3.0f - t0 * 2.0f - t1) * (s * s) + ((p1 - p2) * 2.0f + t0 + t1) * (s * s * s);
}

// The voice index is kept in the record, so the voice is switched off before the record is
// deleted. Null pointers and zero counts are left behind, which makes a second call harmless.
void FreePathScenery() {
    for (int32_t i = 0; i < gNumPathScenery; ++i)
        if (gPathScenery[i].voice >= 0 && gPathScenery[i].voice < kSoundVoiceCount)
            gSoundVoices[gPathScenery[i].voice].active = 0;
    delete[] gPathScenery;
    delete[] gPathPoints;
    gPathScenery = nullptr;
    gPathPoints = nullptr;
    gNumPathScenery = gNumPathPoints = 0;
}

bool DecodePathScenery(const uint8_t* data, size_t size, const char* name) {
    FreePathScenery();
    ByteCursor in(data, size);
    int32_t h[4];
    // Sizes are summed in 64 bits, so large counts cannot wrap around and pass. Two records and
    // ten points need 2 * 48 + 10 * 20 = 296 bytes after the header.
    if (!in.Take(h, sizeof h) || h[0] < 0 || h[1] < 0 ||
        !in.Has(static_cast<uint64_t>(h[0]) * kPathSceneryRecordSize + static_cast<uint64_t>(h[1]) * kPathPointSize)) {
        LogWarning("world", "%s: path-scenery file short or damaged; no path scenery", name);
        return false;
    }
    const int32_t records = h[0], points = h[1];
    auto* table = new (std::nothrow) PathScenery[static_cast<size_t>(records) + 1]();
    auto* pts = new (std::nothrow) PathPoint[static_cast<size_t>(points) + 1]();
    if (!table || !pts) {
        delete[] table;
        delete[] pts;
        return false;
    }
    for (int32_t i = 0; i < records; ++i) {
        const uint8_t* r = in.Span(kPathSceneryRecordSize);
        PathScenery& p = table[i];
        p.pointCount = LoadAt<uint16_t>(r, 0);
        p.model = LoadAt<int16_t>(r, 2);
        p.firstPoint = LoadAt<uint16_t>(r, 4);
        p.orientationMode = LoadAt<uint16_t>(r, 6);
        CopyFileName(p.soundName, sizeof p.soundName, r + 8, kPathSoundNameSize);
        p.volume = LoadAt<int16_t>(r, 40);
        p.pitch = LoadAt<int16_t>(r, 42);
        p.range = LoadAt<int16_t>(r, 44);
        p.sample = p.voice = -1;
        p.orientation = Mat3Identity();
        // A path reaching past the points would be evaluated out of bounds: it stands still instead.
        if (static_cast<int32_t>(p.firstPoint) + p.pointCount > points) p.pointCount = 0;
    }
    in.Take(pts, static_cast<uint64_t>(points) * kPathPointSize);
    // The globals are set before the loop below because SamplePathPosition reads gPathPoints.
    gPathScenery = table;
    gPathPoints = pts;
    gNumPathScenery = records;
    gNumPathPoints = points;
    for (int32_t i = 0; i < records; ++i)
        if (table[i].pointCount > 0) table[i].position = SamplePathPosition(table[i], 0.0f);
    return true;
}

bool LoadPathScenery(const char* path) {
    std::vector<uint8_t> bytes;
    FreePathScenery();
    if (!ReadScenarioFile(path, bytes, kMaxPathFileBytes, true)) return false;
    return DecodePathScenery(bytes.data(), bytes.size(), path);
}

// Inverse of DecodePathScenery. The first point of a record is the running sum of the counts
// before it: lists of 4, 3 and 5 points start at 0, 4 and 7.
void EncodePathScenery(const std::vector<PathSceneryDesc>& records, std::vector<uint8_t>& out) {
    out.clear();
    int32_t points = 0;
    for (const PathSceneryDesc& r : records) points += static_cast<int32_t>(r.points.size());
    const int32_t h[4] = {static_cast<int32_t>(records.size()), points, 0, 0};
    AppendBytes(out, h, sizeof h);
    int32_t first = 0;
    for (const PathSceneryDesc& r : records) {
        uint8_t rec[kPathSceneryRecordSize] = {};
        StoreAt(rec, 0, static_cast<uint16_t>(r.points.size()));
        StoreAt(rec, 2, r.model);
        StoreAt(rec, 4, static_cast<uint16_t>(first));
        StoreAt(rec, 6, r.orientationMode);
        std::memcpy(rec + 8, r.soundName.c_str(), std::min(r.soundName.size(), size_t{kPathSoundNameSize - 1}));
        StoreAt(rec, 40, r.volume);
        StoreAt(rec, 42, r.pitch);
        StoreAt(rec, 44, r.range);
        AppendBytes(out, rec, sizeof rec);
        first += static_cast<int32_t>(r.points.size());
    }
    for (const PathSceneryDesc& r : records) AppendBytes(out, r.points.data(), r.points.size() * sizeof(PathPoint));
}

void UpdatePathScenery() {
    const float dt = gFrameTime;
    for (int32_t i = 0; i < gNumPathScenery; ++i) {
        PathScenery& r = gPathScenery[i];
        if (r.pointCount == 0) continue;
        const float n = static_cast<float>(r.pointCount);
        float speed, spinRate;
        SamplePathValues(r, r.t, speed, spinRate);
        r.spinAngle = std::fmod(r.spinAngle + dt * spinRate, kTwoPi);
        const float travel = speed * kSpeedScale * dt;
        if (travel > 0.0f) {
            // The path parameter is not proportional to distance, so the step that covers the
            // wanted travel is approached by rescaling. If a step of 0.1 gives a chord of 2 and
            // the travel is 4, the next trial is 0.2, which is measured and corrected again. A
            // chord near zero ends the search without moving, as it cannot be divided by.
            float step = kFirstStep;
            const Vec3 here = SamplePathPosition(r, r.t);
            for (int32_t k = 0; k < kStepRefinements; ++k) {
                const float chord = Length(SamplePathPosition(r, r.t + step) - here);
                if (chord <= kShortChord) {
                    step = 0.0f;
                    break;
                }
                step = travel / chord * step;
            }
            r.t = std::fmod(r.t + step, n);
            if (r.t < 0.0f || !std::isfinite(r.t)) r.t = 0.0f;
        }
        r.position = SamplePathPosition(r, r.t);
        const Vec3 ahead = SamplePathPosition(r, r.t + kLookAhead) - r.position;
        switch (r.orientationMode) {
            case 1:
                r.orientation = DirectionFrame(ahead);
                break;
            case 3: {
                const float c = std::cos(r.spinAngle), s = std::sin(r.spinAngle);
                r.orientation = Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}};
                break;
            }
            case 2:
            case 4: {
                Mat3 f = DirectionFrame(ahead);
                const Vec3 side = Mat3Column(f, 0), up = Mat3Column(f, 1), fwd = Mat3Column(f, 2);
                // The forward axis aims at the point 0.1 ahead, so the sideways part of the
                // direction 0.2 ahead is zero on a straight and grows in a bend. The arctangent
                // keeps the bank below a quarter turn: a lean of 0.1 gives 45 degrees in mode 2
                // and about 27 in mode 4.
                const float lean = Dot(SafeNormal(SamplePathPosition(r, r.t + kBankLookAhead) - r.position), side);
                const float bank = std::atan(lean * (r.orientationMode == 2 ? kBankSharp : kBankSoft));
                const float c = std::cos(bank), s = std::sin(bank);
                const Vec3 side2 = side * c + up * s, up2 = up * c - side * s;
                r.orientation = Mat3{{side2.x, up2.x, fwd.x, side2.y, up2.y, fwd.y, side2.z, up2.z, fwd.z}};
                break;
            }
            default:
                r.orientation = DirectionFrame(Vec3{ahead.x, 0.0f, ahead.z});
                break;
        }
        if (r.sample < 0 || !gCurrentCamera) continue;
        const float d = Length(r.position - gCurrentCamera->eye) * kFileToEngine;
        const float range = r.range * kSoundRangeScale;
        // The factor is 1 at the source and 0.5 where the distance equals the scaled range. Range
        // 100, volume 100 and distance 250 give 250 / 500, so level is 0.25 times the ambient
        // volume. Level decides starting and stopping; the voice itself is given the volume
        // without this falloff.
        const float q = range + d > 0.0f ? range / (d + range) : 0.0f;
        const float level = std::min(1.0f, q * q * r.volume * 0.01f) * gSoundVolumes[kVolumeAmbient];
        const float volume = r.volume * gSoundVolumes[kVolumeAmbient] * 0.01f;
        if (r.voice < 0) {
            // Two voices must be free, so one is left over after this start. A negative result
            // leaves the record without a voice, and a later frame tries again.
            if (level > kStartLevel && FreeVoiceCount() >= 2) {
                r.voice = SoundSys::PlaySample(r.sample, 1, 2);
                if (r.voice >= 0) {
                    SoundSys::SetVoiceRange(r.voice, r.range);
                    SoundSys::SetVoiceVolume(r.voice, volume);
                    SoundSys::SetVoicePitch(r.voice, r.pitch * 0.01f);
                }
            }
        } else if (level < kStopLevel) {
            if (gSoundEnabled && r.voice < kSoundVoiceCount) gSoundVoices[r.voice].active = 0;
            r.voice = -1;
        } else if (gSoundEnabled) {
            SoundSys::SetVoicePosition(r.voice, r.position.x * kFileToEngine, r.position.y * kFileToEngine,
                                       r.position.z * kFileToEngine);
            SoundSys::SetVoiceVolume(r.voice, volume);
        }
    }
}

// Records without points are skipped, as in UpdatePathScenery; that includes those whose point
// range was rejected while decoding.
void QueuePathSceneryModels() {
    for (int32_t i = 0; i < gNumPathScenery; ++i) {
        const PathScenery& r = gPathScenery[i];
        if (r.pointCount == 0 || r.model < 0) continue;
        QueueModelDraw(r.orientation, r.model, nullptr, r.position.x, r.position.y, r.position.z, 1.0f, 0.0f, nullptr, -1,
                       3, 0);
    }
}
