// The GL back-end keeps the conventions of the design's device; each test draws and reads pixels.
#include <cmath>

#include "gfx/GfxTestWindow.h"

using namespace Gfx;
using gfxtest::ColorNear;
using gfxtest::ScreenQuad;
using gfxtest::ScreenVertex;

namespace {

// Each case runs twice: with the back buffer drawn straight into the window, and in a picture of
// its own that the present copies onto the window.
class GlTest : public ::testing::TestWithParam<bool> {
protected:
    // The window mode has to be chosen before Open, which reads it for the environment variable,
    // the window flags and the present flags. A skip or a failed assertion leaves SetUp before d
    // is assigned, so a null d means the fixture has no usable device.
    void SetUp() override {
        w.windowDrawing = GetParam();
        if (!w.Open(64, 64, kFmtD24S8)) GTEST_SKIP() << "no OpenGL 3.3 context here";
        ASSERT_EQ(w.device->drawsInWindow(), GetParam()) << "the window has the game's format";
        d = w.device;
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsZEnable, 0);  // the depth test has its own case
    }
    // Stage 0 passes the vertex colour (or the texture when asked).
    void StageSelect(bool texture) {
        // SelectArg1 hands on its first argument unchanged, so a pixel read back is the vertex
        // colour or the filtered texel itself, with no modulation. Alpha is routed from the same
        // source.
        d->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssColorArg1, texture ? kTaTexture : kTaDiffuse);
        d->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssAlphaArg1, texture ? kTaTexture : kTaDiffuse);
    }
    // Coordinates are in pixels with y downwards, and u and v run from 0 to 1 across the quad.
    // ASSERT_EQ returns only from this helper: after a failed draw the calling test is marked
    // failed but still goes on to its read-back.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.0f) {
        ScreenVertex q[6];
        ScreenQuad(q, x0, y0, x1, y1, colour, z);
        d->SetFVF(gfxtest::kScreenFvf);
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(ScreenVertex)), kOk);
    }
    // Makes a texture with a single level; texels must hold at least wdt * hgt values, row 0
    // first. The caller owns the returned reference and must release it. The checks are EXPECT
    // because ASSERT needs a function returning void.
    Texture* MakeTexture(uint32_t wdt, uint32_t hgt, const std::vector<uint32_t>& texels, Pool pool = kPoolManaged) {
        Texture* t = nullptr;
        EXPECT_EQ(d->CreateTexture(wdt, hgt, 1, 0, kFmtA8R8G8B8, pool, &t), kOk);
        LockedRect lr{};
        EXPECT_EQ(t->LockRect(0, lr, nullptr, 0), kOk);
        // Copied a row at a time because the locked pitch is in bytes and may be larger than wdt *
        // 4.
        for (uint32_t y = 0; y < hgt; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &texels[y * wdt], wdt * 4);
        t->UnlockRect(0);
        return t;
    }
    // Owns the window and the device. Its destructor runs after TearDown, so whatever a test or a
    // derived fixture created can still be released against a living device.
    gfxtest::GlWindow w;
    // Borrowed from w without a reference of its own, so it is never released here.
    Device* d = nullptr;
};

TEST_P(GlTest, ClearFillsTheViewportWithTheArgbColour) {
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // Covers columns 8 to 23 and rows 16 to 23. The checks below take its first and last pixel,
    // then the neighbours just outside: row 15 above and column 24 to the right. The black clear
    // before it ran while the viewport was still the whole target.
    Viewport vp{8, 16, 16, 8, 0, 1};
    d->SetViewport(vp);
    d->Clear(0, nullptr, kClearTarget, 0xFF336699, 1.0f, 0);
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[16 * 64 + 8], 0x336699, 0));
    EXPECT_TRUE(ColorNear(px[23 * 64 + 23], 0x336699, 0));
    EXPECT_TRUE(ColorNear(px[15 * 64 + 8], 0x000000, 0)) << "above the viewport";
    EXPECT_TRUE(ColorNear(px[16 * 64 + 24], 0x000000, 0)) << "right of the viewport";
}

