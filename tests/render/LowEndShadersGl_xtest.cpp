// The low-end renderer's scene shaders on a real OpenGL device: the colour they write into the back
// buffer is exposed and tone-mapped (DirectOut) as the curve's formula says, to within one 8-bit step,
// with the curve on and off and at the ends of the contrast range; and the shaders built without an
// optional lookup (the models' reflection, the sky's clouds) are there for those rows and no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GlWindowFixture.h"
#include "Platform/gfx/Gfx.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/Screenshot.h"
#include "render/ShaderTables.h"

using namespace Gfx;

namespace {

struct ColourVertex {
    float x, y, z, w;
    uint32_t diffuse;
    float u, v;
};

constexpr int32_t kPlainRow = 0;   // world.ps without defines: the vertex colour, through DirectOut
constexpr int32_t kScreenVs = 0;   // the pre-transformed vertex shader (rows c12-c15)
constexpr int32_t kScreenDecl = 0;
constexpr int32_t kColumns = 16;
constexpr int32_t kColumnWidth = 20;  // 16 columns of 20 pixels fill the 320-pixel back buffer

// The 8-bit levels drawn, one a column; green and blue run the other way and at half, so that each
// channel reads its own step of the table.
constexpr uint8_t kLevels[kColumns] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 120, 144, 190, 233, 255};

class LowEndShadersGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("LowEndShadersClass", "low-end shaders")) GTEST_SKIP() << "no window with OpenGL here";
        gStartLowEnd = 1;
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
    }
    void TearDown() override {
        ShutdownRenderer();
        CloseDemoWindow();
        gStartLowEnd = 0;
    }

    static uint32_t ColourOf(int32_t column) {
        const uint32_t r = kLevels[column], g = kLevels[kColumns - 1 - column], b = kLevels[column] / 2;
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    }

    // Draws the columns with the plain scene shader and reads the frame back.
    std::vector<uint8_t> DrawColumns(uint32_t& w, uint32_t& h) {
        EXPECT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        Device* d = gRenderDevice;
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF00FF00u, 1.0f, 0);
        d->SetRenderState(kRsZEnable, 0);
        d->SetRenderState(kRsAlphaBlendEnable, 0);
        d->SetRenderState(kRsAlphaTestEnable, 0);
        d->SetRenderState(kRsSrgbWriteEnable, 0);
        d->SetRenderState(kRsCullMode, kCullNone);
        // Pixel (x, y) to clip space.
        const float rows[16] = {2.0f / 320.0f, 0, 0, -1.0f, 0, -2.0f / 240.0f, 0, 1.0f, 0, 0, 0, 0.5f, 0, 0, 0, 1.0f};
        d->SetVertexShaderConstantF(12, rows, 4);
        d->SetVertexDeclaration(VertexDeclOf(kScreenDecl));
        d->SetVertexShader(VertexShaderOf(kScreenVs));
        d->SetPixelShader(PixelShaderOf(kPlainRow));
        std::vector<ColourVertex> q;
        for (int32_t c = 0; c < kColumns; ++c) {
            const float x0 = static_cast<float>(c * kColumnWidth), x1 = x0 + kColumnWidth;
            const uint32_t k = ColourOf(c);
            const ColourVertex a{x0, 0, 0, 1, k, 0, 0}, b{x1, 0, 0, 1, k, 0, 0}, e{x1, 240, 0, 1, k, 0, 0},
                f{x0, 240, 0, 1, k, 0, 0};
            q.insert(q.end(), {a, b, e, a, e, f});
        }
        EXPECT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, static_cast<uint32_t>(q.size() / 3), q.data(), sizeof(ColourVertex)),
                  kOk);
        PresentFrame();
        return Screenshot(w, h);
    }
};

