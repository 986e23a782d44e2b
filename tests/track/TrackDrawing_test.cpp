// The driving line and the rotor target on the null device, on the demo circuit.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <memory>

#include "Platform/gfx/Gfx.h"
#include "TrackTestUtil.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "scene/DrivingLine.h"
#include "core/ViewState.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "world/RaceTrack.h"
#include "world/MaterialFile.h"
#include "world/ModelStore.h"
#include "world/RotorTexture.h"
#include "world/TrackPosition.h"
#include "world/scenario/LoadedScenario.h"

namespace {

// Measures what the driving line and the rotor target draw by comparing the device's draw counter
// before and after a call. The fixture starts a renderer on the null backend inside the demo
// folder, loads a track and records car 0's place on it; the tests then call the drawing functions
// directly instead of running a frame. The rotor tests follow a material's first texture slot as
// it changes from its own image to the turning target and back. The track and the renderer are
// torn down after each test, the track first.
class TrackDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tracktest::DemoFolder().empty());
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        // Entered before anything is loaded, because paths such as the helicopter's are relative
        // to this folder.
        cwd_ = std::make_unique<testsupport::ScopedCwd>(tracktest::DemoFolder());
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gConfigLoaded = 1;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
        gScenarioVariant = 1;
        gGameType = 1;
        ASSERT_TRUE(LoadRaceTrack("DemoTown", 1));
        // Cleared after the load because LoadRaceTrack can write to this struct as well. The
        // option has to be set after the clear, or it would be wiped.
        std::memset(&gRaceInfo, 0, sizeof gRaceInfo);
        gRaceInfo.ShowDrivingLine = 1;
        CameraRecord& camera = gCameraRecords[0];
        camera.reversed = camera.shadowPass = camera.reflectionPass = 0;
        gCurrentCamera = &camera;
        gViewCar = 0;
        const Vec3 p = gRaceTrack.points[30].position;
        FindTrackPosition(gCars[0].trackPosition, p.x, p.y, p.z);
    }
    // GoogleTest runs this even when an assertion in SetUp has failed, so the fixture may be half
    // built. cwd_ can then still be null, which reset() accepts.
    void TearDown() override {
        gCurrentCamera = nullptr;
        gCars[0].trackPosition = TrackPosition{};
        gViewCar = -1;
        gGameType = 0;
        FreeRaceTrack();
        ShutdownRenderer();
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        cwd_.reset();
    }
    // Reads the device without a null check, so call it only between InitRenderer and
    // ShutdownRenderer. The tests compare two readings rather than expect a fixed total.
    static uint64_t Draws() { return gRenderDevice->counters().draws; }

    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(TrackDrawing, TheDrivingLineIsOneDrawOnlyInNormalPassesWithTheOptionOn) {
    uint64_t before = Draws();
    RenderDrivingLine();
    EXPECT_EQ(Draws(), before + 1);
    // Both states are read back after the call, so these checks rely on RenderDrivingLine leaving
    // them set on the device.
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsZWriteEnable), 0u);
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaBlendEnable), 1u);

    struct Case {
        const char* what;
        uint8_t CameraRecord::*flag;
    };
    const Case passes[] = {{"mirror", &CameraRecord::reversed},
                           {"shadow", &CameraRecord::shadowPass},
                           {"reflection", &CameraRecord::reflectionPass}};
    for (const Case& c : passes) {
        gCameraRecords[0].*c.flag = 1;
        before = Draws();
        RenderDrivingLine();
        EXPECT_EQ(Draws(), before) << c.what;
        // Cleared again so that each pass is tried alone, and so that the option is the only thing
        // left to stop the draw in the last check.
        gCameraRecords[0].*c.flag = 0;
    }
    gRaceInfo.ShowDrivingLine = 0;
    before = Draws();
    RenderDrivingLine();
    EXPECT_EQ(Draws(), before) << "option off";
}

TEST_F(TrackDrawing, NoRotorMaterialMeansNoRotorTarget) {
    CreateRotorTarget();
    EXPECT_EQ(gRotorTarget, nullptr);
    for (Gfx::Surface* s : gRotorSurfaces) EXPECT_EQ(s, nullptr);
    const uint64_t before = Draws();
    UpdateRotorTarget();
    EXPECT_EQ(Draws(), before);
    // Releasing has to work when no target was ever made, too.
    ReleaseRotorTarget();
}

