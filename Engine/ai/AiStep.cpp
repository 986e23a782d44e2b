// The road traffic cars as the simulation step and the frame drive them: the controls and queries of
// the car, the start of the traffic, the near-player test and the collision mode, lights, shadows,
// the choice of detail level and the drawing of bodies, wheels, ground shadows and lamps. The car's
// placement, drivetrain and damage are in ai/TrafficCar.cpp; trains and rail objects move in
// ai/Trains.cpp and ai/RailObjects.cpp.
#include "ai/AiStep.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCarValues.h"
#include "ai/RailMovers.h"
#include "cars/visuals/CarShadows.h"
#include "ai/Traffic.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "core/Random.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/LightGlows.h"
#include "world/DrawQueue.h"
#include "world/ModelStore.h"
#include "world/scenario/LightParams.h"

TrafficCar* gTrafficCars = nullptr;

namespace {

const TrafficVehicleType* TypeOf(const TrafficCar& c) {
    if (c.typeIndex < 0 || c.typeIndex >= gNumTrafficTypes) return nullptr;
    return &gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
}

Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

bool gTrafficStarted = false;

}  // namespace

float TrafficCar::GetMass() {
    const TrafficVehicleType* t = TypeOf(*this);
    return t ? t->mass : 0.0f;
}

ObstacleBox* TrafficCar::GetBounds(ObstacleBox* out) {
    GetTypeBox(out);
    return out;
}

void TrafficCar::SetSteer(float angle) { steerTarget = std::clamp(angle, -0.6f, 0.6f); }
void TrafficCar::SetThrottle(float value) { throttle = std::clamp(value, 0.0f, 1.0f); }
void TrafficCar::SetBrake(float value) { brake = std::clamp(value, 0.0f, 1.0f); }

int32_t Ai2CarInterFace::SetControlFlag(int32_t index, int32_t value) {
    if (index >= 0 && index < 6) controlFlags[index] = static_cast<uint8_t>(value & 0xff);
    return index;
}

int32_t Ai2CarInterFace::ClearControls() {
    std::fill(std::begin(controlFlags), std::end(controlFlags), uint8_t{0});
    return 0;
}

bool TrafficCar::HasSiren() const {
    const TrafficVehicleType* t = TypeOf(*this);
    return t && t->sirenFlag >= 0;
}

void TrafficCar::GetTypeBox(ObstacleBox* out) const {
    const TrafficVehicleType* t = TypeOf(*this);
    out->a = t ? t->boundsMin : Vec3{0, 0, 0};
    out->b = t ? t->boundsMax : Vec3{0, 0, 0};
}

int32_t TrafficCar::GetTrailerObstacleId() const { return trailerIndex >= 0 ? kTrailerIdBase + trailerIndex : 0; }

float TrafficCar::GetCruiseSpeed() const {
    const TrafficVehicleType* t = TypeOf(*this);
    return t ? t->speedFactor * t->topSpeed : 0.0f;
}

uint8_t TrafficCar::IsSlowVehicle() const {
    const TrafficVehicleType* t = TypeOf(*this);
    return t ? t->slowVehicle : 0;
}

void TrafficCarModelBox(const TrafficCar& c, Vec3& lo, Vec3& hi) {
    const TrafficVehicleType* t = TypeOf(c);
    const ModelRecord* m = t ? GetModel(t->model) : nullptr;
    lo = m ? m->boundsMin : (t ? t->boundsMin : Vec3{-9.0f, 0.0f, -22.0f});
    hi = m ? m->boundsMax : (t ? t->boundsMax : Vec3{9.0f, 14.0f, 22.0f});
}

void TrafficCar::GetLengthExtents(float& front, float& rear) const {
    Vec3 lo, hi;
    TrafficCarModelBox(*this, lo, hi);
    front = hi.z;
    rear = -lo.z;
    // Towing, the trailer's end is the rear.
    if (const Haenger* trailer = TrafficTrailer(*this)) rear = std::max(rear, -trailer->lengthOffset * 10.0f);
}

