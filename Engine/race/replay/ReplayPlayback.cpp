// Replay playback: a clock that runs forward or backward at a chosen speed between the start and
// the end of the recorded window, every recorded object rebuilt at that clock from the two frame
// records around it, the replay cameras and the player's controls.
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarSetup.h"
#include "cars/CarStep.h"
#include "cars/explosions/Explosions.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/MathLib.h"
#include "core/Random.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "input/InputDevices.h"
#include "race/replay/Replay.h"
#include "race/replay/ReplayInternal.h"
#include "render/Camera.h"
#include "render/Sparks.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

float gReplayStart = 0.0f, gReplayEnd = 0.0f;
float gReplaySpeedFactor = 1.0f;
uint8_t gReplayPaused = 0;
uint8_t gReplayMoving = 0;
uint8_t gRewindOutro = 0, gRewindTouched = 0;
int32_t gReplayFollowedCar = 0;
uint8_t gReplayPanelShown = 0;
int32_t gReplayPanelButton = -1;
float gReplayPanelHighlight[5] = {};
float gReplayFlightTimeScale = 1.0f;
uint8_t gReplayFreeCamera = 0;
int32_t gReplayOrbitMode = 0;
Vec3 gReplayOrbitTarget{};
float gReplayOrbitDistance = 0.0f;

int32_t gTrackCameraPoint = -1;
int32_t gReplayRewindTrackPoint = -1;
TracksideAim gTracksideAim;

int32_t ReplayStreamCount();
const ReplayStream& ReplayStreamAt(int32_t i);

namespace {

constexpr float kOutroSeconds = 0.75f;
constexpr float kPi = 3.14159265f;

// Decode slots: frame n and n + 1, swapped so that stepping on reuses the later one.
ReplaySnapshot gSlots[2];
ReplaySnapshot* gSlotA = &gSlots[0];
ReplaySnapshot* gSlotB = &gSlots[1];
ReplaySnapshot gRestored;
PylonSnapshot gPylonSlots[2];
PylonSnapshot* gPylonA = &gPylonSlots[0];
PylonSnapshot* gPylonB = &gPylonSlots[1];
PylonSnapshot gPylonsRestored;
bool gOutroDone = false;
Vec3 gReplayOrbitCarLast{};   // the followed car's position in the last frame of orbit mode 2
uint8_t gReplayOrbitCut = 0;  // the free camera was switched on: its first frame is a cut
float gAxisSpeed = 0.0f;      // speed and pause from before the analog axis moved
uint8_t gAxisPaused = 0;
uint8_t gAxisMoved = 0;
int32_t gLastMode = -1;
uint8_t gUserChoseCamera = 0;
float gOrbitAngle = 0.0f;

void DecodeReplayFrame(ReplaySnapshot& slot, int32_t n) {
    if (slot.frame == n) return;
    const uint8_t* record = ReplayFrameRecord(n);
    if (!record) return;
    if (UnpackReplayFrame(record, gReplayFrameBytes, std::min(gNumCars, kReplayMaxCars), slot)) slot.frame = n;
}

void ShowCar(AutoStruct& car, const ReplayCar& r) {
    CarPhysic& p = car.body;
    p.worldPosition = r.position;
    p.orientation = r.orientation;
    Mat3Transpose(r.orientation, p.rotation);
    p.inverseRotation = r.orientation;
    p.throttle = r.throttle;
    p.brake = r.brake;
    p.gear = static_cast<int16_t>(std::lround(r.gear));
    CopyGearboxParams(&car);
    p.steeringAngle = r.steering;
    p.carFlags = (p.carFlags & ~0xF) | (r.flags & 0xF);
    car.sirenOn = (r.flags & 0x20) ? 1 : 0;
    car.sirenState = (r.flags & 0x20) ? ((r.flags & 0x10) ? 1 : 2) : 0;
    car.lightWord = static_cast<int16_t>(r.lights);
    for (int32_t k = 0; k < 3; ++k) car.bodySway[k] = r.sway[k];
    const int32_t wheels = std::clamp(car.wheelCount, 0, kReplayWheels);
    for (int32_t i = 0; i < wheels; ++i) {
        p.suspensionCompression[i] = r.wheels[i].travel;
        float angle = std::fmod(r.wheels[i].spinAngle, kTwoPi);
        if (angle < 0.0f) angle += kTwoPi;
        p.wheelSpinAngle[i] = angle;
        BodyWheel& w = p.wheels[i];
        w.baseOrientation = r.wheels[i].quat;
        w.groundContact = r.wheels[i].contact;
        // A wheel on the ground touches it one radius below its centre: the blob shadow lies on these.
        if (w.groundContact && i < kDriveWheels) {
            const Vec3 up = Mat3MulVec(p.orientation, w.suspensionDirection);
            const Vec3 centre =
                p.worldPosition + Mat3MulVec(p.orientation, w.mount * 10.0f) + up * p.suspensionCompression[i];
            p.drive.wheelContactPosition[i] = centre - up * (w.radius * 10.0f);
        }
    }
    if (ModelRecord* model = GetModel(car.bodyModel)) model->damageAmount = r.model;
    // The wheels steer as the car's own steering sets them: the front by the Ackermann rule, a steered
    // third axle by its share of the wheelbase.
    UpdateSteering(&p, true);
    // Where the car stands on the track line: the recorded point, then the position found from there.
    if (gRaceTrack.count > 0) car.trackPosition.pointIndex = std::clamp<int32_t>(r.trackPoint, -1, gRaceTrack.count - 1);
    FindTrackPosition(car.trackPosition, p.worldPosition.x, p.worldPosition.y, p.worldPosition.z);
    ApplyDeformKeyframeAt(car.deform, gReplayTime);
    UpdateSuspensionLift(&car);
    // The race sounds roll the tyres at the recorded levels.
    for (int32_t k = 0; k < 3; ++k) car.sound.rollingLevels[k] = r.sound[k];
}

void Cut(CameraRecord& camera) {
    camera.cutFlag = 1;
    gSoundSnap = 1;  // the listener jumps: the voices' delays start afresh instead of gliding
    for (Vec3& h : camera.motionHistory) h = Vec3{0, 0, 0};
}

void LookAt(CameraRecord& camera, const Vec3& eye, const Vec3& target) {
    camera.eye = eye;
    Vec3 d = target - eye;
    if (LengthSq(d) < 1e-8f) d = Vec3{0, 0, 1};
    d = d * (1.0f / std::sqrt(LengthSq(d)));
    Mat3FromDirection(d, camera.basis);
}

// The point of the track line nearest to a position.
int32_t NearestTrackPoint(const Vec3& p) {
    int32_t best = -1;
    float bestD = 0.0f;
    for (int32_t i = 0; i < gRaceTrack.count; ++i) {
        const float d = LengthSq(gRaceTrack.points[i].position - p);
        if (best < 0 || d < bestD) best = i, bestD = d;
    }
    return best;
}

// A vehicle model's size value (engine units): its farthest reach along the body from the origin.
float CarSizeValue(const AutoStruct& car) { return 0.1f * std::max({car.boxMaxX, -car.boxMinZ, car.boxMaxZ, 0.0f}); }

// The towed trailer of a car, or nullptr.
const Haenger* TowedTrailer(const AutoStruct& car) {
    if (car.trailerIndex < 0 || car.trailerIndex >= kMaxTrailers || !gTrailers[car.trailerIndex].inUse) return nullptr;
    return &gTrailers[car.trailerIndex];
}

float TrailerSizeValue(const Haenger& trailer) {
    if (trailer.type < 0 || trailer.type >= kMaxTrailerTypes) return 0.0f;
    const TrailerType& t = gTrailerTypes[trailer.type];
    return 0.1f * std::max({-t.boundsMin.z, t.boundsMax.z, 0.0f});
}

// The followed car's distance along the track line: its nearest point's distance plus how far it stands
// beyond that point along the line.
float CarTrackDistance(const Vec3& at) {
    const int32_t near = NearestTrackPoint(at);
    const TrackPoint& tp = gRaceTrack.points[near];
    return tp.distance + Dot(at - tp.position, Mat3Column(tp.orientation, 2));
}

// How far the car is past a point of the track line; on a closed track the shorter way round.
float DistancePast(float carDistance, int32_t point) {
    float h = carDistance - gRaceTrack.points[point].distance;
    const float length = gRaceTrack.length;
    if (gTrackIsLoop && length > 0.0f) {
        if (h < -0.5f * length) h += length;
        else if (h > 0.5f * length) h -= length;
    }
    return h;
}

// The next camera point along the walk (+1 forward, -1 back): wraps on a closed track, -1 past the end of an open one.
int32_t WalkStep(int32_t point, int32_t direction) {
    const int32_t n = gRaceTrack.count;
    const int32_t next = point + direction;
    if (next >= 0 && next < n) return next;
    if (!gTrackIsLoop) return -1;
    return next < 0 ? n - 1 : 0;
}

}  // namespace

