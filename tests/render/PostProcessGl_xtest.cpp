// The HDR post-processing chain on Mesa with the built-in light parameters: a scene of bright shapes
// on a dim ground comes out with a plausible exposure (neither black nor washed out, the shapes
// brighter than the ground), the glow of a small light in the middle of the view is centred on it, and
// the streaks and lens-flare ghosts of a light off the centre fall where they belong.
// The pictures are also written to /tmp for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GlWindowFixture.h"
#include "render/Camera.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "render/ShaderTables.h"
#include "shell/FrameDriver.h"
#include "world/scenario/LightParams.h"

using namespace Gfx;

namespace {

constexpr int kW = 320, kH = 240;

struct Rgb {
    float r, g, b;
};
struct Shape {
    int x0, y0, x1, y1;  // pixels, x1 and y1 exclusive
    Rgb value;           // linear HDR scene value
};

class PostGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("PostTestWindowClass", "post test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!GlDeviceAvailable()) GTEST_SKIP() << "no OpenGL 3.3 device here";
        gLightValues = LightValues{};
        ASSERT_TRUE(InitRenderer(gMainWindow, CurrentDisplayMode()));
        ASSERT_NE(gSceneSurface, nullptr);
        ASSERT_EQ(gBloomMode, 1);
        gCurrentCamera = &gCameraRecords[0];
        gCurrentCamera->viewport = {0, 0, kW, kH, 0, 1};
        gCurrentCamera->blurMaskKind = 0;
        gFrameTime = 0.1f;
    }
    void TearDown() override {
        gFrameTime = 0.0f;
        gLightValues = LightValues{};
        ShutdownRenderer();
        CloseDemoWindow();
    }

    // Light parameters that leave the exposed scene plain: the given exposure, ExpLevel 0, contrast 1;
    // no bloom, no tone curve, no colour mask.
    static void PlainLights(float exposure) {
        gLightValues.exposure = exposure;
        gLightValues.expLevel = 0.0f;
        gLightValues.contrast = 1.0f;
        gLightValues.bloom = 0.0f;
        gLightValues.compress = 0;
        gLightValues.colBlend = 0.0f;
        gLightValues.expoFin = 1.0f;
    }

    // Fills pixels [x0, x1) x [y0, y1) of the scene target with a constant value.
    static void FillScene(int x0, int y0, int x1, int y1, Rgb c) {
        Device* d = gRenderDevice;
        const float value[4] = {c.r, c.g, c.b, 1.0f};
        d->SetPixelShaderConstantF(0, value, 1);
        auto nx = [](int x) { return (static_cast<float>(x) - 0.5f) / kW * 2.0f - 1.0f; };
        auto ny = [](int y) { return 1.0f - (static_cast<float>(y) - 0.5f) / kH * 2.0f; };
        ScreenQuadVertex q[4] = {{nx(x0), ny(y0), 0.5f, 0xFFFFFFFFu, 0, 0, 0, 0},
                                 {nx(x1), ny(y0), 0.5f, 0xFFFFFFFFu, 0, 0, 0, 0},
                                 {nx(x1), ny(y1), 0.5f, 0xFFFFFFFFu, 0, 0, 0, 0},
                                 {nx(x0), ny(y1), 0.5f, 0xFFFFFFFFu, 0, 0, 0, 0}};
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
    }

    // A black back buffer for copying the chain's targets onto, texel for pixel, and reading them back.
    static void BeginCopiesToScreen() {
        Device* d = gRenderDevice;
        BeginSceneOnce();
        d->SetRenderTarget(0, gBackBufferSurface);
        d->SetViewport({0, 0, kW, kH, 0, 1});
        d->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        SetPlainCopyStates();
    }

    // Draws the shapes on the ground into the scene target and post-processes it into the back buffer.
    static void DrawAndPostProcess(Rgb ground, const std::vector<Shape>& shapes) {
        Device* d = gRenderDevice;
        BeginSceneOnce();
        d->SetRenderTarget(0, gSceneSurface);
        d->SetDepthStencilSurface(gSceneDepthSurface);
        d->SetViewport(gCurrentCamera->viewport);
        d->SetVertexDeclaration(gVertexDeclObjects[27]);
        d->SetVertexShader(gVertexShaderObjects[41]);
        d->SetPixelShader(PixelShaderOf(89));
        d->SetRenderState(kRsZEnable, 0);
        d->SetRenderState(kRsAlphaBlendEnable, 0);
        d->SetRenderState(kRsCullMode, kCullNone);
        FillScene(0, 0, kW, kH, ground);
        for (const Shape& s : shapes) FillScene(s.x0, s.y0, s.x1, s.y1, s.value);
        // The world drawing's view set-up fills the exposure registers in a race.
        SetLightParamConstants();
        ResolveAndPostProcess(0);
    }

    // Draws the shapes on the ground into the scene target, post-processes and presents `frames`
    // times, and returns the last picture as 0xRRGGBB.
    std::vector<uint32_t> Run(Rgb ground, const std::vector<Shape>& shapes, int frames, const char* png) {
        std::vector<uint32_t> out;
        for (int f = 0; f < frames; ++f) {
            EXPECT_TRUE(HandleDeviceLost());
            DrawAndPostProcess(ground, shapes);
            PresentFrame();
        }
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        EXPECT_EQ(w, static_cast<uint32_t>(kW));
        EXPECT_EQ(h, static_cast<uint32_t>(kH));
        if (w != kW || h != kH) return out;
        const std::string encoded = Platform::EncodePng(w, h, px.data(), w * 4);
        if (FILE* f = std::fopen(png, "wb")) {
            std::fwrite(encoded.data(), 1, encoded.size(), f);
            std::fclose(f);
        }
        out.resize(static_cast<size_t>(kW) * kH);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (static_cast<uint32_t>(px[i * 4 + 2]) << 16) | (px[i * 4 + 1] << 8) | px[i * 4];
        return out;
    }
};

