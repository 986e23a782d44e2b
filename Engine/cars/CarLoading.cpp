/*
 * Turns a grid entry into a drivable car. InitCar dismantles the old record, rebuilds it from
 * zero, reads the car's table data, has LoadCarModel fetch the files, then sets up the rigid body
 * from the hull and puts the car at standstill. Options for the model loader travel through
 * globals, so they have to be set before a load and cleared before they reach the wrong model.
 * Part states come before the axle links, and the scan of the body's points comes before whatever
 * reads its results. ResetupCarAfterLoad repeats the model-dependent steps without reading files,
 * and FreeCarModels gives the resources back.
 */
#include "cars/CarLoading.h"
#include "cars/trailers/TrailerUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "cars/AutoStruct.h"
#include "cars/visuals/CarLights.h"
#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/Strings.h"
#include "gui/dataset/GuiDataSet.h"
#include "physics/CollisionModel.h"
#include "world/ModelCollision.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"

// The rows store blue, green, red in that order, as "Rot" with 0, 0, 184 shows. The array is sized
// by kPaintColours and drawn from modulo that number, so a row added or removed needs the constant
// changed too; too few rows would leave black entries with a null name.
const PaintColour gCarPaintColours[kPaintColours] = {
    {1, 195, 195, 195, "Silber"},   {1, 137, 126, 120, "Titan"},     {1, 162, 185, 201, "Eisblau"},
    {1, 185, 166, 147, "Champagner"}, {1, 119, 73, 43, "Kupfer"},    {1, 72, 26, 1, "Mokka"},
    {1, 48, 29, 0, "Bronze"},       {1, 27, 27, 26, "Anthrazit"},    {1, 0, 0, 0, "Schwarz metallic"},
    {1, 174, 112, 66, "Gold"},      {0, 209, 209, 209, "Weiss"},     {0, 0, 162, 214, "Gelb"},
    {0, 0, 0, 184, "Rot"},          {0, 0, 8, 148, "Dunkelrot"},     {0, 0, 0, 112, "Weinrot"},
    {0, 20, 6, 0, "Dunkelblau"},    {0, 0, 0, 0, "Schwarz"},         {0, 166, 225, 240, "Creme"},
    {0, 92, 105, 96, "Grau"},       {1, 84, 84, 85, "Graphit"},      {0, 13, 13, 13, "Tiefschwarz"},
    {1, 197, 174, 132, "Sand"},     {1, 186, 163, 129, "Beige"},     {1, 162, 164, 119, "Oliv"},
    {0, 3, 12, 0, "Nachtblau"},     {0, 29, 7, 0, "Marine"},         {0, 0, 0, 20, "Bordeaux"},
    {0, 26, 30, 185, "Orange"},
};

// Packed the way PaintOf packs a table row, because LoadCarModel passes either one to
// SetModelPaint.
uint32_t gCarPaintChoice = 0;
uint8_t gCarPaintChoiceStyle = 0;
uint8_t gCarPaintEnabled = 1;
uint8_t gSplitScreen = 0;
int32_t gSplitScreenPlayers = 1;

