// The followed car in the sun's shadow maps, on the OpenGL back-end in the demo town: each cascade takes
// the car wherever it stands in that cascade's window, not only near the axis through the view's eye,
// so the car of the chase view casts with a low sun ahead of it and off to its side; and the chase
// view reads the cascades back, so that the car's shadow lies on the road where the sun throws it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "DemoTownGl.h"
#include "cars/CarSettings.h"
#include "core/GameOptions.h"
#include "render/SceneServices.h"
#include "render/ShaderTables.h"
#include "scene/PlayerCamera.h"
#include "world/WorldFrame.h"

namespace {

constexpr uint32_t kRead = 256;  // the whole map, read back at 256 x 256

class ChaseShadowGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        gSunDirection = keptSun;
        gFrameTime = keptFrameTime;
        gCarShadowMode = keptShadowMode;
        gPlayerCameraKind[0] = keptKind;
        gRaceInfo.Controller[0] = keptController;
        gRenderPassFlags[0] = 0;
        DestroyPhysicsWorld();
        DemoTownGlFixture::TearDown();
    }

    // The demo saloon on the ground at `ground`, along +z, drawn and followed by the player's chase view
    // from behind and above.
    static void ChaseSaloonAt(const Vec3& ground) {
        AutoStruct& car = gCars[0];
        CarPhysic& b = car.body;
        b.worldPosition = ground + Vec3{0.0f, b.frontTyreRadius - b.frontAnchor.y, 0.0f};
        b.orientation = Mat3Identity();
        b.rotation = Mat3Identity();
        b.position = b.worldPosition * 0.1f;
        car.drawEnabled = 1;
        car.active = 1;
        car.shadeValue = 0.0f;
        gViewCar = 0;
        gRaceInfo.Controller[0] = 0;
        gPlayerCameraKind[0] = kCamChase;
        LookFrom(ground + Vec3{0.0f, 16.0f, -60.0f}, ground + Vec3{0.0f, 4.0f, 0.0f});
        gCameraRecords[0].followedCar = 0;
    }

    // The chase view drawn as the race frame draws a single view: with shadows, the maps first and then
    // the cars and the world reading them; without, the shaders' shadow switch off. The picture is
    // exposed as the game exposes a view that has settled: the exposure adapted to it whole (without
    // the chain's adaptation the linear scene shows almost white).
    std::vector<uint8_t> DrawChaseView(bool shadows, const char* keep) {
        gRenderPassFlags[0] = 1;
        gBloomMode = 1;
        gFrameTime = 100.0f;
        EXPECT_TRUE(HandleDeviceLost());
        gResetExposure = 1;
        BeginSceneOnce();
        gCurrentCamera = &gCameraRecords[0];
        SetSceneRenderTarget();
        SetShadowsEnabled(false);
        if (shadows) {
            RenderShadowMaps();
            gCurrentCamera = &gCameraRecords[0];
            SetShadowsEnabled(true);
        }
        SetSceneRenderTarget();
        UpdateCameraFrustum();
        DrawVehicles();
        float range = kFarPlane;
        DrawWorld(true, &range);
        SetShadowsEnabled(false);
        std::vector<uint8_t> px = FinishFrame(width, height, keep);
        return px;
    }

    uint32_t width = 0, height = 0;
    Vec3 keptSun = gSunDirection;
    float keptFrameTime = gFrameTime;
    int32_t keptShadowMode = gCarShadowMode;
    int32_t keptKind = gPlayerCameraKind[0];
    int32_t keptController = gRaceInfo.Controller[0];
};

TEST_F(ChaseShadowGlTest, TheFollowedCarCastsIntoTheCascadesOffTheirAxis) {
    ASSERT_TRUE(loaded);
    ASSERT_NE(gShadowMapTexture, nullptr);
    ASSERT_TRUE(PutDemoSaloon());
    // The saloon on the town's flat square.
    ChaseSaloonAt(Vec3{800.0f, 0.0f, 800.0f});

    // With no car casting, then with the followed one: only the car's place in the maps changes.
    const struct {
        Vec3 sun;
        const char* where;
    } suns[] = {{{0.35f, 0.45f, 0.82f}, "low sun ahead, to the right"},
                {{-0.6f, 0.5f, -0.62f}, "low sun behind, to the left"},
                {{0.0f, 1.0f, 0.05f}, "sun overhead"}};
    for (const auto& c : suns) {
        gSunDirection = c.sun * (1.0f / Length(c.sun));
        gCarShadowMode = 0;
        const std::vector<uint8_t> without = ShadowMapDepths(kRead);
        gCarShadowMode = 1;
        const std::vector<uint8_t> with = ShadowMapDepths(kRead);
        ASSERT_EQ(with.size(), without.size());
        int32_t nearer = 0, farther = 0;
        for (size_t i = 0; i < with.size(); ++i) {
            nearer += with[i] < without[i] ? 1 : 0;
            farther += with[i] > without[i] ? 1 : 0;
        }
        EXPECT_GT(nearer, 20) << c.where << ": the followed car casts into the maps";
        EXPECT_EQ(farther, 0) << c.where;
    }
}

