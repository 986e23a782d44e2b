// The demo scenario "DemoTown": a small town network of roads (two loops sharing a T-junction and a
// crossing, with a dead end; a main road of three lanes along the bottom and the top, the traffic's
// lanes and junction turns written into the network), one waypoint route round the town and one closed rail on the outer ring;
// and the world around them: terrain that is flat under the town and rises to hills outside it, sky,
// level, shadow and grass files, the quad file with houses, pylons, street lamps, crates, trees, a
// ".trx" bush and a fence, the collision list, a dynamic-object file, a balloon on a path of its own,
// ambient sound and light parameters. The roads are drawn as ribbons of asphalt with white edge lines, a
// dashed centre line and red-and-white kerbs, laid in short pieces over a pavement strip of the
// terrain; a paved square lies between the houses, the rest of the ground is meadow with oaks and
// bushes along the roads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkModelBuilder.h"
#include "MkRails.h"
#include "MkTownTypes.h"
#include "core/MathLib.h"
#include "physics/CollisionModel.h"
#include "scene/Grass.h"
#include "render/Ptx.h"
#include "world/ScenarioMesh.h"
#include "world/MaterialFile.h"
#include "world/MoxFormat.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadLanes.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioBytes.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/Trees.h"
#include "world/scenario/TrxObjects.h"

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
    // The dead end north of the crossing is signed 50 km/h; a marker speed also means that a car is
    // not put back there after a reset (the ring roads of the circuit carry none).
    d.segments.back().markerSpeed = 13.888889f;
    // The main road along the bottom and the top of the town has right of way at its junctions and
    // three lanes: two eastbound along the bottom, two westbound along the top, one the other way.
    std::vector<RoadLaneLayout> lanes(d.segments.size());
    for (int s : {0, 1}) lanes[static_cast<size_t>(s)] = {2, 1};
    for (int s : {2, 3}) lanes[static_cast<size_t>(s)] = {1, 2};
    for (int s : {0, 1, 2, 3}) d.segments[static_cast<size_t>(s)].segClass = 1;
    DeriveRoadLanes(d, lanes, kRoadHalfWidth);
    // Every junction record carries the connector its movement belongs to: the curve a racing line
    // follows from one road into the next where the lanes stop short of the junction.
    WriteRoadConnectors(d);
    for (int s = 0; s < static_cast<int>(d.segments.size()); ++s) {
        const RoadSegment& seg = d.segments[s];
        for (int reversed = 0; reversed < 2; ++reversed) {
            RoadLink l;
            std::memset(&l, 0, sizeof l);
            l.fromNode = reversed ? seg.endNode : seg.startNode;
            l.toNode = reversed ? seg.startNode : seg.endNode;
            l.reversed = static_cast<int16_t>(reversed);
            l.segment = static_cast<int16_t>(s);
            // The route search leaves out links wider than a car (its width, file units): the town's
            // roads take every car from 1.6 m wide.
            l.width = 16.0f;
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

// A route point's orientation (rows side, up, forward) for a car standing on it facing along `ahead`
// on level ground.
void FacingAlong(const Vec3& ahead, float rot[9]) {
    const float yaw = std::atan2(ahead.x, ahead.z);
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float m[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    std::memcpy(rot, m, sizeof m);
}

bool WriteWorldContent(const std::string& dir) {
    const std::string folder = kDemoScenarioFolder;
    RoadNetData town = BuildTownNetwork();
    mkdata::AddDemoRailways(town);
    std::vector<uint8_t> bytes;
    EncodeRoadNet(town, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Tracks\\Roads.net", bytes.data(), bytes.size())) return false;

    // The outer ring, counter-clockwise seen from above: a closed rail.
    const int ring[] = {0, 1, 2, 5, 4, 3, 0};
    std::vector<int16_t> railLinks;
    for (size_t k = 0; k + 1 < std::size(ring); ++k) railLinks.push_back(LinkBetween(town, ring[k], ring[k + 1]));
    EncodeRailFile({0}, railLinks, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Tracks\\" + kDemoRailName, bytes.data(), bytes.size())) return false;
    if (!mkdata::WriteDemoRailLists(dir, folder, town)) return false;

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
        FacingAlong(ahead, p.orient);
        p.segment = static_cast<int16_t>(net.FindNearestSegment(&p.t, nullptr, 0, stops[k]));
        points.push_back(p);
    }
    WaypointFileRoute route;
    std::memset(&route, 0, sizeof route);
    std::strncpy(route.name, "Stadtrunde", sizeof route.name - 1);
    route.firstPoint = 0;
    route.pointCount = static_cast<int16_t>(points.size());
    // Route 2, the checkpoint run of the missions: once round the circuit from the start straight, on
    // the middle of its legs and bends, ending on the start straight.
    const Vec3 checkpoints[] = {{250, 0, 0},    {1500, 0, 0}, {2075, 0, 500},
                                {1000, 5, 1000}, {-75, 0, 500}, {650, 0, 0}};
    static_assert(std::size(checkpoints) == mkdata::kDemoCheckpointRunPoints);
    WaypointFileRoute run;
    std::memset(&run, 0, sizeof run);
    std::strncpy(run.name, "Checkpoints", sizeof run.name - 1);
    run.firstPoint = static_cast<int16_t>(points.size());
    run.pointCount = static_cast<int16_t>(std::size(checkpoints));
    for (size_t k = 0; k < std::size(checkpoints); ++k) {
        const Vec3& c = checkpoints[k];
        WaypointFilePoint p;
        std::memset(&p, 0, sizeof p);
        p.value1 = -1;
        p.pos[0] = c.x, p.pos[1] = c.y, p.pos[2] = c.z;
        FacingAlong(k + 1 < std::size(checkpoints) ? checkpoints[k + 1] - c : c - checkpoints[k - 1], p.orient);
        p.segment = static_cast<int16_t>(net.FindNearestSegment(&p.t, nullptr, 0, c));
        points.push_back(p);
    }
    // Routes 3 to 6, the career's start locations (data-set table 113): the market square on the
    // bottom road, the station and the harbour on the top road, and the fountain, a collectable, further
    // east on the bottom road. A car starting there stands on the first point, facing the second.
    struct Place {
        const char* name;
        Vec3 at, towards;
    };
    const Place places[] = {{"Marktplatz", {500, 0, 0}, {700, 0, 0}},
                            {"Bahnhof", {1500, 2.5f, 1000}, {1700, 1.5f, 1000}},
                            {"Hafen", {500, 2.5f, 1000}, {300, 1.5f, 1000}},
                            {"Brunnen", {1600, 0, 0}, {1800, 0, 0}}};
    std::vector<WaypointFileRoute> routes = {route, run};
    for (const Place& place : places) {
        WaypointFileRoute r;
        std::memset(&r, 0, sizeof r);
        std::strncpy(r.name, place.name, sizeof r.name - 1);
        r.firstPoint = static_cast<int16_t>(points.size());
        r.pointCount = 2;
        float rot[9];
        FacingAlong(place.towards - place.at, rot);
        for (const Vec3& at : {place.at, place.towards}) {
            WaypointFilePoint p;
            std::memset(&p, 0, sizeof p);
            p.value1 = -1;
            p.pos[0] = at.x, p.pos[1] = at.y, p.pos[2] = at.z;
            std::memcpy(p.orient, rot, sizeof rot);
            p.segment = static_cast<int16_t>(net.FindNearestSegment(&p.t, nullptr, 0, at));
            points.push_back(p);
        }
        routes.push_back(r);
    }
    EncodeWaypointFile(kWaypointVersionMax, routes, points, bytes);
    return mkdata::WriteBytes(dir, folder + "\\DemoTown.wyp", bytes.data(), bytes.size());
}

// ---- the world around the roads ----------------------------------------------------------------

constexpr int32_t kGridCells = 8;           // 8 x 8 cells of 1024 units around the origin
constexpr int32_t kTerrainSteps = 64;       // quads per side
constexpr float kTerrainStep = 128.0f;
constexpr float kTownMin = -500.0f, kTownMax = 2500.0f;  // the flat town square
constexpr float kHillRamp = 900.0f;
constexpr float kHillHeight = 420.0f;
constexpr int32_t kSurfaceGrass = 0, kSurfaceAsphalt = 1, kSurfaceGravel = 2;

// Types in this order: the MOX types first, so that their model slots follow the type order in an
// empty model table (the path-scenery file names its balloon by slot).
enum DemoType : int16_t {
    kArrow, kHouse, kPylon, kLampPost, kCrate, kFence, kBalloon, kOak, kBush, kWoodCrate, kBarrier, kBarrierPost, kIsland,
    kTypeCount
};
static_assert(kIsland == mkdata::kDemoTypeIsland, "the track writer places the island by this index");
const char* const kTypeNames[kTypeCount] = {"Richtungspf", "Haus", "Pylon", "Laterne", "Kiste", "zusZaun", "Ballon",
                                            "T_Eiche", "X_Busch", "Holzkiste", "Schranke", "Schrankenpfosten", "Insel"};

// The level crossing's barriers: a striped boom that turns about its pivot (the model's origin, on top
// of its post), lowered as placed; the level script raises and lowers them by name.
constexpr float kBarrierLength = 72.0f;
constexpr float kBarrierPivotHeight = 11.0f;

// A traffic cone of 75 cm: a car's nose meets it before its sill rides over it.
const Vec3 kPylonSize{4.4f, 7.5f, 4.4f};

// What a car does to a placed object: pylons and the wooden crates by the east road are knocked over
// (kick groups 2 and 1), the rest stands solid (the small merged crates by the garage too).
int16_t KickModeOf(int32_t type) {
    switch (type) {
        case kPylon: return 2;
        case kWoodCrate: return 1;
        case kIsland: return kKickIgnored;  // a low kerbed island: wheels ride over its kerbs
        default: return kKickSolid;
    }
}
constexpr int16_t kBalloonSlot = kBalloon;

float Smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Height of the ground (file units): the town follows its roads (a low rise towards the dead end in
// the north), the land outside rolls up into hills.
float GroundHeight(float x, float z) {
    const float dx = std::max({kTownMin - x, x - kTownMax, 0.0f});
    const float dz = std::max({kTownMin - z, z - kTownMax, 0.0f});
    const float outside = Smooth(std::sqrt(dx * dx + dz * dz) / kHillRamp);
    const float rise = 10.0f * Smooth((z - 800.0f) / 1200.0f) * Smooth(1.0f - std::fabs(x - 1000.0f) / 700.0f);
    const float hills = kHillHeight * (0.55f + 0.45f * std::sin(x * 0.0011f) * std::cos(z * 0.0009f));
    return rise * (1.0f - outside) + hills * outside;
}

Vec3 GroundNormal(float x, float z) {
    const float e = 8.0f;
    const Vec3 n{GroundHeight(x - e, z) - GroundHeight(x + e, z), 2 * e, GroundHeight(x, z - e) - GroundHeight(x, z + e)};
    return n * (1.0f / Length(n));
}

// The centre lines of the town roads as fine polylines (the network's Hermite curves).
struct RoadLine {
    std::vector<Vec3> points;
    int a, b;
};

const std::vector<RoadLine>& RoadLines() {
    static const std::vector<RoadLine> lines = [] {
        std::vector<RoadLine> out;
        const RoadNetData net = BuildTownNetwork();
        for (const RoadSegment& seg : net.segments) {
            RoadLine l;
            l.a = seg.startNode, l.b = seg.endNode;
            const HermiteSegment& h = seg.curve;
            const int steps = std::max(8, static_cast<int>(seg.length / 10.0f));
            for (int k = 0; k <= steps; ++k) {
                Vec3 p;
                HermitePosition(h, static_cast<float>(k) / steps, p);
                l.points.push_back(p);
            }
            out.push_back(std::move(l));
        }
        return out;
    }();
    return lines;
}

float DistanceToSegment2D(float x, float z, const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((x - a.x) * dx + (z - a.z) * dz) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float px = a.x + dx * t - x, pz = a.z + dz * t - z;
    return std::sqrt(px * px + pz * pz);
}

float RoadDistance(float x, float z) {
    float best = 1e30f;
    for (const RoadLine& l : RoadLines())
        for (size_t k = 0; k + 1 < l.points.size(); ++k) best = std::min(best, DistanceToSegment2D(x, z, l.points[k], l.points[k + 1]));
    return best;
}

bool NearRoad(float x, float z, float within) { return RoadDistance(x, z) < within; }

// The paved town square between the houses of the south-west block.
bool OnSquare(float x, float z) { return x > 256.0f && x < 768.0f && z > 384.0f && z < 640.0f; }

// ---- the road surface: ribbons over the terrain -------------------------------------------------

constexpr float kRibbonLift = 0.4f;     // above the terrain, below the junction plates
constexpr float kJunctionLift = 0.7f;
constexpr float kPieceLength = 250.0f;  // a ribbon piece stays within a cell's reach
constexpr float kMarkRepeat = 120.0f;   // one texture repeat along the road (a dash and a gap)

struct RoadPiece {
    std::string name;
    Vec3 centre;
    std::vector<Vec3> line;  // centre line, world coordinates
    bool junction;           // a round plate over a node instead of a ribbon
};

const std::vector<RoadPiece>& RoadPieces() {
    static const std::vector<RoadPiece> pieces = [] {
        std::vector<RoadPiece> out;
        for (const RoadLine& l : RoadLines()) {
            size_t start = 0;
            float run = 0.0f;
            for (size_t k = 1; k < l.points.size(); ++k) {
                run += Length(l.points[k] - l.points[k - 1]);
                if (run < kPieceLength && k + 1 < l.points.size()) continue;
                RoadPiece p;
                p.line.assign(l.points.begin() + static_cast<long>(start), l.points.begin() + static_cast<long>(k) + 1);
                p.centre = p.line[p.line.size() / 2];
                p.centre.y = GroundHeight(p.centre.x, p.centre.z);
                p.junction = false;
                out.push_back(std::move(p));
                start = k;
                run = 0.0f;
            }
        }
        const RoadNetData net = BuildTownNetwork();
        for (const RoadNode& n : net.nodes)
            out.push_back({"", {n.pos.x, GroundHeight(n.pos.x, n.pos.z), n.pos.z}, {n.pos}, true});
        for (size_t i = 0; i < out.size(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Strasse%02zu", i);
            out[i].name = name;
        }
        return out;
    }();
    return pieces;
}

// Asphalt across u (kerbs at both edges, white edge lines, a dashed centre line), one dash along v.
mkmodels::Picture RoadPicture(uint32_t n) {
    mkmodels::Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const uint32_t grain = (x * 2654435761u + y * 40503u) >> 29;
            uint32_t c = mkmodels::Shade(0xFF46484Cu, 0.9f + 0.04f * static_cast<float>(grain));
            const float edge = std::min(u, 1.0f - u);
            if (edge < 0.06f) c = (static_cast<int>(v * 4.0f) & 1) ? 0xFFF0F0F0u : 0xFFC02020u;   // kerb
            else if (edge > 0.085f && edge < 0.11f) c = 0xFFE8E8E8u;                              // edge line
            else if (std::fabs(u - 0.5f) < 0.018f && v < 0.5f) c = 0xFFE8E8E8u;                   // centre dash
            px[y * n + x] = c;
        }
    return px;
}

// A tree's crown on a leaf card: a round, ragged clump of leaves, lighter at the top, clear outside.
mkmodels::Picture CrownPicture(uint32_t n) {
    mkmodels::Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n - 0.5f, v = (y + 0.5f) / n - 0.5f;
            const float angle = std::atan2(v, u);
            const float ragged = 0.44f + 0.04f * std::sin(angle * 7.0f) + 0.02f * std::sin(angle * 13.0f + 1.0f);
            const uint32_t grain = (x * 2654435761u + y * 2246822519u) >> 28;
            if (std::sqrt(u * u + v * v) > ragged) {
                px[y * n + x] = 0x00000000u;
                continue;
            }
            const float light = 0.75f + 0.35f * (0.5f + v) + 0.05f * static_cast<float>(grain % 4);  // v grows downwards in the picture
            px[y * n + x] = mkmodels::Shade(0xFF3C7A2Au, std::min(light, 1.3f));
        }
    return px;
}

mkmodels::Picture PavingPicture(uint32_t n) {
    mkmodels::Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const bool joint = (x % 4) == 0 || ((y + (x / 4 % 2) * 2) % 4) == 0;
            const uint32_t grain = (x * 2654435761u + y * 97u) >> 29;
            px[y * n + x] = joint ? 0xFF7A7670u : mkmodels::Shade(0xFFB4ACA0u, 0.92f + 0.02f * static_cast<float>(grain));
        }
    return px;
}

bool WriteRoadModel(const std::string& dir, const std::string& path, const RoadPiece& piece) {
    mkmodels::ModelBuilder b;
    const Vec3 up{0, 1, 0};
    if (piece.junction) {
        const int32_t m = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "Asphalt.tga"});
        b.BeginPart(m);
        const int sides = 24;
        const float r = kRoadHalfWidth * 1.08f;
        const uint32_t centre = b.Vertex({0, kJunctionLift, 0}, up, 0.5f, 0.5f);
        std::vector<uint32_t> ring;
        for (int i = 0; i < sides; ++i) {
            const float a = 2 * mkmodels::kPi * i / sides;
            ring.push_back(b.Vertex({r * std::cos(a), kJunctionLift, r * std::sin(a)}, up, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        }
        for (int i = 0; i < sides; ++i) b.Triangle(centre, ring[i], ring[(i + 1) % sides], up);
        b.EndPart();
    } else {
        const int32_t m = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "Strasse.tga"});
        b.BeginPart(m);
        float along = 0.0f;
        std::vector<uint32_t> left, right;
        for (size_t k = 0; k < piece.line.size(); ++k) {
            const Vec3 a = piece.line[k > 0 ? k - 1 : k], c = piece.line[k + 1 < piece.line.size() ? k + 1 : k];
            Vec3 dir = c - a;
            dir.y = 0;
            dir = dir * (1.0f / std::max(Length(dir), 1e-3f));
            const Vec3 side{dir.z, 0, -dir.x};
            if (k > 0) along += Length(piece.line[k] - piece.line[k - 1]);
            const Vec3 p = piece.line[k] - piece.centre;
            for (int s = 0; s < 2; ++s) {
                const float off = s ? kRoadHalfWidth : -kRoadHalfWidth;
                const float wx = piece.line[k].x + side.x * off, wz = piece.line[k].z + side.z * off;
                const Vec3 at{p.x + side.x * off, GroundHeight(wx, wz) - piece.centre.y + kRibbonLift, p.z + side.z * off};
                (s ? right : left).push_back(b.Vertex(at, up, s ? 1.0f : 0.0f, along / kMarkRepeat));
            }
        }
        for (size_t k = 0; k + 1 < left.size(); ++k) {
            b.Triangle(left[k], right[k], right[k + 1], up);
            b.Triangle(left[k], right[k + 1], left[k + 1], up);
        }
        b.EndPart();
    }
    b.AddNode("Road", 0, 1, {0, 0, 0});
    return b.Write(dir, path);
}

bool WritePtx(const std::string& dir, const std::string& path, uint32_t base, uint32_t speckle) {
    constexpr uint32_t n = 32;
    std::vector<uint32_t> px(n * n);
    for (uint32_t i = 0; i < n * n; ++i) px[i] = ((i * 2654435761u) >> 28) < 3 ? speckle : base;
    const std::string file = BuildPtxFromArgb(n, n, px, 0);
    return mkdata::WriteBytes(dir, path, file.data(), file.size());
}

// A one-material box model (untextured) with its material file.
bool WriteBoxModel(const std::string& dir, const std::string& path, Vec3 size, float lift, int32_t colour) {
    mkmodels::ModelBuilder b;
    b.BeginPart(b.AddMaterial({colour, 0, kBlendOpaque, 0, "", 0, 0x404040}));
    b.Box({0, lift, 0}, size);
    b.EndPart();
    b.AddNode("Box", 0, 1, {0, 0, 0});
    return b.Write(dir, path);
}

// A level-crossing boom along -x from its pivot, red and white, with a counterweight behind the pivot.
bool WriteBarrierModel(const std::string& dir, const std::string& path) {
    mkmodels::ModelBuilder b;
    const int32_t red = b.AddMaterial({0xD02020, 0, kBlendOpaque, 0, "", 0, 0x404040});
    const int32_t white = b.AddMaterial({0xF0F0F0, 0, kBlendOpaque, 0, "", 0, 0x404040});
    const int32_t grey = b.AddMaterial({0x505458, 0, kBlendOpaque, 0, "", 0, 0x404040});
    constexpr int kStripes = 7;
    const float stripe = kBarrierLength / kStripes;
    for (int i = 0; i < kStripes; ++i) {
        b.BeginPart(i % 2 ? white : red);
        b.Box({-stripe * (static_cast<float>(i) + 0.5f), 0, 0}, {stripe, 3, 3});
        b.EndPart();
    }
    b.BeginPart(grey);
    b.Box({6, 0, 0}, {12, 5, 5});
    b.EndPart();
    b.AddNode("Box", 0, kStripes + 1, {0, 0, 0});
    return b.Write(dir, path);
}

// A piece of traffic island along z: a raised grey top between red-and-white kerbs, a white line
// round its foot.
bool WriteIslandModel(const std::string& dir, const std::string& path) {
    mkmodels::ModelBuilder b;
    const int32_t grey = b.AddMaterial({0x8E908C, 0, kBlendOpaque, 0, "", 0, 0x202020});
    const int32_t red = b.AddMaterial({0xC02020, 0, kBlendOpaque, 0, "", 0, 0x303030});
    const int32_t white = b.AddMaterial({0xF0F0F0, 0, kBlendOpaque, 0, "", 0, 0x303030});
    constexpr float kHeight = 1.5f, kKerb = 1.2f;
    const float w = mkdata::kDemoIslandHalfWidth, l = mkdata::kDemoIslandLength;
    b.BeginPart(grey);
    b.Box({0, kHeight * 0.5f, 0}, {2 * (w - kKerb), kHeight, l});
    b.EndPart();
    constexpr int kStripes = 5;
    for (int colour = 0; colour < 2; ++colour) {
        b.BeginPart(colour ? white : red);
        for (int i = colour; i < kStripes; i += 2)
            for (float side : {-1.0f, 1.0f})
                b.Box({side * (w - kKerb * 0.5f), kHeight * 0.6f, -0.5f * l + l * (static_cast<float>(i) + 0.5f) / kStripes},
                      {kKerb, kHeight * 1.2f, l / kStripes});
        b.EndPart();
    }
    b.BeginPart(white);
    for (float side : {-1.0f, 1.0f}) b.Box({side * (w + 1.0f), 0.05f, 0}, {0.8f, 0.1f, l});
    b.EndPart();
    b.AddNode("Island", 0, 4, {0, 0, 0});
    return b.Write(dir, path);
}

// A town house inside the 60 x 45 x 40 box of its hull: plastered walls, a gable roof of red tiles,
// a door and windows on both long sides, a chimney.
bool WriteHouseModel(const std::string& dir, const std::string& path, int32_t wallColour) {
    mkmodels::ModelBuilder b;
    b.BeginPart(b.AddMaterial({wallColour, 0, kBlendOpaque, 0, "", 0, 0x202020}));
    b.Box({0, 15, 0}, {60, 30, 40});
    b.Face({{-30, 30, -20}, {-30, 30, 20}, {-30, 45, 0}}, {-1, 0, 0});
    b.Face({{30, 30, -20}, {30, 30, 20}, {30, 45, 0}}, {1, 0, 0});
    b.EndPart();
    b.BeginPart(b.AddMaterial({0xA8402C, 0, kBlendOpaque, 0, "", 0, 0x303030}));
    b.Face({{-32, 29, -22}, {32, 29, -22}, {32, 45.5f, 0}, {-32, 45.5f, 0}}, {0, 0.8f, -0.6f});
    b.Face({{-32, 29, 22}, {32, 29, 22}, {32, 45.5f, 0}, {-32, 45.5f, 0}}, {0, 0.8f, 0.6f});
    b.Box({15, 43, 8}, {5, 12, 5});
    b.EndPart();
    b.BeginPart(b.AddMaterial({0x5A3418}));
    b.Face({{-4, 0, 20.1f}, {4, 0, 20.1f}, {4, 18, 20.1f}, {-4, 18, 20.1f}}, {0, 0, 1});
    b.EndPart();
    b.BeginPart(b.AddMaterial({0x304860, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF}));
    for (float z : {20.1f, -20.1f})
        for (float x : {-20.0f, -12.0f, 12.0f, 20.0f})
            b.Face({{x - 3, 12, z}, {x + 3, 12, z}, {x + 3, 21, z}, {x - 3, 21, z}}, {0, 0, z > 0 ? 1.0f : -1.0f});
    b.EndPart();
    b.AddNode("House", 0, 4, {0, 0, 0});
    return b.Write(dir, path);
}

// A wooden crate: the merged small objects take their look from the first texture.
bool WriteCrateModel(const std::string& dir, const std::string& path) {
    mkmodels::ModelBuilder b;
    b.BeginPart(b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "Kiste.tga"}));
    b.Box({0, 5, 0}, {10, 10, 10});
    b.EndPart();
    b.AddNode("Crate", 0, 1, {0, 0, 0});
    mkmodels::Picture px(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const bool gap = y % 8 == 0 || x < 2 || x >= 30;
            px[y * 32 + x] = gap ? 0xFF3A2A18u : mkmodels::Shade(0xFFB08850u, 0.85f + 0.15f * std::sin(x * 0.7f + (y / 8) * 2.0f));
        }
    const std::string textures = path.substr(0, path.rfind('\\') + 1) + "Textures\\Kiste.PTX";
    return b.Write(dir, path) && mkmodels::WritePicture(dir, textures, 32, px);
}

