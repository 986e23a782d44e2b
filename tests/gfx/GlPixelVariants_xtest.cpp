// The GL back-end builds the alpha test's compare and the fixed fog into a pixel shader only for the
// draws that have them on: one shader drawn with the states changing from draw to draw must test,
// fog and write depth exactly as the states of each draw say.
#include <cstring>

#include "gfx/GfxTestWindow.h"

using namespace Gfx;
using gfxtest::Channel;
using gfxtest::ColorNear;

namespace {

class GlPixelVariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!w.Open(64, 64, kFmtD24S8)) GTEST_SKIP() << "no OpenGL 3.3 context here";
        d = w.device;
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsCullMode, kCullNone);
        d->CreateVertexShader("layout(location = 0) in vec4 pos;\nvoid main() { gl_Position = pos; }\n", &vs);
        d->CreatePixelShader("void main() { oC0 = pc[0]; }\n", &ps);
        ASSERT_EQ(d->CompileShaders(vs, ps), kOk);
        VertexElement els[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, kDeclEnd};
        d->CreateVertexDeclaration(els, &decl);
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        d->SetVertexDeclaration(decl);
    }
    void TearDown() override {
        if (!d) return;
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        vs->Release();
        ps->Release();
        decl->Release();
    }
    // The left or right half of the target at depth z in the colour (r, g, b, a).
    void Half(bool left, float z, float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        d->SetPixelShaderConstantF(0, c, 1);
        const float x0 = left ? -1.0f : 0.0f, x1 = left ? 0.0f : 1.0f;
        float v[6][4] = {{x0, -1, z, 1}, {x1, -1, z, 1}, {x1, 1, z, 1}, {x0, -1, z, 1}, {x1, 1, z, 1}, {x0, 1, z, 1}};
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, v, 16), kOk);
    }
    void AlphaTest(uint32_t func) {
        d->SetRenderState(kRsAlphaTestEnable, func != 0 ? 1 : 0);
        if (func) d->SetRenderState(kRsAlphaFunc, func);
        d->SetRenderState(kRsAlphaRef, 0x80);
    }
    gfxtest::GlWindow w;
    Device* d = nullptr;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    VertexDeclaration* decl = nullptr;
};

// Draws of one shader alternate between tests that discard, no test, and a test whose compare is
// first met here (built on demand): each draw keeps or drops its pixels by its own state, and a
// dropped pixel writes no depth, so a farther draw without the test still shows there.
TEST_F(GlPixelVariantTest, EachDrawTestsByItsOwnAlphaState) {
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZFunc, kCmpLessEqual);
    d->SetRenderState(kRsZWriteEnable, 1);
    struct Case {
        uint32_t func;  // 0: the test off
        float alpha;
        bool kept;
    } cases[] = {{kCmpGreaterEqual, 0.25f, false}, {0, 0.25f, true},           {kCmpGreaterEqual, 0.75f, true},
                 {kCmpLess, 0.25f, true},          {kCmpLess, 0.75f, false},    {kCmpAlways, 0.0f, true},
                 {kCmpNever, 1.0f, false},         {kCmpEqual, 128.0f / 255.0f, true}};
    for (const Case& c : cases) {
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
        // Near: red, tested by the case. Far: green, untested, behind it.
        AlphaTest(c.func);
        Half(true, 0.2f, 1, 0, 0, c.alpha);
        AlphaTest(0);
        Half(true, 0.6f, 0, 1, 0, 1);
        // The right half: the same draw without any test, whatever the case.
        Half(false, 0.2f, 0, 0, 1, c.alpha);
        const auto px = w.Read();
        const uint32_t left = px[32 * 64 + 16], right = px[32 * 64 + 48];
        EXPECT_TRUE(ColorNear(left, c.kept ? 0xFF0000 : 0x00FF00, 1))
            << "func " << c.func << " alpha " << c.alpha << ": " << std::hex << left;
        EXPECT_EQ(Channel(right, 0), 255) << "func " << c.func << ": an untested draw keeps every pixel";
    }
    d->SetRenderState(kRsAlphaTestEnable, 0);
}

// The fixed fog reaches a shader draw only while it is on, and a draw after it is switched off shows
// the shader's own colour again.
TEST_F(GlPixelVariantTest, FixedFogAppliesOnlyWhileOn) {
    d->SetRenderState(kRsZEnable, 0);
    const auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    d->SetRenderState(kRsFogColor, 0xFFFF00FFu);
    d->SetRenderState(kRsFogTableMode, kFogLinear);
    d->SetRenderState(kRsFogStart, bits(-2.0f));  // w is 1: wholly fogged
    d->SetRenderState(kRsFogEnd, bits(-1.0f));
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    d->SetRenderState(kRsFogEnable, 1);
    Half(true, 0.5f, 0, 1, 0, 1);
    d->SetRenderState(kRsFogEnable, 0);
    Half(false, 0.5f, 0, 1, 0, 1);
    const auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[32 * 64 + 16], 0xFF00FF, 1)) << std::hex << px[32 * 64 + 16];
    EXPECT_TRUE(ColorNear(px[32 * 64 + 48], 0x00FF00, 1)) << std::hex << px[32 * 64 + 48];
}

// A draw with every colour write off runs without its pixel stage, yet leaves the depth it would
// have: a farther draw behind it stays hidden. With the alpha test on it keeps the stage, so the
// pixels the test drops write no depth. The next draw with colour writes on shows its own colour.
TEST_F(GlPixelVariantTest, ColourlessDrawsKeepDepthAndTheAlphaTest) {
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZFunc, kCmpLessEqual);
    d->SetRenderState(kRsZWriteEnable, 1);
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    d->SetRenderState(kRsColorWriteEnable, 0);
    Half(true, 0.2f, 1, 0, 0, 1);
    AlphaTest(kCmpGreaterEqual);
    Half(false, 0.2f, 1, 0, 0, 0.25f);  // dropped by the test: no depth
    AlphaTest(0);
    d->SetRenderState(kRsColorWriteEnable, 15);
    Half(true, 0.6f, 0, 1, 0, 1);
    Half(false, 0.6f, 0, 0, 1, 1);
    const auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[32 * 64 + 16], 0x000000, 1)) << "hidden by the colourless draw: " << std::hex << px[32 * 64 + 16];
    EXPECT_TRUE(ColorNear(px[32 * 64 + 48], 0x0000FF, 1)) << "no depth where the test dropped: " << std::hex << px[32 * 64 + 48];
    // The same shader with colour writes on draws its colour again.
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    Half(true, 0.5f, 1, 1, 0, 1);
    EXPECT_TRUE(ColorNear(w.Read()[32 * 64 + 16], 0xFFFF00, 1));
}

}  // namespace
