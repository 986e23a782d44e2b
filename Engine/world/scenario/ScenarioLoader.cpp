// The scenario load runs on the loading thread while the main thread only draws the loading screen,
// so the tables are filled without locks. Steps run in a fixed order: later files refer to earlier
// ones (the quad file's chunks to the terrain's triangles, the objects to the quad file's types).
// Only the level, terrain, quad, road-network and race-track files abort the load; everything else
// is optional. An aborted load leaves its tables for UnloadScenario.
#include "world/scenario/ScenarioLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/Random.h"
#include "physics/CollShapes.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Texture.h"
#include "world/scenario/NamedObject.h"
#include "sound/SoundSys.h"
#include "world/ScenarioMesh.h"
#include "world/RaceTrack.h"
#include "world/SkyDome.h"
#include "world/WorldSettings.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/Trees.h"

int32_t gGroupVisible[kVisibilityEntries] = {};
int32_t gMarkerVisible[kVisibilityEntries] = {};
int32_t gScenarioTrackNumber = 0;

namespace {

constexpr float kFogDensities[3] = {0.00014f, 0.000175f, 0.00024f};
constexpr float kThickFogDensity = 0.001f;
constexpr uint32_t kDefaultFogColour = 0x5B624B;
constexpr int32_t kMaxGrassLevel = 4;
constexpr float kFileToEngine = 0.1f;

// Unpacks a 0xRRGGBB colour into channels from 0 to 1 and leaves the density alone. The default
// 0x5B624B gives 91/255, 98/255 and 75/255, about 0.36, 0.38 and 0.29.
void SetFogColour(uint32_t rgb) {
    gFogParams.red = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    gFogParams.green = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    gFogParams.blue = static_cast<float>(rgb & 0xFF) / 255.0f;
}

// The lighting cubes follow the new sun; the environment cross image of the variant replaces the
// procedural environment when it has one.
void RefillCubeTextures(const char* folder) {
    // Holds one fill mode per lighting cube, indexed like gLightCubes. The list has to grow with
    // kLightCubeCount, or the added cubes silently get mode 0.
    static constexpr int32_t kCubeModes[kLightCubeCount] = {0, 1, 0, 1, 2, 3};
    for (int32_t i = 0; i < kLightCubeCount; ++i) FillCubeTexture(gLightCubes[i], kCubeModes[i], false);
    char path[260];
    std::snprintf(path, sizeof path, "%s\\Extra\\Env_Cube.TGA", folder);
    // The variant's own picture replaces a procedural environment, which stays when it has none: the
    // last scenario's picture must not.
    FillCubeTexture(gEnvCrossCube, 3, false);
    if (GameFileReadable(path)) LoadCubeCrossTga(path);
}

// Takes the id by reference so that it is -1 afterwards, which turns a second release of the same
// variable into a no-op.
void ReleaseSampleId(int32_t& sample) {
    if (sample >= 0) SoundSys::ReleaseSample(sample);
    sample = -1;
}

void ReleaseScenarioSamples() {
    for (int32_t i = 0; i < gNumPathScenery; ++i) ReleaseSampleId(gPathScenery[i].sample);
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        // ReleaseSampleId resets just these local copies, so the two fields are set to -1 by hand
        // afterwards.
        int32_t a = gObjectTypes[i].sample1, b = gObjectTypes[i].sample2;
        ReleaseSampleId(a);
        ReleaseSampleId(b);
        gObjectTypes[i].sample1 = gObjectTypes[i].sample2 = -1;
    }
    for (int32_t i = 0; i < gNumAmbientEmitters; ++i) {
        AmbientSoundEmitter& e = gAmbientEmitters[i];
        // The voice is marked inactive before the emitter's sample is released, so it does not
        // stay active on a sample that is gone. The range test keeps a bad voice number from
        // writing outside the table.
        if (e.voice >= 0 && e.voice < kSoundVoiceCount) gSoundVoices[e.voice].active = 0;
        e.voice = -1;
        int32_t s = e.sample;
        ReleaseSampleId(s);
        e.sample = -1;
    }
}

}  // namespace

