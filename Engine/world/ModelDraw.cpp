/*
 * Draws models as trees of nodes and keeps the device state they share. BeginModelPass sets up
 * shaders, samplers and light, DrawModel culls a model and walks its nodes, BindMaterial turns
 * each material into shader constants and blend states, and EndModelPass puts the defaults back. A
 * small cache skips state that is already set, so code that changes the device in between has to
 * call InvalidateModelDrawCache. The remaining functions compose node matrices without drawing,
 * for callers that need the place of a part.
 */
#include "world/ModelDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "core/Random.h"
#include "world/DrawQueue.h"
#include "world/scenario/LightParams.h"
#include "render/RenderTargets.h"
#include "render/SceneServices.h"
#include "render/Texture.h"

// 1 draws the opaque parts, 2 the translucent parts and the damage layer; with any other value
// DrawModel does both in one call.
int32_t gModelPassKind = 0;
// May stay null; the light points of the models then queue no glow.
QueueLightGlowFn gQueueLightGlow = nullptr;
bool gLightConstantsValid = false;

namespace {

// Rows of the shader tables the models draw with.
constexpr int32_t kModelDecl = 7;
constexpr int32_t kDamageDecl = 13;
constexpr int32_t kMorphDecl = 14;
constexpr int32_t kModelVs = 4;
constexpr int32_t kReflectionVs = 5;
constexpr int32_t kMorphVs = 6;
constexpr int32_t kSteeringArmsVs = 42;
constexpr int32_t kBodyPsFirst = 53;  // one row per shader byte 0..7
// Bytes from 8 on are skipped by DrawParts: row 53 + 8 = 61 is already the damage shader.
constexpr int32_t kShaderBytes = 8;
constexpr int32_t kDamagePs = 61;
constexpr uint32_t kEnvSampler = 9;

// The draw code's cache; -1 = nothing bound yet.
struct DrawCache {
    int32_t shaderByte = -1;
    bool reflects = true;
    int32_t texFlags = -1;
    int32_t blendClass = -1;
    // The fog colour held back while additive blending is active. It is valid only while fogSaved
    // is set.
    float savedFog[4] = {};
    bool fogSaved = false;
};
DrawCache gCache;
// How bright the materials of the model being drawn are (see DrawModelDarkened).
float gModelBrightness = 1.0f;
// The shade asked for the next models (SetModelShade) and the one the light constants carry now.
float gModelShade = 0.0f;
// Nonzero only inside a shaded DrawModel call. It reaches the shader when SetObjectLightWeight
// runs, not by being assigned.
float gDrawShade = 0.0f;

// The fog colour goes back to the device first, since the reset below discards the saved copy.
// After the reset no cached value matches, so the next material sets its states in full.
void InvalidateCache() {
    if (gCache.fogSaved && gRenderDevice) gRenderDevice->SetPixelShaderConstantF(29, gCache.savedFog, 1);
    gCache = DrawCache{};
}

Mat4 FromMat3(const Mat3& m) { return Mat4FromRotation(m, 1.0f, {0, 0, 0}); }

// Rounds down, so negative input works as well: -0.25 gives 0.75.
float Frac(float x) { return x - std::floor(x); }

float ModelClock() { return gRaceMode == 1 ? gReplayTime : gRaceTime; }

Mat3 EulerRotation(float a, float b, float c) {
    Mat3 r;
    Mat3FromEuler(a, b, c, r);
    return r;
}

Mat3 SwingRotation(const ModelNode& node, const Mat4& parent) {
    // A triangle wave that runs from 0 to 1 and back once per unit of the clock: a fraction of
    // 0.75 gives 1.5, folded to 0.5. The parent's x and z shift the phase, so copies in different
    // places do not swing in step.
    float h = 2.0f * Frac(parent(3, 0) + parent(3, 2) + ModelClock());
    if (h > 1.0f) h = 2.0f - h;
    float angle[3];
    // The limits are stored in pairs per axis. Limits of -10 and 30 with h = 0.25 give -7.5 + 7.5
    // = 0.
    for (int i = 0; i < 3; ++i) angle[i] = node.angleLimits[2 * i] * (1.0f - h) + node.angleLimits[2 * i + 1] * h;
    return EulerRotation(angle[0], angle[1], angle[2]);
}

}  // namespace

// Fills c0 to c2 with the world matrix, c3 to c5 with its rotation without the scale and c20 to
// c23 with the full projection. A column of zero length stays zero instead of being divided by
// zero. The device must exist, as it is used here without a test.
void UploadObjectMatrices(const Mat4& world) {
    UploadTransposedRows(0, world, 3);
    float raw[12];
    for (int i = 0; i < 3; ++i) {
        const Vec3 col{world(0, i), world(1, i), world(2, i)};
        const float len = Length(col);
        const float s = len > 0.0f ? 1.0f / len : 0.0f;
        raw[i * 4 + 0] = col.x * s;
        raw[i * 4 + 1] = col.y * s;
        raw[i * 4 + 2] = col.z * s;
        raw[i * 4 + 3] = 0.0f;
    }
    gRenderDevice->SetVertexShaderConstantF(3, raw, 3);
    UploadTransposedRows(20, Mat4Then(world, Mat4FromFloats(gViewProjectionMatrix)), 4);
}

namespace {

Gfx::TextureAddress AddressMode(uint32_t bits) {
    switch (bits & 3u) {
        case 0: return Gfx::kAddressBorder;
        case 1: return Gfx::kAddressWrap;
        case 2: return Gfx::kAddressMirror;
        default: return Gfx::kAddressClamp;
    }
}

enum class Filter { Opaque, Translucent, Damage };

// Built once per DrawModel call and handed down unchanged through the recursion. The damage pass
// works on a copy with another filter.
struct DrawContext {
    ModelRecord* model;
    const NodePose* poses;
    bool swing;
    float opacity;
    bool brokenGlass;
    bool reflection;
    // Makes DrawNodeTree write each drawn node's world matrix into the model, where DrawDamageTree
    // reads it.
    bool storeWorld;
    Filter filter;
};

}  // namespace

