// The demo town's road traffic: the street list of DemoTown and its vehicle types (two cars, a van and
// a box truck in four colours that the street list draws as "lkw_FARBE"), each in its own folder
// below "Traffic" with its driving parameters, a body with two lower levels of detail, one wheel
// model, a collision box and the tyre texture; and the box trailer that most trucks tow, in its
// folder below "Haenger". Sizes are file units (ten to a metre), the vehicles point along +z; the
// right-hand wheels are marked on the body as points of kind 20, the tow hitch as a point of kind 24,
// the engine bay (where a burning wreck's flames rise) as a point of kind 16.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkModelBuilder.h"
#include "ai/TrafficFiles.h"
#include "physics/CollisionModel.h"
#include "sound/WavLoader.h"

using namespace mkmodels;

namespace {

struct VehicleLook {
    const char* name;
    uint32_t paint;
    float length, width, bodyHeight, cabinHeight;  // cabin height 0: a box body (the van)
    float wheelZ[2];                               // front and rear axle
    float halfTrack;
};

constexpr VehicleLook kLooks[] = {
    {"pkw_rot", 0xB02020, 42.0f, 17.0f, 7.0f, 6.0f, {13.5f, -13.0f}, 7.5f},
    {"pkw_blau", 0x2850B0, 38.0f, 16.5f, 7.0f, 6.5f, {12.0f, -11.5f}, 7.3f},
    {"lieferwagen", 0xE8E0C8, 52.0f, 19.0f, 17.0f, 0.0f, {17.0f, -15.5f}, 8.5f},
};

// The box truck; its colours are the folders the street list's "lkw_FARBE" picks from.
constexpr VehicleLook kTrucks[] = {
    {"lkw_gruen", 0x307040, 64.0f, 23.0f, 26.0f, 0.0f, {21.0f, -19.0f}, 10.0f},
    {"lkw_rot", 0xA02828, 64.0f, 23.0f, 26.0f, 0.0f, {21.0f, -19.0f}, 10.0f},
    {"lkw_blau", 0x284890, 64.0f, 23.0f, 26.0f, 0.0f, {21.0f, -19.0f}, 10.0f},
    {"lkw_gelb", 0xD0A020, 64.0f, 23.0f, 26.0f, 0.0f, {21.0f, -19.0f}, 10.0f},
};
constexpr const char* kTruckTrailer = "Kofferanhaenger";

// detail 0: full body with glass and lamps; 1: body and cabin; 2: one box.
void BuildBody(ModelBuilder& b, const VehicleLook& v, int detail) {
    const int32_t paint = b.AddMaterial({static_cast<int32_t>(v.paint), 0, kBlendOpaque, kMatFlagPainted | kMatFlagDamageLayer, "", 0, 0xFFFFFF});
    const int32_t glass = b.AddMaterial({0x203040, 0, kBlendBlended, 0, "", 45, 0xFFFFFF});
    const int32_t lamps = b.AddMaterial({0xF0F0D0});
    const int32_t rear = b.AddMaterial({0xD00000});
    const float hl = v.length * 0.5f, hw = v.width * 0.5f;
    const float floorY = 2.0f, topY = floorY + v.bodyHeight;
    b.BeginPart(paint);
    if (detail == 2) {
        b.Box({0, (floorY + topY + v.cabinHeight) * 0.5f, 0}, {v.width, v.bodyHeight + v.cabinHeight, v.length});
    } else {
        b.Box({0, (floorY + topY) * 0.5f, 0}, {v.width, v.bodyHeight, v.length});
        if (v.cabinHeight > 0.0f) {
            const float ch = topY + v.cabinHeight, cf = hl * 0.35f, cr = -hl * 0.55f;
            const Vec3 cabin[8] = {{-hw + 0.8f, topY, cr}, {hw - 0.8f, topY, cr}, {hw - 0.8f, topY, cf}, {-hw + 0.8f, topY, cf},
                                   {-hw + 1.8f, ch, cr + 3.0f}, {hw - 1.8f, ch, cr + 3.0f}, {hw - 1.8f, ch, cf - 4.0f},
                                   {-hw + 1.8f, ch, cf - 4.0f}};
            b.Hexahedron(cabin);
        }
    }
    b.EndPart();
    int parts = 1;
    if (detail == 0) {
        b.BeginPart(glass);
        if (v.cabinHeight > 0.0f) {
            const float ch = topY + v.cabinHeight, cf = hl * 0.35f;
            b.Face({{-hw + 1.0f, topY + 0.3f, cf + 0.05f}, {hw - 1.0f, topY + 0.3f, cf + 0.05f},
                    {hw - 2.0f, ch - 0.3f, cf - 3.95f}, {-hw + 2.0f, ch - 0.3f, cf - 3.95f}},
                   {0, 0.7f, 0.7f});
        } else {
            b.Face({{-hw + 1.0f, topY - 7.0f, hl + 0.05f}, {hw - 1.0f, topY - 7.0f, hl + 0.05f},
                    {hw - 1.0f, topY - 1.5f, hl + 0.05f}, {-hw + 1.0f, topY - 1.5f, hl + 0.05f}},
                   {0, 0, 1});
        }
        b.EndPart();
        b.BeginPart(lamps);
        b.Box({-hw + 2.5f, floorY + 3.5f, hl + 0.2f}, {3.0f, 1.5f, 0.4f});
        b.Box({hw - 2.5f, floorY + 3.5f, hl + 0.2f}, {3.0f, 1.5f, 0.4f});
        b.EndPart();
        b.BeginPart(rear);
        b.Box({-hw + 2.5f, floorY + 4.0f, -hl - 0.2f}, {3.0f, 1.5f, 0.4f});
        b.Box({hw - 2.5f, floorY + 4.0f, -hl - 0.2f}, {3.0f, 1.5f, 0.4f});
        b.EndPart();
        parts = 4;
    }
    const int32_t root = b.AddNode("Body", 0, parts, {0, 0, 0});
    if (detail == 0) {
        for (float z : v.wheelZ) b.AddPoint(20, {v.halfTrack, 3.3f, z}, 1.0f, 0xFFFFFFFFu, root);
        b.AddPoint(24, {0, 3.0f, -hl - 1.0f}, 1.0f, 0xFFFFFFFFu, root);  // tow hitch
        b.AddPoint(16, {0, topY, hl * 0.7f}, 1.0f, 0xFFFFFFFFu, root);   // engine bay: where a wreck burns
    }
}

bool WriteVehicle(const std::string& dir, const VehicleLook& v, const TrafficVehicleSpec& spec) {
    const std::string folder = std::string("Traffic\\") + v.name;
    for (const std::string& f : {folder, folder + "\\Textures"})
        if (!mkdata::MakeDir(dir, f)) return false;
    const char* suffix[3] = {"", "_med", "_low"};
    for (int d = 0; d < 3; ++d) {
        ModelBuilder b;
        BuildBody(b, v, d);
        if (!b.Write(dir, folder + "\\" + v.name + suffix[d] + ".mox")) return false;
    }
    if (!WriteWheelModel(dir, folder + "\\" + v.name + "_r.mox", 1.0f)) return false;
    if (!WritePicture(dir, folder + "\\Textures\\reifen_seite1.PTX", 64, TyreWall(64))) return false;
    CpoShape box;
    box.kind = kCpoKindBox;
    const float h = v.bodyHeight + v.cabinHeight;
    box.size = {v.width, h, v.length};
    box.position = {0, 2.0f + h * 0.5f, 0};
    const std::string colli = WriteCollisionModel({box});
    if (!mkdata::WriteBytes(dir, folder + "\\" + v.name + "_colli.cpo", colli.data(), colli.size())) return false;
    return mkdata::WriteText(dir, folder + "\\_" + v.name + ".trf", TrafficVehicleFileText(spec));
}

// One second of a looped sound, whole periods of every tone so that it loops cleanly: an engine
// (a low firing tone with its harmonics, throbbing) or a horn (two close tones).
bool WriteLoopSound(const std::string& dir, const std::string& name, const std::vector<double>& tones, double throb,
                    double level) {
    constexpr uint32_t rate = 22050;
    std::vector<int16_t> s(rate);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (size_t k = 0; k < tones.size(); ++k) v += std::sin(6.283185307 * tones[k] * t) / static_cast<double>(k + 1);
        v *= throb > 0.0 ? 0.7 + 0.3 * std::sin(6.283185307 * throb * t) : 1.0;
        s[i] = static_cast<int16_t>(std::lround(std::clamp(level * v / 1.8, -32000.0, 32000.0)));
    }
    const std::string image = BuildWavImage(1, rate, 16, s.data(), static_cast<uint32_t>(s.size() * 2));
    return mkdata::WriteBytes(dir, "Traffic\\TRmotoren\\" + name + ".wav", image.data(), image.size());
}