int32_t WalkTracksideCamera(int32_t point, float carDistance) {
    const int32_t n = gRaceTrack.count;
    if (n <= 0) return -1;
    point = std::clamp(point, 0, n - 1);
    float h = DistancePast(carDistance, point);
    const bool forward = h > 0.0f;
    const int32_t direction = forward ? 1 : -1;
    // The road flag parts the line into stretches: a camera that has walked into a new stretch stops a
    // little way into it rather than far beyond, where the stretch's own cameras stand.
    bool stopSet = false;
    float stopAt = 0.0f;
    for (int32_t steps = 0; steps < n; ++steps) {
        if (forward ? !(h > kTracksideWalkAhead) : !(h < kTracksideWalkBehind)) break;
        if (stopSet && (forward ? h <= stopAt - kTracksideGroupMargin : h >= stopAt + kTracksideGroupMargin)) break;
        const int32_t next = WalkStep(point, direction);
        if (next < 0) break;
        const bool newStretch = gRaceTrack.points[next].roadFlag != gRaceTrack.points[point].roadFlag;
        point = next;
        h = DistancePast(carDistance, point);
        if (newStretch && !stopSet && (forward ? h < 0.0f : h > 0.0f)) stopSet = true, stopAt = h;
    }
    return point;
}

void AimTracksideCamera(TracksideAim& aim, const Vec3& eye, const Vec3& target, bool cut, float dt) {
    aim.yaw = std::fmod(aim.yaw + dt * aim.yawRate, kTwoPi);
    if (aim.yaw < 0.0f) aim.yaw += kTwoPi;
    aim.pitch += dt * aim.pitchRate;
    aim.roll += dt * aim.rollRate;
    const Vec3 d = target - eye;
    const float length = Length(d);
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    const float pitchGoal = length > 1e-6f ? std::asin(std::clamp(d.y / length, -1.0f, 1.0f)) : aim.pitch;
    float yawGoal = flat > 1e-6f ? std::acos(std::clamp(d.z / flat, -1.0f, 1.0f)) : aim.yaw;
    if (d.x < 0.0f) yawGoal = kTwoPi - yawGoal;
    if (cut) {
        aim.pitch = pitchGoal, aim.yaw = yawGoal, aim.roll = 0.0f;
        aim.yawRate = aim.pitchRate = aim.rollRate = 0.0f;
        aim.yawError = aim.pitchError = aim.rollError = 0.0f;
    }
    if (yawGoal - aim.yaw > kPi) yawGoal -= kTwoPi;
    else if (yawGoal - aim.yaw < -kPi) yawGoal += kTwoPi;
    // A damped follower per axis: the rate is pulled towards the error and its change, but never turns
    // by more than 20 radians a second in one frame.
    if (dt > 1e-6f) {
        const float k = std::pow(0.1f, 2.0f * dt);
        auto follow = [&](float goal, float angle, float& rate, float& previousError) {
            const float e = goal - angle;
            const float v = std::clamp(5.0f * e - k * rate + (e - previousError) / dt + rate, -20.0f * dt, 20.0f * dt);
            rate = k * rate + v;
            previousError = e;
        };
        follow(yawGoal, aim.yaw, aim.yawRate, aim.yawError);
        follow(pitchGoal, aim.pitch, aim.pitchRate, aim.pitchError);
        follow(0.0f, aim.roll, aim.rollRate, aim.rollError);
    }
}

