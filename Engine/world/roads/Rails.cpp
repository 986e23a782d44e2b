/*
 * Loads the rails named in a scenario's two track lists and moves positions along them. Each list
 * line leads to a rail file holding road-link indices, which LoadRail turns into a chain of curves
 * copied from gRoadNet, so the road network has to be loaded first. Accepted rails go into one
 * global table that both lists share and that FreeRails empties. AdvanceOnRail then works on the
 * stored curves and running distances alone. The encoding functions at the end produce the same
 * file and list formats that the loaders read.
 */
#include "world/roads/Rails.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Platform/win/Paths.h"
#include "world/roads/RoadNet.h"
#include "world/scenario/LoadedScenario.h"

// Entries 0 to gRailCount - 1 are non-null and owned by this table; the rest are null.
Rail* gRails[kMaxRails] = {};
int32_t gRailCount = 0;
TextReader gRailBufferA;
TextReader gRailBufferB;

namespace {

constexpr int kAdvanceIterations = 10;
constexpr float kOpenEndMargin = 1.0f;  // an open rail keeps this distance from both of its ends

// Read and written as raw bytes, so field order and size are the file format itself.
struct RailFileHeader {
    int32_t magic;
    int32_t firstCount;
    int32_t linkCount;
    int32_t unused;
};
static_assert(sizeof(RailFileHeader) == kRailHeaderSize);

// A path built from list text must stay a plain relative game path.
bool FormatGamePath(char* out, size_t size, const char* fmt, const char* a, int32_t v, const char* b) {
    const int n = b ? std::snprintf(out, size, fmt, a, v, b) : std::snprintf(out, size, fmt, a, v);
    // snprintf returns the length the full text would need, so a result of size or more means the
    // path was cut off and is refused.
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    std::string host;
    return Platform::SafeGamePath("", out, host);
}

void LoadRailsOfList(TextReader& list, const char* scenarioName) {
    while (TextReader::NextLine(&list)) {
        if (!TextReader::NextToken(&list)) continue;
        if (strcasecmp(list.token, kRailListTrackKey) != 0) continue;
        if (!TextReader::NextToken(&list)) continue;
        char path[kRailPathSize];
        if (!FormatGamePath(path, sizeof path, "Scenarios\\%s\\V%i\\Tracks\\%s", scenarioName, gScenarioVariant,
                            list.token))
            continue;
        // A rail named twice, or in both lists, is loaded once.
        if (FindRail(path)) continue;
        if (gRailCount >= kMaxRails) continue;
        Rail* rail = new (std::nothrow) Rail{};
        if (!rail) continue;
        if (LoadRail(path, rail)) {
            gRails[gRailCount++] = rail;
        } else {
            // LoadRail can fail before or after allocating segments; the value-initialised record
            // makes this delete harmless when it is still null.
            delete[] rail->segments;
            delete rail;
        }
    }
}

}  // namespace

void LoadRailLists(const char* scenarioName) {
    char path[260];
    // A list that cannot be opened leaves its reader without lines.
    if (FormatGamePath(path, sizeof path, "Scenarios\\%s\\V%i\\default.hli", scenarioName, gScenarioVariant, nullptr))
        TextReader::Open(&gRailBufferA, path);
    else
        TextReader::Close(&gRailBufferA);
    if (FormatGamePath(path, sizeof path, "Scenarios\\%s\\V%i\\default.trn", scenarioName, gScenarioVariant, nullptr))
        TextReader::Open(&gRailBufferB, path);
    else
        TextReader::Close(&gRailBufferB);

    // The rails of "default.hli" come first in gRails, ahead of those only "default.trn" names.
    LoadRailsOfList(gRailBufferA, scenarioName);
    LoadRailsOfList(gRailBufferB, scenarioName);
    // The object and train loaders read the lists again from the top.
    if (gRailBufferA.text) gRailBufferA.lineCursor = gRailBufferA.text;
    if (gRailBufferB.text) gRailBufferB.lineCursor = gRailBufferB.text;
}

// Compares whole game paths as LoadRailsOfList builds them, ignoring case; a bare file name finds
// nothing.
Rail* FindRail(const char* path) {
    if (!path) return nullptr;
    for (int32_t i = 0; i < gRailCount; ++i)
        if (strcasecmp(gRails[i]->path, path) == 0) return gRails[i];
    return nullptr;
}

