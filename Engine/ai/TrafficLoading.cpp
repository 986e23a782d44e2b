#include "ai/TrafficLoading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficFiles.h"
#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "physics/CollShapes.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsWorld.h"
#include "cars/trailers/Trailers.h"
#include "world/ModelCollision.h"
#include "world/ModelStore.h"

std::vector<TrafficVehicleType> gTrafficVehicleTypes;
int32_t gNumTrafficTypes = 0;

namespace {

int32_t LoadOptionalModel(const char* path, const char* textures) {
    if (GameFileReadable(path)) return LoadModel(path, textures);
    gModelLoadParam = 0;  // LoadModel would have used it up
    return -1;
}

// The wheels: from the body's wheel points (kind 20; each one on the right gives a wheel on either
// side, at most eight), which also give the tracks, the axles and, with the front wheel model, the
// radius; without any, four wheels from the vehicle file. A point of kind 24 is the tow hitch. The
// wheel centres stand one radius above the model's ground.
void SetWheelMounts(TrafficVehicleType& t, const ModelRecord* body) {
    t.wheelCount = 0;
    const int32_t points = body && body->points ? body->pointCount : 0;
    float front = 0.0f, rear = 0.0f;
    bool frontTrack = false, rearTrack = false;
    for (int32_t i = 0; i < points; ++i) {
        const ModelPoint& p = body->points[i];
        if (p.type == kTrafficHitchPoint) t.hitchPoint = p.position * 0.1f;
        if (p.type != kTrafficWheelPoint || !(p.position.x > 0.0f) || t.wheelCount + 2 > kTrafficMaxWheels) continue;
        t.wheelMounts[t.wheelCount++] = Vec3{-p.position.x, p.position.y, p.position.z} * 0.1f;
        t.wheelMounts[t.wheelCount++] = p.position * 0.1f;
        if (p.position.z > 0.0f && !frontTrack) t.frontHalfTrack = p.position.x, frontTrack = true;
        if (p.position.z <= 0.0f && !rearTrack) t.rearHalfTrack = p.position.x, rearTrack = true;
        front = std::max(front, p.position.z);
        rear = std::min(rear, p.position.z);
    }
    if (t.wheelCount > 0) {
        t.frontAxle = front;
        t.rearAxle = rear;
        if (const ModelRecord* wheel = GetModel(t.modelWheelFront)) t.wheelRadius = wheel->radius * 0.98f;
        return;
    }
    t.wheelCount = 4;
    t.wheelMounts[0] = Vec3{-t.frontHalfTrack, t.wheelRadius, t.frontAxle} * 0.1f;
    t.wheelMounts[1] = Vec3{t.frontHalfTrack, t.wheelRadius, t.frontAxle} * 0.1f;
    t.wheelMounts[2] = Vec3{-t.rearHalfTrack, t.wheelRadius, t.rearAxle} * 0.1f;
    t.wheelMounts[3] = Vec3{t.rearHalfTrack, t.wheelRadius, t.rearAxle} * 0.1f;
}

void FreeType(TrafficVehicleType& t) {
    for (int32_t* m : {&t.model, &t.modelMed, &t.modelLow, &t.modelWheelFront, &t.modelWheelRear}) {
        // Front and rear may share one wheel model.
        if (*m >= 0 && !(m == &t.modelWheelRear && t.modelWheelRear == t.modelWheelFront)) FreeModel(*m);
        *m = -1;
    }
    if (t.collision) t.collision->DeleteThis(true);
    t.collision = nullptr;
    // Each type loaded its trailer type for itself (the trailers that used it are gone by now).
    if (t.trailerType >= 0) ReleaseTrailerType(t.trailerType);
    t.trailerType = -1;
    ReleaseTrafficTypeSounds(t);
}

}  // namespace