Mat3 TracksideBasis(const TracksideAim& aim) {
    const float sY = std::sin(aim.yaw), cY = std::cos(aim.yaw);
    const float sP = std::sin(aim.pitch), cP = std::cos(aim.pitch);
    const float sR = std::sin(aim.roll), cR = std::cos(aim.roll);
    return Mat3{{cR * cY + sP * sR * sY, sR * cY - sY * sP * cR, sY * cP,  //
                 -sR * cP, cR * cP, sP,                                   //
                 sR * sP * cY - sY * cR, -sP * cR * cY - sR * sY, cY * cP}};
}

void ZoomTracksideCamera(TracksideAim& aim, float distance, float carSize, bool cut, float dt) {
    const float z = distance / std::max(carSize, 0.1f) * 0.5f;
    if (cut) {
        aim.zoomGoal = aim.zoom = std::clamp(z, 1.0f, 5.0f);
        return;
    }
    const bool steady = std::fabs(aim.yawRate) < 1.0f && std::fabs(aim.pitchRate) < 1.0f && std::fabs(aim.rollRate) < 1.0f;
    if (!steady) {
        aim.zoomGoal = aim.zoom;
        return;
    }
    auto outside = [z](float v) { return v < 0.4f * z || v > 1.4f * z; };
    if (outside(aim.zoom) || outside(aim.zoomGoal))
        aim.zoomGoal = std::clamp(z > aim.zoom ? 1.2f * z : 0.6f * z, 1.0f, 5.0f);
    const float step = std::pow(2.0f, 2.0f * dt);
    aim.zoom = aim.zoomGoal > aim.zoom ? std::min(aim.zoomGoal, aim.zoom * step) : std::max(aim.zoomGoal, aim.zoom / step);
}

Vec3 TracksideEye(int32_t point, int32_t mode, const Vec3& target) {
    const TrackPoint& tp = gRaceTrack.points[point];
    const Vec3 side = Mat3Column(tp.orientation, 0);
    const Vec3 up = Mat3Column(tp.orientation, 1);
    float offset = 0.0f, lift = 18.0f;
    if (mode == 4) {
        // The low camera stands by the road's edge, every third point on the other side.
        lift = 10.0f;
        if (point % 3 == 1) offset = static_cast<float>(tp.upperEdge) * 0.1f - 10.0f;
        else if (point % 3 == 2) offset = static_cast<float>(tp.lowerEdge) * 0.1f + 10.0f;
    } else {
        offset = tp.lineOffset < 0.0f ? 50.0f : -50.0f;
    }
    // On the outside of a bend.
    if ((tp.radius > 0.0f && offset > 0.0f) || (tp.radius < 0.0f && offset < 0.0f)) offset = -offset;
    Vec3 eye = tp.position + side * offset + up * lift;
    if (mode != 4 && tp.aiLimit == 0) eye = eye + up * (0.01f * Length(target - eye));
    return eye;
}