void SetMaterialAddressModes(const ModelMaterial& m) {
    // One byte describes the three samplers, so comparing it is enough. 0x21 means wrap for u (low
    // bits 1) and mirror for v (bits 4 and 5 hold 2).
    if (gCache.texFlags == m.texFlags[0]) return;
    gCache.texFlags = m.texFlags[0];
    for (uint32_t s = 0; s < 3; ++s) {
        gRenderDevice->SetSamplerState(s, Gfx::kSampAddressU, AddressMode(m.texFlags[0]));
        gRenderDevice->SetSamplerState(s, Gfx::kSampAddressV, AddressMode(m.texFlags[0] >> 4));
    }
}

namespace {

void BindMaterial(const ModelMaterial& m, const DrawContext& ctx) {
    Gfx::Device* d = gRenderDevice;
    for (uint32_t s = 0; s < 3; ++s) {
        Gfx::Texture* t = m.textures[s];
        // Reflections are drawn with plain white instead of the pictures. Alpha-tested materials
        // keep theirs, because the texture's alpha cuts their outline.
        if (ctx.reflection && m.blendClass != kBlendAlphaTest) t = nullptr;
        if (!t) t = s == 1 ? gSlot1Texture : gWhiteTexture;
        d->SetTexture(s, t);
    }
    SetMaterialAddressModes(m);
    float block[40];
    BuildMaterialConstants(m, ctx.brokenGlass, ctx.opacity, block);
    // Must follow BuildMaterialConstants, which writes the whole block anew. It leaves the
    // reflection row alone, so the shader choice below does not depend on the brightness.
    if (gModelBrightness < 1.0f) DarkenMaterialConstants(block, gModelBrightness);
    const bool reflects = ReflectsEnvironment(block);
    // The shader depends on the byte and on whether anything is reflected, so both are compared.
    // The constants below are uploaded for each part, as two materials with the same shader still
    // differ in colour.
    if (gCache.shaderByte != m.shaderByte || gCache.reflects != reflects) {
        gCache.shaderByte = m.shaderByte;
        gCache.reflects = reflects;
        d->SetPixelShader(PixelShaderOf(kBodyPsFirst + m.shaderByte, reflects));
    }
    d->SetPixelShaderConstantF(0, block, 10);
    SetModelBlendState(DrawBlendClass(m, ctx.opacity));
    // Uploads again only when the light was invalidated or its level has changed since the last
    // upload.
    EnsureLightConstants(gLightValues.ambLObj);
}

void DrawParts(const ModelNode& node, const DrawContext& ctx) {
    ModelRecord& r = *ctx.model;
    for (int32_t k = 0; k < node.partCount; ++k) {
        const ModelPart& part = r.parts[node.firstPart + k];
        if (part.flags & kPartHidden) continue;
        const ModelMaterial& m = r.materials[part.material];
        // The byte is added to kBodyPsFirst as a table row, so a larger one would select a shader
        // outside the body rows.
        if (m.shaderByte >= kShaderBytes) continue;
        const bool opaque = BlendClassIsOpaque(m.blendClass);
        if (ctx.filter == Filter::Opaque && !opaque) continue;
        if (ctx.filter == Filter::Translucent && opaque) continue;
        if (ctx.filter == Filter::Damage && !(m.flagBits & kMatFlagDamageLayer)) continue;
        // The damage pass binds its own shader and textures once for the whole tree; binding the
        // material here would replace them.
        if (ctx.filter != Filter::Damage) BindMaterial(m, ctx);
        if (part.triangleCount <= 0) continue;
        // lastVertex is inclusive: vertices 10 to 13 are 4. The start is counted in indices, so
        // triangle 5 begins at index 15.
        gRenderDevice->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(part.firstVertex),
                                            static_cast<uint32_t>(part.lastVertex - part.firstVertex + 1),
                                            static_cast<uint32_t>(part.firstTriangle) * 3,
                                            static_cast<uint32_t>(part.triangleCount));
        gModelTrianglesDrawn += static_cast<uint32_t>(part.triangleCount);
    }
}

// The node, then (unless single) its children and its following siblings. Node links were checked at
// load: no cycles, and the child depth is bounded, so the recursion is too.
void DrawNodeTree(const DrawContext& ctx, int32_t first, const Mat4& parent, bool single) {
    ModelRecord& r = *ctx.model;
    for (int32_t n = first; n >= 0 && n < r.nodeCount; n = single ? -1 : r.nodes[n].nextSibling) {
        ModelNode& node = r.nodes[n];
        bool rotated = false;
        Mat3 rot = Mat3Identity();
        // Poses apply to nodes that carry the file's mark and lie inside the pose table. The other
        // nodes take the swing branch below if swinging is on.
        if (ctx.poses && node.fileValues[3] && n < kNodePoseCount) {
            const NodePose& p = ctx.poses[n];
            // Skips the node and, since the descent is at the end of the loop body, everything
            // below it. Its siblings are still drawn.
            if (p.flags & kPoseHidden) continue;
            const bool active = p.a != 0.0f || p.b != 0.0f || p.c != 0.0f || (p.flags & kPoseSecondForm);
            if (active) {
                rotated = true;
                // For a swinging model the pose acts as a switch: its values are not used, but a
                // pose that is all zero keeps the node at rest.
                if (ctx.swing) {
                    rot = SwingRotation(node, parent);
                } else if (p.flags & kPoseSecondForm) {
                    // In the second form b is not an angle but a stretch of the second axis; 0.5
                    // halves the node along it.
                    rot = EulerRotation(p.a, 0.0f, p.c);
                    for (int j = 0; j < 3; ++j) rot(1, j) *= p.b;
                } else {
                    rot = EulerRotation(p.a, p.b, p.c);
                }
            }
        } else if (ctx.swing && n != 0) {
            // Node 0 stays still, so the model as a whole does not swing.
            rotated = true;
            rot = SwingRotation(node, parent);
        }
        // Ends the branch too: children of a node without parts are not reached by this walk.
        if (node.partCount <= 0) continue;
        Mat4 world;
        if (single)
            world = parent;
        else
            world = rotated ? Mat4Then(Mat4Then(FromMat3(rot), node.localMatrix), parent) : Mat4Then(node.localMatrix, parent);
        // Stored before the children are drawn, and later read by the damage layer of the same
        // DrawModel call.
        if (ctx.storeWorld) node.worldMatrix = world;
        UploadObjectMatrices(world);
        DrawParts(node, ctx);
        if (!single && node.firstChild >= 0) DrawNodeTree(ctx, node.firstChild, world, false);
    }
}

