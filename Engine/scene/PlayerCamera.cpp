#include "scene/PlayerCamera.h"

#include <algorithm>
#include <cmath>

#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "input/InputDevices.h"
#include "core/RaceInfo.h"
#include "core/ReplayState.h"
#include "Platform/input/InputDevice.h"
#include "Platform/input/KeyCodes.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "render/RenderSettings.h"
#include "script/ScriptStep.h"
#include "scene/VehiclePass.h"
#include "core/RaceState.h"
#include "hud/HudMapView.h"
#include "physics/TerrainMesh.h"
#include "hud/HudServices.h"
#include "race/MissionsCasesData.h"
#include "race/replay/Replay.h"
#include "world/RaceTrack.h"

CarCameraState gCarCameraStates[kMaxCars];
float gFreeCamDistance = 0.0f;
Vec3 gFreeCamTarget{};
Vec3 gFreeCamOffset{};
float gFreeCamRoll = 0.0f;
float gFreeCamRollHold = 0.0f;
Mat3 gFreeCamAttachedBasis = Mat3Identity();
Vec3 gFreeCamAttachedTarget{};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kWaterResetDelay = 5.0f;  // a car sunk in water is set back after this
constexpr float kBoostSpeedEquivalent = 27.777779f;  // the boost widens the view like 100 km/h more
constexpr float kCockpitProjection = 0.7f;
constexpr float kCockpitZoom = 1.25f;
constexpr float kZoom = 2.0f;
constexpr float kFreeCamPan = 0.0025f;
constexpr float kFreeCamTurn = 0.002f;              // radians per mouse step
constexpr float kFreeCamRollRate = 0.0062831854f;   // radians per mouse step with Alt held
constexpr float kFreeCamRollTap = 0.25f;            // seconds: a shorter hold of Alt levels the view
constexpr float kFreeCamMove = 0.125f;              // units per mouse step
constexpr float kFreeCamAttachedMove = 0.05f;
constexpr float kFreeCamStartDistance = 100.0f;
constexpr uint32_t kFreeCamLeft = 1, kFreeCamRight = 2, kFreeCamMiddle = 4;
constexpr float kMinZoomDistance = 5.0f;
constexpr float kMaxZoomDistance = 20000.0f;

float Smoothstep(float b) { return (3.0f - 2.0f * b) * b * b; }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Mat3 FromColumns(Vec3 r, Vec3 u, Vec3 f) {
    Mat3 m;
    for (int i = 0; i < 3; ++i) {
        m(i, 0) = (&r.x)[i];
        m(i, 1) = (&u.x)[i];
        m(i, 2) = (&f.x)[i];
    }
    return m;
}

// The car's orientation turned by the three sway angles.
Mat3 Swayed(const Mat3& O, float a, float b, float g) {
    Mat3 e, out;
    Mat3FromEuler(a, b, g, e);
    Mat3Multiply(O, e, out);
    return out;
}

int32_t PlayerSlotOf(int32_t car) { return RaceCarControllerSlot(car); }

Vec3 Normalized(Vec3 v, Vec3 fallback) {
    const float l = Length(v);
    return l > 1e-6f ? v * (1.0f / l) : fallback;
}

// The car's in-water share: how much of the body lies below the water surface at the car.
float Submerged(const CarPhysic& b) {
    const float span = b.boundsMax.y - b.boundsMin.y;
    if (!(span > 1e-4f) || !(b.waterHeight > -5000.0f)) return 0.0f;
    return (b.waterHeight * 0.1f + 0.3f - b.boundsMin.y) / span;
}

