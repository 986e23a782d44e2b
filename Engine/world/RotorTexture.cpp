/*
 * Shows a turning rotor by drawing the rotor picture into every level of one render target, which
 * the matching model materials carry in place of their own texture. CreateRotorTarget makes the
 * target and swaps it in, UpdateRotorTarget advances the phase and redraws, and
 * RestoreRotorTextures swaps the picture back before letting go. Models must be loaded before
 * creation, because the source picture is taken from the first matching material. A null target or
 * source turns the update into a no-op.
 */
#include "world/RotorTexture.h"

#include <cmath>
#include <strings.h>

#include "Platform/gfx/Gfx.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "core/GameLoop.h"
#include "world/MaterialFile.h"
#include "world/ModelStore.h"

Gfx::Texture* gRotorTarget = nullptr;
Gfx::Surface* gRotorSurfaces[kRotorLevels] = {};
Gfx::Texture* gRotorSource = nullptr;
float gRotorPhase = 0.0f;

namespace {

constexpr float kTwoPi = 6.2831855f;

struct RotorVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

constexpr const char* kRotorImage = "rotor.tga";

// The first texture must exist because SwapRotorMaterials releases it without another test. The
// name is compared whole and without regard to case.
bool IsRotorMaterial(const ModelMaterial& m) {
    return m.textures[0] && m.shaderByte != 0 && strcasecmp(m.textureNames[0], kRotorImage) == 0;
}

// Every material of every loaded model whose first texture is `from` (or, without `from`, the rotor
// image: its first texture becomes gRotorSource) takes `to` instead; the number of materials changed.
int32_t SwapRotorMaterials(Gfx::Texture* from, Gfx::Texture* to) {
    int32_t changed = 0;
    // A knocked-loose variant shows the same rotor as its model.
    for (ModelRecord* const* table : {gModels, gModelExtras}) {
        for (int32_t slot = 0; slot < kMaxModels; ++slot) {
            ModelRecord* model = table[slot];
            if (!model || !model->materials) continue;
            for (int32_t i = 0; i < model->materialCount; ++i) {
                ModelMaterial& m = model->materials[i];
                // On the way back the pointer decides, not the name, so exactly the slots that
                // hold the target are changed.
                if (from ? m.textures[0] != from : !IsRotorMaterial(m)) continue;
                // This reference must be taken before the Release below, which may give up the
                // last one the materials hold.
                if (!from && !gRotorSource) {
                    gRotorSource = m.textures[0];
                    gRotorSource->AddRef();
                }
                m.textures[0]->Release();
                m.textures[0] = to;
                to->AddRef();
                ++changed;
            }
        }
    }
    return changed;
}

template <typename T>
void ReleaseSlot(T*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
}

}  // namespace

float AdvanceRotorPhase(float phase, float dt) {
    // fmod keeps the sign of its dividend, so a negative result is lifted by one turn; a NaN fails
    // both comparisons and becomes 0. Example: phase 6.2 and dt 0.1 give 7.2, which wraps to about
    // 0.917.
    float p = std::fmod(phase + dt * kRotorTurnRate, kTwoPi);
    if (!(p >= 0.0f)) p = p < 0.0f ? p + kTwoPi : 0.0f;
    return p;
}

void RotorTexCoords(float phase, float uv[4][2]) {
    // Phase 0 gives (0,1), (1,1), (1,0), (0,0). At pi/4 the first corner is about (-0.21, 0.5):
    // turned corners leave the 0..1 range, and the sampler's address mode decides what shows
    // there.
    const float a = kTwoPi - phase;
    const float c = std::cos(a) * 0.5f, s = std::sin(a) * 0.5f;
    const float coords[4][2] = {{s - c + 0.5f, s + c + 0.5f},
                                {s + c + 0.5f, c - s + 0.5f},
                                {c - s + 0.5f, 0.5f - s - c},
                                {0.5f - s - c, s - c + 0.5f}};
    for (int i = 0; i < 4; ++i) {
        uv[i][0] = coords[i][0];
        uv[i][1] = coords[i][1];
    }
}