// A box trailer on two axles with its drawbar reaching forward to the hitch (kind 24).
bool WriteBoxTrailer(const std::string& dir) {
    const std::string folder = std::string("Haenger\\") + kTruckTrailer;
    for (const std::string& f : {std::string("Haenger"), folder, folder + "\\Textures"})
        if (!mkdata::MakeDir(dir, f)) return false;
    constexpr float kWidth = 23.0f, kLength = 56.0f, kFloor = 6.0f, kHeight = 24.0f, kCentreZ = -32.0f;
    ModelBuilder b;
    const int32_t box = b.AddMaterial({0xD8D8D0});
    const int32_t frame = b.AddMaterial({0x303030});
    const int32_t rear = b.AddMaterial({0xD00000});
    b.BeginPart(box);
    b.Box({0, kFloor + kHeight * 0.5f, kCentreZ}, {kWidth, kHeight, kLength});
    b.EndPart();
    b.BeginPart(frame);
    b.Box({0, 4.5f, kCentreZ}, {kWidth - 4.0f, 2.0f, kLength - 4.0f});
    b.Box({0, 4.0f, 2.0f}, {1.5f, 1.2f, 12.0f});  // the drawbar
    b.EndPart();
    b.BeginPart(rear);
    b.Box({-kWidth * 0.5f + 2.5f, 5.0f, kCentreZ - kLength * 0.5f - 0.2f}, {3.0f, 1.5f, 0.4f});
    b.Box({kWidth * 0.5f - 2.5f, 5.0f, kCentreZ - kLength * 0.5f - 0.2f}, {3.0f, 1.5f, 0.4f});
    b.EndPart();
    const int32_t root = b.AddNode("Koffer", 0, 3, {0, 0, 0});
    b.AddPoint(24, {0, 3.0f, 8.5f}, 1.0f, 0xFFFFFFFFu, root);
    for (float z : {-22.0f, -42.0f}) b.AddPoint(20, {9.5f, 3.3f, z}, 1.0f, 0xFFFFFFFFu, root);
    if (!b.Write(dir, folder + "\\" + kTruckTrailer + ".mox")) return false;
    // The lower levels of detail: the box alone.
    for (const char* level : {"_med", "_low"}) {
        ModelBuilder lod;
        lod.BeginPart(lod.AddMaterial({0xD8D8D0}));
        lod.Box({0, (kFloor + kHeight) * 0.5f, kCentreZ}, {kWidth, kFloor + kHeight, kLength});
        lod.EndPart();
        lod.AddNode("Koffer", 0, 1, {0, 0, 0});
        if (!lod.Write(dir, folder + "\\" + kTruckTrailer + level + ".mox")) return false;
    }
    if (!WriteWheelModel(dir, folder + "\\" + kTruckTrailer + "_r.mox", 1.0f)) return false;
    if (!WritePicture(dir, folder + "\\Textures\\reifen_seite1.PTX", 64, TyreWall(64))) return false;
    CpoShape hull;
    hull.kind = kCpoKindBox;
    hull.size = {kWidth, kHeight, kLength};
    hull.position = {0, kFloor + kHeight * 0.5f, kCentreZ};
    const std::string colli = WriteCollisionModel({hull});
    return mkdata::WriteBytes(dir, folder + "\\" + kTruckTrailer + "_colli.cpo", colli.data(), colli.size());
}