// Turns every triangle of a closed mesh so that it faces away from the centre (the front faces wind
// clockwise as seen from outside).
template <typename Vertex>
void WindOutwards(const std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, size_t first, size_t count, Vec3 centre) {
    auto at = [&](uint16_t i) { return Vec3{vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]}; };
    for (size_t t = first; t + 2 < first + count + 1 && t + 2 < indices.size(); t += 3) {
        const Vec3 a = at(indices[t]), b = at(indices[t + 1]), c = at(indices[t + 2]);
        if (Dot(Cross(b - a, c - a), (a + b + c) * (1.0f / 3.0f) - centre) < 0) std::swap(indices[t + 1], indices[t + 2]);
    }
}

// An oak: a trunk box and four crossed leaf cards, the same at every detail level.
TreeFileData MakeOak() {
    TreeFileData t;
    t.barkTexture = "Rinde.tga";
    t.leafTexture = "Laub.tga";
    for (int card = 0; card < 6; ++card) {
        const float a = 0.523599f * static_cast<float>(card);
        const Vec3 across{std::cos(a) * 25.0f, 0, std::sin(a) * 25.0f};
        const Vec3 corners[4] = {across * -1.0f + Vec3{0, 25, 0}, across + Vec3{0, 25, 0}, across + Vec3{0, 75, 0},
                                 across * -1.0f + Vec3{0, 75, 0}};
        for (int k = 0; k < 4; ++k) {
            TreeVertex v{};
            v.position[0] = 0, v.position[1] = 50, v.position[2] = 0;
            v.normal[1] = 1;
            v.u = (k == 1 || k == 2) ? 1.0f : 0.0f, v.v = k >= 2 ? 1.0f : 0.0f;
            t.vertices.push_back(v);
            TreeCorner c{};
            c.offset[0] = corners[k].x, c.offset[1] = corners[k].y - 50.0f, c.offset[2] = corners[k].z;
            c.colour = 0xFFF0FFE8;  // the picture carries the leaf colour
            t.corners.push_back(c);
        }
    }
    const int32_t leafVertices = static_cast<int32_t>(t.vertices.size());
    for (int k = 0; k < 8; ++k) {
        TreeVertex v{};
        v.position[0] = (k & 1) ? 3.0f : -3.0f;
        v.position[1] = (k & 4) ? 40.0f : 0.0f;
        v.position[2] = (k & 2) ? 3.0f : -3.0f;
        v.normal[0] = v.position[0] / 3.0f, v.normal[2] = v.position[2] / 3.0f;
        v.u = (k & 1) ? 1.0f : 0.0f, v.v = (k & 4) ? 1.0f : 0.0f;
        t.vertices.push_back(v);
    }
    // Trunk sides (indices name tree vertices), then the cards (two triangles each).
    const uint16_t b = static_cast<uint16_t>(leafVertices);
    const uint16_t sides[] = {0, 4, 1, 1, 4, 5, 1, 5, 3, 3, 5, 7, 3, 7, 2, 2, 7, 6, 2, 6, 0, 0, 6, 4};
    for (uint16_t i : sides) t.indices.push_back(static_cast<uint16_t>(b + i));
    WindOutwards(t.vertices, t.indices, 0, t.indices.size(), Vec3{0, 20, 0});
    const int32_t cardFirst = static_cast<int32_t>(t.indices.size());
    for (uint16_t card = 0; card < 6; ++card)
        for (uint16_t k : {0, 1, 2, 0, 2, 3}) t.indices.push_back(static_cast<uint16_t>(card * 4 + k));
    for (int32_t level = 0; level < kTreeLevels; ++level) {
        t.trunk[level] = {leafVertices, 8, 0, 8};
        t.leaves[level] = {0, leafVertices, cardFirst, 3, 0};  // 12 indices (two cards) per unit
    }
    return t;
}

