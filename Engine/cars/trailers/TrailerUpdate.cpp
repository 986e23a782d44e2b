/*
 * Steps the trailers in use and draws them, working on the pool gTrailers and the types in
 * gTrailerTypes. UpdateTrailers drives the wheel brakes, the load drop, the part states and the
 * fire, while UpdateTrailerShade fades the shade of trailers in view. DrawTrailer then picks a
 * detail level from distance and damage, and the shadow functions lay a quad on the plane that the
 * ground probes hit. One body unit is ten file units: body positions are multiplied by 10 before
 * they meet model bounds, the camera or particles.
 */
#include "cars/trailers/TrailerUpdate.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/damage/PartStates.h"
#include "cars/visuals/CarShadows.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "world/DrawQueue.h"
#include "world/ModelStore.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/ShadowMap.h"

namespace {

// Compared with the crash damage of single nodes, so one lightly hit node is enough to drop the
// whole load.
constexpr float kLoadDropDamage = 0.003f;
// Over the probed ground, along its normal, as far as the car blobs: the road surfaces lie a little above
// the terrain that the probes touch.
constexpr float kShadowLift = 1.0f;

// Checks the index range only, not whether the slot is free; FreeTrailer sets the type to -1,
// which gives null here.
TrailerType* TypeOf(Haenger& t) { return t.type >= 0 && t.type < kMaxTrailerTypes ? &gTrailerTypes[t.type] : nullptr; }

// Row r of the trailer body's rotation.
Vec3 Row(const Haenger& t, int r) { return Mat3Row(t.body.rotation, r); }

}  // namespace

// The flag is stored even for a type without a load, but the hull, mass and springs change only
// when a load-free hull exists. A call with the state the trailer already has does nothing, so
// repeated hits do not rebuild the body.
void SetTrailerLoaded(Haenger& trailer, uint8_t empty) {
    if (trailer.empty == empty) return;
    trailer.empty = empty;
    TrailerType* type = TypeOf(trailer);
    if (!type || !type->hasLoad || !type->loadFreeHull) return;
    RigidBody& b = trailer.body;
    b.shapes = empty ? type->loadFreeHull : type->hull;
    // The mass follows from the shape just set, so the hull must be swapped first; the wheel
    // springs below are then derived from the new mass.
    RigidBody::SetMassFromShape(&b, 100.0f, 1.0f);
    if (type->hull) {
        b.centreOfMass = type->hull->chainCentre;
        // A lower centre of mass is kept; a higher one is cut to the same limit that InitTrailer
        // uses.
        b.centreOfMass.y = std::min(b.centreOfMass.y, 0.2f);
    }
    for (int32_t i = 0; i < b.wheelCount && i < kTrailerWheels; ++i) {
        BodyWheel& w = trailer.wheels[i];
        w.spring = b.mass * gPhysicsGravity * 2.0f / static_cast<float>(b.wheelCount);
        w.damper = w.spring * 0.5f;
    }
    PartStateList& L = trailer.partStates;
    // A damage of 50 on the load nodes is what the next UpdatePartStates sees when the load is
    // dropped; loading again sets it back to 0.
    for (int32_t i = 0; i < L.nodeCount; ++i)
        if (L.states[i].poseSwitch == kLoadNodePoseSwitch) L.states[i].crashDamage = empty ? 50.0f : 0.0f;
}