// The plane of the four wheel points, in world space, leaning upward; the chase frame's up axis.
Vec3 WheelPlaneUp(const CarPhysic& b, const CarCameraState& cs, Vec3 R, Vec3 U, Vec3 F) {
    const Vec3 fa = b.frontAnchor, ra = b.rearAnchor;
    // A wheel's height on the body: its axle's height plus how far its spring is pressed in.
    const float y[4] = {fa.y + b.suspensionCompression[0], fa.y + b.suspensionCompression[1],
                        ra.y + b.suspensionCompression[2], ra.y + b.suspensionCompression[3]};
    // Along the car the points stand at the camera mounts, across it at the axles' track.
    const float front = cs.frontOffset, rear = cs.rearOffset;
    const Vec3 FL = F * front - R * fa.x + U * y[0];
    const Vec3 FR = R * fa.x + U * y[1] + F * front;
    const Vec3 RL = F * rear - R * ra.x + U * y[2];
    const Vec3 RR = R * ra.x + U * y[3] + F * rear;
    const Vec3 frontMid = (FL + FR) * 0.5f, rearMid = (RL + RR) * 0.5f;
    // The two triangles each wheel pair forms with the other axle's mid-point, wound so that the
    // normal points out of the car's top: the lift below then keeps the frame leaning with a slope.
    Vec3 N = Cross(FL - rearMid, FR - rearMid) + Cross(RR - frontMid, RL - frontMid);
    N = Normalized(N, U);
    N.y = std::fabs(N.y) + 0.2f;
    return Normalized(N, Vec3{0, 1, 0});
}

// The chase and far chase views (kinds 1 and 2): the camera trails the car in a frame that follows
// the wheels' plane, swings out when the car turns and settles behind it again, and in water or at a
// wreck stays at a fixed observer point that slowly rises.
void PlaceChase(CameraRecord& c, AutoStruct& car, CarCameraState& cs, int32_t kind, bool sameKind) {
    const CarPhysic& b = car.body;
    const float dt = gFrameTime;
    const bool frozen = RaceFrozenByDialog();
    const Vec3 P = b.worldPosition;
    const Vec3 pivot = P;
    const Vec3 R = Mat3Column(b.orientation, 0), U = Mat3Column(b.orientation, 1), F = Mat3Column(b.orientation, 2);
    const Vec3& rates = b.localAngularVelocity;
    const float k = std::clamp(1.0f - 0.159f * std::max({0.25f * rates.y, rates.x, rates.z}), 0.0f, 1.0f);
    const float w = std::max(U.y, 0.0f) * k;

    float dist = cs.chaseDistance, height = cs.chaseHeight;
    if (b.carFlags & kCarFlagChaseDoubled) {
        dist *= 2.0f;
        height *= 2.0f;
    }
    float f = 0.0f;
    if (kind == kCamFarChase) {
        f = Smoothstep(1.0f - cs.farChaseBlend);
        height *= 1.0f + 0.35f * f;
        dist *= 1.0f + 0.25f * f;
    }
    float p = c.projDistance;
    if (!sameKind) {
        cs.projSmoothing = 0.0f;
        const float u = std::clamp((b.speed - 2.0f) * 0.1f, 0.0f, 1.0f);
        const float sp = gNoVarProj ? 0.0f : std::pow(std::min(b.speed * 0.011235955f, 1.0f), 2.0f);
        const float s = std::max(sp, cs.boostBlend * cs.boostBlend);
        p = gCameraProjection.startProj / (u * u * s * 0.4f + 1.0f);
    }
    const float D = (p + 0.9f) * dist * 1.1111112f * 0.5f;

    // The chase frame's up axis follows the wheels' plane, smoothed while the kind stays.
    Vec3 N = WheelPlaneUp(b, cs, R, U, F);
    if (sameKind) {
        const float g = frozen ? 0.0f : 2.0f * dt * w;
        N = Normalized(cs.chaseUp + (N - cs.chaseUp) * g, N);
    }
    cs.chaseUp = N;
    const Vec3 S = Normalized(Cross(N, F), R);
    const Vec3 B = Cross(S, N);

    // The swing: the angle at which the camera stood last frame, seen from the car's new heading,
    // closes in on the target angle (0, or out to the trailer's side) as the car straightens out.
    Vec3 dir;
    if (cs.chaseState < 2 && !frozen) {
        Vec3 d = cs.chaseAnchor - pivot;
        d -= N * Dot(d, N);
        d = Normalized(d, -B);
        float theta = std::acos(std::clamp(-Dot(d, B), -1.0f, 1.0f));
        if (Dot(d, S) < 0.0f) theta = -theta;
        const float tau = TrailerChaseAngle(car, cs.hitchLength, D);
        float alpha = 0.0f;
        if (sameKind) {
            alpha = std::fabs(theta - tau) >= 0.0005f ? tau + (theta - tau) * (1.0f - w * (1.0f - std::pow(0.1f, dt))) : tau;
        }
        dir = Normalized(B * -std::cos(alpha) + S * std::sin(alpha), -F);
    } else {
        dir = Normalized(cs.chaseAnchor - P, -F);
    }

    float distance = 0.0f;
    if (cs.chaseState < 2) {
        float v = Dot(b.worldVelocity, F) * (car.lookBack ? -1.0f : 1.0f);
        if (v < 0.0f) v *= 0.5f;
        distance = D + 0.075f * v;
    }
    Vec3 base;
    if (cs.chaseState == 0) {
        cs.chaseAnchor = P + dir * 25.0f;
        base = P + dir * distance;
    } else if (cs.chaseState == 1) {
        base = P + dir * distance;
        cs.chaseAnchor = base;
        cs.chaseState = 2;
    } else {
        // The observer point climbs, slower from 150 units above the car on, not above 200.
        base = cs.chaseAnchor;
        if (!frozen) {
            const float e = cs.chaseAnchor.y - P.y;
            const float r = e <= 150.0f ? 1.0f : e <= 200.0f ? 1.0f / (e - 149.0f) : 0.0f;
            cs.chaseAnchor.y += dt * 10.0f * r;
        }
    }

    // A car sinking in water, or whose camera would dip into it, hands the view to the observer
    // point and is set back after 5 s.
    if (cs.chaseState == 0 && !(b.carFlags & kCarFlagFinished) && !car.destroyed) {
        const float up = Mat3Column(c.basis, 1).y;
        const float eyeY = car.lookBack ? 2.0f * P.y - base.y + up * height : base.y + up * height;
        if (Submerged(b) > 0.75f || (b.waterHeight > -5000.0f && eyeY < b.waterHeight + 3.0f)) {
            car.resetFlag = 0;
            car.resetTimer = kWaterResetDelay;
            car.resetRequest = 1;
            cs.chaseState = 1;
        }
    }

    if (!car.lookBack || cs.chaseState != 0) {
        Mat3 facing, e;
        Mat3FromDirection(-dir, facing);
        const float tilt = kind == kCamFarChase ? (1.0f - f) * gCameraDownAngle + f * 0.22f : gCameraDownAngle;
        Mat3FromEuler(tilt, 0.0f, 0.0f, e);
        Mat3Multiply(facing, e, c.basis);
        c.eye = base + Mat3Column(c.basis, 1) * height;
    } else {
        // Looking back the camera moves to the front of the car and looks back at it.
        Mat3FromDirection(Vec3{dir.x, -dir.y, dir.z}, c.basis);
        const Vec3 up = Mat3Column(c.basis, 1);
        c.eye = Vec3{2.0f * P.x - base.x + up.x * height, base.y + up.y * height, 2.0f * P.z - base.z + up.z * height};
    }
    if (b.waterHeight > -5000.0f) c.eye.y = std::max(c.eye.y, b.waterHeight + 3.0f);
    c.projDistance = gCameraProjection.startProj;
    c.zoom = kZoom;
    c.blurMaskKind = 1;
}