// The curve as the renderer's documentation gives it, in double precision.
double Expected(double colour, double exposureFactor, double contrast, double expoFin, bool compress) {
    const double x = std::max(colour * exposureFactor, 0.0);
    const double v = compress ? std::sqrt(std::max(expoFin * (1.0 - std::exp2(-std::pow(x, contrast))), 0.0))
                              : std::sqrt(expoFin * x);
    return std::clamp(v, 0.0, 1.0) * 255.0;
}

TEST_F(LowEndShadersGlTest, TheToneCurveFollowsItsFormulaToWithinOneStep) {
    ASSERT_EQ(gRendererFlags.lowEnd, 1);
    ASSERT_NE(PixelShaderOf(kPlainRow), nullptr);
    ASSERT_NE(PixelShaderOf(kPlainRow)->source().find("#define DIRECT_OUT"), std::string::npos);
    struct Case {
        float exposure, expLevel, contrast, expoFin;
        bool compress;
    };
    // Exposure factor exposure * 2^-expLevel / 0.8: 4, 1, 10 and 4.
    const Case cases[] = {{3.2f, 0.0f, 1.6f, 1.0f, true},
                          {1.6f, 1.0f, 5.0f, 1.4f, true},
                          {8.0f, 0.0f, 1.0f, 0.6f, true},
                          {3.2f, 0.0f, 1.6f, 0.9f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "contrast " << k.contrast << ", final " << k.expoFin << ", compress " << k.compress);
        SetDirectOutCurve(k.exposure, k.expLevel, k.contrast, k.expoFin, k.compress);
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = DrawColumns(w, h);
        ASSERT_EQ(w, 320u);
        ASSERT_EQ(h, 240u);
        const double factor = k.exposure * std::exp2(-k.expLevel) / 0.8;
        for (int32_t c = 0; c < kColumns; ++c) {
            const uint32_t colour = ColourOf(c);
            const uint8_t* p = &px[(120 * w + static_cast<uint32_t>(c * kColumnWidth + kColumnWidth / 2)) * 4];
            for (int ch = 0; ch < 3; ++ch) {  // the picture is B, G, R in memory
                const double level = static_cast<double>((colour >> (8 * ch)) & 0xFFu) / 255.0;
                EXPECT_NEAR(p[ch], Expected(level, factor, k.contrast, k.expoFin, k.compress), 1.0)
                    << "column " << c << ", channel " << ch;
            }
        }
    }
}

TEST_F(LowEndShadersGlTest, TheModelRowsAndTheSkyHaveAVariantWithoutTheirOptionalLookup) {
    // The textured and plain model rows (the environment's reflection) and the sky (its clouds).
    const auto defineOf = [](int32_t row) -> const char* {
        if (row == 38 || (row >= 53 && row <= 60)) return "#define NO_REFLECTION";
        if (row == 33) return "#define NO_CLOUDS";
        return nullptr;
    };
    int32_t variants = 0;
    for (int32_t row = 0; row < kPixelShaderCount; ++row) {
        const char* define = defineOf(row);
        for (int k = 0; k < 2; ++k) {
            PixelShader* lean = gLeanPixelShaders[row][k];
            if (!define || !gPixelShaderObjects[row][k]) {
                EXPECT_EQ(lean, nullptr) << "row " << row;
                continue;
            }
            ASSERT_NE(lean, nullptr) << "row " << row;
            EXPECT_NE(lean->source().find(define), std::string::npos) << "row " << row;
            EXPECT_EQ(gPixelShaderObjects[row][k]->source().find(define), std::string::npos) << "row " << row;
            ++variants;
        }
        EXPECT_EQ(PixelShaderOf(row, true), PixelShaderOf(row));
        // The low-end renderer keeps shadows off: the second of each pair.
        const PixelShader* expected = gLeanPixelShaders[row][1] ? gLeanPixelShaders[row][1] : PixelShaderOf(row);
        EXPECT_EQ(PixelShaderOf(row, false), expected) << "row " << row;
    }
    EXPECT_EQ(variants, 2 * 10);
}

}  // namespace