namespace {

constexpr float kBodyDensity = 100.0f;
constexpr float kBodyFriction = 0.5f;
constexpr float kLightPhaseStep = 0.0237f;
constexpr float kHitchAheadOfRear = 5.0f;
constexpr int32_t kLightPointTypes[2] = {8, 9};
constexpr int32_t kDroneLaunchPartKind = 17;
constexpr int32_t kAxleNodeKind = 5;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Packs a row as 0x00RRGGBB: "Gelb" with 0, 162, 214 becomes 0xD6A200.
uint32_t PaintOf(const PaintColour& p) {
    return static_cast<uint32_t>(p.c1) | static_cast<uint32_t>(p.c2) << 8 | static_cast<uint32_t>(p.c3) << 16;
}

const char* BaseFolder(int64_t addOnId) { return addOnId != 0 ? "AddOns\\Autos" : "Autos"; }

// The loader's options are globals that outlast a call. Zeroing them after each wheel keeps the
// next wheel and the driver models from being loaded with a colour set, vinyl or morph option
// meant for something else.
void ClearWheelOptions() {
    gModelLoadParam = 0;
    gModelLoadFlag = 0;
    gModelVinylIndex = 0;
    gModelLoadMorphs = 0;
}

// Loads one wheel with the tyre size of its axle.
int32_t LoadWheel(const char* path, const char* textures, float width, float tyre, float rim) {
    float size[3];
    WheelTyreSize(width, tyre, rim, size);
    gMirrorMaterialIndex = -1;
    const int32_t id = LoadMox(path, textures, false, size);
    if (ModelRecord* m = GetModel(id)) {
        // The object value is looked up by bare file name, so the part up to the last backslash is
        // dropped; a path without one is used whole.
        const char* name = std::strrchr(path, '\\');
        m->objectValue = GetObjValue(name ? name + 1 : path);
        ComputeModelVolumes(m);
    }
    ClearWheelOptions();
    return id;
}

// The shadow is held in one of two ways. A car's own texture goes back through ReleaseTexture,
// while the shared standard shadow just returns the reference LoadCarModel added, since other cars
// may still use it. Clearing pointer and flag makes a second call do nothing.
void ReleaseCarShadow(AutoStruct& car) {
    auto* t = static_cast<Gfx::BaseTexture*>(car.shadowTexture);
    if (t) {
        if (car.sharedShadow) t->Release();
        else ReleaseTexture(t);
    }
    car.shadowTexture = nullptr;
    car.sharedShadow = 0;
}


// Puts the car at the origin, unturned and at rest, in gear 1 with the engine at 1000 rpm.
// Previous values are set along with the current ones so that the first step sees no jump between
// them.
void SetStandstill(AutoStruct& car, int32_t index) {
    CarPhysic& p = car.body;
    car.carIndex = index;
    car.Lap = 0;
    car.Position = 1;
    car.Damage = 0.0f;
    car.raceCounter = 1;
    car.reversing = 0;
    p.shiftDelay = 0.0f;
    p.carFlags = 0;
    p.worldPosition = p.previousWorldPosition = {0, 0, 0};
    p.orientation = p.previousOrientation = Mat3Identity();
    p.worldVelocity = p.localAngularVelocity = p.previousLocalAngularVelocity = {0, 0, 0};
    p.gear = p.previousGear = 1;
    // The table's gear count is held to 0..kCarMaxGears before the simulation uses it.
    p.gearCount = static_cast<int16_t>(std::clamp(car.carData.gearCount, 0, kCarMaxGears));
    p.engineSpeed = p.previousEngineSpeed = 1000.0f;
    p.maxEngineSpeed = car.carData.maxRpm;
    p.steeringAngle = p.steeringTarget = 0.0f;
    // The same number as kNoWaterLevel, so the car starts with no water under it.
    p.waterHeight = -5000.0f;
    p.startValue = 30.0f;
    car.lightMode = 0;
    car.sirenState = 0;
    car.lightFlash = 0.0f;
    car.lightHandle = -1;
    for (int32_t i = 0; i < kCarWheels; ++i) {
        p.suspensionCompression[i] = p.wheelSpinAngle[i] = p.wheelTilt[i] = 0.0f;
        p.wheelValuesA[i] = p.wheelValuesB[i] = 0.0f;
        // The identity quaternion, with w last; four zeros would not be a rotation.
        p.wheels[i].baseOrientation = {0, 0, 0, 1};
        p.wheels[i].detached = 0;
        p.wheelFactorA[i] = p.wheelFactorB[i] = 1.0f;
        p.wheelValuesC[i] = 0.0f;
    }
    for (int16_t& h : car.lightHandles) h = -1;
    p.controlFrameValue = 1.0f;
    // Both clocks start at the present race time, so that time measured from them begins at zero
    // even for a car built in mid-race.
    car.deform.sparkClock = car.deform.secondClock = gRaceTime;
    car.cameraExtra[0] = car.cameraExtra[1] = 0.0f;
    car.cameraExtra[2] = 20.0f;
}

// Reads the marker points of the body model in one pass. The flags are mostly just raised here, so
// the callers clear them first: LoadCarModel the light, hitch and drawn-axle flags, InitCar
// thirdAxle and the wheel count. Without a model the loop is skipped and the hitch stays at the
// origin.
void ScanBodyPoints(AutoStruct& car, const ModelRecord* m, bool preview) {
    CarData& d = car.carData;
    bool hitchFound = false;
    // Without a hitch point the trailer hangs at the rear end of the body's bounds, on the centre
    // line.
    Vec3 hitch{0, 0, m ? m->boundsMin.z : 0.0f};
    for (int32_t i = 0; m && m->points && i < m->pointCount; ++i) {
        const ModelPoint& p = m->points[i];
        if (p.type == kLightPointTypes[0] || p.type == kLightPointTypes[1]) car.hasLightParts = 1;
        if (p.type == kHitchPointType && !hitchFound) {
            hitchFound = true;
            hitch = p.position;
            // The first hitch point decides. With the rear bound at -22, a hitch at -16 lies 6
            // ahead of it and sets the flag, while one at -20 lies 2 ahead and does not.
            car.hitch = (p.position.z - m->boundsMin.z) > kHitchAheadOfRear;
        }
        if (p.type == kTrailerAxlePointType && !car.thirdAxle) {
            car.thirdAxle = car.thirdAxleDrawn = 1;
            car.thirdAxleZ = p.position.z;
            car.wheelCount = 6;
        }
    }
    // Scaled from file units to the units of the body. This has to precede the trailer block,
    // which passes the point to SpawnTrailer.
    d.hitchPoint = hitch * 0.1f;
    CollectExhaustPoints(car, m);
    if (d.trailerName[0] && !preview) {
        // An unknown trailer type leaves both trailer indices at the -1 that LoadCarModel gave
        // them, and the car runs without a trailer.
        const int32_t type = FindOrLoadTrailerType(d.trailerName);
        if (type >= 0) car.trailerIndex = d.trailerIndex = SpawnTrailer(type, &car.body, d.hitchPoint);
    }
}

}  // namespace

