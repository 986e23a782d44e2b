/*
 * Builds a textured sphere for the sky, keeps it in two device buffers and draws it centred on the
 * current camera. CreateSkyDome drops the previous dome, has BuildSkyDomeGeometry write vertices
 * and indices straight into the locked buffers, then loads the cloud picture of the current
 * scenario and variant, so those must be set before the call. DrawSkyDome draws nothing while a
 * buffer, the device or the camera is missing, but it does draw without a cloud picture. The
 * buffers, texture and counts are globals shared by all three steps.
 */
#include "world/SkyDome.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "render/Texture.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"

Gfx::VertexBuffer* gSkyVertexBuffer = nullptr;
Gfx::IndexBuffer* gSkyIndexBuffer = nullptr;
Gfx::Texture* gSkyCloudTexture = nullptr;
int32_t gSkyVertexCount = 0;
int32_t gSkyTriangleCount = 0;

namespace {

constexpr int32_t kRings = 13;
// Sixteen segments need 17 vertices: the last repeats the first position with u = 1, otherwise the
// final segment would run the picture backwards from 15/16 to 0.
constexpr int32_t kRingVertices = 17;
constexpr int32_t kSkyDecl = 6;
constexpr int32_t kSkyVs = 14;
constexpr int32_t kSkyPs = 33;
constexpr int32_t kCloudTextureLimit = 2048;

}  // namespace

// Writes 13 rings of 17 vertices, 15 degrees apart from the top pole to the bottom one, so out
// needs room for 221 vertices and idx for 1056 indices (352 triangles).
void BuildSkyDomeGeometry(SkyVertex* out, uint16_t* idx) {
    for (int32_t i = 0; i < kRings; ++i) {
        const float a = static_cast<float>(i) * 0.2617994f;
        const float c = std::cos(a);
        const float w = 1.0f - c;
        // v follows height, not angle: 0 at the top, 0.8 at the horizon (w = 1) and 1.4 at the
        // bottom (w = 2). It passes 1 between ring 7 (about 0.96) and ring 8 (1.1), where the
        // picture ends.
        const float v = w <= 1.0f ? w * 0.8f : (w - 1.0f) * 0.6f + 0.8f;
        for (int32_t l = 0; l < kRingVertices; ++l) {
            SkyVertex& s = out[i * kRingVertices + l];
            if (i == 0 || i == kRings - 1) {
                // Pole vertices share one position but take the u of their segment's middle, e.g.
                // 0.03125 for l = 0, so each cap triangle's tip lies centred over its base edge.
                s = {0.0f, i == 0 ? kSkyDomeRadius : -kSkyDomeRadius, 0.0f, (static_cast<float>(l) + 0.5f) * 0.0625f, v};
                continue;
            }
            const float r = std::sin(a) * kSkyDomeRadius, y = c * kSkyDomeRadius;
            const float u = static_cast<float>(l) * 0.0625f, b = u * 6.283186f;
            s = {std::sin(b) * r, y, std::cos(b) * r, u, v};
        }
    }
    int32_t n = 0;
    for (int32_t d = 0; d < kRings - 1; ++d) {
        const int32_t A = kRingVertices * d, B = kRingVertices * (d + 1);
        for (int32_t j = 0; j < 16; ++j) {
            auto tri = [&](int32_t p, int32_t q, int32_t r) {
                idx[n++] = static_cast<uint16_t>(p);
                idx[n++] = static_cast<uint16_t>(q);
                idx[n++] = static_cast<uint16_t>(r);
            };
            // A band touching a pole gets one triangle per segment, since the second would have
            // two corners at the pole; all the orders used here wind the same way.
            if (d == 0) {
                tri(A + j, B + j + 1, B + j);
            } else if (d == kRings - 2) {
                tri(A + j, A + j + 1, B + j);
            } else {
                tri(A + j, A + j + 1, B + j);
                tri(B + j + 1, B + j, A + j + 1);
            }
        }
    }
}

void ReleaseSkyDome() {
    if (gSkyVertexBuffer) gSkyVertexBuffer->Release();
    if (gSkyIndexBuffer) gSkyIndexBuffer->Release();
    gSkyVertexBuffer = nullptr;
    gSkyIndexBuffer = nullptr;
    ReleaseTexture(gSkyCloudTexture);
    gSkyVertexCount = gSkyTriangleCount = 0;
}