void ApplySpeedRule(CameraRecord& c, const AutoStruct& car, CarCameraState& cs, int32_t kind) {
    if (kind == kCamCockpit || kind == kCamStunt) {
        cs.projSmoothing = 0.0f;
        return;
    }
    const float target = ProjectionTarget(car.body.speed, cs.boostBlend, kind == kCamHood);
    cs.projSmoothing = cs.projSmoothing <= 0.0f ? target : target + std::pow(0.1f, gFrameTime) * (cs.projSmoothing - target);
    c.projDistance /= cs.projSmoothing;
    // The flash after a reset pulses the view.
    const float pulse = car.flashPulse;
    if (pulse > 0.0f) {
        const float x = pulse <= 1.0f ? pulse : 2.0f - pulse;
        c.projDistance /= (x * x + 1.0f) * (x * x + 1.0f);
    }
}

// The idle orbit while a dialog holds the race: the camera circles the car at a little above it.
void PlaceIdleOrbit(CameraRecord& c, const AutoStruct& car, CarCameraState& cs) {
    const Vec3 P = car.body.worldPosition, U = Mat3Column(car.body.orientation, 1);
    const float r = cs.boundingRadius * 1.15f;
    const float k = gFrameTime * r * 0.4f;
    const Vec3 right = Mat3Column(c.basis, 0);
    cs.orbitOffset = Normalized(Vec3{cs.orbitOffset.x + right.x * k, cs.orbitOffset.y, cs.orbitOffset.z + right.z * k},
                                Vec3{0, 0, -1}) * r;
    c.eye = P + cs.orbitOffset + U * (0.33f * r);
    Mat3FromDirection(P + U * 2.0f - c.eye, c.basis);
    c.projDistance = 1.1f;
    c.zoom = kZoom;
}

