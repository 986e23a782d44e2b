// The demo models with their material files and textures: the demo car (a body with cabin, glass
// and lamps, four wheels with tyres and rims), the scenery objects (a pylon, a crate, a house with a
// gable roof), a plain sky dome with its cloud picture, the debris pieces and the object values. Sizes are file units
// (ten to a metre); y is up and the car points along +z.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkModelBuilder.h"
#include "render/Ptx.h"
#include "core/MathLib.h"
#include "world/MaterialFile.h"
#include "world/MoxFormat.h"
#include "world/SkyDome.h"

namespace {

using namespace mkmodels;

Picture Planks(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const bool gap = (y % (n / 4)) == 0 || x < 2 || x >= n - 2;
            const float grain = 0.85f + 0.15f * std::sin(static_cast<float>(x) * 0.7f + static_cast<float>(y / (n / 4)) * 2.0f);
            px[y * n + x] = gap ? 0xFF3A2A18u : Shade(0xFFB08850u, grain);
        }
    return px;
}

Picture Tiles(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t row = y / 8;
            const bool edge = (y % 8) == 7 || ((x + row * 4) % 8) == 0;
            px[y * n + x] = edge ? 0xFF5A1E14u : Shade(0xFFB0402Au, 0.9f + 0.1f * static_cast<float>((x * 7 + y * 3) % 5) / 4.0f);
        }
    return px;
}

Picture Plaster(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) px[y * n + x] = Shade(0xFFE8DCC0u, 0.92f + 0.08f * static_cast<float>((x * 13 + y * 29) % 7) / 6.0f);
    return px;
}

// Sky from the top (v = 0) to the horizon (v = 0.8): deep blue to pale, with soft clouds.
Picture Clouds(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float v = static_cast<float>(y) / n, u = static_cast<float>(x) / n;
            const float t = std::min(1.0f, v / 0.8f);
            const float cloud = std::max(0.0f, std::sin(u * 2 * kPi * 3.0f) * std::sin(v * kPi * 5.0f) - 0.3f) * 1.4f;
            const float r = 60 + 140 * t, g = 110 + 110 * t, b = 200 + 40 * t;
            auto mix = [&](float c) { return static_cast<uint32_t>(std::min(255.0f, c + (245 - c) * std::min(cloud, 1.0f))); };
            px[y * n + x] = 0xFF000000u | (mix(r) << 16) | (mix(g) << 8) | mix(b);
        }
    return px;
}


// The saloon's cockpit as the driver sees it: the dashboard with its instrument panel, the A-pillars
// and the roof's front edge (the steering wheel is the driver's arms model's).
bool WriteCockpit(const std::string& dir) {
    ModelBuilder b;
    const int32_t dash = b.AddMaterial({0x5A5E64});
    const int32_t panel = b.AddMaterial({0x101010});
    b.BeginPart(dash);
    b.Box({0, 8.2f, 7.0f}, {16, 1.8f, 3.0f});            // dashboard
    b.Box({-7.6f, 10.6f, 5.8f}, {0.8f, 4.6f, 0.8f});     // A-pillars
    b.Box({7.6f, 10.6f, 5.8f}, {0.8f, 4.6f, 0.8f});
    b.Box({0, 12.9f, 3.4f}, {14, 0.5f, 1.2f});           // roof edge above the windscreen
    b.EndPart();
    b.BeginPart(panel);
    b.Face({{-5.5f, 9.12f, 5.6f}, {-1.0f, 9.12f, 5.6f}, {-1.0f, 9.12f, 7.0f}, {-5.5f, 9.12f, 7.0f}}, {0, 1, 0});
    b.EndPart();
    const int32_t last = b.EndPart();
    b.AddNode("Cockpit", 0, last + 1, {0, 0, 0});
    if (!b.Write(dir, "Autos\\Demo\\Cpit\\CPIT_Demo.MOX")) return false;
    return true;
}

