// The shader tables and the overlay on Mesa: every row compiles and links, a broken required row
// stops the renderer from starting, one register value serves every shader, and overlay shapes and
// text land where they were drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "Platform/image/Image.h"
#include "Platform/win/Window.h"
#include "Platform/win/WindowSdl.h"
#include "GlWindowFixture.h"
#include "TestSupport.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "shell/FrameDriver.h"
#include "render/Renderer.h"
#include "render/Screenshot.h"
#include "render/ShaderTables.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"

using namespace Gfx;

namespace {

// Each test gets a real window and a renderer started on the OpenGL backend. A machine without a
// window or an OpenGL 3.3 device skips the test, whereas a renderer that fails to start on a
// capable machine fails it. googletest also runs TearDown after a skip, so the teardown calls must
// cope with a setup that stopped early. Overlay buffers and fonts go before the renderer, and the
// window goes last.
class ShaderGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("ShaderTestWindowClass", "shader test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!GlDeviceAvailable()) GTEST_SKIP() << "no OpenGL 3.3 device here";
        ASSERT_TRUE(InitRenderer(gMainWindow, CurrentDisplayMode()));
        ASSERT_STREQ(gRenderDevice->backendName(), "gl");
    }
    void TearDown() override {
        Overlay2D::ReleaseBuffers();
        FreeOverlayFonts();
        ShutdownRenderer();
        CloseDemoWindow();
    }
};

TEST_F(ShaderGlTest, EveryRowCompilesAndLinks) {
    // Missing declarations are only reported, but a missing shader ends the test, since the loops
    // below hand the shader objects to CompileShaders.
    for (int i = 0; i < kVertexDeclCount; ++i) EXPECT_NE(gVertexDeclObjects[i], nullptr) << "declaration " << i;
    for (int i = 0; i < kVertexShaderCount; ++i) ASSERT_NE(gVertexShaderObjects[i], nullptr) << "vertex shader " << i;
    for (int i = 0; i < kPixelShaderCount; ++i)
        for (int k = 0; k < 2; ++k) ASSERT_NE(gPixelShaderObjects[i][k], nullptr) << "pixel shader " << i;
    Device* d = gRenderDevice;
    // each vertex shader with the 3D pixel shaders of both kinds, and each pixel shader with a vertex
    // shader of its family
    for (int v = 0; v < 40; ++v) {
        EXPECT_EQ(d->CompileShaders(gVertexShaderObjects[v], gPixelShaderObjects[0][0]), kOk) << v;
        EXPECT_EQ(d->CompileShaders(gVertexShaderObjects[v], gPixelShaderObjects[38][1]), kOk) << v;
    }
    for (int p = 0; p < kPixelShaderCount; ++p) {
        // Pixel rows 50 to 52 pair with vertex shader 40, rows from 63 up with 41, and the rest
        // with 4. Row 51 thus links with 40, row 62 with 4 and row 70 with 41.
        const int v = (p >= 50 && p <= 52) ? 40 : (p >= 63 && p != 61 && p != 62) ? 41 : 4;
        EXPECT_EQ(d->CompileShaders(gVertexShaderObjects[v], gPixelShaderObjects[p][0]), kOk) << p;
    }
    EXPECT_EQ(d->CompileShaders(gVertexShaderObjects[40], gPixelShaderObjects[0][0]), kOk);
    EXPECT_EQ(d->CompileShaders(gVertexShaderObjects[41], gPixelShaderObjects[38][0]), kOk);
}

TEST_F(ShaderGlTest, BrokenRequiredRowStopsCreationAndTheRenderer) {
    // The tables are global and are read again at each creation, so the good source is kept to be
    // put back before the renderer restarts.
    const ShaderSource saved = gPixelShaders[5].source;
    gPixelShaders[5].source.prefix = "#define TEX0\nthis is not glsl;\n";
    // The objects made in SetUp have to go first, so that the null checks below see only what the
    // broken creation left.
    ReleaseShaderTables();
    EXPECT_EQ(CreateShaderTables(), kShaderTablesFailed);
    EXPECT_EQ(gPixelShaderObjects[5][0], nullptr);
    // Row 6 is empty because creation stopped at row 5, while vertex shader 41 exists because the
    // vertex shaders are made before the pixel shaders.
    EXPECT_EQ(gPixelShaderObjects[6][0], nullptr);
    EXPECT_NE(gVertexShaderObjects[41], nullptr);
    // A renderer started over the broken table must report failure and leave no device behind.
    ShutdownRenderer();
    EXPECT_FALSE(InitRenderer(gMainWindow, CurrentDisplayMode()));
    EXPECT_EQ(gRenderDevice, nullptr);
    gPixelShaders[5].source = saved;
    // Starting again with the good row shows that the failed start left nothing in the way, and
    // gives TearDown a running renderer.
    ASSERT_TRUE(InitRenderer(gMainWindow, CurrentDisplayMode()));
}

