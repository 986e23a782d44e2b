// The demo town drawn on the null device from the start gate: the frame runs the same steps as on the
// GL back-end, the houses and the terrain reach the device, the cascade, mirror and cube passes find
// the world, and nothing is left in the model queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "core/Random.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "world/roads/Waypoints.h"
#include "world/StdModels.h"
#include "core/ViewState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "world/DrawList.h"
#include "world/DrawQueue.h"
#include "world/RaceTrack.h"
#include "world/SceneryDraw.h"
#include "world/SceneryObjects.h"
#include "world/AnimMaterials.h"
#include "world/WorldFrame.h"
#include "world/SkyDome.h"
#include "world/scenario/Trees.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/ShadowMap.h"
#include "world/ModelStore.h"
#include "world/WorldSettings.h"
#include "world/ModelDraw.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"
#include "shell/ConfigIni.h"

namespace {

class DemoWorldDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new testsupport::TempDir;
        ASSERT_TRUE(testsupport::WriteDemoContent(demo_->path()));
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    void SetUp() override {
        cwd_ = std::make_unique<testsupport::ScopedCwd>(demo_->path());
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        system_ = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = Gfx::kFmtD24S8;
        ASSERT_EQ(system_->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice), Gfx::kOk);
        CreateDynamicBuffers();  // the .trx objects draw from the instance stream, as the renderer makes it
        gGrassDetail = 2;
        gViewDistance = 0;
        RaceInfo race{};
        std::strcpy(race.ScenarioName, "DemoTown");
        race.ScenarioVariant = 1;
        ASSERT_TRUE(LoadScenario(race, 1));
        CameraRecord& c = gCameraRecords[1];
        const int32_t gate = std::max(gStartGatePoint, 0);
        ASSERT_TRUE(RaceTrackLoaded());
        c.eye = gRaceTrack.points[gate].position + Vec3{0, 60, 0};
        Mat3FromDirection(Mat3Column(gRaceTrack.points[gate].orientation, 2), c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        c.screenWidth = c.backBufferWidth = 640;
        c.screenHeight = c.backBufferHeight = 480;
        c.viewport = Gfx::Viewport{0, 0, 640, 480, 0, 1};
        gCurrentCamera = &c;
        UpdateCameraFrustum();
    }
    void TearDown() override {
        gWorldDrawTrace = nullptr;
        UnloadScenario(false);
        FreeObjViewDists();
        CameraRecord& c = gCameraRecords[1];
        c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
        gCurrentCamera = &gCameraRecords[0];
        RestoreBuiltInSettings();
        ReleaseDynamicBuffers();
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (system_) system_->Release();
        cwd_.reset();
    }
    static testsupport::TempDir* demo_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
    Gfx::System* system_ = nullptr;
};
testsupport::TempDir* DemoWorldDraw::demo_ = nullptr;

TEST_F(DemoWorldDraw, TheStartGateViewRunsTheGlStepsAndDrawsTerrainAndHouses) {
    std::vector<const char*> trace;
    gWorldDrawTrace = &trace;
    gRenderDevice->ResetCounters();
    DrawWorld(true, nullptr);
    const std::vector<std::string> steps(trace.begin(), trace.end());
    EXPECT_EQ(steps, (std::vector<std::string>{"cells", "clear", "terrain", "sky", "grass", "list", "objects",
                                               "trx", "debris", "ground effects", "water", "translucent"}));
    EXPECT_GT(TerrainListCount(), 0);
    EXPECT_GT(gRenderDevice->counters().draws, static_cast<uint64_t>(TerrainListCount() / 8));
    int32_t houses = 0;
    for (int32_t i = 0; i < gWorldDrawList.count; ++i) {
        const SortPairInt& e = gWorldDrawList.entries[i];
        if (DrawList::KindOf(e) != kDrawPlaced) continue;
        const ObjectPlacement& o = gObjectPlacements[DrawList::IndexOf(e)];
        houses += std::strcmp(gObjectTypes[o.type].name, "Haus") == 0;
    }
    EXPECT_GT(houses, 0);
    EXPECT_EQ(gDrawQueueCount, 0);
}

TEST_F(DemoWorldDraw, EveryPassOfTheWorldFindsItsCells) {
    struct Case {
        const char* what;
        uint8_t CameraRecord::*flag;
        int32_t radius;
    };
    for (Case k : {Case{"mirror", &CameraRecord::reversed, 4}, Case{"reflection", &CameraRecord::reflectionPass, 3},
                   Case{"map view", &CameraRecord::mapView, 15}}) {
        CameraRecord& c = *gCurrentCamera;
        c.*k.flag = 1;
        float radius = 0.0f;
        DrawWorld(false, &radius);
        EXPECT_EQ(radius, static_cast<float>(k.radius) * 1024.0f) << k.what;
        EXPECT_GT(gNumVisibleCells, 0) << k.what;
        EXPECT_GT(TerrainListCount(), 0) << k.what;
        c.*k.flag = 0;
    }
}