// Pre-transformed quads drawn at -0.5 map texels to pixels one to one, the texture's first row at the top.
TEST_P(GlTest, TexelsMapOneToOneAtHalfPixelOffsetWithRowZeroOnTop) {
    std::vector<uint32_t> texels(16);
    // Every texel gets its own colour: i = 5 gives red 80, green 175 and blue 40, that is
    // 0xFF50AF28. One step to the right changes red by 16 and one row down by 64, so a shifted or
    // flipped picture cannot pass with a tolerance of 1.
    for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16u << 16) | ((255 - i * 16u) << 8) | (i * 8u);
    Texture* t = MakeTexture(4, 4, texels);
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    d->SetTexture(0, t);
    // Linear filtering makes a small misalignment visible: a sample half a texel off would mix two
    // neighbours and move red by 8, where nearest filtering could still return the right texel.
    d->SetSamplerState(0, kSampMinFilter, kFilterLinear);
    d->SetSamplerState(0, kSampMagFilter, kFilterLinear);
    StageSelect(true);
    // The quad spans 9.5 to 13.5 across. Pixel 10 has its centre at 10, so u = (10 - 9.5) / 4 =
    // 0.125, the exact centre of the first of four texels.
    DrawQuad(10 - 0.5f, 20 - 0.5f, 14 - 0.5f, 24 - 0.5f, 0xFFFFFFFF);
    auto px = w.Read();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_TRUE(ColorNear(px[(20 + y) * 64 + 10 + x], texels[y * 4 + x], 1)) << x << "," << y;
    // Row 19 and column 14 lie just outside: 19 is above the top edge at 19.5 and 14 is past the
    // right edge at 13.5.
    EXPECT_TRUE(ColorNear(px[19 * 64 + 10], 0, 0));
    EXPECT_TRUE(ColorNear(px[20 * 64 + 14], 0, 0));
    t->Release();
}

// A quad from integer corner to integer corner covers exactly the pixels whose centres (integers) it holds.
TEST_P(GlTest, PixelCentresLieOnIntegerCoordinates) {
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    StageSelect(false);
    DrawQuad(4.0f, 4.0f, 8.0f, 8.0f, 0xFFFFFFFF);
    auto px = w.Read();
    // Pixels 4..7 have centres 4..7; pixel 8's centre is on the right edge, which the top-left rule excludes.
    EXPECT_TRUE(ColorNear(px[4 * 64 + 4], 0xFFFFFF));
    EXPECT_TRUE(ColorNear(px[7 * 64 + 7], 0xFFFFFF));
    EXPECT_TRUE(ColorNear(px[8 * 64 + 8], 0));
    EXPECT_TRUE(ColorNear(px[3 * 64 + 4], 0));
}

TEST_P(GlTest, VertexColoursAreArgbInBlueFirstByteOrder) {
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    StageSelect(false);
    // Fills the top-left quarter through the fixed vertex format. The three channels differ, so a
    // swap of red and blue would read back as 0x402010.
    DrawQuad(0, 0, 32, 32, 0xFF102040);
    // Through a declaration with the colour type as well.
    VertexElement els[] = {{0, 0, kDeclFloat4, 0, kUsagePositionT, 0}, {0, 16, kDeclColor, 0, kUsageColor, 0}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(els, &decl), kOk);
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    // The position usage arrives at location 0 and the colour usage at location 2. The shader
    // turns pixels into clip space itself: x = 32 gives 0 and 64 gives 1, while y = 64 gives -1,
    // so the quad fills the bottom-right quarter.
    d->CreateVertexShader(
        "layout(location = 0) in vec4 pos; layout(location = 2) in vec4 col; out vec4 c;\n"
        "void main() { gl_Position = vec4(pos.x / 32.0 - 1.0, 1.0 - pos.y / 32.0, 0.5, 1.0); c = col; }\n",
        &vs);
    d->CreatePixelShader("in vec4 c; void main() { oC0 = c; }\n", &ps);
    // The layout must match the declaration above: four floats at offset 0, then the packed colour
    // at offset 16, 20 bytes a vertex.
    struct V {
        float x, y, z, w;
        uint32_t c;
    } tri[6] = {{32, 32, 0, 1, 0xFF804020}, {64, 32, 0, 1, 0xFF804020}, {64, 64, 0, 1, 0xFF804020},
                {32, 32, 0, 1, 0xFF804020}, {64, 64, 0, 1, 0xFF804020}, {32, 64, 0, 1, 0xFF804020}};
    d->SetVertexDeclaration(decl);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, tri, sizeof(V)), kOk);
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[10 * 64 + 10], 0x102040, 1));
    EXPECT_TRUE(ColorNear(px[50 * 64 + 50], 0x804020, 1));
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    decl->Release();
    vs->Release();
    ps->Release();
}