bool LoadTrafficType(const char* name) {
    if (gNumTrafficTypes >= gTrafficCapacity || gNumTrafficTypes >= static_cast<int32_t>(gTrafficVehicleTypes.size()))
        return false;
    TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(gNumTrafficTypes)];
    t = TrafficVehicleType{};
    if (!ReadTrafficVehicleFile(name, t)) {
        LogWarning("traffic", "vehicle file of %s cannot be read", name);
        return false;
    }
    char path[200], textures[200];
    std::snprintf(textures, sizeof textures, "Traffic\\%s\\Textures", name);
    std::snprintf(path, sizeof path, "Traffic\\%s\\%s.mox", name, name);
    // A body whose material file offers colour sets draws one of them for this car.
    gModelLoadFlag = 1;
    t.model = LoadModel(path, textures);
    const int32_t colourSet = gModelColourSetUsed;
    if (t.model < 0) {
        LogWarning("traffic", "%s: no body model", path);
        return false;
    }
    std::snprintf(path, sizeof path, "Traffic\\%s\\%s_colli.cpo", name, name);
    t.collision = LoadCollisionModel(path);
    if (t.collision == nullptr) {
        LogWarning("traffic", "%s: no collision model", path);
        FreeType(t);
        return false;
    }
    // The named groups follow the body's nodes, and the loose parts a crash tears off the body take
    // their group's shape from the model's hull.
    if (ModelRecord* body = GetModel(t.model)) BindCollisionGroupsToNodes(t.collision, body);
    if (t.model >= 0 && t.model < kMaxModels)
        gModelHulls[t.model] = t.collision->type == kShapeConvex ? static_cast<Convex*>(t.collision) : nullptr;
    GetShapeChainBounds(t.collision, t.boundsMin, t.boundsMax);
    // The lower levels of detail wear the body's colour set, so a car keeps its colour as it recedes.
    std::snprintf(path, sizeof path, "Traffic\\%s\\%s_low.mox", name, name);
    gModelLoadParam = colourSet;
    t.modelLow = LoadOptionalModel(path, textures);
    std::snprintf(path, sizeof path, "Traffic\\%s\\%s_med.mox", name, name);
    gModelLoadParam = colourSet;
    t.modelMed = LoadOptionalModel(path, textures);
    const char* wheelNames[2][2] = {{"_r_h", "_r"}, {"_r_v", "_r"}};
    int32_t* wheels[2] = {&t.modelWheelRear, &t.modelWheelFront};
    for (int w = 0; w < 2; ++w) {
        for (const char* suffix : wheelNames[w]) {
            std::snprintf(path, sizeof path, "Traffic\\%s\\%s%s.mox", name, name, suffix);
            if (!GameFileReadable(path)) continue;
            // One model serves both axles when the type has only "_r".
            if (w == 1 && std::strcmp(suffix, "_r") == 0 && t.modelWheelRear >= 0 && GetModel(t.modelWheelRear)) {
                char rear[200];
                std::snprintf(rear, sizeof rear, "Traffic\\%s\\%s_r_h.mox", name, name);
                if (!GameFileReadable(rear)) {
                    *wheels[w] = t.modelWheelRear;
                    break;
                }
            }
            *wheels[w] = LoadModel(path, textures);
            break;
        }
        if (*wheels[w] < 0) {
            LogWarning("traffic", "%s: no wheel model", name);
            FreeType(t);
            return false;
        }
    }
    const Vec3 size = (t.boundsMax - t.boundsMin) * 0.1f;
    t.inertia = (size.x * size.x + size.z * size.z) / 9.0f * t.mass;
    t.frontalArea = size.y * size.x * 0.3f;
    // The renderer's standard scratch and dirt pictures; every car of the type shares the body's damage.
    SetModelDamageTextures(t.model, nullptr, false);
    const ModelRecord* body = GetModel(t.model);
    t.hitchPoint = {0, 0, (body ? body->boundsMin.z : t.boundsMin.z) * 0.1f - 0.05f};
    SetWheelMounts(t, body);
    // The trailer the vehicle file drew; a type whose trailer does not load drives without one.
    t.trailerType = -1;
    t.rampTrailer = 0;
    if (t.trailerName[0] != '\0') {
        t.trailerType = FindOrLoadTrailerType(t.trailerName);
        if (t.trailerType < 0) LogWarning("traffic", "%s: trailer \"%s\" cannot be loaded; it drives without", name, t.trailerName);
        t.rampTrailer = std::strcmp(t.trailerName, "aufl_schanze") == 0 ? 1 : 0;
    }
    ++gNumTrafficTypes;
    return true;
}