// The .trx bushes are drawn in the map view as in the race view: seen from high above one, the
// world's triangles include theirs, and leave them out only when the bushes are hidden.
TEST_F(DemoWorldDraw, TheMapViewDrawsTheTrxBushes) {
    std::vector<int32_t> bushes;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (o.type >= 0 && o.type < gNumObjectTypes && gObjectTypes[o.type].kind == kObjectKindTrx) bushes.push_back(i);
    }
    ASSERT_FALSE(bushes.empty()) << "the demo town has .trx bushes";
    CameraRecord& c = *gCurrentCamera;
    const Vec3 bush = gObjectPlacements[bushes[0]].position;
    c.eye = bush + Vec3{0.0f, 1500.0f, -300.0f};
    const Vec3 down = bush - c.eye;
    Mat3FromDirection(down * (1.0f / Length(down)), c.basis);
    UpdateCameraFrustum();
    const auto worldTriangles = [&](uint8_t mapView, bool hidden) {
        for (int32_t i : bushes) gObjectPlacements[i].skip = hidden ? 1 : 0;
        c.mapView = mapView;
        const uint32_t before = gModelTrianglesDrawn;
        DrawWorld(false, nullptr);
        c.mapView = 0;
        for (int32_t i : bushes) gObjectPlacements[i].skip = 0;
        return gModelTrianglesDrawn - before;
    };
    for (const uint8_t mapView : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(mapView ? "map view" : "race view");
        EXPECT_GT(worldTriangles(mapView, false), worldTriangles(mapView, true));
    }
}

// A small object that did not fit the shared buffers of the merged ones (their indices are 16-bit) keeps
// its type's model and is drawn with it.
TEST_F(DemoWorldDraw, ASmallObjectLeftOutOfTheSharedBuffersIsDrawnAsAModel) {
    int32_t crate = -1;
    for (int32_t i = 0; i < gNumObjectPlacements && crate < 0; ++i) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (o.type >= 0 && o.type < gNumObjectTypes && std::strcmp(gObjectTypes[o.type].name, "Kiste") == 0) crate = i;
    }
    ASSERT_GE(crate, 0);
    ObjectPlacement& o = gObjectPlacements[crate];
    ObjectType& type = gObjectTypes[o.type];
    ASSERT_EQ(type.kind, kObjectKindMerged);
    ASSERT_LT(type.model, 0) << "a merged type's model is freed once its objects are merged";
    type.model = static_cast<int16_t>(LoadModel("Scenarios\\DemoTown\\V1\\Objects\\Kiste.mox",
                                                "Scenarios\\DemoTown\\V1\\Objects\\Textures"));
    ASSERT_GE(type.model, 0);
    const MergedObjectRecord merged = gMergedObjects[crate];
    gMergedObjects[crate].firstTriangle = -1;  // as the merge leaves an object past the buffers' reach
    CameraRecord& c = *gCurrentCamera;
    c.eye = o.position + Vec3{-60.0f, 15.0f, 0.0f};
    const Vec3 ahead = o.position - c.eye;
    Mat3FromDirection(ahead * (1.0f / Length(ahead)), c.basis);
    UpdateCameraFrustum();
    const auto triangles = [&](bool hidden) {
        o.skip = hidden ? 1 : 0;
        const uint32_t before = gModelTrianglesDrawn;
        DrawWorld(false, nullptr);
        o.skip = 0;
        return gModelTrianglesDrawn - before;
    };
    const uint32_t shown = triangles(false), hidden = triangles(true);
    gMergedObjects[crate] = merged;
    FreeModel(type.model, true);
    type.model = -1;
    EXPECT_GT(shown, hidden);
}

// Whatever the passes before left in the samplers (the post-processing chain leaves point filtering
// without mip maps), the terrain's layers are mip-mapped, anisotropic as far as the player's setting asks.
TEST_F(DemoWorldDraw, LayersAreMipMappedWhateverTheLastPassLeft) {
    struct Case {
        int32_t setting;
        uint32_t minFilter;
        uint32_t maxAnisotropy;
    } cases[] = {{0, Gfx::kFilterLinear, 1}, {1, Gfx::kFilterAnisotropic, 4}, {2, Gfx::kFilterAnisotropic, 16}};
    for (const Case& c : cases) {
        gAnisotropicFilter = c.setting;
        // What the post-processing chain leaves behind.
        for (uint32_t s = 0; s < kTerrainLayerSamplers; ++s) {
            gRenderDevice->SetSamplerState(s, Gfx::kSampMagFilter, Gfx::kFilterPoint);
            gRenderDevice->SetSamplerState(s, Gfx::kSampMinFilter, Gfx::kFilterPoint);
            gRenderDevice->SetSamplerState(s, Gfx::kSampMipFilter, Gfx::kFilterNone);
        }
        DrawWorld(true, nullptr);
        ASSERT_GT(TerrainListCount(), 0);
        // Samplers 3 to 6 serve only the terrain's layers in the world pass.
        for (uint32_t s = 3; s < kTerrainLayerSamplers; ++s) {
            EXPECT_EQ(gRenderDevice->GetSamplerState(s, Gfx::kSampMagFilter), Gfx::kFilterLinear) << c.setting << " " << s;
            EXPECT_EQ(gRenderDevice->GetSamplerState(s, Gfx::kSampMinFilter), c.minFilter) << c.setting << " " << s;
            EXPECT_EQ(gRenderDevice->GetSamplerState(s, Gfx::kSampMipFilter), Gfx::kFilterLinear) << c.setting << " " << s;
            EXPECT_EQ(gRenderDevice->GetSamplerState(s, Gfx::kSampMaxAnisotropy), c.maxAnisotropy) << c.setting << " " << s;
        }
    }
}

