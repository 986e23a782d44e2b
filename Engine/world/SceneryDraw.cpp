#include "world/SceneryDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/GameOptions.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/AnimMaterials.h"
#include "world/ScenarioMesh.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "render/SceneServices.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/RaceClock.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/Trees.h"
#include "world/scenario/TrxObjects.h"

namespace {

// Terrain list: one entry per chunk of the visible cells; the key orders chunks as the chunk table
// does, the alpha-blended classes last.
constexpr int32_t kBlendedClassKey = 1 << 30;  // above every (cell, chunk) value
constexpr int32_t kMaxTerrainEntries = 65536;
SortPairInt gTerrainList[kMaxTerrainEntries];
int32_t gTerrainCount = 0;
constexpr int32_t kChunkShift = 18;  // value = visible-cell entry x 2^18 + chunk

constexpr int32_t kTerrainDecl = 3;
constexpr int32_t kTerrainVs = 9;
constexpr int32_t kShadowVs = 11, kShadowAlphaVs = 12;
constexpr int32_t kShadowMeshDecl = 5;  // position and one float: the mesh's 16-byte vertex
constexpr int32_t kShadowPs = 30, kShadowAlphaPs = 31;
constexpr int32_t kWaterClass = 20;

struct ClassLook {
    uint8_t blend;  // 0 opaque, 1 alpha test, 2 water, 3 alpha blend without depth writes, 255 not drawn
    uint8_t layers;
    int8_t pixelShader;
    bool shaderValues;
};
ClassLook LookOfClass(int32_t cls) {
    switch (cls) {
        case 0: return {0, 127, 5, true};
        case 1: case 2: case 3: case 4: return {0, 3, 9, false};
        case 5: case 7: case 9: case 10: case 12: return {0, 15, 7, true};
        case 6: case 8: case 11: return {0, 51, 8, false};
        case 13: case 14: case 15: case 16: case 17: return {0, 63, 5, true};
        case 18: case 19: return {1, 15, 13, true};
        case 20: return {2, 1, 9, false};
        case 21: case 22: case 23: case 24: return {3, 5, 14, true};
        default: return {255, 0, -1, false};
    }
}

// The animated material whose texture matrices move a terrain material's coordinates: the material's
// h value names one of the 16 (0, whose matrices are never written, leaves them as stored); -1 for a
// value out of range.
int32_t AnimMaterialOf(const TerrainMaterial& m) {
    return m.carriedH >= 0 && m.carriedH < kAnimMaterialCount ? m.carriedH : -1;
}

void SetTerrainTextureMatrices(Gfx::Device& d, int32_t anim) {
    static constexpr float kIdentity[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
    const AnimMaterial* a = anim >= 0 ? &gAnimMaterials[anim] : nullptr;
    d.SetVertexShaderConstantF(39, a ? &a->matrixA[0][0] : &kIdentity[0][0], 2);
    d.SetVertexShaderConstantF(41, a ? &a->matrixB[0][0] : &kIdentity[0][0], 2);
}

bool MaterialOf(int32_t chunk, const TerrainMaterial*& m) {
    if (chunk < 0 || chunk >= gNumQuadChunks) return false;
    const int32_t mi = gQuadChunks[chunk].material;
    if (mi < 0 || mi >= gNumTerrainMaterials) return false;
    m = &gTerrainMaterials[mi];
    return true;
}

bool CastsNoShadow(const TerrainMaterial& m) {
    if (m.value > kMaterialShadowlessLast) return true;
    if (gShadowMesh.cells && m.value < kMaterialShadowlessFirst) return true;
    const int32_t slot = m.textures[0];
    if (slot >= 0 && slot < kSurfaceSlots) {
        const int32_t s = gSurfaceOfMaterial[slot];
        if (s >= 0 && s < gNumSurfaceTypes && gSurfaceTypes[s].noShadow != 0) return true;
    }
    return false;
}

Gfx::Texture* ScenarioTexture(int32_t slot) {
    return slot >= 0 && slot < gNumScenarioTextures && gScenarioTextures ? gScenarioTextures[slot] : nullptr;
}

float ObjectDistance(const WorldPass& p, const Vec3& pos) { return Length(pos - p.drawEye); }

const ObjectType* TypeOf(int32_t t) { return t >= 0 && t < gNumObjectTypes && gObjectTypes ? &gObjectTypes[t] : nullptr; }

// The skip rules every listed object passes.
bool TypeSkips(const WorldPass& p, const ObjectType& type, float scale, float distance, bool allowNoModel) {
    // A tree's or .trx object's model field indexes its own table, not the model table.
    const bool modelSlot = type.kind != kObjectKindTree && type.kind != kObjectKindTrx;
    if (modelSlot && type.model >= 0 && type.model == gDirectionArrowType && gHudMode != 2) return true;
    if (p.mapView && type.size * scale < (gCurrentCamera->eye.y - gWorldMinCoord) * 0.01f) return true;
    if (type.model < 0 && !allowNoModel) return true;
    const float view = p.shadowPass ? type.viewDist2 : type.viewDist1;
    if (distance > view * scale) return true;
    if (type.kind == kObjectKindFixedView && distance > (type.kickMode < 0 ? 700.0f : 1200.0f)) return true;
    if (p.reflectionPass && distance > 1000.0f) return true;
    return false;
}

// The collected .trx instances: key (level, slot, distance) and placement.
constexpr int32_t kMaxTrxInstances = 4096;
SortPairInt gTrxCollected[kMaxTrxInstances];
int32_t gTrxCount = 0;

bool gMergedStateSet = false;

// Merged small objects: declaration, world-rows vertex shader and textured body pixel shader.
constexpr int32_t kMergedDecl = 15, kMergedVs = 7, kMergedPs = 54;
constexpr float kTouchHold = 30.0f, kTouchExtend = 5.0f, kFadeRate = 4.0f;

// A small object goes away when a car drives into it and comes back once no car has touched it for
// half a minute: its opacity, 0 while it is gone.
float SmallObjectOpacity(int32_t index) {
    const CameraRecord* cam = gCurrentCamera;
    ObjectPlacement& o = gObjectPlacements[index];
    float& touch = o.reserved;  // the touch time, -1 untouched
    const bool replay = gRaceMode == 1;
    const SceneryCarHooks& cars = gSceneryCarHooks;
    if (cam->followedCar >= 0 && cars.isCar && cars.isCar(cam->followedCar) && !replay &&
        (touch < 0.0f || touch < gGameTime - kTouchHold)) {
        const bool touched = cars.carTouches && cars.carTouches(o.position);
        if (touched) touch = touch < 0.0f ? gGameTime : touch + kTouchExtend;
        else touch = -1.0f;
    }
    const float clock = replay ? gReplayTime : gGameTime;
    return touch < 0.0f || touch > clock ? 1.0f : 1.0f - (clock - touch) * kFadeRate;
}

// A merged small object, darkening away while it goes. True when drawn; its drawing state then stays
// set for the next one.
bool DrawMergedObject(int32_t index, bool stateSet) {
    Gfx::Device* d = gRenderDevice;
    const CameraRecord* cam = gCurrentCamera;
    if (!d || !cam || cam->shadowPass || !gMergedObjects || !gMergedObjectVertices || !gMergedObjectIndices) return false;
    if (index < 0 || index >= gNumObjectPlacements) return false;
    const MergedObjectRecord& rec = gMergedObjects[index];
    if (rec.firstTriangle < 0 || rec.triangleCount <= 0) return false;
    const ObjectPlacement& o = gObjectPlacements[index];
    const float opacity = SmallObjectOpacity(index);
    if (opacity <= 0.0f) return false;
    if (!stateSet) {
        d->SetVertexDeclaration(VertexDeclOf(kMergedDecl));
        d->SetVertexShader(VertexShaderOf(kMergedVs));
        d->SetStreamSource(0, gMergedObjectVertices, 0, kMergedVertexSize);
        d->SetIndices(gMergedObjectIndices);
        d->SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
        d->SetRenderState(Gfx::kRsAlphaRef, 128);
        d->SetRenderState(Gfx::kRsAlphaFunc, Gfx::kCmpGreaterEqual);
        d->SetTexture(1, gSlot1Texture);
        d->SetTexture(2, gWhiteTexture);
        EnsureLightConstants(gLightValues.ambLObj);
    }
    ModelMaterial m{};
    InitModelMaterial(m, 0, "");
    m.diffuse = m.ambient = 0xFFFFFF;
    m.specular = 0x303030;
    m.blendClass = kBlendAlphaTest;
    float block[40];
    BuildMaterialConstants(m, false, 1.0f, block);
    DarkenMaterialConstants(block, opacity);
    block[31] = 1.0f;  // their ambient light and opaque flag are in the vertex colour
    if (!stateSet) d->SetPixelShader(PixelShaderOf(kMergedPs, ReflectsEnvironment(block)));
    d->SetPixelShaderConstantF(0, block, 10);
    SetModelBlendState(m.blendClass);
    d->SetTexture(0, rec.texture ? rec.texture : gWhiteTexture);
    // The vertices are the object's own, scaled: its world rows only move them to its place.
    UploadTransposedRows(0, Mat4FromRotation(Mat3Identity(), 1.0f, o.position), 3);
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(rec.firstVertex),
                            static_cast<uint32_t>(rec.vertexCount), static_cast<uint32_t>(rec.firstTriangle) * 3,
                            static_cast<uint32_t>(rec.triangleCount));
    gModelTrianglesDrawn += static_cast<uint32_t>(rec.triangleCount);
    InvalidateModelDrawCache();  // the models bind their own shader again
    return true;
}

Mat3 RotationOfQuat(const float q[4]) {
    Mat3 m;
    Mat3FromQuat(Quat{q[0], q[1], q[2], q[3]}, m);
    return m;
}

Mat3 Transposed(const float m[9]) {
    return Mat3{{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
}

// The moving objects run on the race frame's own clock: it goes on in a replay, where the recorder's
// clock stands still, and it ignores the time scale of slow motion.
float ClockUnscaled() { return gRaceClockUnscaled; }

// The tree crowns sway with the race, or with the replay while one plays.
float TreeClock() { return gRaceMode == 1 ? gReplayTime : gRaceTime; }

// Swaying plants: the quaternion turned a little about x and z by the clock.
Mat3 SwayRotation(const float q[4], const Vec3& pos, float strength) {
    const float c = ClockUnscaled();
    constexpr float kTwoPi = 6.2831855f;
    const float a1 = std::sin(std::fmod((std::fmod(pos.x, 1.0f) + 3.0f) * c * 0.7f, kTwoPi)) * 0.06f * strength;
    const float a2 = std::sin(std::fmod((std::fmod(pos.z, 1.0f) + 3.0f) * c, kTwoPi)) * 0.08f * strength;
    Quat base{q[0], q[1], q[2], q[3]};
    const Vec3 v{a1, 0.0f, a2};
    if (LengthSq(v) >= 1e-16f) {
        Quat turn;
        QuatFromRotationVector(v, turn);
        QuatMultiplyNormalized(turn, base);
    }
    Mat3 m;
    Mat3FromQuat(base, m);
    return m;
}

Mat3 WavingRotation(const Vec3& pos) {
    const CameraRecord& c = *gCurrentCamera;
    constexpr float kTwoPi = 6.2831855f;
    const float tilt = std::sin(std::fmod((std::fmod(pos.x + pos.z, 1.5f) + 3.0f) * ClockUnscaled(), kTwoPi)) * 0.24f;
    Mat3 m = Mat3Identity();
    GroundFacingMatrix(m, c.eye, c.forward, pos.x, pos.z, tilt);
    return m;
}

}  // namespace

void TurningObjectPoses(const Vec3& pos, float clock, NodePose poses[2]) {
    constexpr float kTwoPi = 6.2831855f;
    poses[0] = poses[1] = NodePose{};
    poses[0].b = std::sin(std::fmod((std::fmod(std::fabs(pos.z), 2.0f) + 2.0f) * clock * 0.1f, kTwoPi)) * 0.3f;
    poses[1].c = -std::fmod((std::fmod(std::fabs(pos.x), 2.0f) + 2.0f) * clock, 6.2832f);
}

namespace {

// A placed object of two nodes that turn on their own (a windmill, a wind wheel): the first rocks to
// and fro about its vertical axis, the second spins about its forward axis, each at a rate of its own
// from the object's place, so that neighbours do not turn in step. Other models are not drawn.
void DrawTurningObject(const ObjectType& type, const Mat3& rotation, const Vec3& pos, float scale, int32_t glowList) {
    ModelRecord* model = GetModel(type.model);
    if (!model || model->nodeCount != 2 || !model->nodes) return;
    // The switch stays set: these nodes always take the poses they are given.
    model->nodes[0].fileValues[3] = model->nodes[1].fileValues[3] = 1;
    NodePose poses[kNodePoseCount] = {};
    TurningObjectPoses(pos, ClockUnscaled(), poses);
    DrawModel(type.model, rotation, pos, scale, 0.0f, nullptr, poses, -1, glowList, false, 1.0f, false, false);
}

// A track or dynamic object of this kind is a sign (on a placed object the same kind is merged).
constexpr int16_t kObjectKindSign = 3;

// A sign turns about the vertical so that its face looks at the point 100 units left of the eye: the
// driver reads it whichever way it was set down. Nothing is drawn when that point stands on it.
void DrawSign(const WorldPass& p, const ObjectType& type, const Vec3& pos, float scale, float opacity, int32_t glowList) {
    const Vec3 side = Mat3Column(gCurrentCamera->basis, 0);
    const Vec3 from = p.drawEye - side * 100.0f;
    Vec3 dir = pos - from;
    dir.y = 0.0f;
    if (Length(dir) < 0.01f) return;
    Mat3 cols;
    Mat3FromDirection(dir * (1.0f / Length(dir)), cols);
    Mat3 rows;
    Mat3Transpose(cols, rows);
    DrawModel(type.model, rows, pos, scale, 0.0f, nullptr, nullptr, -1, glowList, true, opacity, false, false);
}

// swayQuat: a placed object's rotation quaternion; its plants sway and fade out with distance. Track
// and dynamic objects pass none and stand still at full strength.
void DrawTyped(const WorldPass& p, const ObjectType& type, const Mat3& rotation, const float* swayQuat, const Vec3& pos,
               float scale, float opacity, int32_t glowList) {
    switch (type.kind) {
        case kObjectKindTree:
        case kObjectKindTrx:
            return;  // the trunks and the .trx objects are drawn by their own batches, the leaves by the caller
        case 4:
        case 6: {
            if (!swayQuat) break;
            const Mat3 r = SwayRotation(swayQuat, pos, type.kind == 6 ? 0.3f : 0.5f);
            const CameraRecord& c = *gCurrentCamera;
            const float fade = DistanceFade(ObjectDistance(p, pos), c.worldDrawState[0], c.worldDrawState[1]);
            DrawModel(type.model, r, pos, scale, 0.0f, nullptr, nullptr, -1, glowList, false, opacity * fade, false, false);
            return;
        }
        case 8:
            DrawModel(type.model, WavingRotation(pos), pos, scale, 0.0f, nullptr, nullptr, -1, glowList, false, opacity,
                      false, false);
            return;
        default:
            break;
    }
    DrawModel(type.model, rotation, pos, scale, 0.0f, nullptr, nullptr, -1, glowList, false, opacity, false, false);
}

}  // namespace

bool ScenarioCellSphere(int32_t cell, Vec3& centre, float& radius) {
    if (!gScenarioCells || cell < 0 || cell >= gNumScenarioCells) return false;
    centre = gScenarioCells[cell].centre;
    radius = gScenarioCells[cell].radius;
    return true;
}

void BuildTerrainList(const WorldPass& p) {
    gTerrainCount = 0;
    if (!gScenarioCells || !gQuadChunks) return;
    for (int32_t v = 0; v < gNumVisibleCells; ++v) {
        const ScenarioCell& cell = gScenarioCells[gVisibleCells[v].cell];
        for (int32_t k = 0; k < cell.chunkCount && gTerrainCount < kMaxTerrainEntries; ++k) {
            const int32_t chunk = cell.firstChunk + k;
            const TerrainMaterial* m = nullptr;
            if (!MaterialOf(chunk, m) || chunk >= (1 << kChunkShift)) continue;
            if (p.shadowPass && CastsNoShadow(*m)) continue;
            const int32_t cls = m->value / 16;
            // In the order of the chunk table, which merges neighbouring chunks into few draws, the
            // blended classes last.
            const int32_t value = (v << kChunkShift) | chunk;
            const bool blended = cls >= 21 && cls <= 24;
            const int32_t key = blended ? kBlendedClassKey | chunk : chunk;
            gTerrainList[gTerrainCount++] = SortPairInt{key, value};
        }
    }
    HeapSortPairs(gTerrainList, gTerrainCount);
}

int32_t TerrainListCount() { return gTerrainCount; }

void SetTerrainLayerFiltering(Gfx::Device& d) {
    // The layers are filtered by the player's anisotropic setting, never by what the pass before left
    // in the samplers (the post-processing and shadow passes leave point filtering without mip maps,
    // which shimmers and reads every layer at full size however far away the ground is).
    const bool anisotropic = gAnisotropicFilter > 0;
    for (uint32_t s = 0; s < kTerrainLayerSamplers; ++s) {
        d.SetSamplerState(s, Gfx::kSampMagFilter, Gfx::kFilterLinear);
        d.SetSamplerState(s, Gfx::kSampMinFilter, anisotropic ? Gfx::kFilterAnisotropic : Gfx::kFilterLinear);
        d.SetSamplerState(s, Gfx::kSampMipFilter, Gfx::kFilterLinear);
        d.SetSamplerState(s, Gfx::kSampMaxAnisotropy, gAnisotropicFilter >= 2 ? 16u : anisotropic ? 4u : 1u);
    }
}

void DrawTerrain(const WorldPass& p, int32_t pass) {
    Gfx::Device* d = gRenderDevice;
    if (!d || gTerrainCount == 0 || !gTerrainIndexBuffer) return;
    d->SetVertexDeclaration(VertexDeclOf(kTerrainDecl));
    d->SetIndices(gTerrainIndexBuffer);
    d->SetTexture(10, nullptr);
    float shift[4] = {0, 0, 0, 0};
    d->SetVertexShaderConstantF(25, shift, 1);
    if (!p.shadowPass) SetTerrainLayerFiltering(*d);
    const TerrainMaterial* lastMaterial = nullptr;
    int32_t lastAnim = -2;  // none uploaded yet
    int32_t i = 0;
    while (i < gTerrainCount) {
        const int32_t v = gTerrainList[i].value >> kChunkShift;
        const int32_t chunk = gTerrainList[i].value & ((1 << kChunkShift) - 1);
        const QuadChunk& q = gQuadChunks[chunk];
        const TerrainMaterial* m = nullptr;
        MaterialOf(chunk, m);
        const int32_t cls = m->value / 16;
        // Merge the following chunks of the same material, vertex group and shift that continue it.
        int32_t first = q.firstTriangle, count = q.triangleCount, j = i + 1;
        while (j < gTerrainCount) {
            const int32_t v2 = gTerrainList[j].value >> kChunkShift;
            const int32_t c2 = gTerrainList[j].value & ((1 << kChunkShift) - 1);
            const QuadChunk& q2 = gQuadChunks[c2];
            if (q2.material != q.material || q2.vertexGroup != q.vertexGroup || q2.firstTriangle != first + count ||
                gVisibleCells[v2].shiftX != gVisibleCells[v].shiftX || gVisibleCells[v2].shiftZ != gVisibleCells[v].shiftZ)
                break;
            count += q2.triangleCount;
            ++j;
        }
        i = j;
        const bool water = cls == kWaterClass;
        if ((pass == 0) == water) continue;
        const ClassLook look = LookOfClass(cls);
        if (look.blend == 255) continue;
        const int32_t group = q.vertexGroup;
        if (group < 0 || group >= kTerrainVertexGroups || !gTerrainVertexBuffers[group] || count <= 0) continue;
        if (static_cast<int64_t>(first + count) * 3 > gTerrainIndexCount) continue;
        if (p.shadowPass && m->value > kMaterialShadowlessLast) continue;

        const float s[4] = {gVisibleCells[v].shiftX, 0.0f, gVisibleCells[v].shiftZ, 0.0f};
        if (s[0] != shift[0] || s[2] != shift[2]) {
            std::memcpy(shift, s, sizeof shift);
            d->SetVertexShaderConstantF(25, shift, 1);
        }
        if (p.shadowPass) {
            const bool alpha = look.blend == 1;
            d->SetVertexShader(VertexShaderOf(alpha ? kShadowAlphaVs : kShadowVs));
            d->SetPixelShader(PixelShaderOf(alpha ? kShadowAlphaPs : kShadowPs));
            d->SetTexture(0, alpha ? ScenarioTexture(m->textures[0]) : nullptr);
            d->SetRenderState(Gfx::kRsAlphaTestEnable, alpha ? 1 : 0);
        } else {
            SetSrgbSamplerMask(water ? 0x10000 : 0x10255);
            d->SetVertexShader(VertexShaderOf(kTerrainVs));
            d->SetPixelShader(PixelShaderOf(look.pixelShader));
            if (water) {
                const float phases[4] = {gWaterPhaseC, gWaterPhaseD, gWaterPhaseB, gWaterPhaseB};
                d->SetPixelShaderConstantF(14, phases, 1);
                d->SetTexture(0, gWaterBumpTexture);
            } else {
                for (int32_t k = 0; k < 7; ++k)
                    d->SetTexture(k, (look.layers >> k) & 1 ? ScenarioTexture(m->textures[k / 2]) : nullptr);
            }
            if (look.shaderValues && m != lastMaterial) d->SetPixelShaderConstantF(12, m->layers, 2);
            const int32_t anim = AnimMaterialOf(*m);
            if (anim != lastAnim) {
                SetTerrainTextureMatrices(*d, anim);
                lastAnim = anim;
            }
            lastMaterial = m;
            d->SetRenderState(Gfx::kRsAlphaTestEnable, look.blend == 1 ? 1 : 0);
            d->SetRenderState(Gfx::kRsAlphaRef, 128);
            d->SetRenderState(Gfx::kRsAlphaFunc, Gfx::kCmpGreaterEqual);
            const bool blend = look.blend >= 2;
            d->SetRenderState(Gfx::kRsAlphaBlendEnable, blend ? 1 : 0);
            if (blend) {
                d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
                d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
            }
            d->SetRenderState(Gfx::kRsZWriteEnable, look.blend == 3 ? 0 : 1);
        }
        d->SetStreamSource(0, gTerrainVertexBuffers[group], 0, kTerrainVertexSize);
        d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, 0, static_cast<uint32_t>(gTerrainVertexCount[group]),
                                static_cast<uint32_t>(first * 3), static_cast<uint32_t>(count));
    }
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    const float zero[4] = {0, 0, 0, 0};
    d->SetVertexShaderConstantF(25, zero, 1);
}

void DrawShadowMesh(const WorldPass& p) {
    Gfx::Device* d = gRenderDevice;
    const CameraRecord* c = gCurrentCamera;
    if (!d || !c || !p.shadowPass || !gShadowMesh.cells || !gShadowMesh.indexBuffer) return;
    if (c->cascadeIndex < 0 || c->cascadeIndex >= kShadowGridCascades) return;
    const float* bounds = gCascadeGridBounds[c->cascadeIndex];
    d->SetVertexDeclaration(VertexDeclOf(kShadowMeshDecl));
    d->SetVertexShader(VertexShaderOf(kShadowVs));
    d->SetPixelShader(PixelShaderOf(kShadowPs));
    d->SetTexture(0, nullptr);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    const float noShift[4] = {0, 0, 0, 0};
    d->SetVertexShaderConstantF(25, noShift, 1);
    d->SetIndices(gShadowMesh.indexBuffer);
    int32_t bound = -1;
    for (int32_t i = 0; i < gShadowMesh.cellCount; ++i) {
        const ShadowMeshCell& cell = gShadowMesh.cells[i];
        if (cell.triangleCount <= 0 || !ShadowCellInBounds(cell.extent, bounds)) continue;
        if (cell.vertexBuffer >= gShadowMesh.vertexBufferCount || !gShadowMesh.vertexBuffers[cell.vertexBuffer]) continue;
        if (cell.vertexBuffer != bound) {
            bound = cell.vertexBuffer;
            d->SetStreamSource(0, gShadowMesh.vertexBuffers[bound], 0, kShadowMeshVertexSize);
        }
        d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(cell.firstVertex),
                                static_cast<uint32_t>(cell.vertexCount), static_cast<uint32_t>(cell.firstIndex),
                                static_cast<uint32_t>(cell.triangleCount));
    }
}

