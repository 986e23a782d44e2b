/*
 * Draws the race markers for the view held in gCurrentCamera: spinning models over nearby cars, a
 * glowing arrow for a car behind, and pairs of boxes beside cars. Choosing is kept apart from
 * drawing: PickRearCarArrow feeds RearArrowTransform and DrawRearCarArrow, while BoxMarkedCars or
 * TargetMarkerFade decide what BoxMarkerPose places. All of it reads the shared car, camera and
 * race globals afresh on each call and stores nothing between frames. The models go between
 * BeginModelPass and EndModelPass, whereas the arrow sets its own device states and must put
 * blending and depth back.
 */
#include "cars/visuals/CarMarkers.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/MoxFormat.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"

namespace {

constexpr int32_t kArrowModel = 2, kIdentModelFirst = 5;
// The warning arrow: model vertices coloured by the constant alone (c27), unlit.
constexpr int32_t kArrowDecl = 7, kArrowVs = 29, kArrowPs = 30;
constexpr float kMarkerRange = 2500.0f, kArrowRange = 500.0f;
constexpr int32_t kAiModeParked = 4, kAiModeGone = 7;

// An index outside the grid gives 0, the same as a car without a position, so callers can pass it
// on without a check.
int32_t GridValue(int32_t car) { return car >= 0 && car < kRaceMaxCars ? gRaceInfo.Grid[car].GridPosition : 0; }

bool ValidCar(int32_t i) { return i >= 0 && i < RaceCarCount(); }

// The car the current view follows.
int32_t FollowedCar() { return gCurrentCamera ? gCurrentCamera->followedCar : -1; }

}  // namespace

void DrawCarMarkers() {
    const int32_t viewCar = FollowedCar();
    if (!ValidCar(viewCar)) return;
    if (gGameType == 16 && (gCarSwitched || gRaceFinished)) return;
    const AutoStruct& followed = gCars[viewCar];
    if ((followed.body.carFlags & kCarFlagFinished) || followed.Lap < 1) return;
    // Replay playback runs on its own clock. The doubled time is the turn angle in radians, and
    // the bobbing below doubles it once more.
    const float t = (gRaceMode == 1 ? gReplayTime : gRaceTime) * 2.0f;
    Mat3 turn;
    Mat3RotationY(t, turn);
    bool open = false;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        if (i == viewCar || !gCars[i].respawnEnabled) continue;
        // In game type 14 only cars 0 and 1 can carry a marker, so the loop can end here.
        if (gGameType == 14 && i > 1) break;
        const AutoStruct& car = gCars[i];
        if (Length(car.body.worldPosition - followed.body.worldPosition) >= kMarkerRange) continue;
        // Grid positions 1 and 2 take models 5 and 6, and 3 or later takes 7; the clamp also sends
        // the missing position 0 to model 5.
        const int32_t model = gStdModels[kIdentModelFirst + std::clamp(GridValue(i) - 1, 0, 2)];
        if (model < 0) continue;
        // The box top counts only as far as the car's up axis points upwards: it shrinks as the
        // car leans and turns negative on its roof.
        const float top = car.obstacleBounds[4] * Mat3Column(car.body.orientation, 1).y;
        const float h = std::min(20.0f, top);
        const Vec3 p = car.body.worldPosition;
        // The pass opens with the first marker, so a view without markers never starts one.
        if (!open) {
            BeginModelPass();
            open = true;
        }
        // With h at 14 the marker floats 44 above the car's position on average and swings between
        // 19 and 69.
        DrawModelAt(model, turn, Vec3{p.x, p.y + 25.0f * std::sin(2.0f * t) + h + 30.0f, p.z}, 5.0f, 1.0f);
    }
    if (open) EndModelPass();
}

