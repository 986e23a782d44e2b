#include "cars/CarReset.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/CarDestruction.h"
#include "cars/CarSetup.h"
#include "cars/Drivetrain.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameLoop.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "core/RaceSettings.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "core/ViewState.h"
#include "sound/SoundSys.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"
#include "cars/trailers/Trailers.h"
#include "world/scenario/ShadowMap.h"

uint8_t gNoRespawn = 0;
void (*gResetRaceLineHook)(AutoStruct* car) = nullptr;
int32_t gDroneParentCar = -1;
void (*gDroneResetHook)() = nullptr;
void (*gResetPlacementHook)(const AutoStruct&, Vec3&, Mat3&) = nullptr;

namespace {

constexpr float kResetAt = 0.75f;
constexpr float kRespawnBlink = 1.99f;
constexpr int32_t kRespawnNoResponseMask = ~0x44;  // every group but the static world and trains
constexpr float kStartEngineSpeed = 1000.0f;
constexpr float kNearLine = 25.0f;
constexpr float kScenarioSideOffset = 50.0f;
constexpr int32_t kGameTypeNoStuckRule = 6;
constexpr int32_t kGameTypeExplodes = 17;
constexpr float kDriftBack = 0.1f;
constexpr float kCameraRiseAfterDrop = 30.0f;
constexpr float kTargetRunLostAt = 4.0f;
constexpr int32_t kAiModeDroneGone = 7;

Mat3 TrackPointBasis(const TrackPoint& p) { return p.orientation; }

// The messages the HUD shows for the car: a put-down car starts without the status or centre message
// of its flight.
void ClearCarHudValues(AutoStruct& car) {
    car.statusActive = car.statusHandled = 0;
    car.statusTimer = 0.0f;
    car.centreMessageTimer = 0.0f;
}

bool CarIsPlayer(int32_t index) { return index == gPlayerCar; }

// The trailer goes down behind the car at its hitch, turned so that it follows the track behind the
// car: a van put back on the grid must not pull its trailer across the map by the hitch joint.
void PutTrailerAtHitch(AutoStruct& car, Vec3 at, const Mat3& M) {
    if (car.trailerIndex < 0 || car.trailerIndex >= kMaxTrailers) return;
    Haenger& trailer = gTrailers[car.trailerIndex];
    if (!trailer.inUse) return;
    float yaw = 0.0f;
    if (RaceTrackLoaded()) {
        const Vec3 forward = Mat3Column(M, 2);
        const Vec3 behind = at + forward * (trailer.lengthOffset * 10.0f);
        TrackPosition probe = car.trackPosition;
        FindTrackPosition(probe, behind.x, behind.y, behind.z);
        const Vec3 q = probe.position + Mat3Column(probe.orientation, 0) * car.trackPosition.lateral;
        const Vec3 hitch = at + Mat3MulVec(M, car.carData.hitchPoint) * 10.0f;
        const Vec3 d = q - hitch;
        const float lengthSq = LengthSq(d);
        if (lengthSq > 1e-6f)
            yaw = std::asin(std::clamp(Dot(Mat3Column(M, 0), d) / std::sqrt(lengthSq), -1.0f, 1.0f));
        else
            yaw = std::asin(std::min(lengthSq, 1.0f));
    }
    PlaceTrailerAtHitch(trailer, yaw);
    trailer.waterLevel = kNoWaterLevel;
    trailer.splashClock = 0.0f;
    // Until it is clear of what it was put into, the trailer answers only the static world.
    trailer.body.noResponse = 1;
    trailer.body.noResponseMask = ~0x4;
}

// Where a car goes down again: in the free-camera pause a computer-driven car where the camera stands
// (true: the camera then rises a little and a drone keeps its flight), else the stored point, else
// without a track line on the road network, else in game type 6 the place the race last took as it
// stands, else on the racing line at the track point the race keeps for it (ahead of it when none).
bool ChooseRespawn(AutoStruct& car, Vec3& position, Mat3& orientation, int32_t& trackIndex) {
    CarPhysic& b = car.body;
    CarDriving& d = b.drive;
    position = b.worldPosition;
    orientation = b.orientation;
    trackIndex = car.trackPosition.pointIndex;
    if (gCameraFrozen && (b.carFlags & kCarFlagOutOfPlay) && gCurrentCamera) {
        position = gCurrentCamera->eye;
        orientation = gCurrentCamera->basis;
        if (gViewCar >= 0 && gViewCar < kMaxCars) trackIndex = gCars[gViewCar].trackPosition.pointIndex;
        gCurrentCamera->eye.z += kCameraRiseAfterDrop;
        return true;
    }
    if (car.respawnValid) {
        position = car.respawnPosition;
        orientation = car.respawnOrientation;
        if (gGameType == kGameTypeNoStuckRule) trackIndex = FindNearestTrackPoint(position.x, position.y, position.z);
        else if (!RaceTrackLoaded()) trackIndex = d.noTrackRespawnIndex;
        return false;
    }
    if (!RaceTrackLoaded()) {
        // Without a track line the road network takes the car back, upright on the road where it last
        // stood fit; with no roads either it stays where it lies.
        if (gRoadNet.segmentCount > 0 && gResetPlacementHook) gResetPlacementHook(car, position, orientation);
        return false;
    }
    if (gGameType == kGameTypeNoStuckRule) {
        position = car.respawnPosition;
        orientation = car.respawnOrientation;
        return false;
    }
    const int32_t count = gRaceTrack.count;
    int32_t i = std::min(std::max(car.trackPosition.pointIndex, 0) + 2, count - 1);
    if (car.respawnTrackIndex >= 0) i = std::min(car.respawnTrackIndex, count - 1);
    i &= ~1;
    const TrackPoint& p = gRaceTrack.points[i];
    const Mat3 basis = TrackPointBasis(p);
    float offset = p.lineOffset;
    if (gScenarioFlags[0] && !gScenarioFlags[1]) offset = -kScenarioSideOffset;
    if (gScenarioFlags[0] && gScenarioFlags[1]) offset = kScenarioSideOffset;
    const float h = b.frontTyreRadius - b.frontAnchor.y;
    position = p.position + Mat3Column(basis, 1) * h + Mat3Column(basis, 0) * offset;
    orientation = basis;
    trackIndex = i;
    return false;
}

// A launched drone that is put back ends its flight: it is switched off where it stands, and when the
// player flew it, the player drives the car that launched it again.
void HandDroneBack(int32_t droneIndex) {
    AutoStruct& drone = gCars[droneIndex];
    const int32_t p = drone.carrierCar;
    AutoStruct& parent = gCars[p];
    if (parent.body.gear == -1) parent.reversing = 1;
    drone.droneMarker = 0;
    parent.launchedMarker = 0;
    drone.aiMode = kAiModeDroneGone;
    // Hidden is not enough: a body left in the world would stand in the road as an invisible wall.
    drone.body.enabled = 0;
    drone.drawEnabled = 0;
    drone.trackPosition = parent.trackPosition;
    drone.aiTrackPosition = parent.aiTrackPosition;
    if (droneIndex != gPlayerCar) return;

    drone.body.carFlags |= kCarFlagOutOfPlay;

    const int32_t slot = RaceCarControllerSlot(droneIndex);
    gRaceInfo.Controller[p] = gRaceInfo.Controller[droneIndex];
    gRaceInfo.Controller[droneIndex] = kControllerComputer;
    gRaceInfo.PlayerIndex = p;
    gDroneParentCar = p;
    parent.body.carFlags &= ~kCarFlagOutOfPlay;
    gPlayerCar = p;
    gViewCar = p;
    gCameraRecords[0].followedCar = p;
    parent.aiMode = 0;
    parent.resetTimer = drone.resetTimer;
    parent.body.drive.stuckTimer = 0.0f;
    parent.resetRequest = 0;
    parent.resetFlag = 1;
    parent.FinishState = 0;
    // The view of that controller chooses its camera afresh.
    if (slot >= 0 && slot < kPlayerSlots) gLastCameraKind[slot] = -1;
    if (gDroneResetHook) gDroneResetHook();
}

}  // namespace