bool LoadRail(const char* path, Rail* rail) {
    const RoadNet& net = gRoadNet;
    if (!rail || net.segmentCount <= 0) return false;
    // Leaves room for the terminator that strcpy writes below: at most 255 characters.
    if (std::strlen(path) >= sizeof rail->path) return false;
    FileReader* r = FileReader::Open(path);
    if (!r) return false;
    RailFileHeader h{};
    bool ok = FileReader::Read(&h, r, sizeof h) == static_cast<int32_t>(sizeof h) && h.magic == kRailFileMagic;
    // Counts beyond the record's lists, an empty rail, or links outside the network are refused.
    ok = ok && h.firstCount >= 0 && h.firstCount <= kRailMaxLinks && h.linkCount > 0 && h.linkCount <= kRailMaxLinks;
    if (ok) {
        std::strcpy(rail->path, path);
        rail->firstCount = static_cast<int16_t>(h.firstCount);
        rail->linkCount = static_cast<int16_t>(h.linkCount);
        const int32_t firstBytes = h.firstCount * 2, linkBytes = h.linkCount * 2;
        ok = (firstBytes == 0 || FileReader::Read(rail->firstList, r, firstBytes) == firstBytes) &&
             FileReader::Read(rail->links, r, linkBytes) == linkBytes;
    }
    FileReader::Close(r);
    if (!ok) return false;
    const int32_t n = rail->linkCount;
    for (int32_t k = 0; k < n; ++k)
        if (rail->links[k] < 0 || rail->links[k] >= net.linkCount) return false;

    // Frees the curves of an earlier load into the same record, so segments must be null or owned
    // on entry.
    delete[] rail->segments;
    rail->segments = new (std::nothrow) RailSegment[n + 1];
    if (!rail->segments) return false;
    float total = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        const RoadLink& link = net.links[rail->links[k]];
        RailSegment& seg = rail->segments[k];
        // The curve is a copy, so reversing it for a link driven backwards leaves the road network
        // untouched.
        seg.curve = net.segments[link.segment].curve;
        if (link.reversed) HermiteReverse(seg.curve, seg.curve);
        seg.length = RailSegmentLength(seg.curve, kRailLengthSamples);
        // Running sum of the lengths: 100, 50 and 80 give starts 0, 100 and 150, and a total of
        // 230.
        seg.startDistance = total;
        total += seg.length;
    }
    rail->totalLength = total;
    rail->closed = net.links[rail->links[0]].fromNode == net.links[rail->links[n - 1]].toNode ? 1 : 0;
    RailSegment& last = rail->segments[n];
    // The extra segment gives parameter linkCount a curve to stand on: the first one again on a
    // loop, else a straight run-on. With both tangents equal to the chord, that run-on has
    // constant speed.
    if (rail->closed) {
        last = rail->segments[0];
    } else {
        const HermiteSegment& prev = rail->segments[n - 1].curve;
        last.curve.p0 = prev.p1;
        last.curve.t0 = prev.t1;
        last.curve.t1 = prev.t1;
        last.curve.p1 = prev.p1 + prev.t1;
        last.length = RailSegmentLength(last.curve, kRailLengthSamples);
    }
    last.startDistance = total;
    rail->paramRange = rail->closed ? static_cast<float>(n) : static_cast<float>(n) - 0.001f;
    return true;
}

// The mean of the speed over t approximates the arc length. Nine samples fall at 0, 1/9 up to 8/9;
// t = 1 is left out.
float RailSegmentLength(const HermiteSegment& seg, int32_t samples) {
    if (samples <= 0) return 0.0f;
    float sum = 0.0f;
    for (int32_t k = 0; k < samples; ++k) {
        Vec3 d;
        HermiteTangent(seg, static_cast<float>(k) / static_cast<float>(samples), d);
        sum += Length(d);
    }
    return sum / static_cast<float>(samples);
}

float ClampRailParameter(const Rail* rail, float u) {
    if (!(u >= 0.0f)) return 0.0f;  // negative or NaN
    // The top value linkCount is allowed because it selects the extra segment; a null rail leaves
    // only 0.
    const float top = rail ? static_cast<float>(rail->linkCount) : 0.0f;
    return u > top ? top : u;
}