void QueueLampGlows(const WorldPass& p, float t) {
    if (!gQueueLightGlow || !gLampObjects || !gScenarioCells) return;
    for (int32_t v = 0; v < gNumVisibleCells; ++v) {
        const ScenarioCell& cell = gScenarioCells[gVisibleCells[v].cell];
        for (int32_t k = 0; k < cell.lampCount; ++k) {
            const int32_t li = cell.firstLamp + k;
            if (li >= gNumLampObjects) break;
            const LampObject& l = gLampObjects[li];
            const Vec3 row0{l.matrix[0], l.matrix[1], l.matrix[2]};
            const Vec3 row2{l.matrix[8], l.matrix[9], l.matrix[10]};
            Vec3 facing;
            if (l.kind == kLampFacingGlow) {
                if (l.value3 > 0.5f) facing = row2;
                else {
                    const Vec3 e = p.drawEye - l.position;
                    const float len = Length(e);
                    facing = len > 0.0f ? e * (1.0f / len) : row2;
                }
            } else if (l.kind == kLampBlinkingGlow) {
                const float x = t - l.value2;
                if (x - std::floor(x) >= l.value3) continue;
                facing = row2;
            } else if (l.kind == kLampRotatingGlow) {
                const float a = l.value2 * 0.01745328f - t * 12.56636f;
                facing = row2 * std::cos(a) + row0 * std::sin(a);
            } else {
                continue;
            }
            gQueueLightGlow(l.position, facing, l.value1, l.colour, 3);
        }
    }
}