bool IsOffTrack(float d, float leftEdge, float rightEdge) {
    return (d < leftEdge - kOffTrackBeyondEdge && d < -kNearLine) || (d > kNearLine && d > rightEdge + kOffTrackBeyondEdge);
}

int32_t FindNearestTrackPoint(float x, float y, float z) {
    if (!RaceTrackLoaded()) return -1;
    const Vec3 at{x, y, z};
    int32_t best = -1;
    float bestSq = 0.0f;
    for (int32_t i = 0; i < gRaceTrack.count; ++i) {
        const float sq = LengthSq(gRaceTrack.points[i].position - at);
        if (best < 0 || sq < bestSq) {
            best = i;
            bestSq = sq;
        }
    }
    return best;
}

void ResetCar(AutoStruct* car, float x, float y, float z, const Mat3& M, int32_t k) {
    if (!car) return;
    CarPhysic& b = car->body;
    CarDriving& d = b.drive;
    b.worldPosition = Vec3{x, y, z};
    b.previousWorldPosition = b.worldPosition;
    car->respawnTrackIndex = k;
    car->trackPosition.pointIndex = std::max(k, 0);
    b.orientation = M;

    d.boost = 0;
    d.boostTimer = 0.0f;
    car->liftRequest = 0;
    car->liftFraction = 0.0f;
    d.barrierLatch = 0;
    d.brakeAssist[0] = d.brakeAssist[1] = 0;
    d.brakeAssistRamp = 1.0f;
    d.revLimiter = 0.0f;
    b.steeringTarget = b.steeringOutput = b.steeringAngle = 0.0f;
    b.slipAngle = 0.0f;
    b.worldVelocity = Vec3{};
    // Put down at a standstill: the jump from the old speed is no sudden stop (the crash watch's rule).
    b.speed = b.previousSpeed = 0.0f;
    d.prevVelocity = Vec3{};
    b.localAngularVelocity = Vec3{};
    car->FinishState = 0;

    FindTrackPosition(car->trackPosition, x, y, z);
    car->lastResetTime = gRaceTime;
    car->inShadow = IsPointInShadow(x, y, z) ? 1 : 0;
    car->shadeValue = static_cast<float>(car->inShadow);

    const int32_t first = ComputeFirstFreeGear(car);
    if (b.carFlags & kCarFlagSpecialRole) b.gear = 0;
    else if (first >= 1) b.gear = static_cast<int16_t>(first);
    b.previousGear = b.gear;  // a car put down makes no gear-change sound

    b.engineSpeed = b.previousEngineSpeed = b.lookupEngineSpeed = kStartEngineSpeed;
    b.waterHeight = kNoWaterLevel;
    car->reversing = 0;
    b.clutch = 0.0f;
    b.previousTimeStep = 0.0f;
    b.previousWheelEngineSpeed = 0.0f;
    b.throttle = 0.0f;
    b.brake = 1.0f;
    b.shiftDelay = 0.0f;
    b.shiftTimer = 0.0f;

    for (int32_t w = 0; w < kCarWheels; ++w) {
        BodyWheel& wh = b.wheels[w];
        wh.spinSpeed = 0.0f;
        wh.spinAngle = 0.0f;
        b.wheelAngularSpeed[w] = 0.0f;
        b.wheelSpinAngle[w] = 0.0f;
        wh.travel = wh.minTravel;
        wh.detached = 0;
        wh.baseOrientation = Quat{0, 0, 0, 1};
        b.suspensionCompression[w] = 0.0f;
        b.wheelSkid[w] = 0;
        b.slideIntensity[w] = 0.0f;
        // A mark being laid ends where the car was: the next step starts afresh at the new place
        // instead of drawing the mark on across the map to it.
        if (w < kCarWheelTraces) car->wheelTraces[w].skid.state = 0;
    }

    // A fresh car drives through other cars, traffic and loose bodies until it is clear of them.
    car->respawnBlink = kRespawnBlink;
    b.noResponse = 1;
    b.noResponseMask = kRespawnNoResponseMask;
    car->deform.sparkClock = car->deform.secondClock = gRaceTime;
    car->respawnValid = 0;
    ClearCarHudValues(*car);

    CopyCarPoseToBody(&b);
    if (b.shapeCacheCount > 0) RigidBody::UpdateShapeCache(&b);
    RigidBody::UpdateBounds(&b);

    PutTrailerAtHitch(*car, Vec3{x, y, z}, M);
    // The racing line starts again from the new place.
    if (car->raceLine && gResetRaceLineHook) gResetRaceLineHook(car);
    for (BodyWheel& wh : b.wheels) wh.detached = 0;
}