TEST_F(ShaderGlTest, OverlayShapesAndTextLandInTheirPixels) {
    LoadOverlayFonts();
    Overlay2D::CreateBuffers();
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    gCurrentCamera = &gCameraRecords[0];
    // Equal pixel and virtual sizes make one overlay unit one pixel, so the drawing coordinates
    // below can be compared directly with screenshot pixels.
    gCurrentCamera->hud.pixelWidth = gCurrentCamera->hud.virtualWidth = 320;
    gCurrentCamera->hud.pixelHeight = gCurrentCamera->hud.virtualHeight = 240;
    gRenderDevice->SetRenderState(kRsCullMode, kCullCCW);
    Overlay2D::SetPixelProjection();
    // The third and fourth numbers are the right and bottom edges, not a size: the quad ends at x
    // = 50, which is why the probe at 51 expects black.
    Overlay2D::DrawQuad(0xFFFF0000u, nullptr, 10, 10, 50, 30, 0, 0, 0, 0, true);
    Overlay2D::DrawRoundRect(200, 150, 300, 220, 15, 8, 2, 6, 0xFF0000FFu, true);
    Overlay2D::DrawText(gVecFont, "MIRVALO", 20, 100, 32, 0xFF00FF00u, 0.0f, kTextLeft | kTextBaseline, false);
    PresentFrame();
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    auto at = [&](uint32_t x, uint32_t y) {
        // Pixels are four bytes in blue, green, red, alpha order. The helper packs them as
        // 0xRRGGBB and drops the alpha, so the probes compare colour only.
        const uint8_t* p = &px[(y * w + x) * 4];
        return (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    };
    EXPECT_EQ(at(30, 20), 0xFF0000u);
    EXPECT_EQ(at(9, 20), 0u);
    EXPECT_EQ(at(51, 20), 0u);
    EXPECT_EQ(at(250, 185), 0x0000FFu);
    EXPECT_EQ(at(204, 185), 0x0000FFu);  // inside the left border
    EXPECT_EQ(at(201, 151), 0u);          // the rounded corner leaves this empty
    // green ink of the text lies between the baseline and the cap height, right of x
    uint32_t minX = w, maxX = 0, minY = h, maxY = 0, count = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = at(x, y);
            // The thresholds skip faint blended edge pixels, and the red quad and blue box cannot
            // count as text because they have no green.
            if (((c >> 8) & 0xFF) > 128 && (c >> 16) < 64 && (c & 0xFF) < 64) {
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                ++count;
            }
        }
    // This must come first: with no green pixels the inverted bounds would satisfy every
    // comparison below.
    ASSERT_GT(count, 50u);
    EXPECT_GE(minX, 20u);
    EXPECT_LE(maxX, 20u + static_cast<uint32_t>(Overlay2D::MeasureText("MIRVALO", gVecFont, 32)) + 2);
    // At size 32 the cap height is 0.7 x 32 = 22.4 pixels above the baseline at y = 100, and 26
    // leaves 3.6 for the stroke.
    EXPECT_GE(minY, 100u - 26u);  // cap height 0.7 em plus the stroke
    EXPECT_LE(maxY, 102u);
}

TEST_F(ShaderGlTest, OneRegisterServesEveryShaderThatReadsIt) {
    // The fog colour at c29 is set once and two different shader rows both show it.
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    Device* d = gRenderDevice;
    const float fog[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // In OpenGL a uniform belongs to a linked program, while this call names only a register. The
    // value is set once, before either shader pair is selected, and has to reach both.
    d->SetPixelShaderConstantF(29, fog, 1);
    // With identity matrices the vertex positions are already clip coordinates, so x from -1 to 0
    // covers the left half of the screen.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d->SetVertexShaderConstantF(20, identity, 4);  // WorldViewProjMtx
    d->SetVertexShaderConstantF(0, identity, 3);   // WorldMtx
    const float cam[4] = {0, 0, -100000.0f, 1};
    d->SetVertexShaderConstantF(24, cam, 1);
    const float thickFog[4] = {2.7182817f, 0.0f, 0.0f, 1.0f};  // e^-100000: everything fully fogged
    d->SetVertexShaderConstantF(31, thickFog, 1);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsCullMode, kCullNone);
    // The stride passed to the draw is this struct's size: 12 bytes of position, 4 of colour and 8
    // of texture coordinates, 24 in all. It must stay in step with declaration 23.
    struct V {
        float x, y, z;
        uint32_t c;
        float u, v;
    };
    auto draw = [&](int vs, int ps, float x0, float x1) {
        d->SetVertexDeclaration(gVertexDeclObjects[23]);
        d->SetVertexShader(gVertexShaderObjects[vs]);
        d->SetPixelShader(gPixelShaderObjects[ps][1]);
        const V q[4] = {{x0, 1, 0.5f, 0xFFFF0000u, 0, 0}, {x1, 1, 0.5f, 0xFFFF0000u, 1, 0},
                        {x1, -1, 0.5f, 0xFFFF0000u, 1, 1}, {x0, -1, 0.5f, 0xFFFF0000u, 0, 1}};
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(V));
    };
    // Both quads have red vertices and use pixel row 41, but vertex shaders 28 and 4 make them two
    // separate programs.
    draw(28, 41, -1.0f, 0.0f);  // car shadow: vertex colour fogged
    draw(4, 41, 0.0f, 1.0f);    // model shader, same pixel shader row family
    PresentFrame();
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &px[(y * w + x) * 4];
        return (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    };
    // On a 320 by 240 screen these are the centres of the two halves. Green in both means the fog
    // register reached both programs; red would mean unfogged vertex colour.
    EXPECT_EQ(at(80, 120), 0x00FF00u);
    EXPECT_EQ(at(240, 120), 0x00FF00u);
}

}  // namespace