// Steps along the rail by the distance still missing, measures the straight line back to the start
// point and corrects by the difference. If the iterations run out, the last point reached is the
// result.
float AdvanceOnRail(const Rail* rail, float u, float d) {
    if (d == 0.0f) return u;
    if (!rail || !rail->segments || rail->linkCount <= 0) return u;
    const int32_t n = rail->linkCount;
    const RailSegment* segs = rail->segments;
    const float total = rail->totalLength;
    // A parameter from outside (a list file's start value, a script) must select an existing segment.
    u = ClampRailParameter(rail, u);

    const int32_t i0 = static_cast<int32_t>(FloorF(u));
    const float t0 = u - static_cast<float>(i0);
    // Rail distance is taken as linear in t within a segment; the conversion back to t below
    // relies on the same rule.
    const float s0 = segs[i0].startDistance + segs[i0].length * t0;
    Vec3 x0;
    HermitePosition(segs[i0].curve, t0, x0);
    const float dist = std::fabs(d);
    const float sign = d < 0.0f ? -1.0f : 1.0f;

    int32_t i = i0;
    float t = t0, s = s0, f = 1.0f, r = dist, prevChord = 0.0f;
    for (int iter = 0; iter < kAdvanceIterations; ++iter) {
        Vec3 tangent;
        HermiteTangent(segs[i].curve, t, tangent);
        const float speed = std::fmax(Length(tangent), 1e-8f);
        // Dividing by the speed turns the missing distance into a step of t, and the segment
        // length turns that into rail distance: length 100, speed 125 and r = 10 move s by 8.
        s = s + segs[i].length / speed * f * r * sign;
        if (rail->closed) {
            // Wraps by one lap at most: with a total of 230, s = 235 becomes 5.
            if (s >= total) s -= total;
            if (s < 0.0f) s += total;
        } else {
            if (s >= total - kOpenEndMargin) s = total - kOpenEndMargin;
            // Tested last, so on a rail shorter than both margins together the start margin wins.
            if (s < kOpenEndMargin) s = kOpenEndMargin;
        }
        while (i > 0 && s < segs[i].startDistance) --i;
        while (i < n - 1 && s >= segs[i].startDistance + segs[i].length) ++i;
        t = segs[i].length > 0.0f ? (s - segs[i].startDistance) / segs[i].length : 0.0f;
        Vec3 x;
        HermitePosition(segs[i].curve, t, x);
        float chord = Length(x - x0);
        // The point has stopped moving, as when an open rail's end holds it, so further steps gain
        // nothing.
        if (std::fabs(chord - prevChord) < 0.000001f) break;
        // Negative after an overshoot, which makes the next step run back: for a distance of 10, a
        // chord of 12 gives -2, while 18 gives -8, beyond the -7.07 limit, and restarts.
        r = dist - chord;
        if (std::fabs(r) < 0.0001f) break;
        if (r < -0.707f * dist) {
            // Overshot by far: start again from the beginning with half the stride.
            i = i0;
            t = t0;
            s = s0;
            r = dist;
            chord = 0.0f;
            f *= 0.5f;
        } else {
            // After a restart the stride recovers from a half through 0.75 to full.
            f = std::fmin(f + 0.25f, 1.0f);
        }
        prevChord = chord;
    }
    const float result = static_cast<float>(i) + t;
    // NaN from a degenerate rail must not reach the next call's segment index.
    return result >= 0.0f ? result : 0.0f;
}

// Pointers obtained from FindRail or gRails are invalid afterwards.
void FreeRails() {
    for (int32_t i = 0; i < gRailCount; ++i) {
        // Rail has no destructor, so its curve array is released separately.
        delete[] gRails[i]->segments;
        delete gRails[i];
        gRails[i] = nullptr;
    }
    gRailCount = 0;
}

// Replaces the contents of out. Two first entries and three links give 16 + 4 + 6 = 26 bytes.
// Sizes are not checked here, but LoadRail refuses an empty link list or more than 256 entries in
// either.
void EncodeRailFile(const std::vector<int16_t>& firstList, const std::vector<int16_t>& links,
                    std::vector<uint8_t>& out) {
    RailFileHeader h{kRailFileMagic, static_cast<int32_t>(firstList.size()), static_cast<int32_t>(links.size()), 0};
    out.clear();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), p, p + sizeof h);
    p = reinterpret_cast<const uint8_t*>(firstList.data());
    out.insert(out.end(), p, p + firstList.size() * sizeof(int16_t));
    p = reinterpret_cast<const uint8_t*>(links.data());
    out.insert(out.end(), p, p + links.size() * sizeof(int16_t));
}

// Adds to the end of text; railName is relative to the variant's Tracks folder, which the loader
// puts in front.
void AppendRailListTrack(std::string& text, const char* railName) {
    text += kRailListTrackKey;
    text += ' ';
    text += railName;
    text += "\r\n";
}
