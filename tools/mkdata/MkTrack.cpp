// The demo scenario's race tracks on the town roads: track 1 a closed circuit round the outer ring of
// DemoTown (with light sections along its straights, direction arrows before its corners and a kerbed
// traffic island down the middle of its east bend, which the racing line passes on the inside), track
// 2 a point-to-point run from the south-west corner through the crossing to the dead end.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkTownTypes.h"
#include "world/TrackAnalysis.h"
#include "world/TrackFile.h"

namespace {

constexpr const char* kTrackFolder = "Scenarios\\DemoTown\\V1\\Tracks\\";
constexpr float kPointSpacing = 25.0f;
constexpr int16_t kEdgeTenths = 600;     // the town roads are 120 units wide
constexpr int16_t kAiLimitTenths = 450;
constexpr float kLightSide = 65.0f;
constexpr float kArrowSide = 80.0f;
constexpr int32_t kLightsPerSection = 6;

// A piece of town road as the demo network lays it: straight, or bent by a vector added to both tangents.
struct Leg {
    Vec3 from, to, bend;
    bool reversed;  // driven from its end node to its start node
};

std::vector<Leg> CircuitLegs() {
    const Vec3 n0{0, 0, 0}, n1{1000, 0, 0}, n2{2000, 0, 0}, n3{0, 0, 1000}, n4{1000, 5, 1000}, n5{2000, 0, 1000};
    return {{n0, n1, {0, 0, 0}, false},    {n1, n2, {0, 0, 0}, false}, {n2, n5, {300, 0, 0}, false},
            {n4, n5, {0, 0, 0}, true},     {n3, n4, {0, 0, 0}, true},  {n0, n3, {-300, 0, 0}, true}};
}

std::vector<Leg> SprintLegs() {
    const Vec3 n0{0, 0, 0}, n1{1000, 0, 0}, n4{1000, 5, 1000}, n6{1000, 10, 2000};
    return {{n0, n1, {0, 0, 0}, false}, {n1, n4, {0, 0, 0}, false}, {n4, n6, {150, 0, 0}, false}};
}

HermiteSegment Curve(const Leg& leg) {
    const Vec3 chord = leg.to - leg.from;
    const HermiteSegment c{leg.from, leg.to, chord + leg.bend, chord - leg.bend};
    if (!leg.reversed) return c;
    HermiteSegment r;
    HermiteReverse(c, r);
    return r;
}

struct Sample {
    Vec3 position;
    Vec3 tangent;
};

constexpr float kFineStep = 1.0f;
constexpr int kCornerWindow = 45;  // fine steps on each side: the town corners are rounded over ~90 units

// The legs as one fine polyline about kFineStep apart; a loop's last leg ends on its first point,
// which is left out.
std::vector<Vec3> FinePath(const std::vector<Leg>& legs, bool loop) {
    std::vector<Vec3> out;
    for (const Leg& leg : legs) {
        const HermiteSegment c = Curve(leg);
        const int steps = std::max(1, static_cast<int>(Length(leg.to - leg.from) / kFineStep));
        for (int k = 0; k < steps; ++k) {
            Vec3 p;
            HermitePosition(c, static_cast<float>(k) / steps, p);
            out.push_back(p);
        }
    }
    if (!loop) out.push_back(Curve(legs.back()).p1);
    return out;
}

// Where roads meet at a node the road bends at once; a car's line rounds it. A moving average over
// the window does that and keeps the straights and the wide bends where they are. On an open line
// the window shrinks towards the ends, so the ends stay on their nodes.
std::vector<Vec3> RoundCorners(const std::vector<Vec3>& fine, bool loop) {
    const int n = static_cast<int>(fine.size());
    std::vector<Vec3> out(n);
    for (int i = 0; i < n; ++i) {
        const int w = loop ? kCornerWindow : std::min({kCornerWindow, i, n - 1 - i});
        Vec3 sum{0, 0, 0};
        for (int k = -w; k <= w; ++k) sum += fine[((i + k) % n + n) % n];
        out[i] = sum * (1.0f / static_cast<float>(2 * w + 1));
    }
    return out;
}

// Points about kPointSpacing apart along the rounded path; a loop's closing point is added by the caller.
std::vector<Sample> SampleLegs(const std::vector<Leg>& legs, bool loop) {
    const std::vector<Vec3> path = RoundCorners(FinePath(legs, loop), loop);
    const int n = static_cast<int>(path.size());
    std::vector<Sample> out;
    float carried = kPointSpacing;
    for (int i = 0; i < n; ++i) {
        if (i > 0) carried += Length(path[i] - path[i - 1]);
        const bool last = !loop && i == n - 1;
        if (carried + 0.5f * kFineStep < kPointSpacing && !last) continue;
        const Vec3 next = path[loop ? (i + 1) % n : std::min(i + 1, n - 1)];
        const Vec3 prev = path[loop ? (i - 1 + n) % n : std::max(i - 1, 0)];
        out.push_back({path[i], next - prev});
        carried = 0.0f;
    }
    return out;
}

TrackFilePoint MakePoint(const Sample& s, float distance) {
    TrackFilePoint p{};
    p.position[0] = s.position.x;
    p.position[1] = s.position.y;
    p.position[2] = s.position.z;
    p.distance = distance;
    p.lineDistance = distance;
    Mat3 frame;
    Mat3FromDirection(Vec3{s.tangent.x, 0.0f, s.tangent.z}, frame);
    for (int k = 0; k < 9; ++k) p.orientation[k] = frame.m[k];
    p.lowerEdge = -kEdgeTenths;
    p.upperEdge = kEdgeTenths;
    p.roadFlag = 1;
    p.aiLimit = kAiLimitTenths;
    return p;
}

Vec3 PositionOf(const TrackFilePoint& p) { return {p.position[0], p.position[1], p.position[2]}; }
Vec3 SideOf(const TrackFilePoint& p) { return {p.orientation[0], p.orientation[3], p.orientation[6]}; }

// The stored radius of every point from its neighbours two points away.
void StoreRadii(std::vector<TrackFilePoint>& points, bool loop) {
    const int n = static_cast<int>(points.size()) - 1;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const int a = loop ? (i - 2 + n) % n : std::max(i - 2, 0);
        const int c = loop ? (i + 2) % n : std::min(i + 2, n);
        Mat3 frame;
        std::copy(points[i].orientation, points[i].orientation + 9, frame.m);
        points[i].radius = CircleRadiusThroughPoints(PositionOf(points[a]), PositionOf(points[i]),
                                                     PositionOf(points[c]), frame);
    }
}