// The damage layer uses each node's stored world matrix and follows the links also below nodes
// without parts.
void DrawDamageTree(const DrawContext& ctx, int32_t first, bool single) {
    ModelRecord& r = *ctx.model;
    for (int32_t n = first; n >= 0 && n < r.nodeCount; n = single ? -1 : r.nodes[n].nextSibling) {
        const ModelNode& node = r.nodes[n];
        // Any pose flag takes the node and its subtree out of the damage layer, not just the
        // hidden one.
        if (ctx.poses && node.fileValues[3] && n < kNodePoseCount && ctx.poses[n].flags != 0) continue;
        if (node.partCount > 0) {
            UploadObjectMatrices(node.worldMatrix);
            DrawParts(node, ctx);
        }
        if (!single && node.firstChild >= 0) DrawDamageTree(ctx, node.firstChild, false);
    }
}

// Passes each colour byte through the gamma table: 0xFF8000 reads entries 255, 128 and 0. The
// fourth value is a filler that BuildMaterialConstants overwrites in the rows where it matters.
void UnpackInto(uint32_t colour, float* out) {
    out[0] = gGammaTable[(colour >> 16) & 255u];
    out[1] = gGammaTable[(colour >> 8) & 255u];
    out[2] = gGammaTable[colour & 255u];
    out[3] = 0.5f;
}

// Draws the parts with the damage flag a second time, blended over the finished model and without
// depth writes. It relies on the index buffer and the vertex stream 0 that DrawModel has bound.
void DrawDamagePass(const DrawContext& base, int32_t node) {
    ModelRecord& r = *base.model;
    Gfx::Device* d = gRenderDevice;
    d->SetStreamSource(1, r.damageBuffer, 0, 4);
    d->SetVertexDeclaration(VertexDeclOf(kDamageDecl));
    d->SetVertexShader(VertexShaderOf(kModelVs));
    d->SetPixelShader(PixelShaderOf(kDamagePs));
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    // The square root makes light damage show early: an amount of 0.25 gives 0.2 + 0.6 * 0.5 =
    // 0.5. From 1 on the level stays at 0.8, and without a dirt texture it is 0.
    const float level = (r.damageAmount > 0.0f && r.dirtTexture) ? 0.2f + 0.6f * std::min(1.0f, std::sqrt(r.damageAmount)) : 0.0f;
    const float c0[4] = {level, level, level, 0.9f};
    const float c7[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    d->SetPixelShaderConstantF(0, c0, 1);
    d->SetPixelShaderConstantF(7, c7, 1);
    d->SetTexture(0, r.scratchTexture);
    d->SetTexture(1, r.dirtTexture);
    DrawContext ctx = base;
    ctx.filter = Filter::Damage;
    DrawDamageTree(ctx, node < 0 ? 0 : node, node >= 0);
    d->SetVertexDeclaration(VertexDeclOf(kModelDecl));
    d->SetStreamSource(1, nullptr, 0, 0);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    // Shader, textures and blending were set past the cache, so what it remembers is no longer
    // true.
    InvalidateCache();
}

// Node n's matrix under its parent's: its own, turned first by its pose when it has one.
Mat4 PosedNodeMatrix(const ModelRecord& r, int32_t n, const Mat4& parent, const NodePose* poses) {
    const ModelNode& node = r.nodes[n];
    if (poses && node.fileValues[3] && n < kNodePoseCount && (poses[n].a != 0.0f || poses[n].b != 0.0f || poses[n].c != 0.0f))
        return Mat4Then(Mat4Then(FromMat3(EulerRotation(poses[n].a, poses[n].b, poses[n].c)), node.localMatrix), parent);
    return Mat4Then(node.localMatrix, parent);
}

// Searches the tree below first for node target, composing the matrices on the way down.
bool FindNodeMatrix(const ModelRecord& r, const Mat4& parent, int32_t first, const NodePose* poses, int32_t target,
                    int32_t depth, Mat4& out) {
    // A path without loops cannot be deeper than the number of nodes. The guard below does the
    // same for the sibling links.
    if (depth > r.nodeCount) return false;  // links that loop
    int32_t guard = 0;
    for (int32_t n = first; n >= 0 && n < r.nodeCount && guard <= r.nodeCount; n = r.nodes[n].nextSibling, ++guard) {
        const Mat4 m = PosedNodeMatrix(r, n, parent, poses);
        // The output is written on success alone; callers up the recursion pass it through
        // untouched.
        if (n == target) {
            out = m;
            return true;
        }
        if (r.nodes[n].firstChild >= 0 && FindNodeMatrix(r, m, r.nodes[n].firstChild, poses, target, depth + 1, out))
            return true;
    }
    return false;
}

// A node's matrix is finished before its children are visited, because it is the parent matrix
// they are built on. Unlike DrawNodeTree it also goes below nodes without parts.
void UpdateNodeTree(ModelRecord* r, const Mat4& parent, int32_t first, const NodePose* poses) {
    for (int32_t n = first; n >= 0 && n < r->nodeCount; n = r->nodes[n].nextSibling) {
        ModelNode& node = r->nodes[n];
        const Mat4 world = PosedNodeMatrix(*r, n, parent, poses);
        node.worldMatrix = world;
        node.worldPosition = {world(3, 0), world(3, 1), world(3, 2)};
        if (node.firstChild >= 0) UpdateNodeTree(r, world, node.firstChild, poses);
    }
}

}  // namespace