// Outside split screen just the player's car matches. In split screen the index no longer matters:
// below three players every non-negative index wears the chosen paint, from three on none does. A
// preview car has a negative index and so gets a random paint.
bool ChosenPaintFor(int32_t index) {
    if (index < 0) return false;
    if (!gSplitScreen) return index == gPlayerCar;
    return gSplitScreenPlayers < 3;
}

// Each input is raised to at least 0.1 so that no wheel collapses. The outer radius gains 5% of
// the sidewall: tyre 0.32 and rim 0.22 give 0.325. Tyre 0.30 with rim 0.28 is too thin, so the rim
// becomes 0.24 and the outer radius 0.303. A rim larger than its tyre is caught by the same test.
void WheelTyreSize(float width, float tyre, float rim, float out[3]) {
    const float w = std::max(0.1f, width);
    const float r0 = std::max(0.1f, tyre);
    float r = std::max(0.1f, rim);
    if (r0 - r < 0.05f) r = 0.8f * r0;
    out[0] = w;
    out[1] = r;
    out[2] = r0 + 0.05f * (r0 - r);
}

// Expects carData to be filled already and its folder name checked, as InitCar does. Missing body,
// wheel or driver models do not stop the load; a missing hull makes it return false, but at the
// very end, when the other resources are already held by the record.
bool LoadCarModel(AutoStruct* car, bool preview, bool chosenPaint) {
    CarData& d = car->carData;
    uint32_t colour;
    bool style;
    if (chosenPaint) {
        colour = gCarPaintChoice;
        style = gCarPaintChoiceStyle != 0;
    } else {
        const PaintColour& p = gCarPaintColours[NextRandom() % kPaintColours];
        colour = PaintOf(p);
        style = p.style != 0;
    }
    const char* base = BaseFolder(d.addOnId);
    const char* folder = d.folderName;

    // A car that is not the player's choice and has no vinyl yet draws one. Zero is among the
    // results: with n = 3 the draw is 0 to 3, and 0 means no vinyl, recorded under the name "nix".
    if (!preview && !chosenPaint && d.vinylIndex == 0) {
        const int32_t n = GetGameDataSet() ? GetGameDataSet()->GetCellAt(kTableCarPhysics, 77, d.physicsId).ToInt() : 0;
        if (n >= 1) {
            const int32_t k = NextRandom() % (n + 1);
            d.vinylIndex = k;
            if (k >= 1) {
                CopyCarCellText(d.vinylName, sizeof d.vinylName, kTableVinyls, d.physicsId, k);
                SpacesToUnderscores(d.vinylName, d.vinylName);
                d.vinylAddOnId = HexCell(kTableVinylAddOns, d.physicsId, k);
            } else {
                std::snprintf(d.vinylName, sizeof d.vinylName, "nix");
            }
        }
    }

    char textures[260], path[260];
    std::snprintf(textures, sizeof textures, "%s\\%s\\Textures", base, folder);
    // These globals have to be in place before LoadModel runs for the body. Both vinyl names are
    // emptied first, so nothing of the previous car's vinyl carries over.
    gModelLoadParam = d.colourSet;
    gModelVinylIndex = d.vinylIndex;
    gModelVinylFolder[0] = 0;
    gModelVinylName[0] = 0;
    if (d.vinylIndex >= 1) {
        // Vinyl names become file names of the model loader.
        if (!PlainDataName(d.vinylName)) {
            LogWarning("cars", "%s: vinyl \"%s\" refused as a file name", folder, d.vinylName);
            gModelVinylIndex = 0;
        } else if (d.vinylAddOnId == 0) {
            std::snprintf(gModelVinylName, kVinylNameSize, "%s", d.vinylName);
        } else {
            // An add-on vinyl has a folder of its own with a file named after the car: vinyl
            // "Flames" on car "Coupe" gives the name "Coupe" in "AddOns\Vinyls\Flames". A built-in
            // vinyl uses its own name and leaves the folder empty.
            std::snprintf(gModelVinylName, kVinylNameSize, "%s", folder);
            std::snprintf(gModelVinylFolder, kVinylFolderSize, "AddOns\\Vinyls\\%s", d.vinylName);
        }
    }

    std::snprintf(path, sizeof path, "%s\\%s\\%s.mox", base, folder, folder);
    car->bodyModel = LoadModel(path, textures, true);
    if (ModelRecord* m = GetModel(car->bodyModel)) {
        m->hasDamageLayer = 1;
        if (gCarPaintEnabled) SetModelPaint(car->bodyModel, colour, style);
    } else {
        LogWarning("cars", "%s: body model missing or bad; the car is not drawn", path);
    }

    Gfx::Texture* shadow = LoadTexture("Shadow.tga", textures, nullptr);
    if (shadow) {
        car->shadowTexture = shadow;
    } else if (gStdTextures[kTexCarShadow]) {
        // The extra reference belongs to this car, and sharedShadow tells ReleaseCarShadow to give
        // back just that.
        gStdTextures[kTexCarShadow]->AddRef();
        car->shadowTexture = gStdTextures[kTexCarShadow];
        car->sharedShadow = 1;
    }

    std::snprintf(path, sizeof path, "%s\\%s\\%s_colli.cpo", base, folder, folder);
    car->hull = LoadCollisionModel(path);
    // Just a convex hull is entered in gModelHulls and as the body's collisionModel. A hull of
    // another shape type leaves both null and still serves as the body's shapes in InitCar.
    if (car->hull) {
        if (ModelRecord* m = GetModel(car->bodyModel)) BindCollisionGroupsToNodes(car->hull, m);
        if (car->bodyModel >= 0) gModelHulls[car->bodyModel] = car->hull->type == kShapeConvex ? static_cast<Convex*>(car->hull) : nullptr;
        car->body.collisionModel = car->hull->type == kShapeConvex ? static_cast<Convex*>(car->hull) : nullptr;
    }
    SetModelDamageTextures(car->bodyModel, textures, false);

    car->partStates = PartStateList{};
    car->partStates.model = car->bodyModel;
    // The list needs its model before it is built, and BindAxleParts has to follow because it
    // reads the node count and writes into the states and poses of this list.
    InitPartStateList(&car->body, car->partStates);
    BindAxleParts(car);

    // Wheels: the car's own, or the chosen rims in place of them.
    char wheelFolder[260], wheelTextures[260];
    const char* wheelName = folder;
    // A rim name that is not a plain data name falls back to the car's own wheels. Otherwise the
    // rim replaces both folder and file prefix: rim "Star" gives "3DFelgen\Star\Star_r_hl.mox".
    if (d.rimIndex > 0 && PlainDataName(d.rimName)) {
        std::snprintf(wheelFolder, sizeof wheelFolder, "%s\\%s", d.rimAddOnId != 0 ? "AddOns\\3DFelgen" : "3DFelgen", d.rimName);
        wheelName = d.rimName;
    } else {
        std::snprintf(wheelFolder, sizeof wheelFolder, "%s\\%s", base, folder);
    }
    std::snprintf(wheelTextures, sizeof wheelTextures, "%s\\Textures", wheelFolder);
    static const char* const kRearWheels[2] = {"hl", "hr"};
    static const char* const kFrontWheels[2] = {"vl", "vr"};
    for (int32_t k = 0; k < 2; ++k) {
        std::snprintf(path, sizeof path, "%s\\%s_r_%s.mox", wheelFolder, wheelName, kRearWheels[k]);
        // Slots 2 and 3 are rear left and rear right, 0 and 1 front left and front right;
        // BindAxleParts numbers its links the same way. Each axle brings its own width and radii.
        car->wheelModels[2 + k] = LoadWheel(path, wheelTextures, d.RfBreitH, d.ReifRadH, d.FelgeH);
    }
    for (int32_t k = 0; k < 2; ++k) {
        std::snprintf(path, sizeof path, "%s\\%s_r_%s.mox", wheelFolder, wheelName, kFrontWheels[k]);
        car->wheelModels[k] = LoadWheel(path, wheelTextures, d.RfBreitV, d.ReifRadV, d.FelgeV);
    }
    car->lowDetailModel = -1;
    for (int32_t& s : car->spareModels) s = -1;

    char driverTextures[260];
    std::snprintf(driverTextures, sizeof driverTextures, "%s\\%s\\Driver\\Textures", base, folder);
    const int32_t driver = d.driverNumber;
    // A numbered driver has separate body and head models, loaded with morphs: number 3 gives
    // "_dr03" and "_hd03.mox". Number 0 uses the single "_dr00_1.mox", without morphs and without
    // a head.
    if (driver >= 1) {
        gModelLoadMorphs = 1;
        std::snprintf(path, sizeof path, "%s\\%s\\Driver\\%s_dr%02d", base, folder, folder, driver);
        car->driverModel = LoadModel(path, driverTextures);
        std::snprintf(path, sizeof path, "%s\\%s\\Driver\\%s_hd%02d.mox", base, folder, folder, driver);
        car->headModel = LoadModel(path, driverTextures);
    } else {
        std::snprintf(path, sizeof path, "%s\\%s\\Driver\\%s_dr%02d_1.mox", base, folder, folder, 0);
        car->driverModel = LoadModel(path, driverTextures);
        car->headModel = -1;
    }
    // Cleared so that models loaded afterwards, the trailer's among them, do not ask for morphs.
    gModelLoadMorphs = 0;

    for (int16_t& h : car->lightHandles) h = -1;
    // Has to come before the scan, which may assign a trailer and raises these flags without
    // lowering them.
    car->trailerIndex = d.trailerIndex = -1;
    car->hasLightParts = car->thirdAxleDrawn = car->hitch = car->Minilader = 0;
    ScanBodyPoints(*car, GetModel(car->bodyModel), preview);
    // Follows the scan because it reads hasLightParts.
    RestartBrakeLightFade(*car);

    if (!car->hull) {
        LogError("cars", "%s\\%s\\%s_colli.cpo: collision model missing or bad; the car cannot be driven", base, folder, folder);
        return false;
    }
    return true;
}

