// The followed car in the sun's shadow maps, on the OpenGL back-end in the demo town: each cascade takes
// the car wherever it stands in that cascade's window, not only near the axis through the view's eye,
// so the car of the chase view casts with a low sun ahead of it and off to its side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "DemoTownGl.h"
#include "cars/CarSettings.h"
#include "core/GameOptions.h"
#include "render/SceneServices.h"
#include "scene/PlayerCamera.h"

namespace {

constexpr uint32_t kRead = 256;  // the whole map, read back at 256 x 256

class ChaseShadowGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        gSunDirection = keptSun;
        gCarShadowMode = keptShadowMode;
        gPlayerCameraKind[0] = keptKind;
        gRaceInfo.Controller[0] = keptController;
        gRenderPassFlags[0] = 0;
        DestroyPhysicsWorld();
        DemoTownGlFixture::TearDown();
    }

    Vec3 keptSun = gSunDirection;
    int32_t keptShadowMode = gCarShadowMode;
    int32_t keptKind = gPlayerCameraKind[0];
    int32_t keptController = gRaceInfo.Controller[0];
};

TEST_F(ChaseShadowGlTest, TheFollowedCarCastsIntoTheCascadesOffTheirAxis) {
    ASSERT_TRUE(loaded);
    ASSERT_NE(gShadowMapTexture, nullptr);
    ASSERT_TRUE(PutDemoSaloon());
    // The saloon on the town's flat square, along +z, followed by the player's chase view.
    AutoStruct& car = gCars[0];
    CarPhysic& b = car.body;
    const Vec3 ground{800.0f, 0.0f, 800.0f};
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
    gCarShadowMode = 1;  // only the followed car casts into the maps
    LookFrom(ground + Vec3{0.0f, 16.0f, -60.0f}, ground + Vec3{0.0f, 4.0f, 0.0f});
    gCameraRecords[0].followedCar = 0;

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

}  // namespace
