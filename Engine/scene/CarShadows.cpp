/*
 * Draws a dark textured quad beneath the race cars that are active, not hidden by a negative
 * drawState and touching the ground with at least one wheel. DrawCarShadows sets the shaders,
 * matrices and blending once, then calls DrawCarBlobShadow for each such car, which gets
 * world-space corners from CarBlobShadowQuad and binds only the picture. The per-car draw
 * therefore depends on the state set around the loop, which is partly put back afterwards.
 */
#include "scene/CarShadows.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

// Rows of the shader tables the blob draws with: position, colour and picture; the colour scaled by c27.
constexpr int32_t kBlobDecl = 23;
constexpr int32_t kBlobVs = 28;
constexpr int32_t kBlobPs = 35;
// Above the road surface, which lies a little over the terrain the wheels stand on.
constexpr float kBlobLift = 1.0f;
// Widens the rectangle built from the wheels; the body outline is used without it.
constexpr float kMargin = 0.05f;

// The member order and size must agree with the vertex declaration chosen by kBlobDecl, as the
// size is also the draw stride.
struct BlobVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Column c of the orientation: 0 is the car's side, 1 its up and 2 its forward direction.
Vec3 Axis(const Mat3& m, int c) { return Vec3{m(0, c), m(1, c), m(2, c)}; }

const ModelRecord* WheelModelOf(const AutoStruct& car, int32_t i) {
    return i >= 0 && i < 4 ? GetModel(car.wheelModels[i]) : nullptr;
}

}  // namespace

bool CarBlobShadowQuad(const AutoStruct& car, CarShadowQuad& q) {
    const CarPhysic& p = car.body;
    const ModelRecord* body = GetModel(car.bodyModel);
    const int32_t wheels = std::clamp(p.RigidBody::wheelCount, 0, 4);
    bool grounded = false;
    for (int32_t i = 0; i < wheels; ++i) grounded |= p.wheels[i].groundContact != 0 && !p.wheels[i].detached;
    // Also guarantees that touching is at least 1 for the division below. The contact test in both
    // loops must stay the same for that to hold.
    if (!body || !grounded) return false;

    // The rectangle: the body's outline under the shared shadow picture, else the wheels' outer edges.
    if (car.sharedShadow && !car.Minilader) {
        q.left = body->boundsMin.x, q.right = body->boundsMax.x;
        q.rear = body->boundsMin.z, q.front = body->boundsMax.z;
    } else {
        auto minX = [&](int32_t i) { const ModelRecord* m = WheelModelOf(car, i); return m ? m->boundsMin.x : 1.0f; };
        auto maxX = [&](int32_t i) { const ModelRecord* m = WheelModelOf(car, i); return m ? m->boundsMax.x : 1.0f; };
        // Wheels 0 and 2 sit on the negative side, so the anchor's x is subtracted. With anchors 8
        // and 7.5 and wheel minima -1 and -1.2, the left edge is min(-9, -8.7) - 0.05 = -9.05.
        q.left = std::min(minX(0) - p.frontAnchor.x, minX(2) - p.rearAnchor.x) - kMargin;
        q.right = std::max(p.frontAnchor.x + maxX(1), p.rearAnchor.x + maxX(3)) + kMargin;
        q.front = body->boundsMax.z + kMargin;
        q.rear = body->boundsMin.z - kMargin;
        // Moves the rectangle backwards and shortens it by 3: a span of -20 to 20 becomes -27 to
        // 10.
        if (car.Minilader) q.rear -= 7.0f, q.front -= 10.0f;
    }

    // The ground plane: through the points under the wheels that touch it, across the car's up axis.
    const Vec3 side = Axis(p.orientation, 0), up = Axis(p.orientation, 1), ahead = Axis(p.orientation, 2);
    const Vec3 pos = p.worldPosition;
    float ground = 0.0f;
    int32_t touching = 0;
    for (int32_t i = 0; i < wheels; ++i) {
        const BodyWheel& w = p.wheels[i];
        if (!w.groundContact || w.detached) continue;
        const float radius = i < 2 ? p.frontTyreRadius : p.rearTyreRadius;
        // Wheel positions are scaled by ten to match pos. The dot product is the wheel centre's
        // height along the car's up axis, and taking off the radius gives its lowest point:
        // centres at -2 and -2.4 with radius 3 give -5 and -5.4, averaging -5.2, so the quad lies
        // at -4.2 after the lift.
        ground += Dot(w.worldPosition * 10.0f - pos, up) - radius;
        ++touching;
    }
    const Vec3 origin = pos + up * (ground / static_cast<float>(touching) + kBlobLift);
    // Corner order is rear left, rear right, front left, front right; the texture coordinates and
    // the fan rely on it.
    q.corners[0] = origin + side * q.left + ahead * q.rear;
    q.corners[1] = origin + side * q.right + ahead * q.rear;
    q.corners[2] = origin + side * q.left + ahead * q.front;
    q.corners[3] = origin + side * q.right + ahead * q.front;
    q.centre = (q.corners[0] + q.corners[1] + q.corners[2] + q.corners[3]) * 0.25f;
    return true;
}