DynRaceLineHooks gDynRaceLineHooks;

namespace {

// The pointer is cleared even when no destroy hook is set, so a later call cannot hand over the
// same line twice.
void FreeRaceLine(AutoStruct& car) {
    if (car.raceLine && gDynRaceLineHooks.destroy) gDynRaceLineHooks.destroy(car.raceLine);
    car.raceLine = nullptr;
}

}  // namespace

// The body leaves the physics world and the racing line and keyframes are released before the
// record is wiped, because zeroing it would lose the pointers to them and leave the world holding
// a body under reconstruction. On failure it returns before the body joins the world and before
// inRace and active are set.
bool InitCar(AutoStruct* car, int32_t index, const RaceGridEntry* entry) {
    if (!car) return false;
    RemoveFromPhysicsWorld(&car->body);
    FreeRaceLine(*car);
    ClearDeformKeyframes(car->deform);
    // A reload of the same car keeps what its grid entry gave.
    const CarData kept = car->carData;
    car->AutoStruct::~AutoStruct();
    // The record starts as it does when the program starts: zeroed, then constructed. Fields without an
    // initialiser (the wheels' suspension and contact state, the deformation clocks) would otherwise
    // carry the last race's car into this one.
    std::memset(static_cast<void*>(car), 0, sizeof(AutoStruct));
    new (car) AutoStruct();
    if (!entry) car->carData = kept;
    // Zero is a valid model id, so the wiped record needs -1 for "none"; LoadCockpit, for one,
    // would take 0 for a cockpit already loaded.
    car->spareModels[4] = -1;
    car->driverModel = car->headModel = car->cockpitModel = car->armsModel = -1;
    car->cockpitHasMirror = 0;
    // Four wheels are the starting point; ScanBodyPoints raises the count to six when the body has
    // a third axle.
    car->wheelCount = 4;
    car->thirdAxle = 0;

    ReadCarData(entry, car);
    CarData& d = car->carData;
    const bool preview = index < 0;
    car->carIndex = preview ? 0 : index;
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    // The table row, folder name and folder are checked in this order before any file is opened,
    // so the name is known to be plain when it becomes part of a path.
    if (!ds || ds->GetCellAt(kTableCars, 2, d.carId).IsNull()) {
        LogError("cars", "car %d: model %d has no usable row in the car tables of the data set", index, d.carId);
        return false;
    }
    if (!PlainDataName(d.folderName)) {
        LogError("cars", "car %d: model %d: folder name \"%s\" of the car tables refused", index, d.carId, d.folderName);
        return false;
    }
    char folder[260];
    std::snprintf(folder, sizeof folder, "%s\\%s", BaseFolder(d.addOnId), d.folderName);
    if (!GameFolderExists(folder)) {
        LogError("cars", "car %d: %s: car folder missing", index, folder);
        return false;
    }
    if (!LoadCarModel(car, preview, ChosenPaintFor(index))) return false;
    // Set after the wipe, so that code holding just the body can get back to the car.
    car->body.owner = car;

    // A racing line needs a loaded road network, and a preview car does not race.
    if (gRoadNet.nodeCount > 0 && !preview && gDynRaceLineHooks.create)
        car->raceLine = gDynRaceLineHooks.create();

    // The cabin span runs from the rear wheels' position to the front wheels'.
    car->deform.cabinStartZ = d.ReifZposH;
    car->deform.cabinEndZ = d.ReifZposV;
    car->deform.factor = gDeformCar;
    car->deform.body = &car->body;
    car->deform.partStates = &car->partStates;
    car->deform.model = car->bodyModel;
    car->deform.impactScale = 2.0f;

    // The folder name, compared without regard to case, selects the special behaviour, so renaming
    // a folder changes the car. It is done after LoadCarModel, which clears Minilader.
    car->Minilader = strcasecmp(d.folderName, "Minilader") == 0;
    if (strcasecmp(d.folderName, "Drone") == 0) car->Drone = car->droneMarker = 1;
    car->carrierCar = car->droneCar = -1;
    car->carrierNode = -1;
    car->sirenSound = !(car->Drone || strcasecmp(d.folderName, "Panzer") == 0);

    CarPhysic& b = car->body;
    // Reset comes first and the car's own values follow. The shapes have to be set before
    // SetMassFromShape, which derives the mass from them and the density, and the body is enabled
    // once it has its mass.
    RigidBody::Reset(&b);
    b.friction = kBodyFriction;
    b.collisionSkipId = 0;
    b.carBody = 1;
    b.shapes = car->hull;
    b.bodyType = kBodyCar;
    b.group = kGroupCar;
    b.mask = kMaskAllGroups;
    if (gPhysicsWorld) gPhysicsWorld->AddBody(&b);
    b.collisionModelSet = 1;
    RigidBody::SetMassFromShape(&b, kBodyDensity, d.DrehImpFa);
    b.enabled = 1;
    // The base class part gets its own count and a pointer to the wheel array inside this record,
    // so the record must not be moved in memory. The count here is four even when the car's own
    // wheelCount is six.
    b.RigidBody::wheelCount = 4;
    b.RigidBody::wheels = b.wheels;

    SetStandstill(*car, car->carIndex);
    ApplyCarSetup(car, false);

    car->trail.count = 0;
    car->deform.bodyColour = kOpaqueBlack;
    if (const ModelRecord* m = GetModel(car->bodyModel)) {
        for (int32_t i = 0; i < m->materialCount && m->materials; ++i) {
            const ModelMaterial& mat = m->materials[i];
            // The first material with this flag bit gives the body colour; without one it stays
            // opaque black.
            if (!(mat.flagBits & 1)) continue;
            uint32_t c = kOpaqueBlack;
            for (int s = 16; s >= 0; s -= 8) {
                const uint32_t a = (static_cast<uint32_t>(mat.diffuse) >> s) & 0xFF;
                const uint32_t bb = (static_cast<uint32_t>(mat.specular2) >> s) & 0xFF;
                // Averages the two colours channel by channel, rounding up: 200 and 101 give 151.
                // The loop covers the low three bytes, and the top byte keeps the 0xFF of
                // kOpaqueBlack.
                c |= ((a + bb + 1) / 2) << s;
            }
            car->deform.bodyColour = c;
            break;
        }
        // The drone a car carries rides on the body's first part of the drone-launch kind.
        for (int32_t i = 0; m->nodes && i < m->nodeCount; ++i)
            if (m->nodes[i].fileValues[3] == kDroneLaunchPartKind) {
                car->carrierNode = i;
                break;
            }
    }
    car->inRace = 1;
    car->active = 1;
    return true;
}

