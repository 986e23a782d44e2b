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
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/RaceSetup.h"
#include "script/ScriptStep.h"
#include "sound/SoundSys.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
// The followed car whose sections MarkVisibleTrackSections lit last; a second view following it
// returns early. -1 matches no car.
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

float gMapGlideTimer = 0.0f;
int32_t gMapGlideCar = 0;

std::vector<FlyoverPoint> gFlyoverPath;
float gFlyoverTime = 0.0f;
float gFlyoverSpeed = kFlyoverSpeed;

void EndFlyover() {
    if (!gFlyoverActive) return;
    gFlyoverPath.clear();
    gFlyoverPath.shrink_to_fit();
    gFlyoverActive = 0;
    gFlyoverTime = 0.0f;
    gSoundSnap = 1;
}

void BuildFlyoverPath() {
    EndFlyover();
    gFlyoverSpeed = kFlyoverSpeed;
    gFlyoverTime = 0.0f;
    const int32_t n = gRaceTrack.points ? gRaceTrack.count : 0;
    // EndFlyover has already dropped the old path, so a return here leaves the flight inactive and
    // BuildFlyoverCameraKeys makes no keys.
    if (gRaceInfo.SplitScreen || n <= 0 || gGameType == 3 || gGameType == 4 || gGameType == 6) return;
    if (gPlayerCar < 0 || gPlayerCar >= kMaxCars) return;
    const int32_t t = gCars[gPlayerCar].trackPosition.pointIndex;
    const int32_t k = gRaceInfo.FlyingStart ? static_cast<int32_t>(gAiDefaultMaxSpeed * 0.625f) : gTrackIsLoop ? 10 : 0;
    // The flight runs backwards over the track points, from 23 + k beyond the car to 4 + k beyond
    // it. On a loop with a standing start and the car at point 100, k is 10, so the samples go
    // from point 133 down to 114.
    const int32_t s = k + std::max(t, 0) + 23;
    std::vector<FlyoverPoint> path(kFlyoverPoints);
    for (int32_t i = 0; i < kFlyoverPoints; ++i) {
        int32_t index = s - i;
        if (index < 0) index += n;
        else if (index >= n) index -= n;
        index = std::clamp(index, 0, n - 1);  // a track shorter than the flight wraps once only
        const TrackPoint& p = gRaceTrack.points[index];
        path[i].position = p.position;
        path[i].flagged = p.cornerSign != 0 ? 1 : 0;
        // The bank value is the sine of the track's bank: the side axis's rise.
        path[i].bank = std::asin(std::clamp(p.orientation(1, 0), -1.0f, 1.0f));
    }
    // Smoothing over the two preceding points, already smoothed.
    for (int32_t i = 1; i < kFlyoverPoints; ++i) {
        // Works in place, so a point leans on neighbours that are already averaged. Point 0 keeps
        // its track position and point 1 has just one predecessor.
        Vec3 sum = path[i].position + path[i - 1].position;
        float count = 2.0f;
        if (i >= 2) {
            sum += path[i - 2].position;
            count = 3.0f;
        }
        path[i].position = sum * (1.0f / count);
    }
    for (int32_t i = 0; i + 1 < kFlyoverPoints; ++i) {
        path[i].segment = path[i + 1].position - path[i].position;
        path[i].length = Length(path[i].segment);
    }
    // The last point has no next one. It borrows the segment before it, since a zero segment would
    // give its camera key no direction to face.
    path[kFlyoverPoints - 1].segment = path[kFlyoverPoints - 2].segment;
    path[kFlyoverPoints - 1].length = path[kFlyoverPoints - 2].length;
    // Height: high at the far end, low in the middle, higher again near the car, low at marked samples.
    std::vector<float> rise(kFlyoverPoints);
    for (int32_t i = 0; i < kFlyoverPoints; ++i) {
        // Runs from 320 at sample 0 through 0 at sample 10 to -288 at the last. Squared in h, this
        // gives about 107, 25 and 91 units of height. The two searches below lower v only while it
        // is positive, so only in samples 0 to 9.
        float v = 32.0f * static_cast<float>(10 - i);
        bool near = false;
        float sum = 0.0f;
        for (int32_t j = i, steps = 0; j < kFlyoverPoints && steps < 12 && !path[j].flagged; ++j, ++steps)
            sum += path[j].length;
        if (sum > 0.0f && sum < v) {
            v = sum;
            near = true;
        }
        sum = 0.0f;
        bool pastStart = false;
        // The same search back towards the start of the flight. A sum that runs off the start is
        // dropped, because it ends at no flagged sample.
        for (int32_t j = i, steps = 0; steps < 12; --j, ++steps) {
            if (j < 0) {
                pastStart = true;
                break;
            }
            if (path[j].flagged) break;
            sum += path[j].length;
        }
        if (!pastStart && sum > 0.0f && sum < v) {
            v = sum;
            near = true;
        }
        if (path[i].flagged) {
            v = 0.0f;
            near = true;
        }
        float h = (v * 0.01f) * (v * 0.01f) * 0.08f + 0.25f;
        // Lifts a lowered sample by up to 10 units, less as v grows: a flagged one, with v at 0,
        // ends at 35 units instead of 25.
        if (near) h += 0.1f * (1.0f - v * 0.003125f);
        rise[i] = 100.0f * h;
    }
    for (int32_t i = 0; i < kFlyoverPoints; ++i) {
        path[i].position.y += rise[i];
        // The sine is the height over 500 units, so a higher camera looks down more steeply: 107
        // units give about 12 degrees, 25 about 3.
        path[i].pitch = std::asin(std::clamp(0.002f * rise[i], -1.0f, 1.0f));
    }
    gFlyoverPath = std::move(path);
    gFlyoverActive = 1;
}