namespace {

// Trackside cameras stand at a point of the track line ahead of the car and hand over to a point
// further on once the car has passed far enough; the camera turns after the car with some lag and
// zooms in as it goes away.
void TracksideCamera(CameraRecord& camera, const AutoStruct& car, int32_t mode, float dt) {
    const Vec3 target = car.body.worldPosition;
    const float carDistance = CarTrackDistance(target);
    const int32_t n = gRaceTrack.count;
    bool walked = false;
    const int32_t r = gReplayRewindTrackPoint;
    if (gTrackIsLoop && r >= 0 && r < n && r != gTrackCameraPoint) {
        const float hr = DistancePast(carDistance, r);
        if (hr > -kTracksideCutBehind && hr < kTracksideCutPast) {
            gTrackCameraPoint = r;
            Cut(camera);
            walked = true;
        }
    }
    if (!walked) {
        const bool none = gTrackCameraPoint < 0 || gTrackCameraPoint >= n;
        const float h = none ? 0.0f : DistancePast(carDistance, gTrackCameraPoint);
        if (none || h > kTracksideCutPast || h < -kTracksideCutBehind) {
            Cut(camera);
            if (!gUserChoseCamera) gLastMode = gReplayCameraMode = mode = PickReplayCamera();
            // A first camera starts from the car's own point and walks ahead of it.
            int32_t from = gTrackCameraPoint;
            if (none) {
                from = NearestTrackPoint(target);
                const int32_t before = WalkStep(from, -1);
                if (DistancePast(carDistance, from) <= 0.0f && before >= 0) from = before;
            }
            gTrackCameraPoint = WalkTracksideCamera(from, carDistance);
        }
    }
    if (mode < 1 || mode > 4) mode = 1;
    const Vec3 eye = TracksideEye(gTrackCameraPoint, mode, target);
    const bool cut = camera.cutFlag != 0;
    AimTracksideCamera(gTracksideAim, eye, target, cut, dt);
    camera.eye = eye;
    camera.basis = TracksideBasis(gTracksideAim);
    ZoomTracksideCamera(gTracksideAim, Length(target - eye), CarSizeValue(car), cut, dt);
    camera.projDistance = gTracksideAim.zoom;
    camera.zoom = 2.0f;
}

void TrackFrameCamera(CameraRecord& camera, const AutoStruct& car, int32_t mode) {
    const int32_t near = NearestTrackPoint(car.body.worldPosition);
    const TrackPoint& tp = gRaceTrack.points[near];
    const Vec3 side = Mat3Column(tp.orientation, 0);
    const Vec3 up = Mat3Column(tp.orientation, 1);
    const Vec3 forward = Mat3Column(tp.orientation, 2);
    const float lateral = Dot(car.body.worldPosition - tp.position, side);
    const Vec3 base = tp.position + side * (mode == 5 ? lateral * 0.5f : lateral);
    float back = CarSizeValue(car) > 3.0f ? 20.0f * CarSizeValue(car) : 60.0f;
    if (const Haenger* trailer = TowedTrailer(car)) back += 20.0f * TrailerSizeValue(*trailer);
    const Vec3 eye = mode == 5 ? base + up * 15.0f + forward * 50.0f : base + up * 30.0f - forward * back;
    LookAt(camera, eye, car.body.worldPosition);
    camera.projDistance = 1.1f;
    camera.zoom = 2.0f;
}

// Mode 7: the camera circles the followed car, wider for a big car, and swings out round a trailer
// that reaches into its way.
void OrbitCamera(CameraRecord& camera, const AutoStruct& car, float frameTime) {
    gOrbitAngle = std::fmod(gOrbitAngle + gReplaySpeedFactor * frameTime * 0.5f, kTwoPi);
    const float size = CarSizeValue(car);
    const float r0 = 1.15f * size > 4.0f ? 11.5f * size : 40.0f;
    const float sn = std::sin(gOrbitAngle), cs = std::cos(gOrbitAngle);
    float r = r0;
    if (const Haenger* trailer = TowedTrailer(car)) {
        const Mat3& m = trailer->body.rotation;
        const float k = m(2, 0) * sn + m(2, 2) * cs;
        if (k < 0.0f) {
            const float t = TrailerSizeValue(*trailer);
            const float k4 = k * k * k * k;
            r = r0 + (t > 6.0f ? k4 * 10.0f * t : k4 * 60.0f);
        }
    }
    camera.eye = car.body.worldPosition + Vec3{r * sn, 0.5f * r0, r * cs};
    Vec3 look{-sn, -0.5f * r0 / r, -cs};
    look = look * (1.0f / Length(look));
    Mat3FromDirection(look, camera.basis);
}

float ClockLow() { return gReplayStart; }
float ClockHigh() { return gReplayEnd; }

// A key that stands for a panel button selects it and lights it up brighter than a selection.
void Press(int32_t button) {
    gReplayPanelButton = button;
    gReplayPanelHighlight[button] = 2.0f;
}

void ToggleSpeed(float slow) {
    const bool atSlow = std::fabs(gReplaySpeedFactor - slow) <= 0.001f;
    gReplaySpeedFactor = atSlow ? 1.0f : slow;
}

void StepFrame(float direction) {
    gReplayTime = std::clamp(gReplayTime + direction * kReplayFrameTime, ClockLow(), ClockHigh());
}

}  // namespace

void SwitchReplayOrbitMode() {
    gReplayOrbitMode = gReplayOrbitMode == 2 ? 0 : 2;
    if (gReplayOrbitMode != 2 || gNumCars <= 0) return;
    // The target jumps to the followed car and the eye with it: the view keeps its direction and distance.
    const Vec3 car = gCars[std::clamp(gReplayFollowedCar, 0, gNumCars - 1)].body.worldPosition;
    const Vec3 move = car - gReplayOrbitTarget;
    gReplayOrbitTarget = car;
    gCameraRecords[0].eye += move;
    gReplayOrbitCarLast = car;
}

void StartReplayFreeCamera(const Vec3& target, int32_t mode, float distance) {
    gReplayFreeCamera = 1;
    gReplayOrbitMode = mode;
    gReplayOrbitTarget = target;
    gReplayOrbitDistance = distance;
    gReplayOrbitCarLast = target;
    gReplayOrbitCut = 1;
}

void FinishReplayPlayback() {
    gReplayTime = gReplayEnd;
    FetchReplayStreams();
    EndReplayPlayback();
}