// A preview index shares slot 0 of gCars and replaces the car there. An entry is required here,
// whereas the other overload accepts null to reload a car from the data it already has.
bool InitCar(int32_t index, const RaceGridEntry* entry) {
    if (index >= kMaxCars || !entry) return false;
    return InitCar(&gCars[index < 0 ? 0 : index], index, entry);
}

// The check on cockpitModel makes repeated calls cheap; after a failed load the id is still
// negative, so the next call tries again.
void LoadCockpit(AutoStruct* car) {
    if (!car || car->cockpitModel >= 0 || !PlainDataName(car->carData.folderName)) return;
    const CarData& d = car->carData;
    const char* base = BaseFolder(d.addOnId);
    const char* name = d.folderName;
    char path[260], textures[260];
    std::snprintf(textures, sizeof textures, "%s\\%s\\Cpit\\Textures", base, name);
    std::snprintf(path, sizeof path, "%s\\%s\\Cpit\\CPIT_%s.MOX", base, name, name);
    gModelLoadParam = d.colourSet;
    // The loader reports a mirror material through this global. It is set to -1 first, so a value
    // of 0 or more afterwards belongs to this cockpit and not to an earlier model.
    gMirrorMaterialIndex = -1;
    car->cockpitModel = LoadModel(path, textures);
    car->cockpitHasMirror = gMirrorMaterialIndex >= 0;
    // The cockpit wears the chosen paint, without the random choice that LoadCarModel has for
    // bodies.
    if (gCarPaintEnabled && car->cockpitModel >= 0) SetModelPaint(car->cockpitModel, gCarPaintChoice, gCarPaintChoiceStyle != 0);
    std::snprintf(path, sizeof path, "%s\\%s\\Cpit\\Arms%02d_%s.MOX", base, name, d.driverNumber, name);
    car->armsModel = LoadModel(path, textures);
    if (ModelRecord* m = GetModel(car->armsModel)) m->steeringArms = 1;
}