// Spreads fire points along the trailer and emits flames and smoke on two separate timers until
// burnTime runs out. A disabled body neither emits nor burns down.
void UpdateTrailerFire(Haenger& t) {
    if (!t.body.enabled || !(t.burnTime > 0.0f)) return;
    const float dt = gFrameTime;
    // lengthOffset is negative for a trailer behind its tow body. With -9 this gives n = 2 fire
    // points, a spacing g of 45 file units and a start m of -22.5, so the points lie at -22.5 and
    // 22.5 along the trailer. Short trailers still get one point.
    const int32_t n = std::max(1, -static_cast<int32_t>(t.lengthOffset / 4.0f));
    const float g = t.lengthOffset / static_cast<float>(n) * -10.0f;
    const float m = static_cast<float>(n - 1) * g * -0.5f;
    const Vec3 x0 = Row(t, 0), z0 = Row(t, 2);
    auto emitter = [&](int32_t k) { return t.body.position * 10.0f + z0 * (static_cast<float>(k) * g + m); };
    t.flameTimer -= dt;
    // Catches up on a long frame by emitting several rounds. The interval is 0.05 s and stretches
    // during the last four seconds: with burnTime 2 it is 0.05 + 0.5 * 0.15 = 0.125 s, so the fire
    // thins out before it ends.
    while (t.flameTimer < 0.0f) {
        t.flameTimer += 0.05f;
        if (t.burnTime < 4.0f) t.flameTimer += (1.0f - t.burnTime * 0.25f) * 0.15f;
        for (int32_t k = 0; k < n; ++k) {
            const float a = RandomFloat(), b = RandomFloat(), c = RandomFloat(), d = RandomFloat(), e = RandomFloat();
            const float w = 2 * a - 1, v = 2 * c - 1, s = 10 + 5 * d;
            // The larger the flame, the lower it starts: size 10 begins about 8.3 units above the
            // fire point, size 15 about 5.
            const Vec3 p = emitter(k) - x0 * (w * 5.0f) + z0 * (v * 5.0f) + Vec3{0, 15.0f - 0.666f * s, 0};
            SpawnParticle(p.x, p.y, p.z, w, -0.5f * b, v, s, 0.0f, 0.5f * e + 1.0f, 0xFFA020, kParticleFire);
        }
    }
    t.smokeTimer -= dt;
    // Smoke works like the flames but at 0.15 s, which grows towards 0.5 s as burnTime nears zero.
    while (t.smokeTimer < 0.0f) {
        t.smokeTimer += 0.15f;
        if (t.burnTime < 4.0f) t.smokeTimer += (1.0f - t.burnTime * 0.25f) * 0.35f;
        for (int32_t k = 0; k < n; ++k) {
            const float a = RandomFloat(), b = RandomFloat(), c = RandomFloat(), d = RandomFloat(), e = RandomFloat();
            const float w = 4 * a - 2, v = 4 * c - 2;
            const Vec3 p = emitter(k) - x0 * (w * 5.0f) + z0 * (v * 5.0f) + Vec3{0, 20.0f, 0};
            SpawnParticle(p.x, p.y, p.z, w, 4 * b + 2, v, 10 * d + 5, 2.0f, 4.5f * e + 0.5f, 0x101010, kParticleSmoke);
        }
    }
    TrailerType* type = TypeOf(t);
    // Burning raises the damage of the type's model record at 0.5 per second until it reaches 0.3,
    // about 0.6 s from an undamaged start. The record belongs to the type, so trailers sharing a
    // type share this value.
    if (ModelRecord* model = type ? GetModel(type->mainModel) : nullptr)
        if (model->damageAmount < 0.3f) model->damageAmount = std::min(model->damageAmount + dt * 0.5f, 1.0f);
    t.burnTime -= dt;
}

// Slots of released trailers stay below gNumTrailers, so inUse must be tested for each one.
void UpdateTrailers() {
    for (int32_t i = 0; i < gNumTrailers && i < kMaxTrailers; ++i) {
        Haenger& t = gTrailers[i];
        if (!t.inUse) continue;
        RigidBody& b = t.body;
        PushPositionTrail(t.trail, b.position * 10.0f);
        if (b.wheelCount > 0) {
            // The weight share of one wheel times the brake factor. A weight of 8000 on 2 wheels
            // at factor 0.5 gives 2000; with grip 1 and radius 0.3 the brake torque is 600.
            const float load = b.mass * gPhysicsGravity / static_cast<float>(b.wheelCount) * t.brakeFactor;
            for (int32_t k = 0; k < b.wheelCount && k < kTrailerWheels; ++k)
                t.wheels[k].brakeTorque = t.wheels[k].grip * t.wheels[k].radius * load;
        }
        const TrailerType* type = TypeOf(t);
        // Runs before UpdatePartStates so that the damage SetTrailerLoaded writes is seen in the
        // same update. Once the trailer is empty the test is skipped.
        if (type && type->hasLoad && !t.empty) {
            for (int32_t k = 0; k < t.partStates.nodeCount; ++k)
                if (t.partStates.states[k].crashDamage >= kLoadDropDamage) {
                    SetTrailerLoaded(t, 1);
                    break;
                }
        }
        UpdatePartStates(t.partStates, gFrameTime, 0.0f, t.waterLevel);
        UpdateTrailerFire(t);
    }
}

