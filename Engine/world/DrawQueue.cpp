/*
 * Holds the frame's model instances until they are drawn, prepares the matrices and shader
 * constants of a view, and touches a scene's textures and vertex buffers ahead of use. Queueing
 * copies an instance into the fixed array with its distance from the current camera, so that
 * camera must be set first; DrawModelQueue sorts, draws and empties the array. SetupViewMatrices
 * leaves its two products in globals and most other values in shader registers. Preloading draws
 * one small triangle per resource. A static object at the end hands the preload and some
 * neighbouring functions to the renderer as hooks.
 */
#include "world/DrawQueue.h"

#include "world/scenario/LightParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "core/Random.h"
#include "physics/RigidBody.h"
#include "world/ModelStore.h"
#include "world/RotorTexture.h"
#include "render/SceneServices.h"
#include "world/SkyDome.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/Trees.h"

DrawQueueEntry gDrawQueue[kDrawQueueSize] = {};
int32_t gDrawQueueCount = 0;
// Both stay the identity until SetupViewMatrices first runs.
float gViewProjectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float gSkyViewProjectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Rows of the shader tables that touch each kind of vertex buffer once: the plain transforms of the
// ground, the models and the tree leaves with the declarations of their vertices (the shadow mesh's
// 16-byte vertices are read for their position alone).
constexpr int32_t kModelPreloadVs = 4, kTerrainPreloadVs = 11, kLeafPreloadVs = 17;
constexpr int32_t kTerrainPreloadDecl = 3, kShadowMeshPreloadDecl = 25, kModelPreloadDecl = 7, kTrunkPreloadDecl = 8,
                  kLeafPreloadDecl = 17;

// Applies a first, then b, as row vectors need. The product is built in a local, so out may be the
// same array as a or b.
void Multiply(const float* a, const float* b, float* out) {
    const Mat4 r = Mat4Then(Mat4FromFloats(a), Mat4FromFloats(b));
    std::memcpy(out, r.m, sizeof r.m);
}

}  // namespace

int32_t QueueWheelDraw(const BodyWheel& w, int32_t model, bool mirrored, const ModelTint* tint) {
    Mat3 m = w.worldMatrix;
    // Negating the first and third rows is a half turn about the model's y axis. Unlike a true
    // mirror, which negates one row, it keeps the triangles' winding, so culling still works.
    if (mirrored)
        for (int c = 0; c < 3; ++c) {
            m(0, c) = -m(0, c);
            m(2, c) = -m(2, c);
        }
    // Physics positions are a tenth of the drawing's units: 12.5 becomes 125.
    const Vec3 p = w.worldPosition * 10.0f;
    return QueueModelDraw(m, model, tint, p.x, p.y, p.z, 1.0f, 0.0f, nullptr, -1, -1, 0);
}

// The tint is copied, but nodeOffsets is kept as a pointer and must stay valid until the queue is
// drawn. The returned index holds only until DrawModelQueue resets the count. A refused entry
// leaves the queue unchanged.
int32_t QueueModelDraw(const Mat3& rotation, int32_t model, const ModelTint* tint, float x, float y, float z, float scale,
                       float morphWeight, const NodePose* nodeOffsets, int32_t node, int16_t kind, uint8_t flag,
                       float shade) {
    if (gDrawQueueCount >= kDrawQueueSize || model < 0 || model >= kMaxModels || !gModels[model]) return -1;
    DrawQueueEntry& e = gDrawQueue[gDrawQueueCount];
    e.position = {x, y, z};
    e.scale = scale;
    e.morphWeight = morphWeight;
    e.model = model;
    e.node = node;
    e.rotation = rotation;
    e.tint = tint ? *tint : ModelTint{};
    e.nodeOffsets = nodeOffsets;
    e.kind = kind;
    e.flag = flag;
    e.shade = std::clamp(shade, 0.0f, 1.0f);
    // Without a current camera each distance is 0, and the stable sort then keeps the order of
    // queueing.
    float distance = 0.0f;
    if (gCurrentCamera) distance = Length(e.position - gCurrentCamera->eye);
    // The limit keeps the conversion within int range; anything farther, or NaN, gets the largest
    // key and is drawn first.
    e.sortDistance = distance < 2.0e9f ? static_cast<int32_t>(distance) : INT32_MAX;
    return gDrawQueueCount++;
}