// A model whose material shows "rotor.tga" (any letter case) draws the turning target; the material
// gets its own image back before a device reset, and a material with another image is left alone.
TEST_F(TrackDrawing, RotorMaterialsShowTheTurningTarget) {
    ModelMaterial materials[2] = {};
    Gfx::Texture* images[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(gRenderDevice->CreateTexture(64, 64, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &images[i]), Gfx::kOk);
        materials[i].textures[0] = images[i];
        materials[i].shaderByte = 1;
    }
    std::snprintf(materials[0].textureNames[0], sizeof materials[0].textureNames[0], "Rotor.TGA");
    std::snprintf(materials[1].textureNames[0], sizeof materials[1].textureNames[0], "roof.tga");
    ModelRecord model;
    model.materials = materials;
    model.materialCount = 2;
    // Takes the first free slot, so models already in the table are not displaced.
    int32_t slot = 0;
    while (slot < kMaxModels && gModels[slot]) ++slot;
    ASSERT_LT(slot, kMaxModels);
    // The table now points at a local variable, so the slot has to be emptied before the test
    // returns.
    gModels[slot] = &model;

    CreateRotorTarget();
    ASSERT_NE(gRotorTarget, nullptr);
    EXPECT_EQ(gRotorSource, images[0]);
    EXPECT_EQ(materials[0].textures[0], gRotorTarget);
    EXPECT_EQ(materials[1].textures[0], images[1]);
    const uint64_t before = Draws();
    UpdateRotorTarget();
    EXPECT_GT(Draws(), before) << "the image is drawn turned into the target";
    RestoreRotorTextures();
    EXPECT_EQ(materials[0].textures[0], images[0]);
    EXPECT_EQ(gRotorTarget, nullptr);
    EXPECT_EQ(gRotorSource, nullptr);

    gModels[slot] = nullptr;
    // The array lives on the test's stack, so the record lets go of it before it goes out of
    // scope.
    model.materials = nullptr;
    for (Gfx::Texture* t : images) t->Release();
}

// The demo helicopter's rotor disc shows the turning target; a device reset gives the material its
// loaded picture back before the device lets the target go, and points it at the new target after.
TEST_F(TrackDrawing, TheHelicoptersRotorSurvivesADeviceReset) {
    const int32_t heli = LoadModel("Trains\\Heli\\Heli.mox", "Trains\\Heli\\Textures");
    ModelRecord* m = GetModel(heli);
    ASSERT_NE(m, nullptr);
    ModelMaterial* rotor = nullptr;
    for (int32_t i = 0; i < m->materialCount; ++i)
        if (strcasecmp(m->materials[i].textureNames[0], "rotor.tga") == 0) rotor = &m->materials[i];
    ASSERT_NE(rotor, nullptr) << "the demo helicopter has no rotor disc";
    // Kept before CreateRotorTarget replaces it in the slot; the later checks compare against this
    // pointer.
    Gfx::Texture* const image = rotor->textures[0];
    ASSERT_NE(image, nullptr) << "the rotor picture did not load";

    CreateRotorTarget();
    ASSERT_NE(gRotorTarget, nullptr);
    EXPECT_EQ(rotor->textures[0], gRotorTarget);
    EXPECT_EQ(gRotorSource, image);

    // A reset fails while anything still holds a default-pool object: the material's hold on the old
    // target included.
    gRenderDevice->SimulateDeviceLoss();
    // Both calls return false, and together they perform exactly one reset. The checks that follow
    // look at the state after the pair, not after the first call.
    EXPECT_FALSE(HandleDeviceLost());
    EXPECT_FALSE(HandleDeviceLost());
    EXPECT_EQ(gRenderDevice->counters().resets, 1u);
    EXPECT_EQ(gQuitRequested, 0) << "the reset failed";
    EXPECT_EQ(gRendererFlags.resetFailed, 0);
    ASSERT_NE(gRotorTarget, nullptr) << "the target is made again after the reset";
    // Compared with the current target, not with the one from before the reset, since a new target
    // may or may not get the same address.
    EXPECT_EQ(rotor->textures[0], gRotorTarget);
    EXPECT_EQ(gRotorSource, image);
    const uint64_t before = Draws();
    UpdateRotorTarget();
    EXPECT_GT(Draws(), before);

    // Done before FreeModel so that the model is freed with its own picture in the slot and not
    // the shared target.
    RestoreRotorTextures();
    EXPECT_EQ(rotor->textures[0], image);
    FreeModel(heli);
}

}  // namespace