float Luma(uint32_t c) {
    return 0.299f * static_cast<float>((c >> 16) & 0xFF) + 0.587f * static_cast<float>((c >> 8) & 0xFF) +
           0.114f * static_cast<float>(c & 0xFF);
}

float MeanLuma(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += Luma(px[static_cast<size_t>(y) * kW + x]);
    return static_cast<float>(sum / ((x1 - x0) * (y1 - y0)));
}

// A known HDR scene through the whole chain: the adapted exposure moves from 1 towards the scene's
// luminance frame by frame, and the output is the exposed scene in the square-root encoding.
TEST_F(PostGlTest, PostProcessingExposesAKnownSceneAndAdaptsOverFrames) {
    PlainLights(1.0f);
    const float scene = 0.5f;
    // adapted luminance: a_k = n + (a_{k-1} - n) * 2^(-2.73697 dt), n = the scene's luminance, a_0 = 1
    const float k = std::exp2(-2.73697f * 0.1f);
    float a = 1.0f;
    for (int f = 0; f < 3; ++f) {
        a = scene + (a - scene) * k;
        const std::vector<uint32_t> px = Run({scene, scene, scene}, {}, 1, "/tmp/mirvalo_post_grey.png");
        ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);
        const float expect = std::sqrt(scene / a) * 255.0f;
        EXPECT_NEAR(static_cast<float>((px[120 * kW + 160] >> 8) & 0xFF), expect, 4.0f) << "frame " << f;
    }
}

// The exposure is measured over the whole picture: with its left half at luminance 1/64 and its right
// half at 1/4 the adapted luminance settles on their geometric mean, 1/16 (the measure averages the
// log luminance), not on the luminance of a part of the picture.
TEST_F(PostGlTest, TheExposureSettlesOnTheMeanOfTheWholePicture) {
    PlainLights(0.125f);
    gFrameTime = 1.0f;  // the adaptation closes all but 15 % of the gap each frame
    const float dark = 1.0f / 64.0f, light = 0.25f;
    const std::vector<uint32_t> px =
        Run({dark, dark, dark}, {{kW / 2, 0, kW, kH, {light, light, light}}}, 8, "/tmp/mirvalo_post_halves.png");
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);
    // out = sqrt(scene x exposure / adapted luminance)
    const float adapted = 1.0f / 16.0f;
    for (int x : {20, 100, 140}) {
        EXPECT_NEAR(static_cast<float>(px[120 * kW + x] & 0xFF), std::sqrt(dark * 0.125f / adapted) * 255.0f, 3.0f)
            << "dark half at " << x;
        EXPECT_NEAR(static_cast<float>(px[120 * kW + kW - 1 - x] & 0xFF), std::sqrt(light * 0.125f / adapted) * 255.0f,
                    3.0f)
            << "light half at " << kW - 1 - x;
    }
}

// The chain asked for by the device's switch: the whole one (every renderer's), or the cheaper one that
// MIRVALO_GL_FULL_POST=0 picks (merged bloom passes, smaller levels, the motion blur at half size), kept
// to measure the whole chain against on a software renderer.
template <bool Whole>
class ChosenChainGlTest : public PostGlTest {
protected:
    void SetUp() override {
        setenv("MIRVALO_GL_FULL_POST", Whole ? "1" : "0", 1);
        PostGlTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(gFullPostChain, Whole);
    }
    void TearDown() override {
        PostGlTest::TearDown();
        unsetenv("MIRVALO_GL_FULL_POST");
    }
};
using CheapChainGlTest = ChosenChainGlTest<false>;