// c39-c42 hold the texture matrices of the animated material that the ground's material names; a name
// outside the 16 records leaves the coordinates as stored.
TEST_F(DemoWorldDraw, TheGroundTakesItsAnimatedMaterialsTextureMatrices) {
    const AnimMaterial kept = gAnimMaterials[9];
    AnimMaterial& a = gAnimMaterials[9];
    InitAnimMaterial(a);
    a.mode = kAnimFlipBook;
    a.gridColumns = 4;
    a.gridRows = 2;
    a.flags = kAnimWritesMatrixA;
    a.phase = 0.7f - 1e-4f;
    a.periodMs = 0;
    UpdateAnimMaterial(a, 0.0f);  // frame 5: (0.25, 0.5)
    const struct {
        int16_t h;
        float u, v;
    } cases[] = {{9, 0.25f, 0.5f}, {-3, 0.0f, 0.0f}, {16, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        for (int32_t i = 0; i < gNumTerrainMaterials; ++i) gTerrainMaterials[i].carriedH = c.h;
        DrawWorld(true, nullptr);
        const float* k = gRenderDevice->vertexConstants();
        const float expected[16] = {1, 0, c.u, 0, 0, 1, c.v, 0, 1, 0, 0, 0, 0, 1, 0, 0};
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(k[39 * 4 + i], expected[i]) << "h " << c.h << " float " << i;
    }
    gAnimMaterials[9] = kept;
}

// A loaded race's pictures and vertex buffers are each drawn from once: the scenario's pictures, the
// merged small objects', every model's, the trees', the renderer's first seven; the ground's and the
// shadow mesh's buffers, the models', the tree trunks' and leaves'.
TEST_F(DemoWorldDraw, PreloadingTouchesEveryPictureAndBufferOfTheScene) {
    uint64_t pictures = 0, buffers = 0;
    const auto picture = [&](const Gfx::BaseTexture* t) { pictures += t != nullptr; };
    const auto buffer = [&](const Gfx::VertexBuffer* b, uint32_t stride) { buffers += b && b->size() >= 3 * stride; };
    uint64_t scenario = 0;
    for (int32_t i = 0; i < gNumScenarioTextures; ++i) scenario += gScenarioTextures[i] != nullptr;
    ASSERT_GT(scenario, 0u) << "the demo town has no ground pictures";
    pictures += scenario;
    int32_t merged = 0;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        picture(gMergedObjects[i].texture);
        merged += gMergedObjects[i].texture != nullptr;
    }
    EXPECT_GT(merged, 0) << "the demo town has no merged crates";
    int32_t trees = 0;
    for (const Gfx::Texture* t : gTreeTextures) {
        picture(t);
        trees += t != nullptr;
    }
    EXPECT_GT(trees, 0);
    for (int32_t i = 0; i < gNumModels; ++i)
        for (const ModelRecord* r : {gModels[i], gModelExtras[i]}) {
            if (!r) continue;
            for (int32_t m = 0; m < r->materialCount; ++m)
                for (const Gfx::Texture* t : r->materials[m].textures) picture(t);
            if (r == gModels[i]) buffer(r->vertexBuffer, kMoxVertexSize);
        }
    picture(gSkyCloudTexture);
    for (int32_t i = 0; i < 7; ++i) picture(gStdTextures[i]);
    int32_t ground = 0;
    for (const Gfx::VertexBuffer* b : gTerrainVertexBuffers) {
        buffer(b, kTerrainVertexSize);
        ground += b != nullptr;
    }
    EXPECT_GT(ground, 0);
    for (const Gfx::VertexBuffer* b : gShadowMesh.vertexBuffers) buffer(b, kShadowMeshVertexSize);
    buffer(gTreeTrunkVB, kTreeVertexSize);
    buffer(gTreeLeafVB, kTreeLeafVertexSize);
    ASSERT_NE(gTreeTrunkVB, nullptr);

    const uint64_t before = gRenderDevice->counters().draws;
    PreloadSceneResources();
    EXPECT_EQ(gRenderDevice->counters().draws - before, pictures + buffers);
}

// A turning object (kind 7) rocks its first node and spins its second at rates of its own place.
TEST_F(DemoWorldDraw, TurningObjectsRockTheirFirstNodeAndSpinTheirSecond) {
    const struct {
        Vec3 pos;
        float clock, rock, spin;
    } cases[] = {
        {{0.5f, 0.0f, -3.25f}, 10.0f, std::sin(3.25f) * 0.3f, -(25.0f - 3.0f * 6.2832f)},
        {{-7.0f, 5.0f, 0.0f}, 0.0f, 0.0f, 0.0f},
        {{3.0f, 0.0f, 1.0f}, 1.0f, std::sin(0.3f) * 0.3f, -3.0f},
    };
    for (const auto& c : cases) {
        NodePose poses[2];
        TurningObjectPoses(c.pos, c.clock, poses);
        EXPECT_FLOAT_EQ(poses[0].b, c.rock);
        EXPECT_NEAR(poses[1].c, c.spin, 1e-4f);
        EXPECT_EQ(poses[0].a, 0.0f);
        EXPECT_EQ(poses[0].c, 0.0f);
        EXPECT_EQ(poses[1].a, 0.0f);
        EXPECT_EQ(poses[1].b, 0.0f);
    }
}

// The markers the world drawing adds: the racing-line arrows of game type 2, the career's places and the
// arrow over the next waypoint of game type 5, each in its own game type and pass and in no other.
std::vector<LocationMarker> gTestLocations;  // the career's list as the tests set it
int32_t gTestNextWaypoint = -1;

