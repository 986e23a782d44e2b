// The 2D overlay batcher on the null device: what becomes one draw, what splits a batch, the
// vertex and index counts of the shapes, and where text lands.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderFixture.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/ShaderTables.h"

using namespace Gfx;

namespace {

// Shapes drawn through the batcher land in shared overlay buffers, and the tests check the result
// from three sides: the null device's draw and primitive counters, the states left on the device,
// and the raw vertex and index memory. Setup builds in dependency order, the device, then the
// shader tables, then the overlay buffers and two textures, and teardown undoes it before the base
// fixture drops the device. The batcher's state lives in the global gOverlay, so whatever one test
// leaves there would reach the next. A shape whose last argument is true stays pending until
// something forces a draw, while false draws it at once.
class OverlayTest : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        ASSERT_EQ(CreateShaderTables(), 0);
        Overlay2D::CreateBuffers();
        ASSERT_NE(gOverlay.vertexBuffer, nullptr);
        gCurrentCamera = &gCameraRecords[0];
        // Virtual and physical size are equal, so one overlay unit is one pixel unless a test
        // changes them.
        gCurrentCamera->hud.pixelWidth = gCurrentCamera->hud.virtualWidth = 640;
        gCurrentCamera->hud.pixelHeight = gCurrentCamera->hud.virtualHeight = 480;
        ASSERT_EQ(gRenderDevice->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texA), kOk);
        ASSERT_EQ(gRenderDevice->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texB), kOk);
        // Resetting comes last, so that a test counts its own draws from zero.
        gRenderDevice->ResetCounters();
    }
    void TearDown() override {
        // A test may already have released the buffers itself, so this call has to cope with
        // running twice.
        Overlay2D::ReleaseBuffers();
        // gOverlay outlives the fixture, so the pointers are cleared before the textures they may
        // name are released.
        gOverlay.texture = gOverlay.mask = nullptr;
        if (texA) texA->Release();
        if (texB) texB->Release();
        ReleaseShaderTables();
        NullDeviceFixture::TearDown();
    }
    uint64_t Draws() const { return gRenderDevice->counters().draws; }
    uint64_t Primitives() const { return gRenderDevice->counters().primitives; }
    // The vertices written since the last swap (the null buffer keeps its memory).
    const OverlayVertex* Written() const { return reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data()); }
    // Indices count from the start of the vertex buffer, not from the start of their shape, so
    // they can be used directly on Written().
    const uint16_t* WrittenIndices() const { return reinterpret_cast<const uint16_t*>(gOverlay.indexBuffer->data()); }

    Texture* texA = nullptr;
    Texture* texB = nullptr;
};

// A batch ends lazily: a pending quad is drawn when a shape with another texture begins or when
// Flush is called.
TEST_F(OverlayTest, SameTextureQuadsShareOneDrawAndATextureChangeSplits) {
    Overlay2D::DrawQuad(~0u, texA, 0, 0, 10, 10, 0, 0, 1, 1, true);
    Overlay2D::DrawQuad(~0u, texA, 20, 0, 30, 10, 0, 0, 1, 1, true);
    EXPECT_EQ(Draws(), 0u);
    Overlay2D::DrawQuad(~0u, texB, 40, 0, 50, 10, 0, 0, 1, 1, true);
    EXPECT_EQ(Draws(), 1u);  // the first two, drawn when the third began
    // Two quads of two triangles each. The third quad is still pending, although its texture is
    // already bound, because a batch binds its state when it begins.
    EXPECT_EQ(Primitives(), 4u);
    EXPECT_EQ(gRenderDevice->GetTexture(0), texB);
    Overlay2D::Flush();
    EXPECT_EQ(Draws(), 2u);
    EXPECT_EQ(Primitives(), 6u);
    // Flush also ends the batch's state: blending goes off again and statesSet drops to 0, so that
    // the next shape sets everything up anew.
    EXPECT_EQ(gRenderDevice->GetRenderState(kRsAlphaBlendEnable), 0u);
    EXPECT_EQ(gOverlay.statesSet, 0);
}