void AddCellObjects(const WorldPass& p, DrawList& list, int32_t cap) {
    gTrxCount = 0;
    gLastTreeDrawn = -1;
    CameraRecord& c = *gCurrentCamera;
    c.worldDrawState[0] = c.worldDrawState[2] = 15350.0f;
    c.worldDrawState[1] = c.worldDrawState[3] = 15360.0f;
    if (!gScenarioCells) return;
    // The track window around the followed car.
    float* window = &c.worldDrawState[4];
    const SceneryCarHooks& cars = gSceneryCarHooks;
    if (RaceTrackLoaded() && c.followedCar >= 0 && cars.isCar && cars.isCar(c.followedCar) && cars.trackPoint)
        UpdateTrackWindow(window, cars.trackPoint(c.followedCar), gRaceTrack.count, gTrackIsLoop != 0, gFrameTime);
    cap = std::min(cap, kDrawListCapacity);
    for (int32_t v = 0; v < gNumVisibleCells && list.count < cap; ++v) {
        // A border cell repeated outwards repeats its ground only: its objects stand where they are
        // and are listed once, from the cell's own entry.
        if (gVisibleCells[v].shiftX != 0.0f || gVisibleCells[v].shiftZ != 0.0f) continue;
        const int32_t ci = gVisibleCells[v].cell;
        const ScenarioCell& cell = gScenarioCells[ci];
        for (int32_t k = 0; k < cell.placementCount && list.count < cap; ++k) {
            const int32_t i = cell.firstPlacement + k;
            if (!gObjectPlacements || i >= gNumObjectPlacements) break;
            const ObjectPlacement& o = gObjectPlacements[i];
            const ObjectType* type = TypeOf(o.type);
            if (o.skip || !type) continue;
            const float d = ObjectDistance(p, o.position);
            if (type->kind == kObjectKindTrx) {
                if (type->model >= 0 && type->model < kMaxTrx && gTrxObjects[type->model] && d < 10000.0f &&
                    gTrxCount < kMaxTrxInstances) {
                    const int32_t level = TestTrxVisibility(RotationOfQuat(o.rotation), o.position, o.scale, type->model);
                    if (level >= 0) gTrxCollected[gTrxCount++] = SortPairInt{TrxSortKey(level, type->model, d), i};
                }
                continue;
            }
            if (TypeSkips(p, *type, o.scale, d, type->kind == kObjectKindMerged)) continue;
            list.Add(d, kDrawPlaced, i);
        }
        if (gTrackObjectCells && gTrackObjects && ci < gNumTrackObjectCells) {
            const TrackObjectCell& tc = gTrackObjectCells[ci];
            for (int32_t k = 0; k < tc.count && list.count < cap; ++k) {
                const int32_t i = tc.first + k;
                if (i < 0 || i >= gNumTrackObjects) break;
                const TrackObject& o = gTrackObjects[i];
                const ObjectType* type = TypeOf(o.typeIndex);
                if (o.state || !type) continue;
                const float d = ObjectDistance(p, o.position);
                if (TypeSkips(p, *type, o.scale, d, false)) continue;
                if (o.trackPoint >= 0 && RaceTrackLoaded() && !TrackWindowContains(window, o.trackPoint)) continue;
                list.Add(d, kDrawTrackObject, i);
            }
        }
        int32_t guard = 0;
        for (int32_t i = cell.firstDynamic; i >= 0 && list.count < cap && guard < gDynamicObjectCapacity; ++guard) {
            if (!gDynamicObjects || i >= gDynamicObjectCapacity) break;
            const DynamicObject& o = gDynamicObjects[i];
            const int32_t next = o.next;
            const ObjectType* type = TypeOf(o.typeIndex);
            const bool hidden = o.zero != 0 || (o.group >= 0 && o.group < 256 && gGroupVisible[o.group] <= 0);
            if (type && !hidden) {
                const float d = ObjectDistance(p, o.position);
                if (!TypeSkips(p, *type, o.scale, d, false)) list.Add(d, kDrawDynamic, i);
            }
            i = next;
        }
    }
    HeapSortPairs(gTrxCollected, gTrxCount);
}