uint32_t gModelTrianglesDrawn = 0;

// Applies a first and b second. Points are row vectors with the translation in row 3, which is why
// the operands are swapped for Mat4Multiply.
Mat4 Mat4Then(const Mat4& a, const Mat4& b) {
    Mat4 r;
    Mat4Multiply(b, a, r);
    return r;
}

// Copies the whole matrix, so f must point to 16 floats.
Mat4 Mat4FromFloats(const float* f) {
    Mat4 m;
    std::memcpy(m.m, f, sizeof m.m);
    return m;
}

// The scale acts on the axes but not on t, so a scaled model keeps its place.
Mat4 Mat4FromRotation(const Mat3& rotation, float scale, const Vec3& t) {
    Mat4 r = Mat4Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = rotation(i, j) * scale;
    r(3, 0) = t.x;
    r(3, 1) = t.y;
    r(3, 2) = t.z;
    return r;
}

// Takes the matrix as affine: the last column is ignored and nothing is divided by w.
Vec3 Mat4TransformPoint(const Mat4& m, const float* p) {
    return {p[0] * m(0, 0) + p[1] * m(1, 0) + p[2] * m(2, 0) + m(3, 0), p[0] * m(0, 1) + p[1] * m(1, 1) + p[2] * m(2, 1) + m(3, 1),
            p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2) + m(3, 2)};
}

// The shader constants hold the matrix columns. Three rows are enough for a world matrix, whose
// last column is 0, 0, 0, 1. More than four would read past the matrix and upload nothing.
void UploadTransposedRows(uint32_t start, const Mat4& m, uint32_t rows) {
    if (!gRenderDevice || rows > 4) return;
    Mat4 t;
    Mat4Transpose(m, t);
    gRenderDevice->SetVertexShaderConstantF(start, t.m, rows);
}

// Fills ten constants: rows 0 to 6 are the colours in the order of the array, row 7 the
// highlights, row 8 the falloff and row 9 the reflection. DarkenMaterialConstants and
// ReflectsEnvironment index the block by these rows, so a change of order has to be made there
// too.
void BuildMaterialConstants(const ModelMaterial& m, bool brokenGlass, float opacity, float out[40]) {
    int32_t colours[7] = {m.diffuse, m.ambient, m.specular, m.specular2, m.reflect2, m.xDiffuse, m.xSpecular};
    // Needs both the caller's request and the material's mark. The pane turns white with a dark
    // ambient colour, and its highlight and reflection colours become black.
    if (brokenGlass && (m.glassFlags & kGlassShattered)) {
        colours[0] = 0xFFFFFF;
        colours[1] = 0x404040;
        for (int i = 2; i < 7; ++i) colours[i] = 0;
    }
    for (int i = 0; i < 7; ++i) UnpackInto(static_cast<uint32_t>(colours[i]), out + 4 * i);
    // Tells the body shader that the diffuse and metal colours are a paint's (see SetModelPaint).
    out[27] = (m.flagBits & kMatFlagPainted) ? 1.0f : 0.5f;
    // Replaces the filler of the diffuse row, so it has to follow the loop above. Alpha counts how
    // much shows through: 30 gives 0.7, and with opacity 0.5 the result is 0.35. Opaque materials
    // ignore alpha.
    out[3] = (m.blendClass != kBlendOpaque ? 1.0f - static_cast<float>(m.alpha) * 0.01f : 1.0f) * opacity;
    const float s0 = m.specularValues[0] * 0.01f, s2 = m.specularValues[2] * 0.01f;
    // The cube spreads the low settings finely and the high ones widely: the default 79 gives
    // about 50.3, while 50 in the third value gives 1 + 20 * 0.125 = 3.5.
    out[28] = 1.0f + 100.0f * s0 * s0 * s0;
    out[29] = 1.0f + static_cast<float>(m.specularValues[1]) * 0.01f;
    out[30] = 1.0f + 20.0f * s2 * s2 * s2;
    out[31] = 0.0f;
    out[32] = m.falloff[0] * 0.01f;
    out[33] = 1.0f - m.falloff[0] * 0.01f;
    out[34] = m.falloff[1] * 0.2f;
    out[35] = 0.0f;
    // The first two terms split the strength F and add up to it. The defaults 97, 50, 80 give
    // 0.776, 0.024, 10 and 0.8.
    const float F = m.fresnel[2] * 0.01f, G = m.fresnel[0] * 0.01f;
    out[36] = F * G;
    out[37] = (1.0f - G) * F;
    out[38] = m.fresnel[1] * 0.2f;
    out[39] = F;
}

// Scales diffuse and both specular rows. Ambient, reflection and the alpha in the fourth component
// stay as they were.
void DarkenMaterialConstants(float block[40], float brightness) {
    for (int row : {0, 2, 3})
        for (int k = 0; k < 3; ++k) block[row * 4 + k] *= brightness;
}

// Looks at row 4, the reflect2 colour.
bool ReflectsEnvironment(const float block[40]) { return block[16] != 0.0f || block[17] != 0.0f || block[18] != 0.0f; }

// A blended material without a texture uses the premultiplied mode. An opaque or alpha-tested one
// has to become blended as soon as the model fades, or its opacity would have no effect.
int32_t DrawBlendClass(const ModelMaterial& m, float opacity) {
    int32_t c = m.blendClass;
    if (c == kBlendBlended && m.shaderByte == 0) c = kBlendPremultiplied;
    if (opacity < 1.0f && (c == kBlendOpaque || c == kBlendAlphaTest)) c = kBlendBlended;
    return c;
}