TrafficVehicleSpec Spec(const VehicleLook& v, float mass, float topKmh, std::vector<float> torque) {
    TrafficVehicleSpec s;
    s.typeName = v.name;
    s.frontHalfTrack = s.rearHalfTrack = v.halfTrack;
    s.frontAxle = v.wheelZ[0];
    s.rearAxle = v.wheelZ[1];
    s.wheelRadius = 3.3f;
    s.torqueCurve = std::move(torque);
    // Overall ratios (gearbox and axle) from the engine to the wheels.
    s.gearRatios = {0, 0, 14.0f, 8.6f, 6.0f, 4.6f, 3.7f};
    s.mass = mass;
    s.tailLight = {v.width * 0.5f - 2.5f, 6.0f, -v.length * 0.5f - 0.3f};
    s.headLight = {v.width * 0.5f - 2.5f, 5.5f, v.length * 0.5f + 0.3f};
    s.engineRefRpm = 3000;  // the engine loops below are recorded at 3000 rpm
    s.engineSound = mass > 2000.0f ? "motor_lkw" : "motor_pkw";
    s.topSpeedKmh = topKmh;
    s.indicatorPeriod = 0.8f;
    return s;
}

bool WriteTrafficContent(const std::string& dir) {
    if (!mkdata::MakeDir(dir, "Traffic") || !mkdata::MakeDir(dir, "Traffic\\Streets") ||
        !mkdata::MakeDir(dir, "Traffic\\TRmotoren"))
        return false;
    // 3000 rpm of a four-cylinder is 100 firings a second; the van's diesel runs lower and rougher.
    if (!WriteLoopSound(dir, "motor_pkw", {100.0, 200.0, 300.0, 50.0}, 25.0, 6000.0) ||
        !WriteLoopSound(dir, "motor_lkw", {75.0, 150.0, 225.0, 25.0}, 12.5, 7000.0) ||
        !WriteLoopSound(dir, "hupe_pkw", {420.0, 500.0}, 0.0, 9000.0) ||
        !WriteLoopSound(dir, "hupe_lkw", {280.0, 350.0}, 0.0, 10000.0))
        return false;
    if (!WriteVehicle(dir, kLooks[0], Spec(kLooks[0], 1250, 150, {90, 130, 160, 175, 170, 150, 120})) ||
        !WriteVehicle(dir, kLooks[1], Spec(kLooks[1], 1050, 140, {80, 115, 140, 150, 145, 125, 100})) ||
        !WriteVehicle(dir, kLooks[2], Spec(kLooks[2], 2100, 110, {140, 200, 240, 250, 230, 190})))
        return false;
    if (!WriteBoxTrailer(dir)) return false;
    for (const VehicleLook& truck : kTrucks) {
        TrafficVehicleSpec spec = Spec(truck, 7500, 85, {380, 560, 700, 720, 690, 600});
        spec.gearRatios = {0, 0, 22.0f, 13.0f, 8.5f, 6.0f, 4.6f};
        // Most trucks tow the box trailer; the first pair stands for none.
        spec.trailers = {{25, "kein"}, {75, kTruckTrailer}};
        if (!WriteVehicle(dir, truck, spec)) return false;
    }
    StreetListHeader h;
    h.capacity = 24;        // slots loaded; the race's traffic level picks how many drive
    h.viewDistance = 150;   // 1500 units: 150 m
    h.nearDistance = 0;     // 1.25 x the view distance
    h.densityPercent = 80;
    const std::vector<StreetListLine> lines = {
        {"pkw_rot", 0.55f, 0, "hupe_pkw", "", 0},
        {"pkw_blau", 0.5f, 0, "hupe_pkw", "", 0},
        {"lieferwagen", 0.6f, 6, "hupe_lkw", "", 0},
        {"lkw_FARBE", 0.7f, 4, "hupe_lkw", "", 0},
    };
    return mkdata::WriteText(dir, "Traffic\\Streets\\DemoTown.slt", StreetListText(h, lines));
}

}  // namespace

MKDATA_WRITER(traffic, WriteTrafficContent);