void CreateSkyDome() {
    ReleaseSkyDome();
    Gfx::Device* d = gRenderDevice;
    if (!d) return;
    if (d->CreateVertexBuffer(kSkyDomeVertices * kSkyVertexSize, Gfx::kUsageWriteOnly, 0, Gfx::kPoolManaged, &gSkyVertexBuffer) !=
            Gfx::kOk ||
        d->CreateIndexBuffer(kSkyDomeTriangles * 6, Gfx::kUsageWriteOnly, Gfx::kFmtIndex16, Gfx::kPoolManaged, &gSkyIndexBuffer) !=
            Gfx::kOk) {
        LogError("world", "sky dome: cannot create its buffers");
        // If only the second buffer failed, the first already exists; releasing both leaves null
        // pointers, which DrawSkyDome checks.
        ReleaseSkyDome();
        return;
    }
    void* vp = nullptr;
    void* ip = nullptr;
    if (gSkyVertexBuffer->Lock(0, 0, &vp, 0) != Gfx::kOk || gSkyIndexBuffer->Lock(0, 0, &ip, 0) != Gfx::kOk) {
        ReleaseSkyDome();
        return;
    }
    BuildSkyDomeGeometry(static_cast<SkyVertex*>(vp), static_cast<uint16_t*>(ip));
    gSkyVertexBuffer->Unlock();
    gSkyIndexBuffer->Unlock();
    gSkyVertexCount = kSkyDomeVertices;
    gSkyTriangleCount = kSkyDomeTriangles;

    char folder[260], name[64];
    std::snprintf(folder, sizeof folder, "Scenarios\\%s\\V%i\\Clouds", gScenarioName, gScenarioVariant);
    std::snprintf(name, sizeof name, "hemispherical_%03d.TGA", 1);
    // The size limit is global to texture loading, so it is changed for this one picture and put
    // back.
    const int32_t oldLimit = gTextureSizeLimit;
    gTextureSizeLimit = kCloudTextureLimit;
    gSkyCloudTexture = LoadTexture(name, folder, nullptr);
    gTextureSizeLimit = oldLimit;
    if (!gSkyCloudTexture) LogInfo("world", "%s\\%s: no cloud picture, the sky stays plain", folder, name);
}

void DrawSkyDome() {
    Gfx::Device* d = gRenderDevice;
    if (!d || !gSkyVertexBuffer || !gSkyIndexBuffer || !gCurrentCamera) return;
    d->SetIndices(gSkyIndexBuffer);
    d->SetStreamSource(0, gSkyVertexBuffer, 0, kSkyVertexSize);
    d->SetStreamSource(1, nullptr, 0, 0);
    d->SetVertexDeclaration(VertexDeclOf(kSkyDecl));
    d->SetVertexShader(VertexShaderOf(kSkyVs));
    d->SetPixelShader(PixelShaderOf(kSkyPs, gSkyCloudTexture != nullptr));
    d->SetTexture(0, gSkyCloudTexture);
    // The dome moves with the eye: world = translation to the eye.
    const Vec3 e = gCurrentCamera->eye;
    UploadTransposedRows(25, Mat4Then(Mat4FromRotation(Mat3Identity(), 1.0f, e), Mat4FromFloats(gViewProjectionMatrix)), 4);
    // The light file's sky brightness: its own, brighter level in the cube the cars reflect.
    const float level = gCurrentCamera->reflectionPass ? gLightValues.skyRefl : gLightValues.skyLevel;
    const float c0[4] = {level, level, level, gSkyCloudTexture ? 1.0f : 0.0f};
    d->SetPixelShaderConstantF(0, c0, 1);
    // Below the picture's lower edge (v above 1) the white border colour is sampled instead of the
    // clouds repeating.
    d->SetSamplerState(0, Gfx::kSampAddressV, Gfx::kAddressBorder);
    d->SetSamplerState(0, Gfx::kSampBorderColor, 0xFFFFFFFFu);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    // Without depth writes the dome cannot hide anything drawn after it, whatever its radius.
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    const uint32_t oldMask = SetSrgbSamplerMask(0x10001);
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, 0, static_cast<uint32_t>(gSkyVertexCount), 0,
                            static_cast<uint32_t>(gSkyTriangleCount));
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetTexture(0, nullptr);
    SetSrgbSamplerMask(oldMask);
    // Wrap is set outright rather than restored from a saved value; blending and alpha test stay
    // off for whatever draws next.
    d->SetSamplerState(0, Gfx::kSampAddressV, Gfx::kAddressWrap);
}