int32_t FindChildNodeByLetter(const ModelRecord* model, int32_t node, char letter) {
    if (!model || !model->nodes || node < 0 || node >= model->nodeCount) return -1;
    int32_t child = model->nodes[node].firstChild;
    // The guard allows at most nodeCount steps, so a sibling chain that loops back on itself still
    // ends. The letter is compared with case.
    for (int32_t guard = 0; child >= 0 && child < model->nodeCount && guard < model->nodeCount; ++guard) {
        if (model->nodes[child].name[0] == letter) return child;
        child = model->nodes[child].nextSibling;
    }
    return -1;
}

// Looks for four chains of nodes, A to B to C to D with a hub L also under B, and copies their
// rest offsets into the links. It changes the model's nodes as well as the car's part states.
void BindAxleParts(AutoStruct* car) {
    for (AxlePartLink& l : car->axleLinks) l = AxlePartLink{};
    ModelRecord* m = GetModel(car->bodyModel);
    if (!m || car->partStates.nodeCount <= 1) return;
    PartStateList& list = car->partStates;
    // Marks a node as an axle part in the model and, where the list reaches that far, in the car's
    // part states, so that the two agree.
    auto animate = [&](int32_t n) {
        m->nodes[n].fileValues[3] = kAxleNodeKind;
        if (n < list.nodeCount) list.states[n].poseSwitch = kAxleNodeKind;
        m->nodes[n].nodeFlags |= 3;
    };
    for (int32_t n = 0; n < m->nodeCount && n < list.nodeCount; ++n) {
        const ModelNode& node = m->nodes[n];
        const char* name = node.name;
        if (node.fileValues[3] != kAxleNodeKind || name[0] != 'A' || name[3] != '_') continue;
        // Clearing bit 0x20 turns a lower-case letter into upper case, so "AHR_" and "Ahr_" both
        // match. H is rear and V front.
        const char axle = static_cast<char>(name[1] & ~0x20), side = static_cast<char>(name[2] & ~0x20);
        if ((axle != 'H' && axle != 'V') || (side != 'L' && side != 'R')) continue;
        const bool rear = axle == 'H', right = side == 'R';
        // "AVL_" lands in slot 0, "AVR_" in 1, "AHL_" in 2 and "AHR_" in 3.
        AxlePartLink& l = car->axleLinks[(rear ? 2 : 0) + (right ? 1 : 0)];
        const Mat4& a = node.localMatrix;
        l.pivotA = {a(3, 0), a(3, 1), a(3, 2)};
        const int32_t b = FindChildNodeByLetter(m, n, 'B');
        if (b < 0) continue;
        const Mat4& bm = m->nodes[b].localMatrix;
        l.armLength = bm(3, 0);
        // When the A node's x axis points the other way, the offset changes sign: 1.5 becomes -1.5
        // for a(0, 0) = -1.
        l.bZ = bm(3, 2) * (a(0, 0) < 0.0f ? -1.0f : 1.0f);
        animate(b);
        const int32_t c = FindChildNodeByLetter(m, b, 'C');
        if (c < 0) continue;
        l.cY = m->nodes[c].localMatrix(3, 1);
        animate(c);
        const int32_t dn = FindChildNodeByLetter(m, c, 'D');
        if (dn < 0) continue;
        l.dX = m->nodes[dn].localMatrix(3, 0);
        l.dRestLength = m->nodes[dn].boxMax.y;
        animate(dn);
        if (dn < list.nodeCount) {
            list.poses[dn].flags |= kPoseSecondForm;
            list.poses[dn].b = 1.0f;
        }
        const int32_t hub = FindChildNodeByLetter(m, b, 'L');
        if (hub < 0) continue;
        l.lY = m->nodes[hub].localMatrix(3, 1);
        l.side = right ? 1.0f : -1.0f;
        animate(hub);
        m->nodes[n].nodeFlags |= 3;
        // The node indices are written last, after each part of the chain has been found. A chain
        // broken off earlier leaves nodeA unset, which is what the check at the end looks for.
        l.nodeA = static_cast<int16_t>(n);
        l.nodeB = static_cast<int16_t>(b);
        l.nodeC = static_cast<int16_t>(c);
        l.nodeD = static_cast<int16_t>(dn);
        l.nodeL = static_cast<int16_t>(hub);
        l.spare = 0.0f;
    }
    // One incomplete chain clears all four links, so the car never runs with some axle corners
    // linked and others not.
    bool all = true;
    for (const AxlePartLink& l : car->axleLinks) all = all && l.nodeA >= 0;
    if (!all)
        for (AxlePartLink& l : car->axleLinks) l = AxlePartLink{};
}