// The bloom levels from 3 on, blurred across and down (levels 4-6 in one pass, side by side in one
// target), are the 13 x 13 Gaussian (weights exp(-0.05 i^2), clamped at each level's own edges) of
// their downsampled pictures; each downsampled level is the 2 x 2 mean of the one above. Both
// pictures are copied to the screen and read back; the Gaussian is worked out here from the read-back
// downsampled picture.
TEST_F(CheapChainGlTest, TheSmallBloomLevelsAreTheGaussianOfTheirDownsampledPictures) {
    // The first frame after the chain is built measures with an adapted luminance of 1: the bright pass
    // leaves max(scene - 1.5, 0), 0.7 on the square and nothing on the ground.
    const std::vector<uint32_t> first =
        Run({0.1f, 0.1f, 0.1f}, {{200, 60, 260, 120, {2.2f, 2.2f, 2.2f}}}, 1, "/tmp/mirvalo_post_square.png");
    ASSERT_EQ(first.size(), static_cast<size_t>(kW) * kH);
    Device* d = gRenderDevice;
    BeginCopiesToScreen();
    // Level l's downsampled picture at (0, row), its blurred one at (96, row): the levels whose blur
    // leaves the downsampled picture as it is (the larger ones are blurred over it), each read from its
    // part of the texture it lies in (the small ones share packed targets).
    struct Shown {
        int level, row, w, h;
    };
    std::vector<Shown> shown;
    int row = 0;
    for (int l = 2; l < kBloomLevels; ++l) {
        Rect parts[2];
        Texture* source = DownsampledBloomLevel(l, &parts[0]);
        Texture* blurred = BlurredBloomLevel(l, &parts[1]);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(blurred, nullptr);
        if (blurred == source) continue;
        const int w = parts[0].right - parts[0].left, h = parts[0].bottom - parts[0].top;
        ASSERT_EQ(parts[1].right - parts[1].left, w);
        ASSERT_EQ(parts[1].bottom - parts[1].top, h);
        for (int side = 0; side < 2; ++side) {
            Texture* t = side == 0 ? source : blurred;
            d->SetViewport({static_cast<uint32_t>(96 * side), static_cast<uint32_t>(row), static_cast<uint32_t>(w),
                            static_cast<uint32_t>(h), 0, 1});
            ScreenQuadVertex q[4];
            BuildScreenQuad(t, parts[side], q);
            d->SetTexture(0, t);
            d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
        }
        shown.push_back({l, row, w, h});
        row += h;
    }
    d->SetTexture(0, nullptr);
    PresentFrame();
    uint32_t sw = 0, sh = 0;
    const std::vector<uint8_t> px = Screenshot(sw, sh);
    ASSERT_EQ(sw, static_cast<uint32_t>(kW));
    ASSERT_EQ(sh, static_cast<uint32_t>(kH));
    auto red = [&](int x, int y) { return static_cast<float>(px[(static_cast<size_t>(y) * kW + x) * 4 + 2]); };
    float g[13], sum = 0.0f;
    for (int i = -6; i <= 6; ++i) sum += g[i + 6] = std::exp(-0.05f * static_cast<float>(i * i));
    for (float& v : g) v /= sum;
    ASSERT_GE(shown.size(), 2u);
    ASSERT_EQ(shown.back().level, kBloomLevels - 1);
    for (const Shown& s : shown) {
        float worst = 0.0f, spread = 0.0f;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                float expect = 0.0f;
                for (int j = -6; j <= 6; ++j)
                    for (int i = -6; i <= 6; ++i)
                        expect += g[i + 6] * g[j + 6] *
                                  red(std::clamp(x + i, 0, s.w - 1), s.row + std::clamp(y + j, 0, s.h - 1));
                const float got = red(96 + x, s.row + y);
                worst = std::max(worst, std::fabs(got - expect));
                spread = std::max(spread, std::fabs(got - red(x, s.row + y)));
            }
        EXPECT_LE(worst, 1.5f) << "level " << s.level;
        if (s.level == shown.front().level) EXPECT_GT(spread, 20.0f) << "the blur changed nothing";
    }
    for (size_t k = 1; k < shown.size(); ++k) {
        const Shown& up = shown[k - 1];
        const Shown& s = shown[k];
        ASSERT_EQ(s.level, up.level + 1);
        float worst = 0.0f, brightest = 0.0f;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const float mean = 0.25f * (red(2 * x, up.row + 2 * y) + red(2 * x + 1, up.row + 2 * y) +
                                            red(2 * x, up.row + 2 * y + 1) + red(2 * x + 1, up.row + 2 * y + 1));
                worst = std::max(worst, std::fabs(red(x, s.row + y) - mean));
                brightest = std::max(brightest, red(x, s.row + y));
            }
        EXPECT_LE(worst, 1.5f) << "level " << s.level << " is not the mean of the one above";
        EXPECT_GT(brightest, 20.0f) << "level " << s.level << " is black";
    }
}

// Levels 1 and 2 are blurred together at level 2's size from level 1's downsampled picture: level 2
// by the 13 x 13 Gaussian of weights exp(-0.05 i^2), level 1 by the 9 x 9 one of exp(-0.216 i^2), both
// of level 1's 2 x 2 means (level 2's texels), clamped at the edges. Level 1 is copied to the screen
// and read back first, then both blurred pictures; the blurs are worked out from the first.
TEST_F(CheapChainGlTest, LevelsOneAndTwoAreGaussiansOfLevelOnesMeans) {
    const std::vector<uint32_t> first =
        Run({0.1f, 0.1f, 0.1f}, {{200, 60, 260, 120, {2.2f, 2.2f, 2.2f}}}, 1, "/tmp/mirvalo_post_square.png");
    ASSERT_EQ(first.size(), static_cast<size_t>(kW) * kH);
    Device* d = gRenderDevice;
    auto show = [&](const std::vector<std::pair<Texture*, int>>& pictures) {
        BeginCopiesToScreen();
        for (const auto& [t, x] : pictures) {
            const int w = static_cast<int>(t->width()), h = static_cast<int>(t->height());
            d->SetViewport({static_cast<uint32_t>(x), 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 1});
            ScreenQuadVertex q[4];
            BuildScreenQuad(t, Rect{0, 0, w, h}, q);
            d->SetTexture(0, t);
            d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
        }
        d->SetTexture(0, nullptr);
        PresentFrame();
        uint32_t sw = 0, sh = 0;
        std::vector<uint8_t> px = Screenshot(sw, sh);
        EXPECT_EQ(sw, static_cast<uint32_t>(kW));
        EXPECT_EQ(sh, static_cast<uint32_t>(kH));
        return px;
    };
    Texture* level1 = DownsampledBloomLevel(1);
    Texture* blurred1 = BlurredBloomLevel(1);
    Texture* blurred2 = BlurredBloomLevel(2);
    ASSERT_TRUE(level1 && blurred1 && blurred2);
    const int w1 = static_cast<int>(level1->width()), h1 = static_cast<int>(level1->height());
    ASSERT_EQ(static_cast<int>(blurred2->height()), h1 / 2);
    const int w2 = static_cast<int>(blurred2->width()), h2 = static_cast<int>(blurred2->height());
    ASSERT_EQ(w2, w1 / 2);
    ASSERT_EQ(static_cast<int>(blurred1->width()), w2);
    ASSERT_LE(2 * w2, kW);
    const std::vector<uint8_t> above = show({{level1, 0}});
    const std::vector<uint8_t> below = show({{blurred2, 0}, {blurred1, w2}});
    ASSERT_EQ(above.size(), static_cast<size_t>(kW) * kH * 4);
    ASSERT_EQ(below.size(), above.size());
    auto red = [](const std::vector<uint8_t>& px, int x, int y) {
        return static_cast<float>(px[(static_cast<size_t>(y) * kW + x) * 4 + 2]);
    };
    auto mean = [&](int x, int y) {
        x = std::clamp(x, 0, w2 - 1), y = std::clamp(y, 0, h2 - 1);
        return 0.25f * (red(above, 2 * x, 2 * y) + red(above, 2 * x + 1, 2 * y) + red(above, 2 * x, 2 * y + 1) +
                        red(above, 2 * x + 1, 2 * y + 1));
    };
    struct Kernel {
        float falloff;
        int reach, left;
    } kernels[] = {{0.05f, 6, 0}, {0.216f, 4, w2}};
    for (const Kernel& k : kernels) {
        std::vector<float> g(static_cast<size_t>(2 * k.reach + 1));
        float sum = 0.0f;
        for (int i = -k.reach; i <= k.reach; ++i) sum += g[i + k.reach] = std::exp(-k.falloff * static_cast<float>(i * i));
        for (float& v : g) v /= sum;
        float worst = 0.0f, brightest = 0.0f;
        for (int y = 0; y < h2; ++y)
            for (int x = 0; x < w2; ++x) {
                float expect = 0.0f;
                for (int j = -k.reach; j <= k.reach; ++j)
                    for (int i = -k.reach; i <= k.reach; ++i) expect += g[i + k.reach] * g[j + k.reach] * mean(x + i, y + j);
                worst = std::max(worst, std::fabs(red(below, k.left + x, y) - expect));
                brightest = std::max(brightest, expect);
            }
        EXPECT_GT(brightest, 20.0f);
        EXPECT_LE(worst, 1.5f) << "the kernel exp(-" << k.falloff << " i^2)";
    }
}