void DrawCarBlobShadow(const AutoStruct& car) {
    Gfx::Device* d = gRenderDevice;
    CarShadowQuad q;
    if (!d || !CarBlobShadowQuad(car, q)) return;
    const float uv[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    BlobVertex v[5];
    for (int k = 0; k < 5; ++k) {
        const Vec3& c = k < 4 ? q.corners[k] : q.centre;
        v[k] = {c.x, c.y, c.z, 0xFF000000u, uv[k][0], uv[k][1]};
    }
    // Four triangles round the centre, both windings drawn (no culling).
    const uint16_t fan[12] = {4, 0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0};
    auto* picture = static_cast<Gfx::Texture*>(car.shadowTexture);
    // Binding the white texture when a car has no picture keeps the previous car's picture from
    // being reused.
    d->SetTexture(0, picture ? picture : gWhiteTexture);
    d->DrawIndexedPrimitiveUP(Gfx::kPrimTriangleList, 0, 5, 4, fan, Gfx::kFmtIndex16, v, sizeof(BlobVertex));
}

void DrawCarShadows() {
    Gfx::Device* d = gRenderDevice;
    if (!d || !gCurrentCamera) return;
    // World vertices: the world rows are the identity, the projection rows the view-projection.
    UploadTransposedRows(0, Mat4Identity(), 3);
    UploadTransposedRows(20, Mat4FromFloats(gViewProjectionMatrix), 4);
    // All ones, so the scaling leaves the vertex colour as it is.
    const float opaque[4] = {1, 1, 1, 1};
    d->SetVertexShaderConstantF(27, opaque, 1);
    d->SetVertexDeclaration(VertexDeclOf(kBlobDecl));
    d->SetVertexShader(VertexShaderOf(kBlobVs));
    d->SetPixelShader(PixelShaderOf(kBlobPs));
    // The cull mode is the one state saved and restored; the others put back below get fixed
    // values.
    const uint32_t cull = d->GetRenderState(Gfx::kRsCullMode);
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    // Shadows leave no depth behind, so they cannot hide one another or things drawn later.
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    // Clamping stops filtering at the quad's rim from blending in the picture's opposite edge.
    d->SetSamplerState(0, Gfx::kSampAddressU, Gfx::kAddressClamp);
    d->SetSamplerState(0, Gfx::kSampAddressV, Gfx::kAddressClamp);
    const int32_t n = RaceCarCount();
    for (int32_t i = 0; i < n; ++i) {
        const AutoStruct& car = gCars[i];
        if (!car.active || car.drawState < 0) continue;
        DrawCarBlobShadow(car);
    }
    d->SetSamplerState(0, Gfx::kSampAddressU, Gfx::kAddressWrap);
    d->SetSamplerState(0, Gfx::kSampAddressV, Gfx::kAddressWrap);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsCullMode, cull);
    // Unbinds the last car's picture so that it does not stay attached to stage 0.
    d->SetTexture(0, nullptr);
}
