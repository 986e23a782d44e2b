// The rewind: an instant replay of the last seconds, asked for by the player's rewind control, a
// crash of the player's car or a heavy hit, after which the race goes on exactly where it was. The
// simulation is not touched while the replay plays: only the drawn state of the cars and of the
// joined streams is overwritten, and the end gives it back.
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarData.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "cars/CarData.h"
#include "physics/PhysicsStep.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "input/InputDevices.h"
#include "race/CarRace.h"
#include "race/replay/Replay.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "world/ModelStore.h"

uint8_t gRewindPending = 0;
float gRewindCooldown = 3.0f;
float gRewindFromTime = 0.0f;
int32_t gReplayCameraMode = 0;
uint8_t gRewindMode = 0;
ReplayFlightHooks gReplayFlightHooks;
float gCrashFlightStart = 0.0f;
float gCrashFlightLength = 0.0f;
bool (*gLevelScriptHasCancelHandler)() = nullptr;

int32_t ReplayStreamCount();
const ReplayStream& ReplayStreamAt(int32_t i);
void ResetReplayPlayback(int32_t followedCar);

namespace {

constexpr float kCooldown = 3.0f;
constexpr float kCrashWatchSeconds = 2.5f;
constexpr float kCrashSpeedKmh = 20.0f;
constexpr float kCrashDropKmh = 80.0f;

// What playback overwrites of a car, given back at the end.
struct SavedCar {
    Vec3 worldPosition;
    Mat3 orientation;
    Mat3 rotation, inverseRotation;
    Vec3 position;
    Quat bodyOrientation;
    int32_t carFlags;
    float throttle, brake, steering;
    int16_t gear;
    float travel[kCarWheels], spinAngle[kCarWheels], wheelAngles[4];
    Quat wheelQuat[kCarWheels];
    uint8_t contact[kCarWheels];
    int16_t lightWord;
    int32_t sirenState;
    uint8_t sirenOn;
    TrackPosition trackPosition;
    float modelValue;
};
SavedCar gSaved[kMaxCars];
int32_t gSavedCars = 0;
Vec3 gSavedEye{};
Mat3 gSavedBasis = Mat3Identity();
float gSavedZoom = 2.0f;
float gSavedProjection = 2.0f;

bool CancelHandlerSet() { return gLevelScriptHasCancelHandler && gLevelScriptHasCancelHandler(); }

void SaveLiveState() {
    gSavedCars = std::clamp(gNumCars, 0, kMaxCars);
    for (int32_t i = 0; i < gSavedCars; ++i) {
        const CarPhysic& p = gCars[i].body;
        SavedCar& s = gSaved[i];
        s.worldPosition = p.worldPosition;
        s.orientation = p.orientation;
        s.rotation = p.rotation;
        s.inverseRotation = p.inverseRotation;
        s.position = p.position;
        s.bodyOrientation = p.RigidBody::orientation;
        s.carFlags = p.carFlags;
        s.throttle = p.throttle, s.brake = p.brake, s.steering = p.steeringAngle;
        s.gear = p.gear;
        for (int32_t w = 0; w < kCarWheels; ++w) {
            s.travel[w] = p.suspensionCompression[w];
            s.spinAngle[w] = p.wheelSpinAngle[w];
            s.wheelQuat[w] = p.wheels[w].baseOrientation;
            s.contact[w] = p.wheels[w].groundContact;
        }
        for (int32_t w = 0; w < 4; ++w) s.wheelAngles[w] = p.wheelAngles[w];
        s.lightWord = gCars[i].lightWord;
        s.sirenState = gCars[i].sirenState;
        s.sirenOn = gCars[i].sirenOn;
        s.trackPosition = gCars[i].trackPosition;
        const ModelRecord* model = GetModel(gCars[i].bodyModel);
        s.modelValue = model ? model->damageAmount : 0.0f;
    }
    const CameraRecord& cam = gCameraRecords[0];
    gSavedEye = cam.eye, gSavedBasis = cam.basis, gSavedZoom = cam.zoom, gSavedProjection = cam.projDistance;
    SaveLiveVehicles();
    SaveLivePylons();
    for (int32_t i = 0; i < ReplayStreamCount(); ++i)
        if (ReplayStreamAt(i).saveLive) ReplayStreamAt(i).saveLive();
}

void RestoreLiveState() {
    for (int32_t i = 0; i < gSavedCars && i < gNumCars; ++i) {
        CarPhysic& p = gCars[i].body;
        const SavedCar& s = gSaved[i];
        p.worldPosition = s.worldPosition;
        p.orientation = s.orientation;
        p.rotation = s.rotation;
        p.inverseRotation = s.inverseRotation;
        p.position = s.position;
        p.RigidBody::orientation = s.bodyOrientation;
        p.carFlags = s.carFlags;
        p.throttle = s.throttle, p.brake = s.brake, p.steeringAngle = s.steering;
        p.gear = s.gear;
        for (int32_t w = 0; w < kCarWheels; ++w) {
            p.suspensionCompression[w] = s.travel[w];
            p.wheelSpinAngle[w] = s.spinAngle[w];
            p.wheels[w].baseOrientation = s.wheelQuat[w];
            p.wheels[w].groundContact = s.contact[w];
        }
        for (int32_t w = 0; w < 4; ++w) p.wheelAngles[w] = s.wheelAngles[w];
        gCars[i].lightWord = s.lightWord;
        gCars[i].sirenState = s.sirenState;
        gCars[i].sirenOn = s.sirenOn;
        gCars[i].trackPosition = s.trackPosition;
        if (ModelRecord* model = GetModel(gCars[i].bodyModel)) model->damageAmount = s.modelValue;
        // The body shows its newest dents again.
        ApplyDeformKeyframeAt(gCars[i].deform, gGameTime + 1.0f);
    }
    CameraRecord& cam = gCameraRecords[0];
    cam.eye = gSavedEye, cam.basis = gSavedBasis, cam.zoom = gSavedZoom, cam.projDistance = gSavedProjection;
    cam.cutFlag = 1;
    RestoreLiveVehicles();
    RestoreLivePylons();
    for (int32_t i = 0; i < ReplayStreamCount(); ++i)
        if (ReplayStreamAt(i).restoreLive) ReplayStreamAt(i).restoreLive();
}

// A position trail as keys for LerpKeyframes; the key count.
int32_t TrailKeys(const PositionTrail& trail, TrailKey keys[kTrailSamples]) {
    const int32_t n = std::clamp(trail.count, 0, kTrailSamples);
    for (int32_t i = 0; i < n; ++i) {
        const TrailSample& s = trail.samples[i];
        keys[i] = TrailKey{s.x, s.y, s.z, s.time};
    }
    return n;
}

}  // namespace