TEST_F(PostGlTest, BrightShapesOnADimGroundShowWithAPlausibleExposure) {
    // A daylight scene: a dull ground, a sunlit wall, a patch of sky and a lamp.
    const Rgb ground{0.12f, 0.13f, 0.1f};
    const std::vector<Shape> shapes = {
        {30, 40, 110, 100, {0.6f, 0.35f, 0.15f}},
        {200, 150, 290, 210, {0.3f, 0.5f, 0.9f}},
        {154, 64, 162, 72, {6.0f, 5.6f, 4.8f}},
    };
    // The exposure adapts over about a second of frames.
    const std::vector<uint32_t> px = Run(ground, shapes, 20, "/tmp/mirvalo_post_shapes.png");
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);
    double sum = 0.0, sq = 0.0;
    int saturated = 0;
    for (uint32_t c : px) {
        const float l = Luma(c);
        sum += l;
        sq += static_cast<double>(l) * l;
        saturated += l > 250.0f;
    }
    const double n = static_cast<double>(px.size());
    const double mean = sum / n, spread = std::sqrt(std::max(0.0, sq / n - mean * mean));
    EXPECT_GT(mean, 25.0) << "the picture is nearly black";
    EXPECT_LT(mean, 180.0) << "the picture is washed out";
    EXPECT_GT(spread, 20.0) << "the picture has no contrast";
    EXPECT_LT(saturated, static_cast<int>(n * 0.1)) << "too much of the picture is white";
    const float groundLuma = MeanLuma(px, 130, 200, 180, 230);
    EXPECT_GT(groundLuma, 5.0f) << "the ground is crushed to black";
    EXPECT_GT(MeanLuma(px, 40, 50, 100, 90), groundLuma + 40.0f) << "the wall";
    EXPECT_GT(MeanLuma(px, 210, 160, 280, 200), groundLuma + 40.0f) << "the sky patch";
    EXPECT_GT(MeanLuma(px, 155, 65, 161, 71), 200.0f) << "the lamp";
    // Each shape keeps its own hue: the wall is warm, the sky patch is cool.
    const uint32_t wall = px[70 * kW + 70], sky = px[180 * kW + 245];
    EXPECT_GT((wall >> 16) & 0xFF, wall & 0xFF);
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF);
}

TEST_F(PostGlTest, TheGlowOfACentredLightIsCentredOnIt) {
    // An 8 x 8 light whose centre is the centre of the view (between pixels 159 and 160, 119 and 120).
    const Rgb ground{0.02f, 0.02f, 0.02f};
    const std::vector<uint32_t> px =
        Run(ground, {{156, 116, 164, 124, {60.0f, 60.0f, 60.0f}}}, 10, "/tmp/mirvalo_post_light.png");
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);
    // The glow reaches well outside the light ...
    const float base = MeanLuma(px, 0, 0, 40, 40);
    EXPECT_GT(MeanLuma(px, 168, 116, 176, 124), base + 10.0f) << "no glow beside the light";
    // ... and its brightness-weighted centre, outside the light itself, is the light's centre.
    double wsum = 0.0, xs = 0.0, ys = 0.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x >= 152 && x < 168 && y >= 112 && y < 128) continue;  // the light and its edge
            const double v = std::max(0.0f, Luma(px[static_cast<size_t>(y) * kW + x]) - base);
            wsum += v;
            xs += v * x;
            ys += v * y;
        }
    ASSERT_GT(wsum, 0.0);
    EXPECT_NEAR(xs / wsum, 159.5, 0.75);
    EXPECT_NEAR(ys / wsum, 119.5, 0.75);
    // The glow is as bright on one side of the light as on the other.
    for (int d : {6, 10, 16}) {
        const float left = MeanLuma(px, 159 - d - 1, 116, 159 - d + 1, 124);
        const float right = MeanLuma(px, 160 + d - 1, 116, 160 + d + 1, 124);
        const float up = MeanLuma(px, 156, 119 - d - 1, 164, 119 - d + 1);
        const float down = MeanLuma(px, 156, 120 + d - 1, 164, 120 + d + 1);
        EXPECT_NEAR(left, right, 4.0f + 0.08f * (left + right)) << "at " << d;
        EXPECT_NEAR(up, down, 4.0f + 0.08f * (up + down)) << "at " << d;
    }
}

