// The race effects drawn on the OpenGL back-end in the demo town: skid marks on the road ahead of
// the camera, a column of dark smoke and a pair of headlight glows each change the picture where
// they stand. With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/LightGlows.h"
#include "render/Particles.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "race/RaceInfo.h"
#include "race/RaceState.h"
#include "race/replay/ReplayState.h"
#include "core/GameLoop.h"
#include "render/Grass.h"
#include "render/RenderSettings.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/scenario/ScenarioLoader.h"

namespace {

class EffectsGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("EffectsTestWindowClass", "effects test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        gGrassDetail = 2;
        RaceInfo race{};
        std::strcpy(race.ScenarioName, "DemoTown");
        race.ScenarioVariant = 1;
        loaded = LoadScenario(race, 1);
        ClearEffects();
        gViewCount = 1;
        gGameTime = 1.0f;
        gFrameTime = 1.0f / 60.0f;
    }
    void TearDown() override {
        ClearEffects();
        UnloadScenario(false);
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // Record 0 above the meadow, looking down at a spot on the ground 45 units ahead; returns the spot.
    Vec3 PlaceAboveTheRoad() {
        CameraRecord& c = gCameraRecords[0];
        EXPECT_GT(gGrass.instanceCount, 0);
        const GrassItem& it = gGrass.instances[gGrass.instanceCount / 2];
        const Vec3 target{it.x, it.y, it.z};
        along = Vec3{0, 0, 1};
        side = Vec3{1, 0, 0};
        c.eye = target + Vec3{0.0f, 20.0f, -45.0f};
        const Vec3 fwd = target - c.eye;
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
        BeginSceneOnce();
        gCurrentCamera = &gCameraRecords[0];
        SetSceneRenderTarget();
        float range = 4000.0f;
        DrawWorld(true, &range);
        RenderParticles(range);
        if (SparksAlive()) RenderSparks();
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
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    }
    bool loaded = false;
    Vec3 along{}, side{};
};

TEST_F(EffectsGlTest, SkidMarksSmokeAndGlowsShowWhereTheyStand) {
    ASSERT_TRUE(loaded);
    const Vec3 spot = PlaceAboveTheRoad();
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> bare = DrawFrame(w, h, "bare");

    // Two black tracks of a braking car, 30 units long in segments of 6, fading in.
    for (int track = 0; track < 2; ++track) {
        const Vec3 base = spot - along * 25.0f + side * (track ? 6.0f : -6.0f) + Vec3{0, 0.5f, 0};
        for (int s = 0; s < 5; ++s) {
            SkidWheel wheel{};
            wheel.state = 2;
            const uint32_t a0 = static_cast<uint32_t>(40 * s) << 24, a1 = static_cast<uint32_t>(40 * (s + 1)) << 24;
            const Vec3 from = base + along * (6.0f * s), to = base + along * (6.0f * (s + 1));
            const Vec3 half = side * 1.8f;
            wheel.segment.corners[0] = SkidCorner{(from - half).x, from.y, (from - half).z, a0};
            wheel.segment.corners[1] = SkidCorner{(from + half).x, from.y, (from + half).z, a0};
            wheel.segment.corners[2] = SkidCorner{(to + half).x, to.y, (to + half).z, a1};
            wheel.segment.corners[3] = SkidCorner{(to - half).x, to.y, (to - half).z, a1};
            wheel.startTime = gGameTime;
            AddSkidMark(wheel);
        }
    }
    gSkidVerticesDirty = 1;
    const std::vector<uint8_t> skids = DrawFrame(w, h, "skidmarks");
    EXPECT_GT(Changed(bare, skids), static_cast<int32_t>(w * h / 400)) << "the skid marks are not seen";

    // Dark engine smoke rising from a point at the roadside.
    ClearEffects();
    for (int i = 0; i < 40; ++i)
        SpawnParticle(spot.x + side.x * 8.0f, spot.y + 2.0f, spot.z + side.z * 8.0f, 0.05f * (i % 5), 0.6f, 0.0f,
                      3.0f, 4.0f, 4.0f, 0x303030u, kParticleSmoke);
    for (int i = 0; i < 60; ++i) {
        gGameTime += gFrameTime;
        UpdateParticles();
    }
    const std::vector<uint8_t> smoke = DrawFrame(w, h, "smoke");
    EXPECT_GT(Changed(bare, smoke), static_cast<int32_t>(w * h / 400)) << "the smoke is not seen";

    // A pair of headlights facing the camera.
    ClearEffects();
    for (int k = 0; k < 2; ++k) {
        const Vec3 lamp = spot + side * (k ? 3.0f : -3.0f) + Vec3{0, 3.0f, 0};
        const Vec3 facing = -along;
        QueueLightGlow(kGlowOnePass, 3, lamp.x, lamp.y, lamp.z, facing.x, facing.y, facing.z, 6.0f, 0xFFFFF0C0u);
    }
    const std::vector<uint8_t> glows = DrawFrame(w, h, "glows");
    EXPECT_GT(Changed(bare, glows), static_cast<int32_t>(w * h / 1000)) << "the glows are not seen";
    EXPECT_FALSE(AnyGlowQueued()) << "one-pass glows are gone after their pass";
}

}  // namespace