void SetModelBlendState(int32_t c) {
    if (gCache.blendClass == c) return;
    Gfx::Device* d = gRenderDevice;
    // Leaving additive mode gives the shader its fog colour back before the next material draws.
    if (gCache.blendClass == kBlendAdditive && gCache.fogSaved) {
        d->SetPixelShaderConstantF(29, gCache.savedFog, 1);
        gCache.fogSaved = false;
    }
    gCache.blendClass = c;
    const bool blended = c == kBlendBlended || c == kBlendPremultiplied || c == kBlendAdditive;
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, blended ? 1 : 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, c == kBlendAlphaTest ? 1 : 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, blended ? 0 : 1);
    uint32_t src = Gfx::kBlendOne, dst = Gfx::kBlendZero;
    if (c == kBlendBlended) src = Gfx::kBlendSrcAlpha, dst = Gfx::kBlendInvSrcAlpha;
    if (c == kBlendPremultiplied) src = Gfx::kBlendOne, dst = Gfx::kBlendInvSrcAlpha;
    if (c == kBlendAdditive) {
        src = Gfx::kBlendSrcAlpha, dst = Gfx::kBlendOne;
        // Additive parts are drawn with black fog, as a fog colour would be added on top of the
        // picture and brighten it. The old value is read from the device's own copy of the
        // constants.
        std::memcpy(gCache.savedFog, d->pixelConstants() + 29 * 4, sizeof gCache.savedFog);
        gCache.fogSaved = true;
        const float zero[4] = {};
        d->SetPixelShaderConstantF(29, zero, 1);
    }
    d->SetRenderState(Gfx::kRsSrcBlend, src);
    d->SetRenderState(Gfx::kRsDestBlend, dst);
}

namespace {
float gUploadedObjectLevel = -1.0f;  // the level the light constants were last uploaded with
}  // namespace

// Scales the low and high ambient colours for c10 and c11. It also puts the light weight back to
// 1, so a caller that wants another weight has to set it afterwards.
void UploadLightConstants(float level) {
    if (!gRenderDevice) return;
    const LightValues& l = gLightValues;
    const float c[8] = {l.ambObjLow[0] * level,  l.ambObjLow[1] * level,  l.ambObjLow[2] * level,  level,
                        l.ambObjHigh[0] * level, l.ambObjHigh[1] * level, l.ambObjHigh[2] * level, level};
    gRenderDevice->SetPixelShaderConstantF(10, c, 2);
    SetObjectLightWeight(1.0f);
    gUploadedObjectLevel = level;
    gLightConstantsValid = true;
}

void UploadLightConstants() { UploadLightConstants(gLightValues.ambLObj); }

void EnsureLightConstants(float level) {
    // The level is compared exactly, as it is a copied value and not a newly computed one.
    if (!gLightConstantsValid || gUploadedObjectLevel != level) UploadLightConstants(level);
}

// Stays in force for the DrawModel calls that follow until it is set again; 0 ends it.
void SetModelShade(float shade) { gModelShade = std::clamp(shade, 0.0f, 1.0f); }

// Sends the weight together with the current shade in c15, so a change of gDrawShade takes effect
// with the next call of this.
void SetObjectLightWeight(float weight) {
    if (!gRenderDevice) return;
    const float c[4] = {weight, gDrawShade, 0.0f, 0.0f};
    gRenderDevice->SetPixelShaderConstantF(15, c, 1);
}

bool CascadeSphereVisible(const CameraRecord& cam, const Vec3& centre, float radius) {
    // A cascade's side planes pass through its light eye; the window reaches half its extents
    // beyond them, and the depth range takes everything towards the sun.
    const Vec3 d = centre - cam.altEye;
    // With a view width of 200 and a radius of 5, a centre may lie up to 105 outside a side plane
    // and still count as visible.
    const float mx = 0.5f * cam.viewWidth + radius, my = 0.5f * cam.viewHeight + radius;
    return Dot(cam.leftPlane, d) >= -mx && Dot(cam.rightPlane, d) >= -mx && Dot(cam.topPlane, d) >= -my &&
           Dot(cam.bottomPlane, d) >= -my;
}

// Without a camera everything counts as visible. The side and far planes allow for the radius, so
// a model drops out once it is wholly outside; the draw distance is measured to the centre alone.
bool ModelSphereVisible(const Vec3& centre, float radius) {
    if (!gCurrentCamera) return true;
    const CameraRecord& cam = *gCurrentCamera;
    if (cam.shadowPass) return CascadeSphereVisible(cam, centre, radius);
    const Vec3 d = centre - cam.eye;
    const Vec3* planes[4] = {&cam.leftPlane, &cam.rightPlane, &cam.topPlane, &cam.bottomPlane};
    for (const Vec3* p : planes)
        if (Dot(*p, d) < -radius) return false;
    if (kFarPlane - Dot(cam.forward, d) < -radius) return false;
    return Length(d) <= kModelDrawDistance;
}