void DrawSceneryEntry(const WorldPass& p, int32_t kind, int32_t index, int32_t pass) {
    const int32_t glow = p.withLights ? 3 : -1;
    CameraRecord& c = *gCurrentCamera;
    if (kind == kDrawPlaced) {
        if (!gObjectPlacements || index >= gNumObjectPlacements) return;
        const ObjectPlacement& o = gObjectPlacements[index];
        const ObjectType* type = TypeOf(o.type);
        if (!type) return;
        if (type->kind == kObjectKindMerged) {
            // Its drawing state stays set for the next merged object until something else is drawn.
            if (pass == 0 && DrawMergedObject(index, gMergedStateSet)) {
                gMergedStateSet = true;
                return;
            }
            // One that did not fit the shared buffers kept its model and is drawn as a model.
            const bool unmerged = !gMergedObjects || gMergedObjects[index].firstTriangle < 0;
            if (!unmerged || type->model < 0 || c.shadowPass) return;
            gMergedStateSet = false;
            const float opacity = SmallObjectOpacity(index);
            if (opacity > 0.0f) DrawModelDarkened(type->model, RotationOfQuat(o.rotation), o.position, o.scale, opacity, glow);
            return;
        }
        if (type->kind == kObjectKindTree) {
            if (pass == 0) DrawTreeLeaves(type->model, RotationOfQuat(o.rotation), o.position, o.scale, o.opaque);
            gMergedStateSet = false;
            return;
        }
        gMergedStateSet = false;
        if (type->kind == kObjectKindTurning) {
            DrawTurningObject(*type, RotationOfQuat(o.rotation), o.position, o.scale, glow);
            return;
        }
        DrawTyped(p, *type, RotationOfQuat(o.rotation), o.rotation, o.position, o.scale, 1.0f, glow);
    } else if (kind == kDrawTrackObject) {
        if (!gTrackObjects || index >= gNumTrackObjects) return;
        const TrackObject& o = gTrackObjects[index];
        const ObjectType* type = TypeOf(o.typeIndex);
        if (!type) return;
        gMergedStateSet = false;
        const float opacity =
            o.trackPoint >= 0 && RaceTrackLoaded() ? TrackWindowFade(&c.worldDrawState[4], o.trackPoint) : 1.0f;
        if (type->kind == kObjectKindTree) {
            if (pass == 0) DrawTreeLeaves(type->model, Transposed(o.orientation), o.position, o.scale, o.inShadow);
            return;
        }
        if (type->kind == kObjectKindSign) {
            DrawSign(p, *type, o.position, o.scale, opacity, glow);
            return;
        }
        DrawTyped(p, *type, Transposed(o.orientation), nullptr, o.position, o.scale, opacity, glow);
    } else if (kind == kDrawDynamic) {
        if (!gDynamicObjects || index >= gDynamicObjectCapacity) return;
        const DynamicObject& o = gDynamicObjects[index];
        const ObjectType* type = TypeOf(o.typeIndex);
        if (!type) return;
        gMergedStateSet = false;
        if (type->kind == kObjectKindTree) {
            if (pass == 0) DrawTreeLeaves(type->model, RotationOfQuat(o.rotation), o.position, o.scale, o.inShadow);
            return;
        }
        int32_t g = glow;
        if (o.group >= 0 && o.group < 256) g = gMarkerVisible[o.group] > 0 ? 1 : -1;
        if (type->kind == kObjectKindSign) {
            DrawSign(p, *type, o.position, o.scale, 1.0f, g);
            return;
        }
        DrawTyped(p, *type, RotationOfQuat(o.rotation), nullptr, o.position, o.scale, 1.0f, g);
    }
}