// A bright light up and left of the centre: its streaks run along the diagonals (brighter there than
// at the same distance straight across), its lens-flare ghosts fall on the line through the centre on
// the other side (brighter than the point mirrored off that line, which is nearer the light).
TEST_F(PostGlTest, StreaksAndGhostsOfALightOffTheCentreFallWhereTheyBelong) {
    const Rgb ground{0.02f, 0.02f, 0.02f};
    const std::vector<uint32_t> px =
        Run(ground, {{60, 50, 68, 58, {20.0f, 20.0f, 20.0f}}}, 10, "/tmp/mirvalo_post_ghosts.png");
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);
    const float diagonal = MeanLuma(px, 92, 82, 96, 86);   // 30 px along the down-right diagonal
    const float across = MeanLuma(px, 92, 52, 96, 56);     // 30 px to the right
    const float ghost = MeanLuma(px, 220, 160, 228, 168);  // the ghost mirrored at 1.5
    const float control = MeanLuma(px, 220, 72, 228, 80);  // that point mirrored off the light's line
    EXPECT_GT(diagonal, across + 6.0f) << "no streak along the diagonal";
    EXPECT_GT(ghost, control + 15.0f) << "no ghost across the centre";
}

// The screen colour mask, blended in by the light parameters: each half of the view takes the colour
// of its half of the mask, decoded from sRGB (the mask is a picture like any other), as the exposed
// scene's luminance times that colour by the mask's alpha. A new mask texture shows from the next
// frame on; a mask too large to copy is read as it is, to the same effect. The same frame without
// the mask (a fresh exposure each time) gives the plain values.
TEST_F(PostGlTest, TheColourMaskTintsTheViewByItsDecodedColours) {
    ASSERT_TRUE(gSceneHooks.colourBlend);
    Texture* const kept = gStdTextures[kTexColorMask];
    // left half, right half: 0xAARRGGBB
    auto makeMask = [](uint32_t left, uint32_t right, int edge) {
        Texture* t = nullptr;
        const uint32_t e = static_cast<uint32_t>(edge);
        EXPECT_EQ(gRenderDevice->CreateTexture(e, e, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
        LockedRect lr{};
        if (t && t->LockRect(0, lr, nullptr, 0) == kOk && lr.bits) {
            for (int y = 0; y < edge; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
                for (int x = 0; x < edge; ++x) row[x] = x < edge / 2 ? left : right;
            }
            t->UnlockRect(0);
        }
        return t;
    };
    auto linear = [](uint32_t c, int shift) {
        const float v = static_cast<float>((c >> shift) & 0xFF) / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    const float grey = 0.25f;
    auto frame = [&](float colBlend) {
        PlainLights(1.0f);
        gLightValues.colBlend = colBlend;
        gResetExposure = 1;
        return Run({grey, grey, grey}, {}, 1, "/tmp/mirvalo_post_mask.png");
    };
    const std::vector<uint32_t> plain = frame(0.0f);
    ASSERT_EQ(plain.size(), static_cast<size_t>(kW) * kH);
    struct Mask {
        uint32_t left, right;
        int edge;
    } masks[] = {{0xFFBC8040u, 0x80405080u, 64}, {0xFF40BC80u, 0xFFFFFFFFu, 64}, {0xC0208040u, 0xFFBC8040u, 512}};
    // All kept until the end: each is a texture of its own, not one made where the one before was.
    Texture* textures[3] = {};
    for (int k = 0; k < 3; ++k) textures[k] = makeMask(masks[k].left, masks[k].right, masks[k].edge);
    struct Release {
        Texture** t;
        ~Release() {
            for (int i = 0; i < 3; ++i)
                if (t[i]) t[i]->Release();
        }
    } release{textures};
    for (int k = 0; k < 3; ++k) {
        const Mask& m = masks[k];
        ASSERT_NE(textures[k], nullptr);
        gStdTextures[kTexColorMask] = textures[k];
        const std::vector<uint32_t> masked = frame(1.0f);
        gStdTextures[kTexColorMask] = kept;
        ASSERT_EQ(masked.size(), plain.size());
        // out = sqrt(exposed): the square of masked over plain is 1 + alpha (colour - 1) on a grey scene.
        for (int x : {40, 100, 220, 280}) {
            const uint32_t c = x < kW / 2 ? m.left : m.right;
            const float alpha = static_cast<float>(c >> 24) / 255.0f;
            const size_t at = static_cast<size_t>(120) * kW + static_cast<size_t>(x);
            for (int shift : {16, 8, 0}) {
                const float p = static_cast<float>((plain[at] >> shift) & 0xFF);
                const float q = static_cast<float>((masked[at] >> shift) & 0xFF);
                ASSERT_GT(p, 60.0f);
                EXPECT_NEAR(q * q / (p * p), 1.0f + alpha * (linear(c, shift) - 1.0f), 0.025f)
                    << "mask " << std::hex << c << std::dec << " channel " << shift / 8 << " at x " << x;
            }
        }
    }
}

// The picture held while a dialog holds the race comes back into the back buffer as it was drawn, pixel
// for pixel and upright, over whatever the frame began with: drawn through the chain or straight into
// the back buffer in the window (held from there and put back there without moving the back buffer
// out and in again), and put back where the back buffer was read back first. Once let go there is
// nothing to show.
TEST_F(PostGlTest, AHeldRacePictureComesBackAsItWasDrawn) {
    PlainLights(1.0f);
    Device* d = gRenderDevice;
    // The back buffer as B, G, R, A rows from the top, read before the present.
    auto backPixels = [&] {
        std::vector<uint8_t> px;
        LockedRect lr{};
        if (d->GetRenderTargetData(gBackBufferSurface, gScreenshotSurface) != kOk ||
            gScreenshotSurface->LockRect(lr, nullptr, kLockReadOnly) != kOk)
            return px;
        const SurfaceDesc desc = gScreenshotSurface->GetDesc();
        EXPECT_EQ(desc.width, static_cast<uint32_t>(kW));
        px.resize(static_cast<size_t>(desc.width) * desc.height * 4);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&px[static_cast<size_t>(y) * desc.width * 4], static_cast<const uint8_t*>(lr.bits) + y * lr.pitch,
                        desc.width * 4);
        gScreenshotSurface->UnlockRect();
        return px;
    };
    const std::vector<Shape> shapes = {{40, 30, 120, 90, Rgb{0.9f, 0.1f, 0.1f}}, {200, 150, 300, 230, Rgb{0.1f, 0.8f, 0.2f}}};
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "drawn straight into the back buffer in the window" : "drawn through the chain");
        if (direct) {
            Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Normal);
            BeginSceneOnce();
            PresentFrame();  // the window is looked at again at a present
            ASSERT_TRUE(d->drawsInWindow());
            BeginCopiesToScreen();
            d->SetDepthStencilSurface(gDefaultDepthSurface);
            d->SetPixelShader(PixelShaderOf(89));
            for (const Shape& s : shapes) FillScene(s.x0, s.y0, s.x1, s.y1, s.value);
        } else {
            DrawAndPostProcess(Rgb{0.2f, 0.3f, 0.4f}, shapes);
        }
        // The frame a dialog first holds.
        d->ResetCounters();
        ASSERT_TRUE(HoldRacePicture());
        if (direct) EXPECT_EQ(d->counters().backBufferCopies, 0u) << "held from the window";
        const std::vector<uint8_t> drawn = backPixels();
        ASSERT_EQ(drawn.size(), static_cast<size_t>(kW) * kH * 4);
        PresentFrame();
        // The next frames begin black and show the held picture in place of the scene.
        for (const bool readFirst : {false, true}) {
            SCOPED_TRACE(readFirst ? "the back buffer read first" : "the back buffer as the frame began");
            BeginCopiesToScreen();
            if (readFirst) ASSERT_EQ(d->GetRenderTargetData(gBackBufferSurface, gScreenshotSurface), kOk);
            d->ResetCounters();
            ASSERT_TRUE(ShowHeldRacePicture());
            if (direct && !readFirst) EXPECT_EQ(d->counters().backBufferCopies, 0u) << "put back in the window";
            const std::vector<uint8_t> shown = backPixels();
            PresentFrame();
            ASSERT_EQ(shown.size(), drawn.size());
            size_t differing = 0;
            for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != drawn[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u);
            // Not black, and not turned over: the red square is at the top left.
            const size_t red = (static_cast<size_t>(60) * kW + 80) * 4;
            EXPECT_GT(shown[red + 2], shown[red + 1] + 40);
            const size_t below = (static_cast<size_t>(kH - 60) * kW + 80) * 4;
            EXPECT_LT(shown[below + 2], shown[red + 2]);
        }
    }
    DropHeldRacePicture();
    EXPECT_FALSE(ShowHeldRacePicture());
}

}  // namespace