void UpdateTrafficAi() {
    if (gTrafficCars == nullptr || gNumTrafficCars <= 0 || gRaceInfo.TrafficLevel == 0) {
        gTrafficStarted = false;
        return;
    }
    if (!gTrafficStarted && gRaceTime >= gTrafficStartTime && gTrafficMain) {
        gTrafficMain->Enable();
        gTrafficStarted = true;
    }
    if (gRaceTime < gTrafficStartTime) gTrafficStarted = false;
    gImpactState = 0;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        if (!c.active) continue;
        UpdateTrafficExplosionCountdown(c, gFrameTime);
        // Caught in a blast strong enough: it smokes and blows up shortly after.
        if (!c.destroyed && !(c.explosionCountdown > 0.0f) && c.body.blastSum >= gShockWaveLevel * 1000.0f) {
            c.hit.hitTimer = 20.0f;
            StartTrafficExplosion(c, 0.75f + 0.5f * RandomFloat());
        }
        // The level script's trigger volumes for traffic.
        if (gRailTriggerHook && gFrameTime > 0.0f) {
            Vec3 dir = c.position - c.prevPosition;
            const float len = Length(dir);
            if (len > 1e-6f) dir = dir * (1.0f / len);
            gRailTriggerHook(c.prevPosition, c.position, kTriggerMaskTrafficCar, c.triggers, c.triggerCount, "TrafficCars",
                             i, dir);
        }
    }
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        c.body.enabled = c.active;
        if (c.reactionTimer > 0.0f) c.reactionTimer -= gFrameTime;
        CountDownTrafficSmoke(c, gFrameTime);
        if (!c.active) continue;
        // Near a player: within 5 % of the near distance (engine units) of any car not driven by the
        // computer (of every car once the race is over).
        const Vec3 at = c.HasBody() ? c.body.position : c.position * 0.1f;
        float nearest = 0.11f * gTrafficNearDistance;
        for (int32_t k = 0; k < RaceCarCount(); ++k) {
            const AutoStruct& a = gCars[k];
            if (!a.active || (AiIsAiDriven(a) && !gRaceFinished)) continue;
            nearest = std::min(nearest, Length(a.body.position - at));
        }
        c.nearPlayer = nearest < 0.05f * gTrafficNearDistance ? 1 : 0;
        // Collision mode: the static world only, and every group while a player is near; the first
        // contacts after the switch are not answered so that a car does not jump out of an overlap.
        RigidBody& b = c.body;
        if (!c.nearPlayer) {
            b.mask = kMaskTrafficAtCreation;
            b.noResponse = 0;
        } else if (b.mask == kMaskTrafficAtCreation) {
            b.mask = kMaskAllGroups;
            b.noResponse = 1;
            b.noResponseMask = -5;
        } else if (b.noResponse && !b.noResponseTouched) {
            // A filtered contact of the trailer keeps the pair unanswered as one of the car's own does.
            const Haenger* trailer = TrafficTrailer(c);
            if (!(trailer && trailer->body.noResponseTouched)) b.noResponse = 0;
        }
        StepTrafficDrivetrain(c, gFrameTime);
        SyncTrafficTrailer(c);
        // Without a body the engine speed follows the road speed.
        if (!c.HasBody()) {
            const float idle = std::clamp((750.0f - c.engineRpm) * 0.00125f, 0.0f, 1.0f);
            c.engineRpm = std::max(900.0f, c.speed * 180.0f * (0.6f + 0.4f * std::max(idle, c.throttle)));
        }
    }
}

void UpdateTrafficShadows() {
    if (gTrafficCars == nullptr) return;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        const TrafficVehicleType* t = TypeOf(c);
        if (!c.active || t == nullptr) continue;
        const Vec3 centre = c.position + Mat3Row(c.rotation, 1) * ((t->boundsMin.y + t->boundsMax.y) * 0.5f);
        FadeRailShadow(c.shadowTarget, c.shadowValue, centre, c.speed, gFrameTime);
    }
}

