// The world drawing's frame on the null device: the steps each pass runs in order, the clearing, and
// the frame's model queue emptied at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Camera.h"
#include "render/RenderFixture.h"
#include "render/RenderSettings.h"
#include "shell/ConfigIni.h"
#include "world/DrawQueue.h"
#include "world/SceneryDraw.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"
#include "world/scenario/ShadowMap.h"

namespace {

using Steps = std::vector<std::string>;

class WorldFrameTest : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        gWorldDrawTrace = &trace;
        CameraRecord& c = gCameraRecords[1];
        c.eye = Vec3{0, 100, 0};
        Mat3FromDirection(Vec3{0, 0, 1}, c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        c.screenWidth = c.backBufferWidth = 640;
        c.screenHeight = c.backBufferHeight = 480;
        c.viewport = Gfx::Viewport{0, 0, 640, 480, 0, 1};
        gCurrentCamera = &c;
        UpdateCameraFrustum();
        gViewDistance = 0;
        ASSERT_EQ(gRenderDevice->CreateDepthStencilSurface(640, 480, Gfx::kFmtD24S8, 0, 0, false, &depth), Gfx::kOk);
        gRenderDevice->SetDepthStencilSurface(depth);
    }
    void TearDown() override {
        gWorldDrawTrace = nullptr;
        gRenderDevice->SetDepthStencilSurface(nullptr);
        if (depth) depth->Release();
        CameraRecord& c = gCameraRecords[1];
        c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
        gCurrentCamera = &gCameraRecords[0];
        RestoreBuiltInSettings();
        NullDeviceFixture::TearDown();
    }
    Steps Run(bool withLights = true) {
        trace.clear();
        DrawWorld(withLights, nullptr);
        return Steps(trace.begin(), trace.end());
    }
    std::vector<const char*> trace;
    Gfx::Surface* depth = nullptr;
};

// Each pass's steps in order, the same on both renderers: the ground, the sky and the grass, then the
// listed objects from far to near over them; the map view draws no sky or grass.
TEST_F(WorldFrameTest, EachPassRunsItsStepsInOrder) {
    for (const uint8_t lowEnd : {0, 1}) {
        SCOPED_TRACE(lowEnd ? "low-end renderer" : "full renderer");
        gRendererFlags.lowEnd = lowEnd;
        EXPECT_EQ(Run(), (Steps{"cells", "clear", "terrain", "sky", "grass", "list", "objects", "trx",
                                "debris", "ground effects", "water", "translucent"}));

        gCameraRecords[1].reversed = 1;
        EXPECT_EQ(Run(), (Steps{"cells", "clear", "terrain", "sky", "list", "objects", "trx", "debris",
                                "ground effects", "water", "translucent"}));
        gCameraRecords[1].reversed = 0;

        gCameraRecords[1].reflectionPass = 1;
        EXPECT_EQ(Run(false), (Steps{"cells", "clear", "terrain", "sky", "list", "objects", "trx", "debris",
                                     "water", "translucent"}));
        gCameraRecords[1].reflectionPass = 0;

        gCameraRecords[1].mapView = 1;
        EXPECT_EQ(Run(), (Steps{"cells", "clear", "terrain", "list", "objects", "trx", "water", "translucent"}));
        gCameraRecords[1].mapView = 0;

        gCameraRecords[1].shadowPass = 1;
        EXPECT_EQ(Run(false), (Steps{"cells", "terrain", "shadow mesh", "list", "objects", "trx", "debris"}));
        gCameraRecords[1].shadowPass = 0;
    }
    gRendererFlags.lowEnd = 0;
}

TEST_F(WorldFrameTest, AViewIsClearedOnceAndACascadeLeavesClearingToItsCaller) {
    gRenderDevice->ResetCounters();
    Run();
    EXPECT_EQ(gRenderDevice->counters().clears, 1u);
    EXPECT_EQ(gRenderDevice->counters().flushes, 1u) << "the view goes to the driver when it is drawn";
    gCameraRecords[1].shadowPass = 1;
    gRenderDevice->ResetCounters();
    Run(false);
    EXPECT_EQ(gRenderDevice->counters().clears, 0u);  // the cascade pass clears its own quadrant
}

TEST_F(WorldFrameTest, TheViewRadiusIsReportedInUnitsAndTheQueueIsEmptiedAfterwards) {
    gDrawQueueCount = 7;  // entries of models that since left the store are never drawn: the slots are empty
    float radius = 0.0f;
    DrawWorld(true, &radius);
    EXPECT_EQ(radius, 15.0f * 1024.0f);
    EXPECT_EQ(gDrawQueueCount, 0);
    gCameraRecords[1].reversed = 1;
    DrawWorld(true, &radius);
    EXPECT_EQ(radius, 4.0f * 1024.0f);
}