void CreateRotorTarget() {
    // A second load (or a reset) without the release between: give the materials their picture back
    // first, so the old target is not left behind.
    if (gRotorTarget) RestoreRotorTextures();
    gRotorPhase = 0.0f;
    if (!gRenderDevice) return;
    if (gRenderDevice->CreateTexture(kRotorSize, kRotorSize, kRotorLevels, Gfx::kUsageRenderTarget, Gfx::kFmtA8R8G8B8,
                                     Gfx::kPoolDefault, &gRotorTarget) != Gfx::kOk) {
        gRotorTarget = nullptr;
        return;
    }
    for (int32_t i = 0; i < kRotorLevels; ++i) gRotorSurfaces[i] = gRotorTarget->GetSurfaceLevel(i);
    // With no matching material nothing would show the target, so it is dropped again.
    if (SwapRotorMaterials(nullptr, gRotorTarget) == 0) ReleaseRotorTarget();
}

void UpdateRotorTarget() {
    if (!gRotorTarget || !gRotorSource || !gRenderDevice) return;
    gRotorPhase = AdvanceRotorPhase(gRotorPhase, gFrameTime);
    float uv[4][2];
    RotorTexCoords(gRotorPhase, uv);

    Gfx::Device& d = *gRenderDevice;
    Gfx::Surface* savedTarget = nullptr;
    Gfx::Surface* savedDepth = nullptr;
    // Both calls hand out references, given back by ReleaseSlot after the old surfaces are bound
    // again.
    d.GetRenderTarget(0, &savedTarget);
    d.GetDepthStencilSurface(&savedDepth);
    const uint32_t savedFog = d.GetRenderState(Gfx::kRsFogEnable);
    d.SetStreamSource(0, nullptr, 0, 0);
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    d.SetTexture(0, gRotorSource);
    d.SetTextureStageState(1, Gfx::kTssColorOp, Gfx::kTopDisable);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d.SetRenderState(Gfx::kRsFogEnable, 0);
    d.SetRenderState(Gfx::kRsZEnable, 0);
    d.SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterPoint);
    d.SetFVF(Gfx::kFvfXyzRhw | Gfx::kFvfDiffuse | Gfx::kFvfSpecular | Gfx::kFvfTex1);
    for (int32_t level = 0; level < kRotorLevels; ++level) {
        if (!gRotorSurfaces[level]) continue;
        // The levels are 128, 64 and 32 pixels wide. Each is drawn separately with the same
        // coordinates, so distant rotors turn in step.
        const float size = static_cast<float>(kRotorSize >> level);
        d.SetRenderTarget(0, gRotorSurfaces[level]);
        d.SetDepthStencilSurface(nullptr);
        d.SetViewport(Gfx::Viewport{0, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(size), 0.0f, 1.0f});
        const float corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
        RotorVertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, 0xFFFFFFFFu, 0u, uv[i][0], uv[i][1]};
        d.DrawPrimitiveUP(Gfx::kPrimTriangleFan, 2, quad, sizeof(RotorVertex));
    }
    d.SetRenderTarget(0, savedTarget);
    d.SetDepthStencilSurface(savedDepth);
    ReleaseSlot(savedTarget);
    ReleaseSlot(savedDepth);
    if (gCurrentCamera) d.SetViewport(gCurrentCamera->viewport);
    // Only fog returns to its earlier value. Depth testing is switched on regardless, and
    // blending, shaders and sampler filters stay as set above, so later drawing must choose its
    // own.
    d.SetRenderState(Gfx::kRsFogEnable, savedFog);
    d.SetRenderState(Gfx::kRsZEnable, 1);
}

void RestoreRotorTextures() {
    // The swap has to come first, since the release nulls both pointers it works with.
    if (gRotorTarget && gRotorSource) SwapRotorMaterials(gRotorTarget, gRotorSource);
    ReleaseRotorTarget();
}

// Gives up only the references held by these globals; a material slot still showing the target
// keeps its own.
void ReleaseRotorTarget() {
    ReleaseSlot(gRotorSource);
    for (Gfx::Surface*& s : gRotorSurfaces) ReleaseSlot(s);
    ReleaseSlot(gRotorTarget);
}