RearArrowPick PickRearCarArrow() {
    RearArrowPick pick;
    const int32_t viewCar = FollowedCar();
    if (!ValidCar(viewCar) || !gCurrentCamera) return pick;
    const AutoStruct& followed = gCars[viewCar];
    const Vec3 right = Mat3Column(gCurrentCamera->basis, 0), forward = Mat3Column(gCurrentCamera->basis, 2);
    // Serves as both the range limit and the distance of the best car so far, so each accepted car
    // narrows the search.
    float best = kArrowRange;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        const AutoStruct& car = gCars[i];
        if (i == viewCar || !car.active) continue;
        if (car.Drone && !car.droneMarker) continue;
        if (car.aiMode == kAiModeParked || car.aiMode == kAiModeGone) continue;
        // Game type 8 only warns when one of the two cars holds grid position 1 or lower; two cars
        // further down ignore each other.
        if (gGameType == 8 && GridValue(viewCar) > 1 && GridValue(i) > 1) continue;
        const Vec3 offset = car.body.worldPosition - followed.body.worldPosition;
        const float d = Length(offset);
        if (!(d < best)) continue;
        // Only the parts along the camera's right and forward axes count. A car exactly along its
        // up axis has no direction left and is skipped before the division.
        float x = Dot(offset, right), z = Dot(offset, forward);
        const float len = std::sqrt(x * x + z * z);
        if (!(len > 0.0f)) continue;
        x /= len;
        z /= len;
        // Behind means more than about 101 degrees off the view direction, since the cosine must
        // fall below -0.2.
        if (!(z < -0.2f)) continue;
        // Narrowed only after the direction test, so a closer car ahead or alongside cannot hide
        // one that is behind.
        best = d;
        pick.car = i;
        pick.x = x;
        pick.z = z;
        // Full up to 300 units, then falling to nothing at 500: a car 400 away gets 0.5. The size
        // likewise shrinks from 0.05 at 100 units to 0.01 at 500.
        pick.fade = d <= 300.0f ? 1.0f : (500.0f - d) * 0.005f;
        pick.size = d <= 100.0f ? 0.05f : (600.0f - d) * 0.0001f;
        // Eases the arrow in as a car drops from the side to the rear: z of -0.35 gives half the
        // fade, and from -0.5 on it is complete.
        pick.alpha = z > -0.5f ? (-0.2f - z) * pick.fade * 3.3333f : pick.fade;
        // Closeness runs from 1 at 100 units to 0 at 500 and drives the colour from red through
        // yellow to green. At 200 units k is 0.75, giving red 1 and green 0.5; at 300 both are 1.
        const float k = d <= 100.0f ? 1.0f : (500.0f - d) * 0.0025f;
        pick.red = k >= 0.5f ? 1.0f : 2.0f * k;
        pick.green = k >= 0.5f ? 2.0f - 2.0f * k : 1.0f;
    }
    return pick;
}

Mat4 RearArrowTransform(const RearArrowPick& pick, float viewWidth, float viewHeight) {
    // Camera space (x right, y up, z ahead): the model's x axis up, its y axis across, its z axis
    // towards the car, scaled by the size; on an ellipse one unit below the eye line.
    const float s = pick.size, x = pick.x, z = pick.z;
    const Mat4 world{{0, s, 0, 0,                                 //
                      -z * s, 0, x * s, 0,                        //
                      x * s, 0, z * s, 0,                         //
                      1.2f * x, -1.0f, 2.1f + 0.75f * z, 1.0f}};  //
    // A projection of its own, near plane 0.9, that keeps the arrow the same size whatever the view's zoom.
    const float sx = viewWidth > 0.0f ? 1.8f / viewWidth : 0.0f, sy = viewHeight > 0.0f ? 1.8f / viewHeight : 0.0f;
    const Mat4 projection{{sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1.00003f, 1.0f, 0, 0, -0.900025f, 0}};
    Mat4 out;
    Mat4MultiplyReverse(projection, world, out);  // (world x projection) transposed: the constant rows
    return out;
}