// The saloon's movable parts: a bonnet and a boot lid on hinges at their rear and front edges (they come
// loose after a hard hit, swing and tear off after a harder one), and a rear wing that breaks off whole.
// Each node's vertices lie in its own frame, its translation the hinge.
void AddBreakableBodyParts(ModelBuilder& b, int32_t root, int32_t paint, int32_t trim) {
    struct Piece {
        const char* name;
        int32_t material;
        Vec3 hinge, centre, size;
        int16_t poseSwitch;  // 1 hinge, 2 breaks off without swinging
        float openMin, openMax;
        bool overEngine;     // carries the engine bay's smoke point
    };
    const Piece pieces[] = {
        {"Bonnet", paint, {0, 8.05f, 8.6f}, {0, 0.15f, 6.1f}, {16.4f, 0.3f, 12.2f}, 1, -1.1f, 0.0f, true},
        {"BootLid", paint, {0, 8.05f, -12.4f}, {0, 0.15f, -4.2f}, {16.4f, 0.3f, 8.4f}, 1, 0.0f, 1.0f, false},
        {"RearWing", trim, {0, 8.1f, -19.5f}, {0, 1.6f, 0}, {16.0f, 0.5f, 2.6f}, 2, 0.0f, 0.0f, false},
    };
    for (const Piece& p : pieces) {
        b.BeginPart(p.material);
        b.Box(p.centre, p.size);
        if (p.poseSwitch == 2) {  // the wing stands on two struts
            b.Box({-5, 0.7f, 0}, {0.6f, 1.4f, 1.2f});
            b.Box({5, 0.7f, 0}, {0.6f, 1.4f, 1.2f});
        }
        const int32_t part = b.EndPart();
        const int32_t node = b.AddNode(p.name, part, 1, p.hinge);
        MoxNode& n = b.mox().nodes[static_cast<size_t>(node)];
        n.fileValues[3] = p.poseSwitch;
        n.angleLimits[0] = p.openMin;
        n.angleLimits[1] = p.openMax;
        n.values[2] = p.centre.z;  // the lever: the panel's middle, in the node's frame
        b.Link(root, node);
        // Under the bonnet, where a standing, damaged engine smokes and what a wreck blows open (points
        // lie in the car's frame; this one hangs on the bonnet's node).
        if (p.overEngine)
            b.AddPoint(16, {0, p.hinge.y - 0.5f, p.hinge.z + p.centre.z}, 1.0f, 0xFFFFFFFFu, node);
    }
}

// The saloon's body and cabin panels are cut into cells this wide: a crash dents a body within 4 to 10
// units of the hit, so a panel with corners only would take no dent, while every point of a panel of
// these cells lies within 2.9 units of a vertex. Finer cells cost the software renderer more than they
// show. (The bonnet and the boot lid show their damage by coming loose.)
constexpr float kPanelCell = 4.0f;