class WorldMarkers : public DemoWorldDraw {
protected:
    void SetUp() override {
        DemoWorldDraw::SetUp();
        ASSERT_GT(gWaypointRoutes.routeCount, 1);
        gStdModels[kStdModelWaypointArrow] = LoadModel("stdstuff\\Pfeil2.mox", "stdstuff\\Textures");
        gStdModels[kStdModelRacingLineArrow] = LoadModel("stdstuff\\idealobp.mox", "stdstuff\\Textures");
        const char* waypointFiles[] = {"WP_Collectable.mox", "WP_Location.mox", "WP_Repair.mox", "WP_Wexel.mox"};
        for (int32_t i = 0; i < 4; ++i)
            gWaypointModels[kWaypointModelCollectable + i] =
                LoadModel((std::string("stdstuff\\") + waypointFiles[i]).c_str(), "stdstuff\\Textures");
        for (int32_t m : {gStdModels[kStdModelWaypointArrow], gStdModels[kStdModelRacingLineArrow],
                          gWaypointModels[kWaypointModelLocation]})
            ASSERT_GE(m, 0);
        savedCars_ = gSceneryCarHooks;
        savedMarkers_ = gWorldMarkerHooks;
        gSceneryCarHooks.isCar = [](int32_t car) { return car == 0; };
        gSceneryCarHooks.trackPoint = [](int32_t) { return 5; };
        gSceneryCarHooks.carTouches = nullptr;
        gWorldMarkerHooks.location = [](int32_t i, LocationMarker& out) {
            if (i < 0 || i >= static_cast<int32_t>(gTestLocations.size())) return false;
            out = gTestLocations[static_cast<size_t>(i)];
            return true;
        };
        gWorldMarkerHooks.nextWaypoint = [](int32_t) { return gTestNextWaypoint; };
        gTestLocations.clear();
        gTestNextWaypoint = -1;
        gViewCar = 0;
        gRaceMode = 0;
        gRaceInfo.CareerRace = 0;
        gOptionFlag508 = 1;
        gCurrentCamera->followedCar = 0;
    }
    void TearDown() override {
        gSceneryCarHooks = savedCars_;
        gWorldMarkerHooks = savedMarkers_;
        gGameType = 0;
        gRaceInfo.CareerRace = 0;
        gOptionFlag508 = 0;
        gCurrentCamera->followedCar = -1;
        FreeSelectedWaypoints();
        for (int32_t* m : {&gStdModels[kStdModelWaypointArrow], &gStdModels[kStdModelRacingLineArrow]}) {
            FreeModel(*m);
            *m = -1;
        }
        for (int32_t i = kWaypointModelCollectable; i <= kWaypointModelChangePoint; ++i) {
            FreeModel(gWaypointModels[i]);
            gWaypointModels[i] = -1;
        }
        DemoWorldDraw::TearDown();
    }

    // Draws the world once; returns the steps it ran.
    static std::vector<std::string> Draw() {
        std::vector<const char*> trace;
        gWorldDrawTrace = &trace;
        DrawWorld(true, nullptr);
        gWorldDrawTrace = nullptr;
        return {trace.begin(), trace.end()};
    }
    static bool Ran(const std::vector<std::string>& steps, const char* step) {
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    }
    static std::vector<int32_t> Listed(int32_t kind) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < gWorldDrawList.count; ++i)
            if (DrawList::KindOf(gWorldDrawList.entries[i]) == kind) out.push_back(DrawList::IndexOf(gWorldDrawList.entries[i]));
        return out;
    }
    // The queued models of the last list that show the given model.
    static int32_t QueuedOf(int32_t model) {
        int32_t n = 0;
        for (int32_t index : Listed(kDrawQueued)) n += gDrawQueue[index].model == model;
        return n;
    }

    SceneryCarHooks savedCars_;
    WorldMarkerHooks savedMarkers_;
};

TEST_F(WorldMarkers, RacingLineArrowsFollowTheLineAheadOfTheCarAndWrapOnALoop) {
    Vec3 positions[kRacingLineArrowPoints];
    Mat3 rotations[kRacingLineArrowPoints];
    const int32_t n = gRaceTrack.count;
    ASSERT_EQ(RacingLineArrowPoints(5, positions, rotations), kRacingLineArrowPoints);
    for (int32_t k : {0, 47}) {
        const TrackPoint& p = gRaceTrack.points[5 + 1 + k];
        const Vec3 expected = p.position + Mat3Column(p.orientation, 0) * p.lineOffset;
        EXPECT_NEAR(Length(positions[k] - expected), 0.0f, 1e-3f) << k;
        EXPECT_FLOAT_EQ(rotations[k](2, 0), p.orientation(0, 2)) << "the forward axis is the model's third row";
    }
    const uint8_t loop = gTrackIsLoop;
    gTrackIsLoop = 1;
    ASSERT_EQ(RacingLineArrowPoints(n - 10, positions, rotations), kRacingLineArrowPoints);
    EXPECT_EQ(positions[9].x, gRaceTrack.points[0].position.x + gRaceTrack.points[0].orientation(0, 0) *
                                                                    gRaceTrack.points[0].lineOffset);
    gTrackIsLoop = 0;
    EXPECT_EQ(RacingLineArrowPoints(n - 10, positions, rotations), 9) << "an open track ends at its last point";
    EXPECT_EQ(RacingLineArrowPoints(n, positions, rotations), 0);
    gTrackIsLoop = loop;
}

TEST_F(WorldMarkers, RacingLineArrowsAreDrawnInGameTypeTwoOnly) {
    struct Case {
        const char* what;
        int32_t gameType;
        uint8_t option, replay, mirror, reflection;
        bool drawn;
    };
    const Case cases[] = {
        {"practice", 2, 1, 0, 0, 0, true},   {"lap race", 1, 1, 0, 0, 0, false}, {"gate race", 5, 1, 0, 0, 0, false},
        {"option off", 2, 0, 0, 0, 0, false}, {"replay", 2, 1, 1, 0, 0, false},  {"mirror", 2, 1, 0, 1, 0, false},
        {"reflection", 2, 1, 0, 0, 1, false},
    };
    for (const Case& k : cases) {
        gGameType = k.gameType;
        gOptionFlag508 = k.option;
        gRaceMode = k.replay;
        gCurrentCamera->reversed = k.mirror;
        gCurrentCamera->reflectionPass = k.reflection;
        const uint32_t before = gModelTrianglesDrawn;
        EXPECT_EQ(Ran(Draw(), "racing line arrows"), k.drawn) << k.what;
        if (k.drawn) {
            const ModelRecord* arrow = GetModel(gStdModels[kStdModelRacingLineArrow]);
            ASSERT_NE(arrow, nullptr);
            EXPECT_GE(gModelTrianglesDrawn - before, static_cast<uint32_t>(kRacingLineArrowPoints)) << k.what;
        }
    }
    gRaceMode = 0;
    gCurrentCamera->reversed = gCurrentCamera->reflectionPass = 0;
}