// The camera motion blur in the chain's picture: a bright bar on a dim ground, with plain lights and
// an exposure that stays at 1 (no frame time to adapt in), so that the picture is the square root of
// the blurred scene.
class MotionBlurGlTest : public CheapChainGlTest {
protected:
    void SetUp() override {
        CheapChainGlTest::SetUp();
        if (IsSkipped()) return;
        PlainLights(1.0f);
        gFrameTime = 0.0f;
        gMotionBlur = 1;
        CreateSceneTargets(kW, kH);
        ASSERT_NE(gMotionBlurSurface, nullptr);
        ASSERT_EQ(gRendererFlags.motionBlur, 1);
        // A blur mask opaque all over: every pixel blurs by half the motion (the shader's s = 0.5).
        oldMask = gStdTextures[kTexBlurMask];
        ASSERT_EQ(gRenderDevice->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &mask), kOk);
        LockedRect lr{};
        ASSERT_EQ(mask->LockRect(0, lr, nullptr, 0), kOk);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFF808080u;
        mask->UnlockRect(0);
        gStdTextures[kTexBlurMask] = mask;
        CameraRecord& cam = *gCurrentCamera;
        cam.blurMaskKind = 1;
        cam.basis = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        cam.projDistance = 1.0f;
        cam.viewWidth = 1.0f;
        cam.viewHeight = 0.75f;
    }
    void TearDown() override {
        if (mask) {
            gStdTextures[kTexBlurMask] = oldMask;
            mask->Release();
        }
        gMotionBlur = 0;
        CheapChainGlTest::TearDown();
    }

    // The red channel of row y of the chain's picture, in 8-bit steps of its square-root encoding.
    std::vector<float> PictureRow(int y) {
        PresentFrame();
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        std::vector<float> row;
        if (w != kW || h != kH) return row;
        for (int x = 0; x < kW; ++x) row.push_back(px[(static_cast<size_t>(y) * kW + x) * 4 + 2]);
        return row;
    }
    // The same row as the blurred scene's linear values, in 8-bit steps (within one at the bar).
    std::vector<float> SceneRow(int y) {
        std::vector<float> row = PictureRow(y);
        for (float& v : row) v = v * v / 255.0f;
        return row;
    }
    // The 8-bit step of the picture that shows the scene value v.
    static float Encoded(float v) { return std::sqrt(v) * 255.0f; }

    // The blur's motion constant (c3) for a camera moving by m with the identity basis.
    static float MotionConstant(float m) {
        const float a = std::fabs(m);
        return a <= 1e-6f ? 0.0f : m * (1.0f - std::exp(-2.5e-5f * a * a * a)) * 55.0f / a * 0.2f;
    }

    Texture* mask = nullptr;
    Texture* oldMask = nullptr;
};