void RestartBrakeLightFade(AutoStruct& car) {
    // Car 0 starts at 1.0 and car 3 at 1 - 3 x 0.0237 = 0.9289.
    car.lightPhase = car.hasLightParts ? 1.0f - static_cast<float>(car.carIndex) * kLightPhaseStep : 0.0f;
}

// Uses the models already loaded, so a car without a body model is left alone. Part states, axle
// links and set-up are redone in the order the first load used; then wheels are reattached and the
// mesh restored, and a trailer in use gets the same treatment.
void ResetupCarAfterLoad(AutoStruct* car, bool clearAll) {
    if (!car || car->bodyModel < 0) return;
    car->partStates.model = car->bodyModel;
    car->partStates.swingTimer = car->partStates.spinTimer = 0.0f;
    InitPartStateList(&car->body, car->partStates);
    BindAxleParts(car);
    ApplyCarSetup(car, false);
    for (BodyWheel& w : car->body.wheels) {
        w.baseOrientation = {0, 0, 0, 1};
        w.detached = 0;
    }
    RestoreUndeformedMesh(car->deform, clearAll);
    const int32_t t = car->trailerIndex;
    if (t < 0 || t >= kMaxTrailers || !gTrailers[t].inUse) return;
    Haenger& trailer = gTrailers[t];
    for (BodyWheel& w : trailer.wheels) {
        w.baseOrientation = {0, 0, 0, 1};
        w.detached = 0;
    }
    RestoreUndeformedMesh(trailer.deform, clearAll);
    trailer.brakeFactor = 0.0f;
    trailer.noDeformTime = 0.0f;
    trailer.partStates.model = trailer.type >= 0 ? gTrailerTypes[trailer.type].mainModel : -1;
    // With no model the node count is set to 0, so a walk over the trailer's parts finds nothing
    // to touch.
    if (trailer.partStates.model >= 0) InitPartStateList(&trailer.body, trailer.partStates);
    else trailer.partStates.nodeCount = 0;
    SetTrailerLoaded(trailer, 0);  // the load is back on, with its hull, mass and springs
}

