// The rewind: an instant replay of the last seconds, asked for by the player's rewind control, a
// crash of the player's car or a heavy hit, after which the race goes on exactly where it was. The
// simulation is not touched while the replay plays: only the drawn state of the cars and of the
// joined streams is overwritten, and the end gives it back.
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarData.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/replay/Replay.h"
#include "render/Camera.h"
#include "render/Particles.h"

uint8_t gRewindPending = 0;
float gRewindCooldown = 3.0f;
float gRewindFromTime = 0.0f;
int32_t gReplayCameraMode = 0;
uint8_t gRewindMode = 0;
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
};
SavedCar gSaved[kMaxCars];
int32_t gSavedCars = 0;
Vec3 gSavedEye{};
Mat3 gSavedBasis = Mat3Identity();
float gSavedZoom = 2.0f;

// The crash watch of the player's car.
float gCrashTimer = -1.0f;
float gCrashTime = 0.0f;
float gPreviousSpeedKmh = 0.0f;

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
    }
    const CameraRecord& cam = gCameraRecords[0];
    gSavedEye = cam.eye, gSavedBasis = cam.basis, gSavedZoom = cam.zoom;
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
        // The body shows its newest dents again.
        ApplyDeformKeyframeAt(gCars[i].deform, gGameTime + 1.0f);
    }
    CameraRecord& cam = gCameraRecords[0];
    cam.eye = gSavedEye, cam.basis = gSavedBasis, cam.zoom = gSavedZoom;
    cam.cutFlag = 1;
    RestoreLiveVehicles();
    RestoreLivePylons();
    for (int32_t i = 0; i < ReplayStreamCount(); ++i)
        if (ReplayStreamAt(i).restoreLive) ReplayStreamAt(i).restoreLive();
}

// The crash watch: a sudden change of speed of the player's car starts it; 2.5 s later the crash is
// shown again from where it began.
void WatchPlayerCrash() {
    if (gPlayerCar < 0 || gPlayerCar >= gNumCars) return;
    const AutoStruct& car = gCars[gPlayerCar];
    const float now = std::fabs(car.body.speed) * 3.6f;
    const float before = gPreviousSpeedKmh;
    gPreviousSpeedKmh = now;
    // A hit on a traffic car or a trailer (the contact handlers' crash record) starts the watch when it
    // came at speed and scored enough crash points; at its first check it is taken or dropped.
    CarDriving& record = gCars[gPlayerCar].body.drive;
    if (record.crashTimer >= 0.0f) {
        if (gCrashTimer < 0.0f && (now > kCrashSpeedKmh || before > kCrashSpeedKmh) &&
            record.crashScore >= gReplayCrashPoints[0]) {
            gCrashTimer = 0.0f;
            gCrashTime = record.crashTime;
        }
        record.crashTimer = -1.0f;
        record.crashPartner = nullptr;
        record.crashScore = record.crashCount = 0;
    }
    if (now > kCrashSpeedKmh || before > kCrashSpeedKmh) {
        if (gCrashTimer < 0.0f && std::fabs(now - before) >= kCrashDropKmh) {
            gCrashTimer = 0.0f;
            gCrashTime = gGameTime;
        }
    } else if (gCrashTimer == 0.0f) {
        gCrashTimer = -1.0f;
    }
    if (car.destroyed) gCrashTimer = -1.0f;
    if (gCrashTimer >= 0.0f) {
        gCrashTimer += gFrameTime;
        if (gCrashTimer > kCrashWatchSeconds) {
            gCrashTimer = -1.0f;
            // The crash replay starts a second before the blow, seen from beside the track.
            if (!CancelHandlerSet() && gRewindOfferTime <= 0.0f) {
                gReplayCameraMode = 5;
                gRewindOfferTime = 0.0f;
                gRewindPending = 1;
                gRewindFromTime = std::max(0.0f, gCrashTime - 1.0f);
            }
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
    // The player's rewind control asks at once and goes back by the "Rewind" setting.
    if (gPlayerControlFlag && !gRewindPending) RequestAutoRewind(0, 0.0f, 0.0f);
    if (gReplayFrameCount < 10 || RaceFrozenByDialog()) return;
    if (gRewindCooldown < kCooldown) gRewindCooldown += gFrameTime;
    if (gRewindOfferTime > 0.0f) {
        gRewindOfferTime -= gFrameTime;
        if (gRewindOfferTime <= 0.0f) {
            gRewindOfferTime = 0.0f;
            gRewindPending = 1;
            // A heavy hit offers the seconds before it.
            if (gRewindFromTime <= 0.0f) gRewindFromTime = std::max(0.0f, gGameTime - 6.0f);
        }
    }
    if (gRewindPending && gFrameRecorded) {
        gRewindPending = 0;
        // Automatic rewinds only with the game option "Rewind"; the player's own request always.
        if (gGameOption9Set || gPlayerControlFlag) StartRewindPlayback();
        gPlayerControlFlag = 0;
        return;
    }
    WatchPlayerCrash();
}

bool StartRewindPlayback() {
    gRewindOfferTime = -1.0f;
    gRewindCooldown = 0.0f;
    gReplayPanelShown = 0;
    gReplayPanelButton = -1;
    if (CancelHandlerSet()) return false;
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
    gRewindOutro = 0;
    gRewindTouched = 0;
    gCrashTimer = -1.0f;
    LogInfo("race", "Replay from %.2f s to %.2f s of the race (camera %d)", static_cast<double>(gReplayTime),
            static_cast<double>(gReplayEnd), gReplayCameraMode);
    return true;
}

void EndReplayPlayback() {
    RestoreLiveState();
    gRaceMode = 0;
    gRewindMode = 0;
    gReplayPaused = 0;
    gReplayMoving = 0;
    gCaptureMode = 0;
    gReplayFollowedCar = gPlayerCar;
    gNumParticles = 0;
    LogInfo("race", "Replay ended; the race goes on at %.2f s", static_cast<double>(gGameTime));
}