bool WriteCar(const std::string& dir) {
    ModelBuilder b;
    // The paint reflects the world round the car a little.
    const int32_t paint =
        b.AddMaterial({0xC01818, 0, kBlendOpaque, kMatFlagPainted | kMatFlagDamageLayer, "", 0, 0xFFFFFF, 0x383838});
    const int32_t trim = b.AddMaterial({0x202020});
    const int32_t glass = b.AddMaterial({0x203040, 0, kBlendBlended, 0, "", 45, 0xFFFFFF});
    const int32_t lamp = b.AddMaterial({0xFFFFE0});
    const int32_t rear = b.AddMaterial({0xD00000});

    // Lower body: the hood slopes down towards the nose, the boot a little towards the tail.
    b.BeginPart(paint);
    const Vec3 body[8] = {{-9, 2, -22}, {9, 2, -22}, {9, 2, 22}, {-9, 2, 22}, {-9, 8, -21}, {9, 8, -21}, {8.5f, 7, 21}, {-8.5f, 7, 21}};
    b.Hexahedron(body, kPanelCell);
    // Cabin: narrower at the roof, the windscreen and rear window raked.
    const Vec3 cabin[8] = {{-8, 8, -12}, {8, 8, -12}, {8, 8, 8}, {-8, 8, 8}, {-6.5f, 13, -8}, {6.5f, 13, -8}, {6.5f, 13, 3}, {-6.5f, 13, 3}};
    b.Hexahedron(cabin, kPanelCell);
    b.EndPart();
    b.BeginPart(trim);
    b.Box({0, 3, 22.3f}, {17, 2, 0.8f});   // front bumper
    b.Box({0, 3, -22.3f}, {17, 2, 0.8f});  // rear bumper
    const int32_t trimPart = b.EndPart();
    b.BeginPart(glass);
    b.Face({{-7.9f, 8.2f, 8.1f}, {7.9f, 8.2f, 8.1f}, {6.4f, 12.8f, 3.1f}, {-6.4f, 12.8f, 3.1f}}, {0, 0.7f, 0.7f});       // windscreen
    b.Face({{-7.9f, 8.2f, -12.1f}, {7.9f, 8.2f, -12.1f}, {6.4f, 12.8f, -8.1f}, {-6.4f, 12.8f, -8.1f}}, {0, 0.7f, -0.7f});  // rear
    b.Face({{8.05f, 8.5f, -11}, {8.05f, 8.5f, 7}, {6.6f, 12.6f, 2.5f}, {6.6f, 12.6f, -7.5f}}, {1, 0.3f, 0});
    b.Face({{-8.05f, 8.5f, -11}, {-8.05f, 8.5f, 7}, {-6.6f, 12.6f, 2.5f}, {-6.6f, 12.6f, -7.5f}}, {-1, 0.3f, 0});
    const int32_t glassPart = b.EndPart();
    b.BeginPart(lamp);
    b.Box({-6, 6, 21.4f}, {3, 1.2f, 0.6f});
    b.Box({6, 6, 21.4f}, {3, 1.2f, 0.6f});
    const int32_t lampPart = b.EndPart();
    b.BeginPart(rear);
    b.Box({-6.5f, 6.5f, -21.6f}, {3, 1.2f, 0.6f});
    b.Box({6.5f, 6.5f, -21.6f}, {3, 1.2f, 0.6f});
    b.EndPart();
    const int32_t root = b.AddNode("Body", 0, trimPart + 1, {0, 0, 0});
    const int32_t windows = b.AddNode("Windows", glassPart, 1, {0, 0, 0});
    const int32_t lights = b.AddNode("Lights", lampPart, 2, {0, 0, 0});
    b.Link(root, windows);
    b.Link(root, lights);
    AddBreakableBodyParts(b, root, paint, trim);
    // Where the car's drone is carried until it is sent out (kind 17, never breaks off). The drone sits
    // a tenth of the node's translation the other way from the car's origin, lifted a little and 1.5
    // ahead: this node lets it go on the road just ahead of the bumper.
    const int32_t mount = b.AddNode("DroneMount", 0, 0, {0, -3.0f, -35.0f});
    b.mox().nodes[static_cast<size_t>(mount)].fileValues[3] = 17;
    b.mox().nodes[static_cast<size_t>(mount)].flags = 2;
    b.Link(root, mount);
    // Headlights (type 2: dipped size, flashing size) and tail lights that brighten as brake lights
    // (type 3: tail size, brake size), the latter shining backwards.
    b.AddPoint(2, {-6, 6, 22}, 4.0f, 0xFFFFF8E0u, lights, 7.0f);
    b.AddPoint(2, {6, 6, 22}, 4.0f, 0xFFFFF8E0u, lights, 7.0f);
    b.AddPoint(3, {-6.5f, 6.5f, -22}, 2.0f, 0xFFFF2000u, lights, 4.0f);
    b.AddPoint(3, {6.5f, 6.5f, -22}, 2.0f, 0xFFFF2000u, lights, 4.0f);
    for (size_t k = b.mox().points.size() - 2; k < b.mox().points.size(); ++k) {
        b.mox().points[k].matrix[0] = -1.0f;
        b.mox().points[k].matrix[10] = -1.0f;
    }
    // The exhaust pipe under the rear bumper (type 1: the flames' largest scale, scale per unit of flame).
    b.AddPoint(1, {-5.5f, 2.2f, -22.9f}, 1.0f, 0xFFFFFFFFu, root, 1.15f);
    if (!b.Write(dir, "Autos\\Demo\\Demo.mox")) return false;
    if (!WriteCockpit(dir)) return false;

    // The wheels: a tyre (tread band and side walls) and a five-spoke rim, the axle along x.
    const char* wheels[4] = {"Autos\\Demo\\Demo_r_vl.mox", "Autos\\Demo\\Demo_r_vr.mox", "Autos\\Demo\\Demo_r_hl.mox",
                             "Autos\\Demo\\Demo_r_hr.mox"};
    for (int w = 0; w < 4; ++w)
        if (!WriteWheelModel(dir, wheels[w], (w % 2 == 0) ? -1.0f : 1.0f)) return false;
    return WritePicture(dir, "Autos\\Demo\\Textures\\reifen_seite1.PTX", 64, TyreWall(64));
}