// Adds a minimal shader pair and a position-only declaration to the base fixture, so that tests
// can give clip-space corners and one flat colour. The vertex shader multiplies by the matrix in
// vc[0] to vc[3]; the pixel shader returns pc[0]. Neither array is declared in the shader text, so
// the back-end has to supply them, along with oC0.
class GlShaderTest : public GlTest {
protected:
    void SetUp() override {
        // A skip or a failed assertion in the base SetUp returns only from that function, so
        // control comes back here and d has to be tested before use.
        GlTest::SetUp();
        if (!d) return;
        // Position straight from the vertex (Direct3D clip space), colour from pixel constant 0.
        d->CreateVertexShader("layout(location = 0) in vec4 pos;\n"
                              "void main() { gl_Position = vec4(dot(pos, vc[0]), dot(pos, vc[1]), dot(pos, vc[2]), dot(pos, vc[3])); }\n",
                              &vs);
        d->CreatePixelShader("void main() { oC0 = pc[0]; }\n", &ps);
        VertexElement els[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, kDeclEnd};
        d->CreateVertexDeclaration(els, &decl);
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        d->SetVertexDeclaration(decl);
        // With the identity loaded, vertices reach the clipper exactly as given until a test sets
        // another matrix.
        SetMatrix(identity);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped, and then none of the objects below
        // exist.
        if (!d) return;
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        vs->Release();
        ps->Release();
        decl->Release();
    }
    // The row-vector matrix is handed to the registers transposed (one column per register).
    void SetMatrix(const float m[16]) {
        float t[16];
        // Entry m[12], the x translation in the last row, lands in t[3], which is vc[0].w. There
        // dot(pos, vc[0]) multiplies it by pos.w, which is 1, and adds it to x.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
        d->SetVertexShaderConstantF(0, t, 4);
    }
    void Colour(float r, float g, float b, float a = 1.0f) {
        float c[4] = {r, g, b, a};
        d->SetPixelShaderConstantF(0, c, 1);
    }
    // Clip-space rectangle at depth z, drawn as a clockwise pair of triangles (or anticlockwise).
    void Rect(float x0, float y0, float x1, float y1, float z, bool clockwise = true) {
        // Clip-space y points up, so y1 is the upper edge on screen. Each triangle begins at the
        // top left and goes round clockwise.
        float v[6][4] = {{x0, y1, z, 1}, {x1, y1, z, 1}, {x1, y0, z, 1}, {x0, y1, z, 1}, {x1, y0, z, 1}, {x0, y0, z, 1}};
        // Swapping the last two corners of each triangle reverses its winding and leaves the
        // covered area the same.
        if (!clockwise)
            for (int t = 0; t < 2; ++t) std::swap(v[t * 3 + 1], v[t * 3 + 2]);
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, v, 16), kOk);
    }
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // These three references belong to the fixture and are dropped in TearDown. A test that binds
    // its own shaders or declaration releases only its own.
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    VertexDeclaration* decl = nullptr;
};