// Has to run before the models of a pass, after the camera and the view projection are set,
// because it copies both into shader constants.
void BeginModelPass() {
    Gfx::Device* d = gRenderDevice;
    if (!d) return;
    if (gCurrentCamera) {
        const float eye[4] = {gCurrentCamera->eye.x, gCurrentCamera->eye.y, gCurrentCamera->eye.z, 1.0f};
        d->SetVertexShaderConstantF(24, eye, 1);
    }
    UploadTransposedRows(16, Mat4FromFloats(gViewProjectionMatrix), 4);
    const float ones[4] = {1, 1, 1, 1};
    d->SetVertexShaderConstantF(23, ones, 1);
    const float light[4] = {gSunDirection.x, gSunDirection.y, gSunDirection.z, 0.0f};
    d->SetPixelShaderConstantF(16, light, 1);
    UploadLightConstants();
    d->SetVertexDeclaration(VertexDeclOf(kModelDecl));
    d->SetVertexShader(VertexShaderOf(kModelVs));
    d->SetPixelShader(PixelShaderOf(kBodyPsFirst));
    const float unlit[8] = {};
    d->SetPixelShaderConstantF(32, unlit, 2);  // no street lamp until a draw brings its own
    // Together with the comparison below, an alpha-tested texel is kept from alpha 128 of 255
    // upwards.
    d->SetRenderState(Gfx::kRsAlphaRef, 128);
    d->SetRenderState(Gfx::kRsAlphaFunc, Gfx::kCmpGreaterEqual);
    d->SetRenderState(Gfx::kRsZEnable, 1);
    SetSrgbSamplerMask(0x10205);
    for (uint32_t s = 0; s < 3; ++s) {
        d->SetSamplerState(s, Gfx::kSampAddressW, Gfx::kAddressWrap);
        d->SetSamplerState(s, Gfx::kSampMagFilter, Gfx::kFilterLinear);
        d->SetSamplerState(s, Gfx::kSampMinFilter, Gfx::kFilterAnisotropic);
        d->SetSamplerState(s, Gfx::kSampMipFilter, Gfx::kFilterLinear);
        // Seen by materials whose address mode is border: outside the picture, slot 1 reads white
        // and the others read transparent black.
        d->SetSamplerState(s, Gfx::kSampBorderColor, s == 1 ? 0xFFFFFFFFu : 0u);
    }
    // The paint and glass reflect the cube drawn round the followed car; a pass drawing that cube, the
    // map (whose eye is high above the town, far from that cube), a race without it and a race whose
    // player has since turned the cube off reflect the scenario's environment picture instead.
    const bool pictureOnly = gCurrentCamera && (gCurrentCamera->reflectionPass || gCurrentCamera->mapView);
    Gfx::BaseTexture* env = gEnvCrossCube;
    if (!pictureOnly && gEnvCubeReflected && gEnvMapMode != 0 && gCubeTarget) env = gCubeTarget;
    d->SetTexture(kEnvSampler, env);
    d->SetSamplerState(kEnvSampler, Gfx::kSampAddressU, Gfx::kAddressClamp);
    d->SetSamplerState(kEnvSampler, Gfx::kSampAddressV, Gfx::kAddressClamp);
    d->SetSamplerState(kEnvSampler, Gfx::kSampAddressW, Gfx::kAddressClamp);
    d->SetSamplerState(kEnvSampler, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d->SetSamplerState(kEnvSampler, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    d->SetSamplerState(kEnvSampler, Gfx::kSampMipFilter, Gfx::kFilterPoint);
    // The first material of the pass then sets its shader, address modes and blending whatever was
    // bound before.
    InvalidateCache();
    gLightConstantsValid = true;
}

// For use after drawing with other shaders or constants between models. Unlike the internal reset,
// it also has the light constants uploaded again.
void InvalidateModelDrawCache() {
    InvalidateCache();
    gLightConstantsValid = false;
}

// Draws an upright strip beside the position, reaching from width to length along the basis's
// first axis and 40 high, with a moving picture on it. Reflections leave it out.
void DrawFlowQuad(const Mat3& basis, const Vec3& position, float width, float length) {
    Gfx::Device* d = gRenderDevice;
    if (!d || !gCurrentCamera || gCurrentCamera->reflectionPass) return;
    constexpr int32_t kFlowDecl = 23, kFlowVs = 28, kFlowPs = 35;
    constexpr float kHeight = 40.0f;
    struct FlowVertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    const Vec3 side = Mat3Column(basis, 0), up = Mat3Column(basis, 1);
    // The strip gets denser with distance: up to 50 away its alpha is 63, at 400 it is 159 and
    // from 750 on 255.
    const float c = std::clamp((Length(position - gCurrentCamera->eye) - 50.0f) / 700.0f, 0.0f, 1.0f);
    const uint32_t alpha = static_cast<uint32_t>((0.25f + 0.75f * c) * 255.0f);
    const uint32_t colour = (alpha << 24) | 0xFFFFFFu;
    // The picture moves by two repeats per unit of the clock. The jump from 2 back to 0 is a whole
    // number of repeats, so a tiled picture shows no seam.
    const float flow = 2.0f * Frac(ModelClock());
    const Vec3 corners[4] = {position + side * width, position + side * length, position + side * length + up * kHeight,
                             position + side * width + up * kHeight};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    FlowVertex v[4];
    for (int k = 0; k < 4; ++k) v[k] = {corners[k].x, corners[k].y, corners[k].z, colour, uv[k][0], uv[k][1] + flow};
    // The corners are already in world space, hence the identity as world matrix.
    UploadTransposedRows(0, Mat4Identity(), 3);
    UploadTransposedRows(20, Mat4FromFloats(gViewProjectionMatrix), 4);
    const float opaque[4] = {1, 1, 1, 1};
    d->SetVertexShaderConstantF(27, opaque, 1);
    d->SetVertexDeclaration(VertexDeclOf(kFlowDecl));
    d->SetVertexShader(VertexShaderOf(kFlowVs));
    d->SetPixelShader(PixelShaderOf(kFlowPs));
    Gfx::Texture* picture = gStdTextures[kTexZiel];
    d->SetTexture(0, picture ? picture : gWhiteTexture);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    const uint32_t cull = d->GetRenderState(Gfx::kRsCullMode);  // a mirror's pass culls the other way
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    d->DrawPrimitiveUP(Gfx::kPrimTriangleFan, 2, v, sizeof(FlowVertex));
    gModelTrianglesDrawn += 2;
    d->SetRenderState(Gfx::kRsCullMode, cull);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    InvalidateModelDrawCache();
}

void EndModelPass() {
    Gfx::Device* d = gRenderDevice;
    if (!d) return;
    // Comes first, so that fog held back by an additive material is restored before the states are
    // reset.
    InvalidateCache();
    for (uint32_t s = 0; s < 3; ++s) {
        d->SetTexture(s, nullptr);
        d->SetSamplerState(s, Gfx::kSampAddressU, Gfx::kAddressWrap);
        d->SetSamplerState(s, Gfx::kSampAddressV, Gfx::kAddressWrap);
    }
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendOne);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendZero);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetStreamSource(1, nullptr, 0, 0);
    gLightConstantsValid = false;
}