void ResetReplayPlayback(int32_t followedCar) {
    gSlots[0].frame = gSlots[1].frame = -1;
    gSlotA = &gSlots[0];
    gSlotB = &gSlots[1];
    gPylonSlots[0].frame = gPylonSlots[1].frame = -1;
    gPylonA = &gPylonSlots[0];
    gPylonB = &gPylonSlots[1];
    gOutroDone = false;
    gReplayPaused = 0;
    gReplayMoving = 0;
    gSoundSnap = 1;
    gLastMode = -1;
    gUserChoseCamera = 0;
    gTrackCameraPoint = -1;
    gTracksideAim = TracksideAim{};
    gReplayFollowedCar = std::clamp(followedCar, 0, std::max(0, gNumCars - 1));
    // The trackside camera starts where the followed car stood when the rewind began.
    gReplayRewindTrackPoint = -1;
    if (gNumCars > 0 && gRaceTrack.count > 0) {
        const int32_t point = gCars[gReplayFollowedCar].trackPosition.pointIndex;
        if (point >= 0 && point < gRaceTrack.count) gReplayRewindTrackPoint = point;
    }
    // A car whose script target the HUD's arrow shows is circled by the orbit camera.
    if (gReplayCameraMode != kReplayCamCrashFlight && gNumCars > 0 && gCars[gReplayFollowedCar].scriptTargetFlag)
        gReplayCameraMode = kReplayModeCarOrbit;
    else if (gReplayCameraMode == 0)
        gReplayCameraMode = 1;
}

int32_t PickReplayCamera() {
    struct Entry {
        int32_t counter, mode;
    };
    static Entry entries[4] = {{1, 1}, {2, 3}, {3, 4}, {4, 2}};
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && entries[j].counter < entries[j - 1].counter; --j) std::swap(entries[j], entries[j - 1]);
    const int32_t c = entries[0].counter;
    for (int i = 1; i < 4; ++i) entries[i].counter -= c;
    entries[0].counter += 2 + NextRandom() % 5;
    return entries[0].mode;
}

namespace {

// Loose bodies: frames n and n + 1 from the pylon ring, blended, fill the pool. A frame whose block
// has left the ring leaves its decode slot as it was.
void ShowReplayPylons(int32_t n, float t) {
    if (gPylonA->frame != n && gPylonB->frame == n) std::swap(gPylonA, gPylonB);
    DecodePylonFrame(*gPylonA, n);
    DecodePylonFrame(*gPylonB, n + 1);
    if (gPylonA->frame != n) return;
    if (gPylonB->frame == n + 1) {
        InterpolatePylonSnapshots(gPylonsRestored, *gPylonA, *gPylonB, t);
    } else {
        gPylonsRestored = *gPylonA;
    }
    gPylonsRestored.frame = n;
    ShowPylonSnapshot(gPylonsRestored);
}

}  // namespace

void ShowReplayWaypoints(float clock) {
    if (!gWaypoints) return;
    const int32_t n = gWaypointCount;
    int32_t i = 0;
    // Points passed more than a second ago are gone.
    for (; i < n; ++i) {
        const float passed = gWaypoints[i].timer;
        if (passed < 0.0f || passed > clock || clock - passed <= 1.0f) break;
        gWaypoints[i].display = 0.0f;
    }
    if (i >= n) return;
    // The point passed within the last second fades out as the next one fades in; a point still ahead
    // stands in full, and the rest wait.
    const float passed = gWaypoints[i].timer;
    const bool ahead = passed < 0.0f || passed > clock;
    const float fade = ahead ? 1.0f : 1.0f - (clock - passed);
    gWaypoints[i].display = fade;
    int32_t k = i + 1;
    if (!ahead && k < n) gWaypoints[k++].display = 1.0f - fade;
    for (; k < n; ++k) gWaypoints[k].display = 0.0f;
}

bool LightReplayStartLamps(float clock, StartLampState& saved) {
    saved.model = nullptr;
    ModelRecord* m = GetModel(gStartLightModels[kReplayStartLightSlot]);
    if (!m || !m->parts || m->partCount <= kStartLampParts - 1) return false;
    saved.model = m;
    // The three pairs of lamps light in turn, three times a second.
    const int32_t phase = static_cast<int32_t>(std::floor(3.0f * clock)) % 3;
    const int32_t lit = phase < 0 ? phase + 3 : phase;
    for (int32_t i = 0; i < kStartLampParts; ++i) {
        saved.flags[i] = m->parts[i].flags;
        const bool on = i / 2 == lit;
        m->parts[i].flags = on ? m->parts[i].flags & ~kPartHidden : m->parts[i].flags | kPartHidden;
    }
    return true;
}

void RestoreStartLamps(const StartLampState& saved) {
    if (!saved.model) return;
    for (int32_t i = 0; i < kStartLampParts; ++i) saved.model->parts[i].flags = saved.flags[i];
}

