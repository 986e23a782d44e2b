// A clear fills the viewport whatever the write masks and the scissor say, then hands the device's
// own states back to the draws that follow: the colour mask, the depth writes, the scissor test and
// its rectangle, the sRGB writes, and nothing else is sent again.
#include "gfx/GfxTestWindow.h"

using namespace Gfx;
using gfxtest::ColorNear;

namespace {

constexpr uint32_t kSize = 32;

class GlClearStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!w.Open(kSize, kSize, kFmtD24S8)) GTEST_SKIP() << "no OpenGL 3.3 context here";
        d = w.device;
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsCullMode, kCullNone);
        d->SetFVF(gfxtest::kScreenFvf);
        d->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
        d->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
    }
    void Quad(uint32_t colour, float z) {
        gfxtest::ScreenVertex q[6];
        gfxtest::ScreenQuad(q, 0, 0, kSize, kSize, colour, z);
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(q[0])), kOk);
    }
    gfxtest::GlWindow w;
    Device* d = nullptr;
};

TEST_F(GlClearStatesTest, TheStatesAClearOverridesHoldAgainForTheNextDraw) {
    // Red only, no depth writes, a depth test, the left half only, and additive blending (which the
    // clear does not touch).
    d->SetRenderState(kRsColorWriteEnable, 0x1 | 0x8);
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZFunc, kCmpLess);
    d->SetRenderState(kRsZWriteEnable, 0);
    d->SetRenderState(kRsScissorTestEnable, 1);
    const Rect left{0, 0, kSize / 2, static_cast<int32_t>(kSize)};
    d->SetScissorRect(left);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendOne);
    d->SetRenderState(kRsDestBlend, kBlendOne);
    Quad(0xFF404040, 0.5f);  // the states reach the driver
    d->ResetCounters();
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF000040, 1.0f, 0);
    auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[16 * kSize + 4], 0x000040)) << "the clear fills the left half in every channel";
    EXPECT_TRUE(ColorNear(px[16 * kSize + 28], 0x000040)) << "and the right half, outside the scissor";

    Quad(0xFF808080, 0.5f);
    EXPECT_LE(d->counters().nativeStateSends, 6u) << "only what the clear changed is sent again";
    px = w.Read();
    EXPECT_TRUE(ColorNear(px[16 * kSize + 4], 0x800040)) << "red only, added to the clear colour";
    EXPECT_TRUE(ColorNear(px[16 * kSize + 28], 0x000040)) << "the scissor holds";

    // The quad at depth 0.5 wrote no depth: a nearer-than-cleared quad at 0.7 still passes.
    d->SetRenderState(kRsColorWriteEnable, 0xF);
    d->SetRenderState(kRsScissorTestEnable, 0);
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    Quad(0xFF00FF00, 0.7f);
    px = w.Read();
    EXPECT_TRUE(ColorNear(px[16 * kSize + 4], 0x00FF00)) << "no depth was written after the clear";
    EXPECT_TRUE(ColorNear(px[16 * kSize + 28], 0x00FF00));
}

TEST_F(GlClearStatesTest, SrgbWritesComeBackAfterAClear) {
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsSrgbWriteEnable, 1);
    Quad(0xFF404040, 0.0f);
    const uint32_t encoded = w.Read()[16 * kSize + 16];
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    Quad(0xFF404040, 0.0f);
    EXPECT_EQ(w.Read()[16 * kSize + 16] & 0xFFFFFFu, encoded & 0xFFFFFFu) << "encoded as before the clear";
    EXPECT_FALSE(ColorNear(encoded, 0x404040)) << "the sRGB write changes the value";
}

}  // namespace