TrackLineFileDesc BuildLine(const std::vector<Leg>& legs, bool loop) {
    std::vector<Sample> samples = SampleLegs(legs, loop);
    if (loop) {
        // Point N repeats point 0; a last sample just before it would make a stub of a segment.
        if (samples.size() > 2 && Length(samples.back().position - samples.front().position) < 0.5f * kPointSpacing)
            samples.pop_back();
        samples.push_back(samples.front());
    }
    TrackLineFileDesc d;
    d.loop = loop;
    float distance = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i > 0) distance += Length(samples[i].position - samples[i - 1].position);
        d.points.push_back(MakePoint(samples[i], distance));
    }
    if (!loop) {
        // An open line carries one point beyond its end.
        Sample beyond = samples.back();
        const float len = Length(beyond.tangent);
        if (len > 0.0f) beyond.position += beyond.tangent * (kPointSpacing / len);
        d.points.push_back(MakePoint(beyond, distance + kPointSpacing));
    }
    StoreRadii(d.points, loop);
    return d;
}

// Lights along the road edges from point `first`, values rising so that a running channel walks along them.
void AddLightSection(TrackLineFileDesc& d, int first, int end) {
    TrackFileSection s{};
    s.firstPoint = static_cast<uint16_t>(first);
    s.endPoint = static_cast<uint16_t>(end);
    s.firstLight = static_cast<uint16_t>(d.lights.size());
    s.lightCount = kLightsPerSection;
    d.sections.push_back(s);
    for (int k = 0; k < kLightsPerSection; ++k) {
        const TrackFilePoint& p = d.points[first + (end - first) * k / kLightsPerSection];
        TrackLight light{};
        const float side = (k % 2 == 0) ? kLightSide : -kLightSide;
        light.position = PositionOf(p) + SideOf(p) * side;
        std::copy(p.orientation, p.orientation + 9, light.orientation);
        light.value = static_cast<float>(k) / kLightsPerSection;
        light.flags = side > 0 ? 2u : 1u;  // seen from the road
        d.lights.push_back(light);
    }
}

// Arrows at the outer edge of every bend, a little before it, pointing along the track.
std::vector<TrackObjectFileEntry> Arrows(const TrackLineFileDesc& d) {
    std::vector<TrackObjectFileEntry> out;
    const int n = static_cast<int>(d.points.size()) - 1;
    int lastArrow = -1000;
    for (int i = 0; i < n; ++i) {
        const float r = d.points[i].radius;
        if (r == 0.0f || std::fabs(r) > 30.0f || i - lastArrow < 20) continue;
        lastArrow = i;
        const TrackFilePoint& p = d.points[(i - 6 + n) % n];
        TrackObjectFileEntry o;
        o.typeIndex = 0;  // the scenario's "Richtungspf" type
        o.position = PositionOf(p) + SideOf(p) * (r > 0.0f ? -kArrowSide : kArrowSide);
        std::copy(p.orientation, p.orientation + 9, o.orientation);
        Quat q;
        Mat3 m;
        std::copy(p.orientation, p.orientation + 9, m.m);
        QuatFromMat3(m, q);
        o.rotation[0] = q.x;
        o.rotation[1] = q.y;
        o.rotation[2] = q.z;
        o.rotation[3] = q.w;
        out.push_back(o);
    }
    return out;
}