void DrawQueuedModel(const DrawQueueEntry& e, bool withLights) {
    // Only kinds from 3 up get the glow list, and only with lights on; -1 stands for none.
    const int32_t glowList = (withLights && e.kind > 2) ? 3 : -1;
    // The shade is state shared by later model draws, so it is set for this entry and put back to
    // 0 after it. Otherwise the next model drawn without a shade of its own would keep this one's.
    SetModelShade(e.shade);
    DrawModel(e.model, e.rotation, e.position, e.scale, e.morphWeight, &e.tint, e.nodeOffsets, e.node, glowList, false,
              1.0f, e.flag != 0 || e.node >= 0, e.kind == kQueueKindExtraModel);
    SetModelShade(0.0f);
}

void DrawModelQueue(bool withLights) {
    // Indices are sorted instead of the much larger entries, so the indices QueueModelDraw
    // returned still match their slots while drawing.
    int32_t order[kDrawQueueSize];
    const int32_t n = std::clamp(gDrawQueueCount, 0, kDrawQueueSize);
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order, order + n, [](int32_t a, int32_t b) { return gDrawQueue[a].sortDistance > gDrawQueue[b].sortDistance; });
    BeginModelPass();
    // The whole queue goes through pass 1 before any entry starts pass 2, far to near in both. The
    // kind is passed in a global, which returns to 0 for draws outside the queue.
    for (int32_t pass = 1; pass <= 2; ++pass) {
        gModelPassKind = pass;
        for (int32_t i = 0; i < n; ++i) DrawQueuedModel(gDrawQueue[order[i]], withLights);
    }
    EndModelPass();
    gModelPassKind = 0;
    gDrawQueueCount = 0;
}

// Call this once per view, after gProjectionMatrix has been set for it: the projection is only
// read here. The view matrix must be filled first, since both products are built from it.
void SetupViewMatrices(CameraRecord& camera) {
    SetViewMatrixFromCamera(camera);
    Multiply(gViewMatrix, gProjectionMatrix, gViewProjectionMatrix);
    float view[16];
    std::memcpy(view, gViewMatrix, sizeof view);
    // With row vectors the translation sits in elements 12 to 14. Clearing it leaves the rotation
    // alone, so the sky turns with the camera but never comes nearer.
    view[12] = view[13] = view[14] = 0.0f;
    Multiply(view, gProjectionMatrix, gSkyViewProjectionMatrix);
    Gfx::Device* d = gRenderDevice;
    // Without a device the matrices above are still valid; only the uploads are skipped.
    if (!d) return;
    // The device's world transform stands for the renderer's current world matrix.
    UploadTransposedRows(20, Mat4Then(Mat4FromFloats(d->transform(Gfx::kTransformWorld)), Mat4FromFloats(gViewProjectionMatrix)), 4);
    d->SetTransform(Gfx::kTransformProjection, gProjectionMatrix);
    d->SetTransform(Gfx::kTransformView, gViewMatrix);
    const float eye[4] = {camera.eye.x, camera.eye.y, camera.eye.z, 0.0f};
    // The combined matrix fills registers 20 to 23, and the eye follows in 24.
    d->SetVertexShaderConstantF(24, eye, 1);
    // Sun, sky and the post-processing values come from the light parameters.
    SetLightParamConstants();
    float amb[4];
    UnpackColorLinear(gSkyColours.ambCol, amb);
    amb[3] = 0.0f;
    d->SetPixelShaderConstantF(19, amb, 1);
    // The scenario's ambient light at its level ("AmbLevel"), for the ground's shaders.
    const float level = gLightValues.ambLevel * 0.8f;
    // The colour is already multiplied by the level, which also travels in w. An ambLevel of 0.5
    // gives a level of 0.4, so a channel of 0.5 arrives as 0.2.
    const float ambLevel[4] = {amb[0] * level, amb[1] * level, amb[2] * level, level};
    d->SetVertexShaderConstantF(37, ambLevel, 1);
    const float w = static_cast<float>(camera.viewport.width), h = static_cast<float>(camera.viewport.height);
    // Pixel size first, then the size in pixels: a width of 1280 gives 1 / 1280 in x and 1280 in
    // z. An empty viewport yields 0 instead of a division by zero.
    const float c28[4] = {w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f, w, h};
    d->SetPixelShaderConstantF(28, c28, 1);
}