void UpdateTrailerShade() {
    const float dt = gFrameTime;
    for (int32_t i = 0; i < gNumTrailers && i < kMaxTrailers; ++i) {
        Haenger& t = gTrailers[i];
        if (!t.inUse || !t.inView) continue;
        TrailerType* type = TypeOf(t);
        const float middle = type ? (type->boundsMin.y + type->boundsMax.y) * 0.5f : 0.0f;
        // The shadow map is asked at half the height of the bounds, along the body's own up axis,
        // so a tilted trailer is tested at its middle.
        const Vec3 p = t.body.position * 10.0f + Row(t, 1) * middle;
        t.inShadow = IsPointInShadow(p.x, p.y, p.z) ? 1 : 0;
        const float speed = Length(t.body.linearVelocity);
        // A full fade takes 0.6 s at rest and gets shorter with speed, down to 0.2 s from 4.4
        // units per second up. The cap of 0.4 keeps the divisor positive.
        const float rate = dt / (0.6f - std::min(speed / 11.0f, 0.4f));
        const float target = t.inShadow ? 1.0f : 0.0f;
        if (t.shadeValue < target) t.shadeValue = std::min(target, t.shadeValue + rate);
        else t.shadeValue = std::max(target, t.shadeValue - rate);
    }
}

// Near or unhitched trailers use the main model. An intact one takes medium beyond 250 units and
// low beyond 1000; a damaged one keeps the main model, which carries the damage, up to 1500 and
// then goes to low only if that model exists.
int32_t TrailerDetailLevel(const Haenger& t, float d2) {
    if (d2 <= 250.0f * 250.0f) return 0;
    if (!t.hitchJoint || !t.hitchJoint->enabled) return 0;
    const TrailerType* type = t.type >= 0 && t.type < kMaxTrailerTypes ? &gTrailerTypes[t.type] : nullptr;
    bool damaged = false;
    for (int32_t k = 0; k < t.partStates.nodeCount; ++k)
        if (t.partStates.states[k].crashDamage != 0.0f) damaged = true;
    const ModelRecord* model = type ? GetModel(type->mainModel) : nullptr;
    if (model && model->damageAmount >= 0.01f) damaged = true;
    if (!damaged) return d2 > 1000.0f * 1000.0f ? 2 : 1;
    if (d2 > 1500.0f * 1500.0f && type && type->lowModel >= 0) return 2;
    return 0;
}