TEST_P(GlShaderTest, DepthRunsFromZeroToOne) {
    // The base fixture turned the depth test off. The clear to 1.0 puts the far plane everywhere,
    // so the first rectangle at 0.5 passes the strict less-than comparison.
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZFunc, kCmpLess);
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    Colour(1, 0, 0);
    Rect(-1, -1, 1, 1, 0.5f);
    Colour(0, 1, 0);
    Rect(-1, 0, 0, 1, 0.25f);   // in front: top-left quarter green
    Colour(0, 0, 1);
    Rect(0, 0, 1, 1, 0.75f);    // behind: top-right stays red
    Colour(1, 1, 1);
    // At -0.1 this would pass the depth test against 0.5 and turn the bottom-left quarter white,
    // so only clipping at 0 keeps it red. A clip range starting at -1, as is OpenGL's default,
    // would let it through.
    Rect(-1, -1, 0, 0, -0.1f);  // before the near plane at 0: clipped
    Colour(1, 1, 0);
    Rect(0, -1, 1, 0, 0.0f);    // on the near plane: drawn
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[10 * 64 + 10], 0x00FF00));
    EXPECT_TRUE(ColorNear(px[10 * 64 + 50], 0xFF0000));
    EXPECT_TRUE(ColorNear(px[50 * 64 + 10], 0xFF0000));
    EXPECT_TRUE(ColorNear(px[50 * 64 + 50], 0xFFFF00));
}

TEST_P(GlShaderTest, ClockwiseIsFrontAndCullModesRemoveTheOtherSide) {
    // Each cull mode names the winding it removes, and both windings are drawn under all three
    // modes. The depth test is off, so culling alone decides whether the centre pixel turns white.
    struct Case {
        uint32_t cull;
        bool clockwise;
        bool drawn;
    } cases[] = {{kCullCCW, true, true}, {kCullCCW, false, false}, {kCullCW, true, false},
                 {kCullCW, false, true}, {kCullNone, true, true}, {kCullNone, false, true}};
    for (const Case& c : cases) {
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        d->SetRenderState(kRsCullMode, c.cull);
        Colour(1, 1, 1);
        Rect(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, c.clockwise);
        auto px = w.Read();
        EXPECT_EQ(gfxtest::Channel(px[32 * 64 + 32], 16) > 128, c.drawn) << "cull " << c.cull << " cw " << c.clockwise;
    }
}

TEST_P(GlShaderTest, MatrixRegistersHoldTheTransposedRowVectorMatrix) {
    // Row-vector translation by (+0.5, +0.5): the last row carries it.
    float m[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    // x becomes 0.5 * x + 0.5, so -1 to 1 maps to 0 to 1, and y likewise. Without the
    // transposition the two 0.5 offsets would end up in w instead of moving the rectangle.
    SetMatrix(m);
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    Colour(1, 1, 1);
    Rect(-1, -1, 1, 1, 0.5f);  // scaled to half and moved into the top-right quarter
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[10 * 64 + 50], 0xFFFFFF));
    EXPECT_TRUE(ColorNear(px[50 * 64 + 10], 0));
    EXPECT_TRUE(ColorNear(px[50 * 64 + 50], 0));
    EXPECT_TRUE(ColorNear(px[10 * 64 + 10], 0));
}

TEST_P(GlShaderTest, RenderTargetTexturesAreSampledTheRightWayUp) {
    Texture* rt = nullptr;
    ASSERT_EQ(d->CreateTexture(32, 32, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &rt), kOk);
    // GetSurfaceLevel and GetRenderTarget both hand over a reference, released at the end of the
    // test.
    Surface* level = rt->GetSurfaceLevel(0);
    Surface* back = nullptr;
    d->GetRenderTarget(0, &back);
    // The test sets no viewport itself, so it counts on the target switch fitting the viewport to
    // 32 x 32 here and to 64 x 64 again on the way back.
    d->SetRenderTarget(0, level);
    d->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
    Colour(1, 0, 0);
    Rect(-1, 0, 1, 1, 0.5f);  // the upper half of the target red
    // The back buffer must be the target again before rt is sampled, since a texture cannot be
    // read reliably while it is being drawn into.
    d->SetRenderTarget(0, back);
    // Draw the target's texture over the whole back buffer with the fixed pipeline.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, rt);
    d->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    d->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    ScreenVertex q[6];
    ScreenQuad(q, -0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    d->SetFVF(gfxtest::kScreenFvf);
    d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(ScreenVertex));
    auto px = w.Read();
    // Red fills rows 0 to 15 of the 32-row target, which stretch to rows 0 to 31 here. OpenGL
    // counts texture rows from the bottom, so a missing flip would exchange these two colours.
    EXPECT_TRUE(ColorNear(px[5 * 64 + 30], 0xFF0000));
    EXPECT_TRUE(ColorNear(px[60 * 64 + 30], 0x0000FF));
    d->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    rt->Release();
}