// One of the four wheels touches a triangle of a water material.
bool WheelOnWater(const AutoStruct& car) {
    if (!gQuadChunks || !gTerrainMaterials) return false;
    for (int32_t w = 0; w < 4; ++w) {
        const WheelGround& g = car.body.drive.ground[w];
        if (g.contactId < 0 || g.chunk < 0 || g.chunk >= gNumQuadChunks) continue;
        const int32_t material = gQuadChunks[g.chunk].material;
        if (material >= 0 && material < gNumTerrainMaterials &&
            (gTerrainMaterials[material].value & kMaterialWaterMask) == kMaterialWater)
            return true;
    }
    return false;
}

// A truck: a car whose data names a trailer to tow.
bool IsTruck(const AutoStruct& car) { return car.carData.trailerName[0] != '\0'; }

}  // namespace

void ApplyCarCameraValues(CarCameraState& cs, const AutoStruct& car) {
    const float* v = car.cameraValues;
    bool any = false;
    for (int32_t i = 0; i < kCarCameraValues; ++i) any = any || v[i] != 0.0f;
    if (any) {
        cs.chaseDistance = v[0];
        cs.chaseHeight = v[1];
        cs.frontOffset = v[2];
        cs.mountHeight = v[3];
        cs.rearOffset = v[4];
        cs.hoodOffset = v[5];
        cs.hoodHeight = v[6];
        cs.swayScale = v[7] != 0.0f ? v[7] : 1.0f;
        cs.hitchLength = v[8];
    }
    if (LengthSq(car.headOffset) > 0.0f) cs.cockpitEye = car.headOffset;
    const float reach = std::max({car.boxMaxX, -car.boxMinZ, car.boxMaxZ});
    if (reach > 0.0f) cs.boundingRadius = reach;
}

float TrailerChaseAngle(const AutoStruct& car, float hitchLength, float D) {
    if (car.trailerIndex < 0 || car.trailerIndex >= kMaxTrailers) return 0.0f;
    const Haenger& trailer = gTrailers[car.trailerIndex];
    if (!trailer.inUse || !(D > 1e-3f)) return 0.0f;
    // The car's x axis and the trailer's z axis as their bodies store them (row form).
    const Vec3 a = Mat3Row(car.body.rotation, 0), t = Mat3Row(trailer.body.rotation, 2);
    const float s = std::clamp(Dot(a, t), -1.0f, 1.0f);
    float phi = std::fabs(std::asin(s));
    if (Dot(Mat3Row(car.body.rotation, 2), t) < 0.0f) phi = kPi - phi;
    const float sigma = std::asin(s) < 0.0f ? -1.0f : 1.0f;
    return -sigma * (phi + std::asin(std::clamp(s / D * hitchLength * -10.0f, -1.0f, 1.0f)));
}

float ProjectionTarget(float speed, float boostBlend, bool hood) {
    const float startProj = hood ? gCameraProjection.startProjH : gCameraProjection.startProj;
    const float endProj = hood ? gCameraProjection.endProjH : gCameraProjection.endProj;
    const float startSpeed = gCameraStartSpeed[hood ? 1 : 0];
    const float endSpeed = hood ? gCameraProjection.endSpeedH : gCameraProjection.endSpeed;
    const float span = endSpeed - startSpeed;
    if (!(span > 0.0f) || !(endProj > 0.0f) || !std::isfinite(speed)) return 1.0f;
    float s = gNoVarProj ? 0.0f : std::pow(std::clamp((speed - startSpeed) / span, 0.0f, 1.0f), 2.0f);
    // The boost term counts the speed too; without the variable projection only the boost may widen.
    const float counted = gNoVarProj ? startSpeed : speed;
    const float b = std::pow(std::clamp((boostBlend * kBoostSpeedEquivalent + counted - startSpeed) / span, 0.0f, 1.0f), 2.0f);
    s = std::max(s, b);
    const float u = std::clamp((speed - 2.0f) * 0.1f, 0.0f, 1.0f);
    return u * u * (startProj / endProj - 1.0f) * s + 1.0f;
}