void UpdateTrafficCarLights(TrafficCar* car) {
    if (car == nullptr) return;
    TrafficCar& c = *car;
    c.indicatorPhase += gFrameTime;
    while (c.indicatorPhase > 1.0f) c.indicatorPhase -= 1.0f;
    uint16_t flags = 0;
    if (c.controlFlags[0]) flags |= 8;
    if (c.controlFlags[1]) flags |= 0x10;
    if (c.controlFlags[2]) flags |= 0x18;
    if (c.indicatorPhase > 0.5f) flags &= static_cast<uint16_t>(~0x18);
    const float step = gFrameTime;
    c.smoothedBrake += std::clamp(c.brake - c.smoothedBrake, -step, step);
    if (c.smoothedBrake > 0.2f) c.brakeLatch = 4;
    if (c.smoothedBrake < 0.05f) c.brakeLatch = 0;
    if (c.brakeLatch) flags |= 2;
    if (c.controlFlags[3]) flags |= 1;
    c.lightFlags = flags;
}

bool TrafficCarDamaged(const TrafficCar& c) {
    for (int32_t i = 0; i < c.partStates.nodeCount; ++i) {
        const NodeState& n = c.partStates.states[i];
        if (n.state != 0 || n.crashDamage > 0.0f) return true;
    }
    return false;
}

int32_t TrafficCarModel(const TrafficCar& c, const TrafficVehicleType& t, float d2) {
    // Only the full model shows dents, burns and lost parts: a damaged car keeps it at any distance, a
    // burnt-out one until it is far enough to be a dark shape.
    if (c.destroyed) return d2 > 2250000.0f && GetModel(t.modelLow) ? t.modelLow : t.model;
    if (TrafficCarDamaged(c)) return t.model;
    if (d2 > 1000000.0f && GetModel(t.modelLow)) return t.modelLow;
    if (d2 > 62500.0f && GetModel(t.modelMed)) return t.modelMed;
    return t.model;
}

void DrawTrafficCars(const Vec3& camera) {
    if (gTrafficCars == nullptr || !gTrafficStarted) return;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        const TrafficVehicleType* t = TypeOf(c);
        if (!c.active || t == nullptr) continue;
        const Vec3 rel = c.position - camera;
        const float d2 = LengthSq(rel);
        if (d2 > gTrafficViewDistance * gTrafficViewDistance) continue;
        // The vehicle pass queues the trailer of every traffic car drawn in it.
        if (c.trailerIndex >= 0 && c.trailerIndex < kMaxTrailers && gTrailers[c.trailerIndex].inUse)
            gTrailers[c.trailerIndex].drawnThisFrame = 1;
        const int32_t model = TrafficCarModel(c, *t, d2);
        const NodePose* nodes = model == t->model && c.partStates.nodeCount > 0 ? c.partStates.poses : nullptr;
        // The nearest street lamp lights the body and its wheels.
        const ModelTint lamp = NearestLampTint(c.position);
        QueueModelDraw(c.rotation, model, &lamp, c.position.x, c.position.y, c.position.z, 1.0f, 0.0f, nodes, -1, -1, 0);
        if (c.HasBody()) {
            // The wheels as the physics world left them: suspension, steering and spin.
            for (int32_t w = 0; w < c.body.wheelCount; ++w)
                if (!c.wheels[w].detached)
                    QueueWheelDraw(c.wheels[w], w < 2 ? t->modelWheelFront : t->modelWheelRear, (w & 1) != 0, &lamp);
            continue;
        }
        const float s = std::sin(c.wheelSpin), k = std::cos(c.wheelSpin);
        const Mat3 spin{{1, 0, 0, 0, k, s, 0, -s, k}};
        const Mat3 mirror{{-1, 0, 0, 0, 1, 0, 0, 0, -1}};
        for (int32_t w = 0; w < std::min(t->wheelCount, kTrafficMaxWheels); ++w) {
            Vec3 m = t->wheelMounts[w] * 10.0f;
            m.y = t->wheelRadius;
            const Vec3 p = c.position + Vec3{c.rotation(0, 0), c.rotation(0, 1), c.rotation(0, 2)} * m.x +
                           Vec3{c.rotation(1, 0), c.rotation(1, 1), c.rotation(1, 2)} * m.y +
                           Vec3{c.rotation(2, 0), c.rotation(2, 1), c.rotation(2, 2)} * m.z;
            Mat3 local = spin;
            if (m.x < 0) local = Multiply(spin, mirror);
            const int32_t wheelModel = w < 2 ? t->modelWheelFront : t->modelWheelRear;
            QueueModelDraw(Multiply(local, c.rotation), wheelModel, &lamp, p.x, p.y, p.z, 1.0f, 0.0f, nullptr, -1, -1, 0);
        }
    }
}