bool WriteScenery(const std::string& dir) {
    const std::string objects = "Scenarios\\Demo\\V1\\Objects\\";
    {  // Pylon: an orange cone with a white band on a square foot.
        ModelBuilder b;
        const int32_t orange = b.AddMaterial({0xFF6A00});
        const int32_t white = b.AddMaterial({0xF4F4F4});
        const int32_t black = b.AddMaterial({0x181818});
        b.BeginPart(black);
        b.Box({0, 0.25f, 0}, {3.6f, 0.5f, 3.6f});
        b.EndPart();
        b.BeginPart(orange);
        b.FrustumY(0.5f, 2.2f, 1.6f, 1.05f, 16);
        b.FrustumY(3.3f, 5.0f, 0.75f, 0.3f, 16);
        b.EndPart();
        b.BeginPart(white);
        b.FrustumY(2.2f, 3.3f, 1.05f, 0.75f, 16);
        b.EndPart();
        b.AddNode("Pylon", 0, 3, {0, 0, 0});
        if (!b.Write(dir, objects + "Pylon.mox")) return false;
    }
    {  // Crate: a plank box with darker corner posts.
        ModelBuilder b;
        const int32_t wood = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "planks.tga"});
        const int32_t post = b.AddMaterial({0x4A3420});
        b.BeginPart(wood);
        b.Box({0, 5, 0}, {10, 10, 10});
        b.EndPart();
        b.BeginPart(post);
        for (int i = 0; i < 4; ++i) b.Box({(i & 1) ? 4.8f : -4.8f, 5, (i & 2) ? 4.8f : -4.8f}, {0.8f, 10.2f, 0.8f});
        b.EndPart();
        b.AddNode("Crate", 0, 2, {0, 0, 0});
        if (!b.Write(dir, objects + "Crate.mox")) return false;
    }
    {  // House: plastered walls, a tiled gable roof, a door and four windows; a chimney on the roof.
        ModelBuilder b;
        const int32_t wall = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "plaster.tga"});
        const int32_t roof = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "rooftiles.tga"});
        const int32_t door = b.AddMaterial({0x5A3418});
        const int32_t window = b.AddMaterial({0x304860, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF});
        b.BeginPart(wall);
        b.Box({0, 15, 0}, {60, 30, 40});
        // Gable ends.
        b.Face({{-30, 30, -20}, {-30, 30, 20}, {-30, 45, 0}}, {-1, 0, 0});
        b.Face({{30, 30, -20}, {30, 30, 20}, {30, 45, 0}}, {1, 0, 0});
        b.Box({15, 47, 8}, {5, 14, 5});  // chimney
        b.EndPart();
        b.BeginPart(roof);
        b.Face({{-32, 29, -22}, {32, 29, -22}, {32, 45.5f, 0}, {-32, 45.5f, 0}}, {0, 0.8f, -0.6f});
        b.Face({{-32, 29, 22}, {32, 29, 22}, {32, 45.5f, 0}, {-32, 45.5f, 0}}, {0, 0.8f, 0.6f});
        b.EndPart();
        b.BeginPart(door);
        b.Face({{-4, 0, 20.1f}, {4, 0, 20.1f}, {4, 18, 20.1f}, {-4, 18, 20.1f}}, {0, 0, 1});
        b.EndPart();
        b.BeginPart(window);
        for (float x : {-20.0f, -12.0f, 12.0f, 20.0f})
            b.Face({{x - 3, 12, 20.1f}, {x + 3, 12, 20.1f}, {x + 3, 20, 20.1f}, {x - 3, 20, 20.1f}}, {0, 0, 1});
        for (float x : {-15.0f, 15.0f})
            b.Face({{x - 3, 12, -20.1f}, {x + 3, 12, -20.1f}, {x + 3, 20, -20.1f}, {x - 3, 20, -20.1f}}, {0, 0, -1});
        b.EndPart();
        b.AddNode("House", 0, 4, {0, 0, 0});
        if (!b.Write(dir, objects + "House.mox")) return false;
    }
    const std::string textures = "Scenarios\\Demo\\V1\\Objects\\";
    return WritePicture(dir, textures + "planks.PTX", 64, Planks(64)) && WritePicture(dir, textures + "plaster.PTX", 64, Plaster(64)) &&
           WritePicture(dir, textures + "rooftiles.PTX", 64, Tiles(64));
}

// The sky: the cloud picture the dome of the world drawing shows, and the same dome as a model
// (no trees on its horizon) for views that draw the sky as an object.
bool WriteSky(const std::string& dir) {
    // The demo town's sky dome shows the clouds too.
    for (const char* scenario : {"Demo", "DemoTown"})
        if (!WritePicture(dir, std::string("Scenarios\\") + scenario + "\\V1\\Clouds\\hemispherical_001.PTX", 128, Clouds(128)))
            return false;
    SkyVertex verts[kSkyDomeVertices];
    uint16_t idx[kSkyDomeTriangles * 3];
    BuildSkyDomeGeometry(verts, idx);
    ModelBuilder b;
    const int32_t sky = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "hemispherical_001.tga"});
    b.BeginPart(sky);
    for (const SkyVertex& v : verts) {
        const Vec3 p{v.x, v.y, v.z};
        b.Vertex(p * (1.0f / 16.0f), p * (-1.0f / kSkyDomeRadius), v.u, v.v);
    }
    // Seen from inside: keep the winding that faces the centre.
    for (int32_t t = 0; t < kSkyDomeTriangles; ++t) {
        const Vec3 n = Vec3{verts[idx[t * 3]].x, verts[idx[t * 3]].y, verts[idx[t * 3]].z} * -1.0f;
        b.Triangle(idx[t * 3], idx[t * 3 + 1], idx[t * 3 + 2], n);
    }
    b.EndPart();
    b.AddNode("Sky", 0, 1, {0, 0, 0});
    return b.Write(dir, "Scenarios\\Demo\\V1\\Clouds\\SkyDome.mox");
}