void UpdateCarCamera() {
    CameraRecord* cp = gCurrentCamera;
    if (!cp || cp->followedCar < 0 || cp->followedCar >= kMaxCars) return;
    CameraRecord& c = *cp;
    AutoStruct& car = gCars[c.followedCar];
    CarPhysic& b = car.body;
    CarCameraState& cs = gCarCameraStates[c.followedCar];
    // A car whose physics went wrong is not followed until its reset puts it back.
    if (!Finite(b.worldPosition) || !Finite(b.worldVelocity) || !std::isfinite(b.speed)) return;
    ApplyCarCameraValues(cs, car);
    const float dt = gFrameTime;
    const Vec3 P = b.worldPosition;
    const Mat3& O = b.orientation;
    const Vec3 R = Mat3Column(O, 0), U = Mat3Column(O, 1), F = Mat3Column(O, 2);

    if (c.reversed) {
        if (!car.lookBack) {
            c.basis = FromColumns(R, U, -F);
            c.eye = P + U * cs.mountHeight + F * cs.rearOffset;
        } else {
            c.basis = FromColumns(-R, U, F);
            c.eye = P + U * cs.mountHeight + F * cs.frontOffset;
        }
        return;
    }
    // The observer point ends with the car's reset.
    if (car.lastResetTime != cs.resetSeen) {
        cs.resetSeen = car.lastResetTime;
        cs.chaseState = 0;
    }

    const int32_t slot = PlayerSlotOf(c.followedCar);
    const bool hasSlot = slot >= 0 && slot < kPlayerSlots;
    int32_t kind = hasSlot ? gPlayerCameraKind[std::min(slot, kPlayerCameraKinds - 1)] : kCamChase;
    c.blurMaskKind = 0;

    // While a dialog has held the race for a while the camera circles the car.
    if (gRaceViewState.idleCameraCycling && kind != kCamRear) {
        const int32_t idle = gRaceViewState.idleCameraCar;
        if (idle >= 0 && idle < RaceCarCount() && idle != c.followedCar) {
            AutoStruct& other = gCars[idle];
            CarCameraState& os = gCarCameraStates[idle];
            if (Finite(other.body.worldPosition)) {
                ApplyCarCameraValues(os, other);
                PlaceIdleOrbit(c, other, os);
                if (hasSlot) gLastCameraKind[slot] = -1;
                return;
            }
        }
        PlaceIdleOrbit(c, car, cs);
        if (hasSlot) gLastCameraKind[slot] = -1;
        return;
    }
    if (kind == kCamCockpit && car.lookBack) kind = kCamBumper;

    // Water: a wheel on a water surface or a body under water keeps the timer up.
    cs.waterTimer = std::max(0.0f, cs.waterTimer - dt);
    if (WheelOnWater(car)) cs.waterTimer = 1.0f;
    if (car.NoWaterCheck) b.waterHeight = -5000.0f;
    if (Submerged(b) > 0.25f) cs.waterTimer = 1.0f;
    // In water, at the observer point and after the finish only the far chase view is shown.
    if (kind != kCamChase && kind != kCamFarChase &&
        (cs.waterTimer > 0.0f || cs.chaseState != 0 || gRaceFinished)) {
        kind = kCamFarChase;
        if (cs.chaseState == 1) cs.chaseAnchor = P - F;
    }

    cs.farChaseTimer = car.NoChase2Camera ? 1.5f : std::max(0.0f, cs.farChaseTimer - dt);
    if (kind == kCamFarChase) {
        cs.farChaseBlend = cs.farChaseTimer > 0.0f ? std::min(1.0f, cs.farChaseBlend + 2.0f * dt)
                                                   : std::max(0.0f, cs.farChaseBlend - 2.0f * dt);
    } else {
        cs.farChaseBlend = car.NoChase2Camera ? 1.0f : 0.0f;
    }
    if (car.Drone && kind != kCamBumper) kind = kCamHood;
    if (kind != kCamChase && kind != kCamFarChase && kind != kCamRear && (b.carFlags & kCarFlagFinished)) kind = kCamChase;

    // A camera flight (the stunt camera, the race-start flyover) takes every view while it runs.
    float flightZoom = 1.0f;
    if (UpdateStuntCameraView(c.eye, c.basis, flightZoom, c.followedCar)) {
        c.zoom = kZoom;
        c.projDistance = flightZoom;  // twice the flight's zoom value
        kind = kCamStunt;
    } else if (car.NoChaseForTrucks && IsTruck(car) && (kind == kCamChase || kind == kCamFarChase)) {
        kind = kCamHood;
    }

    const bool sameKind = hasSlot && gLastCameraKind[slot] == kind;
    const float s = cs.swayScale != 0.0f ? cs.swayScale : 1.0f;
    const float swayLongitudinal = b.localAcceleration.z, swayLateral = b.localAcceleration.x;
    switch (kind) {
        case kCamStunt:
            break;
        case kCamBumper:
            if (!car.lookBack) {
                c.basis = O;
                c.eye = P + U * cs.mountHeight + F * cs.frontOffset;
            } else {
                // Looking back from behind the trailer when one is towed.
                float back = cs.frontOffset;
                if (car.trailerIndex >= 0 && car.trailerIndex < kMaxTrailers && gTrailers[car.trailerIndex].inUse)
                    back -= 10.0f * gTrailers[car.trailerIndex].lengthOffset;
                c.basis = FromColumns(-R, U, -F);
                c.eye = P + U * cs.mountHeight - F * back;
            }
            c.projDistance = gCameraProjection.startProj;
            c.zoom = kZoom;
            c.blurMaskKind = 4;
            break;
        case kCamRear:
            c.basis = FromColumns(-R, U, -F);
            c.eye = P + F * cs.hoodOffset + U * cs.hoodHeight;
            c.projDistance = gCameraProjection.startProj;
            c.zoom = kZoom;
            break;
        case kCamHood: {
            float h = cs.hoodOffset;
            if (!car.lookBack) {
                c.basis = Swayed(O, std::clamp(swayLongitudinal / s * 0.08f, -0.03f, 0.03f),
                                 std::clamp(b.localAngularVelocity.y * 0.015f, -0.05f, 0.05f),
                                 std::clamp(swayLateral / s * 0.06f, -0.03f, 0.03f));
            } else {
                c.basis = FromColumns(-R, U, -F);
                if (car.trailerIndex >= 0 && car.trailerIndex < kMaxTrailers && gTrailers[car.trailerIndex].inUse)
                    h -= 10.0f * gTrailers[car.trailerIndex].lengthOffset;
            }
            c.eye = P + U * cs.hoodHeight + Mat3Column(c.basis, 2) * h;
            c.projDistance = gCameraProjection.startProjH;
            c.zoom = kZoom;
            c.blurMaskKind = 3;
            break;
        }
        case kCamCockpit: {
            float yaw = 0.0f;
            if (hasSlot && slot < kControllerSlots) {
                yaw = std::clamp(gControllerSlots[slot].look, -1.0f, 1.0f) * 1.1f;
                // Two players one above the other see a flatter picture: the look turns less.
                if (gViewCount == 2 && !gSplitScreenLayout) yaw *= 0.66f;
            }
            const float a = 0.15f + std::clamp(swayLongitudinal / s * 0.08f, -0.03f, 0.03f);
            const float bb = yaw + std::clamp(b.localAngularVelocity.y * 0.03f, -0.1f, 0.1f);
            const float g = std::clamp(swayLateral / s * 0.06f, -0.03f, 0.03f);
            c.eye = P + Mat3MulVec(O, cs.cockpitEye);
            c.basis = Swayed(O, a, bb, g);
            // The car's drawing turns the driver's head with the view.
            car.headSway[0] = a - 0.15f;
            car.headSway[1] = bb;
            car.headSway[2] = g;
            c.projDistance = kCockpitProjection;
            c.zoom = kCockpitZoom;
            break;
        }
        default:
            kind = kind == kCamFarChase ? kCamFarChase : kCamChase;
            PlaceChase(c, car, cs, kind, sameKind);
            break;
    }
    // The boost widens the view while the car is followed.
    cs.boostBlend = b.drive.boost && cs.chaseState == 0 ? std::min(1.0f, cs.boostBlend + 0.66f * dt)
                                                        : std::max(0.0f, cs.boostBlend - dt);
    if (hasSlot) gLastCameraKind[slot] = kind;
    ApplySpeedRule(c, car, cs, kind);
}

