// The map view's top-down camera (the light glows live in LightGlows). The players' cameras live in
// PlayerCamera, the passes in ShadowCascades, EnvCube and VehiclePass.
#include "scene/RaceViews.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Settings.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

float gMapGlideTimer = 0.0f;
int32_t gMapGlideCar = 0;

namespace {

constexpr float kMapZoom = 2.0f;
constexpr float kMapViewHeight = 1.5f;
constexpr float kMapCeiling = 16383.0f;
constexpr float kMapGlideKeep = 0.01f;  // the part of the distance left after a second of glide
constexpr float kMapGlideDone = 0.1f;

// The eye's horizontal limits at its height: the view stays over the scenario.
void LimitToScenario(const CameraRecord& c, float& x, float& z) {
    const float k = c.projDistance > 0.0f ? 0.5f * (c.eye.y - gWorldMinCoord) / c.projDistance : 0.0f;
    const float ux = std::max(0.0f, 512.0f * static_cast<float>(gScenarioGridWidth - 2) - k * c.viewWidth);
    const float uz = std::max(0.0f, 512.0f * static_cast<float>(gScenarioGridHeight - 2) - k * c.viewHeight);
    x = std::min(std::max(x, -ux), ux);
    z = std::min(std::max(z, -uz), uz);
}

}  // namespace

void UpdateMapViewCamera() {
    if (!gCurrentCamera) return;
    CameraRecord& c = *gCurrentCamera;
    c.eye.y = std::max(c.eye.y, gWorldMaxCoord + c.projDistance + 1.0f);
    c.eye.y = std::min(c.eye.y, gWorldMinCoord + kMapCeiling);

    c.projDistance = gCameraProjection.startProj;
    c.zoom = kMapZoom;
    c.viewHeight = kMapViewHeight;
    const float sw = static_cast<float>(gScreenWidth > 0 ? gScreenWidth : 1);
    const float sh = static_cast<float>(gScreenHeight > 0 ? gScreenHeight : 1);
    if (gConfigLoaded) {
        c.viewWidth = sw * kMapViewHeight / sh;
    } else {
        const float ratio = (c.backBufferWidth / sw) / std::max(c.backBufferHeight / sh, 1e-6f);
        c.viewWidth = (gWideWindow ? 2.6666667f : 2.0f) / std::max(ratio, 1e-6f);
    }
    c.pixelsPerUnitX = sw / c.viewWidth;
    c.pixelsPerUnitY = sh * 0.6666667f;

    LimitToScenario(c, c.eye.x, c.eye.z);

    if (gMapGlideTimer > 0.0f) {
        gMapGlideTimer = std::max(0.0f, gMapGlideTimer - gFrameTime);
        if (gMapGlideCar >= 0 && gMapGlideCar < kMaxCars) {
            Vec3 target = gCars[gMapGlideCar].body.worldPosition;
            LimitToScenario(c, target.x, target.z);
            const float dx = c.eye.x - target.x, dz = c.eye.z - target.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            float left = d * std::pow(kMapGlideKeep, gFrameTime);
            if (left <= kMapGlideDone) {
                gMapGlideTimer = 0.0f;
                gMapGlideCar = 0;
                left = 0.0f;
            }
            const float ux = d > 1e-6f ? dx / d : dx, uz = d > 1e-6f ? dz / d : dz;
            c.eye.x = target.x + left * ux;
            c.eye.z = target.z + left * uz;
        }
    }
    c.prevEye = c.eye;
}