void FetchReplayStreams() {
    gReplayTime = std::min(gReplayTime, gReplayEnd);
    const int32_t n = std::max(0, static_cast<int32_t>(std::floor(gReplayTime * 25.0f)));
    if (gSlotA->frame != n && gSlotB->frame == n) std::swap(gSlotA, gSlotB);
    DecodeReplayFrame(*gSlotA, n);
    DecodeReplayFrame(*gSlotB, n + 1);
    const ReplaySnapshot& b = gSlotB->frame == n + 1 ? *gSlotB : *gSlotA;
    const float t = std::clamp((gReplayTime - static_cast<float>(n) * kReplayFrameTime) * 25.0f, 0.0f, 1.0f);
    InterpolateReplaySnapshots(*gSlotA, b, gRestored, t, true, kReplayFrameTime);
    gRestored.frame = n;
    for (int32_t i = 0; i < gRestored.numCars && i < gNumCars; ++i) {
        ShowCar(gCars[i], gRestored.cars[i]);
        ShowCarParts(i, gRestored.cars[i]);
    }
    ShowReplayTraffic(gRestored);
    ShowReplayTrailers(gRestored);
    const uint8_t* ra = ReplayFrameRecord(n);
    const uint8_t* rb = ReplayFrameRecord(n + 1);
    for (int32_t i = 0; i < ReplayStreamCount(); ++i) {
        const ReplayStream& s = ReplayStreamAt(i);
        const uint8_t* a = ReplayStreamBytes(ra, i);
        if (!s.show || !a) continue;
        const uint8_t* bb = ReplayStreamBytes(rb, i);
        s.show(a, bb ? bb : a, bb ? t : 0.0f);
    }
    ShowReplayWaypoints(gReplayTime);
    ShowReplayPylons(n, t);
    ReplayParticlesAt(gReplayTime);
    ReplaySparks();
    ReplayDebrisInstances();
}

const ReplaySnapshot& RestoredReplaySnapshot() { return gRestored; }

namespace {
void HandlePlaybackKeys(char typed, int32_t key);
}  // namespace

void HandleReplayKeys(char typed, int32_t key, bool panelUsable) {
    constexpr int32_t kVkF9 = 0x78;
    constexpr int32_t kVkReturn = 0x0D, kVkLeft = 0x25, kVkRight = 0x27;
    if (key == kVkF9) SwitchReplayOrbitMode();
    if (gRewindOutro) return;
    const bool panelKey = key == kVkReturn || key == kVkLeft || key == kVkRight;
    if (panelKey && !panelUsable) return;
    const uint8_t wasPaused = gReplayPaused;
    // Enter on a hidden panel only shows it: the first press of a keyboard player is not yet a choice.
    const bool showOnly = key == kVkReturn && !gReplayPanelShown;
    // A character key is not taken before the playback was touched, and so does not show the panel.
    const bool characterKey = typed != 0 && !panelKey && gRewindTouched;
    if ((characterKey || panelKey) && !gReplayPanelShown) {
        gReplayPanelShown = 1;
        LogInfo("race", "Replay panel shown at %.2f s", static_cast<double>(gReplayTime));
    }
    if (!showOnly) HandlePlaybackKeys(panelKey ? 0 : typed, key);
    if (gReplayPaused != wasPaused)
        LogInfo("race", "Replay %s at %.2f s", gReplayPaused ? "paused" : "goes on", static_cast<double>(gReplayTime));
}

namespace {

void HandlePlaybackKeys(char typed, int32_t key) {
    constexpr int32_t kVkBack = 0x08, kVkReturn = 0x0D, kVkLeft = 0x25, kVkRight = 0x27;
    constexpr int32_t kVkF1 = 0x70, kVkF2 = 0x71, kVkF3 = 0x72;
    if (key == kVkLeft && gReplayPanelButton > 0) --gReplayPanelButton;
    if (key == kVkRight && gReplayPanelButton < 4) ++gReplayPanelButton;
    if (key == kVkReturn) {
        gRewindTouched = 1;
        float low, high;
        ReplayClockBounds(low, high);
        const int32_t button = gReplayPanelButton < 0 ? 2 : std::min(gReplayPanelButton, 4);
        Press(button);
        switch (button) {
        case 0: gReplayTime = low, gReplayPaused = 1, gSoundSnap = 1; break;
        case 1: gReplayPaused ? StepFrame(-1.0f) : ToggleSpeed(-0.2f); break;
        case 2: gReplayPaused = !gReplayPaused, gReplaySpeedFactor = 1.0f; break;
        case 3: gReplayPaused ? StepFrame(1.0f) : ToggleSpeed(0.2f); break;
        default: gReplayTime = high, gReplayPaused = 1, gSoundSnap = 1; break;
        }
        return;
    }
    // The character keys and the camera keys act only once the player has taken the playback in hand
    // with a controller or a panel button: a key held down when the rewind began (its repeats arrive
    // as characters) must not stop the replay from ending by itself.
    if (!gRewindTouched) return;
    switch (typed) {
    case kVkBack:
        gReplayTime = gReplayStart, gReplaySpeedFactor = 1.0f, gReplayFollowedCar = 0, gUserChoseCamera = 0;
        gSoundSnap = 1;
        gReplayCameraMode = PickReplayCamera(), gLastMode = -1, Press(0);
        break;
    case ' ': gReplayPaused = !gReplayPaused, Press(2); break;
    case '1': gReplaySpeedFactor = -5.0f, gReplayPaused = 0; break;
    case '2': gReplaySpeedFactor = -1.0f, gReplayPaused = 0; break;
    case '3': gReplayPaused ? StepFrame(-1.0f) : void(gReplaySpeedFactor = -0.2f), Press(1); break;
    case '4': gReplayPaused ? StepFrame(1.0f) : void(gReplaySpeedFactor = 0.2f), Press(3); break;
    case '5': gReplaySpeedFactor = 1.0f, gReplayPaused = 0, Press(2); break;
    case '6': gReplaySpeedFactor = 5.0f, gReplayPaused = 0; break;
    default: break;
    }
    if (key == kVkF1 || key == kVkF3) {
        if (gReplayCameraMode == 14) gReplayCameraMode = PickReplayCamera();
        gReplayCameraMode = (gReplayCameraMode + (key == kVkF1 ? 1 : 7)) % 8;
        gUserChoseCamera = 1;
    }
    if (key == kVkF2 && gReplayCameraMode != 14 && gNumCars > 0)
        gReplayFollowedCar = (gReplayFollowedCar + 1) % gNumCars;
}

}  // namespace