TEST_F(WorldMarkers, CareerPlacesAreListedWhenShownAndTheirRouteExists) {
    gTestLocations = {
        {0, 0, 1.0f, true},    // shown
        {1, 1, 0.0f, false},   // faded out
        {999, 2, 1.0f, false}, // no such route
        {1, 2, 0.5f, false},   // shown
    };
    gRaceInfo.CareerRace = 1;
    Draw();
    EXPECT_EQ(Listed(kDrawLocation), (std::vector<int32_t>{0, 3}));
    gCurrentCamera->mapView = 1;
    Draw();
    EXPECT_TRUE(Listed(kDrawLocation).empty()) << "the map view shows the places as icons";
    gCurrentCamera->mapView = 0;
    gRaceInfo.CareerRace = 0;
    Draw();
    EXPECT_TRUE(Listed(kDrawLocation).empty()) << "a race outside the career";
}

TEST_F(WorldMarkers, ALocationMarkerIsDrawnWithItsArrowOnlyInItsDistanceBand) {
    Vec3 at;
    ASSERT_TRUE(RouteStartPosition(0, at));
    gTestLocations = {{0, 0, 1.0f, true}};
    gRaceInfo.CareerRace = 1;
    const ModelRecord* location = GetModel(gWaypointModels[kWaypointModelLocation]);
    const ModelRecord* arrow = GetModel(gStdModels[kStdModelWaypointArrow]);
    ASSERT_TRUE(location && arrow);
    // Looking down on the place from above: what the place adds to the drawing at each height.
    const auto placeTriangles = [&](float height) {
        CameraRecord& c = *gCurrentCamera;
        c.eye = at + Vec3{0.0f, height, 0.0f};
        Mat3FromDirection(Vec3{0.0f, -1.0f, 0.0001f}, c.basis);
        UpdateCameraFrustum();
        gTestLocations[0].opacity = 0.0f;
        uint32_t before = gModelTrianglesDrawn;
        Draw();
        const uint32_t without = gModelTrianglesDrawn - before;
        gTestLocations[0].opacity = 1.0f;
        before = gModelTrianglesDrawn;
        Draw();
        return static_cast<int64_t>(gModelTrianglesDrawn - before) - static_cast<int64_t>(without);
    };
    const int64_t near = placeTriangles(200.0f);
    const int64_t band = placeTriangles(2000.0f);
    const int64_t far = placeTriangles(6000.0f);
    EXPECT_GT(near, 0) << "the marker itself";
    EXPECT_GT(band, near) << "the arrow floats over it between 500 and 5000 units";
    EXPECT_EQ(far, near) << "no arrow beyond 5000 units";
}

TEST_F(WorldMarkers, GateRaceQueuesTheArrowOverTheNextMarkedWaypoint) {
    ASSERT_TRUE(SelectWaypointRoute(0, 0));
    ASSERT_GT(gWaypointCount, 2);
    gWaypoints[1].marked = 1;
    const int32_t arrow = gStdModels[kStdModelWaypointArrow];
    struct Case {
        const char* what;
        int32_t gameType, next;
        bool queued;
    };
    for (const Case& k : {Case{"gate race", 5, 1, true}, Case{"lap race", 1, 1, false},
                          Case{"before the start or after the finish", 5, -1, false},
                          Case{"an unmarked waypoint", 5, 2, false}}) {
        gGameType = k.gameType;
        gTestNextWaypoint = k.next;
        Draw();
        EXPECT_EQ(QueuedOf(arrow), k.queued ? 1 : 0) << k.what;
        EXPECT_EQ(gDrawQueueCount, 0) << "the queue is emptied by the drawing";
    }
    // It floats at least 50 units over the waypoint, bobbing by up to 25.
    gGameType = 5;
    gTestNextWaypoint = 1;
    Draw();
    for (int32_t index : Listed(kDrawQueued)) {
        const DrawQueueEntry& e = gDrawQueue[index];
        if (e.model != arrow) continue;
        EXPECT_FLOAT_EQ(e.scale, 0.4f);
        EXPECT_GE(e.position.y - gWaypoints[1].pos.y, 25.0f - 1e-3f);
        EXPECT_FLOAT_EQ(e.position.x, gWaypoints[1].pos.x);
    }
}