TEST_P(GlShaderTest, SrgbReadAndWriteConvert) {
    // 128/255 in sRGB is 0.2158 linear (55/255).
    Texture* t = MakeTexture(1, 1, {0xFF808080});
    PixelShader* sample = nullptr;
    // Every pixel samples the centre of the single texel, so filtering and coordinates have no say
    // in the result.
    d->CreatePixelShader("uniform sampler2D s0; void main() { oC0 = texture(s0, vec2(0.5)); }\n", &sample);
    d->SetPixelShader(sample);
    d->SetTexture(0, t);
    struct Case {
        uint32_t read, write;
        int want;
    } cases[] = {{0, 0, 128}, {1, 0, 55}, {1, 1, 128}, {0, 1, 188}};
    // With neither conversion 128 passes through; reading alone decodes it to 55; both together
    // cancel out. Writing alone takes 128/255 = 0.502 as linear and encodes it to about 0.737,
    // which is 188.
    for (const Case& c : cases) {
        d->SetSamplerState(0, kSampSrgbTexture, c.read);
        d->SetRenderState(kRsSrgbWriteEnable, c.write);
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        Rect(-1, -1, 1, 1, 0.5f);
        auto px = w.Read();
        EXPECT_NEAR(gfxtest::Channel(px[32 * 64 + 32], 8), c.want, 2) << "read " << c.read << " write " << c.write;
    }
    d->SetRenderState(kRsSrgbWriteEnable, 0);
    d->SetTexture(0, nullptr);
    d->SetPixelShader(ps);
    sample->Release();
    t->Release();
}

TEST_P(GlShaderTest, AlphaTestComparesAgainstTheReference) {
    d->SetRenderState(kRsAlphaTestEnable, 1);
    // The reference is on the 0 to 255 scale: alpha 0.25 is about 64 and 0.75 about 191, either
    // side of 128. The case at 128/255 meets the reference exactly, so it catches a wrong scale or
    // a strict comparison.
    d->SetRenderState(kRsAlphaRef, 0x80);
    struct Case {
        uint32_t func;
        float alpha;
        bool drawn;
    } cases[] = {{kCmpGreater, 0.25f, false}, {kCmpGreater, 0.75f, true}, {kCmpLess, 0.25f, true},
                 {kCmpGreaterEqual, 128.0f / 255.0f, true}, {kCmpNever, 1.0f, false}};
    // Blending stays off, so alpha only decides whether the white pixel is written and never dims
    // it.
    for (const Case& c : cases) {
        d->SetRenderState(kRsAlphaFunc, c.func);
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        Colour(1, 1, 1, c.alpha);
        Rect(-1, -1, 1, 1, 0.5f);
        auto px = w.Read();
        EXPECT_EQ(gfxtest::Channel(px[32 * 64 + 32], 0) > 128, c.drawn) << "func " << c.func << " alpha " << c.alpha;
    }
    d->SetRenderState(kRsAlphaTestEnable, 0);
}