float ReplayOutroLevel() {
    if (!gRewindOutro) return 0.0f;
    return std::clamp((gReplayEnd - gReplayTime) * 1.3333334f, 0.0f, 1.0f);
}

// The clock's bounds: the recorded window, or in the crash flight the flight's keys.
void ReplayClockBounds(float& low, float& high) {
    low = gReplayStart;
    high = gReplayEnd;
    if (gReplayCameraMode == kReplayCamCrashFlight && !gReplayFreeCamera) {
        low = std::clamp(gCrashFlightStart, gReplayStart, gReplayEnd);
        high = std::clamp(gCrashFlightStart + gCrashFlightLength, low, gReplayEnd);
    }
}

bool AdvanceReplayClock(float frameTime) {
    float low, high;
    ReplayClockBounds(low, high);
    if (!gReplayPaused) {
        gReplayTime += gReplaySpeedFactor * frameTime;
        gReplayMoving = gReplaySpeedFactor != 0.0f;
    } else {
        gReplayMoving = 0;
    }
    if (gReplayTime < low) {
        gReplayTime = low;
        gReplayMoving = 0;
    }
    if (gReplayTime >= high) {
        gReplayTime = high;
        gCaptureMode = 0;
        gReplayMoving = 0;
        if (gRewindTouched) return true;  // waits at the end for the player
        if (!gOutroDone) {
            gOutroDone = true;
            gRewindOutro = 1;
            gReplayFreeCamera = 0;
            gReplayCameraMode = 0;
            gReplayTime = std::max(gReplayStart, gReplayEnd - kOutroSeconds);
            return true;
        }
        FetchReplayStreams();
        EndReplayPlayback();
        return false;
    }
    return true;
}


