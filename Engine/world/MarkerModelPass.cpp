/*
 * Draws parts of the standard flame model as additive light, many parts under one set-up.
 * BeginMarkerModelPass binds the model and the device state, DrawMarkerModelPart then adds one
 * part per call, and EndMarkerModelPass unbinds them. gFlameModel links the three: while it is
 * null, after a failed begin or after the end, the other two do nothing.
 */
#include "world/MarkerModelPass.h"

#include <algorithm>

#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/ModelDraw.h"
#include "world/scenario/LightParams.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"

namespace {

constexpr int32_t kModelDecl = 7;
constexpr int32_t kFlameVs = 29;
constexpr int32_t kFlamePs = 42;

ModelRecord* gFlameModel = nullptr;  // bound between begin and end
// Kept from the start of the pass so that the end can put the sampler mask back.
uint32_t gKeptSrgbMask = 0;

}  // namespace

bool BeginMarkerModelPass() {
    gFlameModel = nullptr;
    Gfx::Device* d = gRenderDevice;
    ModelRecord* r = GetModel(gStdModels[kStdModelFlame]);
    // Each check comes before the first device call, so a false return leaves the device state
    // untouched.
    if (!d || !r || !r->vertexBuffer || !r->indexBuffer || !r->parts || r->partCount <= 0) return false;
    gFlameModel = r;
    d->SetIndices(r->indexBuffer);
    d->SetStreamSource(0, r->vertexBuffer, 0, kMoxVertexSize);
    d->SetVertexDeclaration(VertexDeclOf(kModelDecl));
    d->SetVertexShader(VertexShaderOf(kFlameVs));
    d->SetPixelShader(PixelShaderOf(kFlamePs));
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    d->SetVertexShaderConstantF(27, white, 1);
    if (gCurrentCamera) {
        const float eye[4] = {gCurrentCamera->eye.x, gCurrentCamera->eye.y, gCurrentCamera->eye.z, 1.0f};
        d->SetVertexShaderConstantF(24, eye, 1);
    }
    // Without a picture the white texture stands in, so the pixel shader does not sample an empty
    // slot.
    Gfx::Texture* picture = nullptr;
    if (r->materials && r->materialCount > 0) picture = r->materials[0].textures[0];
    d->SetTexture(0, picture ? picture : gWhiteTexture);
    d->SetSamplerState(0, Gfx::kSampAddressU, Gfx::kAddressClamp);
    d->SetSamplerState(0, Gfx::kSampAddressV, Gfx::kAddressClamp);
    d->SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d->SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    d->SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterLinear);
    // Bit 0 is sampler 0, the flame's picture; the other samplers keep their setting.
    gKeptSrgbMask = SetSrgbSamplerMask(gSrgbSamplerMask | 1u);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    // Source times alpha is added to what is there: 0.8 at alpha 0.5 over 0.3 gives 0.7. Sums do
    // not depend on order, so the parts need no sorting, and with depth writes off they do not
    // hide each other.
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendOne);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    // The flame is seen from every side: its cones are not culled.
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    return true;
}

void DrawMarkerModelPart(const Mat3& rotation, int32_t part, float horizontal, float vertical, const Vec3& position) {
    ModelRecord* r = gFlameModel;
    Gfx::Device* d = gRenderDevice;
    if (!r || !d || part < 0 || part >= r->partCount) return;
    if (gCurrentCamera && gCurrentCamera->reflectionPass) return;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(horizontal > 0.0f) || !(vertical > 0.0f)) return;
    // The larger factor keeps the sphere around the stretched model: radius 10 with factors 1 and
    // 3 is tested as 30.
    if (!ModelSphereVisible(position, r->radius * std::max(horizontal, vertical))) return;
    Mat4 world = Mat4FromRotation(rotation, 1.0f, position);
    // Rows 0 to 2 are the model's axes, with z the vertical one. Row 3, the position, is left out,
    // so the part grows from the model's origin.
    for (int j = 0; j < 3; ++j) {
        world(0, j) *= horizontal;
        world(1, j) *= horizontal;
        world(2, j) *= vertical;
    }
    UploadObjectMatrices(world);
    EnsureLightConstants(gLightValues.ambLObj);
    const ModelPart& p = r->parts[part];
    if (p.triangleCount <= 0 || p.lastVertex < p.firstVertex) return;
    // The vertex range includes its last vertex, hence the + 1: 100 to 163 is 64 vertices. The
    // start is counted in indices, three per triangle.
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(p.firstVertex),
                            static_cast<uint32_t>(p.lastVertex - p.firstVertex + 1), static_cast<uint32_t>(p.firstTriangle) * 3,
                            static_cast<uint32_t>(p.triangleCount));
    gModelTrianglesDrawn += static_cast<uint32_t>(p.triangleCount);
}

// Blending, depth writes and culling go to fixed values, not to those found at the start; only the
// sRGB mask is restored. The clamping and linear filtering of sampler 0 stay as the pass set them.
void EndMarkerModelPass() {
    Gfx::Device* d = gRenderDevice;
    if (!d || !gFlameModel) return;
    gFlameModel = nullptr;
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetTexture(0, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    SetSrgbSamplerMask(gKeptSrgbMask);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendOne);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendZero);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullCCW);
}