void ApplyFogSettings() {
    // Maps the view distance to a density: 0 gives 0.00014, 2 gives 0.00024, and other values fall
    // back to the middle entry, 0.000175.
    const int32_t level = gViewDistance == 0 ? 0 : gViewDistance == 2 ? 2 : 1;
    gFogParams.density = kFogDensities[level];
    SetFogColour(kDefaultFogColour);
    // The plain fog is written in full first and the surface kinds then change parts of it, so
    // nothing carries over from the previous scenario. Kind 1 keeps the density and colour set
    // here and swaps just the flags.
    gFogNormal = 1;
    gFogKindFlagA = gFogShortRange = gFogColourOverrideOn = gFogKindFlagC = 0;
    if (gSurfaceKind == 1) {
        gFogNormal = 0;
        gFogKindFlagA = 1;
    } else if (gSurfaceKind == 2 || gSurfaceKind == 3) {
        gFogParams.density = kThickFogDensity;
        SetFogColour(kFogColourOverride);
        gFogNormal = 0;
        gFogKindFlagA = gFogShortRange = gFogColourOverrideOn = gFogKindFlagC = 1;
    }
}

bool LoadScenario(RaceInfo& race, int32_t trackNumber) {
    // Forces a terminator into the caller's record, since a name filling the whole array would
    // otherwise make the copy below read past its end.
    race.ScenarioName[sizeof race.ScenarioName - 1] = 0;
    std::snprintf(gScenarioName, sizeof gScenarioName, "%s", race.ScenarioName);
    const int32_t variant = race.ScenarioVariant >= 1 && race.ScenarioVariant <= 3 ? race.ScenarioVariant : 1;
    gScenarioVariant = variant;
    // Steps the shared seed once per load, then takes 24 bits above the lowest eight, so the sky
    // choice lies between 0 and 16777215.
    gRandomSeed = AdvanceRandomSeed(gRandomSeed);
    gSkyChoiceRandom = (gRandomSeed >> 8) & 0xFFFFFF;

    char folder[260];
    std::snprintf(folder, sizeof folder, "Scenarios\\%s\\V%i", gScenarioName, variant);
    // The two refusals here come after the global name, variant and seed have changed, so a caller
    // cannot take those as proof of a loaded scenario.
    if (gScenarioName[0] == 0) {
        LogError("world", "the race names no scenario");
        return false;
    }
    if (!GameFolderExists(folder)) {
        LogError("world", "%s: scenario folder missing (or its name is refused)", folder);
        return false;
    }

    char path[260];
    // The defaults go in before the sky file is read because its result is not checked: a missing
    // file must still leave usable colours for the dome.
    SetDefaultSkyColours();
    std::snprintf(path, sizeof path, "%s\\%s.sky", folder, gScenarioName);
    LoadSkyFile(path, gSkyChoiceRandom);
    CreateSkyDome();

    char level[260];
    std::snprintf(level, sizeof level, "%s\\%s.lvl", folder, gScenarioName);
    std::snprintf(path, sizeof path, "%s\\Extra\\ShdwMap.smp", folder);
    LoadShadowHeightMap(path);
    std::snprintf(path, sizeof path, "%s\\Extra\\ShdwMap.shg", folder);
    LoadShadowMesh(path);

    if (!LoadLevelFile(level)) return false;
    gCameraRecords[0].eye = gScenarioStartPose.position;
    gCameraRecords[0].basis = gScenarioStartPose.orientation;
    RefillCubeTextures(folder);

    // The level path serves as the pattern for its sister files: a copy of "Scenarios\X\V1\X.lvl"
    // becomes "X.geo" in the same folder. Working on a copy keeps the original intact for the next
    // extension.
    std::snprintf(path, sizeof path, "%s", level);
    SetFileExtension(path, "geo");
    if (!LoadTerrainFile(path)) return false;
    std::snprintf(path, sizeof path, "%s", level);
    SetFileExtension(path, "qad");
    if (!LoadQuadFile(path)) return false;
    LoadScenarioTextures(folder);

    std::snprintf(path, sizeof path, "%s", level);
    SetFileExtension(path, "sni");
    LoadPathScenery(path);
    // Cleared before LoadObjectModels, which sets these two when it meets their type names. A
    // scenario without such types must not keep numbers from an earlier one.
    gStartZoneType = -1;
    gDirectionArrowType = -1;

    if (gNumObjectTypes > 0) {
        LoadObjectModels(folder);
        gUnitBoxShape = new Convex;
        MakeBoxShape(Vec3{2.0f, 2.0f, 2.0f}, gUnitBoxShape);
        // Needs the model indices and short names that LoadObjectModels has just stored. It also
        // has to precede MarkIgnoredObjectTypes, because it may set a type's kick mode to solid
        // and the ignored mark must win.
        LoadCollisionList(folder);
        MarkIgnoredObjectTypes();
        MergeTreeBuffers();
    }
    // Comes after the last steps here that read type names through TypeFileName, namely the model
    // loading and the ignored marks.
    FreeQuadNames();
    SetChunkVertexGroups();
    if (!ComputeTerrainFaceNormals()) LogWarning("world", "%s: some terrain triangles name missing vertices", level);
    MergeSmallObjects();
    // The bounds are built from the hulls that LoadCollisionList stored, so they cannot be
    // computed any earlier than that step.
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) UpdatePlacedObjectBounds(gObjectPlacements[i]);

    if (gGrassDetail > 0) {
        // The file extension stops at kMaxGrassLevel while the loader still gets the full setting:
        // a grass detail of 6 opens ".ro4" but passes 6.
        std::snprintf(path, sizeof path, "%s\\%s.ro%i", folder, gScenarioName, std::min(gGrassDetail, kMaxGrassLevel));
        LoadGrassFile(path, gGrassDetail);
    }

    gScenarioFlags[0] = gScenarioFlags[1] = 0;
    gScenarioTrackNumber = trackNumber;
    std::snprintf(path, sizeof path, "%s\\Tracks\\Roads.net", folder);
    if (!LoadRoadNet(path)) {
        LogError("world", "%s: road network missing or unreadable", path);
        return false;
    }
    std::snprintf(path, sizeof path, "%s\\%s.wyp", folder, gScenarioName);
    LoadWaypointRoutes(path);
    LoadRailLists(gScenarioName);
    if (!LoadRaceTrack(gScenarioName, trackNumber)) {
        LogError("world", "%s: race track %d could not be loaded", folder, trackNumber);
        return false;
    }
    LoadLightParams();
    // Set as the last step, so each failing return above leaves it untouched. UnloadScenario
    // clears it.
    gScenarioLoaded[0] = 1;
    return true;
}