bool TrafficShadowCorners(const TrafficCar& c, Vec3 out[5]) {
    const TrafficVehicleType* t = TypeOf(c);
    if (t == nullptr || !c.HasBody() || c.body.wheelCount < 4) return false;
    // The ground under each of the four corner wheels: where it touches, or, off the ground or lost,
    // right below where it hangs.
    const Vec3 up = Mat3Row(c.rotation, 1);
    Vec3 ground[4];
    for (int32_t w = 0; w < 4; ++w) {
        const BodyWheel& wheel = c.wheels[w];
        ground[w] = wheel.groundContact && !wheel.detached ? wheel.contactPoint * 10.0f
                                                           : (wheel.worldPosition - up * wheel.radius) * 10.0f;
    }
    Vec3 lo, hi;
    TrafficCarModelBox(c, lo, hi);
    PlaneShadowCorners(c.position, Mat3Row(c.rotation, 0), up, Mat3Row(c.rotation, 2), ground, kTrafficShadowLift, lo.x,
                       hi.x, hi.z, lo.z, out);
    return true;
}

void DrawNearTrafficCars(const Vec3& camera) {
    if (gTrafficCars == nullptr || !gTrafficStarted) return;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        const TrafficCar& c = gTrafficCars[i];
        if (!c.active || LengthSq(c.position - camera) > gTrafficViewDistance * gTrafficViewDistance) continue;
        Vec3 p[5];
        if (TrafficShadowCorners(c, p)) DrawBlobShadow(p, nullptr);
    }
}

namespace {

constexpr int32_t kLampGlowList = 2, kFacingGlowList = 3;
constexpr uint32_t kIndicatorColour = 0xFFFFC040u, kTailColour = 0x80FF4040u, kHeadColour = 0xFFFFFFFFu;

struct TrafficLamp {
    const TrafficCar& car;
    void Glow(const Vec3& local, const Vec3& facingLocal, float size, uint32_t colour, int32_t list) const {
        if (!(size > 0.0f)) return;
        const Mat3& r = car.rotation;  // rows: the car's axes
        const Vec3 at = car.position + Mat3Row(r, 0) * local.x + Mat3Row(r, 1) * local.y + Mat3Row(r, 2) * local.z;
        const Vec3 facing = Mat3Row(r, 0) * facingLocal.x + Mat3Row(r, 1) * facingLocal.y + Mat3Row(r, 2) * facingLocal.z;
        QueueLightGlow(kGlowOnePass, list, at.x, at.y, at.z, facing.x, facing.y, facing.z, size, colour);
    }
};

float LampClock() { return gRaceMode == 1 ? gReplayTime : gRaceTime; }

}  // namespace

