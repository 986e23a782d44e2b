// The demo cars and the demo trailer. Car 1 is the saloon of folder "Autos\Demo" (its models and
// collision model come with the models and physics content); car 3 is the saloon's drone of folder
// "Autos\Drone"; car 2 is the van of folder "Autos\Van",
// whose body carries named suspension nodes and a tow hitch, and which pulls the trailer type
// "Anhaenger" of folder "Haenger\Anhaenger". The engines play the recordings "demo_a" and "demo_b"
// that the sound content writes. Sizes are file units (ten to a metre), the cars point along +z.
// The spring coefficient (row 17) is chosen so that the car stands at about the middle of its spring
// travel; the set-up makes the damper as large as the spring, so a much stiffer spring or a strong
// anti-roll value (row 26) makes the suspension step blow up at the longest frame time (1/12 s).
#include <string>
#include <vector>

#include "MkData.h"
#include "MkDataSet.h"
#include "MkModelBuilder.h"
#include "physics/CollisionModel.h"

using namespace mkmodels;

MKDATA_DATASET(cars, R"(
table 23 Autos
# row | column 0 unused | car 1 saloon | car 2 van | car 3 drone
row 2 | 0 | 1 | 2 | 3
row 7 | 0 | 0 | 0 | -1
row 10 | 0 | 210 | 150 | 210
row 11 | 0 | 1 | 2 | 1
row 12 | 0 | 1 | 2 | 1
row 13 | 0 | 1 | 2 | 1
row 14 | 0 | 1 | 2 | 1
row 16 | 0 | 3000 | 4000 | 3000
row 17 | 0 | 4500 | 7500 | 4500
row 18 | 0 | 1.5 | 1.5 | 1.5
row 19 | 0 | 1.0 | 1.2 | 1.0
row 20 | 0 | 1.0 | 0.9 | 1.0
row 21 | 0 | 1.05 | 1.0 | 1.05
row 22 | 0 | 1500 | 2600 | 1500
row 23 | 0 | 0.2 | 0.22 | 0.2
row 24 | 0 | 0.2 | 0.22 | 0.2
row 25 | 0 | 0.5 | 0.5 | 0.5
row 26 | 0 | 2.0 | 2.5 | 2.0
row 27 | 0 | 55 | 50 | 55
row 28 | 0 | 5.0 | 7.5 | 5.0
row 29 | 0 | 100 | 100 | 100
row 32 | 0 | 1300 | 2200 | 1300
row 36 | 0 | 1 | 1 | 1
row 37 | 0 | 3.9 | 4.3 | 3.9
row 38 | 0 | 0.3 | 0.45 | 0.3
row 39 | 0 | 20 | 20 | 20
row 40 | 0 | 20 | 20 | 20
row 41 | 0 | 20 | 30 | 20
row 42 | 0 | 0 | 0 | 0
row 43 | 0 | 3.0 | 3.3 | 3.0
row 44 | 0 | 1.0 | 1.0 | 1.0
row 47 | 0 | 1 | 2 | 1
row 48 | 0 | 1 | 2 | 1
row 51 | "" | "<kein>" | "Anhaenger" | "<kein>"
# The drone rides on its carrier: a negative group (row 7) keeps it off the car choice (a group of 1 and
# more) and in the pool of a mixed field (a group other than 0), where the saloon picks it up. Class
# value 3 puts it after the van.
cell 4 3 | 3

table 30 Fahrphysik
# row | column 0 unused | saloon | van | drone
row 2 | "" | "Demo" | "Van" | "Drone"
row 5 | 0 | 8.2 | 9.0 | 8.2
row 6 | 0 | 8.2 | 9.0 | 8.2
row 7 | 0 | 14.0 | 17.0 | 14.0
row 8 | 0 | -14.0 | -15.0 | -14.0
row 9 | 0 | 5 | 4 | 5
row 10 | 0 | 0 | 0 | 0
row 11 | 0 | 0 | 0 | 0
# The cameras' mounts (file units; the van's sit higher and farther out): row 16 chase distance,
# 15 chase height, 26 bumper view ahead of the centre, 19 bumper and mirror height, 20 rear window
# mount, 17 hood view ahead, 18 hood view height, 75 sway divisor, 74 the tow hitch behind the centre
# (engine units).
row 15 | 0 | 14.0 | 21.0 | 14.0
row 16 | 0 | 55.0 | 66.0 | 55.0
row 17 | 0 | 4.0 | 8.0 | 4.0
row 18 | 0 | 9.5 | 15.0 | 9.5
row 19 | 0 | 5.0 | 10.0 | 5.0
row 20 | 0 | -21.0 | -26.0 | -21.0
row 26 | 0 | 21.0 | 26.0 | 21.0
row 43 | 0 | -3.5 | -4.0 | -3.5
row 44 | 0 | 10.5 | 14.0 | 10.5
row 45 | 0 | -2.0 | 8.0 | -2.0
# the steering wheel's hub, where the driver's arms turn (x, y, z) and the column's tilt
row 46 | 0 | -4 | -4 | -4
row 47 | 0 | 7 | 8 | 7
row 48 | 0 | 4.5 | 11.5 | 4.5
row 49 | 0 | 0 | 0 | 0
# The saloon's instruments: a digital speed display and a rev counter needle on the panel, facing
# the driver (kind; panel x, y, z; facing x, y, z; divisor; angle offset; size in percent).
row 53 | 0 | 9 | 0 | 0
row 54 | 0 | -5.2 | 0 | 0
row 55 | 0 | 9.2 | 0 | 0
row 56 | 0 | 6.8 | 0 | 0
row 57 | 0 | 0 | 0 | 0
row 58 | 0 | 0.8 | 0 | 0
row 59 | 0 | -0.6 | 0 | 0
row 60 | 0 | 1 | 0 | 0
row 61 | 0 | 0 | 0 | 0
row 62 | 0 | 4 | 0 | 0
row 63 | 0 | 1 | 0 | 0
row 64 | 0 | -1.6 | 0 | 0
row 65 | 0 | 9.6 | 0 | 0
row 66 | 0 | 6.6 | 0 | 0
row 67 | 0 | 0 | 0 | 0
row 68 | 0 | 0.8 | 0 | 0
row 69 | 0 | -0.6 | 0 | 0
row 70 | 0 | 2000 | 1 | 1
row 71 | 0 | -2.4 | 0 | 0
row 72 | 0 | 3 | 0 | 0
row 74 | 0 | 0 | 2.65 | 0
row 75 | 0 | 1.0 | 1.2 | 1.0
row 77 | 0 | 0 | 0 | 0
row 79 | "" | "0" | "0" | "0"
row 81 | 0 | 0 | 0 | 0

table 39 Motoren
# row | column 0 unused | engine 1 saloon | engine 2 van
row 2 | 0 | 7000 | 5000
row 3 | 0 | 60 | 90
row 4 | 0 | 80 | 120
row 5 | 0 | 100 | 150
row 6 | 0 | 120 | 180
row 7 | 0 | 135 | 205
row 8 | 0 | 150 | 225
row 9 | 0 | 160 | 240
row 10 | 0 | 170 | 250
row 11 | 0 | 178 | 258
row 12 | 0 | 185 | 262
row 13 | 0 | 190 | 265
row 14 | 0 | 194 | 265
row 15 | 0 | 197 | 262
row 16 | 0 | 199 | 258
row 17 | 0 | 200 | 252
row 18 | 0 | 200 | 245
row 19 | 0 | 198 | 236
row 20 | 0 | 195 | 226
row 21 | 0 | 191 | 214
row 22 | 0 | 186 | 200
row 23 | 0 | 180 | 184
row 24 | 0 | 250 | 200
row 25 | 0 | 172 | 165
row 26 | 0 | 163 | 140
row 27 | 0 | 1000 | 1250
row 28 | "" | "demo" | "demo"
row 36 | 0 | 100 | 110
row 37 | 0 | 1 | 1
row 38 | 0 | 1 | 1
row 39 | 0 | 1 | 1
row 40 | 0 | 1 | 1
row 41 | 0 | 0 | 0
row 42 | 0 | 153 | 110
row 43 | 0 | 142 | 70
row 44 | 0 | 130 | 0
row 45 | 0 | 116 | 0
row 46 | 0 | 100 | 0
row 47 | 0 | 80 | 0
row 48 | 0 | 0 | 0
row 49 | 0 | 0 | 0
row 50 | "" | "demo_a:1500,3500,6000" | "demo_a:1500,3500,6000"
row 51 | "" | "demo_b:1500,3500,6000" | "demo_b:1500,3500,6000"

table 40 Getriebe
# row | column 0 unused | gearbox 1 | gearbox 2
row 2 | 0 | 5 | 5
row 3 | 0 | 3.3 | 3.8
row 4 | 0 | 2.1 | 2.3
row 5 | 0 | 1.5 | 1.5
row 6 | 0 | 1.15 | 1.1
row 7 | 0 | 0.92 | 0.85
row 8 | 0 | 0 | 0
row 9 | 0 | 0 | 0
row 10 | 0 | -3.2 | -3.6

table 41 Reifen
# row | column 0 unused | tyre 1 | tyre 2
row 2 | 0 | 3.3 | 3.6
row 3 | 0 | 2.2 | 2.4
row 4 | 0 | 2.2 | 2.3
)");