void InitTraffic(RaceInfo& race) {
    CreateTrafficMain();
    gNumTrafficCars = gNumTrafficCarsLoaded = 0;
    gNumTrafficTypes = 0;
    const int32_t entries = ReadStreetList(race.ScenarioName, false);
    if (entries <= 0) {
        race.TrafficLevel = 0;
        gTrafficCapacity = 0;
        gStreetList.clear();
        return;
    }
    if (gTrafficCapacity <= 0) {
        gStreetList.clear();
        return;
    }
    delete[] gTrafficCars;
    gTrafficCars = new TrafficCar[static_cast<size_t>(gTrafficCapacity)];
    gTrafficVehicleTypes.assign(static_cast<size_t>(gTrafficCapacity), TrafficVehicleType{});
    for (int32_t slot = 0; slot < gTrafficCapacity; ++slot) {
        // Entries whose limit is reached are drawn again; when every entry is at its limit the
        // remaining slots stay empty.
        bool anyLeft = false;
        for (const StreetListEntry& e : gStreetList) anyLeft = anyLeft || e.maxCount <= 0 || e.usedCount < e.maxCount;
        if (!anyLeft) break;
        StreetListEntry* e = nullptr;
        do {
            gStreetListSeed = AdvanceRandomSeed(gStreetListSeed);
            e = &gStreetList[static_cast<size_t>(((gStreetListSeed >> 8) & 0x7fff) % entries)];
        } while (e->maxCount > 0 && e->usedCount >= e->maxCount);
        char name[16];
        StreetListTypeName(e->typeName, name);
        if (!LoadTrafficType(name)) continue;
        TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(gNumTrafficTypes - 1)];
        t.speedFactor = e->speedFactor;
        std::snprintf(t.hornSoundName, sizeof t.hornSoundName, "%s", e->hornName);
        std::snprintf(t.sirenSoundName, sizeof t.sirenSoundName, "%s", e->sirenName);
        t.sirenFlag = e->sirenFlag;
        InitTrafficCar(gNumTrafficTypes - 1, gNumTrafficCars, true);
        ++e->usedCount;
        ++gNumTrafficCars;
    }
    gNumTrafficCarsLoaded = gNumTrafficCars;
    gNumTrafficCars = static_cast<int32_t>(static_cast<int64_t>(gNumTrafficCarsLoaded) * race.TrafficLevel / 100);
    for (int32_t i = 0; i < gNumTrafficTypes; ++i) LoadTrafficTypeSounds(gTrafficVehicleTypes[static_cast<size_t>(i)]);
    gStreetList.clear();
    if (gTrafficMain) gTrafficMain->Reset();
}

void StreetListTypeName(const char* entryName, char (&name)[16]) {
    std::snprintf(name, sizeof name, "%s", entryName);
    if (std::strcmp(name, "lkw_FARBE") == 0) {
        static const char* kColours[4] = {"lkw_gruen", "lkw_rot", "lkw_blau", "lkw_gelb"};
        gRandomSeed = AdvanceRandomSeed(gRandomSeed);
        std::snprintf(name, sizeof name, "%s", kColours[((gRandomSeed >> 8) & 0xffffff) % 4]);
    }
}

void FreeTrafficTables() {
    gStreetList.clear();
    gStreetListCount = 0;
    // The car array is as long as the capacity: FreeTrafficTypes still walks it when it comes second.
    if (gTrafficCars == nullptr) gTrafficCapacity = 0;
}

void FreeTrafficTypes() {
    // The trailers and the bodies leave the physics world before their shapes are freed.
    FreeTrafficTrailers();
    RemoveTrafficBodies();
    for (int32_t i = 0; i < gNumTrafficTypes; ++i) FreeType(gTrafficVehicleTypes[static_cast<size_t>(i)]);
    gTrafficVehicleTypes.clear();
    gNumTrafficTypes = 0;
    delete[] gTrafficCars;
    gTrafficCars = nullptr;
    gTrafficCapacity = 0;
    gNumTrafficCars = gNumTrafficCarsLoaded = 0;
    delete gTrafficMain;
    gTrafficMain = nullptr;
}

void ReassignTrafficCars() {
    for (int32_t i = 0; i < gNumTrafficCarsLoaded; ++i) InitTrafficCar(gTrafficCars[i].typeIndex, i, true);
    if (gTrafficMain) gTrafficMain->RegisterTrafficCars();
}
