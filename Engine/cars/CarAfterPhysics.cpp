// The car record brought up to date from its body after each physics update: pose, accelerations,
// per-wheel contact, skid and slide values, the ground under each wheel with its grip, landing jolts,
// the driven distance, the displayed speed and the slide value the engine and the contacts read.
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceState.h"
#include "world/ScenarioMesh.h"
#include "world/TrackPosition.h"


namespace {

constexpr uint32_t kNoGroundColour = 0x808080;
constexpr float kMpsToKmh = 3.6f;
constexpr float kMpsToMph = 2.2371364f;

bool AllFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void ClearGround(WheelGround& g) {
    g.contactId = -1;
    g.chunk = -1;
    g.triangle = -1;
    g.u = g.v = 0.0f;
    g.colour = g.shadedColour = kNoGroundColour;
    g.material = 0;
    g.surfaceId = 0;
    g.surfaceType = 0;
    g.valid = 0;
    g.normal = Vec3{0, 1, 0};
    g.surfaceValue = 0.0f;
}

float TyreRadius(const CarPhysic& p, int32_t wheel) {
    return (wheel < 2 ? p.frontTyreRadius : p.rearTyreRadius) * 0.1f;
}

// The wheel's grip from the surface under it.
void ApplySurfaceGrip(CarPhysic& b, int32_t w) {
    CarDriving& d = b.drive;
    const WheelGround& g = d.ground[w];
    BodyWheel& wheel = b.wheels[w];
    float percent = 100.0f;
    if (g.valid && gSurfaceTypes && g.surfaceType >= 0 && g.surfaceType < gNumSurfaceTypes) {
        const SurfaceType& s = gSurfaceTypes[g.surfaceType];
        percent = w < 2 ? s.frontGrip : s.rearGrip;
    }
    float grip = percent * 0.01f;
    if (!gRaceDebugFlags[1]) grip *= grip;
    grip *= b.wheelGripCopy[w];
    if (b.carFlags & kCarFlagOutOfPlay) grip *= d.computerGripScale > 0.0f ? d.computerGripScale : 1.0f;
    wheel.grip = d.gripBlend + (1.0f - d.gripBlend) * grip;
}

// Folds a slide ratio into a signed root, moved a little towards 0.
float FoldSlide(float x) {
    float y;
    if (x >= 0.0f) {
        y = std::sqrt(x);
        if (y > 1.0f) y = 1.0f / (y * y);
        y = std::max(0.0f, y - 0.05f);
    } else {
        y = -std::sqrt(-x);
        if (y < -1.0f) y = -1.0f / (y * y);
        y = std::min(0.0f, y + 0.05f);
    }
    return y;
}

}  // namespace

uint32_t SampleGroundUnderWheel(WheelGround& g) {
    g.colour = g.shadedColour = kNoGroundColour;
    g.material = 0;
    g.surfaceId = 0;
    g.surfaceType = 0;
    if (g.chunk < 0 || g.chunk >= gNumQuadChunks || !gQuadChunks) return g.colour;
    const QuadChunk& chunk = gQuadChunks[g.chunk];
    g.material = chunk.material;
    if (gTerrainMaterials && chunk.material >= 0 && chunk.material < gNumTerrainMaterials) {
        const int16_t slot = gTerrainMaterials[chunk.material].textures[0];
        if (slot >= 0 && slot < 256) g.surfaceType = std::max<int16_t>(gSurfaceOfMaterial[slot], 0);
    }
    if (g.surfaceType >= gNumSurfaceTypes) g.surfaceType = 0;
    return g.colour;
}