// The trunks (and the placed objects) light with the objects' second level ("AmbLTrx"), the models
// with the first ("AmbLObj"): each draw finds c10 and c11 holding the object colours times its own
// level, with the level in w, even right after the other kind uploaded them.
TEST_F(DemoWorldDraw, TreesAndModelsTakeTheirOwnObjectLightLevels) {
    const LightValues kept = gLightValues;
    gLightValues.ambObjLow[0] = 0.2f, gLightValues.ambObjLow[1] = 0.4f, gLightValues.ambObjLow[2] = 0.6f;
    gLightValues.ambObjHigh[0] = 1.0f, gLightValues.ambObjHigh[1] = 0.8f, gLightValues.ambObjHigh[2] = 0.1f;
    gLightValues.ambLObj = 0.5f;
    gLightValues.ambLTrx = 1.5f;
    const CameraRecord& c = *gCurrentCamera;
    const Vec3 ahead = c.eye + Mat3Column(c.basis, 2) * 300.0f - Vec3{0, 20, 0};
    int32_t tree = -1;
    for (int32_t t = 0; t < kMaxTrees && tree < 0; ++t)
        if (gTreeBatch[t].barkTexture >= 0) tree = t;
    ASSERT_GE(tree, 0) << "the demo town has a tree with bark";
    const auto expectLevel = [](float level, const char* what) {
        const float* k = gRenderDevice->pixelConstants() + 10 * 4;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(k[i], gLightValues.ambObjLow[i] * level) << what << " low " << i;
            EXPECT_FLOAT_EQ(k[4 + i], gLightValues.ambObjHigh[i] * level) << what << " high " << i;
        }
        EXPECT_FLOAT_EQ(k[3], level) << what;
        EXPECT_FLOAT_EQ(k[7], level) << what;
    };
    InvalidateModelDrawCache();
    gLightConstantsValid = false;
    gLastTreeDrawn = -1;
    ASSERT_EQ(DrawTree(Mat3Identity(), ahead, 1.0f, tree, 0), 1);
    expectLevel(1.5f, "trunk");
    BeginModelPass();
    expectLevel(0.5f, "model pass");
    gLastTreeDrawn = -1;
    DrawTree(Mat3Identity(), ahead, 1.0f, tree, 0);
    expectLevel(1.5f, "trunk after the models");
    EndModelPass();
    gLightValues = kept;
}

// A mirror shows trees small: its trunks are drawn one level coarser than the race view's at the same
// distance, as the reflection's are.
TEST_F(DemoWorldDraw, MirrorViewDrawsTrunksOneLevelCoarser) {
    CameraRecord& c = *gCurrentCamera;
    const Vec3 ahead = c.eye + Mat3Column(c.basis, 2) * 300.0f - Vec3{0, 20, 0};
    int32_t tree = -1;
    for (int32_t t = 0; t < kMaxTrees && tree < 0; ++t)
        if (gTreeBatch[t].barkTexture >= 0) tree = t;
    ASSERT_GE(tree, 0) << "the demo town has a tree with bark";
    TreeBatchEntry& e = gTreeBatch[tree];
    const float m = Length(ahead - c.eye);
    const int32_t level = TreeDetailLevel(e, m, 1.0f, false);
    const int32_t coarser = std::min(level + 1, 2);
    ASSERT_NE(level, coarser) << "a tree this near is not drawn at the coarsest level";
    // The demo tree's levels share a triangle count: each draws fewer of them here, to tell them apart.
    int32_t keptCounts[3];
    for (int32_t k = 0; k < 3; ++k) {
        keptCounts[k] = e.trunk[k].triangleCount;
        e.trunk[k].triangleCount = std::max(keptCounts[k] - k, 1);
    }
    ASSERT_NE(e.trunk[level].triangleCount, e.trunk[coarser].triangleCount);
    const uint8_t keptReversed = c.reversed;
    for (const uint8_t reversed : {uint8_t{0}, uint8_t{1}}) {
        c.reversed = reversed;
        gLastTreeDrawn = -1;
        const uint32_t before = gModelTrianglesDrawn;
        ASSERT_EQ(DrawTree(Mat3Identity(), ahead, 1.0f, tree, 0), 1);
        EXPECT_EQ(gModelTrianglesDrawn - before,
                  static_cast<uint32_t>(e.trunk[reversed ? coarser : level].triangleCount))
            << (reversed ? "mirror" : "race view");
    }
    c.reversed = keptReversed;
    for (int32_t k = 0; k < 3; ++k) e.trunk[k].triangleCount = keptCounts[k];
}

// The bark is lit in the scenario's sun colour, twice over, and drawn solid; the reflection binds no bark and leaves the
// alpha reference of the crowns as it found it, where the race view cuts them out at 96 and puts 128 back.
TEST_F(DemoWorldDraw, TheBarkTakesTheSunsColourAndTheReflectionLeavesTheTreesStatesAlone) {
    CameraRecord& c = *gCurrentCamera;
    const Vec3 ahead = c.eye + Mat3Column(c.basis, 2) * 300.0f - Vec3{0, 20, 0};
    int32_t tree = -1;
    for (int32_t t = 0; t < kMaxTrees && tree < 0; ++t)
        if (gTreeBatch[t].barkTexture >= 0 && gTreeBatch[t].leafTexture >= 0) tree = t;
    ASSERT_GE(tree, 0) << "the demo town has a tree with bark and leaves";
    const uint32_t keptSun = gSkyColours.sunCol;
    gSkyColours.sunCol = 0x806040;
    struct Case {
        uint8_t reflection;
        bool barkBound;
        uint32_t alphaRefAfter;
    };
    for (const Case& k : {Case{0, true, 128}, Case{1, false, 200}}) {
        SCOPED_TRACE(k.reflection ? "reflection" : "race view");
        c.reflectionPass = k.reflection;
        gRenderDevice->SetTexture(0, nullptr);
        gRenderDevice->SetRenderState(Gfx::kRsAlphaRef, 200);
        gLastTreeDrawn = -1;
        ASSERT_EQ(DrawTree(Mat3Identity(), ahead, 1.0f, tree, 0), 1);
        const float* c0 = gRenderDevice->pixelConstants();
        EXPECT_FLOAT_EQ(c0[0], gGammaTable[0x80] * 2.0f);
        EXPECT_FLOAT_EQ(c0[1], gGammaTable[0x60] * 2.0f);
        EXPECT_FLOAT_EQ(c0[2], gGammaTable[0x40] * 2.0f);
        // w is a half, which the bark writes to the target's alpha only: it stays solid.
        EXPECT_FLOAT_EQ(c0[3], 0.5f);
        EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaBlendEnable), 0u);
        EXPECT_EQ(gRenderDevice->GetTexture(0) != nullptr, k.barkBound);
        DrawTreeLeaves(tree, Mat3Identity(), ahead, 1.0f, 0);
        EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaRef), k.alphaRefAfter);
    }
    c.reflectionPass = 0;
    gSkyColours.sunCol = keptSun;
}