// The body leaves the physics world first, since the world must not hold a body whose hull is
// about to be deleted.
void FreeCarModels(AutoStruct* car) {
    if (!car) return;
    RemoveFromPhysicsWorld(&car->body);
    if (car->trailerIndex >= 0 && car->trailerIndex < kMaxTrailers) FreeTrailer(gTrailers[car->trailerIndex]);
    car->trailerIndex = car->carData.trailerIndex = -1;
    ClearDeformKeyframes(car->deform);
    // The table entry is cleared while bodyModel still holds its id, and just when it points to
    // this car's hull, so another hull registered under that id stays.
    if (car->bodyModel >= 0 && car->bodyModel < kMaxModels && gModelHulls[car->bodyModel] == car->hull)
        gModelHulls[car->bodyModel] = nullptr;
    for (int32_t* id : {&car->bodyModel, &car->wheelModels[0], &car->wheelModels[1], &car->wheelModels[2], &car->wheelModels[3],
                        &car->lowDetailModel, &car->driverModel, &car->headModel, &car->cockpitModel, &car->armsModel}) {
        FreeModel(*id);
        *id = -1;
    }
    // The car owns the hull; shapes and collisionModel are borrowed pointers to the same object
    // and would dangle if they were not cleared with it.
    if (car->hull) car->hull->DeleteThis(true);
    car->hull = nullptr;
    car->body.shapes = nullptr;
    car->body.collisionModel = nullptr;
    ReleaseCarShadow(*car);
    FreeRaceLine(*car);
}