void UpdateCarAfterPhysics(CarPhysic* body) {
    if (!body) return;
    CarPhysic& b = *body;
    CarDriving& d = b.drive;
    const float dt = gFrameTime;

    b.previousWorldPosition = b.worldPosition;
    b.previousOrientation = b.orientation;
    b.worldPosition = b.position * 10.0f;
    Mat3Transpose(b.rotation, b.orientation);

    const Vec3 v = b.linearVelocity;
    const Vec3 a = dt > 0.0f ? (v - d.prevVelocity) * (1.0f / dt) : v - d.prevVelocity;
    b.worldAcceleration = a;
    d.prevVelocity = v;
    const Vec3 side = Mat3Row(b.rotation, 0), up = Mat3Row(b.rotation, 1), forward = Mat3Row(b.rotation, 2);
    b.localAcceleration = Vec3{Dot(side, a), Dot(up, a), Dot(forward, a)};
    const Vec3 w = b.angularVelocity;
    b.localAngularVelocity = Vec3{-Dot(side, w), -Dot(up, w), Dot(forward, w)};
    d.bodySpeed = Length(v);
    b.worldVelocity = v;

    b.carFlags &= ~0xF;
    float slideSum = 0.0f;
    float landingPeak = 0.0f;
    float contactSpeedSum = 0.0f;
    int32_t contacts = 0;
    const int32_t wheels = std::clamp<int32_t>(b.wheelCount, 0, kCarWheels);
    for (int32_t i = 0; i < wheels; ++i) {
        BodyWheel& wh = b.wheels[i];
        if (wh.bottomedOut) landingPeak = std::max(landingPeak, wh.bumpImpulse - gPhysicsGravity * dt);
        b.suspensionCompression[i] = wh.travel * 10.0f;
        const bool contact = wh.groundContact != 0;
        float f = wh.radius * wh.spinSpeed;
        float s = 0.0f;
        if (contact) {
            f = -Dot(wh.contactVelocity, wh.rollingDirection);
            s = -Dot(wh.contactVelocity, wh.lateralDirection);
            d.wheelContactPosition[i] = wh.contactPoint * 10.0f;
            contactSpeedSum += Length(wh.contactVelocity);
            ++contacts;
            if (i < 4) b.carFlags |= 1 << i;
        }
        b.wheelForwardSpeed[i] = f;
        b.wheelSideSpeed[i] = s;

        const float rim = TyreRadius(b, i) * wh.spinSpeed;
        uint8_t level = 1;
        if (contact) {
            if (std::fabs(f) > 1.0f) level = wh.longitudinalSlip > 1.2f ? (std::fabs(rim / f) > 1.0f ? 1 : 2) : 0;
            else level = std::fabs(rim) > 2.0f ? 1 : 0;
        }
        b.wheelSkid[i] = level;

        if (contact) {
            const float slipSpeed = Length(wh.contactVelocity + wh.rollingDirection * (wh.spinSpeed * wh.radius));
            const float slip = std::max(wh.lateralSlip[0], wh.longitudinalSlip);
            b.slideIntensity[i] = std::clamp((slipSpeed - 0.25f) * 0.0666667f, 0.0f, 1.0f) * std::min(1.0f, 0.75f * slip);
        } else {
            b.slideIntensity[i] = 0.0f;
        }
        if (i < 2) {
            float m = std::min(1.0f, std::fabs(wh.radius * wh.spinSpeed));
            if (s >= 0.0f) m = -m;
            slideSum += wh.lateralSlip[0] * m;
        }

        WheelGround& g = d.ground[i];
        if (contact && wh.surfaceIndex >= 0) {
            g.contactId = wh.surfaceIndex;
            g.chunk = wh.surfaceIndex >> 16;
            g.triangle = -1;
            if (gQuadChunks && g.chunk < gNumQuadChunks) g.triangle = gQuadChunks[g.chunk].firstTriangle + (wh.surfaceIndex & 0xFFFF);
            g.u = wh.surfaceU;
            g.v = wh.surfaceV;
            g.valid = 1;
            g.normal = wh.contactNormal;
            SampleGroundUnderWheel(g);
            g.surfaceValue = 0.0f;
        } else {
            ClearGround(g);
        }
        ApplySurfaceGrip(b, i);
    }

    if (landingPeak > 0.0f && b.mass > 0.0f)
        d.landingJolt += std::clamp(std::sqrt(landingPeak) / (b.mass * 0.022f) - 0.2f, 0.0f, 0.3f);

    const float speed = contacts > 0 ? contactSpeedSum / static_cast<float>(contacts) : d.bodySpeed;
    b.speed = speed;
    if (b.owner && !(b.carFlags & (kCarFlagFinished | kCarFlagSpecialRole))) b.owner->drivenDistance += speed * dt;
    d.displaySpeed = speed * (gSpeedMarkerOption ? kMpsToMph : kMpsToKmh);
    // A diverged body is reset after this step; until then it shows no speed.
    d.displaySpeedRounded = std::isfinite(d.displaySpeed) && std::fabs(d.displaySpeed) < 1.0e6f
                                ? static_cast<int32_t>(std::floor(d.displaySpeed + 0.5f))
                                : 0;

    const float weight = b.frontWeightShare * b.mass * gPhysicsGravity * (b.grip > 0.0f ? b.grip : 1.0f);
    float x = weight > 0.0f
                  ? (b.wheels[0].grip * b.wheels[0].load + b.wheels[1].grip * b.wheels[1].load) * slideSum * 0.5f / weight
                  : 0.0f;
    if (b.wheels[0].spinSpeed + b.wheels[1].spinSpeed < 0.0f) x = -x;
    b.slideValue = std::isfinite(x) ? FoldSlide(x) - 0.1f * b.localAngularVelocity.y : 0.0f;
}

bool CarStateIsFinite(const CarPhysic& b) {
    return AllFinite(b.position) && AllFinite(b.linearVelocity) && AllFinite(b.angularVelocity) &&
           std::isfinite(b.engineSpeed) && std::isfinite(b.speed);
}

void UpdateCarTrackPosition(AutoStruct* car) {
    if (!car) return;
    UpdateCarAfterPhysics(&car->body);
    const Vec3& p = car->body.worldPosition;
    FindTrackPosition(car->trackPosition, p.x, p.y, p.z);
}
