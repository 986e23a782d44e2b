// The demo's trains and rail objects: a two-car tram that shuttles on a railway crossing the town's
// roads, a helicopter that flies a loop above the town, their models ("Trains\Tram", "Trains\Heli")
// with collision hulls and engine loops, and the lists of the demo scenario.
#include "MkRails.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkModelBuilder.h"
#include "physics/CollisionModel.h"
#include "sound/WavLoader.h"
#include "world/roads/Rails.h"

namespace mkdata {

namespace {

constexpr const char* kRailwayName = "Railway.rail";
constexpr const char* kFlightName = "Flight.rail";
// The railway runs east along z = 1500 across the road to the dead end north of the crossing, which the
// race circuits leave alone.
const Vec3 kRailway[] = {{450, 7, 1500}, {1000, 7, 1500}, {1550, 7, 1500}};
// The flight path: a loop 300 units up round the town.
const Vec3 kFlight[] = {{-400, 300, -400}, {2400, 300, -400}, {2400, 300, 2400}, {-400, 300, 2400}};

RoadSegment Piece(int a, int b, const Vec3& pa, const Vec3& pb, const Vec3& ta, const Vec3& tb) {
    RoadSegment s;
    std::memset(&s, 0, sizeof s);
    s.startNode = static_cast<int16_t>(a);
    s.endNode = static_cast<int16_t>(b);
    s.curve = {pa, pb, ta, tb};
    s.length = RailSegmentLength(s.curve, 64);
    s.kind = 1;  // positions only: no road is drawn or driven here
    return s;
}

void AddLine(RoadNetData& d, const Vec3* points, int count, bool closed) {
    const int first = static_cast<int>(d.nodes.size());
    for (int i = 0; i < count; ++i) {
        RoadNode n;
        std::memset(&n, 0, sizeof n);
        n.pos = points[i];
        d.nodes.push_back(n);
    }
    const int pieces = closed ? count : count - 1;
    for (int i = 0; i < pieces; ++i) {
        const int a = i, b = (i + 1) % count;
        // Round corners on the loop: the tangents lean toward the next and from the previous corner.
        const Vec3 chord = points[b] - points[a];
        const Vec3 ta = closed ? (points[b] - points[(a + count - 1) % count]) * 0.5f : chord;
        const Vec3 tb = closed ? (points[(b + 1) % count] - points[a]) * 0.5f : chord;
        const int seg = static_cast<int>(d.segments.size());
        d.segments.push_back(Piece(first + a, first + b, points[a], points[b], ta, tb));
        for (int reversed = 0; reversed < 2; ++reversed) {
            RoadLink l;
            std::memset(&l, 0, sizeof l);
            l.fromNode = static_cast<int16_t>(reversed ? first + b : first + a);
            l.toNode = static_cast<int16_t>(reversed ? first + a : first + b);
            l.reversed = static_cast<int16_t>(reversed);
            l.segment = static_cast<int16_t>(seg);
            l.width = 10.0f;
            l.cost = d.segments.back().length;
            d.links.push_back(l);
        }
    }
}

int16_t LinkOf(const RoadNetData& d, const Vec3& from, const Vec3& to) {
    for (size_t i = 0; i < d.links.size(); ++i) {
        const RoadLink& l = d.links[i];
        const Vec3 a = d.nodes[static_cast<size_t>(l.fromNode)].pos, b = d.nodes[static_cast<size_t>(l.toNode)].pos;
        if (LengthSq(a - from) < 1e-6f && LengthSq(b - to) < 1e-6f) return static_cast<int16_t>(i);
    }
    return -1;
}

bool WriteRail(const std::string& dir, const std::string& folder, const char* name, const RoadNetData& d,
               const Vec3* points, int count, bool closed) {
    std::vector<int16_t> links;
    const int pieces = closed ? count : count - 1;
    for (int i = 0; i < pieces; ++i) {
        const int16_t l = LinkOf(d, points[i], points[(i + 1) % count]);
        if (l < 0) return false;
        links.push_back(l);
    }
    std::vector<uint8_t> bytes;
    EncodeRailFile({}, links, bytes);
    return WriteBytes(dir, folder + "\\Tracks\\" + name, bytes.data(), bytes.size());
}

CpoShape Box(Vec3 size, Vec3 position) {
    CpoShape s;
    s.kind = kCpoKindBox;
    s.size = size;
    s.position = position;
    return s;
}

bool WriteLoop(const std::string& dir, const std::string& path, double hz, double wobble, double level) {
    constexpr uint32_t rate = 22050;
    const size_t n = rate;  // one second; whole periods of both tones so that it loops cleanly
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = std::sin(6.283185307 * hz * t) * (0.6 + 0.4 * std::sin(6.283185307 * wobble * t)) +
                         0.3 * std::sin(6.283185307 * hz * 2.0 * t);
        s[i] = static_cast<int16_t>(std::lround(level * v / 1.3));
    }
    const std::string image = BuildWavImage(1, rate, 16, s.data(), static_cast<uint32_t>(s.size() * 2));
    return WriteBytes(dir, path, image.data(), image.size());
}

// A tram car 160 long: a green body with a white band and windows, a grey roof with a pantograph,
// bogies under both ends; couplers at +-82, axles at +-55.
bool WriteTram(const std::string& dir) {
    mkmodels::ModelBuilder b;
    const int32_t body = b.AddMaterial({0x2E8B57});
    const int32_t band = b.AddMaterial({0xF0F0E8});
    const int32_t glass = b.AddMaterial({0x22303A});
    const int32_t dark = b.AddMaterial({0x303030});
    b.BeginPart(body);
    b.Box({0, 14.0f, 0}, {26.0f, 18.0f, 160.0f});
    b.EndPart();
    b.BeginPart(band);
    b.Box({0, 24.0f, 0}, {26.4f, 2.0f, 158.0f});
    b.EndPart();
    b.BeginPart(glass);
    b.Box({0, 29.0f, 0}, {26.6f, 8.0f, 150.0f});
    b.Box({0, 27.0f, 0}, {24.0f, 10.0f, 160.6f});
    b.EndPart();
    b.BeginPart(dark);
    b.Box({0, 34.5f, 0}, {24.0f, 3.0f, 156.0f});
    b.Box({0, 38.0f, 10.0f}, {2.0f, 4.0f, 30.0f});
    b.Box({0, 4.0f, 55.0f}, {22.0f, 6.0f, 30.0f});
    b.Box({0, 4.0f, -55.0f}, {22.0f, 6.0f, 30.0f});
    b.Box({0, 8.0f, 81.0f}, {4.0f, 3.0f, 4.0f});
    b.Box({0, 8.0f, -81.0f}, {4.0f, 3.0f, 4.0f});
    b.EndPart();
    const int32_t root = b.AddNode("Tram", 0, 4, {0, 0, 0});
    b.AddPoint(24, {0, 8.0f, 82.0f}, 1.0f, 0xFFFFFFFFu, root);
    b.AddPoint(24, {0, 8.0f, -82.0f}, 1.0f, 0xFFFFFFFFu, root);
    b.AddPoint(20, {0, 2.0f, 55.0f}, 1.0f, 0xFFFFFFFFu, root);
    b.AddPoint(20, {0, 2.0f, -55.0f}, 1.0f, 0xFFFFFFFFu, root);
    if (!b.Write(dir, "Trains\\Tram\\Tram.mox")) return false;
    const std::string hull = WriteCollisionModel({Box({26.0f, 34.0f, 164.0f}, {0, 19.0f, 0})});
    if (!WriteBytes(dir, "Trains\\Tram\\Tram_colli.cpo", hull.data(), hull.size())) return false;
    return WriteLoop(dir, "Trains\\Tram\\Tram.wav", 55.0, 3.0, 7000.0);
}

// The rotor blades seen from above: two dark blades crossing at the hub, clear between them. The game
// turns this picture in a render target every frame ("rotor.tga" materials show that target).
mkmodels::Picture RotorPicture(uint32_t n) {
    mkmodels::Picture px(static_cast<size_t>(n) * n, 0x00000000u);
    const float c = 0.5f * static_cast<float>(n - 1);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool blade = (std::fabs(dx) < 2.5f || std::fabs(dy) < 2.5f) && r < c;
            if (blade || r < 5.0f) px[static_cast<size_t>(y) * n + x] = 0xFF262626u;
        }
    return px;
}