void BuildFlyoverCameraKeys() {
    FinishStuntCamera(false);
    if (!gFlyoverActive || gFlyoverPath.empty()) return;
    std::vector<StuntCameraKey>& keys = gCameraKeys.keys;
    keys.assign(gFlyoverPath.size(), StuntCameraKey{});
    float time = 0.0f;
    for (size_t i = 0; i < gFlyoverPath.size(); ++i) {
        const FlyoverPoint& p = gFlyoverPath[i];
        StuntCameraKey& key = keys[i];
        key.position = p.position;
        // Measured between the raised positions, so climbing takes time too: 100 units at 200 per
        // second add 0.5 seconds.
        if (i > 0) time += Length(p.position - gFlyoverPath[i - 1].position) / gFlyoverSpeed;
        key.time = time;
        // Facing along the point's horizontal direction, looking down by its pitch, rolled by its bank:
        // the camera's basis is the direction's times the angles'.
        Mat3 direction, angles, basis;
        Mat3FromDirection(Vec3{p.segment.x, 0.0f, p.segment.z}, direction);
        Mat3FromEuler(p.pitch, 0.0f, p.bank, angles);
        Mat3Multiply(angles, direction, basis);
        QuatFromMat3(basis, key.orientation);
        key.controlIn = key.controlOut = key.orientation;
        key.flags = kKeyPosition | kKeyOrientation;
    }
    keys[0].relBlend = 0.0f;
    keys[0].zoom = 0.45f;
    keys[0].flags |= kKeyRelBlend | kKeyZoom;
    BuildStuntCameraPath(gCameraKeys);
    StartCameraKeyFlight(0.0f);
    const float duration = gCameraKeys.endTime - gCameraKeys.startTime;
    // Shifts both clocks by the whole flight in advance. SkipScriptCamera returns the part not
    // flown: an 8 second flight skipped after 3 seconds gives back 5, leaving a shift of 3.
    gCountdownStartTime -= duration;
    gRaceStartTime -= duration;
    EndFlyover();
}

void SkipScriptCamera() {
    if (!gCameraKeysActive) return;
    // Worked out before the flight is finished. The floor of zero keeps a flight already past its
    // end from moving the clocks the wrong way.
    const float rest = std::max(0.0f, (gCameraKeys.endTime - gCameraKeys.startTime) - (gGameTime - gCameraKeyTime));
    FinishStuntCamera(false);
    gCountdownStartTime += rest;
    gRaceStartTime += rest;
}

namespace {
// The race set-up asks for the start flight through race/RaceSetup.h's hook.
struct RaceStartFlightHook {
    RaceStartFlightHook() {
        // Installed while this file's globals are initialised. The path must come first, as the
        // keys are made from gFlyoverPath.
        gRaceStartFlightHook = [] {
            BuildFlyoverPath();
            BuildFlyoverCameraKeys();
        };
    }
} gRaceStartFlightHookSetter;
}  // namespace

namespace {

constexpr float kMapZoom = 2.0f;
constexpr float kMapViewHeight = 1.5f;
constexpr float kMapCeiling = 16383.0f;
constexpr float kMapGlideKeep = 0.01f;  // the part of the distance left after a second of glide
constexpr float kMapGlideDone = 0.1f;

// The eye's horizontal limits at its height: the view stays over the scenario.
void LimitToScenario(const CameraRecord& c, float& x, float& z) {
    // By similar triangles, k times the view width is half the ground width seen at the lowest
    // world height. With the eye 4000 above it and projDistance and viewWidth both 2, that is
    // 2000, so an 18-cell grid limits x to 8192 - 2000 = 6192. A view wider than the scenario gets
    // the limit 0 and stays centred.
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

    // Comes after the projection is set, because the limits depend on projDistance, viewWidth and
    // viewHeight.
    LimitToScenario(c, c.eye.x, c.eye.z);

    if (gMapGlideTimer > 0.0f) {
        gMapGlideTimer = std::max(0.0f, gMapGlideTimer - gFrameTime);
        if (gMapGlideCar >= 0 && gMapGlideCar < kMaxCars) {
            Vec3 target = gCars[gMapGlideCar].body.worldPosition;
            // Limited like the eye, so the glide towards a car near the border ends at the nearest
            // allowed point instead of past the edge.
            LimitToScenario(c, target.x, target.z);
            const float dx = c.eye.x - target.x, dz = c.eye.z - target.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            // The power makes the glide independent of the frame rate: two half-second frames keep
            // 0.1 each, the same 0.01 as one full second. From 1000 units off a standing car, 10
            // are left after one second and 0.1 after two.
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
