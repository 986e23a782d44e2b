// The sun's shadow lookup on Mesa, as the pixel shaders that take shadows run it: the gathered read of
// the four texels around a pixel (where the driver has it) shades every pixel as the four single
// texel reads do (a driver without it), across each cascade's quadrant, its edges, and the soft edge
// of shadows on a sloping receiver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/GfxTestWindow.h"
#include "render/EmbeddedShaders.h"

using namespace Gfx;

namespace {

constexpr uint32_t kTarget = 128;
constexpr uint32_t kMap = 64;  // four 32 x 32 quadrants

// Draws the lookup into a kTarget square for each cascade and returns the lit levels (0-255),
// cascade 0 first. gather false: the device is made as on a driver without the gathering read.
std::vector<int> LookupLevels(bool gather, bool& opened) {
    std::vector<int> out;
    if (gather) unsetenv("MIRVALO_GL_GATHER");
    else setenv("MIRVALO_GL_GATHER", "0", 1);
    gfxtest::GlWindow w;
    opened = w.Open(kTarget, kTarget);
    unsetenv("MIRVALO_GL_GATHER");
    if (!opened) return out;
    Device* d = w.device;
    const char* lookup = FindEmbeddedShader("render/shaders/cascade_shadow.ps.glsl");
    EXPECT_NE(lookup, nullptr);
    if (!lookup) return out;

    // The view position is the map position itself: u and v across the quadrant and a little past it,
    // depth a plane rising along u and falling along v.
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    EXPECT_EQ(d->CreateVertexShader("layout(location = 0) in vec4 pos;\n"
                                    "out vec3 vShadow;\n"
                                    "void main() {\n"
                                    "  vec2 s = pos.xy * 0.5 + 0.5;\n"
                                    "  vShadow = vec3(vc[0].xy + s * vc[0].zw, 0.5 + 0.12 * s.x - 0.05 * s.y);\n"
                                    "  gl_Position = pos;\n"
                                    "}\n",
                                    &vs),
              kOk);
    const std::string pixel = std::string(lookup) +
                              "in vec3 vShadow;\n"
                              "void main() { oC0 = vec4(CascadeShadow(vShadow), 0.0, 0.0, 1.0); }\n";
    EXPECT_EQ(d->CreatePixelShader(pixel.c_str(), &ps), kOk);
    if (!vs || !ps || d->CompileShaders(vs, ps) != kOk) {
        ADD_FAILURE() << "the lookup does not compile (gather " << gather << ")";
        if (vs) vs->Release();
        if (ps) ps->Release();
        return out;
    }

    // The map: far everywhere, with nearer blocks in every quadrant, some of them across its edges.
    Texture* map = nullptr;
    Surface* colour = nullptr;
    EXPECT_EQ(d->CreateTexture(kMap, kMap, 1, kUsageDepthStencil, kFmtD24X8, kPoolDefault, &map), kOk);
    EXPECT_EQ(d->CreateRenderTarget(kMap, kMap, kFmtA8R8G8B8, 0, 0, false, &colour), kOk);
    Surface* mapSurface = map->GetSurfaceLevel(0);
    Surface* back = nullptr;
    d->GetRenderTarget(0, &back);
    d->SetRenderTarget(0, colour);
    d->SetDepthStencilSurface(mapSurface);
    d->SetViewport({0, 0, kMap, kMap, 0, 1});
    d->Clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0);
    const struct {
        Rect r;
        float z;
    } blocks[] = {{{3, 4, 13, 20}, 0.3f},    {{20, 2, 36, 9}, 0.52f},  {{40, 10, 52, 30}, 0.58f},
                  {{30, 28, 34, 40}, 0.2f},  {{5, 36, 20, 45}, 0.55f}, {{9, 50, 25, 64}, 0.45f},
                  {{44, 40, 60, 47}, 0.61f}, {{50, 52, 58, 60}, 0.1f}};
    for (const auto& b : blocks) d->Clear(1, &b.r, kClearZBuffer, 0, b.z, 0);
    d->SetRenderTarget(0, back);
    d->SetDepthStencilSurface(nullptr);
    d->SetViewport({0, 0, kTarget, kTarget, 0, 1});
    back->Release();
    mapSurface->Release();

    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsCullMode, kCullNone);
    d->SetRenderState(kRsZEnable, 0);
    d->SetTexture(7, map);
    d->SetSamplerState(7, kSampMagFilter, kFilterLinear);
    d->SetSamplerState(7, kSampMinFilter, kFilterLinear);
    d->SetSamplerState(7, kSampMipFilter, kFilterNone);
    d->SetSamplerState(7, kSampAddressU, kAddressClamp);
    d->SetSamplerState(7, kSampAddressV, kAddressClamp);
    VertexDeclaration* decl = nullptr;
    VertexElement els[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, kDeclEnd};
    d->CreateVertexDeclaration(els, &decl);
    d->SetVertexDeclaration(decl);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    const int32_t on[1] = {1};
    d->SetPixelShaderConstantB(1, on, 1);
    const float size[4] = {1.0f / kMap, 1.0f / kMap, kMap, kMap};
    d->SetPixelShaderConstantF(18, size, 1);
    // Each view position's u, v and depth row of every cascade: the map position itself.
    const float rows[12][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                               {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    d->SetPixelShaderConstantF(36, &rows[0][0], 12);
    for (int g = 0; g < 4; ++g) {
        // The split rule picks cascade g for every depth.
        const float split[4] = {0.0f, 1.0f, 0.0f, static_cast<float>(g)};
        d->SetPixelShaderConstantF(35, split, 1);
        const float ox = (g & 1) ? 0.5f : 0.0f, oy = g >= 2 ? 0.5f : 0.0f;
        const float sweep[4] = {ox - 0.03f, oy - 0.03f, 0.56f, 0.56f};
        d->SetVertexShaderConstantF(0, sweep, 1);
        d->Clear(0, nullptr, kClearTarget, 0xFF0000FFu, 1.0f, 0);
        float v[6][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
        EXPECT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, v, 16), kOk);
        for (uint32_t px : w.Read()) out.push_back(gfxtest::Channel(px, 16));
    }
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(7, nullptr);
    decl->Release();
    vs->Release();
    ps->Release();
    map->Release();
    colour->Release();
    return out;
}

