// The shadow map on Mesa: what the lookups read of it is its depth, and the shadow pass's clears
// reset every texel of all four quadrants to the far plane. The map is copied texel for pixel onto
// the back buffer and read from the presented picture (the depth in the red channel).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GlWindowFixture.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "scene/ShadowCascades.h"

using namespace Gfx;

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kMapEdge = 128;  // fits the 320 x 240 picture texel for pixel

class ShadowMapGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("ShadowMapTestWindowClass", "shadow map test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!GlDeviceAvailable()) GTEST_SKIP() << "no OpenGL 3.3 device here";
        gShadowMapSize = static_cast<int32_t>(kMapEdge);
        ASSERT_TRUE(InitRenderer(gMainWindow, CurrentDisplayMode()));
        gCurrentCamera = &gCameraRecords[0];
        gCurrentCamera->viewport = {0, 0, kW, kH, 0, 1};
    }
    void TearDown() override {
        gRenderPassFlags[0] = 0;
        ShutdownRenderer();
        CloseDemoWindow();
    }

    // The map's depth, texel for texel (0-255), read through a sampler as the lookups read it.
    std::vector<uint8_t> MapDepths() {
        Device* d = gRenderDevice;
        BeginSceneOnce();
        d->SetRenderTarget(0, gBackBufferSurface);
        d->SetDepthStencilSurface(nullptr);
        d->SetViewport({0, 0, kW, kH, 0, 1});
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        d->SetViewport({0, 0, kMapEdge, kMapEdge, 0, 1});
        SetPlainCopyStates();
        d->SetTexture(0, gShadowMapTexture);
        ScreenQuadVertex q[4];
        BuildScreenQuad(gShadowMapTexture, Rect{0, 0, static_cast<int32_t>(kMapEdge), static_cast<int32_t>(kMapEdge)}, q);
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
        d->SetTexture(0, nullptr);
        PresentFrame();
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        std::vector<uint8_t> out;
        EXPECT_EQ(w, static_cast<uint32_t>(kW));
        EXPECT_EQ(h, static_cast<uint32_t>(kH));
        if (w != kW || h != kH) return out;
        for (uint32_t y = 0; y < kMapEdge; ++y)
            for (uint32_t x = 0; x < kMapEdge; ++x) out.push_back(px[(y * w + x) * 4 + 2]);
        return out;
    }

    // Fills the whole map's depth (and nothing else) with z.
    static void FillMapDepth(float z) {
        Device* d = gRenderDevice;
        BeginSceneOnce();
        d->SetRenderTarget(0, gShadowColourSurface);
        d->SetDepthStencilSurface(gShadowMapSurface);
        d->SetViewport({0, 0, kMapEdge, kMapEdge, 0, 1});
        d->Clear(0, nullptr, kClearZBuffer, 0, z, 0);
        d->SetRenderTarget(0, gBackBufferSurface);
        d->SetDepthStencilSurface(gDefaultDepthSurface);
    }
};

int CountNot(const std::vector<uint8_t>& v, int lo, int hi) {
    int n = 0;
    for (uint8_t x : v) n += x < lo || x > hi ? 1 : 0;
    return n;
}

TEST_F(ShadowMapGlTest, TheLookupsReadTheDepthAndTheShadowPassClearsEveryTexel) {
    ASSERT_NE(gShadowMapTexture, nullptr);
    ASSERT_NE(gShadowMapSurface, nullptr);
    EXPECT_EQ(gShadowMapTexture->width(), kMapEdge);
    // A depth written into the map is what a lookup reads.
    FillMapDepth(0.25f);
    const std::vector<uint8_t> before = MapDepths();
    ASSERT_EQ(before.size(), static_cast<size_t>(kMapEdge * kMapEdge));
    EXPECT_EQ(CountNot(before, 63, 65), 0) << "texel 0 reads " << int(before[0]);
    // The pass with nothing to draw (no casters): its clears alone leave every texel at the far plane.
    gRenderPassFlags[0] = 0;
    gCurrentCamera = &gCameraRecords[0];
    BeginSceneOnce();
    RenderShadowMaps();
    const std::vector<uint8_t> after = MapDepths();
    ASSERT_EQ(after.size(), static_cast<size_t>(kMapEdge * kMapEdge));
    EXPECT_EQ(CountNot(after, 255, 255), 0) << "texel 0 reads " << int(after[0]) << ", the last "
                                             << int(after.back());
}

}  // namespace