// The crown sways by sin a x 0.075 - 0.0375 (c28.z), a running once round every 2 pi seconds from a
// phase of the tree's place, on the race clock, or on the replay clock while a replay plays (where the
// recorder's clock stands still).
TEST_F(DemoWorldDraw, LeavesSwayByTheirPlaceAndTheRaceOrReplayClock) {
    const CameraRecord& c = *gCurrentCamera;
    const Vec3 ahead = c.eye + Mat3Column(c.basis, 2) * 300.0f - Vec3{0, 20, 0};
    int32_t tree = -1;
    for (int32_t t = 0; t < kMaxTrees && tree < 0; ++t)
        if (gTreeBatch[t].leafTexture >= 0) tree = t;
    ASSERT_GE(tree, 0) << "the demo town has a tree with leaves";
    const float keptGame = gGameTime, keptRace = gRaceTime, keptReplay = gReplayTime;
    const int32_t keptMode = gRaceMode;
    const float place = (ahead.x + ahead.z) * 0.01f;
    for (int32_t mode : {0, 1}) {
        for (float quarter : {0.0f, 0.25f, 0.5f, 0.75f, 0.9f}) {
            // The clock that puts the phase s = frac((place + t) / 2 pi) - 0.5 at quarter - 0.5.
            float t = quarter / 0.159155f - place;
            while (t < 0.0f) t += 1.0f / 0.159155f;
            gRaceMode = mode;
            // The clock not in use, and the recorder's, stand a quarter turn away.
            gGameTime = gRaceTime = gReplayTime = t + 1.5707964f;
            (mode == 1 ? gReplayTime : gRaceTime) = t;
            float s = (place + t) * 0.159155f;
            s = s - std::floor(s) - 0.5f;
            const float expected = std::sin(s * 6.2831855f) * 0.075f - 0.0375f;
            const float junk[4] = {9, 9, 9, 9};
            gRenderDevice->SetVertexShaderConstantF(28, junk, 1);
            DrawTreeLeaves(tree, Mat3Identity(), ahead, 1.0f, 0);
            EXPECT_NEAR(gRenderDevice->vertexConstants()[28 * 4 + 2], expected, 1e-3f)
                << (mode ? "replay" : "race") << ", phase " << quarter;
        }
    }
    gGameTime = keptGame, gRaceTime = keptRace, gReplayTime = keptReplay;
    gRaceMode = keptMode;
}