// The east bend's middle, between the junctions at its ends: a central divider with its island.
bool OnEastBend(const TrackFilePoint& p) { return p.position[0] > 2000.0f && p.position[2] > 250.0f && p.position[2] < 750.0f; }

constexpr int kLineRamp = 8;             // points over which the racing line moves across
constexpr float kLineInside = 25.0f;     // the line passes the island this far inside the centre

// Gives the circuit's east bend a central divider, moves the racing line to the inside of the bend
// along it (and gently back on either side), and returns the island pieces, one between every two
// divider points.
std::vector<TrackObjectFileEntry> AddDivider(TrackLineFileDesc& d) {
    const int n = static_cast<int>(d.points.size()) - 1;  // the last point repeats the first
    std::vector<TrackObjectFileEntry> island;
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        if (!OnEastBend(d.points[i])) continue;
        d.points[i].divider = static_cast<int16_t>(mkdata::kDemoIslandHalfWidth * 10.0f);
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) return island;
    // The inside of the bend is towards the town's middle (west, -x).
    const float inside = SideOf(d.points[(first + last) / 2]).x < 0.0f ? 1.0f : -1.0f;
    for (int i = std::max(first - kLineRamp, 0); i <= std::min(last + kLineRamp, n - 1); ++i) {
        const int beyond = i < first ? first - i : i > last ? i - last : 0;
        const float share = 1.0f - static_cast<float>(beyond) / static_cast<float>(kLineRamp);
        d.points[i].lineOffset = inside * kLineInside * (0.5f - 0.5f * std::cos(3.14159265f * share));
    }
    d.points[n].lineOffset = d.points[0].lineOffset;
    for (int i = first; i < last; ++i) {
        const Vec3 a = PositionOf(d.points[i]), b = PositionOf(d.points[i + 1]);
        const float along = Length(b - a);
        Mat3 frame;
        Mat3FromDirection(Vec3{b.x - a.x, 0.0f, b.z - a.z}, frame);
        TrackObjectFileEntry o;
        o.typeIndex = mkdata::kDemoTypeIsland;
        o.position = (a + b) * 0.5f;
        std::copy(frame.m, frame.m + 9, o.orientation);
        Quat q;
        QuatFromMat3(frame, q);
        o.rotation[0] = q.x, o.rotation[1] = q.y, o.rotation[2] = q.z, o.rotation[3] = q.w;
        o.scale = along / mkdata::kDemoIslandLength;
        island.push_back(o);
    }
    return island;
}

bool WriteTrack(const std::string& dir, int number, const TrackLineFileDesc& line,
                const std::vector<TrackObjectFileEntry>& objects) {
    char name[32];
    std::snprintf(name, sizeof name, "DemoTown_%02d", number);
    const std::string base = std::string(kTrackFolder) + name;
    std::vector<uint8_t> bytes;
    EncodeTrackLineFile(line, bytes);
    if (!mkdata::WriteBytes(dir, base + ".trk", bytes.data(), bytes.size())) return false;
    EncodeTrackObjectFile(objects, true, bytes);
    return mkdata::WriteBytes(dir, base + ".tob", bytes.data(), bytes.size());
}

bool WriteTrackContent(const std::string& dir) {
    TrackLineFileDesc circuit = BuildLine(CircuitLegs(), true);
    const int n = static_cast<int>(circuit.points.size()) - 1;
    // Along the south straight, the north straight and past the start.
    AddLightSection(circuit, n / 12, n / 12 + 24);
    AddLightSection(circuit, n / 2 + n / 12, n / 2 + n / 12 + 24);
    AddLightSection(circuit, n - 30, n - 2);
    std::vector<TrackObjectFileEntry> circuitObjects = Arrows(circuit);
    const std::vector<TrackObjectFileEntry> island = AddDivider(circuit);
    circuitObjects.insert(circuitObjects.end(), island.begin(), island.end());
    const TrackLineFileDesc sprint = BuildLine(SprintLegs(), false);
    // Tracks 3 to 5 are the circuit again, for the career's gate, relay and target races.
    return WriteTrack(dir, 1, circuit, circuitObjects) && WriteTrack(dir, 2, sprint, Arrows(sprint)) &&
           WriteTrack(dir, 3, circuit, circuitObjects) && WriteTrack(dir, 4, circuit, circuitObjects) &&
           WriteTrack(dir, 5, circuit, circuitObjects);
}

}  // namespace

MKDATA_WRITER(track, WriteTrackContent);