// The first quad is still pending when its states are read, which works only because they are set
// at the start of a batch.
TEST_F(OverlayTest, BatchStatesAndShaderFollowTextureAndMask) {
    Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 10, 10, 0, 0, 1, 1, true);
    EXPECT_EQ(gRenderDevice->pixelShader(), PixelShaderOf(50));
    EXPECT_EQ(gRenderDevice->vertexShader(), VertexShaderOf(40));
    EXPECT_EQ(gRenderDevice->vertexDeclaration(), VertexDeclOf(26));
    EXPECT_EQ(gRenderDevice->GetRenderState(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(gRenderDevice->GetRenderState(kRsSrcBlend), uint32_t(kBlendSrcAlpha));
    EXPECT_EQ(gRenderDevice->GetRenderState(kRsZEnable), 0u);
    Overlay2D::DrawQuad(~0u, texA, 0, 0, 10, 10, 0, 0, 1, 1, false);
    EXPECT_EQ(gRenderDevice->pixelShader(), PixelShaderOf(51));
    // The mask covers 100 by 50 units, so a position is scaled by 1/100 and 1/50 to reach mask
    // coordinates 0 to 1: x = 50 gives 0.5. The scales sit in c4.x (float 16) and c5.y (float 21).
    Overlay2D::SetMask(texB, 0, 0, 100, 50, 0, 0, 1, 1);
    Overlay2D::DrawQuad(~0u, texA, 0, 0, 10, 10, 0, 0, 1, 1, false);
    EXPECT_EQ(gRenderDevice->pixelShader(), PixelShaderOf(52));
    EXPECT_EQ(gRenderDevice->GetTexture(1), texB);
    const float* c = gRenderDevice->vertexConstants();
    EXPECT_FLOAT_EQ(c[16], 0.01f);  // su = 1 / 100
    EXPECT_FLOAT_EQ(c[21], 0.02f);  // sv = 1 / 50
    // Removing the mask passes a rectangle of zero size. The scale must fall back to 1 here
    // instead of being divided by that width.
    Overlay2D::SetMask(nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gRenderDevice->GetTexture(1), nullptr);
    EXPECT_FLOAT_EQ(c[16], 1.0f);
}

// The x corners arrive right to left, 30 then 10. Vertex 0 takes the smaller x, 10, and with it
// the u given for that side, 0.75, so the quad covers the same rectangle with its picture
// mirrored.
TEST_F(OverlayTest, QuadWithSwappedCornersKeepsItsRectangleAndSwapsU) {
    Overlay2D::DrawQuad(0xFF00FF00u, texA, 30, 5, 10, 25, 0.25f, 0.0f, 0.75f, 1.0f, true);
    const OverlayVertex* v = Written();
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 25);
    EXPECT_FLOAT_EQ(v[0].u, 0.75f);
    EXPECT_FLOAT_EQ(v[2].x, 30);
    EXPECT_FLOAT_EQ(v[2].u, 0.25f);
    const uint16_t* i = WrittenIndices();
    // Both triangles share the diagonal from vertex 0 to vertex 2.
    const uint16_t expect[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(std::memcmp(i, expect, sizeof(expect)), 0);
}

// The quad fills indices 0 to 5 and the triangle 6 to 8. Three copies of the triangle's last index
// then fill 9 to 11, which keeps indexEnd even and adds a triangle without area. That makes 2 + 1
// + 1 = 4 primitives.
TEST_F(OverlayTest, OddIndexCountIsPaddedWithOneDegenerateTriangle) {
    const OverlayVertex v[3] = {{0, 0, 0, ~0u, 0, 0, 0, 0}, {10, 0, 0, ~0u, 0, 0, 0, 0}, {0, 10, 0, ~0u, 0, 0, 0, 0}};
    const uint16_t idx[3] = {0, 1, 2};
    Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, true);  // moves the first vertex to 4
    Overlay2D::DrawVertices(v, nullptr, idx, 3, 3, false);
    EXPECT_EQ(gOverlay.indexEnd, 12u);
    EXPECT_EQ(Primitives(), 4u);
    const uint16_t* i = WrittenIndices() + 6;
    // The caller's indices start at 0 and are moved by the four vertices of the quad: 0 becomes 4
    // and 2 becomes 6.
    EXPECT_EQ(i[0], 4);
    EXPECT_EQ(i[2], 6);
    EXPECT_EQ(i[3], 6);
    EXPECT_EQ(i[5], 6);
}

