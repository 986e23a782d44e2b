// The game's renderer on a real window with the OpenGL back-end: start-up from the settings on the
// demo content, frames cleared and presented, a standard texture drawn the right way up, a
// screenshot read back, and a forced device loss survived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "Platform/image/Image.h"
#include "Platform/win/Window.h"
#include "GlWindowFixture.h"
#include "TestSupport.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/RenderTargets.h"
#include "render/Screenshot.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"

using namespace Gfx;

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

class RendererGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("GfxTestWindowClass", "gfx test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
    }
    void TearDown() override {
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // Draws the standard texture over the whole back buffer and presents the frame.
    void DrawTextureFrame(Texture* t) {
        ASSERT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        Device* d = gRenderDevice;
        d->SetRenderState(kRsLighting, 0);
        d->SetTexture(0, t);
        d->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssColorArg1, kTaTexture);
        d->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex1);
        const float x1 = 319.5f, y1 = 239.5f;
        ScreenVertex q[6] = {{-0.5f, -0.5f, 0, 1, ~0u, 0, 0, 0}, {x1, -0.5f, 0, 1, ~0u, 0, 1, 0}, {x1, y1, 0, 1, ~0u, 0, 1, 1},
                             {-0.5f, -0.5f, 0, 1, ~0u, 0, 0, 0}, {x1, y1, 0, 1, ~0u, 0, 1, 1},    {-0.5f, y1, 0, 1, ~0u, 0, 0, 1}};
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(ScreenVertex)), kOk);
        PresentFrame();
    }
};

TEST_F(RendererGlTest, StartsDrawsSavesAScreenshotAndSurvivesDeviceLoss) {
    EXPECT_STREQ(gRenderDevice->backendName(), "gl");
    for (int i = 0; i < kStdTextureCount; ++i) EXPECT_NE(gStdTextures[i], nullptr) << kStdTextureFiles[i].name;

    // Font1_big of the demo content, 256 texels drawn over 320 x 240: the LCD digits in cells of 23 x 32
    // from row 35 (the middle bar of the 8 lit, that of the 1 faint) and the arc bar round (56.5, 234.5).
    DrawTextureFrame(gStdTextures[kTexFont1Big]);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &px[(y * w + x) * 4];
        return (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    };
    auto grey = [&](uint32_t x, uint32_t y) { return at(x, y) & 0xFF; };
    const uint32_t eight = at(244, 48), one = at(43, 48), arc = at(55, 176), clear = at(300, 5);
    EXPECT_GT(grey(244, 48), 0xC0u) << "the 8's middle bar";
    EXPECT_GT(grey(43, 48), 0u) << "the 1's unlit middle bar";
    EXPECT_LT(grey(43, 48), 0x40u);
    EXPECT_GT(grey(55, 176), 0xC0u) << "the arc bar";
    EXPECT_EQ(clear, 0u) << "nothing drawn beside the digits";

    // A forced loss: frames stop, the reset re-creates the default pool, drawing goes on.
    gRenderDevice->SimulateDeviceLoss();
    int skipped = 0;
    while (!HandleDeviceLost() && skipped < 5) skipped++;
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(gQuitRequested, 0);
    EXPECT_NE(gSceneSurface, nullptr);
    DrawTextureFrame(gStdTextures[kTexFont1Big]);
    px = Screenshot(w, h);
    EXPECT_EQ(at(244, 48), eight);
    EXPECT_EQ(at(43, 48), one);
    EXPECT_EQ(at(55, 176), arc);
    EXPECT_EQ(at(300, 5), clear);

    // A frame with no drawing is cleared to black by BeginSceneOnce.
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    PresentFrame();
    px = Screenshot(w, h);
    EXPECT_EQ(at(160, 120), 0u);
}

// On a shown window the device draws the frame in the window itself and keeps no copy of what it
// presented: a screenshot asked for then is the next frame, saved from its back buffer as it is
// presented.
TEST_F(RendererGlTest, AScreenshotOfAFrameDrawnInTheWindowIsTakenAtTheNextPresent) {
    Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Normal);
    ASSERT_TRUE(gRenderDevice->drawsInWindow()) << "the game's window has the format for it";
    DrawTextureFrame(gStdTextures[kTexFont1Big]);  // the window is looked at again at a present
    gRenderDevice->ResetCounters();
    DrawTextureFrame(gStdTextures[kTexFont1Big]);
    EXPECT_EQ(gRenderDevice->counters().backBufferCopies, 0u) << "the frame was drawn in the window";

    char path[kScreenshotPathSize];
    std::snprintf(path, sizeof(path), "%s\\window.tga", data->path().c_str());
    SaveScreenshot(path);
    EXPECT_FALSE(testsupport::FileExists(data->file("window.TGA"))) << "nothing kept of the presented frame";
    DrawTextureFrame(gStdTextures[kTexFont1Big]);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(Platform::DecodeImage(testsupport::ReadFile(data->file("window.TGA")), w, h, px));
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    const auto grey = [&](uint32_t x, uint32_t y) { return px[(y * w + x) * 4]; };
    EXPECT_GT(grey(244, 48), 0xC0u) << "the 8's middle bar, the right way up";
    EXPECT_GT(grey(55, 176), 0xC0u) << "the arc bar";
    EXPECT_EQ(grey(300, 5), 0u);
}

}  // namespace