TEST_P(GlShaderTest, MultisampledTargetResolvesIntoATexture) {
    Surface* ms = nullptr;
    // Four samples per pixel. Such a surface cannot be sampled like an ordinary texture, so the
    // StretchRect below resolves it into one that can be read back.
    ASSERT_EQ(d->CreateRenderTarget(64, 64, kFmtA8R8G8B8, 4, 0, false, &ms), kOk);
    Texture* resolved = nullptr;
    ASSERT_EQ(d->CreateTexture(64, 64, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &resolved), kOk);
    Surface* back = nullptr;
    d->GetRenderTarget(0, &back);
    Surface* depth = nullptr;
    d->GetDepthStencilSurface(&depth);
    d->SetDepthStencilSurface(nullptr);  // a single-sampled depth surface does not fit a multisampled target
    d->SetRenderTarget(0, ms);
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    Colour(1, 1, 1);
    // A triangle whose slanted edge crosses pixels: resolved edge pixels lie between black and white.
    float v[3][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
    d->DrawPrimitiveUP(kPrimTriangleList, 1, v, 16);
    Surface* level = resolved->GetSurfaceLevel(0);
    ASSERT_EQ(d->StretchRect(ms, nullptr, level, nullptr, kTexfNone), kOk);
    // Read takes the given surface instead of render target 0 and leaves its reference with the
    // caller.
    auto px = w.Read(level);
    EXPECT_TRUE(ColorNear(px[5 * 64 + 5], 0xFFFFFF));
    EXPECT_TRUE(ColorNear(px[60 * 64 + 60], 0));
    int partial = 0;
    // The slanted edge runs from the top right to the bottom left and crosses row 32 near the
    // middle. A pixel with one, two or three of its four samples covered resolves to about 64, 128
    // or 191; without multisampling there would be only 0 and 255.
    for (int x = 0; x < 64; ++x) {
        int g = gfxtest::Channel(px[32 * 64 + x], 8);
        if (g > 20 && g < 235) partial++;
    }
    EXPECT_GE(partial, 1) << "no blended edge pixel: not resolved from several samples";
    // The single-sampled back buffer goes back first, so that the depth surface is never paired
    // with the multisampled target.
    d->SetRenderTarget(0, back);
    d->SetDepthStencilSurface(depth);
    depth->Release();
    level->Release();
    back->Release();
    resolved->Release();
    ms->Release();
}

TEST_P(GlShaderTest, IndexedDrawFromBuffersWithInstancing) {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    VertexBuffer* inst = nullptr;
    // Four corners of 16 bytes in stream 0 and two offsets of 16 bytes in the instance buffer,
    // matching the strides given to SetStreamSource.
    ASSERT_EQ(d->CreateVertexBuffer(4 * 16, kUsageWriteOnly, 0, kPoolManaged, &vb), kOk);
    ASSERT_EQ(d->CreateIndexBuffer(6 * 4, 0, kFmtIndex32, kPoolManaged, &ib), kOk);
    ASSERT_EQ(d->CreateVertexBuffer(2 * 16, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, &inst), kOk);
    float* v = nullptr;
    vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    // The quad covers -1 to -0.5 across and 0.5 to 1 upwards, which is pixels 0 to 15 in both
    // directions.
    float quad[16] = {-1, 1, 0.5f, 1, -0.5f, 1, 0.5f, 1, -0.5f, 0.5f, 0.5f, 1, -1, 0.5f, 0.5f, 1};
    std::memcpy(v, quad, sizeof(quad));
    vb->Unlock();
    uint32_t* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    uint32_t ids[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, ids, sizeof(ids));
    ib->Unlock();
    float* o = nullptr;
    inst->Lock(0, 0, reinterpret_cast<void**>(&o), kLockDiscard);
    // The first instance stays in place. The second moves by (1.5, -1.5) to 0.5 to 1 across and -1
    // to -0.5 upwards, that is pixels 48 to 63 in both directions.
    float offs[8] = {0, 0, 0, 0, 1.5f, -1.5f, 0, 0};
    std::memcpy(o, offs, sizeof(offs));
    inst->Unlock();
    VertexShader* ivs = nullptr;
    // Texture coordinate 0 arrives at location 4 and carries the offset from stream 1. This shader
    // does not read the matrix registers; the colour still comes from the fixture's pixel shader.
    d->CreateVertexShader("layout(location = 0) in vec4 pos; layout(location = 4) in vec4 off;\n"
                          "void main() { gl_Position = pos + vec4(off.xy, 0.0, 0.0); }\n",
                          &ivs);
    VertexElement els[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, {1, 0, kDeclFloat4, 0, kUsageTexCoord, 0}, kDeclEnd};
    VertexDeclaration* idecl = nullptr;
    d->CreateVertexDeclaration(els, &idecl);
    d->SetVertexDeclaration(idecl);
    d->SetVertexShader(ivs);
    d->SetStreamSource(0, vb, 0, 16);
    d->SetStreamSource(1, inst, 0, 16);
    // Stream 0 is marked as indexed geometry to be drawn twice, and stream 1 advances once per
    // instance rather than once per vertex.
    d->SetStreamSourceFreq(0, kStreamIndexedData | 2);
    d->SetStreamSourceFreq(1, kStreamInstanceData | 1);
    d->SetIndices(ib);
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    Colour(0, 1, 0);
    ASSERT_EQ(d->DrawIndexedPrimitive(kPrimTriangleList, 0, 0, 4, 0, 2), kOk);
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[5 * 64 + 5], 0x00FF00)) << "first instance, top-left";
    EXPECT_TRUE(ColorNear(px[50 * 64 + 53], 0x00FF00)) << "second instance, moved to bottom-right";
    EXPECT_TRUE(ColorNear(px[32 * 64 + 32], 0));
    // A frequency of 1 is the plain per-vertex setting; left as they were, the streams would make
    // later draws instanced too.
    d->SetStreamSourceFreq(0, 1);
    d->SetStreamSourceFreq(1, 1);
    d->SetVertexShader(vs);
    d->SetVertexDeclaration(decl);
    idecl->Release();
    ivs->Release();
    vb->Release();
    ib->Release();
    inst->Release();
}