void DrawRearCarArrow() {
    const RearArrowPick pick = PickRearCarArrow();
    const ModelRecord* m = GetModel(gStdModels[kArrowModel]);
    Gfx::Device* d = gRenderDevice;
    if (pick.car < 0 || !m || !gCurrentCamera || !d) return;
    if (!m->vertexBuffer || !m->indexBuffer || !m->parts || m->partCount < 1) return;
    const ModelPart& part = m->parts[0];
    // The vertex count below is cast to unsigned, so a reversed range would wrap round to a huge
    // number.
    if (part.triangleCount <= 0 || part.firstVertex < 0 || part.lastVertex < part.firstVertex) return;
    const CameraRecord& c = *gCurrentCamera;
    const Mat4 rows = RearArrowTransform(pick, c.viewWidth, c.viewHeight);
    const float colour[4] = {pick.red, pick.green, 0.0f, pick.alpha * c.hud.alpha};

    d->SetVertexShader(VertexShaderOf(kArrowVs));
    d->SetVertexShaderConstantF(20, rows.m, 4);
    d->SetVertexShaderConstantF(27, colour, 1);
    d->SetVertexDeclaration(VertexDeclOf(kArrowDecl));
    d->SetPixelShader(PixelShaderOf(kArrowPs));
    d->SetStreamSource(0, m->vertexBuffer, 0, kMoxVertexSize);
    d->SetIndices(m->indexBuffer);
    // Additive over everything: it glows in front of the scene, never hidden by it.
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendOne);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    d->SetRenderState(Gfx::kRsZEnable, 0);
    // Base vertex 0 means the indices count from the start of the whole vertex buffer; the first
    // index is three per preceding triangle.
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(part.firstVertex),
                            static_cast<uint32_t>(part.lastVertex - part.firstVertex + 1),
                            static_cast<uint32_t>(part.firstTriangle) * 3, static_cast<uint32_t>(part.triangleCount));
    gModelTrianglesDrawn += static_cast<uint32_t>(part.triangleCount);
    // Later draws expect opaque blending with depth testing and writing, so these go back before
    // returning.
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendOne);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendZero);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetRenderState(Gfx::kRsZEnable, 1);
}

bool (*gMarkerTargetCar)(int32_t& car, float& scale) = nullptr;

namespace {

// The two ranges cannot be compared: this one is measured between worldPosition values, the next
// between position values.
constexpr float kBoxMarkerRange = 2000.0f;  // file units
constexpr float kTargetMarkerRange = 55.0f;  // physics units
constexpr float kBoxMarkerGap = 3.0f;

// The lowest four bits of carFlags stand for one wheel each, so 1011 in binary counts as 3.
int32_t WheelsOnGround(const AutoStruct& car) {
    int32_t n = 0;
    for (int32_t bit = 0; bit < 4; ++bit) n += (car.body.carFlags >> bit) & 1;
    return n;
}

// Draws the box on either side of car, sized after sizeCar. The caller must have the model pass
// open.
void DrawBoxMarkers(int32_t model, const AutoStruct& sizeCar, const AutoStruct& car, float scale, float opacity) {
    for (const float side : {-1.0f, 1.0f}) {
        Mat3 rows;
        Vec3 at;
        if (BoxMarkerPose(model, sizeCar, car, scale, side, rows, at)) DrawModelAt(model, rows, at, 1.0f, opacity);
    }
}

}  // namespace

bool BoxMarkerPose(int32_t model, const AutoStruct& sizeCar, const AutoStruct& car, float scale, float side,
                   Mat3& rows, Vec3& position) {
    const ModelRecord* m = GetModel(model);
    if (!m) return false;
    const Vec3 box = m->boundsMax;
    // All three extents are divisors below. The negated comparisons turn away NaN as well as zero
    // and negative sizes, and leave the outputs untouched.
    if (!(box.x > 0.0f) || !(box.y > 0.0f) || !(box.z > 0.0f)) return false;
    // The marker takes the size of the car that sets it (its width, height and half length).
    const float* b = sizeCar.obstacleBounds;
    // A size car reaching 9 sideways with a model reaching 3 gives a factor of 3 at scale 1.
    // Length uses half the front-to-rear distance because the car's box need not be centred: -20
    // to 24 gives 22.
    const float s[3] = {b[3] / box.x * scale, b[4] / box.y * scale, (b[5] - b[2]) * 0.5f / box.z * scale};
    for (int32_t r = 0; r < 3; ++r) {
        // The car's axes are columns of its orientation but become rows here, each stretched by
        // its own factor.
        const Vec3 axis = Mat3Column(car.body.orientation, r) * s[r];
        rows(r, 0) = axis.x;
        rows(r, 1) = axis.y;
        rows(r, 2) = axis.z;
    }
    // Marker half width plus car half width plus the gap: 9, 10 and 3 put the marker's centre 22
    // from the car's.
    const float reach = box.x * s[0] + car.obstacleBounds[3] + kBoxMarkerGap;
    position = car.body.worldPosition + Mat3Column(car.body.orientation, 0) * (side * reach);
    return true;
}

