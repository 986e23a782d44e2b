// Anisotropic filtering on the GL back-end: a rasteriser that draws on the processor offers none, so a
// sampler asking for it filters linearly (the same picture as a linear one); MIRVALO_GL_ANISOTROPY=1
// turns it back on where the driver has the extension, and 0 turns it off anywhere.
#include <cstdlib>
#include <string>

#include <epoxy/gl.h>

#include "gfx/GfxTestWindow.h"

using namespace Gfx;
using gfxtest::ScreenVertex;

namespace {

// The parameter is the override: "" leaves the choice to the device.
class GlAnisotropyTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (*GetParam()) setenv("MIRVALO_GL_ANISOTROPY", GetParam(), 1);
        else unsetenv("MIRVALO_GL_ANISOTROPY");
        const bool opened = w.Open(64, 64);
        unsetenv("MIRVALO_GL_ANISOTROPY");
        if (!opened) GTEST_SKIP() << "no OpenGL 3.3 context here";
        d = w.device;
        software = IsSoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        gfxtest::DrawTextureAsItIs(d);
    }
    void TearDown() override {
        if (d) d->SetTexture(0, nullptr);
    }

    // Stripes squeezed eight to one: across the picture each pixel covers eight texels, down it one, so
    // a linear filter reads a level where the stripes have gone and an anisotropic one keeps them.
    std::vector<uint32_t> DrawSqueezed(Texture* t, uint32_t minFilter, uint32_t maxAnisotropy) {
        d->SetTexture(0, t);
        d->SetSamplerState(0, kSampMinFilter, minFilter);
        d->SetSamplerState(0, kSampMagFilter, kFilterLinear);
        d->SetSamplerState(0, kSampMipFilter, kFilterLinear);
        d->SetSamplerState(0, kSampMaxAnisotropy, maxAnisotropy);
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        ScreenVertex q[6];
        gfxtest::ScreenQuad(q, -0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
        for (ScreenVertex& v : q) v.u *= 8.0f;
        d->SetFVF(gfxtest::kScreenFvf);
        EXPECT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(ScreenVertex)), kOk);
        return w.Read();
    }

    gfxtest::GlWindow w;
    Device* d = nullptr;
    bool software = false;
};

TEST_P(GlAnisotropyTest, OfferedOnlyWhereTheDriverDrawsOnACardOrWhenForced) {
    Caps caps{};
    ASSERT_EQ(d->GetDeviceCaps(caps), kOk);
    const std::string force = GetParam();
    const bool expectOn = force == "1" || (force.empty() && !software);
    if (expectOn && caps.maxAnisotropy <= 1) GTEST_SKIP() << "the driver has no anisotropic filtering";
    EXPECT_EQ(caps.maxAnisotropy > 1, expectOn) << "renderer is " << (software ? "software" : "hardware");

    // Stripes one texel high in a 64 x 64 picture with its mip levels.
    Texture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(64, 64, 0, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
        LockedRect lr{};
        ASSERT_EQ(t->LockRect(level, lr, nullptr, 0), kOk);
        const uint32_t wdt = t->LevelWidth(level);
        for (uint32_t y = 0; y < t->LevelHeight(level); ++y)
            for (uint32_t x = 0; x < wdt; ++x) {
                // Level 0 has the stripes; the smaller levels hold their average, as a box filter makes them.
                const uint32_t v = level == 0 ? ((y & 1) ? 0xFFFFFFFFu : 0xFF000000u) : 0xFF808080u;
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &v, 4);
            }
        t->UnlockRect(level);
    }
    const std::vector<uint32_t> linear = DrawSqueezed(t, kFilterLinear, 1);
    const std::vector<uint32_t> anisotropic = DrawSqueezed(t, kFilterAnisotropic, 16);
    t->Release();
    // Without anisotropy the two readings are the same picture; with it the stripes stay that the
    // linear reading averages away.
    EXPECT_EQ(linear == anisotropic, !expectOn);
}

INSTANTIATE_TEST_SUITE_P(Override, GlAnisotropyTest, ::testing::Values("", "0", "1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? (info.param[0] == '1' ? "ForcedOn" : "ForcedOff")
                                                             : "DevicesChoice");
                         });

}  // namespace