// Where a crash's partner (a traffic car or a trailer) was at game time t: by its own position trail,
// else (a trail not kept) from the frame ring.
bool PartnerPosition(const AutoStruct& car, float t, Vec3& out) {
    const PositionTrail* trail = nullptr;
    if (car.crashPartnerKind == kCrashPartnerTraffic && gReplayTrafficHooks.trail)
        trail = gReplayTrafficHooks.trail(car.crashPartner);
    else if (car.crashPartnerKind == kCrashPartnerTrailer && car.crashPartner >= 0 && car.crashPartner < kMaxTrailers &&
             gTrailers[car.crashPartner].inUse)
        trail = &gTrailers[car.crashPartner].trail;
    if (trail) {
        TrailKey keys[kTrailSamples];
        const int32_t n = TrailKeys(*trail, keys);
        if (n == 0) return false;
        out = LerpKeyframes(keys, n, t);
        return true;
    }
    static ReplaySnapshot frame;
    const int32_t oldest = std::max(0, gReplayFrameCount - gReplayRingFrames + 1);
    const int32_t n = std::clamp(static_cast<int32_t>(std::lround(t * 25.0f)), oldest, gReplayFrameCount - 1);
    const uint8_t* record = n >= 0 ? ReplayFrameRecord(n) : nullptr;
    if (!record || !UnpackReplayFrame(record, gReplayFrameBytes, std::min(gNumCars, kReplayMaxCars), frame)) return false;
    if (car.crashPartnerKind == kCrashPartnerTraffic) {
        if (car.crashPartner < 0 || car.crashPartner >= frame.numTraffic) return false;
        out = frame.traffic[car.crashPartner].position;
        return true;
    }
    for (int32_t i = 0; i < frame.numTrailers; ++i) {
        if (ReplayTrailerIndex(i) != car.crashPartner) continue;
        out = frame.trailers[i].position;
        return true;
    }
    return false;
}