TEST(ShadowLookupGlTest, TheGatheredReadShadesAsTheFourTexelReads) {
    bool opened = false;
    const std::vector<int> gathered = LookupLevels(true, opened);
    if (!opened) GTEST_SKIP() << "no OpenGL 3.3 context here";
    const std::vector<int> fetched = LookupLevels(false, opened);
    if (!opened) GTEST_SKIP() << "no OpenGL 3.3 context here";
    ASSERT_EQ(gathered.size(), size_t{4} * kTarget * kTarget);
    ASSERT_EQ(fetched.size(), gathered.size());
    // The pictures hold the whole range: lit, shadowed and the soft edge between.
    int lit = 0, dark = 0, edge = 0, differ = 0, first = -1;
    for (size_t i = 0; i < gathered.size(); ++i) {
        lit += gathered[i] >= 254;
        dark += gathered[i] <= 1;
        edge += gathered[i] > 1 && gathered[i] < 254;
        if (std::abs(gathered[i] - fetched[i]) > 2) {
            ++differ;
            if (first < 0) first = static_cast<int>(i);
        }
    }
    EXPECT_GT(dark, 4000);
    EXPECT_GT(lit, 4000);
    EXPECT_GT(edge, 200);
    EXPECT_EQ(differ, 0) << "first at cascade " << first / static_cast<int>(kTarget * kTarget) << ", pixel "
                         << first % static_cast<int>(kTarget * kTarget) << ": gathered "
                         << (first >= 0 ? gathered[first] : 0) << ", fetched " << (first >= 0 ? fetched[first] : 0);
}

}  // namespace