// Each flush hands the driver the vertices and indices written since the last one, not the buffers.
TEST_F(OverlayTest, AFlushSendsOnlyWhatWasWrittenSinceTheLast) {
    Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, true);
    Overlay2D::DrawQuad(~0u, nullptr, 2, 2, 3, 3, 0, 0, 0, 0, true);
    Overlay2D::Flush();
    EXPECT_TRUE(gOverlay.vertexBuffer->discardPending);
    EXPECT_EQ(gOverlay.vertexBuffer->dirtyBegin, 0u);
    EXPECT_EQ(gOverlay.vertexBuffer->dirtyEnd, 8 * sizeof(OverlayVertex));
    EXPECT_EQ(gOverlay.indexBuffer->dirtyEnd, 12 * sizeof(uint16_t));
    // Emptying the ranges by hand ensures that what is read after the next flush was put there by
    // that flush alone.
    gOverlay.vertexBuffer->dirtyBegin = gOverlay.vertexBuffer->dirtyEnd = 0;
    gOverlay.indexBuffer->dirtyBegin = gOverlay.indexBuffer->dirtyEnd = 0;
    Overlay2D::DrawQuad(~0u, nullptr, 4, 4, 5, 5, 0, 0, 0, 0, true);
    Overlay2D::Flush();
    // The third quad continues behind the first two, with vertices 8 to 11 and indices 12 to 17.
    // The ranges are in bytes, hence the element sizes.
    EXPECT_EQ(gOverlay.vertexBuffer->dirtyBegin, 8 * sizeof(OverlayVertex));
    EXPECT_EQ(gOverlay.vertexBuffer->dirtyEnd, 12 * sizeof(OverlayVertex));
    EXPECT_EQ(gOverlay.indexBuffer->dirtyBegin, 12 * sizeof(uint16_t));
    EXPECT_EQ(gOverlay.indexBuffer->dirtyEnd, 18 * sizeof(uint16_t));
    EXPECT_EQ(Draws(), 2u);
}

// Filling the buffer to its last vertex draws nothing yet; only the next shape, which no longer
// fits, forces the draw. The indices must not run out before the vertices do, or the first count
// would not be 0.
TEST_F(OverlayTest, FullBufferDrawsPendingAndRestartsWithDiscard) {
    const uint32_t quads = kOverlayVertexCapacity / 4;
    for (uint32_t q = 0; q < quads; ++q) Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, true);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(gOverlay.vertexEnd, kOverlayVertexCapacity);
    Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, true);
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(Primitives(), quads * 2u);
    // The extra quad is written at the front again. The discard gives it fresh storage, so the
    // draw just issued can still read the old vertices.
    EXPECT_EQ(gOverlay.vertexStart, 0u);
    EXPECT_EQ(gOverlay.vertexEnd, 4u);
    EXPECT_TRUE(gOverlay.vertexBuffer->discardPending);
}

// The blend state is set to the value a real flush would undo, so finding it unchanged shows that
// Flush returned early.
TEST_F(OverlayTest, FlushWithNothingLockedChangesNothing) {
    gRenderDevice->SetRenderState(kRsAlphaBlendEnable, 1);
    Overlay2D::Flush();
    EXPECT_EQ(gRenderDevice->GetRenderState(kRsAlphaBlendEnable), 1u);
}

// The pair of buffers trades places and the pending quad is dropped, not drawn, so a caller must
// flush first if its shapes are to appear.
TEST_F(OverlayTest, SwapDiscardsPendingShapes) {
    Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, true);
    VertexBuffer* before = gOverlay.vertexBuffer;
    Overlay2D::SwapBuffers();
    EXPECT_EQ(Draws(), 0u);
    EXPECT_NE(gOverlay.vertexBuffer, before);
    EXPECT_EQ(gOverlay.spareVertexBuffer, before);
    EXPECT_EQ(gOverlay.vertexEnd, 0u);
    EXPECT_EQ(gOverlay.locked, 0);
}

TEST_F(OverlayTest, WithoutBuffersEveryShapeIsSkipped) {
    Overlay2D::ReleaseBuffers();
    // Both shapes ask to be drawn at once, so even that path has to stop before it touches a
    // buffer.
    Overlay2D::DrawQuad(~0u, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, false);
    Overlay2D::DrawRoundRect(0, 0, 10, 10, 15, 2, 1, 4, ~0u, false);
    EXPECT_EQ(Draws(), 0u);
}