namespace {

// Rows of the shader tables the trees and .trx objects draw with.
constexpr int32_t kTrunkDecl = 8, kLeafDecl = 17;
constexpr int32_t kObjectVs = 4, kTreeLeafVs = 17;
// The .trx rows: with instancing their declarations read the instance stream (stream 2) and their
// shaders take each instance's matrix from it, else from kInstanceRowsRegister.
constexpr int32_t kTrxSolidDecl = 18, kTrxLeafDecl = 20;
constexpr int32_t kTrxSolidVs = 22, kTrxLeafVs = 23;
constexpr uint32_t kInstanceRowsRegister = 64;
constexpr int32_t kPlainBodyPs = 53;     // the body shader of a material without a picture
constexpr int32_t kTexturedBodyPs = 54;  // the body shader of a textured material
constexpr int32_t kLeafPs = 9;           // vertex colour times picture, lit
constexpr float kTreeDistance = 15350.0f;  // trunks are drawn up to here, leaves fade out beyond

// The crown's sway for a phase angle a in [-pi, pi): its sine from the series up to a^9, which the
// leaves have always swayed with (it stays within a hundredth of the sine there).
float LeafSway(float a) {
    const float a2 = a * a;
    const float sine = a * (1.0f - a2 / 6.0f * (1.0f - a2 / 20.0f * (1.0f - a2 / 42.0f * (1.0f - a2 / 72.0f))));
    return sine * 0.075f - 0.0375f;
}

// The placed, track or dynamic object behind a list entry: its type, rotation, position and scale.
bool ResolveEntry(int32_t kind, int32_t index, const ObjectType*& type, Mat3& rotation, Vec3& position, float& scale) {
    if (kind == kDrawPlaced && gObjectPlacements && index >= 0 && index < gNumObjectPlacements) {
        const ObjectPlacement& o = gObjectPlacements[index];
        type = TypeOf(o.type);
        rotation = RotationOfQuat(o.rotation);
        position = o.position;
        scale = o.scale;
    } else if (kind == kDrawTrackObject && gTrackObjects && index >= 0 && index < gNumTrackObjects) {
        const TrackObject& o = gTrackObjects[index];
        type = TypeOf(o.typeIndex);
        rotation = Transposed(o.orientation);
        position = o.position;
        scale = o.scale;
    } else if (kind == kDrawDynamic && gDynamicObjects && index >= 0 && index < gDynamicObjectCapacity) {
        const DynamicObject& o = gDynamicObjects[index];
        type = TypeOf(o.typeIndex);
        rotation = RotationOfQuat(o.rotation);
        position = o.position;
        scale = o.scale;
    } else {
        return false;
    }
    return type != nullptr;
}

const TreeBatchEntry* TreeEntry(int32_t tree) {
    if (tree < 0 || tree >= kMaxTrees || !gTreeTrunkVB || !gTreeTrunkIB) return nullptr;
    return &gTreeBatch[tree];
}

Gfx::Texture* TreeTexture(int32_t i) { return i >= 0 && i < gNumTreeTextures ? gTreeTextures[i] : nullptr; }


bool Reflected() { return gCurrentCamera && gCurrentCamera->reflectionPass; }

// c25: the direction the leaf cards are lit along, which the leaf shaders turn each card's light
// by: the camera's forward axis x 100 less the camera's position, or the sun's light in the
// environment's faces.
void UploadLeafLight() {
    const CameraRecord& c = *gCurrentCamera;
    const Vec3 along = Reflected() ? gSunDirection * -1.0f : Mat3Column(c.basis, 2) * 100.0f - c.eye;
    const float v[4] = {along.x, along.y, along.z, 1.0f};
    gRenderDevice->SetVertexShaderConstantF(25, v, 1);
}

// The reflection and the mirror views show trees small: one level coarser is enough there.
bool CoarserTrees() { return gCurrentCamera && (gCurrentCamera->reflectionPass || gCurrentCamera->reversed); }

}  // namespace