constexpr float kGround = 0.2f, kBar = 0.8f;  // whole steps of the 8-bit read-back

// One pass of the full-size blur along x (texels): the mean of the row read linearly, clamped at its
// ends, at x and x +- o, x +- o / 2.
std::vector<float> BlurRow(const std::vector<float>& in, float o) {
    auto at = [&](float u) {
        const float t = u - 0.5f;
        const float i = std::floor(t), f = t - i;
        auto texel = [&](float k) { return in[static_cast<size_t>(std::clamp(k, 0.0f, static_cast<float>(in.size() - 1)))]; };
        return texel(i) * (1.0f - f) + texel(i + 1.0f) * f;
    };
    std::vector<float> out(in.size());
    for (size_t x = 0; x < in.size(); ++x) {
        const float c = static_cast<float>(x) + 0.5f;
        out[x] = (at(c) + at(c + o) + at(c - o) + at(c + 0.5f * o) + at(c - 0.5f * o)) * 0.2f;
    }
    return out;
}

// A camera drifting sideways blurs the bar along x as the two full-size passes would (the five taps,
// then a fifth as far on their picture). The whole chain blurs at the scene's size and draws the same
// profile; the cheaper chain's half-size blur may differ by a little, but its spread and its sum
// are those of the full-size blur.
TEST_F(MotionBlurGlTest, ASidewaysDriftSpreadsTheBarAsTheFullSizeBlurDoes) {
    struct Chain {
        const char* name;
        bool full;
        uint32_t targetWidth;
        float worst;  // of the profile's distance from the full-size blur's, in parts of bar - ground
    };
    const Chain chains[] = {{"whole chain", true, kW, 0.008f}, {"half-size blur", false, kW / 2, 0.04f}};
    const bool oldChain = gFullPostChain;
    for (const Chain& chain : chains) {
        gFullPostChain = chain.full;
        CreateSceneTargets(kW, kH);
        ASSERT_NE(gMotionBlurTexture, nullptr);
        EXPECT_EQ(gMotionBlurTexture->width(), chain.targetWidth) << chain.name;
        for (const float drift : {20.0f, 40.0f}) {
            SCOPED_TRACE(std::string(chain.name) + ", drift " + std::to_string(drift));
            gCurrentCamera->motionAverage = Vec3{drift, 0, 0};
            // d = c3.x / 50 across the texture, the taps at half of it; in texels of the width:
            const float reach = MotionConstant(drift) / 50.0f * 0.5f * kW;
            ASSERT_GT(reach, 4.0f);
            DrawAndPostProcess({kGround, kGround, kGround}, {{150, 0, 154, kH, {kBar, kBar, kBar}}});
            const std::vector<float> got = SceneRow(100);
            ASSERT_EQ(got.size(), static_cast<size_t>(kW));
            std::vector<float> scene(kW, kGround * 255.0f);
            for (int x = 150; x < 154; ++x) scene[x] = kBar * 255.0f;
            const std::vector<float> expect = BlurRow(BlurRow(scene, reach), 0.2f * reach);
            float worst = 0.0f, sumGot = 0.0f, sumExpect = 0.0f;
            for (int x = 100; x < 204; ++x) {
                worst = std::max(worst, std::fabs(got[x] - expect[x]));
                sumGot += got[x] - kGround * 255.0f;
                sumExpect += expect[x] - kGround * 255.0f;
            }
            EXPECT_LE(worst, chain.worst * (kBar - kGround) * 255.0f) << "the profile strays from the full-size blur's";
            EXPECT_NEAR(sumGot, sumExpect, 0.03f * sumExpect) << "the bar's light is not kept";
            EXPECT_LT(*std::max_element(got.begin(), got.end()), 0.6f * kBar * 255.0f) << "the bar is not spread";
            EXPECT_NEAR(got[20], kGround * 255.0f, 1.0f) << "the ground away from the bar";
        }
    }
    gFullPostChain = oldChain;
}

// Where the taps move less than half a texel the scene keeps its own texels: a camera that stands, one
// that creeps sideways, and the middle of the view of one that drives forward (whose blur grows from
// nothing at the centre to the corners).
TEST_F(MotionBlurGlTest, TheSceneKeepsItsOwnTexelsWhereTheMotionIsBelowHalfATexel) {
    struct Case {
        const char* name;
        Vec3 motion;
        int from, to;      // the pixels of the row that must stay as drawn
        bool edgeBlurred;  // whether the bar near the left edge is blurred
    };
    const Case cases[] = {
        {"standing", {0, 0, 0}, 0, kW, false},
        {"creeping sideways", {7.5f, 0, 0}, 0, kW, false},
        {"forward, middle", {0, 0, 30.0f}, 152, 168, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCurrentCamera->motionAverage = c.motion;
        DrawAndPostProcess({kGround, kGround, kGround}, {{20, 0, 24, kH, {kBar, kBar, kBar}}, {158, 0, 162, kH, {kBar, kBar, kBar}}});
        const std::vector<float> shown = PictureRow(120);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kW));
        for (int x = c.from; x < c.to; ++x) {
            const bool bar = (x >= 20 && x < 24) || (x >= 158 && x < 162);
            ASSERT_NEAR(shown[x], Encoded(bar ? kBar : kGround), 1.0f) << "pixel " << x;
        }
        const float edgePeak = *std::max_element(shown.begin() + 10, shown.begin() + 34);
        if (c.edgeBlurred) EXPECT_LT(edgePeak, Encoded(0.8f * kBar));
        else EXPECT_NEAR(edgePeak, Encoded(kBar), 1.0f);
    }
}