// Debris: twelve shards, each its own node placed around the origin; the node's offset is the
// shard's launch direction and its turn the spin it flies with.
bool WriteDebris(const std::string& dir) {
    ModelBuilder b(kMoxVersionNodes);
    b.AddMaterial({0x6A6A70, 0, kBlendOpaque, 0, "", 0, 0xC0C0C0});
    for (int i = 0; i < 12; ++i) {
        const float a = 2 * kPi * i / 12;
        const float s = 0.6f + 0.25f * static_cast<float>(i % 3);
        // The vertices stand where the shard starts: 20 times its launch offset out from the centre.
        const Vec3 offset{0.25f * std::cos(a), 0.3f + 0.05f * (i % 4), 0.25f * std::sin(a)};
        b.BeginPart(0);
        Vec3 c[8] = {{-s, -0.2f, -s}, {s, -0.2f, -0.6f * s}, {0.7f * s, -0.2f, s}, {-0.8f * s, -0.2f, 0.5f * s},
                     {-0.5f * s, 0.2f, -0.4f * s}, {0.4f * s, 0.2f, -0.3f * s}, {0.3f * s, 0.2f, 0.5f * s}, {-0.4f * s, 0.2f, 0.2f * s}};
        for (Vec3& v : c) v += offset * 20.0f;
        b.Hexahedron(c);
        const int32_t part = b.EndPart();
        const int32_t node = b.AddNode("Shard", part, 1, offset);
        // A small turn about a tilted axis gives each shard its spin.
        const float t = 0.3f + 0.1f * (i % 5);
        float* m = b.mox().nodes[static_cast<size_t>(node)].matrix;
        m[0] = std::cos(t), m[1] = std::sin(t), m[4] = -std::sin(t), m[5] = std::cos(t);
        if (i > 0) b.mox().nodes[static_cast<size_t>(i - 1)].nextSibling = static_cast<int16_t>(node);
    }
    return b.Write(dir, "stdstuff\\truemmer.mox");
}

// The exhaust flame's picture: the left half the orange flame of a gear change, the right half the
// blue-white flame of the nitro; each runs from the exhaust (v = 0) to the flame's tip (v = 1), hot
// and opaque at the pipe, thinning out to nothing at the tip.
Picture FlamePicture(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float v = (y + 0.5f) / n;
            const bool nitro = x >= n / 2;
            const float heat = 1.0f - v;
            float r, g, b;
            if (nitro) {
                r = 120 + 135 * heat * heat, g = 150 + 105 * heat * heat, b = 255;
            } else {
                r = 255, g = 60 + 190 * heat * heat, b = 20 + 180 * heat * heat * heat;
            }
            const float a = std::clamp(heat * 1.25f, 0.0f, 1.0f) * (0.85f + 0.15f * std::sin(v * 40.0f));
            auto ch = [](float c) { return static_cast<uint32_t>(std::clamp(c, 0.0f, 255.0f)); };
            px[y * n + x] = (ch(a * 255.0f) << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
        }
    return px;
}

// Part 0 the nitro flame, part 1 the shift flame: each a cone from the exhaust (the origin) back
// along -z to its tip, with a shorter, fuller cone inside it; u picks the picture's half.
bool WriteFlame(const std::string& dir) {
    if (!WritePicture(dir, "stdstuff\\Textures\\flame.PTX", 64, FlamePicture(64))) return false;
    ModelBuilder b;
    const int32_t fire = b.AddMaterial({0xFFFFFF, 1, kBlendBlended, 0, "flame.tga", 0, 0});
    auto cone = [&](float radius, float length, float u) {
        constexpr int kSides = 8;
        for (int k = 0; k < kSides; ++k) {
            const float a0 = 2 * kPi * k / kSides, a1 = 2 * kPi * (k + 1) / kSides;
            const Vec3 p0{radius * std::cos(a0), radius * std::sin(a0), 0}, p1{radius * std::cos(a1), radius * std::sin(a1), 0};
            const Vec3 tip{0, 0, -length};
            const Vec3 n = Vec3{std::cos(0.5f * (a0 + a1)), std::sin(0.5f * (a0 + a1)), radius / length};
            b.Triangle(b.Vertex(p0, n, u, 0.02f), b.Vertex(p1, n, u, 0.02f), b.Vertex(tip, n, u, 0.98f), n);
        }
    };
    b.BeginPart(fire);  // nitro: long and blue-white
    cone(1.2f, 10.0f, 0.75f);
    cone(0.7f, 5.0f, 0.75f);
    b.EndPart();
    b.BeginPart(fire);  // gear change: a short orange burst
    cone(1.0f, 6.0f, 0.25f);
    cone(0.6f, 3.5f, 0.25f);
    b.EndPart();
    b.AddNode("Flame", 0, 2, {0, 0, 0});
    return b.Write(dir, "stdstuff\\flame.mox");
}