void HandleCarResets() {
    const float dt = gFrameTime;
    const int32_t n = RaceCarCount();
    // A player about to be put down is offered no rewind of what led there.
    if (gPlayerCar >= 0 && gPlayerCar < n && gCars[gPlayerCar].resetTimer > 0.0f) {
        if (gDroneParentCar >= 0 && gDroneParentCar < kMaxCars) ClearCarHudValues(gCars[gDroneParentCar]);
        gRewindOfferTime = 0.0f;
        gRewindPending = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        AutoStruct& car = gCars[i];
        CarPhysic& b = car.body;
        CarDriving& d = b.drive;
        if (!car.active) continue;

        // A car whose physics went wrong goes back to where it last was in one piece.
        if (!CarStateIsFinite(b)) {
            Vec3 p = b.previousWorldPosition;
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) p = Vec3{};
            ResetCar(&car, p.x, p.y, p.z, Mat3Identity(), car.trackPosition.pointIndex);
            car.resetFlag = 1;
            continue;
        }

        car.onTrack = 1;
        const bool ended = (b.carFlags & kCarFlagFinished) || car.carState != 0;
        if (!car.respawnEnabled) {
            car.resetTimer = -1.0f;
            continue;
        }
        const TrackPosition& tp = car.trackPosition;
        const float lateral = tp.lateral;
        if (RaceTrackLoaded() && !ended && IsOffTrack(lateral, tp.lowerEdge, tp.upperEdge)) car.onTrack = 0;

        const bool noStuckRule = gGameType == kGameTypeNoStuckRule || gCameraFrozen || gNoRespawn || car.resetFlag || car.noReset ||
                                 car.onTrack || car.resetTimer > 0.0f || car.FinishState != 0 || gCheatMode > 1 ||
                                 gRaceFinished;
        if (noStuckRule) {
            d.stuckTimer = 0.0f;
        } else {
            const Vec3 sideAxis = Mat3Column(tp.orientation, 0);
            const float v = Dot(b.linearVelocity, sideAxis);
            const bool driftingAway = (lateral < 0.0f && v < kDriftBack) || (lateral > 0.0f && v > -kDriftBack);
            const bool farOut = lateral < tp.lowerEdge - kFarBeyondEdge || lateral > tp.upperEdge + kFarBeyondEdge;
            if (d.stuckTimer <= 0.0f) {
                if (driftingAway) d.stuckTimer = kStuckSeconds;
            } else {
                d.stuckTimer -= dt;
                if (d.stuckTimer <= 0.0f && (driftingAway || farOut)) {
                    d.stuckTimer = 0.0f;
                    car.resetTimer = (gGameType == kGameTypeExplodes ? 10.0f : 1.0f) + 2.0f;
                    car.resetRequest = 0;
                    car.resetFlag = 0;
                    car.FinishState = 1;
                }
            }
        }

        if (car.resetTimer > 0.0f) {
            car.resetTimer -= dt;
            if (car.resetTimer < 0.0f || gNoRespawn) car.resetTimer = 0.0f;
            // In the target run a player's car that has to be put back is lost instead.
            if (gGameType == kGameTypeExplodes && car.resetTimer < kTargetRunLostAt && car.carState == 0 && CarIsPlayer(i)) {
                StartCarDestruction(&car, 0.0f);
                b.carFlags |= kCarFlagOutOfRace;
                return;
            }
            if (car.resetTimer <= kResetAt && !car.resetFlag) {
                Vec3 position;
                Mat3 orientation;
                int32_t trackIndex;
                const bool atCamera = ChooseRespawn(car, position, orientation, trackIndex);
                const bool byPlayer = car.resetRequest && !gRaceInfo.SplitScreen;
                car.resetRequest = 0;
                ResetCar(&car, position.x, position.y, position.z, orientation, trackIndex);
                car.resetFlag = 1;
                if (CarIsPlayer(i)) {
                    gSoundSnap = 1;
                    if (gCurrentCamera) gCurrentCamera->cutFlag = 1;
                    gCameraFrozen = 0;
                }
                // The chase camera starts afresh behind the car that was put down.
                const int32_t slot = RaceCarControllerSlot(i);
                if (slot >= 0 && slot < kPlayerSlots) gLastCameraKind[slot] = -1;
                // A drone goes back to the car that launched it; otherwise a reset the player asked for
                // clears away the loose bodies the car was caught in.
                if (atCamera) {
                    // Dropped where the free camera stands: no hand-back, nothing cleared away.
                } else if (car.droneMarker && car.carrierCar >= 0 && car.carrierCar < n && car.carrierCar != i)
                    HandDroneBack(i);
                else if (byPlayer)
                    ResetPylons();
            }
        }
    }
}

