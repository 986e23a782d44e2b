// The car record brought up to date from its body after each physics update: pose, accelerations,
// per-wheel contact, skid and slide values, the ground under each wheel with its grip, landing jolts,
// the driven distance, the displayed speed and the slide value the engine and the contacts read.
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "cars/CarStep.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceState.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/QuadFile.h"
#include "world/TrackPosition.h"


namespace {

constexpr uint32_t kNoGroundColour = 0x808080;
// Which of the vertex layers 1..3 (bits 4, 8 and 12) the ground of each surface id is painted with.
constexpr uint32_t kSurfaceLayerFlags[32] = {
    0x1111, 0x1,  0x1,   0x1,   0x1,   0x11,  0x101, 0x11,  0x101, 0x11, 0x11,  // 0..10
    0x101,  0x11, 0x111, 0x111, 0x111, 0x111, 0x111, 0x11,  0x11,              // 11..19
};
// In a terrain vertex: the layer weight bytes (layer k at byte k) and the second colour, whose alpha
// byte is the vertex's brightness.
constexpr size_t kLayerWeightOffset = 32;
constexpr size_t kBrightnessOffset = 39;

uint32_t TextureColour(int32_t slot) {
    return gTextureColours && slot >= 0 && slot < gNumScenarioTextures ? gTextureColours[slot] : kNoGroundColour;
}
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
    float percent = 100.0f;  // a scenario without surface types grips fully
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

// The surface value and the wheel's rolling resistance from the surface under it. Where the race
// takes its grips unsquared (a checkpoint race), only a surface of 80 % or more brakes the wheels.
void ApplySurfaceRolling(CarPhysic& b, int32_t w) {
    WheelGround& g = b.drive.ground[w];
    BodyWheel& wheel = b.wheels[w];
    g.surfaceValue = 0.0f;
    wheel.rollingResistance = 0.0f;
    if (!gSurfaceTypes || g.surfaceType < 0 || g.surfaceType >= gNumSurfaceTypes) return;
    const SurfaceType& s = gSurfaceTypes[g.surfaceType];
    g.surfaceValue = static_cast<float>(s.surfaceValue) * 0.01f;
    if (!gRaceDebugFlags[1] || s.wheelFactor >= 80) wheel.rollingResistance = static_cast<float>(s.wheelFactor) * 0.01f;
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

// The accelerations come from the difference of two steps' velocities and jump with every contact;
// the body's lean eases towards them instead, about a sixth of a second behind.
void UpdateSwayInputs(CarPhysic& b, float upSpeed, float dt) {
    const float g = gPhysicsGravity > 0.0f ? gPhysicsGravity : 1.0f;
    const float target[5] = {b.localAcceleration.x / g, b.localAngularVelocity.z, b.localAcceleration.z / g,
                             b.localAcceleration.y / g, upSpeed};
    const float k = std::clamp(dt * 6.0f, 0.0f, 1.0f);
    for (int32_t i = 0; i < 5; ++i) {
        b.swayInputs[i] += (target[i] - b.swayInputs[i]) * k;
    }
}

}  // namespace

uint32_t SampleGroundUnderWheel(WheelGround& g) {
    g.colour = g.shadedColour = kNoGroundColour;
    g.material = 0;
    g.surfaceId = 0;
    g.surfaceType = 0;
    if (g.chunk < 0 || g.chunk >= gNumQuadChunks || !gQuadChunks) return g.colour;
    const QuadChunk& chunk = gQuadChunks[g.chunk];
    if (!gTerrainMaterials || chunk.material < 0 || chunk.material >= gNumTerrainMaterials) return g.colour;
    const TerrainMaterial& m = gTerrainMaterials[chunk.material];
    // The chunk's material names the ground: its class bits give the surface id, its first texture
    // the base ground and the other three the layers painted over it by the vertices' weights.
    g.surfaceId = static_cast<int16_t>((m.value >> 4) & 31);
    int16_t material = m.textures[0];
    uint32_t colour = TextureColour(material);

    // The triangle's three vertices: their layer weight bytes and their brightness byte.
    const uint8_t* corner[3] = {};
    const int32_t group = chunk.vertexGroup;
    if (g.triangle >= 0 && g.triangle < gNumTerrainTriangles && gTerrainIndices && group >= 0 &&
        group < kTerrainVertexGroups && gTerrainVertexData[group]) {
        for (int e = 0; e < 3; ++e) {
            const int32_t index = gTerrainIndices[static_cast<size_t>(g.triangle) * 3 + static_cast<size_t>(e)];
            if (index >= gTerrainVertexCount[group]) break;
            corner[e] = gTerrainVertexData[group] + static_cast<size_t>(index) * kTerrainVertexSize;
        }
    }
    const bool corners = corner[0] && corner[1] && corner[2];
    // Fixed-point barycentric steps: 256 per unit, as the layer bytes are interpolated.
    const int32_t iu = static_cast<int32_t>(std::floor(std::clamp(g.u, 0.0f, 1.0f) * 256.0f));
    const int32_t iv = static_cast<int32_t>(std::floor(std::clamp(g.v, 0.0f, 1.0f) * 256.0f));
    auto interpolate = [&](size_t offset) {
        const int32_t w0 = corner[0][offset], w1 = corner[1][offset], w2 = corner[2][offset];
        return w0 + (((w1 - w0) * iu) >> 8) + (((w2 - w0) * iv) >> 8);
    };
    const uint32_t layers = kSurfaceLayerFlags[g.surfaceId];
    for (int k = 1; k <= 3 && corners; ++k) {
        if (!(layers & (1u << (4 * k)))) continue;
        const int32_t w = std::clamp(8 * interpolate(kLayerWeightOffset + static_cast<size_t>(k)) - 896, 0, 255);
        const uint32_t over = TextureColour(m.textures[k]);
        uint32_t blended = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t a = (over >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
            blended |= ((a * static_cast<uint32_t>(w) + b * static_cast<uint32_t>(255 - w)) / 255) << shift;
        }
        colour = blended;
        if (w > 128) material = m.textures[k];
    }
    g.colour = colour;
    g.material = material;
    if (material >= 0 && material < kSurfaceSlots) g.surfaceType = std::max<int16_t>(gSurfaceOfMaterial[material], 0);
    if (g.surfaceType >= gNumSurfaceTypes) g.surfaceType = 0;

    const int32_t brightness = corners ? interpolate(kBrightnessOffset) : 0;
    const uint32_t b = static_cast<uint32_t>(std::clamp(8 * (143 - brightness), 0, 255));
    const uint32_t f = b / 2 + 128;
    uint32_t shaded = 0;
    for (int shift = 0; shift <= 16; shift += 8) shaded |= ((((colour >> shift) & 0xFF) * f) >> 8) << shift;
    g.shadedColour = shaded;
    return g.colour;
}

void UpdateCarAfterPhysics(CarPhysic* body) { UpdateCarAfterPhysics(body, gFrameTime); }

void UpdateCarAfterPhysics(CarPhysic* body, float dt) {
    if (!body) return;
    CarPhysic& b = *body;
    CarDriving& d = b.drive;

    b.previousWorldPosition = b.worldPosition;
    b.previousOrientation = b.orientation;
    b.worldPosition = b.position * 10.0f;
    Mat3Transpose(b.rotation, b.orientation);
    if (b.owner) PushPositionTrail(b.owner->trail, b.worldPosition);

    const Vec3 v = b.linearVelocity;
    const Vec3 a = dt > 0.0f ? (v - d.prevVelocity) * (1.0f / dt) : v - d.prevVelocity;
    b.worldAcceleration = a;
    d.prevVelocity = v;
    const Vec3 side = Mat3Row(b.rotation, 0), up = Mat3Row(b.rotation, 1), forward = Mat3Row(b.rotation, 2);
    b.localAcceleration = Vec3{Dot(side, a), Dot(up, a), Dot(forward, a)};
    const Vec3 w = b.angularVelocity;
    b.localAngularVelocity = Vec3{-Dot(side, w), -Dot(up, w), Dot(forward, w)};
    UpdateSwayInputs(b, Dot(up, v), dt);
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
        b.wheelLoads[i] = wh.load;
        b.wheelAngularSpeed[i] = wh.spinSpeed;
        b.wheelSpinAngle[i] = wh.spinAngle;
        const bool contact = wh.groundContact != 0;
        float f = wh.radius * wh.spinSpeed;
        float s = 0.0f;
        // The tyre's force on the ground this step, across and along the wheel: the HUD's readout and
        // the pad's rumble read it.
        b.lateralForce[i] = contact ? Dot(wh.tyreForce, wh.lateralDirection) : 0.0f;
        b.longitudinalForce[i] = contact ? Dot(wh.tyreForce, wh.rollingDirection) : 0.0f;
        b.wheelForces[i] = Vec3{b.lateralForce[i], b.longitudinalForce[i], 0.0f};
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
        // How the ground moves under the wheel; a wheel in the air keeps no stale contact's motion.
        b.wheelGroundVelocity[i] = contact ? -wh.contactVelocity : Vec3{};

        const float rim = TyreRadius(b, i) * wh.spinSpeed;
        uint8_t level = 1;
        if (contact) {
            if (std::fabs(f) > 1.0f) level = wh.longitudinalSlip > 1.2f ? (std::fabs(rim / f) > 1.0f ? 1 : 2) : 0;
            else level = std::fabs(rim) > 2.0f ? 1 : 0;
        }
        b.wheelSkid[i] = level;

        if (contact) {
            const float slipSpeed = WheelSlipSpeed(wh);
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
            ApplySurfaceRolling(b, i);
            ApplySurfaceGrip(b, i);
        } else {
            // Off the terrain (in the air, on a placed object) the wheel keeps the last ground's grip.
            ClearGround(g);
            wh.rollingResistance = 0.0f;
        }
    }