int32_t DrawTree(const Mat3& rotation, const Vec3& position, float scale, int32_t tree, int32_t) {
    Gfx::Device* d = gRenderDevice;
    const TreeBatchEntry* e = TreeEntry(tree);
    if (!d || !e || !gCurrentCamera) return 1;
    const Vec3 centre = position + Vec3{0.0f, e->trunkCentre.y * scale, 0.0f};
    if (!ModelSphereVisible(centre, e->radius * scale)) return 0;
    const float m = Length(position - gCurrentCamera->eye);
    if (m > kFarPlane) return 0;
    Gfx::Texture* bark = TreeTexture(e->barkTexture);
    if (m > kTreeDistance || !bark) return 1;
    if (gLastTreeDrawn < 0) {
        d->SetSamplerState(1, Gfx::kSampAddressU, Gfx::kAddressWrap);
        d->SetSamplerState(1, Gfx::kSampAddressV, Gfx::kAddressWrap);
        d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
        d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
        d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
        d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
        d->SetRenderState(Gfx::kRsZWriteEnable, 1);
        d->SetVertexDeclaration(VertexDeclOf(kTrunkDecl));
        d->SetStreamSource(0, gTreeTrunkVB, 0, kTreeVertexSize);
        d->SetIndices(gTreeTrunkIB);
        d->SetVertexShader(VertexShaderOf(kObjectVs));
        ModelMaterial bark{};
        InitModelMaterial(bark, 0, "");
        bark.diffuse = bark.ambient = 0xFFFFFF;
        bark.specular = 0x202020;
        float block[40];
        BuildMaterialConstants(bark, false, 1.0f, block);
        // The bark takes the colour of the scenario's sun, twice over: a trunk in an evening light
        // is as warm as the ground around it. Its w (half) reaches only the target's alpha: trunks
        // are drawn with blending and the alpha test off.
        float sun[4];
        UnpackColorLinear(gSkyColours.sunCol, sun);
        for (int k = 0; k < 3; ++k) block[k] = sun[k] * 2.0f;
        block[3] = sun[3];
        // The reflection binds no bark: its trunks are lit in the bark's colour alone.
        d->SetPixelShader(PixelShaderOf(Reflected() ? kPlainBodyPs : kTexturedBodyPs, ReflectsEnvironment(block)));
        d->SetPixelShaderConstantF(0, block, 10);
        EnsureLightConstants(gLightValues.ambLTrx);
        for (uint32_t s = 0; s < 3; ++s) {
            d->SetSamplerState(s, Gfx::kSampAddressU, Gfx::kAddressWrap);
            d->SetSamplerState(s, Gfx::kSampAddressV, Gfx::kAddressWrap);
        }
        d->SetTexture(1, gSlot1Texture);
        d->SetTexture(2, gWhiteTexture);
    }
    if (!Reflected() && tree != gLastTreeDrawn) {
        d->SetTexture(0, bark);
        gLastTreeDrawn = tree;
    }
    const TreeBatchEntry::Trunk& level = e->trunk[TreeDetailLevel(*e, m, scale, CoarserTrees())];
    if (level.triangleCount <= 0 || level.vertexCount <= 0) return 1;
    UploadObjectMatrices(Mat4FromRotation(rotation, scale, position));
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(level.vertexBase),
                            static_cast<uint32_t>(level.vertexCount), static_cast<uint32_t>(level.indexBase),
                            static_cast<uint32_t>(level.triangleCount));
    gModelTrianglesDrawn += static_cast<uint32_t>(level.triangleCount);
    InvalidateModelDrawCache();
    return 1;
}

