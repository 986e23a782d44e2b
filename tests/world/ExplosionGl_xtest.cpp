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
#include "DemoTownGl.h"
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

class ExplosionGlTest : public DemoTownGlFixture {
protected:
    void SetUp() override {
        DemoTownGlFixture::SetUp();
        if (IsSkipped()) return;
        debris = LoadDebrisModels();
        if (!gPhysicsWorld) CreatePhysicsWorld();
        ResetPhysicsWorld();
        InitEffectTemplates();
    }
    void TearDown() override {
        ResetPylons();
        InitEffectTemplates();
        FreePartModel(debris);
        DestroyPhysicsWorld();
        DemoTownGlFixture::TearDown();
    }
    // Record 0 looking down the start straight at a spot 40 units ahead; returns the spot (file units).
    Vec3 PlaceCamera() {
        const Vec3 target{300.0f, 0.0f, -60.0f};
        LookFrom(target + Vec3{-20.0f, 60.0f, -170.0f}, target + Vec3{0, 30.0f, 0});
        return target;
    }
    std::vector<uint8_t> DrawFrame(uint32_t& w, uint32_t& h, const char* keep) {
        BeginFrame();
        float range = 4000.0f;
        DrawPylons();
        DrawWorld(true, &range);
        DrawDebrisInstances();
        RenderParticles(range);
        return FinishFrame(w, h, keep);
    }
    int32_t debris = -1;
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