// A draw call that samples the texture makes the driver bring it in now, not in the middle of a
// later frame. Shaders, stage states and blending are left changed, so later drawing must set its
// own.
void PreloadTexture(Gfx::BaseTexture* texture) {
    Gfx::Device* d = gRenderDevice;
    if (!d || !texture) return;
    struct ScreenVertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    };
    // The fixed vertex format expects position with rhw (16 bytes), two colours (8) and one
    // texture coordinate pair (8) in this order, without padding.
    static_assert(sizeof(ScreenVertex) == 32);
    const ScreenVertex tri[3] = {{10, 10, 0, 1, 0xFF808080u, 0x40404040u, 0, 0},
                                 {100, 10, 0, 1, 0xFF808080u, 0x40404040u, 1, 0},
                                 {10, 100, 0, 1, 0xFF808080u, 0x40404040u, 0, 1}};
    // Without shaders the fixed pipeline runs, and it takes already transformed screen
    // coordinates.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(Gfx::kFvfXyzRhw | Gfx::kFvfDiffuse | Gfx::kFvfSpecular | Gfx::kFvfTex1);
    d->SetTexture(0, texture);
    d->SetTextureStageState(0, Gfx::kTssColorOp, Gfx::kTopSelectArg1);
    d->SetTextureStageState(0, Gfx::kTssColorArg1, Gfx::kTaTexture);
    d->SetTextureStageState(0, Gfx::kTssAlphaOp, Gfx::kTopSelectArg1);
    d->SetTextureStageState(0, Gfx::kTssAlphaArg1, Gfx::kTaDiffuse);
    d->SetTextureStageState(1, Gfx::kTssColorOp, Gfx::kTopDisable);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->DrawPrimitiveUP(Gfx::kPrimTriangleList, 1, tri, sizeof(ScreenVertex));
    d->SetTexture(0, nullptr);
}

void PreloadVertexBuffer(Gfx::VertexBuffer* buffer, uint32_t stride, Gfx::VertexShader* shader) {
    Gfx::Device* d = gRenderDevice;
    // One triangle needs three vertices, so a shorter buffer is skipped instead of being read past
    // its end.
    if (!d || !buffer || stride == 0 || buffer->size() < 3 * stride) return;
    // The vertex declaration is not set here: the caller must have set one that fits the stride
    // and the shader.
    d->SetStreamSource(0, buffer, 0, stride);
    d->SetVertexShader(shader);
    UploadTransposedRows(0, Mat4FromFloats(gProjectionMatrix), 4);
    const float c4[4] = {2.0f, 1.0f, 0.0f, 0.5f};
    d->SetVertexShaderConstantF(4, c4, 1);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, gWhiteTexture);
    d->SetTextureStageState(0, Gfx::kTssColorOp, Gfx::kTopSelectArg1);
    d->SetTextureStageState(0, Gfx::kTssColorArg1, Gfx::kTaDiffuse);
    d->SetTextureStageState(1, Gfx::kTssColorOp, Gfx::kTopDisable);
    d->DrawPrimitive(Gfx::kPrimTriangleList, 0, 1);
    d->SetStreamSource(0, nullptr, 0, 0);
}