void DrawTreeLeaves(int32_t tree, const Mat3& rotation, const Vec3& position, float scale, int32_t argument) {
    Gfx::Device* d = gRenderDevice;
    const TreeBatchEntry* e = TreeEntry(tree);
    if (!d || !e || !gCurrentCamera || !gTreeLeafVB || !gTreeLeafIB) return;
    Gfx::Texture* leaf = TreeTexture(e->leafTexture);
    if (!leaf) return;
    const float m = Length(position - gCurrentCamera->eye);
    if (m > kFarPlane) return;
    const TreeBatchEntry::Leaf& level = e->leaves[TreeDetailLevel(*e, m, scale, CoarserTrees())];
    if (level.leafCount <= 0 || level.vertexCount <= 0) return;

    UploadLeafLight();
    d->SetVertexDeclaration(VertexDeclOf(kLeafDecl));
    d->SetStreamSource(0, gTreeLeafVB, 0, kTreeLeafVertexSize);
    d->SetIndices(gTreeLeafIB);
    d->SetVertexShader(VertexShaderOf(kTreeLeafVs));
    d->SetPixelShader(PixelShaderOf(kLeafPs));
    d->SetTexture(0, leaf);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 1);
    d->SetRenderState(Gfx::kRsAlphaFunc, Gfx::kCmpGreaterEqual);
    // The crowns are cut out more loosely than other pictures, except in the reflection.
    const bool reflected = Reflected();
    if (!reflected) d->SetRenderState(Gfx::kRsAlphaRef, 96);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    const uint32_t cull = d->GetRenderState(Gfx::kRsCullMode);
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);  // a card shows both faces
    // c26-c28: the scale, the leaf colour with its fade, and the sway of the crown.
    const float fade = m > kTreeDistance ? 1.0f - (m - kTreeDistance) / (kFarPlane - kTreeDistance) : 1.0f;
    const float t = TreeClock();
    float sPhase = ((position.x + position.z) * 0.01f + t) * 0.159155f;
    sPhase = sPhase - std::floor(sPhase) - 0.5f;
    const float sway = LeafSway(sPhase * 6.2831855f);
    const float c26[12] = {0.0f, 1.0f, 0.5f, scale, 0.85f, 0.85f, 0.85f, fade, 0.15f, 0.15f, sway,
                           static_cast<float>(argument)};
    d->SetVertexShaderConstantF(26, c26, 3);
    UploadObjectMatrices(Mat4FromRotation(rotation, scale, position));
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(level.vertexBase),
                            static_cast<uint32_t>(level.vertexCount), static_cast<uint32_t>(level.indexBase),
                            static_cast<uint32_t>(level.indexCount / 3));
    gModelTrianglesDrawn += static_cast<uint32_t>(level.indexCount / 3);
    if (!reflected) d->SetRenderState(Gfx::kRsAlphaRef, 128);
    d->SetRenderState(Gfx::kRsCullMode, cull);
    InvalidateModelDrawCache();
}

bool OfferTree(const WorldPass& p, int32_t kind, int32_t index) {
    const ObjectType* type = nullptr;
    Mat3 rotation;
    Vec3 position;
    float scale = 1.0f;
    if (p.mapView || !ResolveEntry(kind, index, type, rotation, position, scale) || type->kind != kObjectKindTree) return false;

    return DrawTree(rotation, position, scale, type->model, 0) == 0;
}

int32_t TestTrxVisibility(const Mat3& rotation, const Vec3& position, float scale, int32_t index) {
    if (index < 0 || index >= kMaxTrx || !gTrxObjects[index]) return -1;
    const TrxRecord& t = *gTrxObjects[index];
    const float s = t.scale * scale;
    const Vec3 c = t.centre * s;
    const Vec3 centre = position + Vec3{Dot(Mat3Column(rotation, 0), c), Dot(Mat3Column(rotation, 1), c), Dot(Mat3Column(rotation, 2), c)};
    if (gCurrentCamera && !ModelSphereVisible(centre, t.radius * s)) return -1;
    const Vec3 eye = gCurrentCamera ? gCurrentCamera->eye : position;
    return TrxLevelForDistanceSq(t, LengthSq(position - eye));
}

