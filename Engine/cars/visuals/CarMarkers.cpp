#include "cars/visuals/CarMarkers.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"

namespace {

constexpr int32_t kArrowModel = 2, kIdentModelFirst = 5;
constexpr float kMarkerRange = 2500.0f, kArrowRange = 500.0f;
constexpr int32_t kAiModeParked = 4, kAiModeGone = 7;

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
    const float t = (gRaceMode == 1 ? gReplayTime : gRaceTime) * 2.0f;
    Mat3 turn;
    Mat3RotationY(t, turn);
    bool open = false;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        if (i == viewCar || !gCars[i].respawnEnabled) continue;
        if (gGameType == 14 && i > 1) break;
        const AutoStruct& car = gCars[i];
        if (Length(car.body.worldPosition - followed.body.worldPosition) >= kMarkerRange) continue;
        const int32_t model = gStdModels[kIdentModelFirst + std::clamp(GridValue(i) - 1, 0, 2)];
        if (model < 0) continue;
        const float top = car.obstacleBounds[4] * Mat3Column(car.body.orientation, 1).y;
        const float h = std::min(20.0f, top);
        const Vec3 p = car.body.worldPosition;
        if (!open) {
            BeginModelPass();
            open = true;
        }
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
    float best = kArrowRange;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        const AutoStruct& car = gCars[i];
        if (i == viewCar || !car.active) continue;
        if (car.Drone && !car.droneMarker) continue;
        if (car.aiMode == kAiModeParked || car.aiMode == kAiModeGone) continue;
        if (gGameType == 8 && GridValue(viewCar) > 1 && GridValue(i) > 1) continue;
        const Vec3 offset = car.body.worldPosition - followed.body.worldPosition;
        const float d = Length(offset);
        if (!(d < best)) continue;
        float x = Dot(offset, right), z = Dot(offset, forward);
        const float len = std::sqrt(x * x + z * z);
        if (!(len > 0.0f)) continue;
        x /= len;
        z /= len;
        if (!(z < -0.2f)) continue;
        best = d;
        pick.car = i;
        pick.x = x;
        pick.z = z;
        pick.fade = d <= 300.0f ? 1.0f : (500.0f - d) * 0.005f;
        pick.size = d <= 100.0f ? 0.05f : (600.0f - d) * 0.0001f;
        pick.alpha = z > -0.5f ? (-0.2f - z) * pick.fade * 3.3333f : pick.fade;
        const float k = d <= 100.0f ? 1.0f : (500.0f - d) * 0.0025f;
        pick.red = k >= 0.5f ? 1.0f : 2.0f * k;
        pick.green = k >= 0.5f ? 2.0f - 2.0f * k : 1.0f;
    }
    return pick;
}

void DrawRearCarArrow() {
    const RearArrowPick pick = PickRearCarArrow();
    const int32_t model = gStdModels[kArrowModel];
    if (pick.car < 0 || model < 0 || !gCurrentCamera) return;
    // The arrow circles one unit below the eye line in front of the viewer and points at the car.
    const CameraRecord& c = *gCurrentCamera;
    const Vec3 right = Mat3Column(c.basis, 0), up = Mat3Column(c.basis, 1), forward = Mat3Column(c.basis, 2);
    const Vec3 at = c.eye + right * (1.2f * pick.x) - up + forward * (2.1f + 0.75f * pick.z);
    const Vec3 along = right * pick.x + forward * pick.z;
    Mat3 rows;  // the model's x axis up, its z axis towards the car
    const Vec3 side = Cross(up, along);
    for (int k = 0; k < 3; ++k) {
        const float ax[3] = {up.x, up.y, up.z}, ay[3] = {side.x, side.y, side.z}, az[3] = {along.x, along.y, along.z};
        rows(0, k) = ax[k];
        rows(1, k) = ay[k];
        rows(2, k) = az[k];
    }
    // STAND-IN: drawn as a model in the world at the arrow's place; the additive camera-space pass with its colour constant comes with the HUD's 3D layer
    BeginModelPass();
    DrawModelAt(model, rows, at, pick.size, pick.alpha);
    EndModelPass();
}

bool (*gMarkerTargetCar)(int32_t& car, float& scale) = nullptr;

namespace {

constexpr float kBoxMarkerRange = 2000.0f;  // file units
constexpr float kTargetMarkerRange = 55.0f;  // physics units
constexpr float kBoxMarkerGap = 3.0f;

int32_t WheelsOnGround(const AutoStruct& car) {
    int32_t n = 0;
    for (int32_t bit = 0; bit < 4; ++bit) n += (car.body.carFlags >> bit) & 1;
    return n;
}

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
    if (!(box.x > 0.0f) || !(box.y > 0.0f) || !(box.z > 0.0f)) return false;
    // The marker takes the size of the car that sets it (its width, height and half length).
    const float* b = sizeCar.obstacleBounds;
    const float s[3] = {b[3] / box.x * scale, b[4] / box.y * scale, (b[5] - b[2]) * 0.5f / box.z * scale};
    for (int32_t r = 0; r < 3; ++r) {
        const Vec3 axis = Mat3Column(car.body.orientation, r) * s[r];
        rows(r, 0) = axis.x;
        rows(r, 1) = axis.y;
        rows(r, 2) = axis.z;
    }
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
    target = -1;
    scale = 0.0f;
    int32_t car = -1;
    float s = 0.0f;
    if (!gMarkerTargetCar || !gMarkerTargetCar(car, s) || !ValidCar(car) || !ValidCar(gPlayerCar)) return 0.0f;
    const float d = Length(gCars[car].body.position - gCars[gPlayerCar].body.position);
    if (!(d < kTargetMarkerRange) || WheelsOnGround(gCars[car]) <= 2) return 0.0f;
    target = car;
    scale = s;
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
    const int32_t n = BoxMarkedCars(cars, kMaxCars);
    if (n == 0) return;
    BeginModelPass();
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
    if (target < 0) return;
    BeginModelPass();
    DrawBoxMarkers(model, gCars[gPlayerCar], gCars[target], gRaceInfo.TargetScale * scale, fade);
    EndModelPass();
}
