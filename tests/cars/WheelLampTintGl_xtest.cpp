// The light of the nearest street lamp on a race car's wheels, on the OpenGL back-end in the demo town:
// with a green lamp standing beside the car's left front wheel, the wheels seen from that side turn
// green; without a lamp they keep their colour. The wheel's pixels are those that the car drawn with and
// without its wheels tells apart. With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "scene/VehiclePass.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/ScenarioMesh.h"
#include "world/WorldFrame.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/LightParams.h"

namespace {

class WheelLampTintGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        RestoreLamps();
        gQueueLightGlow = keptGlow;
        for (BodyWheel& w : gCars[0].body.wheels) w.detached = 0;
        DemoTownGlFixture::TearDown();
    }

    // The scenario's lamps replaced by the one given (none for null): every cell lists it, so it is the
    // nearest lamp wherever the car stands.
    void SetLamp(LampObject* lamp) {
        ASSERT_NE(gScenarioCells, nullptr);
        if (!replaced) {
            keptLamps = gLampObjects;
            keptLampCount = gNumLampObjects;
            keptCells.clear();
            for (int32_t i = 0; i < gNumScenarioCells; ++i)
                keptCells.emplace_back(gScenarioCells[i].firstLamp, gScenarioCells[i].lampCount);
            replaced = true;
        }
        gLampObjects = lamp;
        gNumLampObjects = lamp ? 1 : 0;
        for (int32_t i = 0; i < gNumScenarioCells; ++i) {
            gScenarioCells[i].firstLamp = 0;
            gScenarioCells[i].lampCount = lamp ? 1 : 0;
        }
    }
    void RestoreLamps() {
        if (!replaced) return;
        gLampObjects = keptLamps;
        gNumLampObjects = keptLampCount;
        for (int32_t i = 0; i < gNumScenarioCells; ++i)
            std::tie(gScenarioCells[i].firstLamp, gScenarioCells[i].lampCount) = keptCells[static_cast<size_t>(i)];
        replaced = false;
    }

    std::vector<uint8_t> Draw(const Vec3& eye, const Vec3& at, const char* keep) {
        BeginFrame();
        uint32_t w = 0, h = 0;
        return DrawRaceFrame(eye, at, w, h, keep);
    }

    QueueLightGlowFn keptGlow = gQueueLightGlow;
    LampObject* keptLamps = nullptr;
    int32_t keptLampCount = 0;
    std::vector<std::pair<uint16_t, uint16_t>> keptCells;
    bool replaced = false;
};

TEST_F(WheelLampTintGlTest, AGreenLampBesideAWheelTurnsTheWheelGreen) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(PutDemoSaloon());
    ASSERT_NO_FATAL_FAILURE(StandSaloonOnGrass());
    AutoStruct& car = gCars[0];
    ASSERT_NE(GetModel(car.bodyModel), nullptr);
    const Vec3 pos = car.body.worldPosition;
    // The wheels where the physics puts them on the standing body.
    RigidBody::UpdateMatrices(&car.body);
    for (int32_t i = 0; i < car.body.RigidBody::wheelCount; ++i) RigidBody::UpdateWheel(&car.body.wheels[i], &car.body, 0.0f);
    // The lamp's glow sprite stays out of the picture: only its light on the car counts here.
    gQueueLightGlow = nullptr;

    // From the car's left, a little ahead: both left wheels in view, the front one nearer.
    const Vec3 eye = pos + Vec3{-70.0f, 14.0f, 20.0f}, at = pos + Vec3{0.0f, 0.0f, 4.0f};
    ASSERT_NO_FATAL_FAILURE(SetLamp(nullptr));  // no lamp anywhere in the town
    const std::vector<uint8_t> unlit = Draw(eye, at, "wheel-lamp-none");
    for (BodyWheel& w : car.body.wheels) w.detached = 1;
    const std::vector<uint8_t> bare = Draw(eye, at, "wheel-lamp-no-wheels");
    for (BodyWheel& w : car.body.wheels) w.detached = 0;
    const std::vector<size_t> wheel = PixelsApart(unlit, bare, 12);
    ASSERT_GT(wheel.size(), static_cast<size_t>(400)) << "the wheels are in the picture";

    // A green street lamp 2 m out from the left front wheel and a little above it.
    const Vec3 hub = car.body.wheels[0].worldPosition * 10.0f;
    ASSERT_LT(hub.x, pos.x) << "wheel 0 is on the left, towards the eye";
    LampObject lamp{};
    lamp.kind = kLampLight;
    lamp.colour = 0xFF00FF00u;
    lamp.link = -1;
    lamp.position = hub + Vec3{-20.0f, 6.0f, 0.0f};
    ASSERT_EQ(NearestLampTint(pos).colour, 0u);
    SetLamp(&lamp);
    ASSERT_EQ(NearestLampTint(pos).colour, lamp.colour) << "the lamp is the car's nearest";
    const std::vector<uint8_t> lit = Draw(eye, at, "wheel-lamp-green");

    const Rgb before = MeanColour(unlit, wheel), after = MeanColour(lit, wheel);
    double gain[3];
    for (int k = 0; k < 3; ++k) gain[k] = after.c[k] - before.c[k];
    std::printf("wheel pixels %zu: without the lamp %.1f, %.1f, %.1f; with it %.1f, %.1f, %.1f\n", wheel.size(),
                before.c[0], before.c[1], before.c[2], after.c[0], after.c[1], after.c[2]);
    EXPECT_GT(gain[1], 15.0) << "the lamp lights the wheel";
    EXPECT_GT(gain[1], 3.0 * std::max({gain[0], gain[2], 1.0})) << "in the lamp's hue";
}

}  // namespace