// A small helicopter: a red cabin with a glass front, a tail boom with its fin, skids and the rotor.
bool WriteHeli(const std::string& dir) {
    mkmodels::ModelBuilder b;
    const int32_t red = b.AddMaterial({0xC02020});
    const int32_t glass = b.AddMaterial({0x30404C});
    const int32_t dark = b.AddMaterial({0x282828});
    const int32_t rotor = b.AddMaterial({0xFFFFFF, 1, kBlendAlphaTest, 0, "rotor.tga"});
    b.BeginPart(red);
    b.Box({0, 14.0f, 0}, {16.0f, 14.0f, 30.0f});
    b.Box({0, 16.0f, -30.0f}, {4.0f, 4.0f, 32.0f});
    b.Box({0, 22.0f, -44.0f}, {1.5f, 12.0f, 6.0f});
    b.EndPart();
    b.BeginPart(glass);
    b.Box({0, 16.0f, 14.0f}, {15.0f, 10.0f, 6.0f});
    b.EndPart();
    b.BeginPart(dark);
    b.Box({-7.0f, 2.0f, 0}, {1.5f, 1.5f, 34.0f});
    b.Box({7.0f, 2.0f, 0}, {1.5f, 1.5f, 34.0f});
    b.Box({0, 23.0f, 0}, {2.0f, 4.0f, 2.0f});
    b.EndPart();
    // The rotor disc, seen from above and from below.
    b.BeginPart(rotor);
    for (const float side : {1.0f, -1.0f}) {
        const Vec3 n{0, side, 0};
        uint32_t v[4];
        const float corners[4][2] = {{-36.0f, -36.0f}, {36.0f, -36.0f}, {36.0f, 36.0f}, {-36.0f, 36.0f}};
        for (int i = 0; i < 4; ++i)
            v[i] = b.Vertex({corners[i][0], 25.5f, corners[i][1]}, n, corners[i][0] / 72.0f + 0.5f, corners[i][1] / 72.0f + 0.5f);
        b.Triangle(v[0], v[1], v[2], n);
        b.Triangle(v[0], v[2], v[3], n);
    }
    b.EndPart();
    b.AddNode("Heli", 0, 4, {0, 0, 0});
    if (!b.Write(dir, "Trains\\Heli\\Heli.mox")) return false;
    if (!mkmodels::WritePicture(dir, "Trains\\Heli\\Textures\\rotor.PTX", 64, RotorPicture(64))) return false;
    const std::string hull = WriteCollisionModel({Box({16.0f, 24.0f, 40.0f}, {0, 13.0f, -4.0f})});
    if (!WriteBytes(dir, "Trains\\Heli\\Heli_colli.cpo", hull.data(), hull.size())) return false;
    return WriteLoop(dir, "Trains\\Heli\\Heli.wav", 42.0, 12.0, 9000.0);
}

