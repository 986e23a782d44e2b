#include "cars/visuals/CarShadows.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarSettings.h"
#include "cars/trailers/Trailers.h"
#include "cars/CarLoading.h"
#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/ModelStore.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ShadowMap.h"


namespace {

constexpr int32_t kBlobVs = 36, kBlobPs = 46, kBlobDecl = 1;
constexpr float kDynamicShadowRange = 800.0f;  // from the camera eye
constexpr float kTrailerDirtRate = 0.22f;  // of the body's pace
constexpr float kLift = 1.0f;  // over the road surfaces, which lie a little above the terrain the wheels touch

struct BlobVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(BlobVertex) == 24, "vertex layout");

float WheelMinX(const AutoStruct& car, int32_t w) {
    const ModelRecord* m = GetModel(car.wheelModels[w]);
    return m ? m->boundsMin.x : 1.0f;
}
float WheelMaxX(const AutoStruct& car, int32_t w) {
    const ModelRecord* m = GetModel(car.wheelModels[w]);
    return m ? m->boundsMax.x : 1.0f;
}

// The main model of the trailer the car tows, or null.
ModelRecord* TowedTrailerModel(const AutoStruct& car) {
    const int32_t t = car.trailerIndex;
    if (t < 0 || t >= kMaxTrailers) return nullptr;
    const TrailerType* type = LoadedTrailerType(gTrailers[t]);
    return type ? GetModel(type->mainModel) : nullptr;
}

// Moves v towards its end by step in the direction dir (+1 up to 1, -1 down to 0); true at the end.
bool FadeTowards(float& v, int32_t dir, float step) {
    v = std::clamp(v + static_cast<float>(dir) * step, 0.0f, 1.0f);
    return dir > 0 ? v >= 1.0f : v <= 0.0f;
}

}  // namespace

void UpdateCarShadeAndDirt() {
    // The shade only lights the drawn car: a device that shows no frames leaves the shadow test out.
    const bool seen = !gRenderDevice || gRenderDevice->showsFrames();
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        if (!car.active) continue;
        const CarPhysic& b = car.body;
        if (seen) {
            // Halfway up the car's own box (file units).
            const float midY = 0.5f * (car.obstacleBounds[1] + car.obstacleBounds[4]);
            const Vec3 test = b.worldPosition + Mat3Column(b.orientation, 1) * midY;
            car.inShadow = IsPointInShadow(test.x, test.y, test.z) ? 1 : 0;
            const float rate = gFrameTime / (0.6f - std::min(0.4f, b.speed * 0.0909091f));
            car.shadeValue = car.inShadow ? std::min(1.0f, car.shadeValue + rate) : std::max(0.0f, car.shadeValue - rate);
        }

        if (car.dirtDirection == 0) continue;
        ModelRecord* model = GetModel(car.bodyModel);
        if (!model) continue;
        const int32_t dir = car.dirtDirection;
        if (FadeTowards(model->damageAmount, dir, gFrameTime)) car.dirtDirection = 0;
        // A towed trailer's dirt follows at its own slower pace and stops with the body's fade.
        if (ModelRecord* trailer = TowedTrailerModel(car))
            if (FadeTowards(trailer->damageAmount, dir, kTrailerDirtRate * gFrameTime)) car.dirtDirection = 0;
    }
}

bool CarBlobShadowCorners(const AutoStruct& car, Vec3 out[5]) {
    const CarPhysic& b = car.body;
    const ModelRecord* body = GetModel(car.bodyModel);
    if (!(b.carFlags & kCarFlagWheelsOnGround) || !body) return false;
    float left, right, front, rear;
    const bool ownTexture = car.shadowTexture && !car.sharedShadow;
    if (!ownTexture && !car.Minilader) {
        left = body->boundsMin.x;
        right = body->boundsMax.x;
        front = body->boundsMax.z;
        rear = body->boundsMin.z;
    } else {
        const float fh = b.frontAnchor.x, rh = b.rearAnchor.x;
        left = std::min(WheelMinX(car, 0) - fh, WheelMinX(car, 2) - rh) - 0.05f;
        right = std::max(fh + WheelMaxX(car, 1), rh + WheelMaxX(car, 3)) + 0.05f;
        front = body->boundsMax.z + 0.05f;
        rear = body->boundsMin.z - 0.05f;
        if (car.Minilader) {
            rear -= 7.0f;
            front -= 10.0f;
        }
    }
    // The ground plane: through the contacts of the wheels that touch it, along the car's own axes.
    const Vec3 up = Mat3Column(b.orientation, 1);
    float height = 0.0f;
    int32_t contacts = 0;
    for (int32_t w = 0; w < 4; ++w)
        if (b.carFlags & (1 << w)) {
            height += Dot(b.drive.wheelContactPosition[w] - b.worldPosition, up);
            ++contacts;
        }
    height = contacts > 0 ? height / static_cast<float>(contacts) : body->boundsMin.y;
    BlobShadowCorners(b.worldPosition, Mat3Column(b.orientation, 0), up, Mat3Column(b.orientation, 2), height, left, right,
                      front, rear, out);
    return true;
}