namespace {

bool KeyDown(uint8_t code) { return (gKeyStates[code] & Platform::kHeld) != 0; }

// A * B in plain matrix terms, column by column.
Mat3 Times(const Mat3& a, const Mat3& b) {
    return FromColumns(Mat3MulVec(a, Mat3Column(b, 0)), Mat3MulVec(a, Mat3Column(b, 1)), Mat3MulVec(a, Mat3Column(b, 2)));
}

Mat3 Facing(Vec3 direction) {
    Mat3 m;
    Mat3FromDirection(direction, m);
    return m;
}

// Turns a camera basis by yaw about the world's vertical axis, then by pitch about its own right axis.
Mat3 TurnedBasis(const Mat3& basis, float yaw, float pitch) {
    Mat3 rot;
    Mat3RotationY(yaw, rot);
    const Mat3 turned = Times(rot, basis);
    const Vec3 right = Mat3Column(turned, 0), up = Mat3Column(turned, 1), forward = Mat3Column(turned, 2);
    const float c = std::cos(pitch), s = std::sin(pitch);
    return FromColumns(right, up * c + forward * s, forward * c - up * s);
}

// The camera buttons of the frame: one a move of the camera, none of them an orbit about the target.
struct FreeCamInput {
    float dx, dy;
    uint32_t buttons;
    bool alt;
};

// The eye circles the target (no button), zooms (left), turns (left and right), or eye and target move
// together in the camera's axes (right: across, middle: along). d is the eye-to-target distance.
void MoveFreeCamera(const FreeCamInput& in, const Mat3& basis, Vec3& eye, Vec3& target, float& d, float moveScale,
                    bool& refaced, Mat3* turned) {
    const Vec3 right = Mat3Column(basis, 0), up = Mat3Column(basis, 1), forward = Mat3Column(basis, 2);
    refaced = false;
    switch (in.buttons & (kFreeCamLeft | kFreeCamRight | kFreeCamMiddle)) {
        case 0:
            eye += right * (in.dx * d * kFreeCamPan) + up * (-in.dy * d * kFreeCamPan);
            if (gFreeCamDistance > 0.0f) d = gFreeCamDistance;
            refaced = true;
            break;
        case kFreeCamLeft:
            d = std::clamp(d * (1.0f + in.dy * kFreeCamPan), kMinZoomDistance, kMaxZoomDistance);
            refaced = true;
            break;
        case kFreeCamLeft | kFreeCamRight:
            *turned = TurnedBasis(basis, in.dx * kFreeCamTurn, in.dy * kFreeCamTurn);
            target = eye + Mat3Column(*turned, 2) * d;
            break;
        case kFreeCamRight: {
            const Vec3 move = (right * in.dx + up * -in.dy) * moveScale;
            eye += move;
            target += move;
            break;
        }
        case kFreeCamMiddle: {
            const Vec3 move = forward * (-in.dy * moveScale);
            eye += move;
            target += move;
            break;
        }
        default:
            break;
    }
}

}  // namespace

