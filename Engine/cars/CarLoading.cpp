#include "cars/CarLoading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "gui/dataset/GuiDataSet.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsWorld.h"
#include "race/RaceInfo.h"
#include "world/ModelStore.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr int32_t kRowPhysicsId = 2;
constexpr int32_t kRowEngineId = 11;
constexpr int32_t kRowFolderName = 2;
constexpr int32_t kRowIntakeSound = 37;
constexpr int32_t kRowLoadSound = 38;
constexpr int32_t kRowEngineSound = 40;
constexpr int32_t kRowEngineSamplesA = 50;
constexpr int32_t kRowEngineSamplesB = 51;
constexpr int32_t kDefaultSampleRpm[3] = {2000, 4000, 6000};
constexpr float kBodyDensity = 100.0f;
constexpr float kBodyFriction = 0.5f;

// A folder name from the data set names one folder: no separators, no drive, not "." or "..".
bool PlainName(const char* name) {
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

void CopyCellText(char* destination, size_t size, const TFC::CF_NDCell& cell) {
    if (cell.IsNull() || !(cell.Type() & TFC::kCellText)) {
        destination[0] = 0;
        return;
    }
    std::snprintf(destination, size, "%s", cell.ToText());
}

// "name:rpm,rpm,rpm": the recording's name and the engine speeds it was made at; a missing name
// falls back to the engine's own sample numbering.
void ReadEngineSamples(const TFC::CF_NDCell& cell, const char* fallbackPattern, int32_t fallbackNumber, char* name,
                       size_t nameSize, int32_t* rpm) {
    char text[256] = {};
    if (!cell.IsNull() && (cell.Type() & TFC::kCellText)) std::snprintf(text, sizeof text, "%s", cell.ToText());
    for (int k = 0; k < 3; ++k) rpm[k] = kDefaultSampleRpm[k];
    char* colon = std::strchr(text, ':');
    if (colon && colon != text) {
        *colon = 0;
        std::snprintf(name, nameSize, "%.63s", text);
    } else {
        std::snprintf(name, nameSize, fallbackPattern, fallbackNumber);
    }
    if (!colon) return;
    const char* p = colon + 1;
    for (int k = 0; k < 3 && *p; ++k) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        if (v > 0 && v < 100000) rpm[k] = static_cast<int32_t>(v);
        p = *end == ',' ? end + 1 : end;
    }
}

bool ReadCarData(const RaceGridEntry& entry, CarData& data) {
    std::memset(&data, 0, sizeof data);
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    if (!ds) return false;
    const int32_t carId = entry.CarModel < 1 ? 1 : entry.CarModel;
    const TFC::CF_NDCell& physicsCell = ds->GetCellAt(kTableCars, kRowPhysicsId, carId);
    if (physicsCell.IsNull()) return false;
    const int32_t physicsId = physicsCell.ToInt();
    const int32_t engineId = ds->GetCellAt(kTableCars, kRowEngineId, carId).ToInt();
    CopyCellText(data.folderName, sizeof data.folderName, ds->GetCellAt(kTableCarPhysics, kRowFolderName, physicsId));
    if (!PlainName(data.folderName)) return false;

    data.intakeSound = ds->GetCellAt(kTableEngines, kRowIntakeSound, engineId).ToInt();
    data.loadSound = ds->GetCellAt(kTableEngines, kRowLoadSound, engineId).ToInt();
    data.engineSound = ds->GetCellAt(kTableEngines, kRowEngineSound, engineId).ToInt();
    ReadEngineSamples(ds->GetCellAt(kTableEngines, kRowEngineSamplesA, engineId), "m_ms_%i_", data.engineSound,
                      data.engineNameA, sizeof data.engineNameA, data.engineSpeeds);
    ReadEngineSamples(ds->GetCellAt(kTableEngines, kRowEngineSamplesB, engineId), "m_ap_%i_", data.engineSound,
                      data.engineNameB, sizeof data.engineNameB, data.engineSpeeds + 3);
    return true;
}

int32_t LoadCarFile(const CarData& data, const char* pattern, const char* textureFolder) {
    char path[260];
    std::snprintf(path, sizeof path, pattern, data.folderName, data.folderName);
    return LoadModel(path, textureFolder);
}

void ResetCarRecord(AutoStruct& car, int32_t index) {
    car.bodyModel = car.lowDetailModel = -1;
    for (int32_t& m : car.wheelModels) m = -1;
    car.driverModel = car.headModel = car.cockpitModel = car.armsModel = -1;
    for (int32_t& s : car.modelStates) s = 0;
    car.cockpitHasMirror = 0;
    car.carIndex = index;
    car.active = car.inRace = car.drawEnabled = 0;
    car.trailerIndex = -1;
    car.sound.Clear();
    RigidBody::Reset(&car.body);
    car.body.owner = &car;
    car.body.carFlags = 0;
}

}  // namespace