void DrawTrafficLights(const TrafficCar& c, const Vec3& camera) {
    const TrafficVehicleType* t = TypeOf(c);
    if (!gTrafficStarted || !c.active || c.destroyed || t == nullptr) return;
    if (LengthSq(c.position - camera) > gTrafficViewDistance * gTrafficViewDistance) return;
    const TrafficLamp lamp{c};
    const bool heads = gRaceInfo.TrafficFlag != 0 || (c.lightFlags & 1) != 0;
    const bool braking = (c.lightFlags & 2) != 0;
    const bool left = (c.lightFlags & 8) != 0, right = (c.lightFlags & 0x10) != 0;
    const bool beacons = c.controlFlags[5] != 0;
    const float period = t->indicatorPeriod > 0.0f ? t->indicatorPeriod : 1.0f;
    const float clock = LampClock();
    const Vec3 ahead{0, 0, 1}, behind{0, 0, -1};

    bool headPoints = false, tailPoints = false, indicatorPoints = false;
    const ModelRecord* m = GetModel(t->model);
    for (int32_t i = 0; m && m->points && i < m->pointCount; ++i) {
        const ModelPoint& p = m->points[i];
        if (p.flags & kPointHidden) continue;
        const Vec3 facing{p.matrix(2, 0), p.matrix(2, 1), p.matrix(2, 2)};
        switch (p.type) {
            case 2:  // head light: its sizes with the lights dipped and switched on
                headPoints = true;
                if (heads) lamp.Glow(p.position, facing, (c.lightFlags & 1) ? p.values[1] : p.values[0], p.colour, kLampGlowList);
                break;
            case 3:  // tail light, brighter as a brake light
                tailPoints = true;
                if (heads || braking) lamp.Glow(p.position, facing, braking ? p.values[1] : p.values[0], p.colour, kLampGlowList);
                break;
            case 5:
            case 6: {  // indicators: left and right, each with its phase offset and the part it is lit
                indicatorPoints = true;
                if (!(p.type == 5 ? left : right) && !(c.controlFlags[2])) break;
                const float phase = clock / period - p.values[1];
                const float duty = p.values[2] > 0.0f ? p.values[2] : 0.5f;
                if (phase - std::floor(phase) < duty) lamp.Glow(p.position, facing, p.values[0], p.colour, kLampGlowList);
                break;
            }
            case 8: {  // beacon flash, blinking with the indicator period
                if (!beacons) break;
                const float phase = clock / period - p.values[1];
                if (phase - std::floor(phase) < 0.5f) lamp.Glow(p.position, facing, p.values[0], p.colour | 0xFF000000u, kFacingGlowList);
                break;
            }
            case 9: {  // rotating beacon, twice a second from its own start angle
                if (!beacons) break;
                const float a = p.values[1] * 0.0174533f - clock * 12.56637f;
                const Vec3 first{p.matrix(0, 0), p.matrix(0, 1), p.matrix(0, 2)};
                lamp.Glow(p.position, first * std::sin(a) + facing * std::cos(a), p.values[0], p.colour | 0xFF000000u,
                          kFacingGlowList);
                break;
            }
            default: break;
        }
    }
    // Without lamp points: a pair of glows at the type's light points and their mirror images.
    auto mirrored = [](const Vec3& v) { return Vec3{-v.x, v.y, v.z}; };
    if (!headPoints && heads) {
        const float size = (c.lightFlags & 1) ? 10.0f : 5.0f;
        lamp.Glow(t->headLight, ahead, size, kHeadColour, kLampGlowList);
        lamp.Glow(mirrored(t->headLight), ahead, size, kHeadColour, kLampGlowList);
    }
    if (!tailPoints && (heads || braking)) {
        const uint32_t colour = braking ? kTailColour + 0x7F000000u : kTailColour;
        lamp.Glow(t->tailLight, behind, 5.0f, colour, kLampGlowList);
        lamp.Glow(mirrored(t->tailLight), behind, 5.0f, colour, kLampGlowList);
    }
    if (!indicatorPoints && (left || right)) {
        // The light points stand on the right (+x); the left side is their mirror image.
        for (const bool side : {false, true}) {
            if (!(side ? right : left)) continue;
            for (const Vec3& point : {t->headLight, t->tailLight}) {
                Vec3 at = std::fabs(point.x) > 0.0f ? point : Vec3{1.0f, point.y, point.z};
                at.x = (side ? 1.0f : -1.0f) * (std::fabs(at.x) + 1.5f);
                lamp.Glow(at, point.z >= 0.0f ? ahead : behind, 4.0f, kIndicatorColour, kLampGlowList);
            }
        }
    }
}