namespace {

// The traffic car or trailer whose body a hit record names.
void PartnerOf(const void* body, AutoStruct& car) {
    car.crashPartnerKind = kCrashPartnerNone;
    car.crashPartner = -1;
    if (!body) return;
    const int32_t traffic = gReplayTrafficHooks.count && gReplayTrafficHooks.body ? gReplayTrafficHooks.count() : 0;
    for (int32_t i = 0; i < traffic; ++i) {
        if (gReplayTrafficHooks.body(i) != body) continue;
        car.crashPartnerKind = kCrashPartnerTraffic;
        car.crashPartner = i;
        return;
    }
    for (int32_t i = 0; i < kMaxTrailers; ++i) {
        if (!gTrailers[i].inUse || &gTrailers[i].body != body) continue;
        car.crashPartnerKind = kCrashPartnerTrailer;
        car.crashPartner = i;
        return;
    }
}

// The crash watch of the player's car: a sudden change of speed starts it, and so does a hit on a
// traffic car or a trailer (the contact handlers' crash record), which is taken at its first check only
// when the car came at speed and the hits scored enough crash points.
void WatchPlayerCrash() {
    if (gPlayerCar < 0 || gPlayerCar >= gNumCars) return;
    AutoStruct& car = gCars[gPlayerCar];
    // The body's own speeds of this step and the one before: a car put back on the road by a reset
    // stands still in both, so the reset is no crash.
    const float now = std::fabs(car.body.speed) * 3.6f;
    const float before = std::fabs(car.body.previousSpeed) * 3.6f;
    const bool fast = now > kCrashSpeedKmh || before > kCrashSpeedKmh;
    CarDriving& record = car.body.drive;
    if (record.crashTimer >= 0.0f) {
        if (car.crashTimer < 0.0f && fast && record.crashScore >= gReplayCrashPoints[0]) {
            car.crashTimer = 0.0f;
            car.crashTime = record.crashTime;
            PartnerOf(record.crashPartner, car);
            LogInfo("race", "The player's car crashed into %s at %.2f s of the race (%d crash points)",
                    car.crashPartnerKind == kCrashPartnerTraffic   ? "a traffic car"
                    : car.crashPartnerKind == kCrashPartnerTrailer ? "a trailer"
                                                                   : "something",
                    static_cast<double>(car.crashTime), static_cast<int>(record.crashScore));
        }
        record.crashTimer = -1.0f;
        record.crashPartner = nullptr;
        record.crashScore = record.crashCount = 0;
    }
    if (fast) {
        if (car.crashTimer < 0.0f && std::fabs(now - before) >= kCrashDropKmh) {
            car.crashTimer = 0.0f;
            car.crashTime = gGameTime;
            car.crashPartnerKind = kCrashPartnerNone;
            car.crashPartner = -1;
            LogInfo("race", "The player's car crashed at %.2f s of the race (%.0f km/h to %.0f km/h)",
                    static_cast<double>(car.crashTime), static_cast<double>(before), static_cast<double>(now));
        }
    } else if (car.crashTimer == 0.0f) {
        car.crashTimer = -1.0f;
    }
    // A wrecked car is not watched while its wreck timer runs.
    if (gCarRace[gPlayerCar].WreckTimer > 0.0f) car.crashTimer = -1.0f;
    if (car.crashTimer >= 0.0f) {
        car.crashTimer += gFrameTime;
        if (car.crashTimer > kCrashWatchSeconds) {
            car.crashTimer = -1.0f;
            if (BuildCrashCamera(car))
                LogInfo("race", "Crash replay ready: %.2f s to %.2f s of the race", static_cast<double>(gCrashFlightStart),
                        static_cast<double>(gCrashFlightStart + gCrashFlightLength));
        }
    }
}

}  // namespace