void UpdateReplayFreeCamera(CameraRecord& camera) {
    constexpr float kTurn = kTwoPi / 1000.0f;   // radians per mouse unit
    constexpr float kMinDistance = 50.0f, kMaxDistance = 1000.0f;
    constexpr float kMaxPitch = 1.5697963f;
    if (gReplayOrbitCut) {
        gReplayOrbitCut = 0;
        Cut(camera);
        camera.projDistance = 2.0f;
        camera.zoom = 2.0f;
        // The first frame looks at the target from where the camera stood.
        if (LengthSq(camera.eye - gReplayOrbitTarget) < 1e-4f) camera.eye = gReplayOrbitTarget - Vec3{0, -100, 200};
    }
    if (gReplayOrbitMode == 2 && gNumCars > 0) {
        const Vec3 car = gCars[std::clamp(gReplayFollowedCar, 0, gNumCars - 1)].body.worldPosition;
        const Vec3 move = car - gReplayOrbitCarLast;
        gReplayOrbitTarget += move;
        camera.eye += move;
        gReplayOrbitCarLast = car;
    }
    float d = gReplayOrbitDistance > 0.0f ? gReplayOrbitDistance : Length(camera.eye - gReplayOrbitTarget);
    d = std::clamp(d, kMinDistance, kMaxDistance);
    // Yaw about the vertical and pitch down from the level, of the view from the eye to the target.
    Vec3 forward = gReplayOrbitTarget - camera.eye;
    if (LengthSq(forward) < 1e-6f) forward = Mat3Column(camera.basis, 2);
    forward = forward * (1.0f / Length(forward));
    float yaw = std::atan2(forward.x, forward.z);
    float pitch = std::asin(std::clamp(-forward.y, -1.0f, 1.0f));
    const float dx = gMouseLook.x, dy = gMouseLook.y;
    switch (gMouseLook.buttons & 3u) {
    case 0:  // turns the camera about the target
        yaw += dx * kTurn;
        pitch += dy * kTurn;
        break;
    case 1:  // zooms
        d = std::clamp(d * (1.0f + dy * 0.0025f), kMinDistance, kMaxDistance);
        break;
    case 2:  // turns the view about the eye: the target moves (not while following the car)
        if (gReplayOrbitMode == 0) {
            const Vec3 eye = camera.eye;
            yaw += dx * kTurn;
            pitch = std::clamp(pitch + dy * kTurn, 0.0f, kMaxPitch);
            const Vec3 f{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
            gReplayOrbitTarget = eye + f * d;
        }
        break;
    default:
        break;
    }
    if (gMouseLook.wheel > 0.0f) d = std::max(kMinDistance, d * 0.8333333f);
    else if (gMouseLook.wheel < 0.0f) d = std::min(kMaxDistance, d * 1.2f);
    // Never below the target, never past straight down.
    pitch = std::clamp(pitch, 0.0f, kMaxPitch);
    forward = Vec3{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    Mat3FromDirection(forward, camera.basis);
    camera.eye = gReplayOrbitTarget - forward * d;
    gReplayOrbitDistance = d;
}

bool HandleReplayControllers() {
    constexpr uint32_t kSkip = (1u << 4) | (1u << 18);
    // The replay's own actions; any other button (the rewind key still held, say) leaves it alone.
    constexpr uint32_t kReplayActions = kSkip | (1u << 2) | (1u << 3) | (1u << 8) | (1u << 9) | (1u << 12) |
                                        (1u << 13) | (1u << 14) | (1u << 15);
    uint32_t pressed = 0;
    float axis = 0.0f;
    for (int32_t car = 0; car < gNumCars && car < kMaxCars; ++car) {
        const int32_t slot = RaceCarControllerSlot(car);
        if (slot < 0 || slot >= kControllerSlots) continue;
        const ControllerSlot& c = gControllerSlots[slot];
        pressed |= c.actionBits & c.actionChanges & kReplayActions;
        if (std::fabs(c.look) > std::fabs(axis)) axis = c.look;
    }
    const bool skip = (pressed & kSkip) != 0;
    if (skip) {
        // The car-reset and menu buttons skip the replay once this frame is shown: a player who resets
        // a crashed car at once never sees its crash replay, which the log then tells apart from one
        // that played.
        LogInfo("race", "Replay skipped at %.2f s by the %s button", static_cast<double>(gReplayTime),
                (pressed & (1u << 4)) ? "reset" : "menu");
    }
    if ((pressed & (1u << 15)) && gReplayFreeCamera) SwitchReplayOrbitMode();
    if (gRewindOutro) return skip;
    float low, high;
    ReplayClockBounds(low, high);
    const auto toggle = [](float slow) {
        const bool atSlow = std::fabs(gReplaySpeedFactor - slow) <= 0.001f;
        gReplaySpeedFactor = atSlow ? 1.0f : slow;
    };
    const auto step = [&](float direction) {
        gReplayTime = std::clamp(gReplayTime + direction * kReplayFrameTime, low, high);
    };
    if (pressed & (1u << 12)) gReplayPaused = !gReplayPaused, gReplaySpeedFactor = 1.0f;
    if (pressed & (1u << 13)) gReplayPaused ? step(1.0f) : toggle(0.2f);
    if (pressed & (1u << 14)) gReplayPaused ? step(-1.0f) : toggle(-0.2f);
    if (pressed & ((1u << 8) | (1u << 9))) {
        gReplayTime = (pressed & (1u << 8)) ? low : high;
        gReplayPaused = 1;
        gReplaySpeedFactor = 1.0f;
        gLastMode = -1;  // a cut
    }
    if (pressed & (1u << 2)) gReplaySpeedFactor = -1.0f, gReplayPaused = 0;
    if (pressed & (1u << 3)) gReplaySpeedFactor = 1.0f, gReplayPaused = 0;
    // The analog axis runs the clock at up to five times in either direction; let go, the speed and
    // the pause from before come back.
    if (axis != 0.0f) {
        if (!gAxisMoved) gAxisMoved = 1, gAxisSpeed = gReplaySpeedFactor, gAxisPaused = gReplayPaused;
        gReplaySpeedFactor = axis * axis * 5.0f * (axis < 0.0f ? -1.0f : 1.0f);
        gReplayPaused = 0;
    } else if (gAxisMoved) {
        gAxisMoved = 0;
        gReplaySpeedFactor = gAxisSpeed;
        gReplayPaused = gAxisPaused;
        if (gAxisSpeed == 0.0f) gReplayPaused = 1, gReplaySpeedFactor = 1.0f;
    }
    if (pressed || axis != 0.0f) {
        gRewindTouched = 1;
        gReplayPanelShown = 1;
    }
    return skip;
}

void UpdateReplayCamera(CameraRecord& camera, float frameTime) {
    camera.cutFlag = 0;
    gReplayFlightTimeScale = 1.0f;
    if (gReplayFreeCamera) {
        if (gLastMode != -2) Cut(camera), gLastMode = -2;
        camera.followedCar = std::clamp(gReplayFollowedCar, 0, std::max(0, gNumCars - 1));
        UpdateReplayFreeCamera(camera);
        return;
    }
    int32_t mode = gReplayCameraMode;
    if (gRaceTrack.count < 2 && mode >= 1 && mode <= 6) mode = 0;
    if (mode != gLastMode) {
        Cut(camera);
        gLastMode = mode;
    }
    const int32_t followed = std::clamp(gReplayFollowedCar, 0, std::max(0, gNumCars - 1));
    camera.followedCar = followed;
    if (gNumCars <= 0) mode = 0;
    const AutoStruct& car = gCars[followed];
    switch (mode) {
    // The trackside cameras damp their aim and zoom over the previous frame's time, so a long frame's
    // jump is taken one frame later.
    case 1: case 2: case 3: case 4: TracksideCamera(camera, car, mode, gPrevFrameTime); break;
    case 5: case 6: TrackFrameCamera(camera, car, mode); break;
    case 7: OrbitCamera(camera, car, frameTime); break;
    case kReplayCamCrashFlight: {
        float zoom = 2.0f, timeFactor = 1.0f;
        if (gReplayFlightHooks.evaluate &&
            gReplayFlightHooks.evaluate(gReplayTime - gCrashFlightStart, camera.eye, camera.basis, zoom, timeFactor)) {
            camera.projDistance = zoom;
            camera.zoom = 2.0f;
            // The flight may slow the replay down (the frame body hands it to the next frame time).
            gReplayFlightTimeScale = std::max(timeFactor, 0.001f);
            break;
        }
        [[fallthrough]];
    }
    default:
        camera.eye = gRestored.camera.eye;
        camera.basis = gRestored.camera.basis;
        camera.projDistance = gRestored.camera.zoom > 0.0f ? gRestored.camera.zoom : 2.0f;
        camera.zoom = 2.0f;
        break;
    }
}