// ---- the race's standard models: start gate and lights, checkpoints, waypoints, arrows, pick-ups --

// A one-node model of boxes in one colour each.
struct ColouredBox {
    Vec3 centre, size;
    int32_t colour;
};

bool WriteBoxes(const std::string& dir, const std::string& path, const std::vector<ColouredBox>& boxes) {
    ModelBuilder b;
    for (const ColouredBox& box : boxes) {
        b.BeginPart(b.AddMaterial({box.colour, 0, kBlendOpaque, 0, "", 0, 0x606060}));
        b.Box(box.centre, box.size);
        b.EndPart();
    }
    b.AddNode("Root", 0, static_cast<int32_t>(boxes.size()), {0, 0, 0});
    return b.Write(dir, path);
}

// An arrow pointing along +z, lying flat at height y.
bool WriteArrow(const std::string& dir, const std::string& path, float y, float length, int32_t colour) {
    ModelBuilder b;
    b.BeginPart(b.AddMaterial({colour, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF}));
    const float w = length * 0.25f;
    for (float face : {1.0f, -1.0f}) {
        b.Face({{-w * 0.5f, y, -length * 0.5f}, {w * 0.5f, y, -length * 0.5f}, {w * 0.5f, y, 0}, {-w * 0.5f, y, 0}}, {0, face, 0});
        b.Face({{-w * 1.2f, y, 0}, {w * 1.2f, y, 0}, {0, y, length * 0.5f}}, {0, face, 0});
    }
    b.EndPart();
    b.AddNode("Arrow", 0, 1, {0, 0, 0});
    return b.Write(dir, path);
}

// The arrow that floats over a place or the next gate: upright, its tip down at the origin, two crossed
// blades so that it shows from every side while it turns about its vertical axis.
bool WriteHoveringArrow(const std::string& dir, const std::string& path, float length, int32_t colour) {
    ModelBuilder b;
    b.BeginPart(b.AddMaterial({colour, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF}));
    const float w = length * 0.25f, head = length * 0.5f;
    for (float face : {1.0f, -1.0f}) {
        b.Face({{-w * 0.5f, length, 0}, {w * 0.5f, length, 0}, {w * 0.5f, head, 0}, {-w * 0.5f, head, 0}}, {0, 0, face});
        b.Face({{-w * 1.2f, head, 0}, {w * 1.2f, head, 0}, {0, 0, 0}}, {0, 0, face});
        b.Face({{0, length, -w * 0.5f}, {0, length, w * 0.5f}, {0, head, w * 0.5f}, {0, head, -w * 0.5f}}, {face, 0, 0});
        b.Face({{0, head, -w * 1.2f}, {0, head, w * 1.2f}, {0, 0, 0}}, {face, 0, 0});
    }
    b.EndPart();
    b.AddNode("Arrow", 0, 1, {0, 0, 0});
    return b.Write(dir, path);
}

// The warning arrow: flat across its model y axis (its x axis is its up), the tip along +z.
bool WriteWarningArrow(const std::string& dir, const std::string& path, float length, int32_t colour) {
    ModelBuilder b;
    b.BeginPart(b.AddMaterial({colour, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF}));
    const float w = length * 0.25f;
    for (float face : {1.0f, -1.0f}) {
        b.Face({{0, -w * 0.5f, -length * 0.5f}, {0, w * 0.5f, -length * 0.5f}, {0, w * 0.5f, 0}, {0, -w * 0.5f, 0}}, {face, 0, 0});
        b.Face({{0, -w * 1.2f, 0}, {0, w * 1.2f, 0}, {0, 0, length * 0.5f}}, {face, 0, 0});
    }
    b.EndPart();
    b.AddNode("Arrow", 0, 1, {0, 0, 0});
    return b.Write(dir, path);
}

// A gate arch across the road (posts 80 units apart) with a coloured banner.
bool WriteArch(const std::string& dir, const std::string& path, int32_t banner) {
    return WriteBoxes(dir, path, {{{-40, 20, 0}, {3, 40, 3}, 0x808088}, {{40, 20, 0}, {3, 40, 3}, 0x808088},
                                  {{0, 38, 0}, {83, 6, 1.5f}, banner}});
}