void RequestAutoRewind(int32_t cameraMode, float delay, float fromTime) {
    if (CancelHandlerSet()) return;
    if (delay > 0.0f && gRewindCooldown < kCooldown) return;
    if (gRewindOfferTime > 0.0f) return;
    gReplayCameraMode = cameraMode;
    gRewindFromTime = fromTime;
    if (delay <= 0.0f) {
        gRewindOfferTime = 0.0f;
        gRewindPending = 1;
    } else {
        gRewindOfferTime = delay;
    }
}

void ResetRewind() {
    gRewindOfferTime = 0.0f;
    gRewindCooldown = 0.0f;
    gRewindPending = 0;
}

void UpdateRewind() {
    // No rewinds in split screen: the player's control asks for nothing there.
    if (gRaceInfo.SplitScreen) {
        gPlayerControlFlag = 0;
        return;
    }
    // The player's rewind control asks at once and goes back by the "Rewind" setting.
    if (gPlayerControlFlag && !gRewindPending) RequestAutoRewind(0, 0.0f, 0.0f);
    if (gReplayFrameCount < 10 || RaceFrozenByDialog()) return;
    // A stunt-camera flight holds every offer off.
    if (gReplayFlightHooks.running && gReplayFlightHooks.running()) {
        ResetRewind();
        gPlayerControlFlag = 0;
        return;
    }
    if (gRewindCooldown < kCooldown) gRewindCooldown += gFrameTime;
    if (gRewindOfferTime > 0.0f) {
        gRewindOfferTime -= gFrameTime;
        if (gRewindOfferTime <= 0.0f) {
            gRewindOfferTime = 0.0f;
            gRewindPending = 1;
        }
    }
    if (gRewindPending && gFrameRecorded) {
        gRewindPending = 0;
        // Automatic rewinds only with the game option "Rewind"; the player's own request always.
        if (gGameOption9Set || gPlayerControlFlag) StartRewindPlayback();
        else gReplayCameraMode = 0;  // a dropped crash rewind leaves no crash flight behind
        gPlayerControlFlag = 0;
        return;
    }
    WatchPlayerCrash();
}

