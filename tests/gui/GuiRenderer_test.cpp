/*
 * Drives the Direct3D 9 GUI renderer through its drawing calls and checks the vertices, indices,
 * shader constants and draw counts that come out. Each test starts with a frame already begun,
 * queues shapes, then reads them from the renderer's buffers or calls Flush and looks at the
 * device's counters. Flush also empties the batch, so tests that draw several shapes call it in
 * between and can read the next one from vertex 0 again.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "GuiDrawFixture.h"
#include "gui/GuiRenderer.h"
#include "gui/TextLayout.h"
#include "render/Renderer.h"

using namespace TalGui;
using guidraw::GuiDrawTest;

class GuiRendererTest : public GuiDrawTest {
protected:
    // The base SetUp runs first because the renderer needs its device. A virtual screen of 0 by 0
    // selects the device's own 800 by 600, as the projection test shows.
    void SetUp() override {
        GuiDrawTest::SetUp();
        renderer = new Renderer_DX9(device);
        ASSERT_TRUE(renderer->HasDeviceObjects());
        renderer->BeginFrame();
        renderer->SetVirtualScreen(0, 0);
    }
    void TearDown() override {
        delete renderer;
        GuiDrawTest::TearDown();
    }
    // The vertices written since `from` (read back from the buffer the batch went into).
    std::vector<GuiVertex> Written(uint32_t from, uint32_t count) {
        // There is no range check here, so from + count must stay within what was written. The
        // result is a copy.
        const auto* v = reinterpret_cast<const GuiVertex*>(renderer->vertexBuffer->data());
        return std::vector<GuiVertex>(v + from, v + from + count);
    }
    std::vector<uint16_t> Indices(uint32_t from, uint32_t count) {
        const auto* i = reinterpret_cast<const uint16_t*>(renderer->indexBuffer->data());
        return std::vector<uint16_t>(i + from, i + from + count);
    }
    Renderer_DX9* renderer = nullptr;
};

TEST_F(GuiRendererTest, RoundedBoxCountsAndInnerRectangle) {
    // 44 vertices are 4 inner corners plus 4 corners x 5 arc points x 2 rings, solid and fade. 198
    // indices are 6 for the centre, 4 x 6 + 4 x 4 x 3 = 72 for the solid rim and 4 x 6 + 4 x 4 x 6
    // = 120 for the fade.
    renderer->DrawBox({0, 0, 100, 40}, kEdgeAll, 10, 2, 4, 0xFF102030);
    EXPECT_EQ(renderer->lastBoxVertices, 44u);
    EXPECT_EQ(renderer->lastBoxIndices, 198u);
    EXPECT_EQ(renderer->vertexCount, 44u);
    EXPECT_EQ(renderer->indexCount, 198u);
    const auto v = Written(0, 44);
    // The inner rectangle is inset by radius plus feather, 10 + 2 = 12. It spans y from 12 to 28,
    // and y grows downwards, so the bottom corner has 28.
    EXPECT_FLOAT_EQ(v[0].x, 12);  // bottom-left inner corner
    EXPECT_FLOAT_EQ(v[0].y, 28);
    EXPECT_FLOAT_EQ(v[2].x, 88);
    EXPECT_FLOAT_EQ(v[2].y, 12);
    // Every vertex lies within the outer rectangle; fade vertices are transparent and outermost.
    float maxDist = 0;
    for (const GuiVertex& p : v) {
        EXPECT_GE(p.x, -1e-4f);
        EXPECT_LE(p.x, 100 + 1e-4f);
        if ((p.colour >> 24) == 0) {
            const float dx = std::max({12 - p.x, p.x - 88, 0.0f}), dy = std::max({12 - p.y, p.y - 28, 0.0f});
            maxDist = std::max(maxDist, std::hypot(dx, dy));
        }
    }
    EXPECT_NEAR(maxDist, 12.0f, 1e-4f);
    for (uint16_t i : Indices(0, 198)) EXPECT_LT(i, 44);
}

TEST_F(GuiRendererTest, InvertedBoxesGiveUpRadiusThenFeather) {
    // Radius and feather together may not exceed half the box, 25. With 30 + 10 the excess of 15
    // comes off the radius, leaving 15 + 10. With 10 + 30 the radius falls to 0 and the feather
    // gives up the remaining 5. Without a radius the solid ring goes, so 4 + 4 x 5 = 24 vertices
    // remain.
    struct Case {
        float r, f;
        uint32_t vertices;  // 4 segments
        float outer;        // distance of the fade ring from the centre
    } cases[] = {{30, 10, 44, 25}, {10, 30, 24, 25}};
    for (const Case& c : cases) {
        renderer->Flush();
        renderer->DrawBox({0, 0, 50, 50}, kEdgeAll, c.r, c.f, 4, 0xFFFFFFFF);
        ASSERT_EQ(renderer->lastBoxVertices, c.vertices) << c.r;
        const auto v = Written(0, c.vertices);
        for (int k = 0; k < 4; ++k) {  // the inner rectangle collapses to the centre
            EXPECT_FLOAT_EQ(v[k].x, 25);
            EXPECT_FLOAT_EQ(v[k].y, 25);
        }
        float outer = 0;
        for (const GuiVertex& p : v) outer = std::max(outer, std::hypot(p.x - 25, p.y - 25));
        EXPECT_NEAR(outer, c.outer, 1e-4f) << c.r;
    }
}

TEST_F(GuiRendererTest, SquareAndPartialBoxes) {
    // Segments 0: radius forced to 0, the fade rims meet in shared mitred corners.
    renderer->DrawBox({10, 10, 30, 20}, kEdgeAll, 5, 2, 0, 0xFF00FF00);
    // Twelve vertices are written, but the 30 indices, 6 for the centre and 4 x 6 for the rims,
    // reach only eight of them.
    EXPECT_EQ(renderer->lastBoxVertices, 12u);
    EXPECT_EQ(renderer->lastBoxIndices, 30u);
    const auto v = Written(0, 12);
    const auto idx = Indices(0, 30);
    std::set<uint16_t> used(idx.begin(), idx.end());
    EXPECT_EQ(used.size(), 8u);  // centre quad and the four diagonal outer corners
    bool diagonal = false;
    for (uint16_t i : used)
        if (std::fabs(v[i].x - 10) < 1e-4f && std::fabs(v[i].y - 10) < 1e-4f) diagonal = true;
    EXPECT_TRUE(diagonal);

    // Left and top only: one rounded corner (top-left), square ends elsewhere.
    renderer->Flush();
    renderer->DrawBox({0, 0, 40, 40}, kEdgeLeft | kEdgeTop, 4, 0, 8, 0xFFFFFFFF);
    // 4 inner corners, 2 outer points for each flagged edge and 7 arc points: 8 segments have 9
    // points, and both end points are shared with the edges.
    EXPECT_EQ(renderer->lastBoxVertices, 4u + 2 * 2 + 7);
    EXPECT_EQ(renderer->lastBoxIndices, 6u + 2 * 6 + 3 * 8);
    // Only left and right flagged: no corner between them, so no rounding.
    renderer->Flush();
    renderer->DrawBox({0, 0, 40, 40}, kEdgeLeft | kEdgeRight, 4, 0, 8, 0xFFFFFFFF);
    EXPECT_EQ(renderer->lastBoxVertices, 4u);
}

TEST_F(GuiRendererTest, ProjectionConstants) {
    const float* c = device->vertexConstants();
    EXPECT_FLOAT_EQ(c[0], 2.0f / 800);
    // The extra 1/800 is half a pixel in clip space, where a pixel is 2/800 wide. Direct3D 9 needs
    // this shift to line texels up with pixels.
    EXPECT_FLOAT_EQ(c[3], -1.0f - 1.0f / 800);
    EXPECT_FLOAT_EQ(c[5], -2.0f / 600);
    EXPECT_FLOAT_EQ(c[7], 1.0f + 1.0f / 600);
    EXPECT_FLOAT_EQ(c[16], 2.0f / 800);
    EXPECT_FLOAT_EQ(c[17], -2.0f / 600);
    // The pointer c shows the new constants after this call. The half-pixel shift stays tied to
    // the 800 x 600 target and does not follow the virtual size.
    renderer->SetVirtualScreen(1280, 720);
    // Virtual (1280, 720) is the bottom-right corner.
    EXPECT_NEAR(1280 * c[0] + c[3], 1.0f - 1.0f / 800, 1e-6f);
    EXPECT_NEAR(720 * c[5] + c[7], -1.0f + 1.0f / 600, 1e-6f);
}

TEST_F(GuiRendererTest, BatchesUntilTheTextureChanges) {
    uint8_t px[16] = {};
    Put("A.tga", BuildTgaImage(2, 2, 32, px));
    Put("B.tga", BuildTgaImage(2, 2, 32, px));
    auto* a = static_cast<Rsc_Image*>(manager->Load("A.tga", nullptr));
    auto* b = static_cast<Rsc_Image*>(manager->Load("B.tga", nullptr));
    device->ResetCounters();
    for (int i = 0; i < 10; ++i) renderer->DrawBox({0, 0, 10, 10}, kEdgeAll, 2, 1, 2, 0xFFFFFFFF);
    renderer->DrawImage({0, 0, 5, 5}, {}, 0xFFFFFFFF, a, nullptr);
    renderer->DrawImage({5, 0, 10, 5}, {}, 0xFFFFFFFF, a, nullptr);
    renderer->DrawImage({0, 5, 5, 10}, {}, 0xFFFFFFFF, b, nullptr);
    renderer->Flush();
    // One draw each for the ten untextured boxes, the two images with a and the one with b.
    EXPECT_EQ(device->counters().draws, 3u);
    EXPECT_EQ(device->GetRenderState(Gfx::kRsAlphaBlendEnable), 0u);
    EXPECT_EQ(renderer->vertexCount, 0u);

    // Mirrored rectangles keep their picture: u travels with x.
    renderer->DrawImage({10, 0, 0, 10}, {0.25f, 0, 0.75f, 1}, 0xFFFFFFFF, a, nullptr);
    // Left 10 and right 0 are put into order and the u values swap with them, so x = 0 keeps 0.75
    // and x = 10 keeps 0.25.
    const auto v = Written(0, 4);
    EXPECT_FLOAT_EQ(v[0].x, 0);
    EXPECT_FLOAT_EQ(v[0].u, 0.75f);
    EXPECT_FLOAT_EQ(v[3].x, 10);
    EXPECT_FLOAT_EQ(v[3].u, 0.25f);
    Resource::Release(a);
    Resource::Release(b);
}

TEST_F(GuiRendererTest, NothingIsDrawnWithoutDeviceObjects) {
    // Direct3D 9 cannot reset while default-pool objects exist, so the hook must release them all.
    gGuiDeviceLostHook();  // what the rendering core calls before a reset
    EXPECT_FALSE(renderer->HasDeviceObjects());
    EXPECT_EQ(device->liveDefaultPoolObjects(), 0);
    device->ResetCounters();
    // With no buffers left, the drawing calls must do nothing, even when given a null image or
    // font.
    renderer->DrawBox({0, 0, 10, 10}, kEdgeAll, 2, 1, 2, 0xFFFFFFFF);
    renderer->DrawImage({0, 0, 5, 5}, {}, 0xFFFFFFFF, nullptr, nullptr);
    renderer->DrawGlyph(nullptr, 0, {0, 0}, 10, 0xFFFFFFFF, 0);
    renderer->Flush();
    EXPECT_EQ(device->counters().draws, 0u);
    gGuiDeviceResetHook();
    EXPECT_TRUE(renderer->HasDeviceObjects());
    renderer->DrawBox({0, 0, 10, 10}, kEdgeAll, 0, 0, 0, 0xFFFFFFFF);
    renderer->Flush();
    EXPECT_EQ(device->counters().draws, 1u);
}

TEST_F(GuiRendererTest, BitmapTextIsGroupedByPage) {
    Put("Fonts/Two.btf", BuildFontFile(guidraw::BitmapFontData(2)));
    auto* font = static_cast<Rsc_Font*>(manager->Load("Fonts/Two.btf", nullptr));
    ASSERT_NE(font, nullptr);
    device->ResetCounters();
    // Glyph g sits on page g % 2: "ABABAB" alternates.
    renderer->DrawText(font, nullptr, "ABABAB", {0, 0, 400, 100}, 10, 0xFFFFFFFF, 0, 1);
    renderer->Flush();
    // One draw per page; drawing in reading order would switch pages at each letter and take 6.
    EXPECT_EQ(device->counters().draws, 2u);
    Resource::Release(font);
}

TEST_F(GuiRendererTest, InlineGlyphColour) {
    Put("Fonts/V.vtf", BuildFontFile(guidraw::VectorFontData()));
    Put("Fonts/Glyphs.btf", BuildFontFile(guidraw::GlyphFontData()));
    auto* font = static_cast<Rsc_Font*>(manager->Load("Fonts/V.vtf", nullptr));
    auto* glyphs = static_cast<Rsc_Font*>(manager->Load("Fonts/Glyphs.btf", nullptr));
    // Black text makes the inline glyph black too. The second colour passes on just its alpha, so
    // 0x80102030 gives 0x80FFFFFF and the glyph keeps its own colours.
    struct Case {
        uint32_t text, glyph;
    } cases[] = {{0xFF000000, 0xFF000000}, {0x80102030, 0x80FFFFFF}};
    for (const Case& c : cases) {
        renderer->Flush();
        renderer->DrawText(font, glyphs, "A${AButton}", {0, 0, 400, 100}, 10, c.text, 0, 1);
        const uint32_t n = renderer->vertexCount;
        ASSERT_EQ(n, 8u);  // a 4-vertex vector glyph, then the inline glyph's quad
        const auto v = Written(0, n);
        EXPECT_EQ(v[0].colour, c.text);
        EXPECT_EQ(v[3].colour, c.text & 0x00FFFFFF);  // the outline vertex fades out
        EXPECT_FLOAT_EQ(v[3].offsetX, 1.0f);
        EXPECT_EQ(v[4].colour, c.glyph);
        EXPECT_FLOAT_EQ(v[4].x, 10 + (-0.5f / 8) * 10);  // pen after one advance of 1 unit at size 10
    }
    Resource::Release(font);
    Resource::Release(glyphs);
}

TEST_F(GuiRendererTest, OversizedIndexedListsAreRefused) {
    std::vector<GuiVertex> v(4, GuiVertex{0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0});
    const uint16_t good[6] = {0, 1, 2, 0, 2, 3}, bad[3] = {0, 1, 9};
    renderer->origin = {5, 7};
    renderer->DrawIndexed(v.data(), good, 4, 6, nullptr);
    EXPECT_EQ(renderer->vertexCount, 4u);
    EXPECT_FLOAT_EQ(Written(0, 1)[0].x, 5);
    // Index 9 points past the four vertices, so the whole list is dropped.
    renderer->DrawIndexed(v.data(), bad, 4, 3, nullptr);
    // The array holds only four vertices, so a count of 40000 has to be refused before the
    // vertices are read.
    renderer->DrawIndexed(v.data(), good, 40000, 6, nullptr);
    EXPECT_EQ(renderer->vertexCount, 4u);
}