void PreloadSceneResources() {
    Gfx::Device* d = gRenderDevice;
    if (!d) return;
    // Drawing needs an open scene, so this comes before the first preload triangle.
    BeginSceneOnce();
    if (gCurrentCamera) SetupViewMatrices(*gCurrentCamera);
    // The pictures: the scenario's, the merged small objects', every loaded model's, the trees' and the
    // renderer's first standard ones.
    if (gScenarioTextures)
        for (int32_t i = 0; i < gNumScenarioTextures; ++i) PreloadTexture(gScenarioTextures[i]);
    if (gMergedObjects)
        for (int32_t i = 0; i < gNumObjectPlacements; ++i) PreloadTexture(gMergedObjects[i].texture);
    for (int32_t i = 0; i < gNumModels; ++i)
        for (ModelRecord* r : {gModels[i], gModelExtras[i]}) {
            if (!r) continue;
            for (int32_t m = 0; m < r->materialCount; ++m)
                for (Gfx::Texture* t : r->materials[m].textures) PreloadTexture(t);
        }
    for (Gfx::Texture* t : gTreeTextures) PreloadTexture(t);
    PreloadTexture(gSkyCloudTexture);
    // The second limit keeps the loop inside the table should it ever hold fewer than seven
    // textures.
    for (int32_t i = 0; i < 7 && i < kStdTextureCount; ++i) PreloadTexture(gStdTextures[i]);

    // The vertex buffers: the ground's and the shadow mesh's, the models', the tree trunks' and leaves'.
    d->SetVertexDeclaration(VertexDeclOf(kTerrainPreloadDecl));
    for (Gfx::VertexBuffer* b : gTerrainVertexBuffers)
        PreloadVertexBuffer(b, kTerrainVertexSize, VertexShaderOf(kTerrainPreloadVs));
    // The shadow mesh keeps the ground's shader but needs its own declaration, because its
    // vertices have another size and layout.
    d->SetVertexDeclaration(VertexDeclOf(kShadowMeshPreloadDecl));
    for (Gfx::VertexBuffer* b : gShadowMesh.vertexBuffers)
        PreloadVertexBuffer(b, kShadowMeshVertexSize, VertexShaderOf(kTerrainPreloadVs));
    d->SetVertexDeclaration(VertexDeclOf(kModelPreloadDecl));
    for (int32_t i = 0; i < gNumModels; ++i)
        if (gModels[i]) PreloadVertexBuffer(gModels[i]->vertexBuffer, kMoxVertexSize, VertexShaderOf(kModelPreloadVs));
    // Trunks likewise share the models' shader and differ in declaration and stride.
    d->SetVertexDeclaration(VertexDeclOf(kTrunkPreloadDecl));
    PreloadVertexBuffer(gTreeTrunkVB, kTreeVertexSize, VertexShaderOf(kModelPreloadVs));
    d->SetVertexDeclaration(VertexDeclOf(kLeafPreloadDecl));
    PreloadVertexBuffer(gTreeLeafVB, kTreeLeafVertexSize, VertexShaderOf(kLeafPreloadVs));

    // The HUD elements of every camera record clear their targets, which uploads their own pictures.
    if (gClearHudTargetsHook) gClearHudTargetsHook();
    d->SetRenderState(Gfx::kRsPointSpriteEnable, 1);
    d->SetRenderState(Gfx::kRsPointScaleEnable, 1);
    d->SetRenderState(Gfx::kRsPointSpriteEnable, 0);
}

// May stay null; the preload then skips the call.
void (*gClearHudTargetsHook)() = nullptr;

namespace {

// The renderer reaches the scene's upload and light values through its hooks (render/SceneServices.h).
struct RendererSceneHooks {
    RendererSceneHooks() {
        gSceneHooks.preloadResources = PreloadSceneResources;
        gSceneHooks.releaseSceneTargets = RestoreRotorTextures;
        gSceneHooks.recreateSceneTargets = CreateRotorTarget;
        gSceneHooks.replaceMaterialTexture = ReplaceMaterialTexture;
        // Read at each call, so the renderer sees the values of the light parameters then in
        // force, not those at start-up.
        gSceneHooks.colourBlend = [] { return gLightValues.colBlend; };
    }
};
// Its constructor does the work during static initialisation. No code names the object, yet
// without it these hooks would not be installed.
[[maybe_unused]] const RendererSceneHooks kRendererSceneHooks;

}  // namespace