namespace {

// The whole chain, asked for by the device's switch as well.
class WholeChainGlTest : public ChosenChainGlTest<true> {
protected:
    // Copies texels [x0, x0 + kW) of row y of texture t onto the screen's first row and reads their red.
    std::vector<float> TextureRow(Texture* t, int x0, int y) {
        BeginCopiesToScreen();
        Device* d = gRenderDevice;
        d->SetViewport({0, 0, kW, 1, 0, 1});
        ScreenQuadVertex q[4];
        BuildScreenQuad(t, Rect{x0, y, x0 + kW, y + 1}, q);
        d->SetTexture(0, t);
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
        d->SetTexture(0, nullptr);
        PresentFrame();
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        std::vector<float> row;
        if (w != kW || h != kH) return row;
        for (int x = 0; x < kW; ++x) row.push_back(px[static_cast<size_t>(x) * 4 + 2]);
        return row;
    }
};

// Every level is a texture of its own, half the size of the one above, and each is drawn: the bright
// square shows on all seven after their blurs.
TEST_F(WholeChainGlTest, SevenLevelsEachHalfTheOneAboveAllShowTheLight) {
    Run({0.1f, 0.1f, 0.1f}, {{140, 100, 180, 140, {2.2f, 2.2f, 2.2f}}}, 1, "/tmp/mirvalo_post_whole.png");
    Texture* top = BlurredBloomLevel(0);
    ASSERT_NE(top, nullptr);
    for (int l = 0; l < kBloomLevels; ++l) {
        SCOPED_TRACE(l);
        Rect part{};
        Texture* t = BlurredBloomLevel(l, &part);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width(), top->width() >> l);
        EXPECT_EQ(t->height(), top->height() >> l);
        EXPECT_EQ(part.right, static_cast<int32_t>(t->width()));
        for (int k = 0; k < l; ++k) EXPECT_NE(BlurredBloomLevel(k), t);
        const int mid = static_cast<int>(t->height()) / 2;
        const std::vector<float> row = TextureRow(t, 0, mid);
        ASSERT_EQ(row.size(), static_cast<size_t>(kW));
        EXPECT_GT(*std::max_element(row.begin(), row.begin() + std::min<int>(kW, static_cast<int>(t->width()))), 1.0f)
            << "the level is black";
    }
}

// Level 0 is the bright pass of the view at its own size (one filtered read of the scene a texel),
// blurred across and down by the fifteen texels of weights exp(-0.05 i^2): a row through the middle
// of a bright square is the Gaussian of the bright pass's row (the square is taller than the blur, so
// the blur down leaves the middle row as it is), and the glow reaches seven texels past the square.
TEST_F(WholeChainGlTest, LevelZeroIsTheFifteenTexelGaussianOfTheBrightPass) {
    Run({0.1f, 0.1f, 0.1f}, {{140, 60, 180, 180, {2.2f, 2.2f, 2.2f}}}, 1, "/tmp/mirvalo_post_whole_square.png");
    Texture* level0 = BlurredBloomLevel(0);
    ASSERT_NE(level0, nullptr);
    const int w = static_cast<int>(level0->width()), h = static_cast<int>(level0->height());
    const int y = h / 2, x0 = w / 2 - kW / 2;
    const std::vector<float> got = TextureRow(level0, x0, y);
    ASSERT_EQ(got.size(), static_cast<size_t>(kW));
    // The bright pass of the scene's row: read at the texel's centre mapped onto the view, linearly
    // filtered, less 1.5 (the adapted luminance is 1 on the first frame); grey stays grey.
    auto scene = [](int x) { return x >= 140 && x < 180 ? 2.2f : 0.1f; };
    std::vector<float> bright(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        const float t = (static_cast<float>(x) + 0.5f) * kW / static_cast<float>(w) - 0.5f;
        const int i = static_cast<int>(std::floor(t));
        const float f = t - static_cast<float>(i);
        const float c = scene(std::clamp(i, 0, kW - 1)) * (1.0f - f) + scene(std::clamp(i + 1, 0, kW - 1)) * f;
        bright[static_cast<size_t>(x)] = std::max(c - 1.5f, 0.0f);
    }
    float g[8], sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += (i ? 2.0f : 1.0f) * (g[i] = std::exp(-0.05f * static_cast<float>(i * i)));
    float worst = 0.0f;
    int first = -1;
    for (int x = 0; x < kW; ++x) {
        float expect = 0.0f;
        for (int k = -7; k <= 7; ++k)
            expect += g[std::abs(k)] / sum * bright[static_cast<size_t>(std::clamp(x0 + x + k, 0, w - 1))];
        worst = std::max(worst, std::fabs(got[x] - 255.0f * expect));
        if (first < 0 && got[x] > 0.0f) first = x;
    }
    EXPECT_LE(worst, 1.5f) << "the row strays from the fifteen-texel Gaussian";
    int lit = 0;
    while (bright[static_cast<size_t>(lit)] <= 0.0f) ++lit;
    EXPECT_GE(first + x0, lit - 7) << "the glow reaches farther than seven texels";
    EXPECT_LE(first + x0, lit - 5) << "the glow does not reach past the square";
}

// The luminance is measured in steps of a quarter from level 0's log luminance down to one texel: on
// a grey scene every step holds (log2 L + 8) / 8 of the scene's luminance L.
TEST_F(WholeChainGlTest, TheLuminanceIsMeasuredThroughEveryQuarterStep) {
    PlainLights(1.0f);
    Run({0.5f, 0.5f, 0.5f}, {}, 1, "/tmp/mirvalo_post_whole_grey.png");
    ASSERT_GE(gLuminanceCount, 2);
    const float expect = 255.0f * (std::log2(0.5f) + 8.0f) / 8.0f;
    for (int i = 0; i < gLuminanceCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(gLuminanceTextures[i], nullptr);
        const std::vector<float> row = TextureRow(gLuminanceTextures[i], 0, 0);
        ASSERT_EQ(row.size(), static_cast<size_t>(kW));
        EXPECT_NEAR(row[0], expect, 1.5f);
    }
}

}  // namespace