int32_t BoxMarkedCars(int32_t* cars, int32_t capacity) {
    if (gGameType != 16 || gCarSwitched || gRaceFinished) return 0;
    const int32_t viewCar = FollowedCar();
    if (!ValidCar(viewCar)) return 0;
    const AutoStruct& followed = gCars[viewCar];
    if ((followed.body.carFlags & kCarFlagFinished) || followed.Lap < 1) return 0;
    int32_t n = 0;
    // Car 0 is never listed. The list fills in index order, not by distance, so a small capacity
    // keeps the lowest indices.
    for (int32_t i = 1; i < RaceCarCount() && n < capacity; ++i) {
        const AutoStruct& car = gCars[i];
        if (i == viewCar || !car.respawnEnabled || (car.body.carFlags & kCarFlagOutOfRace)) continue;
        if (WheelsOnGround(car) < 3) continue;
        if (!(Length(car.body.worldPosition - followed.body.worldPosition) < kBoxMarkerRange)) continue;
        cars[n++] = i;
    }
    return n;
}

float TargetMarkerFade(int32_t& target, float& scale) {
    // Cleared first so that every early return reports no target; the callback writes to locals
    // and reaches the outputs only once all tests pass.
    target = -1;
    scale = 0.0f;
    int32_t car = -1;
    float s = 0.0f;
    if (!gMarkerTargetCar || !gMarkerTargetCar(car, s) || !ValidCar(car) || !ValidCar(gPlayerCar)) return 0.0f;
    const float d = Length(gCars[car].body.position - gCars[gPlayerCar].body.position);
    if (!(d < kTargetMarkerRange) || WheelsOnGround(gCars[car]) <= 2) return 0.0f;
    target = car;
    scale = s;
    // At 52 units the opacity is 0.6, and from 50 inwards it is capped at 1.
    return std::min(1.0f, (kTargetMarkerRange - d) * 0.2f);
}

void DrawGameTypeMarkers() {
    const int32_t model = gTargetMarkerModel;
    if (!GetModel(model)) return;
    if (gGameType == 20) {
        DrawTargetMarker();
        return;
    }
    int32_t cars[kMaxCars];
    // Returns 0 for game types other than 16, so those end here without opening a pass.
    const int32_t n = BoxMarkedCars(cars, kMaxCars);
    if (n == 0) return;
    BeginModelPass();
    // The followed car sets the size of all the boxes. Its index is valid here, because
    // BoxMarkedCars finds nothing without it.
    for (int32_t k = 0; k < n; ++k)
        DrawBoxMarkers(model, gCars[FollowedCar()], gCars[cars[k]], gRaceInfo.TargetScale, 1.0f);
    EndModelPass();
}

void DrawTargetMarker() {
    const int32_t model = gTargetMarkerModel;
    if (!GetModel(model)) return;
    int32_t target = -1;
    float scale = 0.0f;
    const float fade = TargetMarkerFade(target, scale);
    // Must come before gCars is indexed with target. A found target also means gPlayerCar was
    // checked.
    if (target < 0) return;
    BeginModelPass();
    DrawBoxMarkers(model, gCars[gPlayerCar], gCars[target], gRaceInfo.TargetScale * scale, fade);
    EndModelPass();
}