namespace {

constexpr float kVanLength = 50.0f;  // z from -25 to 25
constexpr float kVanWheelZ[2] = {17.0f, -15.0f};
constexpr float kVanHalfTrack = 9.0f;
constexpr float kVanArmLength = 3.0f;

CpoShape BoxShape(Vec3 size, Vec3 position) {
    CpoShape s;
    s.kind = kCpoKindBox;
    s.size = size;
    s.position = position;
    return s;
}

bool WriteCollision(const std::string& dir, const std::string& path, const std::vector<CpoShape>& shapes) {
    const std::string bytes = WriteCollisionModel(shapes);
    return mkdata::WriteBytes(dir, path, bytes.data(), bytes.size());
}

// One wheel's suspension nodes below the body: arm pivot A, arm B, damper mount C with the strut D,
// and the hub L that carries the wheel. The pivot frame is turned half round the car's long axis so
// that a growing arm angle lifts the hub; left arms are mirrored so that they reach outwards.
void AddAxleNodes(ModelBuilder& b, int32_t root, const char* name, float x, float y, float z, bool left) {
    const int32_t a = b.AddNode(name, 0, 0, {x, y, z});
    MoxNode& an = b.mox().nodes[static_cast<size_t>(a)];
    an.fileValues[3] = 5;
    an.matrix[0] = left ? -1.0f : 1.0f;
    an.matrix[5] = -1.0f;
    an.matrix[10] = -1.0f;
    const int32_t arm = b.AddNode("B_arm", 0, 0, {kVanArmLength, 0, 0});
    const int32_t mount = b.AddNode("C_mount", 0, 0, {0, -2.0f, 0});  // above the arm
    const int32_t strut = b.AddNode("D_strut", 0, 0, {1.0f, 0, 0});
    const int32_t hub = b.AddNode("L_hub", 0, 0, {0, 0, 0});
    b.Link(root, a);
    b.Link(a, arm);
    b.Link(arm, mount);
    b.Link(mount, strut);
    b.Link(arm, hub);
}

bool WriteVan(const std::string& dir) {
    ModelBuilder b;
    // The paint reflects the world round the car a little.
    const int32_t paint =
        b.AddMaterial({0xE8E8E0, 0, kBlendOpaque, kMatFlagPainted | kMatFlagDamageLayer, "", 0, 0xFFFFFF, 0x383838});
    const int32_t glass = b.AddMaterial({0x203040, 0, kBlendBlended, 0, "", 45, 0xFFFFFF});
    const int32_t trim = b.AddMaterial({0x202020});
    const int32_t rear = b.AddMaterial({0xD00000});
    b.BeginPart(paint);
    b.Box({0, 10.5f, -3.0f}, {19.0f, 17.0f, 44.0f});   // cargo box
    const Vec3 cab[8] = {{-9.5f, 2, 19}, {9.5f, 2, 19}, {9.5f, 2, 25}, {-9.5f, 2, 25},
                         {-9.5f, 15, 19}, {9.5f, 15, 19}, {9.5f, 9, 25}, {-9.5f, 9, 25}};
    b.Hexahedron(cab);
    b.EndPart();
    b.BeginPart(glass);
    b.Face({{-8.5f, 9.5f, 25.05f}, {8.5f, 9.5f, 25.05f}, {8.5f, 14.5f, 19.1f}, {-8.5f, 14.5f, 19.1f}}, {0, 0.7f, 0.7f});
    b.EndPart();
    b.BeginPart(trim);
    b.Box({0, 2.5f, 25.2f}, {19.5f, 2.0f, 0.8f});
    b.Box({0, 2.5f, -25.2f}, {19.5f, 2.0f, 0.8f});
    b.EndPart();
    b.BeginPart(rear);
    b.Box({-7.5f, 8.0f, -25.2f}, {2.5f, 3.0f, 0.4f});
    b.Box({7.5f, 8.0f, -25.2f}, {2.5f, 3.0f, 0.4f});
    b.EndPart();
    const int32_t root = b.AddNode("Body", 0, 4, {0, 0, 0});
    const float y = 3.3f;
    const float pivot = kVanHalfTrack - kVanArmLength;
    AddAxleNodes(b, root, "AVL_", -pivot, y, kVanWheelZ[0], true);
    AddAxleNodes(b, root, "AVR_", pivot, y, kVanWheelZ[0], false);
    AddAxleNodes(b, root, "AHL_", -pivot, y, kVanWheelZ[1], true);
    AddAxleNodes(b, root, "AHR_", pivot, y, kVanWheelZ[1], false);
    b.AddPoint(24, {0, 3.0f, -kVanLength * 0.5f - 1.5f}, 1.0f, 0xFFFFFFFFu, root);  // tow hitch
    b.AddPoint(1, {6.0f, 1.8f, -kVanLength * 0.5f - 0.6f}, 1.2f, 0xFFFFFFFFu, root, 1.4f);  // exhaust, right
    if (!b.Write(dir, "Autos\\Van\\Van.mox")) return false;

    const char* wheels[4] = {"Autos\\Van\\Van_r_vl.mox", "Autos\\Van\\Van_r_vr.mox", "Autos\\Van\\Van_r_hl.mox", "Autos\\Van\\Van_r_hr.mox"};
    for (int w = 0; w < 4; ++w)
        if (!WriteWheelModel(dir, wheels[w], (w % 2 == 0) ? -1.0f : 1.0f)) return false;
    if (!WritePicture(dir, "Autos\\Van\\Textures\\reifen_seite1.PTX", 64, TyreWall(64))) return false;
    return WriteCollision(dir, "Autos\\Van\\Van_colli.cpo", {BoxShape({19.0f, 15.0f, 50.0f}, {0, 9.5f, 0})});
}

// A flatbed trailer on one axle with its drawbar reaching forward to the hitch.
bool WriteTrailer(const std::string& dir) {
    ModelBuilder b;
    const int32_t bed = b.AddMaterial({0x4060A0, 0, kBlendOpaque, kMatFlagDamageLayer});
    const int32_t bar = b.AddMaterial({0x303030});
    b.BeginPart(bed);
    b.Box({0, 5.0f, -4.0f}, {17.0f, 2.0f, 28.0f});
    b.Box({0, 7.0f, -17.5f}, {17.0f, 3.0f, 1.0f});
    b.EndPart();
    b.BeginPart(bar);
    b.Box({0, 4.0f, 15.0f}, {1.2f, 1.0f, 10.0f});
    b.EndPart();
    const int32_t root = b.AddNode("Trailer", 0, 2, {0, 0, 0});
    b.AddPoint(24, {0, 4.0f, 20.0f}, 1.0f, 0xFFFFFFFFu, root);
    b.AddPoint(20, {8.5f, 3.3f, -4.0f}, 1.0f, 0xFFFFFFFFu, root);
    if (!b.Write(dir, "Haenger\\Anhaenger\\Anhaenger.mox")) return false;
    // The lower levels of detail, seen from afar: the bed alone.
    for (const char* level : {"_med", "_low"}) {
        ModelBuilder lod;
        lod.BeginPart(lod.AddMaterial({0x4060A0}));
        lod.Box({0, 5.0f, -4.0f}, {17.0f, 2.0f, 28.0f});
        lod.EndPart();
        lod.AddNode("Trailer", 0, 1, {0, 0, 0});
        if (!lod.Write(dir, std::string("Haenger\\Anhaenger\\Anhaenger") + level + ".mox")) return false;
    }
    if (!WriteWheelModel(dir, "Haenger\\Anhaenger\\Anhaenger_r.mox", 1.0f)) return false;
    if (!WritePicture(dir, "Haenger\\Anhaenger\\Textures\\reifen_seite1.PTX", 64, TyreWall(64))) return false;
    return WriteCollision(dir, "Haenger\\Anhaenger\\Anhaenger_colli.cpo", {BoxShape({17.0f, 4.0f, 28.0f}, {0, 5.5f, -4.0f})});
}

// The drone (folder "Drone", car 3): a low buggy with a roll cage and an aerial, on the saloon's wheels
// and running gear. A saloon in a race with mixed cars brings one along on its bonnet rack and sends
// it out with the drone key; the player then drives the drone until it is put back.
bool WriteDrone(const std::string& dir) {
    ModelBuilder b;
    const int32_t paint = b.AddMaterial({0x30C040, 0, kBlendOpaque, kMatFlagPainted | kMatFlagDamageLayer, "", 0, 0xFFFFFF, 0x383838});
    const int32_t cage = b.AddMaterial({0x202020});
    const int32_t lamp = b.AddMaterial({0xFF8000});
    b.BeginPart(paint);
    b.Box({0, 4.5f, 0}, {14.0f, 3.0f, 36.0f});         // the tub
    b.Box({0, 7.0f, -8.0f}, {10.0f, 2.0f, 12.0f});     // the battery hump
    b.EndPart();
    b.BeginPart(cage);
    b.Box({-5.0f, 9.5f, -2.0f}, {0.8f, 5.0f, 0.8f});
    b.Box({5.0f, 9.5f, -2.0f}, {0.8f, 5.0f, 0.8f});
    b.Box({0, 12.2f, -2.0f}, {10.8f, 0.8f, 0.8f});
    b.Box({4.0f, 15.0f, -14.0f}, {0.3f, 14.0f, 0.3f});  // the aerial
    b.EndPart();
    b.BeginPart(lamp);
    b.Box({0, 12.9f, -2.0f}, {2.0f, 0.8f, 2.0f});      // the beacon
    b.EndPart();
    b.AddNode("Body", 0, 3, {0, 0, 0});
    if (!b.Write(dir, "Autos\\Drone\\Drone.mox")) return false;
    const char* wheels[4] = {"Autos\\Drone\\Drone_r_vl.mox", "Autos\\Drone\\Drone_r_vr.mox", "Autos\\Drone\\Drone_r_hl.mox",
                             "Autos\\Drone\\Drone_r_hr.mox"};
    for (int w = 0; w < 4; ++w)
        if (!WriteWheelModel(dir, wheels[w], (w % 2 == 0) ? -1.0f : 1.0f)) return false;
    if (!WritePicture(dir, "Autos\\Drone\\Textures\\reifen_seite1.PTX", 64, TyreWall(64))) return false;
    return WriteCollision(dir, "Autos\\Drone\\Drone_colli.cpo", {BoxShape({14.0f, 5.0f, 36.0f}, {0, 5.0f, 0})});
}

bool WriteCarContent(const std::string& dir) {
    for (const char* folder : {"Autos", "Autos\\Van", "Autos\\Van\\Textures", "Autos\\Drone", "Autos\\Drone\\Textures", "Haenger",
                               "Haenger\\Anhaenger", "Haenger\\Anhaenger\\Textures"})
        if (!mkdata::MakeDir(dir, folder)) return false;
    return WriteVan(dir) && WriteTrailer(dir) && WriteDrone(dir);
}

}  // namespace

MKDATA_WRITER(cars, WriteCarContent);