bool BuildCrashCamera(AutoStruct& car) {
    if (gReplayFlightHooks.finish) gReplayFlightHooks.finish();
    if (!gReplayFlightHooks.build) return false;
    // Keys every 0.5 s from a second before the blow up to now.
    const float t0 = car.crashTime - 1.0f;
    if (!(gGameTime >= t0)) return false;
    const int32_t n = std::min(kCrashFlightMaxKeys, static_cast<int32_t>(std::floor((gGameTime - t0) * 2.0f + 1e-4f)) + 1);
    if (n < 2) return false;

    TrailKey trail[kTrailSamples];
    const int32_t trailCount = TrailKeys(car.trail, trail);
    if (trailCount == 0) return false;
    const bool partner = car.crashPartnerKind != kCrashPartnerNone;

    float t[kCrashFlightMaxKeys];
    Vec3 carRaw[kCrashFlightMaxKeys], carPoint[kCrashFlightMaxKeys], target[kCrashFlightMaxKeys];
    Vec3 partnerRaw[kCrashFlightMaxKeys], look[kCrashFlightMaxKeys], cam[kCrashFlightMaxKeys];
    float freeDistance[kCrashFlightMaxKeys];
    for (int32_t i = 0; i < n; ++i) {
        t[i] = t0 + 0.5f * static_cast<float>(i);
        carRaw[i] = LerpKeyframes(trail, trailCount, t[i]);
        partnerRaw[i] = carRaw[i];
        if (partner && !PartnerPosition(car, t[i], partnerRaw[i])) partnerRaw[i] = carRaw[i];
    }
    auto smooth = [n](const Vec3* raw, Vec3* out) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = i >= 1 && i <= n - 2 ? (raw[i - 1] + raw[i] * 2.0f + raw[i + 1]) * 0.25f : raw[i];
    };
    smooth(carRaw, carPoint);
    if (partner) {
        Vec3 partnerPoint[kCrashFlightMaxKeys];
        smooth(partnerRaw, partnerPoint);
        for (int32_t i = 0; i < n; ++i) target[i] = (carPoint[i] + partnerPoint[i]) * 0.5f;
    } else {
        for (int32_t i = 0; i < n; ++i) target[i] = carPoint[i];
    }
    // What the camera looks at: the car, handing over to the partner around the blow; a little above.
    for (int32_t i = 0; i < n; ++i) {
        if (!partner) {
            look[i] = carRaw[i];
        } else {
            const float u = t[i] - (car.crashTime - 0.5f);
            look[i] = u <= 0.0f ? carRaw[i] : u >= 1.0f ? partnerRaw[i] : carRaw[i] * (1.0f - u) + partnerRaw[i] * u;
        }
        look[i].y += 5.0f + 10.0f * RandomFloat();
    }

    // The camera runs beside the action on one side, or else on the other.
    bool placed = false;
    for (int32_t attempt = 0; attempt < 2 && !placed; ++attempt) {
        const Vec3 chord = target[n - 1] - target[0];
        Vec3 normal = Cross(target[n / 2] - target[0], target[n - 1] - target[0]);
        if (std::fabs(normal.y) <= 1e-6f) normal = Vec3{0, 1, 0};
        Vec3 side = Cross(normal, chord);
        side.y = 0.0f;
        float l = std::sqrt(side.x * side.x + side.z * side.z);
        if (l < 1e-8f) l = 1.0f;
        side = side * ((attempt == 0 ? 1.0f : -1.0f) / l);
        Vec3 d{side.x, 0.2f, side.z};
        d = d * (1.0f / std::max(Length(d), 1e-6f));
        const float distance = 100.0f + 50.0f * RandomFloat();
        for (int32_t i = 0; i < n; ++i) cam[i] = target[i] + d * distance;
        // A dolly along a line parallel to the action, over the middle part of its span.
        const float r = RandomFloat();
        const float f = 0.5f + 0.3f * r;
        const Vec3 span = (cam[n - 1] - cam[0]) * f;
        const float o = ((1.0f - f) / f) * 0.5f;
        const Vec3 first = cam[0];
        const float duration = t[n - 1] - t[0];
        for (int32_t i = 0; i < n; ++i) {
            cam[i] = first + span * (o + (t[i] - t[0]) / duration);
            cam[i].y += 5.0f * r;
        }
        // Each key as far out as the world lets it see the car.
        placed = true;
        for (int32_t i = 0; i < n && placed; ++i) {
            const float wanted = Length(cam[i] - look[i]);
            // The look-at point lies within reach of the ground under a car; the walk to the camera
            // starts at the first free point on its way, up to 30 units out, so that only what stands
            // between blocks the view.
            Vec3 from = look[i];
            const Vec3 way = wanted > 1e-6f ? (cam[i] - look[i]) * (1.0f / wanted) : Vec3{0, 1, 0};
            for (int32_t k = 0; k < 3 && PointTouchesWorldMesh(from); ++k) from += way * 10.0f;
            Vec3 free = from;
            if (!PointTouchesWorldMesh(from)) FindLastFreePoint(cam[i], from, free);
            cam[i] = free;
            freeDistance[i] = PointTouchesWorldMesh(from) ? 0.0f : Length(cam[i] - look[i]);
            if (freeDistance[i] < 20.0f || (freeDistance[i] < 40.0f && freeDistance[i] < wanted - 10.0f)) placed = false;
        }
    }
    if (!placed) {
        LogInfo("race", "No crash replay: the crash camera finds no free side");
        return false;
    }

    for (int32_t pass = 0; pass < 5; ++pass) {
        Vec3 copy[kCrashFlightMaxKeys];
        std::copy(cam, cam + n, copy);
        for (int32_t i = 0; i < n; ++i) {
            Vec3 sum = copy[i];
            int32_t count = 1;
            if (i > 0) sum += copy[i - 1], ++count;
            if (i < n - 1) sum += copy[i + 1], ++count;
            const Vec3 average = sum * (1.0f / static_cast<float>(count));
            Vec3 u = copy[i] - look[i];
            const float l = Length(u);
            if (l < 1e-6f) continue;
            u = u * (1.0f / l);
            cam[i] = look[i] + u * std::min(Dot(average - look[i], u), freeDistance[i]);
        }
    }

    const float r = RandomFloat();
    const float minDistance = 100.0f + 50.0f * r;
    const float lift = 25.0f + 15.0f * r;
    ReplayFlightKey keys[kCrashFlightMaxKeys];
    for (int32_t i = 0; i < n; ++i) {
        float distance = Length(cam[i] - look[i]);
        if (distance < minDistance) {
            cam[i].y += lift / minDistance * (minDistance - distance);
            distance = Length(cam[i] - look[i]);
            if (distance < minDistance) {
                const Vec3 away = distance > 1e-6f ? (cam[i] - look[i]) * (1.0f / distance) : Vec3{0, 1, 0};
                cam[i] = look[i] + away * minDistance;
            }
        }
        Mat3 basis;
        Mat3FromDirection(look[i] - cam[i], basis);
        keys[i].position = cam[i];
        QuatFromMat3(basis, keys[i].orientation);
        keys[i].time = t[i] - t[0];
    }
    if (!gReplayFlightHooks.build(keys, n, t[0])) return false;
    gCrashFlightStart = t[0];
    gCrashFlightLength = t[n - 1] - t[0];
    if (!CancelHandlerSet() && gRewindOfferTime <= 0.0f) {
        gReplayCameraMode = kReplayCamCrashFlight;
        gRewindOfferTime = 0.0f;
        gRewindPending = 1;
        gRewindFromTime = gCrashFlightStart;
    }
    return true;
}