void DrawTrx(int32_t index, int32_t level, int32_t firstInstance, int32_t count) {
    Gfx::Device* d = gRenderDevice;
    if (!d || !gCurrentCamera || index < 0 || index >= kMaxTrx || !gTrxObjects[index] || level < 0 ||
        level >= kTrxLevels || count <= 0 || firstInstance < 0)
        return;
    const TrxRecord& t = *gTrxObjects[index];
    const bool reflection = Reflected();
    const bool instanced = gRendererFlags.instancing != 0;
    const int32_t first = gInstanceStream.base + firstInstance;
    if (static_cast<int64_t>(first) + count > kInstanceStreamBytes / kInstanceSize) return;
    const float* rows = nullptr;  // the instances' matrix rows, drawn one by one without instancing
    if (instanced) {
        if (!gInstanceStream.current) return;
    } else {
        if (!gInstanceMemory) return;
        rows = reinterpret_cast<const float*>(gInstanceMemory + static_cast<size_t>(first) * kInstanceSize);
    }
    // Whatever drew before may have left the samplers' address modes anywhere: the first part sets them.
    InvalidateModelDrawCache();
    UploadTransposedRows(16, Mat4FromFloats(gViewProjectionMatrix), 4);
    UploadLeafLight();
    d->SetIndices(t.indexBuffer);
    if (instanced) {
        d->SetStreamSource(2, gInstanceStream.current, static_cast<uint32_t>(first) * kInstanceSize, kInstanceSize);
        d->SetStreamSourceFreq(0, Gfx::kStreamIndexedData | static_cast<uint32_t>(count));
        d->SetStreamSourceFreq(1, Gfx::kStreamIndexedData | static_cast<uint32_t>(count));
        d->SetStreamSourceFreq(2, Gfx::kStreamInstanceData | 1u);
    }
    for (int set = 0; set < 2; ++set) {
        const bool leaves = set == 1;
        const int32_t start = (leaves ? t.leafLevelStart : t.solidLevelStart)[level];
        const std::vector<TrxLevel>& levels = leaves ? t.leafLevels : t.solidLevels;
        const std::vector<TrxPart>& parts = leaves ? t.leafParts : t.solidParts;
        if (start < 0 || start >= static_cast<int32_t>(levels.size())) continue;
        Gfx::VertexBuffer* vb = leaves ? t.leafVB : t.solidVB;
        if (!vb) continue;
        d->SetVertexDeclaration(VertexDeclOf(leaves ? kTrxLeafDecl : kTrxSolidDecl));
        d->SetStreamSource(0, vb, 0, leaves ? kTrxLeafVertexSize : kMoxVertexSize);
        // The same rows serve the reflection: the environment's faces differ by their pixel shaders.
        d->SetVertexShader(VertexShaderOf(leaves ? kTrxLeafVs : kTrxSolidVs));
        const TrxLevel& rec = levels[static_cast<size_t>(start)];
        int32_t lastClass = -1;
        for (int32_t k = 0; k < rec.partCount; ++k) {
            const int32_t pi = rec.firstPart + k;
            if (pi < 0 || pi >= static_cast<int32_t>(parts.size())) break;
            const TrxPart& part = parts[static_cast<size_t>(pi)];
            if (part.material < 0 || part.material >= static_cast<int32_t>(t.materials.size())) continue;
            const ModelMaterial& mat = t.materials[static_cast<size_t>(part.material)];
            const int32_t blend = DrawBlendClass(mat, 1.0f);
            // Blended parts of either set would need sorting with the rest of the scene: they are left out.
            if (blend != kBlendOpaque && blend != kBlendAlphaTest) continue;
            if (!leaves && mat.shaderByte >= 8) continue;
            for (uint32_t s = 0; s < 3; ++s) {
                Gfx::Texture* tex = mat.textures[s];
                if (!tex) tex = s == 1 ? gSlot1Texture : gWhiteTexture;
                d->SetTexture(s, tex);
            }
            SetMaterialAddressModes(mat);
            float block[40];
            BuildMaterialConstants(mat, false, 1.0f, block);
            if (!reflection) {
                d->SetPixelShader(
                    leaves ? PixelShaderOf(kLeafPs)
                           : PixelShaderOf(kTexturedBodyPs - 1 + mat.shaderByte, ReflectsEnvironment(block)));
                if (blend != lastClass) SetModelBlendState(blend);
            } else if (blend != lastClass) {
                // The environment's faces are small: one plain lit shader per class, the cut-out one
                // keeping its picture's holes (the device's alpha test cuts them), nothing blended.
                d->SetPixelShader(PixelShaderOf(blend == kBlendAlphaTest ? kTexturedBodyPs : kPlainBodyPs, false));
                SetModelBlendState(blend == kBlendAlphaTest ? kBlendAlphaTest : kBlendOpaque);
            }
            lastClass = blend;
            d->SetPixelShaderConstantF(0, block, 10);
            EnsureLightConstants(gLightValues.ambLTrx);
            if (part.triangleCount <= 0 || part.vertexCount <= 0) continue;
            // Instanced, one draw covers the run; else one draw per instance with its rows.
            for (int32_t i = 0; i < (instanced ? 1 : count); ++i) {
                if (rows) d->SetVertexShaderConstantF(kInstanceRowsRegister, rows + i * 12, 3);
                d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(part.minVertex),
                                        static_cast<uint32_t>(part.vertexCount), static_cast<uint32_t>(part.firstIndex),
                                        static_cast<uint32_t>(part.triangleCount));
            }
            gModelTrianglesDrawn += static_cast<uint32_t>(part.triangleCount * count);
        }
    }
    if (instanced) {
        for (uint32_t s = 0; s < 3; ++s) d->SetStreamSourceFreq(s, 1);
        d->SetStreamSource(2, nullptr, 0, 0);
    }
    InvalidateModelDrawCache();
}

// Every (level, .trx) group of the collected instances, near to far: each object's 3x4 world matrix
// (rotation times the record's and the object's scale, position in the fourth column) goes into the
// instance stream, and each group is drawn from its run of it.
void DrawTrxInstances() {
    if (gTrxCount <= 0) return;
    constexpr int32_t kStreamInstances = static_cast<int32_t>(kInstanceStreamBytes / kInstanceSize);
    // A frame's views share the stream; when this view's list would run past its end the stream
    // starts afresh (a discarded buffer keeps what the earlier draws read).
    if (gInstanceStream.base + gInstanceStream.pending + gTrxCount > kStreamInstances)
        gInstanceStream.base = gInstanceStream.pending = 0;
    if (!LockInstanceStream()) return;
    float* out = reinterpret_cast<float*>(gInstanceStream.write);
    struct Run {
        int32_t group, first, count;
    };
    static Run runs[kMaxTrxInstances];
    int32_t runCount = 0, written = 0;
    int32_t i = 0;
    while (i < gTrxCount) {
        const int32_t group = gTrxCollected[i].key >> 16;  // level x 512 + slot
        const int32_t first = written;
        int32_t j = i;
        for (; j < gTrxCount && (gTrxCollected[j].key >> 16) == group; ++j) {
            const int32_t pi = gTrxCollected[j].value;
            if (!gObjectPlacements || pi < 0 || pi >= gNumObjectPlacements) continue;
            const ObjectPlacement& o = gObjectPlacements[pi];
            const ObjectType* type = TypeOf(o.type);
            if (!type || type->model < 0 || type->model >= kMaxTrx || !gTrxObjects[type->model]) continue;
            // The rows of the transposed world matrix: x' = row 0 . (x, y, z, 1), and so on.
            Mat4 rows;
            Mat4Transpose(Mat4FromRotation(RotationOfQuat(o.rotation), gTrxObjects[type->model]->scale * o.scale, o.position),
                          rows);
            std::memcpy(out + written * 12, rows.m, 12 * sizeof(float));
            ++written;
        }
        if (written > first) runs[runCount++] = Run{group, first, written - first};
        i = j;
    }
    if (gRendererFlags.instancing && gInstanceStream.current)
        gInstanceStream.current->Unlock(static_cast<uint32_t>(gInstanceStream.base) * kInstanceSize,
                                        static_cast<uint32_t>(written) * kInstanceSize);
    gInstanceStream.pending = written;
    for (int32_t k = 0; k < runCount; ++k) DrawTrx(runs[k].group & 511, runs[k].group >> 9, runs[k].first, runs[k].count);
}

SceneryCarHooks gSceneryCarHooks;

void ResetMergedObjectState() { gMergedStateSet = false; }

bool StartZoneTypePresent() { return gStartZoneType >= 0; }
bool FogShortRange() { return gFogShortRange != 0; }
uint32_t ClearColour() { return gFogColourOverrideOn ? kFogColourOverride : gSkyColours.fogCol; }