void DrawTrailer(Haenger& t) {
    if (!t.inUse || !t.inView || !gCurrentCamera) return;
    TrailerType* type = TypeOf(t);
    if (!type) return;
    const Vec3 p = t.body.position * 10.0f;
    const float d2 = LengthSq(p - gCurrentCamera->eye);
    if (d2 > t.drawDistance * t.drawDistance) return;
    int32_t level = TrailerDetailLevel(t, d2);
    // Indexed by detail level; a missing level falls back to the next finer one, so level 2
    // without a low model becomes 1, or 0 if medium is missing too.
    const int32_t models[3] = {type->mainModel, type->mediumModel, type->lowModel};
    while (level > 0 && models[level] < 0) --level;
    const ModelTint lamp = NearestLampTint(p);  // the nearest street lamp lights the trailer
    // The node poses belong to the main model, so they are passed at level 0 only.
    const bool withNodes = level == 0 && t.partStates.nodeCount > 0;
    QueueModelDraw(t.body.rotation, models[level], &lamp, p.x, p.y, p.z, 1.0f, 0.0f,
                   withNodes ? t.partStates.poses : nullptr, -1, -1, 0);
    if (level == 2 || type->wheelModel < 0) return;
    for (int32_t i = 0; i < t.body.wheelCount && i < kTrailerWheels; ++i) {
        const BodyWheel& w = t.wheels[i];
        // LoadTrailerType stores the mounts in pairs with the negative x first, so an odd index is
        // a wheel on the positive x side.
        if (!w.detached) QueueWheelDraw(w, type->wheelModel, (i & 1) != 0);
    }
}

bool TrailerShadowCorners(const Haenger& t, Vec3 out[5]) {
    const TrailerType* type = LoadedTrailerType(t);
    if (!type) return false;
    Vec3 hit[kTrailerProbes];
    for (int32_t i = 0; i < kTrailerProbes; ++i) {
        if (!t.probes[i].hit) return false;
        hit[i] = t.probes[i].hitPoint * 10.0f;
    }
    // Probes 0..3 stand front left, front right, rear left, rear right: the diagonals cross.
    Vec3 n = Cross(hit[3] - hit[0], hit[1] - hit[2]);
    const float len = Length(n);
    // Probe hits that fall on one line or one point span no plane; written this way the test also
    // rejects a NaN length.
    if (!(len > 1e-6f)) return false;
    n *= 1.0f / len;
    // The normal must point to the trailer's upper side, or the lift would push the quad into the
    // ground.
    if (Dot(n, Row(t, 1)) < 0.0f) n = -n;
    // Removes the part of an axis along the normal and scales the rest to length 1; an axis almost
    // parallel to the normal is returned unscaled, which avoids a division by zero.
    auto inPlane = [&](Vec3 a) {
        a -= n * Dot(n, a);
        const float l = Length(a);
        return l > 1e-6f ? a * (1.0f / l) : a;
    };
    const Vec3 side = inPlane(Row(t, 0)), ahead = inPlane(Row(t, 2));
    const Vec3 centre = (hit[0] + hit[1] + hit[2] + hit[3]) * 0.25f + n * kShadowLift;
    const Vec3 lo = type->boundsMin, hi = type->boundsMax;
    out[0] = centre + side * lo.x + ahead * hi.z;
    out[1] = centre + side * hi.x + ahead * hi.z;
    out[2] = centre + side * lo.x + ahead * lo.z;
    out[3] = centre + side * hi.x + ahead * lo.z;
    out[4] = centre;
    return true;
}

void DrawTrailerShadow(const Haenger& t) {
    Vec3 p[5];
    if (!TrailerShadowCorners(t, p)) return;
    // Cannot be null here, since TrailerShadowCorners has already succeeded with the same lookup.
    const TrailerType* type = LoadedTrailerType(t);
    DrawBlobShadow(p, type->shadowTexture);
}

void DrawTrailerShadows() {
    if (!gCurrentCamera) return;
    for (int32_t i = 0; i < gNumTrailers && i < kMaxTrailers; ++i) {
        const Haenger& t = gTrailers[i];
        if (!t.inUse) continue;
        // A trailer without a joint or towed by another kind of body skips the traffic tests below
        // and gets its shadow without a distance limit.
        const RigidBody* tow = t.hitchJoint ? t.hitchJoint->bodyA : nullptr;
        if (tow && tow->bodyType == kBodyTrafficCar) {
            // The traffic drawing marks the trailer of every traffic car it draws in this pass.
            if (!t.drawnThisFrame) continue;
            if (LengthSq(t.body.position * 10.0f - gCurrentCamera->eye) > t.drawDistance * t.drawDistance) continue;
        }
        DrawTrailerShadow(t);
    }
}