// Light levels (the sum of red, green and blue) of a picture read back.
std::vector<int32_t> Levels(const std::vector<uint8_t>& px) {
    std::vector<int32_t> out(px.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = px[i * 4] + px[i * 4 + 1] + px[i * 4 + 2];
    return out;
}

TEST_F(ChaseShadowGlTest, TheFollowedCarsShadowDarkensTheRoadWhereTheSunThrowsIt) {
    ASSERT_TRUE(loaded);
    ASSERT_NE(gShadowMapTexture, nullptr);
    ASSERT_TRUE(PutDemoSaloon());
    // On the straight road north from the T-junction, half-way along (the road climbs 5 units over 1000).
    const Vec3 ground{1000.0f, 2.5f, 450.0f};
    ChaseSaloonAt(ground);

    const struct {
        Vec3 sun;
        const char* where;
    } suns[] = {{{0.3f, 0.75f, 0.6f}, "sun ahead, to the right: the shadow behind the car"},
                {{-0.75f, 0.6f, 0.1f}, "sun to the left: the shadow beside the car"},
                {{0.55f, 0.55f, 0.45f}, "low sun ahead to the right: a long shadow behind on the left"}};
    for (const auto& c : suns) {
        gSunDirection = c.sun * (1.0f / Length(c.sun));
        gCarShadowMode = 1;
        const std::vector<int32_t> off = Levels(DrawChaseView(false, "chase-shadows-off"));
        const std::vector<int32_t> on = Levels(DrawChaseView(true, "chase-shadows-on"));
        gCarShadowMode = 0;  // the world's shadows without the car's
        const std::vector<int32_t> world = Levels(DrawChaseView(true, "chase-car-casts-none"));
        ASSERT_EQ(on.size(), off.size());
        ASSERT_EQ(world.size(), off.size());
        ASSERT_EQ(on.size(), size_t{width} * height);

        // The car's shadow: pixels off the car that the car's casting darkens clearly.
        int64_t shadowed = 0, litOn = 0, litOff = 0, acne = 0, road = 0;
        double mx = 0.0, my = 0.0;
        for (size_t i = 0; i < on.size(); ++i) {
            // Each picture is exposed by itself: levels are compared by their ratio. The saloon's paint is
            // almost black; the sunlit road is far brighter than a fifth of white.
            if (world[i] < 150) continue;
            ++road;
            if (world[i] * 10 < off[i] * 8) ++acne;
            if (on[i] * 10 > world[i] * 9) continue;
            ++shadowed;
            litOn += on[i];
            litOff += off[i];
            mx += static_cast<double>(i % width);
            my += static_cast<double>(i / width);
        }
        ASSERT_GT(shadowed, 400) << c.where << ": the car's shadow lies on the road";
        mx /= static_cast<double>(shadowed);
        my /= static_cast<double>(shadowed);
        EXPECT_LT(static_cast<double>(litOn), 0.8 * static_cast<double>(litOff))
            << c.where << ": the road in the car's shadow is darker than with shadows off";
        // On the side of the car where its middle falls along the sun onto the road (the shadow's pixels
        // crowd towards the camera, so only the direction from the car is compared).
        const Vec3 middle = gCars[0].body.worldPosition + Vec3{0.0f, 5.0f, 0.0f};
        const Vec3 dropped = middle - gSunDirection * ((middle.y - ground.y) / gSunDirection.y);
        float carX = 0.0f, carY = 0.0f, px = 0.0f, py = 0.0f;
        ProjectToPixels(middle, width, height, carX, carY);
        ProjectToPixels(dropped, width, height, px, py);
        const double ex = px - carX, ey = py - carY, gx = mx - carX, gy = my - carY;
        EXPECT_GT(ex * gx + ey * gy, 0.7 * std::sqrt((ex * ex + ey * ey) * (gx * gx + gy * gy)))
            << c.where << ": the shadow lies at (" << mx << ", " << my << "), the sun throws it towards (" << px << ", "
            << py << ") from the car at (" << carX << ", " << carY << ")";
        // A sunlit surface does not shade itself: the world's shadows darken only a small part of the view.
        EXPECT_LT(acne, road / 10) << c.where;
    }
}

}  // namespace