bool WriteRailModels(const std::string& dir) {
    for (const char* folder : {"Trains", "Trains\\Tram", "Trains\\Tram\\Textures", "Trains\\Heli", "Trains\\Heli\\Textures"})
        if (!MakeDir(dir, folder)) return false;
    return WriteTram(dir) && WriteHeli(dir);
}

}  // namespace

void AddDemoRailways(RoadNetData& town) {
    AddLine(town, kRailway, 3, false);
    AddLine(town, kFlight, 4, true);
    IndexLinksByNode(town);
}

bool WriteDemoRailLists(const std::string& dir, const std::string& folder, const RoadNetData& town) {
    if (!WriteRail(dir, folder, kRailwayName, town, kRailway, 3, false)) return false;
    if (!WriteRail(dir, folder, kFlightName, town, kFlight, 4, true)) return false;
    std::string trn = "; trains: a two-car tram shuttling across the town\r\n";
    AppendRailListTrack(trn, kRailwayName);
    trn += "#Train Tram Tram\r\n#Start 0.05\r\n#Speed 40\r\n";
    std::string hli = "; rail objects: the helicopter over the town (shown by the level script)\r\n";
    AppendRailListTrack(hli, kFlightName);
    hli += "#Object Heli\r\n#Start 0\r\n#Speed 90\r\n";
    return WriteText(dir, folder + "\\default.trn", trn) && WriteText(dir, folder + "\\default.hli", hli);
}

}  // namespace mkdata

MKDATA_WRITER(rails, mkdata::WriteRailModels);
