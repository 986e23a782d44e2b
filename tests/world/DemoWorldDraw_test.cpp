// The demo town drawn on the null device from the start gate: the frame runs the same steps as on the
// GL back-end, the houses and the terrain reach the device, the cascade, mirror and cube passes find
// the world, and nothing is left in the model queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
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
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioLoader.h"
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
    EXPECT_EQ(steps, (std::vector<std::string>{"cells", "clear", "terrain", "sky", "grass", "list", "objects", "trx", "debris",
                                               "ground effects", "water", "translucent"}));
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

}  // namespace