TEST_P(GlShaderTest, LostDeviceResetsOnlyAfterEveryDefaultPoolObjectIsReleased) {
    Texture* target = nullptr;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &target), kOk);
    Texture* managed = MakeTexture(1, 1, {0xFF00FF00});
    // The loss goes through two stages: the device first reports itself lost, and after the failed
    // Present it reports that it can be reset. Only then does the test try Reset.
    d->SimulateDeviceLoss();
    EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
    EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceNotReset);
    PresentParams pp = d->presentParams();
    EXPECT_EQ(d->Reset(pp), kErrInvalidCall) << "a default-pool texture is still alive";
    target->Release();
    // A reference to the back buffer blocks Reset just as a default-pool texture does. The
    // fixture's shaders and declaration and the managed texture stay alive throughout and do not.
    Surface* back = nullptr;
    d->GetBackBuffer(0, 0, &back);
    EXPECT_EQ(d->Reset(pp), kErrInvalidCall) << "the back buffer is still referenced";
    back->Release();
    ASSERT_EQ(d->Reset(pp), kOk);
    EXPECT_EQ(d->TestCooperativeLevel(), kOk);
    // Managed textures survive; states are back at their defaults and drawing works again.
    d->SetRenderState(kRsLighting, 0);
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    d->SetTexture(0, managed);
    // Nothing here unbinds the fixture's shaders, so this fixed-function draw also relies on Reset
    // having dropped them.
    StageSelect(true);
    DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[32 * 64 + 32], 0x00FF00));
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    d->SetTexture(0, nullptr);
    managed->Release();
}