bool WriteRaceModels(const std::string& dir) {
    const std::string s = "stdstuff\\", lights = "stdstuff\\Startampel\\";
    // Start gate: two posts, the cross beam (80 units wide, stretched to the road) and the light box
    // with six lamps, one part each, in pairs from the left: two red pairs and the green pair that
    // lights last, at "1".
    if (!WriteBoxes(dir, lights + "traeger_l.mox", {{{0, 25, 0}, {3, 50, 3}, 0x707078}, {{0, 0.5f, 0}, {8, 1, 8}, 0x404048}}) ||
        !WriteBoxes(dir, lights + "traeger_r.mox", {{{0, 25, 0}, {3, 50, 3}, 0x707078}, {{0, 0.5f, 0}, {8, 1, 8}, 0x404048}}) ||
        !WriteBoxes(dir, lights + "traeger_m.mox", {{{0, 3, 0}, {80, 6, 2}, 0xE8E8E8}, {{0, 3, -1.2f}, {80, 2, 0.4f}, 0xC02020}}))
        return false;
    {
        ModelBuilder b;
        for (int lamp = 0; lamp < 6; ++lamp) {
            const int32_t colour = lamp < 4 ? 0xFF2010 : 0x20FF40;
            b.BeginPart(b.AddMaterial({colour, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF}));
            b.Box({-7.5f + 3.0f * static_cast<float>(lamp), 0, -1.3f}, {2.2f, 2.2f, 0.6f});
            b.EndPart();
        }
        b.BeginPart(b.AddMaterial({0x101010}));
        b.Box({0, 0, 0}, {20, 4, 2});
        b.EndPart();
        b.AddNode("Ampel", 0, 7, {0, 0, 0});
        if (!b.Write(dir, lights + "Ampel.mox")) return false;
    }
    // Checkpoints: start (green), finish (chequered white and black), plain (yellow), box and bomb-off.
    if (!WriteArch(dir, s + "checkpoint_start.mox", 0x20B040) || !WriteArch(dir, s + "checkpoint_finish.mox", 0xF0F0F0) ||
        !WriteArch(dir, s + "checkpoint1.mox", 0xF0C020) ||
        !WriteBoxes(dir, s + "checkpoint_box.mox", {{{0, 5, 0}, {10, 10, 10}, 0x2060D0}}) ||
        !WriteBoxes(dir, s + "boxobject.mox", {{{0, 4, 0}, {8, 8, 8}, 0xB08040}}) ||
        !WriteBoxes(dir, s + "bomkoff.mox", {{{0, 4, 0}, {8, 8, 8}, 0x303030}, {{0, 9, 0}, {2, 2, 2}, 0xFF4000}}))
        return false;
    // Waypoints: a floating marker box over a post, the kinds told apart by colour.
    const std::pair<const char*, int32_t> waypoints[] = {{"waypoint1.mox", 0x20A0FF}, {"waypoint1_pf.mox", 0x20A0FF},
                                                         {"waypoint2.mox", 0x40D060}, {"WP_Collectable.mox", 0xF0D020},
                                                         {"WP_Location.mox", 0xE040E0}, {"WP_Repair.mox", 0xF06020},
                                                         {"WP_Wexel.mox", 0x20E0C0}};
    for (const auto& w : waypoints)
        if (!WriteBoxes(dir, s + w.first, {{{0, 12, 0}, {6, 6, 6}, w.second}, {{0, 4.5f, 0}, {1, 9, 1}, 0xC0C0C0}})) return false;
    // Arrows: direction arrows, the glowing arrow, the ideal-line marker and the car markers.
    if (!WriteArrow(dir, s + "Pfeil1.mox", 0.5f, 20, 0xF0C020) || !WriteHoveringArrow(dir, s + "Pfeil2.mox", 16, 0x20C040) ||
        !WriteWarningArrow(dir, s + "Leuchtpfeil.mox", 8, 0xFFE060) || !WriteArrow(dir, s + "idealobp.mox", 2.0f, 16, 0x40FF40) ||
        !WriteArrow(dir, s + "ident_pf.mox", 0, 6, 0xFF2020) || !WriteArrow(dir, s + "ident_pf_02.mox", 0, 6, 0x2080FF) ||
        !WriteArrow(dir, s + "ident_pf_03.mox", 0, 6, 0x20D040) || !WriteFlame(dir))
        return false;
    // Pick-ups: a key, a tap, a nitro bottle and a diamond.
    return WriteBoxes(dir, s + "schlussel.mox", {{{0, 3, 0}, {1, 4, 0.5f}, 0xE0C040}, {{0, 5.5f, 0}, {3, 2, 0.5f}, 0xE0C040}}) &&
           WriteBoxes(dir, s + "hahn.mox", {{{0, 3, 0}, {2, 4, 2}, 0xB0B0B8}, {{1.5f, 4, 0}, {3, 1, 1}, 0xB0B0B8}}) &&
           WriteBoxes(dir, s + "nitro.mox", {{{0, 3, 0}, {2, 6, 2}, 0x2050E0}, {{0, 6.5f, 0}, {1, 1, 1}, 0xD0D0D0}}) &&
           WriteBoxes(dir, s + "diamant.mox", {{{0, 4, 0}, {3, 3, 3}, 0x80E0FF}});
}

