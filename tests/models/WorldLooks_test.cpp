// What the drawn world shows on the null device: the start lights draw only their lit lamps as the
// countdown runs, and the model pass gives the paint the environment it reflects.
#include <gtest/gtest.h>

#include "ModelTestUtil.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/ViewState.h"
#include "hud/HudCountdown.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/SceneServices.h"
#include "render/Texture.h"
#include "world/StdModels.h"
#include "world/scenario/LightParams.h"

using namespace modeltest;

namespace {

class WorldLooksTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        camera.eye = {0, 0, 0};
        camera.basis = Mat3Identity();
        camera.projDistance = 1.0f;
        camera.viewWidth = camera.viewHeight = 2.0f;
        gCurrentCamera = &camera;
        UpdateCameraFrustum();
    }
    void TearDown() override {
        gStartLightModels[3] = -1;
        gCars[0].StartCountdown = -1.0f;
        gCars[0].startLightState = -1;
        gEnvCubeReflected = 0;
        ModelFixture::TearDown();
    }
    uint64_t DrawsOf(int32_t id) {
        const uint64_t before = gRenderDevice->counters().draws;
        BeginModelPass();
        DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0.0f, nullptr, nullptr, -1, -1, false, 1.0f, false, false);
        EndModelPass();
        return gRenderDevice->counters().draws - before;
    }
    CameraRecord camera;
};

}  // namespace

TEST_F(WorldLooksTest, TheStartLightsDrawOnlyTheirLitLamps) {
    // Six lamps and the box they sit in, all parts of one node.
    MoxFile m = BoxModel(kMoxVersionNodes, 1);
    for (int i = 0; i < 6; ++i) AddBox(m, static_cast<float>(i), 0, 0, 0.4f, 0);
    m.nodes[0].partCount = 7;
    WriteMox("ampel.mox", m);
    const int32_t id = LoadModel("ampel.mox", "");
    ASSERT_GE(id, 0);
    gStartLightModels[3] = id;
    gViewCar = 0;
    gFlyoverActive = 0;
    gRaceInfo.StaggeredStart = 0;
    AutoStruct& car = gCars[0];
    car.startLightState = -1;

    SwitchStartLightsOff();  // as the race loads
    EXPECT_EQ(DrawsOf(id), 1u) << "only the box";
    // "3", "2", "1": a pair more at each step; the start puts them all out.
    const struct {
        float countdown;
        uint64_t draws;
    } steps[] = {{2.5f, 3}, {1.5f, 5}, {0.5f, 7}, {-0.01f, 1}};
    for (const auto& s : steps) {
        car.StartCountdown = s.countdown;
        UpdateStartCountdownBeeps();
        EXPECT_EQ(DrawsOf(id), s.draws) << s.countdown;
    }
}

TEST_F(WorldLooksTest, PaintReflectsTheDrawnCubeOrElseTheEnvironmentPicture) {
    gCubeMapSize = 64;
    CreateCubeTargets(false);
    ASSERT_NE(gCubeTarget, nullptr);
    const int32_t keptMode = gEnvMapMode;
    const struct {
        uint8_t reflected, reflectionPass, mapView;
        int32_t envMode;
        Gfx::BaseTexture* expected;
    } cases[] = {
        {1, 0, 0, 1, gCubeTarget},    // the race draws the cube: the paint reflects it
        {1, 0, 0, 3, gCubeTarget},
        {1, 1, 0, 1, gEnvCrossCube},  // the pass drawing the cube cannot read it
        {1, 0, 1, 1, gEnvCrossCube},  // the map looks down from far above the cube's place
        {1, 0, 0, 0, gEnvCrossCube},  // the player has turned the cube off since the race loaded
        {0, 0, 0, 1, gEnvCrossCube},  // no cube this race
    };
    for (const auto& c : cases) {
        gEnvCubeReflected = c.reflected;
        camera.reflectionPass = c.reflectionPass;
        camera.mapView = c.mapView;
        gEnvMapMode = c.envMode;
        BeginModelPass();
        EXPECT_EQ(gRenderDevice->GetTexture(9), c.expected)
            << int(c.reflected) << int(c.reflectionPass) << int(c.mapView) << c.envMode;
        EndModelPass();
    }
    camera.reflectionPass = camera.mapView = 0;
    gEnvMapMode = keptMode;
    ReleaseCubeTargets();
    gCubeMapSize = 256;
}

TEST_F(WorldLooksTest, AStreetLampLightsOnlyItsModelAndLeavesTheFogColour) {
    WriteMox("box.mox", BoxModel(kMoxVersionNodes, 1));
    const int32_t id = LoadModel("box.mox", "");
    ASSERT_GE(id, 0);
    const float fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gRenderDevice->SetPixelShaderConstantF(29, fog, 1);
    const ModelTint lamp{{0.0f, 0.6f, 0.0f}, 0xFFFFFFFFu};
    const ModelTint none{};
    BeginModelPass();
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0.0f, &none, nullptr, -1, -1, false, 1.0f, false, false);
    const uint64_t sets = gRenderDevice->counters().stateSets;
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0.0f, &lamp, nullptr, -1, -1, false, 1.0f, false, false);
    const uint64_t litSets = gRenderDevice->counters().stateSets - sets;
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0.0f, &none, nullptr, -1, -1, false, 1.0f, false, false);
    const uint64_t unlitSets = gRenderDevice->counters().stateSets - sets - litSets;
    EndModelPass();
    EXPECT_EQ(litSets, unlitSets + 2) << "the lamp's light is set for its model and taken away after it";
    const float* pc = gRenderDevice->pixelConstants();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pc[32 * 4 + i], 0.0f) << "the next scenery draw sees no lamp";
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pc[29 * 4 + i], fog[i]) << "the fog colour stays";
    // Without lamps in the scenario there is no light to tint with.
    EXPECT_EQ(NearestLampTint({0, 0, 0}).colour, 0u);
}
