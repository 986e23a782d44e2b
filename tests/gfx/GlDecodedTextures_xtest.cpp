// Colour textures sampled with sRGB decoding read as the decoded values, whichever way the GL back-end
// stores them (a software rasteriser reads them from a copy decoded once), and the same texture sampled
// without decoding still gives its own bytes: every one of the 256 byte values, after a texture changes,
// on a smaller mip level, and when one unit switches between the two readings from draw to draw.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gfx/GfxTestWindow.h"

using namespace Gfx;
using gfxtest::Channel;
using gfxtest::ScreenQuad;
using gfxtest::ScreenVertex;

namespace {

int LinearByte(int srgb) {
    const double c = srgb / 255.0;
    const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<int>(std::lround(l * 255.0));
}

// The parameter is how the device stores them: decoded copies forced on ("1") or off ("0").
class GlDecodedTextureTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        setenv("MIRVALO_GL_SRGB_COPIES", GetParam(), 1);
        const bool opened = w.Open(64, 64, kFmtD24S8);
        unsetenv("MIRVALO_GL_SRGB_COPIES");
        if (!opened) GTEST_SKIP() << "no OpenGL 3.3 context here";
        d = w.device;
        gfxtest::DrawTextureAsItIs(d);
        d->SetSamplerState(0, kSampMinFilter, kFilterPoint);
        d->SetSamplerState(0, kSampMagFilter, kFilterPoint);
        d->SetSamplerState(0, kSampMipFilter, kFilterPoint);
    }
    void TearDown() override {
        if (d) d->SetTexture(0, nullptr);
    }
    static void Fill(Texture* t, uint32_t level, const std::vector<uint32_t>& texels) {
        LockedRect lr{};
        ASSERT_EQ(t->LockRect(level, lr, nullptr, 0), kOk);
        const uint32_t wdt = t->LevelWidth(level);
        for (uint32_t y = 0; y < t->LevelHeight(level); ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &texels[y * wdt], wdt * 4);
        t->UnlockRect(level);
    }
    // Draws the texture one texel to one pixel into the top-left corner (wdt x hgt pixels).
    std::vector<uint32_t> Draw(Texture* t, bool decode, float wdt, float hgt) {
        d->SetTexture(0, t);
        d->SetSamplerState(0, kSampSrgbTexture, decode ? 1 : 0);
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        ScreenVertex q[6];
        ScreenQuad(q, -0.5f, -0.5f, wdt - 0.5f, hgt - 0.5f, 0xFFFFFFFF);
        d->SetFVF(gfxtest::kScreenFvf);
        EXPECT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(ScreenVertex)), kOk);
        return w.Read();
    }
    gfxtest::GlWindow w;
    Device* d = nullptr;
};

// Texel i of a 64 x 4 picture: red i, green 255 - i, blue i / 2, alpha 255 - i / 3.
uint32_t RampTexel(uint32_t i) { return ((255 - i / 3) << 24) | (i << 16) | ((255 - i) << 8) | (i / 2); }

TEST_P(GlDecodedTextureTest, EveryByteReadsAsItsDecodedValueAndRawWithoutDecoding) {
    std::vector<uint32_t> texels(256);
    for (uint32_t i = 0; i < 256; ++i) texels[i] = RampTexel(i);
    Texture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(64, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    Fill(t, 0, texels);
    // Decoded, raw, decoded again: the unit's reading follows the sampler state alone.
    for (const bool decode : {true, false, true}) {
        const std::vector<uint32_t> px = Draw(t, decode, 64, 4);
        int worst = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t got = px[(i / 64) * 64 + i % 64];
            const int want[4] = {static_cast<int>(i / 2), static_cast<int>(255 - i), static_cast<int>(i), 0};
            for (int c = 0; c < 3; ++c) {
                const int expect = decode ? LinearByte(want[c]) : want[c];
                worst = std::max(worst, std::abs(Channel(got, 8 * c) - expect));
            }
        }
        // The driver's own decoding may round the other way; a stored copy gives the nearest step.
        EXPECT_LE(worst, 1) << (decode ? "decoded" : "raw");
    }
    t->Release();
}

TEST_P(GlDecodedTextureTest, AChangedTextureAndASmallerLevelReadDecodedToo) {
    Texture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 2, 0, kFmtX8R8G8B8, kPoolManaged, &t), kOk);
    Fill(t, 0, std::vector<uint32_t>(16, 0xFF808080u));
    Fill(t, 1, std::vector<uint32_t>(4, 0xFF404040u));
    std::vector<uint32_t> px = Draw(t, true, 4, 4);
    EXPECT_NEAR(Channel(px[0], 16), LinearByte(0x80), 1);
    // The texture changes after it was drawn: both readings show the new texels.
    Fill(t, 0, std::vector<uint32_t>(16, 0xFFC0E020u));
    px = Draw(t, true, 4, 4);
    EXPECT_NEAR(Channel(px[64 + 1], 16), LinearByte(0xC0), 1);
    EXPECT_NEAR(Channel(px[64 + 1], 8), LinearByte(0xE0), 1);
    EXPECT_NEAR(Channel(px[64 + 1], 0), LinearByte(0x20), 1);
    px = Draw(t, false, 4, 4);
    EXPECT_EQ(Channel(px[64 + 1], 16), 0xC0);
    // Level 1 drawn at its own size (the minification picks it) reads decoded.
    d->SetSamplerState(0, kSampMaxMipLevel, 1);
    px = Draw(t, true, 2, 2);
    EXPECT_NEAR(Channel(px[0], 16), LinearByte(0x40), 1);
    px = Draw(t, false, 2, 2);
    EXPECT_EQ(Channel(px[0], 16), 0x40);
    d->SetSamplerState(0, kSampMaxMipLevel, 0);
    t->Release();
}

INSTANTIATE_TEST_SUITE_P(Storage, GlDecodedTextureTest, ::testing::Values("0", "1"));

}  // namespace
