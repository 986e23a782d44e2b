// A tram of the demo town on the OpenGL back-end: standing in the scenario's shadow (its shadow value
// 1) it loses the sun's light and is drawn darker than the same tram in the sun. The tram's pixels are
// those that the frame with and without it tells apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "DemoTownGl.h"
#include "ai/TrafficLoading.h"
#include "ai/Trains.h"
#include "render/SceneServices.h"

namespace {

class TrainShadeGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        FreeTrains();
        if (gPhysicsWorld) DestroyPhysicsWorld();
        DemoTownGlFixture::TearDown();
    }
    std::vector<uint8_t> Draw(const Vec3& eye, const Vec3& at, const char* keep) {
        BeginFrame();
        uint32_t w = 0, h = 0;
        return DrawRaceFrame(eye, at, w, h, keep);
    }
};

TEST_F(TrainShadeGlTest, ATramInTheShadowIsDrawnDarker) {
    ASSERT_TRUE(loaded);
    CreatePhysicsWorld();
    LoadTrains("Scenarios\\DemoTown\\V1");
    ASSERT_GT(TrainCount(), 0) << "the demo town has a tram";
    TrainBody& tram = *TrainFirstCar(0);
    for (int32_t i = 0; i < gNumTrains; ++i)
        if (&gTrains[i] != &tram) gTrains[i].active = 0;
    // From the sun's side and above, so that the faces in view take the sun.
    const Vec3 at = tram.position * 10.0f + Vec3{0.0f, 15.0f, 0.0f};
    const Vec3 sun{gSunDirection.x, 0.0f, gSunDirection.z};
    const float flat = Length(sun);
    const Vec3 eye = at + (flat > 1e-3f ? sun * (1.0f / flat) : Vec3{1, 0, 0}) * 120.0f + Vec3{0.0f, 90.0f, 0.0f};

    tram.shadowValue = 0.0f;
    const std::vector<uint8_t> sunny = Draw(eye, at, "tram-sun");
    tram.active = 0;
    const std::vector<uint8_t> gone = Draw(eye, at, "tram-gone");
    tram.active = 1;
    const std::vector<size_t> pixels = PixelsApart(sunny, gone, 12);
    ASSERT_GT(pixels.size(), static_cast<size_t>(300)) << "the tram is in the picture";
    tram.shadowValue = 1.0f;
    const std::vector<uint8_t> shaded = Draw(eye, at, "tram-shade");

    const Rgb lit = MeanColour(sunny, pixels), dark = MeanColour(shaded, pixels);
    std::printf("tram pixels %zu: in the sun %.1f, %.1f, %.1f; in the shadow %.1f, %.1f, %.1f\n", pixels.size(),
                lit.c[0], lit.c[1], lit.c[2], dark.c[0], dark.c[1], dark.c[2]);
    // The sun is most of the light on the faces in view: without it they keep well under three quarters.
    for (int k = 0; k < 3; ++k) EXPECT_LT(dark.c[k], 0.75 * lit.c[k]) << "channel " << k;
    EXPECT_GT(lit.c[0] + lit.c[1] + lit.c[2], 20.0) << "the tram is lit in the sun";
}

}  // namespace
