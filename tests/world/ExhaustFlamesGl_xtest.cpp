// The exhaust flames on the OpenGL back-end: the demo saloon seen from behind shows a flame at its
// exhaust pipe while its nitro burns (blue-white) or a gear change flares (orange), and none when
// both are out or the car is beyond the distance the pass is given. With MIRVALO_EFFECT_SHOTS set to
// a folder the pictures are kept there to look at.
#include <gtest/gtest.h>

#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "cars/visuals/CarLights.h"
#include "render/Camera.h"
#include "scene/Grass.h"
#include "scene/RaceViews.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"
#include "world/WorldFrame.h"

namespace {

class ExhaustFlamesGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        if (gStdModels[4] >= 0) FreeModel(gStdModels[4]);
        gStdModels[4] = -1;
        DemoTownGlFixture::TearDown();
    }
};

// Mean red and blue of the pixels that changed between the two pictures, and how many changed.
struct Change {
    int32_t pixels = 0;
    double red = 0, blue = 0;
};
Change Compare(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    Change c;
    for (size_t i = 0; i + 3 < before.size() && i + 3 < after.size(); i += 4) {
        int32_t most = 0;
        for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(int32_t(before[i + k]) - int32_t(after[i + k])));
        if (most <= 6) continue;
        ++c.pixels;
        // The screenshot's bytes are blue, green, red.
        c.red += after[i + 2];
        c.blue += after[i];
    }
    if (c.pixels > 0) c.red /= c.pixels, c.blue /= c.pixels;
    return c;
}

TEST_F(ExhaustFlamesGlTest, NitroAndGearChangeFlamesBurnAtTheExhaust) {
    ASSERT_TRUE(loaded);
    gStdModels[4] = LoadModel("stdstuff\\flame.mox", "stdstuff\\Textures");
    ASSERT_GE(gStdModels[4], 0) << "the demo's flame model";
    ASSERT_EQ(GetModel(gStdModels[4])->partCount, 2) << "a nitro flame and a gear-change flame";
    ASSERT_TRUE(PutDemoSaloon());
    AutoStruct& car = gCars[0];
    ASSERT_EQ(car.lights.exhaustCount, 1) << "the saloon has one exhaust pipe";

    ASSERT_NO_FATAL_FAILURE(StandSaloonOnGrass());
    const CarPhysic& b = car.body;
    // Behind the car, a little to its left and above, looking at the pipe.
    const Vec3 pipe = b.worldPosition + Vec3{-5.5f, 2.2f, -23.0f};
    LookFrom(pipe + Vec3{-6.0f, 6.0f, -22.0f}, pipe + Vec3{4.0f, 0.0f, 10.0f});

    uint32_t w = 0, h = 0;
    auto draw = [&](float flameDistance, const char* keep) {
        BeginFrame();
        DrawVehicles();
        float range = 4000.0f;
        DrawWorld(true, &range);
        DrawExhaustFlames(flameDistance);
        return FinishFrame(w, h, keep);
    };
    ExhaustFlame& e = car.lights.exhausts[0];
    e.nitroFlame = e.shiftFlame = 0.0f;
    const std::vector<uint8_t> out = draw(4000.0f, "flames-out");
    ASSERT_TRUE(car.bodyQueued) << "the car is drawn";

    e.nitroFlame = 1.0f;
    const Change nitro = Compare(out, draw(4000.0f, "flame-nitro"));
    EXPECT_GT(nitro.pixels, static_cast<int32_t>(w * h / 4000)) << "no nitro flame behind the car";
    EXPECT_GT(nitro.blue, nitro.red * 0.8) << "the nitro flame burns blue-white";

    const Change far = Compare(out, draw(10.0f, "flame-too-far"));
    EXPECT_EQ(far.pixels, 0) << "a car beyond the pass's distance shows no flame";

    e.nitroFlame = 0.0f;
    e.shiftFlame = 1.0f;
    const Change shift = Compare(out, draw(4000.0f, "flame-shift"));
    EXPECT_GT(shift.pixels, static_cast<int32_t>(w * h / 4000)) << "no gear-change flame behind the car";
    EXPECT_GT(shift.red, shift.blue * 1.3) << "the gear-change flame burns orange";

    car.carState = 1;
    const Change wrecked = Compare(out, draw(4000.0f, "flame-state"));
    EXPECT_EQ(wrecked.pixels, 0) << "a car out of the race shows no flame";
    car.carState = 0;
}

}  // namespace