// A point sprite shows its texture upright: texture row 0 at the top of the sprite.
TEST_P(GlTest, PointSpritesAreTexturedTheRightWayUp) {
    std::vector<uint32_t> texels = {0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};  // 2x2: white, blue / green, red
    Texture* t = MakeTexture(2, 2, texels);
    d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    d->SetTexture(0, t);
    StageSelect(true);
    d->SetRenderState(kRsPointSpriteEnable, 1);
    float size = 16.0f;
    // Render states are 32-bit integers, so the float is passed by its bit pattern: 16.0f goes in
    // as 0x41800000. A numeric cast would pass 16 and mean a tiny size.
    uint32_t bits;
    std::memcpy(&bits, &size, 4);
    d->SetRenderState(kRsPointSize, bits);
    // The vertex carries u = v = 0, so four different colours can only come from coordinates
    // generated across the sprite. It spans about 24 to 40, which puts pixel 26 at 0.125, in the
    // first texel, and pixel 38 at 0.875, in the second.
    ScreenVertex p{32, 32, 0, 1, 0xFFFFFFFF, 0, 0, 0};
    d->SetFVF(gfxtest::kScreenFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(kPrimPointList, 1, &p, sizeof(p)), kOk);
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[26 * 64 + 26], 0xFFFFFF)) << "top left";
    EXPECT_TRUE(ColorNear(px[26 * 64 + 38], 0x0000FF)) << "top right";
    EXPECT_TRUE(ColorNear(px[38 * 64 + 26], 0x00FF00)) << "bottom left";
    EXPECT_TRUE(ColorNear(px[38 * 64 + 38], 0xFF0000)) << "bottom right";
    d->SetRenderState(kRsPointSpriteEnable, 0);
    d->SetTexture(0, nullptr);
    t->Release();
}

TEST_P(GlTest, UnchangedStateIsNotSentAgain) {
    StageSelect(false);
    // This first draw brings the driver up to date, so that the counters start from a settled
    // state.
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    d->ResetCounters();
    // Both values are already in force. They count as calls on the device, as does the SetFVF
    // inside DrawQuad, but must cause nothing to be sent to the driver.
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    d->SetRenderState(kRsCullMode, kCullCCW);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(d->counters().stateSets, 3u);  // the two states and the vertex format
    EXPECT_EQ(d->counters().nativeStateSends, 0u);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(d->counters().nativeStateSends, 1u) << "only the blend switch";
}

TEST_P(GlTest, FrontBufferHoldsThePresentedPicture) {
    d->Clear(0, nullptr, kClearTarget, 0xFF204080, 1.0f, 0);
    StageSelect(false);
    DrawQuad(0, 0, 16, 8, 0xFFFF0000);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    d->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0);  // the next frame does not disturb it
    Surface* sys = nullptr;
    d->CreateOffscreenPlainSurface(64, 64, kFmtA8R8G8B8, kPoolSystemMem, &sys);
    // In this mode the window was opened with kPresentFlagFrontUnread, so a refusal is the
    // expected answer and there are no pixels to compare.
    if (GetParam()) {
        // Presented from the window, which keeps no copy: its owner said nobody reads it back.
        EXPECT_EQ(d->GetFrontBufferData(0, sys), kErrNotAvailable);
        sys->Release();
        return;
    }
    ASSERT_EQ(d->GetFrontBufferData(0, sys), kOk);
    LockedRect lr{};
    sys->LockRect(lr, nullptr, 0);
    auto at = [&](int x, int y) { return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4); };
    // Pixel (2, 2) lies in the 16 x 8 red quad and (40, 40) in the cleared area. Reading the back
    // buffer by mistake would give white for both, from the clear after the present.
    EXPECT_TRUE(ColorNear(at(2, 2), 0xFF0000));
    EXPECT_TRUE(ColorNear(at(40, 40), 0x204080));
    sys->UnlockRect();
    sys->Release();
}

// Supplies the last part of each test name. GoogleTest accepts only letters, digits and
// underscores there.
std::string DrawnIn(const ::testing::TestParamInfo<bool>& info) { return info.param ? "InWindow" : "InRenderbuffer"; }
INSTANTIATE_TEST_SUITE_P(BackBuffer, GlTest, ::testing::Bool(), DrawnIn);
// Tests are registered under their own fixture class, so the derived fixture needs an
// instantiation of its own; the line above does not run its cases.
INSTANTIATE_TEST_SUITE_P(BackBuffer, GlShaderTest, ::testing::Bool(), DrawnIn);

}  // namespace