// STAND-IN: car loading from the car folders; so far the hull from the car tables.
bool InitCar(int32_t index, const RaceGridEntry* entry) {
    if (index < 0 || index >= kMaxCars || !entry) return false;
    AutoStruct& car = gCars[index];
    ResetCarRecord(car, index);
    if (!ReadCarData(*entry, car.carData)) {
        LogError("cars", "car %d: model %d has no usable row in the car tables of the data set", index, entry->CarModel);
        return false;
    }
    const CarData& data = car.carData;
    char folder[260];
    std::snprintf(folder, sizeof folder, "Autos\\%s", data.folderName);
    if (!GameFolderExists(folder)) {
        LogError("cars", "car %d: %s: car folder missing (or its name is refused)", index, folder);
        return false;
    }

    char textures[260];
    std::snprintf(textures, sizeof textures, "Autos\\%s\\Textures", data.folderName);
    car.bodyModel = LoadCarFile(data, "Autos\\%s\\%s.mox", textures);
    car.wheelModels[2] = LoadCarFile(data, "Autos\\%s\\%s_r_hl.mox", textures);
    car.wheelModels[3] = LoadCarFile(data, "Autos\\%s\\%s_r_hr.mox", textures);
    car.wheelModels[0] = LoadCarFile(data, "Autos\\%s\\%s_r_vl.mox", textures);
    car.wheelModels[1] = LoadCarFile(data, "Autos\\%s\\%s_r_vr.mox", textures);

    char hullPath[260];
    std::snprintf(hullPath, sizeof hullPath, "Autos\\%s\\%s_colli.cpo", data.folderName, data.folderName);
    car.hull = LoadCollisionModel(hullPath);
    if (!car.hull) LogWarning("cars", "car %d: %s: no collision hull; the car cannot touch anything", index, hullPath);
    car.body.friction = kBodyFriction;
    car.body.shapes = car.hull;
    if (car.hull) {
        RigidBody::SetMassFromShape(&car.body, kBodyDensity, 1.0f);
        car.body.enabled = 1;
        if (gPhysicsWorld) gPhysicsWorld->AddBody(&car.body);
    }
    if (gRoadNet.nodeCount > 0) car.raceLine = new DynRaceLine();
    car.inRace = 1;
    car.active = 1;
    ApplyCarSetup(&car, 0);
    return true;
}

void LoadCockpit(AutoStruct* car) {
    if (!car || car->cockpitModel >= 0 || !PlainName(car->carData.folderName)) return;
    const char* name = car->carData.folderName;
    char path[260], textures[260];
    std::snprintf(textures, sizeof textures, "Autos\\%s\\Cpit\\Textures", name);
    std::snprintf(path, sizeof path, "Autos\\%s\\Cpit\\CPIT_%s.MOX", name, name);
    car->cockpitModel = LoadModel(path, textures);
    std::snprintf(path, sizeof path, "Autos\\%s\\Cpit\\Arms%02d_%s.MOX", name, 0, name);
    car->armsModel = LoadModel(path, textures);
}

// The driving parameters keep the values the car was loaded with until the car set-up exists.
// STAND-IN: car set-up, effect templates and trailer types
void ApplyCarSetup(AutoStruct*, int32_t) {}

// No spark or debris emitter templates exist yet.
// STAND-IN: car set-up, effect templates and trailer types
void InitEffectTemplates() {}

void ClearDeformKeyframes(DeformKeyframe*& keyframes) {
    while (keyframes) {
        DeformKeyframe* next = keyframes->next;
        delete keyframes;
        keyframes = next;
    }
}

// No trailer types are loaded yet, so a type holds nothing to release.
// STAND-IN: car set-up, effect templates and trailer types
void ReleaseTrailerType(int32_t) {}

void FreeTrailer(Haenger& trailer) {
    RemoveFromPhysicsWorld(&trailer.body);
    ClearDeformKeyframes(trailer.deformKeyframes);
    if (trailer.type >= 0) ReleaseTrailerType(trailer.type);
    trailer.inUse = 0;
    trailer.type = -1;
}

void FreeAllTrailers() {
    for (Haenger& t : gTrailers) FreeTrailer(t);
}

void ResetPylons() {
    for (SinglePylon& p : gPylons) {
        RemoveFromPhysicsWorld(&p);
        p.poolFlags = 0;
    }
    gNumPylons = 0;
    gPylonCursor = 0;
}

void UpdatePylonBodies() {
    if (!gPhysicsWorld) return;
    for (int32_t i = 0; i < gNumPylons && i < kMaxPylons; ++i) {
        SinglePylon& p = gPylons[i];
        if (p.poolFlags != 0 && p.shapes && p.registryIndex < 0) gPhysicsWorld->AddBody(&p);
    }
}
