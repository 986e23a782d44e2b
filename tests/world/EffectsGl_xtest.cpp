// The race effects drawn on the OpenGL back-end in the demo town: skid marks on the road ahead of
// the camera, a column of dark smoke and a pair of headlight glows each change the picture where
// they stand. With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/Camera.h"
#include "DemoTownGl.h"
#include "render/LightGlows.h"
#include "render/ParticleVertex.h"
#include "render/Particles.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/GameLoop.h"
#include "scene/Grass.h"
#include "render/RenderSettings.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/scenario/ScenarioLoader.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/visuals/CarLights.h"
#include "cars/visuals/CarShadows.h"
#include "cars/visuals/Cockpit.h"
#include "cars/visuals/WheelEffects.h"
#include "physics/PhysicsWorld.h"
#include "scene/RaceViews.h"
#include "shell/FrontEndInterface.h"
#include "world/DrawQueue.h"

namespace {

class EffectsGlTest : public DemoTownGlFixture {
protected:
    // Record 0 above the meadow, looking down at a spot on the ground 45 units ahead; returns the spot.
    Vec3 PlaceAboveTheRoad() {
        EXPECT_GT(gGrass.instanceCount, 0);
        const GrassItem& it = gGrass.instances[gGrass.instanceCount / 2];
        const Vec3 target{it.x, it.y, it.z};
        along = Vec3{0, 0, 1};
        side = Vec3{1, 0, 0};
        LookFrom(target + Vec3{0.0f, 20.0f, -45.0f}, target);
        return target;
    }
    std::vector<uint8_t> DrawFrame(uint32_t& w, uint32_t& h, const char* keep) {
        BeginFrame();
        float range = 4000.0f;
        DrawWorld(true, &range);
        RenderParticles(range);
        if (SparksAlive()) RenderSparks();
        return FinishFrame(w, h, keep);
    }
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
    EXPECT_GT(Changed(bare, skids), static_cast<int32_t>(w * h / 1000)) << "the skid marks are not seen";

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
    EXPECT_GT(Changed(bare, smoke), static_cast<int32_t>(w * h / 1000)) << "the smoke is not seen";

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

// The demo saloon standing on the meadow, lit, with its shadow under it; then the driver's view
// from its cockpit with the instruments on the dashboard.
TEST_F(EffectsGlTest, TheSaloonCastsAShadowShinesItsLampsAndShowsItsCockpit) {
    ASSERT_TRUE(loaded);
    InstallCarEffectHooks();
    ASSERT_TRUE(PutDemoSaloon());
    AutoStruct& car = gCars[0];
    LoadCockpit(&car);
    ASSERT_GE(car.cockpitModel, 0) << "the demo saloon has a cockpit";

    const Vec3 spot = PlaceAboveTheRoad();
    CarPhysic& b = car.body;
    const float ride = b.frontTyreRadius - b.frontAnchor.y;
    b.worldPosition = spot + Vec3{0.0f, ride, 0.0f};
    b.orientation = Mat3Identity();
    b.rotation = Mat3Identity();
    b.position = b.worldPosition * 0.1f;
    b.carFlags |= kCarFlagWheelsOnGround;
    for (int w = 0; w < 4; ++w)
        b.drive.wheelContactPosition[w] = spot + Vec3{(w & 1) ? 8.0f : -8.0f, 0.0f, (w & 2) ? -14.0f : 14.0f};
    car.drawState = 0;
    car.drawEnabled = 1;
    gViewCar = 1;  // the car is seen from outside: not the followed one

    uint32_t w = 0, h = 0;
    auto drawCar = [&](bool shadow, bool lamps, const char* keep, bool body = true) {
        BeginFrame();
        ReleaseQueuedLightGlows();
        if (body) DrawVehicles();
        float range = 4000.0f;
        DrawWorld(true, &range);
        if (shadow) DrawCarShadows();
        if (lamps) DrawCarLightGlows(range);
        RenderParticles(range);
        return FinishFrame(w, h, keep);
    };
    CameraRecord& c = gCameraRecords[0];
    // The shadow lies on the car's own footprint, which the body hides from every view above the
    // ground: the two pictures are taken without the body, from above.
    c.eye = b.worldPosition + Vec3{0.0f, 60.0f, -12.0f};
    Vec3 fwd = b.worldPosition - c.eye;
    Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
    UpdateCameraFrustum();
    const std::vector<uint8_t> plain = drawCar(false, false, "car", false);
    const std::vector<uint8_t> shadowed = drawCar(true, false, "car-shadow", false);
    EXPECT_GT(Changed(plain, shadowed), static_cast<int32_t>(w * h / 2000)) << "no shadow under the car";
    // From ahead: the headlights, flashing, face the camera.
    c.eye = b.worldPosition + Vec3{-10.0f, 30.0f, 160.0f};
    fwd = b.worldPosition - c.eye;
    Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
    UpdateCameraFrustum();
    const int32_t keptController = gRaceInfo.Controller[0];
    gRaceInfo.Controller[0] = 1;  // a player's car: its flasher stays as set
    car.lights.flash = 1;
    UpdateCarLightBits();
    gRaceInfo.Controller[0] = keptController;
    ASSERT_TRUE(car.lightWord & kLightFlash);
    drawCar(true, true, "car-lamps");
    // The two headlights face the camera and make quads; the tail lights face away.
    ReleaseQueuedLightGlows();
    gCurrentCamera = &c;
    DrawCarLightGlows(4000.0f);
    EXPECT_EQ(CountGlowList(2), 4) << "two headlights and two tail lights are lit";
    std::vector<ParticleVertex> quads(4 * kMaxGlowsPerPass);
    EXPECT_EQ(WriteGlowQuads(quads.data(), kMaxGlowsPerPass), 2);
    EXPECT_GT(quads[0].colour >> 24, 128u) << "a headlight seen head-on glows brightly";
    ReleaseQueuedLightGlows();

    // The driver's seat: the head offset of the car, looking ahead and a little down.
    c.eye = b.worldPosition + Vec3{-3.5f, 10.5f, -2.0f};
    fwd = Vec3{0.0f, -0.25f, 1.0f};
    Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
    c.projDistance = 0.5f;
    UpdateCameraFrustum();
    b.speed = 25.0f;
    b.engineSpeed = 4000.0f;
    auto drawCockpit = [&](bool cockpit, const char* keep) {
        BeginFrame();
        float range = 4000.0f;
        DrawWorld(true, &range);
        if (cockpit) DrawCockpit(car);
        return FinishFrame(w, h, keep);
    };
    const std::vector<uint8_t> outside = drawCockpit(false, "no-cockpit");
    const std::vector<uint8_t> inside = drawCockpit(true, "cockpit");
    EXPECT_GT(Changed(outside, inside), static_cast<int32_t>(w * h / 20)) << "the cockpit does not fill the view";
    const std::vector<int32_t> kinds{car.instrumentKinds[0], car.instrumentKinds[1]};
    EXPECT_EQ(kinds, (std::vector<int32_t>{kInstrumentDigital, 1}));
    car.instrumentKinds[0] = car.instrumentKinds[1] = 0;
    const std::vector<uint8_t> bareDash = drawCockpit(true, "cockpit-no-instruments");
    car.instrumentKinds[0] = kinds[0];
    car.instrumentKinds[1] = kinds[1];
    EXPECT_GT(Changed(bareDash, inside), 20) << "the instruments do not show on the panel";
}

}  // namespace
