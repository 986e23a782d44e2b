// An explosion in the demo town on the OpenGL back-end: the big bang's burst and smoke, its debris
// shard and two knocked-over cones lying beside it change the picture where they stand. With
// MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/Particles.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "scene/RaceViews.h"
#include "world/DrawQueue.h"
#include "world/ModelStore.h"
#include "world/WorldFrame.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioLoader.h"

namespace {

class ExplosionGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("ExplosionTestWindowClass", "explosion test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        RaceInfo race{};
        std::strcpy(race.ScenarioName, "DemoTown");
        race.ScenarioVariant = 1;
        loaded = LoadScenario(race, 1);
        debris = LoadDebrisModels();
        if (!gPhysicsWorld) CreatePhysicsWorld();
        ResetPhysicsWorld();
        InitEffectTemplates();
        gViewCount = 1;
        keptBloom = gBloomMode;
        gBloomMode = 0;
        gGameTime = 1.0f;
        gFrameTime = 1.0f / 60.0f;
    }
    void TearDown() override {
        ResetPylons();
        InitEffectTemplates();
        gBloomMode = keptBloom;
        FreePartModel(debris);
        DestroyPhysicsWorld();
        UnloadScenario(false);
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // Record 0 looking down the start straight at a spot 40 units ahead; returns the spot (file units).
    Vec3 PlaceCamera() {
        CameraRecord& c = gCameraRecords[0];
        const Vec3 target{300.0f, 0.0f, -60.0f};
        c.eye = target + Vec3{-20.0f, 60.0f, -170.0f};
        const Vec3 fwd = target + Vec3{0, 30.0f, 0} - c.eye;
        Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
        c.followedCar = 0;
        gCurrentCamera = &c;
        UpdateCameraFrustum();
        return target;
    }
    std::vector<uint8_t> DrawFrame(uint32_t& w, uint32_t& h, const char* keep) {
        EXPECT_TRUE(HandleDeviceLost());
        gResetExposure = 1;
        BeginSceneOnce();
        gCurrentCamera = &gCameraRecords[0];
        SetSceneRenderTarget();
        float range = 4000.0f;
        DrawPylons();
        DrawWorld(true, &range);
        DrawDebrisInstances();
        RenderParticles(range);
        SetSrgbSamplerMask(0);
        ResolveAndPostProcess(0);
        PresentFrame();
        std::vector<uint8_t> px = Screenshot(w, h);
        if (const char* dir = std::getenv("MIRVALO_EFFECT_SHOTS")) {
            std::error_code ec;
            std::filesystem::copy_file(data->file("shot.TGA"), std::string(dir) + "/" + keep + ".tga",
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return px;
    }
    static int32_t Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t n = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
            int32_t most = 0;
            for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(int32_t(a[i + k]) - int32_t(b[i + k])));
            n += most > 3;
        }
        return n;
    }
    bool loaded = false;
    int32_t debris = -1;
    int32_t keptBloom = 0;
};

TEST_F(ExplosionGlTest, TheBangItsShardAndTheThrownConesShowWhereTheyStand) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(debris, 0) << "the debris part model takes the first part slot";
    const Vec3 spot = PlaceCamera();
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> bare = DrawFrame(w, h, "explosion_bare");

    // Two cones lie knocked over beside the spot.
    int32_t cone = -1;
    for (int32_t t = 0; t < gNumObjectTypes; ++t)
        if (gObjectTypes[t].kickMode >= 0 && gObjectTypes[t].model >= 0) cone = t;
    ASSERT_GE(cone, 0);
    for (int k = 0; k < 2; ++k) {
        Mat3 lying{};
        lying(0, 0) = 1.0f;
        lying(1, 2) = 1.0f;
        lying(2, 1) = -1.0f;
        SinglePylon* p = SpawnSinglePylon(cone, gObjectTypes[cone].model, -1, spot.x + 40.0f + 20.0f * k, spot.y + 2.0f,
                                          spot.z - 10.0f * k, lying, 1.0f);
        ASSERT_NE(p, nullptr);
        RestoreBodyFromState(*p);
    }
    AddBigExplosion(gLargeExplosion, spot, Mat3Identity(), 8.0f, 0.0f);
    // A third of a second into it: the burst is out, the shard flies, the smoke has not started.
    for (int i = 0; i < 20; ++i) {
        gGameTime += gFrameTime;
        UpdateParticles();
        UpdateExplosions();
    }
    ASSERT_EQ(gNumDebrisInstances, 1);
    const std::vector<uint8_t> bang = DrawFrame(w, h, "explosion");
    EXPECT_GT(Changed(bare, bang), static_cast<int32_t>(w * h / 50)) << "the explosion is not seen";

    // The shard and the cones alone, once the smoke has cleared: the pieces fly out of the spot.
    ClearEffects();
    const std::vector<uint8_t> pieces = DrawFrame(w, h, "explosion_debris");
    EXPECT_GT(Changed(bare, pieces), static_cast<int32_t>(w * h / 1000)) << "the debris and cones are not seen";
}

}  // namespace