// A negative node draws the whole model, otherwise that single node is drawn with the given
// placement and without its own matrix. The order inside matters: cull, bind the buffers, set lamp
// and shade, draw opaque, then translucent, then damage, and finally undo what the next model must
// not inherit.
void DrawModel(int32_t id, const Mat3& rotation, const Vec3& position, float scale, float morphWeight,
               const ModelTint* tint, const NodePose* poses, int32_t node, int32_t glowList, bool swing, float opacity,
               bool brokenGlass, bool useExtra) {
    Gfx::Device* d = gRenderDevice;
    if (!d || id < 0 || id >= kMaxModels) return;
    // A missing extra model falls back to the normal one.
    ModelRecord* r = (useExtra && gModelExtras[id]) ? gModelExtras[id] : gModels[id];
    if (!r || !r->nodes || node >= r->nodeCount) return;
    // Leaves early when the current pass has nothing to draw. A model with a damage pass stays in
    // the translucent pass even without translucent parts.
    if (gModelPassKind == 1 && r->opaqueParts == 0) return;
    if (gModelPassKind == 2 && r->translucentParts == 0 && !r->damagePass) return;
    if (!ModelSphereVisible(position, r->radius * scale)) return;
    const bool reflection = gCurrentCamera && gCurrentCamera->reflectionPass;
    // The driver's arms show in the cockpit view only, never in a mirror.
    const bool arms = r->steeringArms != 0;
    if (arms && reflection) return;
    // Queued once for a whole model or its node 0, so drawing further nodes singly does not repeat
    // the glows.
    if (node <= 0 && !reflection) DrawModelBlinking(id, rotation, position, scale, glowList);

    d->SetIndices(r->indexBuffer);
    d->SetStreamSource(0, r->vertexBuffer, 0, kMoxVertexSize);
    const bool morph = r->morphsPresent && !reflection;
    if (morph) {
        // The sign selects the shape to morph to and the size says how far: -0.3 uses buffer 0
        // with weight 0.3.
        d->SetStreamSource(2, r->morphBuffers[morphWeight >= 0.0f ? 1 : 0], 0, kMorphVertexSize);
        d->SetVertexDeclaration(VertexDeclOf(kMorphDecl));
        d->SetVertexShader(VertexShaderOf(kMorphVs));
        const float w = std::fabs(morphWeight);
        const float c26[4] = {w, w, w, w};
        d->SetVertexShaderConstantF(26, c26, 1);
    } else if (arms) {
        // The arms turn with the wheel by the weight's angle, fully at the wheel and not at all at the
        // shoulders (the model's smallest z); c27 to c29 are the shader's sine and cosine terms.
        d->SetVertexDeclaration(VertexDeclOf(kModelDecl));
        d->SetVertexShader(VertexShaderOf(kSteeringArmsVs));
        const float minZ = r->boundsMin.z;
        // The inverse of the reach towards the shoulders, so the smallest z maps to -1: a minimum
        // of -0.5 gives 2. A model that does not reach below zero gets 0, which avoids a division
        // by zero.
        const float c26to29[16] = {minZ < 0.0f ? -1.0f / minZ : 0.0f, morphWeight, 0.0f, 0.0f,
                                   6.2745099f, -40.993465f, 76.967323f, -53.542484f,
                                   1.0f, -19.555555f, 60.444443f, -56.888889f,
                                   0.5f, 0.15915494f, 3.1415927f, 1.0f};
        d->SetVertexShaderConstantF(26, c26to29, 4);
        d->SetTexture(2, gWhiteTexture);
        InvalidateCache();
    } else {
        d->SetVertexDeclaration(VertexDeclOf(kModelDecl));
        d->SetVertexShader(VertexShaderOf(reflection ? kReflectionVs : kModelVs));
    }

    const Mat4 root = Mat4FromRotation(rotation, scale, position);
    // The tint is the light of the nearest street lamp: its colour (c32, linear) and the direction
    // towards it scaled by its strength (c33). No tint, or a black one, lights nothing. (The fog
    // colour in c29 stays: a lit model fogs like every other.)
    float lampConst[8] = {};
    // The top byte of the colour is masked out, so black with any alpha counts as no lamp.
    if (tint && (tint->colour & 0xFFFFFFu) != 0) {
        UnpackColorLinear(tint->colour, lampConst);
        lampConst[3] = 1.0f;
        for (int i = 0; i < 3; ++i) lampConst[4 + i] = tint->values[i];
    }
    const bool lampLit = lampConst[3] != 0.0f;
    if (lampLit) d->SetPixelShaderConstantF(32, lampConst, 2);
    // A car body (the models with a damage layer) keeps the paint shading the car code gives it.
    const bool carBody = r->hasDamageLayer != 0;
    // A mirror's picture has no sun term to take away.
    const bool shaded = gModelShade > 0.0f && !reflection;
    // Set before the light weight call below, which is what carries the shade to the shader.
    if (shaded) gDrawShade = gModelShade;
    if (carBody || shaded) SetObjectLightWeight(carBody ? 0.0f : 1.0f);

    DrawContext ctx{r, poses, swing, opacity, brokenGlass, reflection, r->hasDamageLayer && r->scratchTexture && gModelPassKind != 1,
                    Filter::Opaque};
    const int32_t first = node < 0 ? 0 : node;
    const bool single = node >= 0;
    if (!reflection) {
        // Opaque parts go first, so their depth is in place when the translucent ones are blended
        // over them.
        if (r->opaqueParts > 0 && gModelPassKind != 2) DrawNodeTree(ctx, first, root, single);
        // Also runs for a damage pass without translucent parts; the walk then draws nothing but
        // can still refresh the stored node matrices.
        if ((r->translucentParts > 0 || r->damagePass) && gModelPassKind != 1) {
            ctx.filter = Filter::Translucent;
            DrawNodeTree(ctx, first, root, single);
        }
    } else if (r->opaqueParts > 0) {
        DrawNodeTree(ctx, first, root, single);
    }
    // The next model or a later damage pass expects the plain declaration and shader, so the
    // special ones do not outlast this call.
    if (morph) {
        d->SetStreamSource(2, nullptr, 0, 0);
        d->SetVertexDeclaration(VertexDeclOf(kModelDecl));
        d->SetVertexShader(VertexShaderOf(kModelVs));
    } else if (arms) {
        d->SetVertexShader(VertexShaderOf(kModelVs));
    }
    d->SetStreamSource(1, nullptr, 0, 0);
    // The lamp lights this model only: the next draw of a model shader (scenery, debris) sees none.
    const float unlit[8] = {};
    if (lampLit) d->SetPixelShaderConstantF(32, unlit, 2);
    if (carBody) SetObjectLightWeight(1.0f);
    // The layer is needed when the model asks for it or when there is dirt to show. It comes last,
    // as it is blended over the finished body.
    if (!reflection && r->damageBuffer && gModelPassKind != 1 && (r->damagePass || (r->dirtTexture && r->damageAmount > 0.0f)))
        DrawDamagePass(ctx, node);
    if (shaded) {
        // Cleared before the call below, which would otherwise upload the old shade once more.
        gDrawShade = 0.0f;
        SetObjectLightWeight(1.0f);
    }
}