// Track and dynamic objects drawn one at a time from the draw list, in place of the scenario's own.
class ListedObjects : public DemoWorldDraw {
protected:
    void SetUp() override {
        DemoWorldDraw::SetUp();
        keptTrack_ = gTrackObjects, keptTrackCount_ = gNumTrackObjects;
        keptDynamic_ = gDynamicObjects, keptDynamicCapacity_ = gDynamicObjectCapacity;
        track_ = TrackObject{};
        track_.trackPoint = -1;
        dynamic_ = DynamicObject{};
        dynamic_.group = -1;
        gTrackObjects = &track_, gNumTrackObjects = 1;
        gDynamicObjects = &dynamic_, gDynamicObjectCapacity = 1;
        gModelPassKind = 0;
        const CameraRecord& c = *gCurrentCamera;
        pass_.drawEye = c.eye;
        ahead_ = c.eye + Mat3Column(c.basis, 2) * 300.0f - Vec3{0, 20, 0};
    }
    void TearDown() override {
        gTrackObjects = keptTrack_, gNumTrackObjects = keptTrackCount_;
        gDynamicObjects = keptDynamic_, gDynamicObjectCapacity = keptDynamicCapacity_;
        DemoWorldDraw::TearDown();
    }
    // Places the one track object and the one dynamic object: the type, where, turned by `yaw` about
    // the vertical (each in its own form), scale and in-shadow flag.
    void Place(int16_t type, const Vec3& at, float yaw, float scale, int16_t inShadow) {
        const float c = std::cos(yaw), s = std::sin(yaw);
        const float rows[9] = {c, 0, s, 0, 1, 0, -s, 0, c};  // stored transposed: columns side, up, forward
        track_.typeIndex = dynamic_.typeIndex = type;
        track_.position = dynamic_.position = at;
        std::memcpy(track_.orientation, rows, sizeof rows);
        const float q[4] = {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
        std::memcpy(dynamic_.rotation, q, sizeof q);
        track_.scale = dynamic_.scale = scale;
        track_.inShadow = dynamic_.inShadow = inShadow;
    }
    static int16_t TypeWhere(bool (*fits)(const ObjectType&)) {
        for (int32_t t = 0; t < gNumObjectTypes; ++t)
            if (fits(gObjectTypes[t])) return static_cast<int16_t>(t);
        return -1;
    }
    static std::vector<float> WorldRows() {
        const float* k = gRenderDevice->vertexConstants();
        return {k, k + 12};
    }

    WorldPass pass_{};
    Vec3 ahead_;
    TrackObject track_;
    DynamicObject dynamic_;
    TrackObject* keptTrack_ = nullptr;
    int32_t keptTrackCount_ = 0;
    DynamicObject* keptDynamic_ = nullptr;
    int32_t keptDynamicCapacity_ = 0;
};

// A tree set down as a track or a dynamic object shows its crown: its leaves are drawn in the opaque
// pass with its scale (c26.w) and its in-shadow flag (c28.w), and not again in the translucent pass.
TEST_F(ListedObjects, TreesOnTheTrackAndDynamicTreesDrawTheirLeaves) {
    const int16_t tree = TypeWhere([](const ObjectType& t) {
        return t.kind == kObjectKindTree && t.model >= 0 && t.model < kMaxTrees && gTreeBatch[t.model].leafTexture >= 0;
    });
    ASSERT_GE(tree, 0) << "the demo town has a tree type with leaves";
    Place(tree, ahead_, 0.7f, 1.5f, 1);
    for (int32_t kind : {kDrawTrackObject, kDrawDynamic})
        for (int32_t passNumber : {0, 1}) {
            const float junk[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
            gRenderDevice->SetVertexShaderConstantF(26, junk, 3);
            const uint64_t before = gRenderDevice->counters().draws;
            BeginModelPass();
            DrawSceneryEntry(pass_, kind, 0, passNumber);
            EndModelPass();
            const float* k = gRenderDevice->vertexConstants();
            const bool leaves = passNumber == 0;
            EXPECT_EQ(gRenderDevice->counters().draws - before, leaves ? 1u : 0u) << kind << " pass " << passNumber;
            EXPECT_FLOAT_EQ(k[26 * 4 + 3], leaves ? 1.5f : 9.0f) << kind << " pass " << passNumber;
            EXPECT_FLOAT_EQ(k[28 * 4 + 3], leaves ? 1.0f : 9.0f) << kind << " pass " << passNumber;
        }
}

// A sign turns about the vertical to face the point 100 units left of the eye, however it was set
// down, on the track and as a dynamic object alike; standing on that point it is not drawn.
TEST_F(ListedObjects, SignsTurnToTheDriverOnTheTrackAndAsDynamicObjects) {
    const int16_t sign = TypeWhere([](const ObjectType& t) {
        return t.kind != kObjectKindTree && t.kind != kObjectKindTrx && GetModel(t.model) != nullptr;
    });
    ASSERT_GE(sign, 0) << "the demo town has a type with a model";
    ObjectType& type = gObjectTypes[sign];
    const int16_t keptKind = type.kind;
    type.kind = 3;
    const CameraRecord& c = *gCurrentCamera;
    const Vec3 from = c.eye - Mat3Column(c.basis, 0) * 100.0f;
    Vec3 dir = ahead_ - from;
    dir.y = 0.0f;
    Mat3 cols, rows;
    Mat3FromDirection(dir * (1.0f / Length(dir)), cols);
    Mat3Transpose(cols, rows);
    const uint64_t shown = gRenderDevice->counters().draws;
    BeginModelPass();
    DrawModel(type.model, rows, ahead_, 1.0f, 0.0f, nullptr, nullptr, -1, -1, true, 1.0f, false, false);
    EndModelPass();
    ASSERT_GT(gRenderDevice->counters().draws, shown) << "the model stands in the view";
    const std::vector<float> facing = WorldRows();
    for (float yaw : {0.0f, 1.5708f, 3.0f})
        for (int32_t kind : {kDrawTrackObject, kDrawDynamic}) {
            Place(sign, ahead_, yaw, 1.0f, 0);
            const float junk[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
            gRenderDevice->SetVertexShaderConstantF(0, junk, 3);
            BeginModelPass();
            DrawSceneryEntry(pass_, kind, 0, 0);
            EndModelPass();
            const std::vector<float> drawn = WorldRows();
            for (size_t i = 0; i < drawn.size(); ++i)
                EXPECT_NEAR(drawn[i], facing[i], 1e-3f) << kind << " yaw " << yaw << " float " << i;
            // Standing on the point it would face (a drawing eye 100 units right of it, the camera's
            // view unchanged), it has no way to turn.
            WorldPass onIt = pass_;
            onIt.drawEye = ahead_ + Mat3Column(c.basis, 0) * 100.0f + Vec3{0, 30, 0};
            const uint64_t before = gRenderDevice->counters().draws;
            BeginModelPass();
            DrawSceneryEntry(onIt, kind, 0, 0);
            EndModelPass();
            EXPECT_EQ(gRenderDevice->counters().draws, before) << kind << " yaw " << yaw;
        }
    type.kind = keptKind;
}

// The HUD elements' targets are cleared (and their pictures uploaded) before the point-sprite states
// are touched, which are left with scaling on and sprites off.
TEST_F(DemoWorldDraw, PreloadingClearsTheHudTargetsBeforeThePointSpriteStates) {
    static uint32_t scaleAtHud;
    static int32_t hudCalls;
    scaleAtHud = 99;
    hudCalls = 0;
    void (*keptHook)() = gClearHudTargetsHook;
    gClearHudTargetsHook = [] {
        ++hudCalls;
        scaleAtHud = gRenderDevice->GetRenderState(Gfx::kRsPointScaleEnable);
    };
    gRenderDevice->SetRenderState(Gfx::kRsPointScaleEnable, 0);
    gRenderDevice->SetRenderState(Gfx::kRsPointSpriteEnable, 1);
    PreloadSceneResources();
    gClearHudTargetsHook = keptHook;
    EXPECT_EQ(hudCalls, 1);
    EXPECT_EQ(scaleAtHud, 0u) << "the HUD came first";
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsPointScaleEnable), 1u);
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsPointSpriteEnable), 0u);
}

}  // namespace