void (*gLevelScriptClearHook)(bool keepScriptState) = nullptr;

void UnloadScenario(bool keepScriptState) {
    if (gLevelScriptClearHook) gLevelScriptClearHook(keepScriptState);
    std::snprintf(gScenarioName, sizeof gScenarioName, "nix");
    gScenarioLoaded[0] = gScenarioLoaded[1] = 0;
    // Sample ids live in the path scenery, object type and emitter tables, so they are released
    // before those tables go. ClearDynamicObjects walks the grid cells and FreeObjectModels the
    // object types, which is why both run ahead of FreeQuadTables.
    ReleaseScenarioSamples();
    ClearDynamicObjects();
    FreeObjectModels();
    FreeQuadTables();
    FreeGrass();
    ReleaseTerrainBuffers();
    FreeShadowMesh();
    FreeTrackObjects();
    FreeRails();
    FreeSelectedWaypoints();
    FreeWaypointArrays();
    gRoadNet.Clear(0);
    FreeRaceTrack();
    FreePathScenery();
    FreeShadowHeightMap();
    ReleaseSkyDome();
    gScenarioGridWidth = gScenarioGridHeight = 0;
    // The race's gadgets hold render targets and device hooks: they go with the race, not at the next
    // race's HUD build.
    for (CameraRecord& record : gCameraRecords) record.ReleaseObjects();
    gMapCameraRecord.ReleaseObjects();
}

// Positions are stored in file units and bounds in engine units, a tenth of them: x = 250 becomes
// 25. Without a valid type the box shrinks to that single point, so the object still has defined
// bounds.
void UpdatePlacedObjectBounds(NamedObj& object) {
    const Vec3 p = object.position * kFileToEngine;
    if (object.typeIndex < 0 || object.typeIndex >= gNumObjectTypes || !gObjectTypes) {
        object.boundsMin = object.boundsMax = p;
        return;
    }
    GetPlacedObjectBounds(gObjectTypes[object.typeIndex], p, object.orientation, object.scale, object.boundsMin,
                          object.boundsMax);
}