// Draws the whole model without morph, lamp, poses or glows. A negative id is accepted and draws
// nothing.
void DrawModelAt(int32_t model, const Mat3& rotation, const Vec3& position, float scale, float opacity) {
    if (model < 0) return;
    DrawModel(model, rotation, position, scale, 0.0f, nullptr, nullptr, -1, -1, false, opacity, false, false);
}

void DrawModelDarkened(int32_t model, const Mat3& rotation, const Vec3& position, float scale, float brightness,
                       int32_t glowList) {
    // The brightness goes through a global that BindMaterial reads, and it is set back to 1 at
    // once so that other models keep their full colours.
    gModelBrightness = std::clamp(brightness, 0.0f, 1.0f);
    DrawModel(model, rotation, position, scale, 0.0f, nullptr, nullptr, -1, glowList, false, 1.0f, false, false);
    gModelBrightness = 1.0f;
}

void DrawModelBlinking(int32_t id, const Mat3& rotation, const Vec3& position, float scale, int32_t glowList) {
    // Left out in the translucent pass, otherwise a model drawn in both passes would queue its
    // glows twice.
    if (id < 0 || id >= kMaxModels || glowList < 1 || gModelPassKind == 2) return;
    const ModelRecord* r = gModels[id];
    if (!r || !r->points || r->pointCount <= 0) return;
    const float t = ModelClock();
    // Shifts the blinking by place, so equal models do not flash together: coordinates that add up
    // to 250 give 0.5.
    const float phase = Frac((position.x + position.y + position.z) * 0.01f);
    for (int32_t i = 0; i < r->pointCount; ++i) {
        const ModelPoint& p = r->points[i];
        if (p.flags & kPointHidden) continue;
        Vec3 facing{p.matrix(2, 0), p.matrix(2, 1), p.matrix(2, 2)};
        bool lit = false;
        switch (p.type) {
            case 7: lit = true; break;
            // Lit for the part of each clock unit given by values[2], so 0.25 means a quarter.
            // values[1] delays the start.
            case 8: lit = Frac(t - p.values[1] - phase) - p.values[2] < 0.0f; break;
            case 9: {
                lit = true;
                // A turning light: values[1] is its starting angle in degrees, and 12.56636 is two
                // full turns per unit of the clock. The beam sweeps the plane of the point's first
                // and third axes.
                const float a = p.values[1] * 0.01745328f - t * 12.56636f;
                const Vec3 first{p.matrix(0, 0), p.matrix(0, 1), p.matrix(0, 2)};
                facing = first * std::cos(a) + facing * std::sin(a);
                break;
            }
            default: break;
        }
        if (!lit || !gQueueLightGlow) continue;
        const Vec3 at = Mat3TransposeMulVec(rotation, p.position) * scale + position;
        // The size takes the model's scale like the position does; the direction is just turned.
        gQueueLightGlow(at, Mat3TransposeMulVec(rotation, facing), p.values[0] * scale, p.colour, glowList);
    }
}

// Here root is the matrix of the node's parent, not of the node. The siblings that follow the node
// and all their children are updated as well.
void UpdateNodeMatrices(ModelRecord* model, const Mat4& root, int32_t node, const NodePose* poses) {
    if (!model || !model->nodes || node < 0 || node >= model->nodeCount) return;
    UpdateNodeTree(model, root, node, poses);
}

// Gives the nodes world matrices for this placement without drawing, starting at node 0. The
// result is stored in the shared model record, so it holds until the same model is posed or drawn
// elsewhere.
void UpdateModelPose(const Mat3& rotation, int32_t model, float scale, const Vec3& position, const NodePose* poses,
                     bool useExtra) {
    if (model < 0 || model >= kMaxModels) return;
    ModelRecord* r = (useExtra && gModelExtras[model]) ? gModelExtras[model] : gModels[model];
    if (!r) return;
    const Mat4 root = Mat4FromRotation(rotation, scale, position);
    UpdateNodeMatrices(r, root, 0, poses);
}

bool ModelNodeMatrix(int32_t model, int32_t node, const NodePose* poses, Mat4& out) {
    const ModelRecord* r = GetModel(model);
    if (!r || !r->nodes || node < 0 || node >= r->nodeCount) return false;
    // Starts from the identity, so the result is in model space and the caller applies the
    // placement. Nothing in the model is changed, and out is left alone on failure.
    return FindNodeMatrix(*r, Mat4Identity(), 0, poses, node, 0, out);
}

const ModelNode* GetModelNode(int32_t model, int32_t node) {
    const ModelRecord* r = GetModel(model);
    if (!r || !r->nodes || node < 0 || node >= r->nodeCount) return nullptr;
    // Points into the model's own table, so it must not be kept beyond the life of the model.
    return &r->nodes[node];
}