    // Landings raise the same jolt as impacts. A towed trailer lands with the car: the pair's mass
    // softens the jolt.
    if (b.owner && landingPeak > 0.0f) {
        const float landingMass = b.mass + TrailerMass(b.owner->trailerIndex);
        if (landingMass > 0.0f)
            b.owner->jolt += std::clamp(std::sqrt(landingPeak) / (landingMass * 0.022f) - 0.2f, 0.0f, 0.3f);
    }

    const float speed = contacts > 0 ? contactSpeedSum / static_cast<float>(contacts) : d.bodySpeed;
    b.previousSpeed = b.speed;
    b.speed = speed;
    if (b.owner && !(b.carFlags & (kCarFlagFinished | kCarFlagSpecialRole))) b.owner->drivenDistance += speed * dt;
    d.displaySpeed = speed * (gSpeedUnitMph ? kMpsToMph : kMpsToKmh);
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

void UpdateCarTrackPosition(AutoStruct* car) { UpdateCarTrackPosition(car, gFrameTime); }

void UpdateCarTrackPosition(AutoStruct* car, float dt) {
    if (!car) return;
    UpdateCarAfterPhysics(&car->body, dt);
    const Vec3& p = car->body.worldPosition;
    FindTrackPosition(car->trackPosition, p.x, p.y, p.z);
}
