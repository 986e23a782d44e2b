// The demo town's shadow mesh in the sun's shadow maps, on the OpenGL back-end: the hills reach the maps
// through the shadow mesh (the terrain leaves them while a mesh is loaded), so a view towards the hills
// finds their depth in the cascades; with the mesh's cells emptied those texels stay at the far plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DemoTownGl.h"
#include "scene/ShadowCascades.h"
#include "world/scenario/ShadowMap.h"

namespace {

constexpr uint32_t kRead = 128;  // the whole map, read back at 128 x 128

class ShadowMeshGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        gRenderPassFlags[0] = 0;
        DemoTownGlFixture::TearDown();
    }

    // Samples of the whole map (all four cascades) that hold a depth nearer than the far plane (a
    // cascade reaches far back towards the sun, so what it holds lies near 1 too).
    int32_t CastSamples() {
        const std::vector<uint8_t> depths = ShadowMapDepths(kRead);
        return static_cast<int32_t>(std::count_if(depths.begin(), depths.end(), [](uint8_t v) { return v < 255; }));
    }
};

TEST_F(ShadowMeshGlTest, TheHillsCastThroughTheShadowMesh) {
    ASSERT_TRUE(loaded);
    ASSERT_NE(gShadowMesh.cells, nullptr) << "the demo town ships a shadow mesh";
    ASSERT_NE(gShadowMapTexture, nullptr);
    // From the town's edge, low, towards the hills in the south west.
    LookFrom(Vec3{-300, 40, -300}, Vec3{-2500, 200, -2500});
    const int32_t withMesh = CastSamples();
    EXPECT_GT(withMesh, static_cast<int32_t>(kRead * kRead / 8)) << "the hills fill part of the cascades";

    std::vector<int32_t> kept;
    for (int32_t i = 0; i < gShadowMesh.cellCount; ++i) {
        kept.push_back(gShadowMesh.cells[i].triangleCount);
        gShadowMesh.cells[i].triangleCount = 0;
    }
    const int32_t without = CastSamples();
    for (int32_t i = 0; i < gShadowMesh.cellCount; ++i) gShadowMesh.cells[i].triangleCount = kept[static_cast<size_t>(i)];
    EXPECT_LT(without, withMesh / 2) << "without the mesh's cells the hills cast nothing";
}

}  // namespace