void BlobShadowCorners(Vec3 position, Vec3 side, Vec3 up, Vec3 ahead, float height, float left, float right, float front,
                       float rear, Vec3 out[5]) {
    const Vec3 origin = position + up * (height + kLift);
    out[0] = origin + side * left + ahead * front;
    out[1] = origin + side * right + ahead * front;
    out[2] = origin + side * left + ahead * rear;
    out[3] = origin + side * right + ahead * rear;
    out[4] = (out[0] + out[1] + out[2] + out[3]) * 0.25f;
}

void PlaneShadowCorners(Vec3 position, Vec3 side, Vec3 up, Vec3 ahead, const Vec3 ground[4], float lift, float left,
                        float right, float front, float rear, Vec3 out[5]) {
    // Four contacts need not lie on one plane: the diagonals span the one that fits them best, through
    // their mean.
    const Vec3 centre = (ground[0] + ground[1] + ground[2] + ground[3]) * 0.25f;
    Vec3 normal = Cross(ground[3] - ground[0], ground[1] - ground[2]);
    const float n = Length(normal);
    normal = n > 1e-6f ? normal * (1.0f / n) : up;
    if (Dot(normal, up) < 0.0f) normal = normal * -1.0f;
    const Vec3 corners[4] = {position + side * left + ahead * front, position + side * right + ahead * front,
                             position + side * left + ahead * rear, position + side * right + ahead * rear};
    for (int32_t i = 0; i < 4; ++i) out[i] = corners[i] + normal * (lift - Dot(corners[i] - centre, normal));
    out[4] = (out[0] + out[1] + out[2] + out[3]) * 0.25f;
}

void DrawCarBlobShadow(const AutoStruct& car) {
    Vec3 p[5];
    if (CarBlobShadowCorners(car, p)) DrawBlobShadow(p, car.shadowTexture);
}

void DrawBlobShadow(const Vec3 p[5], void* shadowTexture) {
    if (!gRenderDevice) return;
    Gfx::Device& d = *gRenderDevice;
    const float uv[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    BlobVertex v[5];
    for (int k = 0; k < 5; ++k) v[k] = BlobVertex{p[k].x, p[k].y, p[k].z, 0xFF000000u, uv[k][0], uv[k][1]};
    static const uint16_t kFan[12] = {4, 0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0};
    d.SetVertexShader(VertexShaderOf(kBlobVs));
    UploadViewAndProjection(d);
    d.SetVertexDeclaration(VertexDeclOf(kBlobDecl));
    d.SetPixelShader(PixelShaderOf(kBlobPs));
    Gfx::Texture* texture = static_cast<Gfx::Texture*>(shadowTexture);
    d.SetTexture(0, texture ? texture : gStdTextures[kTexCarShadow]);
    for (uint32_t a : {Gfx::kSampAddressU, Gfx::kSampAddressV})
        d.SetSamplerState(0, static_cast<Gfx::SamplerState>(a), Gfx::kAddressClamp);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 7);
    const uint32_t cull = d.GetRenderState(Gfx::kRsCullMode);
    d.SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    d.DrawIndexedPrimitiveUP(Gfx::kPrimTriangleList, 0, 5, 4, kFan, Gfx::kFmtIndex16, v, sizeof(BlobVertex));
    d.SetRenderState(Gfx::kRsCullMode, cull);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 15);
    d.SetRenderState(Gfx::kRsZWriteEnable, 1);
    for (uint32_t a : {Gfx::kSampAddressU, Gfx::kSampAddressV})
        d.SetSamplerState(0, static_cast<Gfx::SamplerState>(a), Gfx::kAddressWrap);
}

bool CarCastsDynamicShadow(const AutoStruct& car) {
    const CameraRecord* cam = gCurrentCamera;
    const int32_t index = static_cast<int32_t>(&car - gCars);
    if (!cam || index < 0 || index >= kMaxCars || !car.active) return false;
    // Mirrors, fogged scenarios and the test centre keep to the blobs.
    if (cam->reversed || gFogKindFlagA || gScenarioFlags[0]) return false;
    const bool followed = index == gViewCar;
    if (gSplitScreen && gNumCars > 2) {
        if (!followed) return false;
    } else if (gCarShadowMode <= 0 || (gCarShadowMode == 1 && !followed)) {
        return false;
    }
    if (gRaceMode != 1 && LengthSq(car.body.worldPosition - cam->eye) > kDynamicShadowRange * kDynamicShadowRange)
        return false;
    // A car standing in the scenario's shadow has no sun to cast with.
    return 1.0f - car.shadeValue > 0.0f;
}

bool CarDrawnThisFrame(const AutoStruct& car) {
    if (car.drawState >= 0) return true;
    const int32_t t = car.trailerIndex;
    return t >= 0 && t < kMaxTrailers && gTrailers[t].inUse && gTrailers[t].drawnThisFrame;
}

void DrawCarShadows() {
    if (!gCurrentCamera) return;
    // Every visible car gets its blob; the sun's shadow maps take the cars near enough themselves, when
    // the shadow pass queues them (CarCastsDynamicShadow).
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        const AutoStruct& car = gCars[i];
        if (!car.active || !CarDrawnThisFrame(car)) continue;
        DrawCarBlobShadow(car);
    }
}