bool StartRewindPlayback() {
    gRewindOfferTime = -1.0f;
    gRewindCooldown = 0.0f;
    gReplayPanelShown = 0;
    gReplayPanelButton = -1;
    if (CancelHandlerSet() || gRaceInfo.SplitScreen) return false;
    const int32_t n = gReplayFrameCount;
    if (n < 10 || n > kReplayMaxFrames - 1) return false;

    int32_t back;
    if (gRewindFromTime > 0.0f) back = static_cast<int32_t>((gGameTime - gRewindFromTime) * 25.0f);
    else back = gReplayRewindSeconds * 25;
    gRewindFromTime = 0.0f;
    // Not before the oldest frame the ring holds, nor before the loose bodies' oldest key block.
    const int32_t oldest = std::max({0, n - gReplayRingFrames + 1, OldestPylonKeyFrame()});
    const int32_t start = std::max(oldest, n - std::min(back, gReplayRingFrames - 1));

    gReplayTime = static_cast<float>(start) * kReplayFrameTime;
    gReplayStart = static_cast<float>(oldest) * kReplayFrameTime;
    gReplayEnd = static_cast<float>(n - 2) * kReplayFrameTime;
    gReplaySpeedFactor = 1.0f;
    SaveLiveState();
    ResetReplayPlayback(gPlayerCar);
    gRaceMode = 1;
    gRewindMode = 1;
    gReplayKeysMode = 1;
    gRewindOutro = 0;
    gRewindTouched = 0;
    gReplayFreeCamera = 0;
    // The player's own rewind circles the car with the free camera.
    if (gPlayerControlFlag && gNumCars > 0) {
        const Vec3 car = gCars[gReplayFollowedCar].body.worldPosition;
        StartReplayFreeCamera(car, 2, Length(gCameraRecords[0].eye - car));
        gPlayerControlFlag = 0;
    }
    LogInfo("race", "Replay from %.2f s to %.2f s of the race (camera %d)", static_cast<double>(gReplayTime),
            static_cast<double>(gReplayEnd), gReplayCameraMode);
    return true;
}

void EndReplayPlayback() {
    RestoreLiveState();
    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) {
        gCars[i].crashTimer = -1.0f;
        gCars[i].crashPartnerKind = kCrashPartnerNone;
        gCars[i].crashPartner = -1;
    }
    gRaceMode = 0;
    gRewindMode = 0;
    gReplayKeysMode = 0;
    gReplayCameraMode = 0;  // the next rewind is asked for with its own camera
    gReplayFreeCamera = 0;
    gReplayOrbitMode = 0;
    gReplayPaused = 0;
    gReplayMoving = 0;
    gCaptureMode = 0;
    gReplayFollowedCar = gPlayerCar;
    gNumParticles = 0;
    LogInfo("race", "Replay ended; the race goes on at %.2f s", static_cast<double>(gGameTime));
}