// A bush: a low solid box in a crown of leaf cards; levels 1 and 2 share their records.
TrxFileData MakeBush() {
    TrxFileData t;
    t.radius = 30.0f;
    t.centre = {0, 15, 0};
    for (int k = 0; k < 8; ++k) {
        MoxVertex v{};
        v.position[0] = (k & 1) ? 7.0f : -7.0f;
        v.position[1] = (k & 4) ? 9.0f : 0.0f;
        v.position[2] = (k & 2) ? 7.0f : -7.0f;
        v.normal[1] = 1;
        t.solidVertices.push_back(v);
    }
    const uint16_t sides[] = {0, 4, 1, 1, 4, 5, 1, 5, 3, 3, 5, 7, 3, 7, 2, 2, 7, 6, 2, 6, 0, 0, 6, 4, 4, 6, 5, 5, 6, 7};
    t.solidTriangles.assign(std::begin(sides), std::end(sides));
    WindOutwards(t.solidVertices, t.solidTriangles, 0, t.solidTriangles.size(), Vec3{0, 4.5f, 0});
    t.solidParts.push_back({0, 0, 0, 8, 0, 10});
    t.solidLevels.push_back({0, 1, 0, 3});
    // The crown: four leaf cards around the core, each facing outwards from its own centre (which
    // gives each card the normal the crown is lit with).
    const float outward[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : outward)
        for (int k = 0; k < 4; ++k) {
            TrxLeafVertex v{};
            const float s = (k == 1 || k == 2) ? 20.0f : -20.0f;
            v.position[0] = 10.0f * o[0] - s * o[1], v.position[2] = 10.0f * o[1] + s * o[0];
            v.position[1] = k >= 2 ? 35.0f : 5.0f;
            v.u = (k == 1 || k == 2) ? 1.0f : 0.0f, v.v = k >= 2 ? 1.0f : 0.0f;
            v.cardCentre[0] = 10.0f * o[0], v.cardCentre[1] = 20.0f, v.cardCentre[2] = 10.0f * o[1];
            v.colour = 0xFFE0F0D8;  // the picture carries the leaf colour
            t.leafVertices.push_back(v);
        }
    // Each card is wound both ways: culled like every other part, it shows from either side.
    for (uint16_t card = 0; card < 4; ++card)
        for (uint16_t k : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            t.leafTriangles.push_back(static_cast<uint16_t>(card * 4 + k));
    t.leafParts.push_back({1, 0, 0, 16, 0, 16});
    t.leafLevels.push_back({0, 1, 0, 3});
    t.materialIds = {0, 1};  // the dense core, the leaf cards
    return t;
}

struct Placed {
    int16_t type;  // a DemoType, or kTypeCount + the road piece
    float x, z, yaw, scale;
};

std::vector<Placed> DemoPlacements() {
    std::vector<Placed> out;
    // Houses inside the blocks between the roads.
    for (float x : {500.0f, 1500.0f})
        for (float z : {300.0f, 700.0f}) out.push_back({kHouse, x, z, x < 1000.0f ? 0.0f : 1.5708f, 1.0f});
    out.push_back({kHouse, 400, 1500, 0.4f, 1.2f});
    out.push_back({kHouse, 1650, 1550, -0.3f, 1.0f});
    // Pylons beside the start straight, lamps at the junctions.
    for (int i = 0; i < 4; ++i) out.push_back({kPylon, 200.0f + 60.0f * i, -90.0f, 0.0f, 1.0f});
    for (float x : {90.0f, 1090.0f, 1910.0f})
        for (float z : {90.0f, 1090.0f}) out.push_back({kLampPost, x, z, 0.0f, 1.0f});
    // Crates by the road, a fence in the west, trees and bushes outside the town.
    for (int i = 0; i < 3; ++i) out.push_back({kCrate, 2150.0f, 200.0f + 30.0f * i, 0.3f * i, 1.0f});
    // Wooden crates stacked by the east road, to be driven through.
    for (int i = 0; i < 3; ++i) out.push_back({kWoodCrate, 2150.0f, 420.0f + 25.0f * i, 0.2f * i, 1.0f});
    out.push_back({kFence, -250, 500, 1.5708f, 1.0f});
    // The level crossing: a barrier on either side of the road, each closing its own half, before the
    // rails on the side its traffic comes from.
    for (const mkdata::BarrierPlace& b : mkdata::DemoBarriers()) {
        out.push_back({kBarrier, b.pivot.x, b.pivot.z, b.yaw, 1.0f});
        out.push_back({kBarrierPost, b.pivot.x, b.pivot.z, b.yaw, 1.0f});
    }
    for (int i = 0; i < 9; ++i) out.push_back({kOak, -900.0f + 450.0f * i, -900.0f, 0.7f * i, 1.0f + 0.1f * (i % 3)});
    for (int i = 0; i < 6; ++i) out.push_back({kOak, 2900.0f, -600.0f + 600.0f * i, 1.1f * i, 1.0f});
    for (int i = 0; i < 5; ++i) out.push_back({kBush, -700.0f, 200.0f + 400.0f * i, 0.0f, 1.0f});
    // An avenue: oaks and bushes on both sides of every road, clear of the roads, the junctions, the
    // square and the houses.
    auto clear = [&](float x, float z) {
        if (NearRoad(x, z, kRoadHalfWidth + 80.0f) || OnSquare(x, z)) return false;
        for (const Placed& p : out)
            if ((p.type == kHouse || p.type == kLampPost) && std::hypot(p.x - x, p.z - z) < 75.0f) return false;
        return true;
    };
    int n = 0;
    for (const RoadLine& l : RoadLines()) {
        float run = 0.0f;
        for (size_t k = 1; k < l.points.size(); ++k) {
            run += Length(l.points[k] - l.points[k - 1]);
            if (run < 90.0f) continue;
            run = 0.0f;
            Vec3 dir = l.points[k] - l.points[k - 1];
            dir = dir * (1.0f / std::max(Length(dir), 1e-3f));
            for (float side : {-1.0f, 1.0f}) {
                const float off = side * (kRoadHalfWidth + 115.0f);
                const float x = l.points[k].x + dir.z * off, z = l.points[k].z - dir.x * off;
                if (!clear(x, z)) continue;
                ++n;
                if (n % 3 == 0)
                    out.push_back({kBush, x, z, 0.9f * static_cast<float>(n), 0.9f + 0.1f * static_cast<float>(n % 4)});
                else
                    out.push_back({kOak, x, z, 0.9f * static_cast<float>(n), 0.8f + 0.1f * static_cast<float>(n % 5)});
            }
        }
    }
    // Woods on the hills round the town.
    for (int i = 0; i < 60; ++i) {
        const float a = 0.618034f * 6.2831855f * static_cast<float>(i);
        const float r = 2300.0f + 900.0f * static_cast<float>((i * 37) % 11) / 10.0f;
        const float x = 1000.0f + r * std::cos(a), z = 1000.0f + r * std::sin(a);
        if (std::fabs(x) > 3900.0f || std::fabs(z) > 3900.0f || !clear(x, z)) continue;
        out.push_back({kOak, x, z, 1.3f * static_cast<float>(i), 1.0f + 0.15f * static_cast<float>(i % 4)});
    }
    for (size_t i = 0; i < RoadPieces().size(); ++i) {
        const Vec3& c = RoadPieces()[i].centre;
        out.push_back({static_cast<int16_t>(kTypeCount + static_cast<int>(i)), c.x, c.z, 0.0f, 1.0f});
    }
    return out;
}

// Builds the world mesh from the height field, then the terrain and quad files from its tables.
bool WriteTerrainAndQuad(const std::string& dir, const std::string& folder) {
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = kGridCells;
    const int32_t n = kTerrainSteps + 1;
    const float origin = -0.5f * kTerrainStep * kTerrainSteps;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const float x = origin + kTerrainStep * static_cast<float>(i), z = origin + kTerrainStep * static_cast<float>(j);
            d.vertices.push_back({x, GroundHeight(x, z), z});
        }
    d.surfaces.resize(3);
    for (int32_t j = 0; j < kTerrainSteps; ++j)
        for (int32_t i = 0; i < kTerrainSteps; ++i) {
            const int32_t a = i + n * j, b = a + 1, c = a + n, e = c + 1;
            const int32_t quad[6] = {a, c, b, b, c, e};
            const float cx = origin + kTerrainStep * (static_cast<float>(i) + 0.5f);
            const float cz = origin + kTerrainStep * (static_cast<float>(j) + 0.5f);
            // The roads are paved; north-west of the town a gravel verge runs beside them, elsewhere grass.
            int32_t surface = kSurfaceGrass;
            if (NearRoad(cx, cz, kRoadHalfWidth + 40.0f) || OnSquare(cx, cz)) surface = kSurfaceAsphalt;
            else if (cz > 0.0f && cx < 0.0f && NearRoad(cx, cz, kRoadHalfWidth + 40.0f + kTerrainStep)) surface = kSurfaceGravel;
            d.triangles.insert(d.triangles.end(), quad, quad + 6);
            d.triangleSurface.push_back(surface);
            d.triangleSurface.push_back(surface);
        }
    if (!BuildWorldMesh(d)) return false;

    TerrainFileData terrain;
    for (const Vec3& v : d.vertices)
        AppendTerrainVertex(terrain.groups[0], v, GroundNormal(v.x, v.z), v.x / 256.0f, v.z / 256.0f);
    terrain.indices.assign(gTerrainIndices, gTerrainIndices + static_cast<size_t>(gNumTerrainTriangles) * 3);

    QuadFileData q;
    q.version = 0x10000;
    q.gridWidth = q.gridHeight = kGridCells;
    q.textureNames = {"Gras", "Pflaster", "Kies"};  // grass, the paved roads and the gravel verge
    q.triangleCount = gNumTerrainTriangles;
    q.cells.assign(gScenarioCells, gScenarioCells + gNumScenarioCells);
    q.chunks.assign(gQuadChunks, gQuadChunks + gNumQuadChunks);
    q.collisionTable.assign(gCollisionTable, gCollisionTable + gCollisionTableSize);
    q.materials.assign(gTerrainMaterials, gTerrainMaterials + gNumTerrainMaterials);
    for (TerrainMaterial& m : q.materials) m.value = 16;  // the plain terrain shader
    for (int32_t c = 0; c < gNumScenarioCells; ++c) {
        ScenarioCell& cell = q.cells[static_cast<size_t>(c)];
        const float cx = (static_cast<float>(c % kGridCells) - kGridCells / 2 + 0.5f) * kScenarioCellSize;
        const float cz = (static_cast<float>(c / kGridCells) - kGridCells / 2 + 0.5f) * kScenarioCellSize;
        cell.centre = {cx, GroundHeight(cx, cz), cz};
        cell.radius = kScenarioCellSize * 0.75f + kHillHeight;
        cell.firstChunk = -1;
    }
    for (int32_t k = 0; k < gNumQuadChunks; ++k) {
        Vec3 p;
        GetTerrainVertex(0, gTerrainIndices[static_cast<size_t>(gQuadChunks[k].firstTriangle) * 3], p);
        const int32_t c = CellIndexAt(p.x + 1.0f, p.z + 1.0f);
        ScenarioCell& cell = q.cells[static_cast<size_t>(c)];
        if (cell.firstChunk < 0) cell.firstChunk = k;
        ++cell.chunkCount;
    }
    for (ScenarioCell& cell : q.cells)
        if (cell.firstChunk < 0) cell.firstChunk = 0;
    q.surfaces.assign(gSurfaceTypes, gSurfaceTypes + gNumSurfaceTypes);
    std::snprintf(q.surfaces[kSurfaceGrass].name, sizeof q.surfaces[0].name, "Gras");
    q.surfaces[kSurfaceGrass].frontGrip = q.surfaces[kSurfaceGrass].rearGrip = 80;
    q.surfaces[kSurfaceGrass].particleKind = 1;
    // Loose ground throws dust (the surface value), holds the wheels back (the wheel factor) and has
    // its own rolling and sliding sounds (the sound kind: 0 asphalt, 1 grass, 2 gravel).
    q.surfaces[kSurfaceGrass].surfaceValue = 40;
    q.surfaces[kSurfaceGrass].wheelFactor = 15;
    q.surfaces[kSurfaceGrass].byte76 = 1;
    std::snprintf(q.surfaces[kSurfaceAsphalt].name, sizeof q.surfaces[0].name, "Asphalt");
    std::snprintf(q.surfaces[kSurfaceGravel].name, sizeof q.surfaces[0].name, "Kies");
    q.surfaces[kSurfaceGravel].frontGrip = q.surfaces[kSurfaceGravel].rearGrip = 75;
    q.surfaces[kSurfaceGravel].particleKind = 1;
    q.surfaces[kSurfaceGravel].surfaceValue = 70;
    q.surfaces[kSurfaceGravel].wheelFactor = 10;
    q.surfaces[kSurfaceGravel].byte76 = 2;
    std::memcpy(q.surfaceOfMaterial, gSurfaceOfMaterial, sizeof q.surfaceOfMaterial);
    FreeWorldMesh();
    gScenarioGridWidth = gScenarioGridHeight = kGridCells;  // for CellIndexAt below

    for (int32_t t = 0; t < kTypeCount; ++t) {
        ObjectType type{};
        type.model = -1;
        type.kind = t == kOak ? kObjectKindTree : t == kBush ? kObjectKindTrx : t == kCrate ? kObjectKindMerged : 1;
        type.kickMode = KickModeOf(t);
        if (t == kPylon) {
            std::snprintf(type.soundName1, sizeof type.soundName1, "rd_platz");
        }
        q.types.push_back(type);
        q.typeNames.emplace_back(kTypeNames[t]);
    }
    for (const RoadPiece& piece : RoadPieces()) {
        ObjectType type{};
        type.model = -1;
        type.kind = 1;
        type.kickMode = kKickIgnored;  // the car drives on the terrain below the ribbon
        q.types.push_back(type);
        q.typeNames.push_back(piece.name);
    }

    // Placements sorted by cell, each cell naming its run.
    std::vector<Placed> placed = DemoPlacements();
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return CellIndexAt(a.x, a.z) < CellIndexAt(b.x, b.z); });
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        ObjectPlacement o{};
        o.type = p.type;
        o.position = {p.x, GroundHeight(p.x, p.z), p.z};
        if (p.type >= kTypeCount) o.position = RoadPieces()[static_cast<size_t>(p.type - kTypeCount)].centre;
        if (p.type == kBarrier) o.position.y += kBarrierPivotHeight;
        Quat r;
        QuatFromRotationVector(Vec3{0, p.yaw, 0}, r);
        o.rotation[0] = r.x, o.rotation[1] = r.y, o.rotation[2] = r.z, o.rotation[3] = r.w;
        o.scale = p.scale;
        o.opaque = p.type == kCrate ? 1 : 0;
        q.placements.push_back(o);
        ScenarioCell& cell = q.cells[static_cast<size_t>(CellIndexAt(p.x, p.z))];
        if (cell.placementCount == 0) cell.firstPlacement = static_cast<uint16_t>(i);
        ++cell.placementCount;
    }
    // The barriers are named objects: their body data holds their names.
    for (size_t i = 0, n = 0; i < q.placements.size(); ++i) {
        if (q.placements[i].type != kBarrier) continue;
        const std::string name = mkdata::DemoBarriers()[n++ % mkdata::DemoBarriers().size()].name;
        q.bodyLinks.push_back({static_cast<uint16_t>(i), static_cast<int32_t>(q.bodyData.size())});
        q.bodyData.insert(q.bodyData.end(), name.begin(), name.end());
        q.bodyData.push_back(0);
    }
    // A street light on every lamp post, one blinking glow on the dead end.
    for (const ObjectPlacement& o : q.placements) {
        if (o.type != kLampPost) continue;
        LampObject l{};
        l.kind = kLampLight;
        l.colour = 0xFFFFE0A0;
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, o.position.x, o.position.y + 60.0f, o.position.z, 1};
        std::memcpy(l.matrix, m, sizeof m);
        l.position = {m[12], m[13], m[14]};
        q.lamps.push_back(l);
    }
    LampObject glow{};
    glow.kind = kLampBlinkingGlow;
    glow.value1 = 20.0f;
    glow.colour = 0xFFFF4020;
    const float gm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1000, GroundHeight(1000, 2050) + 20.0f, 2050, 1};
    std::memcpy(glow.matrix, gm, sizeof gm);
    glow.position = {gm[12], gm[13], gm[14]};
    q.lamps.push_back(glow);
    std::stable_sort(q.lamps.begin(), q.lamps.end(), [](const LampObject& a, const LampObject& b) {
        return CellIndexAt(a.position.x, a.position.z) < CellIndexAt(b.position.x, b.position.z);
    });
    for (size_t i = 0; i < q.lamps.size(); ++i) {
        ScenarioCell& cell = q.cells[static_cast<size_t>(CellIndexAt(q.lamps[i].position.x, q.lamps[i].position.z))];
        if (cell.lampCount == 0) cell.firstLamp = static_cast<uint16_t>(i);
        ++cell.lampCount;
    }
    AmbientSoundEmitter wind{};
    wind.position = {-1500, GroundHeight(-1500, 1000) + 50.0f, 1000};
    std::snprintf(wind.soundName, sizeof wind.soundName, "fa_wind");
    wind.volume = 80;
    wind.pitch = 100;
    wind.range = 300;
    q.emitters.push_back(wind);
    AmbientSoundEmitter knock = wind;
    knock.position = {2200, GroundHeight(2200, 260) + 10.0f, 260};
    std::snprintf(knock.soundName, sizeof knock.soundName, "rd_platz");
    knock.flags = kEmitterOneShot | kEmitterRandomPitch;
    knock.minDelay = 30;
    knock.maxDelay = 90;
    knock.range = 100;
    q.emitters.push_back(knock);
    gScenarioGridWidth = gScenarioGridHeight = 0;

    std::vector<uint8_t> bytes;
    EncodeTerrainFile(terrain, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\DemoTown.geo", bytes.data(), bytes.size())) return false;
    EncodeQuadFile(q, terrain.dataVersion, bytes);
    return mkdata::WriteBytes(dir, folder + "\\DemoTown.qad", bytes.data(), bytes.size());
}