// Edge strips and corner fans are added to an inner rectangle of 4 vertices and 6 indices. A
// corner with s segments adds s - 1 points per ring, and with both radius and feather three
// triangles per segment. All four edges, radius 5, feather 2 and 4 segments therefore give 4 + 16
// + 4 * 6 = 44 vertices and 6 + 48 + 4 * 36 = 198 indices.
TEST_F(OverlayTest, RoundRectVertexAndIndexCountsFollowTheShape) {
    struct Case {
        uint32_t edges;
        float radius, feather;
        int32_t segments;
        uint32_t vertices, indices;
    } cases[] = {
        {0, 0, 0, 0, 4, 6},                           // plain fill
        {15, 0, 2, 0, 4 + 8 - 4, 6 + 24},             // feather, mitred corners share their vertex
        {15, 5, 0, 4, 4 + 8 + 4 * 3, 6 + 24 + 4 * 12},  // radius only, four rounded corners
        {15, 5, 2, 4, 4 + 16 + 4 * 6, 6 + 48 + 4 * 36},
        {15, 5, 2, 3, 4 + 16 + 4 * 4, 6 + 48 + 4 * (27 + 3)},  // odd segments: one padding triangle each
        {15, 0, 2, 4, 4 + 8 + 4 * 3, 6 + 24 + 4 * 12},  // radius 0: only the feather fan
        {5, 5, 0, 8, 4, 6},                           // left and right only: no radius, no feather
        {3, 5, 2, 64, 4 + 8 + 63 * 2, 6 + 24 + 64 * 9},  // one corner, 64 segments
    };
    for (const Case& c : cases) {
        // Swapping restarts both ends at 0, so each case counts one shape alone.
        Overlay2D::SwapBuffers();
        Overlay2D::DrawRoundRect(0, 0, 100, 60, c.edges, c.radius, c.feather, c.segments, 0xFF102030u, true);
        EXPECT_EQ(gOverlay.vertexEnd, c.vertices) << c.edges << " " << c.radius << " " << c.feather << " " << c.segments;
        EXPECT_EQ(gOverlay.indexEnd, c.indices) << c.edges << " " << c.radius << " " << c.feather << " " << c.segments;
        for (uint32_t i = 0; i < gOverlay.indexEnd; ++i) ASSERT_LT(WrittenIndices()[i], gOverlay.vertexEnd);
        EXPECT_EQ(gOverlay.indexEnd % 2, 0u);
    }
}

// Two radii of 10 need 20 units of height but the box has 12, so the radius in effect is 6.
// Without that limit the inner top would lie below the inner bottom.
TEST_F(OverlayTest, RoundRectShrinksItsRadiusInsteadOfInverting) {
    Overlay2D::DrawRoundRect(0, 0, 100, 12, 15, 10, 0, 4, ~0u, true);
    const OverlayVertex* v = Written();
    // inner corners: the box is 12 high, so the inner rectangle collapses to a line at y = 6
    EXPECT_FLOAT_EQ(v[1].y, 6.0f);
    EXPECT_FLOAT_EQ(v[0].y, 6.0f);
    float minY = 1e9f, maxY = -1e9f;
    for (uint32_t i = 0; i < gOverlay.vertexEnd; ++i) {
        minY = std::min(minY, v[i].y);
        maxY = std::max(maxY, v[i].y);
    }
    // The outer ring still spans the whole box: shrinking the radius must not shrink the shape.
    EXPECT_NEAR(minY, 0.0f, 1e-4);
    EXPECT_NEAR(maxY, 12.0f, 1e-4);
}

// Five segments make an odd number of triangles per corner, so the padding triangles are tested
// too; their zero area is why the check allows 0 and a little rounding below it.
TEST_F(OverlayTest, RoundRectTrianglesFaceTheViewer) {
    Overlay2D::DrawRoundRect(0, 0, 100, 60, 15, 8, 3, 5, ~0u, true);
    const OverlayVertex* v = Written();
    const uint16_t* idx = WrittenIndices();
    for (uint32_t t = 0; t + 2 < gOverlay.indexEnd; t += 3) {
        const OverlayVertex &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GE(cross, -1e-3f) << "triangle " << t / 3;  // clockwise on screen (y down) or degenerate
    }
}

// Virtual and physical sizes differ so that mixing them up would show. Positions scale by the
// virtual size, 2/800 and -2/600 with y flipped, while the shift of 1/1024 and 1/768 is half a
// physical pixel in clip space. Floats 24 and 25 hold one whole physical pixel.
TEST_F(OverlayTest, HudProjectionConstants) {
    gCurrentCamera->hud.pixelWidth = 1024;
    gCurrentCamera->hud.pixelHeight = 768;
    gCurrentCamera->hud.virtualWidth = 800;
    gCurrentCamera->hud.virtualHeight = 600;
    Overlay2D::SetHudProjection();
    const float* c = gRenderDevice->vertexConstants();
    EXPECT_FLOAT_EQ(c[0], 2.0f / 800);
    EXPECT_FLOAT_EQ(c[3], -1.0f - 1.0f / 1024);
    EXPECT_FLOAT_EQ(c[5], -2.0f / 600);
    EXPECT_FLOAT_EQ(c[7], 1.0f + 1.0f / 768);
    EXPECT_FLOAT_EQ(c[24], 2.0f / 1024);
    EXPECT_FLOAT_EQ(c[25], -2.0f / 768);
}

}  // namespace