// A car's driver (body with its morph base, and head) and, with `cockpit`, its cockpit (dashboard,
// pillars and the steering wheel with arms), in the car's frame: the driver sits left, the car points
// along +z.
bool WriteDriverAndCockpit(const std::string& dir, const std::string& car, float seatY, float dashZ,
                           bool cockpit = true) {
    const std::string folder = "Autos\\" + car;
    const std::vector<ColouredBox> body = {{{-4, seatY + 2.5f, -4}, {5, 5, 3}, 0x2040A0}, {{-4, seatY + 0.5f, -1}, {5, 1.5f, 5}, 0x303848}};
    for (int driver = 0; driver <= 1; ++driver) {
        char name[64];
        std::snprintf(name, sizeof name, "\\Driver\\%s_dr%02d_1.mox", car.c_str(), driver);
        if (!WriteBoxes(dir, folder + name, body)) return false;
    }
    // The head is drawn at the body's head point: it stands round its own origin.
    if (!WriteBoxes(dir, folder + "\\Driver\\" + car + "_hd01.mox",
                    {{{0, 0, 0}, {2.6f, 2.8f, 2.8f}, 0xE0B090}, {{0, 1.3f, 0}, {2.8f, 0.8f, 2.9f}, 0x302010}}))
        return false;
    if (!cockpit) return true;
    if (car != "Demo" && !WriteBoxes(dir, folder + "\\Cpit\\CPIT_" + car + ".MOX",
                    {{{0, seatY + 3.2f, dashZ}, {15, 1.6f, 2.5f}, 0x202428},
                     {{-4, seatY + 4.2f, dashZ - 0.9f}, {4, 1.2f, 0.3f}, 0x101418}}))
        return false;
    for (int driver = 0; driver <= 1; ++driver) {
        char name[64];
        std::snprintf(name, sizeof name, "\\Cpit\\Arms%02d_%s.MOX", driver, car.c_str());
        ModelBuilder b;
        b.BeginPart(b.AddMaterial({0x181818}));
        // Round the wheel's hub (the car table's arms pivot, dashZ - 2.5 ahead and seatY + 4 up at
        // x -4): the wheel in the x-y plane, the arms reaching back to the shoulders at z -5, so that
        // the hands turn with the wheel and the shoulders stay.
        for (int k = 0; k < 12; ++k) {
            const float a = 2 * kPi * k / 12;
            b.Box({1.8f * std::cos(a), 1.8f * std::sin(a), 0}, {0.6f, 0.6f, 0.4f});
        }
        b.EndPart();
        b.BeginPart(b.AddMaterial({0x2040A0}));
        b.Box({-2, 0, -2.5f}, {0.9f, 0.9f, 5});
        b.Box({2, 0, -2.5f}, {0.9f, 0.9f, 5});
        b.EndPart();
        b.AddNode("Arms", 0, 2, {0, 0, 0});
        if (!b.Write(dir, folder + name)) return false;
    }
    return true;
}

bool WriteModelContent(const std::string& dir) {
    for (const char* folder : {"Autos", "Autos\\Demo", "Autos\\Demo\\Textures", "Autos\\Demo\\Cpit", "Scenarios", "Scenarios\\Demo", "Scenarios\\Demo\\V1",
                               "Scenarios\\Demo\\V1\\Objects", "Scenarios\\Demo\\V1\\Clouds", "Scenarios\\DemoTown",
                               "Scenarios\\DemoTown\\V1", "Scenarios\\DemoTown\\V1\\Clouds", "stdstuff"})
        if (!mkdata::MakeDir(dir, folder)) return false;
    // The points a car earns for knocking an object over, by model name (the chunk runs as Lua source);
    // a race car's worth, which the player earns as damage points by wrecking it.
    const char* values =
        "-- points per knocked-over object, by model file name\nPylon = 10\nCrate = 25\n"
        "-- what a race car is worth\nDemo = 20000\nVan = 15000\n";
    return WriteCar(dir) && WriteScenery(dir) && WriteSky(dir) && WriteDebris(dir) && WriteRaceModels(dir) &&
           WriteDriverAndCockpit(dir, "Demo", 3.0f, 7.0f) && WriteDriverAndCockpit(dir, "Van", 4.0f, 14.0f) &&
           WriteDriverAndCockpit(dir, "Drone", 3.0f, 7.0f, false) &&  // the drone's camera has no cockpit view
           mkdata::WriteText(dir, "stdstuff\\ObjValues.lc", values);
}

}  // namespace

MKDATA_WRITER(models, WriteModelContent);