bool WriteSceneryFiles(const std::string& dir, const std::string& folder) {
    const std::string sky =
        "; DemoTown sky: clear by default, two weather sections\r\n"
        "SkyTex, himmel\r\n"
        "#Section 0\r\n"
        "FogCol, 5B624B\r\nSunCol, FFF4E0\r\nAmbCol, 636D80\r\n"
        "#Section 1 (hazy)\r\n"
        "FogCol, 8A9098\r\nAmbCol, 707888\r\n"
        "#Section 2 (evening)\r\n"
        "SunCol, FFC890\r\nCarShd, A0000000\r\n";
    if (!mkdata::WriteText(dir, folder + "\\DemoTown.sky", sky)) return false;

    LevelFileDesc level;
    level.startPosition = {0, 0, 0};
    level.sunDirection = {0.4f, 0.45f, 0.8f};
    level.secondBlock = true;
    level.sunColour = 0xFFF4E0;
    level.skyColour1 = 0xA8C8F0;
    level.skyColour2 = 0x3060C0;
    level.fogColour = 0x9AA8B8;
    std::vector<uint8_t> bytes;
    EncodeLevelFile(level, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\DemoTown.lvl", bytes.data(), bytes.size())) return false;

    // Shadow height map: straight down from above, the tops of the houses over the town.
    ShadowHeightMapHeader h{};
    h.width = h.height = 64;
    h.u0 = h.v0 = -4096.0f;
    h.du = h.dv = 128.0f;
    h.w0 = 0.0f;
    h.dw = 1.0f;
    const float m[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};  // axis 0 = x, axis 1 = z, depth = -y
    std::memcpy(h.matrix, m, sizeof m);
    std::vector<float> heights(64 * 64);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            const float x = -4096.0f + 128.0f * i, z = -4096.0f + 128.0f * j;
            heights[static_cast<size_t>(j * 64 + i)] = -GroundHeight(x, z);
        }
    EncodeShadowHeightMap(h, heights, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Extra\\ShdwMap.smp", bytes.data(), bytes.size())) return false;
    // Shadow mesh: the ground of the hills as a lattice of 256-unit quads, which the shadow maps take in
    // place of the terrain; the cells of the flat town square cast nothing and stay empty. Its grid plane
    // is the ground plane: x, then z.
    ShadowMeshDesc shadow;
    shadow.gridWidth = shadow.gridHeight = kGridCells;
    shadow.basis = Mat3{{1, 0, 0, 0, 0, 1, 0, 1, 0}};
    std::vector<uint8_t> verts;
    constexpr int32_t kLattice = 4;  // quads along a cell's side
    constexpr float kStep = 1024.0f / kLattice;
    for (int32_t cz = 0; cz < kGridCells; ++cz)
        for (int32_t cx = 0; cx < kGridCells; ++cx) {
            const float x0 = (cx - kGridCells / 2) * 1024.0f, z0 = (cz - kGridCells / 2) * 1024.0f;
            if (x0 >= kTownMin && x0 + 1024.0f <= kTownMax && z0 >= kTownMin && z0 + 1024.0f <= kTownMax) {
                shadow.cells.push_back({0, 0, 0, 0, 0, {x0, z0, x0 + 1024.0f, z0 + 1024.0f}});
                continue;
            }
            const int32_t first = static_cast<int32_t>(verts.size() / kShadowMeshVertexSize);
            const int32_t firstIndex = static_cast<int32_t>(shadow.indices.size());
            for (int32_t j = 0; j <= kLattice; ++j)
                for (int32_t i = 0; i <= kLattice; ++i) {
                    const float x = x0 + kStep * i, z = z0 + kStep * j;
                    AppendValue(verts, Vec3{x, GroundHeight(x, z), z});
                    AppendValue(verts, 1.0f);
                }
            for (int32_t j = 0; j < kLattice; ++j)
                for (int32_t i = 0; i < kLattice; ++i) {
                    const int32_t a = first + j * (kLattice + 1) + i, b = a + 1, c = a + kLattice + 1, d = c + 1;
                    for (int32_t v : {a, c, b, b, c, d}) shadow.indices.push_back(static_cast<uint16_t>(v));
                }
            shadow.cells.push_back({0, first, (kLattice + 1) * (kLattice + 1), firstIndex, 2 * kLattice * kLattice,
                                    {x0, z0, x0 + 1024.0f, z0 + 1024.0f}});
        }
    shadow.vertexBuffers.push_back(verts);
    EncodeShadowMesh(shadow, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Extra\\ShdwMap.shg", bytes.data(), bytes.size())) return false;

    // Grass on the meadows west of the town, the same at every detail level.
    GrassFileDesc grass;
    grass.textures = {"Halme"};
    grass.secondNames = {"Halme_n"};
    // Header values 1 and 2 size the grid of 256-unit grass cells; the records are its cell table.
    grass.value1 = grass.value2 = kGridCells * 4;
    grass.maxInstances = 5000;
    for (int i = 0; i < 400; ++i) {
        const float x = -1400.0f + 37.0f * static_cast<float>(i % 20), z = -200.0f + 53.0f * static_cast<float>(i / 20);
        const uint16_t green = static_cast<uint16_t>((6 << 10) | ((14 + i % 6) << 5) | 4);
        grass.instances.push_back({x, GroundHeight(x, z), z, static_cast<uint8_t>(i % 4), static_cast<uint8_t>(i % 16),
                                   GrassPhase(x, z), 0, green, green});
    }
    grass.records = BuildGrassCellTable(grass.value1, grass.value2, grass.instances);
    EncodeGrassFile(grass, bytes);
    for (int k = 1; k <= 4; ++k)
        if (!mkdata::WriteBytes(dir, folder + "\\DemoTown.ro" + std::to_string(k), bytes.data(), bytes.size())) return false;

    // Textures: ground, grass, tree bark and leaves.
    if (!WritePtx(dir, folder + "\\Textures\\Gras.PTX", 0xFF4C7A32, 0xFF5E8C3C) ||
        !WritePtx(dir, folder + "\\Textures\\Kies.PTX", 0xFF8C806C, 0xFFA89C86) ||
        !mkmodels::WritePicture(dir, folder + "\\Textures\\Pflaster.PTX", 64, PavingPicture(64)) ||
        !WritePtx(dir, folder + "\\Extra\\Halme.PTX", 0xFF5A9A3A, 0xFF78B050) ||
        !WritePtx(dir, folder + "\\Objects\\Textures\\Rinde.PTX", 0xFF5A4030, 0xFF6A5040) ||
        !mkmodels::WritePicture(dir, folder + "\\Objects\\Textures\\Laub.PTX", 64, CrownPicture(64)))
        return false;

    // Object models and their collision hulls.
    const std::string objects = folder + "\\Objects\\";
    if (!WriteBoxModel(dir, objects + "Richtungspf.mox", {20, 10, 2}, 15, 0xF0C020) ||
        !WriteHouseModel(dir, objects + "Haus.mox", 0xE8DCC0) ||
        !WriteBoxModel(dir, objects + "Pylon.mox", kPylonSize, kPylonSize.y * 0.5f, 0xFF6A00) ||
        !WriteBoxModel(dir, objects + "Pylon_kp.mox", kPylonSize, kPylonSize.y * 0.5f, 0xC05000) ||
        !WriteBoxModel(dir, objects + "Laterne.mox", {4, 60, 4}, 30, 0x606468) ||
        !WriteCrateModel(dir, objects + "Kiste.mox") ||
        !WriteCrateModel(dir, objects + "Holzkiste.mox") ||
        !WriteBoxModel(dir, objects + "zusZaun.mox", {100, 10, 2}, 5, 0x9A8060) ||
        !WriteBoxModel(dir, objects + "Ballon.mox", {30, 40, 30}, 20, 0xD03020) ||
        !WriteBarrierModel(dir, objects + "Schranke.mox") || !WriteIslandModel(dir, objects + "Insel.mox") ||
        !WriteBoxModel(dir, objects + "Schrankenpfosten.mox", {6, kBarrierPivotHeight - 1.5f, 6},
                       (kBarrierPivotHeight - 1.5f) * 0.5f, 0x505458))
        return false;
    for (const RoadPiece& piece : RoadPieces())
        if (!WriteRoadModel(dir, objects + piece.name + ".mox", piece)) return false;
    if (!mkmodels::WritePicture(dir, objects + "Textures\\Strasse.PTX", 64, RoadPicture(64)) ||
        !WritePtx(dir, objects + "Textures\\Asphalt.PTX", 0xFF46484C, 0xFF505256))
        return false;
    EncodeTreeFile(MakeOak(), bytes);
    if (!mkdata::WriteBytes(dir, objects + "Eiche.tree", bytes.data(), bytes.size())) return false;
    EncodeTrxFile(MakeBush(), bytes);
    if (!mkdata::WriteBytes(dir, objects + "Busch.trx", bytes.data(), bytes.size())) return false;
    {
        MaterialFileEntry core{}, leaves{};
        InitModelMaterial(core.material, 0, "");
        core.material.diffuse = core.material.ambient = 0x2E5A22;
        InitModelMaterial(leaves.material, 1, "");
        leaves.material.diffuse = leaves.material.ambient = 0xFFFFFF;
        leaves.material.shaderByte = 1;
        leaves.material.blendClass = kBlendAlphaTest;
        leaves.material.texFlags[0] = 0x11;
        std::snprintf(leaves.material.textureNames[0], sizeof leaves.material.textureNames[0], "Laub.tga");
        if (!mkdata::WriteText(dir, objects + "Busch.MTL", WriteMaterialFile({core, leaves}))) return false;
    }
    const std::string colli = folder + "\\Colli\\";
    auto box = [](Vec3 size, float lift) {
        CpoShape s;
        s.kind = kCpoKindBox;
        s.size = size;
        s.position = {0, lift, 0};
        return std::vector<CpoShape>{s};
    };
    std::vector<CpoShape> barrierHull = box({kBarrierLength, 4, 4}, 0);
    barrierHull[0].position.x = -0.5f * kBarrierLength;
    const std::string hulls[][2] = {{"Haus", WriteCollisionModel(box({60, 45, 40}, 22.5f))},
                                    {"Laterne", WriteCollisionModel(box({4, 60, 4}, 30))},
                                    {"Pylon", WriteCollisionModel(box(kPylonSize, kPylonSize.y * 0.5f))},
                                    {"Eiche", WriteCollisionModel(box({6, 40, 6}, 20))},
                                    {"Schranke", WriteCollisionModel(barrierHull)}};
    std::string list;
    for (const auto& hull : hulls) {
        if (!mkdata::WriteBytes(dir, colli + hull[0] + ".cpo", hull[1].data(), hull[1].size())) return false;
        list += hull[0] + "\r\n";
    }
    if (!mkdata::WriteText(dir, colli + "ColliList", list)) return false;

    // Crates a script can add: three by the garage.
    std::vector<DynFileObject> crates;
    for (int i = 0; i < 3; ++i) crates.push_back({0, {2300.0f + 20.0f * i, GroundHeight(2300, 500), 500}, {0, 0, 0, 1}, 1.0f});
    crates.push_back({1, {2300, 0, 560}, {0, 0, 0, 1}, 1.0f});  // a name no type has: skipped
    EncodeDynFile({"Pylon", "Unbekannt"}, crates, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\Dyn\\Kisten.dyn", bytes.data(), bytes.size())) return false;
    // A second balloon that the level script adds and moves by its name: a dynamic object that floats
    // over the town from one cell of the grid into the next and back.
    EncodeDynFile({"Ballon"}, {{0, mkdata::DemoDriftingBalloon(), {0, 0, 0, 1}, 1.0f}}, bytes,
                  {{0, "DriftingBalloon"}});
    if (!mkdata::WriteBytes(dir, folder + "\\Dyn\\Ballon.dyn", bytes.data(), bytes.size())) return false;

    // A balloon drifting on a loop over the hills south of the town.
    PathSceneryDesc balloon;
    balloon.model = kBalloonSlot;
    balloon.orientationMode = 3;
    balloon.soundName = "rd_eier";
    balloon.volume = 60;
    balloon.range = 200;
    for (int k = 0; k < 6; ++k) {
        const float a = 6.2831855f * static_cast<float>(k) / 6.0f;
        const float x = 1000.0f + 1200.0f * std::cos(a), z = -2200.0f + 800.0f * std::sin(a);
        balloon.points.push_back({{x, 900.0f + 60.0f * std::sin(2 * a), z}, 8.0f, 1.0f});
    }
    EncodePathScenery({balloon}, bytes);
    if (!mkdata::WriteBytes(dir, folder + "\\DemoTown.sni", bytes.data(), bytes.size())) return false;

    // Light parameters of the variant: a little brighter, less bloom; the sky's light on the houses,
    // the trunks and the placed objects: pale blue from the horizon, deeper blue from overhead.
    bytes.clear();
    const std::pair<const char*, float> lightRows[] = {
        {"Exposure", 0.52f},  {"   Bloom", 0.8f},    {"AmbObL-R", 0.612f}, {"AmbObL-G", 0.843f},
        {"AmbObL-B", 1.0f},   {"AmbObH-R", 0.348f},  {"AmbObH-G", 0.645f}, {"AmbObH-B", 1.0f},
        {" AmbLObj", 0.1458f}, {" AmbLTrx", 0.3f}};
    for (const auto& [name, value] : lightRows) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        EncodeLightParamRecord(name, bits, bytes);
    }
    if (!mkdata::WriteBytes(dir, folder + "\\DemoTown_00.prc", bytes.data(), bytes.size())) return false;

    // View distances (metres) of the object types, read as the chunk "ObjViewDists.lc".
    const std::string views =
        "-- view distances in metres: far and near detail\n"
        "Haus = { 800, 300 }\n"
        "Pylon = { 150, 60 }\n"
        "Laterne = { 400, 150 }\n"
        "Eiche = { 600 }\n";
    return mkdata::WriteText(dir, "stdstuff\\ObjViewDists.lc", views);
}

bool WriteDemoTown(const std::string& dir) {
    const std::string folder = kDemoScenarioFolder;
    return WriteWorldContent(dir) && WriteTerrainAndQuad(dir, folder) && WriteSceneryFiles(dir, folder);
}

}  // namespace

namespace mkdata {

Vec3 DemoLevelCrossing() {
    // The railway runs along z = 1500; the road to the dead end crosses it between its ends.
    constexpr float kRailZ = 1500.0f;
    for (const RoadLine& l : RoadLines())
        for (size_t k = 0; k + 1 < l.points.size(); ++k) {
            const Vec3 a = l.points[k], b = l.points[k + 1];
            if ((a.z - kRailZ) * (b.z - kRailZ) > 0.0f || a.z == b.z) continue;
            const float t = (kRailZ - a.z) / (b.z - a.z);
            const Vec3 c = a + (b - a) * t;
            if (c.x > 450.0f && c.x < 1550.0f) return Vec3{c.x, GroundHeight(c.x, c.z), c.z};
        }
    return Vec3{1000.0f, GroundHeight(1000.0f, kRailZ), kRailZ};
}

Vec3 DemoDriftingBalloon() { return {700.0f, 260.0f, 900.0f}; }

const std::vector<BarrierPlace>& DemoBarriers() {
    static const std::vector<BarrierPlace> barriers = [] {
        const Vec3 c = DemoLevelCrossing();
        // The road's direction at the crossing, from the road distance's slope.
        Vec3 dir{0, 0, 1};
        float best = 1e30f;
        for (const RoadLine& l : RoadLines())
            for (size_t k = 0; k + 1 < l.points.size(); ++k) {
                const float d = DistanceToSegment2D(c.x, c.z, l.points[k], l.points[k + 1]);
                if (d >= best) continue;
                best = d;
                dir = l.points[k + 1] - l.points[k];
            }
        dir.y = 0.0f;
        dir = dir * (1.0f / std::max(Length(dir), 1e-3f));
        const Vec3 n{dir.z, 0.0f, -dir.x};  // across the road
        std::vector<BarrierPlace> out;
        for (int side = 0; side < 2; ++side) {
            const float s = side == 0 ? 1.0f : -1.0f;
            // The pivot beside the road, 45 units before the rails; the boom reaches back across.
            const Vec3 pivot = c + n * (s * (kRoadHalfWidth + 8.0f)) - dir * (s * 45.0f);
            const Vec3 boomOut = n * s;  // the model's +x axis (the boom lies along -x)
            const float yaw = std::atan2(-boomOut.z, boomOut.x);
            // About the model's z axis, the sense in which the drawn boom's tip rises.
            const Vec3 axis{std::sin(yaw), 0.0f, std::cos(yaw)};
            out.push_back({pivot, yaw, axis * 80.0f, side == 0 ? "Barrier1" : "Barrier2"});
        }
        return out;
    }();
    return barriers;
}

}  // namespace mkdata

MKDATA_WRITER(world, WriteDemoTown);
