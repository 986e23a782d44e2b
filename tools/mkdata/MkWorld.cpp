// The demo scenario's roads: a small town network (two loops sharing a T-junction and a crossing,
// with a dead end), one waypoint route round the town and one closed rail on the outer ring.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MkData.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

constexpr const char* kDemoScenarioFolder = "Scenarios\\DemoTown\\V1";
constexpr const char* kDemoRailName = "Ring.rail";
constexpr float kRoadHalfWidth = 60.0f;

struct Road {
    int a, b;
    Vec3 bend;  // added to both tangents; zero for a straight road
};

RoadSegment MakeSegment(int a, int b, const Vec3& pa, const Vec3& pb, const Vec3& bend) {
    RoadSegment s;
    std::memset(&s, 0, sizeof s);
    s.startNode = static_cast<int16_t>(a);
    s.endNode = static_cast<int16_t>(b);
    const Vec3 chord = pb - pa;
    s.curve = {pa, pb, chord + bend, chord - bend};
    s.length = RailSegmentLength(s.curve, 64);
    s.kind = 0;
    s.markerSpeed = 13.888889f;  // 50 km/h through town
    for (int k = 0; k < RoadSegment::kStationCount; ++k) {
        float* st = s.profile + k * RoadSegment::kStationStride;
        st[0] = -kRoadHalfWidth;
        st[1] = -kRoadHalfWidth / 3;
        st[2] = kRoadHalfWidth / 3;
        st[3] = kRoadHalfWidth;
        if (k + 1 < RoadSegment::kStationCount) st[4] = st[5] = 0.0f;
    }
    return s;
}

RoadNetData BuildTownNetwork() {
    //  3 ----- 4 ----- 5        node 4: crossing (3, 5, 1, 6)
    //  |       |       |        node 1: T-junction (0, 2, 4)
    //  0 ----- 1 ----- 2        node 6: dead end north of 4
    //          6 is at (1000, 2000)
    const Vec3 pos[] = {{0, 0, 0},       {1000, 0, 0},    {2000, 0, 0},   {0, 0, 1000},
                        {1000, 5, 1000}, {2000, 0, 1000}, {1000, 10, 2000}};
    const Road roads[] = {{0, 1, {0, 0, 0}},    {1, 2, {0, 0, 0}},      {3, 4, {0, 0, 0}}, {4, 5, {0, 0, 0}},
                          {0, 3, {-300, 0, 0}}, {1, 4, {0, 0, 0}},      {2, 5, {300, 0, 0}},
                          {4, 6, {150, 0, 0}}};
    RoadNetData d;
    for (const Vec3& p : pos) {
        RoadNode n;
        std::memset(&n, 0, sizeof n);
        n.pos = p;
        d.nodes.push_back(n);
    }
    for (const Road& r : roads) d.segments.push_back(MakeSegment(r.a, r.b, pos[r.a], pos[r.b], r.bend));
    for (int s = 0; s < static_cast<int>(d.segments.size()); ++s) {
        const RoadSegment& seg = d.segments[s];
        for (int reversed = 0; reversed < 2; ++reversed) {
            RoadLink l;
            std::memset(&l, 0, sizeof l);
            l.fromNode = reversed ? seg.endNode : seg.startNode;
            l.toNode = reversed ? seg.startNode : seg.endNode;
            l.reversed = static_cast<int16_t>(reversed);
            l.segment = static_cast<int16_t>(s);
            l.width = 30.0f;
            l.cost = seg.length;
            d.links.push_back(l);
        }
    }
    IndexLinksByNode(d);
    return d;
}

int16_t LinkBetween(const RoadNetData& d, int a, int b) {
    for (size_t i = 0; i < d.links.size(); ++i)
        if (d.links[i].fromNode == a && d.links[i].toNode == b) return static_cast<int16_t>(i);
    return -1;
}

bool WriteWorldContent(const std::string& dir) {
    const std::string folder = kDemoScenarioFolder;
    const RoadNetData town = BuildTownNetwork();
    std::vector<uint8_t> bytes;
    EncodeRoadNet(town, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Tracks\\Roads.net", bytes.data(), bytes.size())) return false;

    // The outer ring, counter-clockwise seen from above: a closed rail.
    const int ring[] = {0, 1, 2, 5, 4, 3, 0};
    std::vector<int16_t> railLinks;
    for (size_t k = 0; k + 1 < std::size(ring); ++k) railLinks.push_back(LinkBetween(town, ring[k], ring[k + 1]));
    EncodeRailFile({0}, railLinks, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Tracks\\" + kDemoRailName, bytes.data(), bytes.size())) return false;
    std::string hli = "; animated rail objects\r\n";
    AppendRailListTrack(hli, kDemoRailName);
    std::string trn = "; trains\r\n";
    AppendRailListTrack(trn, kDemoRailName);
    if (!mkdata::WriteText(dir, folder + "\\default.hli", hli)) return false;
    if (!mkdata::WriteText(dir, folder + "\\default.trn", trn)) return false;

    // One route through the town: along the bottom road, up through the crossing, to the dead end.
    RoadNet net;
    if (!net.Assign(town)) return false;
    const Vec3 stops[] = {{100, 0, 0}, {900, 0, 0}, {1000, 2, 500}, {1000, 5, 1100}, {1050, 8, 1800}};
    std::vector<WaypointFilePoint> points;
    for (size_t k = 0; k < std::size(stops); ++k) {
        WaypointFilePoint p;
        std::memset(&p, 0, sizeof p);
        p.value1 = -1;
        p.pos[0] = stops[k].x;
        p.pos[1] = stops[k].y;
        p.pos[2] = stops[k].z;
        const Vec3 ahead = (k + 1 < std::size(stops) ? stops[k + 1] : stops[k]) - (k > 0 ? stops[k - 1] : stops[k]);
        const float yaw = std::atan2(ahead.x, ahead.z);
        const float c = std::cos(yaw), s = std::sin(yaw);
        const float rot[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        std::memcpy(p.orient, rot, sizeof rot);
        p.segment = static_cast<int16_t>(net.FindNearestSegment(&p.t, nullptr, 0, stops[k]));
        points.push_back(p);
    }
    WaypointFileRoute route;
    std::memset(&route, 0, sizeof route);
    std::strncpy(route.name, "Stadtrunde", sizeof route.name - 1);
    route.firstPoint = 0;
    route.pointCount = static_cast<int16_t>(points.size());
    EncodeWaypointFile(kWaypointVersionMax, {route}, points, bytes);
    return mkdata::WriteBytes(dir, folder + "\\DemoTown.wyp", bytes.data(), bytes.size());
}

}  // namespace

MKDATA_WRITER(world, WriteWorldContent);