// The race's own passes run inside the world drawing in their places: the shards after the .trx objects
// (not in the map view), the ground shadows of the cars, of the near traffic and of the trailers after
// the skid marks and before the driving line, only in the views that draw the skid marks.
TEST_F(WorldFrameTest, TheShardsAndTheGroundShadowsRunInTheirPlaces) {
    const WorldScenePasses kept = gWorldScenePasses;
    static std::vector<const char*>* steps = nullptr;
    steps = &trace;
    gWorldScenePasses.grass = nullptr;
    gWorldScenePasses.debris = [] { steps->push_back("shards"); };
    gWorldScenePasses.carShadows = [] { steps->push_back("car shadows"); };
    gWorldScenePasses.nearTraffic = [] { steps->push_back("traffic shadows"); };
    gWorldScenePasses.trailerShadows = [] { steps->push_back("trailer shadows"); };
    gWorldScenePasses.drivingLine = [] { steps->push_back("driving line"); };
    const Steps ground = {"car shadows", "traffic shadows", "trailer shadows", "driving line", "ground effects"};
    Steps race = {"cells", "clear", "terrain", "sky", "grass", "list", "objects", "trx", "shards", "debris"};
    race.insert(race.end(), ground.begin(), ground.end());
    race.insert(race.end(), {"water", "translucent"});
    EXPECT_EQ(Run(), race);

    gCameraRecords[1].mapView = 1;
    EXPECT_EQ(Run(), (Steps{"cells", "clear", "terrain", "list", "objects", "trx", "water", "translucent"}));
    gCameraRecords[1].mapView = 0;
    gCameraRecords[1].reflectionPass = 1;
    EXPECT_EQ(Run(false), (Steps{"cells", "clear", "terrain", "sky", "list", "objects", "trx", "shards",
                                 "debris", "water", "translucent"}));
    gCameraRecords[1].reflectionPass = 0;
    gCameraRecords[1].shadowPass = 1;
    EXPECT_EQ(Run(false), (Steps{"cells", "terrain", "shadow mesh", "list", "objects", "trx", "shards", "debris"}));
    gWorldScenePasses = kept;
}

// The scenario's shadow mesh in a cascade pass: one draw per cell whose extent overlaps the cascade's
// grid bounds, with that cell's triangles; none outside the shadow pass.
TEST_F(WorldFrameTest, ACascadeDrawsTheShadowMeshCellsWithinItsGridBounds) {
    ShadowMeshDesc mesh;
    mesh.gridWidth = 2;
    mesh.gridHeight = 2;
    mesh.basis = Mat3Identity();
    std::vector<uint8_t> verts;
    for (int k = 0; k < 4 * 3; ++k) {
        const float v[4] = {static_cast<float>(k), 0.0f, static_cast<float>(k % 3), 1.0f};
        verts.insert(verts.end(), reinterpret_cast<const uint8_t*>(v), reinterpret_cast<const uint8_t*>(v) + 16);
    }
    mesh.vertexBuffers.push_back(verts);
    for (uint16_t k = 0; k < 12; ++k) mesh.indices.push_back(k);
    // Cells of one triangle each, with the extents (minX, minY, maxX, maxY) of the grid's quarters.
    const float quarters[4][4] = {{-1024, -1024, 0, 0}, {0, -1024, 1024, 0}, {-1024, 0, 0, 1024}, {0, 0, 1024, 1024}};
    for (int c = 0; c < 4; ++c) {
        ShadowMeshCell cell{0, 3 * c, 3, 3 * c, 1, {}};
        for (int k = 0; k < 4; ++k) cell.extent[k] = quarters[c][k];
        mesh.cells.push_back(cell);
    }
    std::vector<uint8_t> bytes;
    // A triangle naming a vertex of the buffer outside its cell's range spoils the file.
    mesh.indices[4] = 9;
    EncodeShadowMesh(mesh, bytes);
    EXPECT_FALSE(DecodeShadowMesh(bytes.data(), bytes.size(), "stray.shg"));
    EXPECT_EQ(gShadowMesh.cells, nullptr);
    mesh.indices[4] = 4;
    EncodeShadowMesh(mesh, bytes);
    ASSERT_TRUE(DecodeShadowMesh(bytes.data(), bytes.size(), "mesh"));
    struct Gone {
        ~Gone() { FreeShadowMesh(); }
    } gone;
    struct Case {
        float bounds[4];
        uint64_t draws;
    };
    const Case cases[] = {
        {{100, 100, 200, 200}, 1},        // inside the last quarter
        {{-10, -10, 10, 10}, 4},          // over the middle, where all four meet
        {{-900, 50, -800, 60}, 1},        // the third quarter only
        {{2000, 2000, 3000, 3000}, 0},    // beside the grid
    };
    WorldPass p{};
    p.shadowPass = true;
    gCameraRecords[1].shadowPass = 1;
    gCameraRecords[1].cascadeIndex = 2;
    for (const Case& c : cases) {
        for (int k = 0; k < 4; ++k) gCascadeGridBounds[2][k] = c.bounds[k];
        gRenderDevice->ResetCounters();
        DrawShadowMesh(p);
        EXPECT_EQ(gRenderDevice->counters().draws, c.draws) << c.bounds[0] << " " << c.bounds[1];
        EXPECT_EQ(gRenderDevice->counters().primitives, c.draws);
    }
    gRenderDevice->ResetCounters();
    p.shadowPass = false;
    DrawShadowMesh(p);
    EXPECT_EQ(gRenderDevice->counters().draws, 0u) << "only a cascade draws the mesh";
    for (float& b : gCascadeGridBounds[2]) b = 0.0f;
    gCameraRecords[1].cascadeIndex = 0;
}

}  // namespace