void UpdateCameraControl() {
    CameraRecord* cp = gCurrentCamera;
    if (!cp) return;
    CameraRecord& c = *cp;
    const FreeCamInput in{gMouseLook.x, gMouseLook.y, gMouseLook.buttons,
                          KeyDown(Platform::kKeyLAlt) || KeyDown(Platform::kKeyRAlt)};

    // Alt rolls the view with the mouse; a short tap of Alt levels it again.
    if (in.alt) {
        gFreeCamRoll += in.dx * kFreeCamRollRate;
        gFreeCamRollHold += gFrameTime;
    } else {
        if (gFreeCamRollHold > 0.0f && gFreeCamRollHold <= kFreeCamRollTap) gFreeCamRoll = 0.0f;
        gFreeCamRollHold = 0.0f;
    }

    const bool hasCar = c.followedCar >= 0 && c.followedCar < kMaxCars;
    const Vec3 P = hasCar ? gCars[c.followedCar].body.worldPosition : Vec3{};
    const Mat3 O = hasCar ? gCars[c.followedCar].body.orientation : Mat3Identity();
    const int32_t mode = hasCar ? gReplayCameraMode : kReplayCamOrbit;

    if (mode == kReplayCamAttached) {
        // The camera rides in a frame of the car: its heading with half its pitch and no roll.
        const Vec3 F = Mat3Column(O, 2);
        const Mat3 A = Facing(Vec3{F.x, 0.5f * F.y, F.z});
        Vec3 eye = gFreeCamOffset, target = gFreeCamAttachedTarget;
        Mat3 B = gFreeCamAttachedBasis;
        float d = Length(target - eye);
        if (!(d > 1e-3f)) {
            // First use: behind and above the car, looking at it.
            target = Vec3{};
            eye = Vec3{0.0f, 20.0f, -60.0f};
            d = Length(eye);
            B = Facing(target - eye);
        }
        if (!in.alt) {
            bool refaced = false;
            Mat3 turned = B;
            MoveFreeCamera(in, B, eye, target, d, kFreeCamAttachedMove, refaced, &turned);
            if (refaced) {
                B = Facing(target - eye);
                eye = target - Mat3Column(B, 2) * d;
                gFreeCamDistance = d;
            } else {
                B = turned;
            }
        }
        gFreeCamOffset = eye;
        gFreeCamAttachedTarget = target;
        gFreeCamAttachedBasis = B;
        c.eye = P + Mat3MulVec(A, eye);
        c.basis = Times(A, B);
    } else {
        Vec3 target;
        if (mode == kReplayCamFollow) {
            // The target rides with the car and the eye keeps its place relative to it.
            target = P + Mat3MulVec(O, gFreeCamOffset);
            c.eye += target - gFreeCamTarget;
        } else {
            target = c.eye + Mat3Column(c.basis, 2) * (gFreeCamDistance > 0.0f ? gFreeCamDistance : kFreeCamStartDistance);
        }
        float d = Length(target - c.eye);
        if (!in.alt) {
            const Vec3 before = target;
            bool refaced = false;
            Mat3 turned = c.basis;
            MoveFreeCamera(in, c.basis, c.eye, target, d, kFreeCamMove, refaced, &turned);
            // Following, the target's moves are kept in the car's frame so the next frame keeps them.
            if (mode == kReplayCamFollow) gFreeCamOffset += Mat3TransposeMulVec(O, target - before);
        }
        if (Length(target - c.eye) > 1e-6f) c.basis = Facing(target - c.eye);
        d = std::max(d, 1e-3f);
        c.eye = target - Mat3Column(c.basis, 2) * d;
        gFreeCamDistance = d;
        gFreeCamTarget = target;
    }

    if (gFreeCamRoll != 0.0f) {
        const Vec3 right = Mat3Column(c.basis, 0), up = Mat3Column(c.basis, 1);
        const float co = std::cos(gFreeCamRoll), si = std::sin(gFreeCamRoll);
        c.basis = FromColumns(right * co - up * si, right * si + up * co, Mat3Column(c.basis, 2));
    }
}

void SetupTopDownCamera() {
    CameraRecord& c = gMapCameraRecord;
    c.basis = FromColumns(Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, -1, 0});
    Vec3 eye{};
    if (gPlayerCar >= 0 && gPlayerCar < kMaxCars) eye = gCars[gPlayerCar].body.worldPosition;
    eye.y += 3000.0f;
    eye.y = std::max(eye.y, gWorldMaxCoord + c.projDistance + 1.0f);
    eye.y = std::min(eye.y, gWorldMinCoord + 16383.0f);
    c.eye = c.prevEye = c.altEye = eye;
    gMapGlideTimer = 0.0f;
    gMapGlideCar = 0;
    // A finished career shows every start location on the map, those of the second kind too.
    if (HUDElement_MapInfos* info = FindMapInfos(MapOverlayHud()))
        info->showKind2 = gCareer && gCareer->GetCompletionPercent() >= 100 ? 1 : 0;
}