void UpdateSetBackTimers() {
    const float dt = gFrameTime;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        if (car.setBackTimer <= 0.0f) continue;
        car.setBackTimer -= dt;
        if (car.setBackTimer <= 1.0f && !car.setBackPlaced) {
            car.setBackPlaced = 1;
            const Vec3 p = car.setBackPosition;
            ResetCar(&car, p.x, p.y, p.z, car.body.orientation, car.trackPosition.pointIndex);
            gSoundSnap = 1;
            if (gCurrentCamera) gCurrentCamera->cutFlag = 1;
        }
        if (car.setBackTimer <= 0.0f) car.setBackPlaced = 0;
    }
}

uint8_t gOptionFlag50B = 0;

void UpdateCarBodyCorrection(AutoStruct* car) {
    if (!car || !gOptionFlag50B || !RaceTrackLoaded()) return;
    CarPhysic& b = car->body;
    CarDriving& d = b.drive;
    if (b.carFlags & kCarFlagOutOfPlay) return;
    const TrackPosition& tp = car->trackPosition;
    const Vec3 side = Mat3Column(tp.orientation, 0);
    const Vec3 up = Mat3Column(tp.orientation, 1);
    const Vec3 forward = Mat3Column(tp.orientation, 2);

    // The corners of the body's bounds in the track frame at the car's track point.
    const float left = std::min(tp.lowerEdge - 12.5f, -25.0f);
    const float right = std::max(tp.upperEdge + 12.5f, 25.0f);
    float pl = 0.0f, pr = 0.0f, h = 20.0f;
    for (int32_t c = 0; c < 8; ++c) {
        const Vec3 corner{(c & 1) ? b.boundsMax.x : b.boundsMin.x, (c & 2) ? b.boundsMax.y : b.boundsMin.y,
                          (c & 4) ? b.boundsMax.z : b.boundsMin.z};
        const Vec3 rel = corner * 10.0f - tp.position;
        const float lateral = Dot(rel, side);
        pl = std::max(pl, left - lateral);
        pr = std::max(pr, lateral - right);
        h = std::min(h, Dot(rel, up));
    }
    if ((pl > 0.0f || pr > 0.0f) && d.barrierLatch) return;
    if (pl <= 0.0f && pr <= 0.0f) {
        d.barrierLatch = 0;
        return;
    }
    float q = std::min(1.0f, 1.0f - 0.05f * h);
    const float a = Dot(Mat3Row(b.rotation, 0), forward);
    const float c = Dot(Mat3Row(b.rotation, 2), forward);
    const float s = b.steeringOutput;
    const bool steeringBack = (pr > 0.0f && a < 0.0f && ((s >= 0.0f && c > 0.0f) || (s <= 0.0f && c < 0.0f))) ||
                              (pl > 0.0f && a > 0.0f && ((s <= 0.0f && c > 0.0f) || (s >= 0.0f && c < 0.0f)));
    if (h >= 20.0f || steeringBack || car->noBarrier || b.speed < 7.5f) {
        d.barrierLatch = 1;
        return;
    }
    d.barrierLatch = 0;
    q *= std::min(1.0f, (b.speed - 7.5f) * 0.4f);
    if ((pl > 0.0f && a > 0.0f) || (pr > 0.0f && a < 0.0f)) {
        const float angle = gFrameTime * std::min(1.0f, std::max(pl, pr) * q * 0.1f) * (pl > 0.0f ? -1.0f : 1.0f);
        Mat3 turn;
        Mat3RotationY(angle, turn);
        Mat3 rotated;
        Mat3Multiply(turn, b.rotation, rotated);
        QuatFromMat3(rotated, b.RigidBody::orientation);
        RigidBody::UpdateMatrices(&b);
    }
    auto push = [&](float depth, float sign) {
        const float amount = (depth - 5.0f) * gFrameTime * q * 0.1f;
        b.position += side * (amount * sign) + up * (amount * 0.1f);
        const float away = Dot(b.linearVelocity, side) * -sign;
        if (away > 0.0f) b.linearVelocity += side * (away * sign);
    };
    if (pl > 5.0f) push(pl, 1.0f);
    if (pr > 5.0f) push(pr, -1.0f);
}
