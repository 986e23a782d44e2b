// The demo town drawn by the low-end renderer ("StartLowEnd") on the OpenGL back-end: the scene goes
// straight into the back buffer, which needs a depth buffer of its own (without one the sky dome,
// drawn after the ground, covers it), and the shaders expose and encode the colour themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DemoTownGl.h"
#include "core/RaceState.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"

namespace {

class LowEndGlTest : public DemoTownGlFixture {
protected:
    LowEndGlTest() { lowEnd_ = true; }
};

struct Mean {
    double r = 0, g = 0, b = 0;
};

Mean MeanOf(const std::vector<uint8_t>& px, uint32_t w, uint32_t y0, uint32_t y1) {
    Mean m;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &px[(y * w + x) * 4];
            m.b += p[0], m.g += p[1], m.r += p[2];
        }
    const double n = static_cast<double>(w) * (y1 - y0) * 255.0;
    m.r /= n, m.g /= n, m.b /= n;
    return m;
}

TEST_F(LowEndGlTest, TheStartGateShowsSkyAboveAndGroundBelow) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(gRendererFlags.lowEnd, 1);
    ASSERT_EQ(gSceneTexture, nullptr);
    // At the start gate, raised a little, looking along the track and a little down.
    const int32_t gate = std::max(gStartGatePoint, 0);
    ASSERT_TRUE(RaceTrackLoaded());
    const Vec3 eye = gRaceTrack.points[gate].position + Vec3{0.0f, 60.0f, 0.0f};
    LookFrom(eye, eye + Mat3Column(gRaceTrack.points[gate].orientation, 2) * 300.0f - Vec3{0.0f, 60.0f, 0.0f});
    gViewDistance = 0;
    BeginFrame();
    DrawWorld(true, nullptr);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> picture = FinishFrame(w, h, "low-end");  // no post-processing to run
    ASSERT_GT(w * h, 0u);
    KeepPicture(picture, w, h, "world-shots", "low_end_start_gate");

    const Mean sky = MeanOf(picture, w, 0, 8);
    const Mean ground = MeanOf(picture, w, h * 3 / 4, h);
    EXPECT_GT(sky.b, sky.g) << "a blue sky at the top";
    EXPECT_GE(ground.g, ground.b) << "the ground, not the sky, at the bottom";
    // Exposed for the screen: neither dark nor washed out.
    const Mean all = MeanOf(picture, w, 0, h);
    const double luma = 0.3 * all.r + 0.59 * all.g + 0.11 * all.b;
    EXPECT_GT(luma, 0.08);
    EXPECT_LT(luma, 0.85);
}

}  // namespace
