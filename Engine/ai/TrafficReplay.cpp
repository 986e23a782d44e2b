// The road traffic in the replay: what the recorder takes of each traffic car every frame, how the
// playback shows a car as recorded (and its trailer with it), and the live state kept while a replay
// plays and given back when the race goes on.
#include "ai/TrafficReplay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "race/replay/Replay.h"
#include "world/ModelStore.h"

namespace {

constexpr uint16_t kHazardBit = 0x04;
constexpr uint16_t kBeaconsOn = 32 << 6;

TrafficCar* CarAt(int32_t i) {
    if (gTrafficCars == nullptr || i < 0 || i >= gNumTrafficCars || i >= gTrafficCapacity) return nullptr;
    return &gTrafficCars[i];
}

const TrafficVehicleType* TypeOfCar(const TrafficCar& c) {
    if (c.typeIndex < 0 || c.typeIndex >= gNumTrafficTypes || c.typeIndex >= static_cast<int32_t>(gTrafficVehicleTypes.size()))
        return nullptr;
    return &gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
}

ModelRecord* BodyModel(const TrafficCar& c) {
    const TrafficVehicleType* t = TypeOfCar(c);
    return t ? GetModel(t->model) : nullptr;
}

const PositionTrail* TrailOf(int32_t i) {
    const TrafficCar* c = CarAt(i);
    return c ? &c->trail : nullptr;
}

int32_t Count() { return gTrafficCars ? std::clamp(std::min(gNumTrafficCars, gTrafficCapacity), 0, kReplayMaxTraffic) : 0; }

void Capture(int32_t i, ReplayCar& r) {
    const TrafficCar* car = CarAt(i);
    if (!car) {
        r = ReplayCar{};
        return;
    }
    const TrafficCar& c = *car;
    const TrafficVehicleType* type = TypeOfCar(c);
    r.type = type && c.typeIndex < 255 ? static_cast<uint8_t>(c.typeIndex) : 255;
    r.throttle = c.throttle;
    r.brake = c.brake;
    r.steering = c.steerAngle;
    r.gear = static_cast<float>(c.gear);
    r.position = c.position;
    Mat3Transpose(c.rotation, r.orientation);
    uint16_t flags = 0;
    const int32_t wheels = std::clamp(c.body.wheelCount, 0, kReplayWheels);
    for (int32_t w = wheels; w < kReplayWheels; ++w) r.wheels[w] = ReplayWheel{};
    for (int32_t w = 0; w < wheels; ++w) {
        ReplayWheel& rw = r.wheels[w];
        rw.travel = c.wheels[w].travel;
        rw.spinAngle = c.wheels[w].spinAngle;
        rw.spin = c.wheels[w].spinSpeed;
        rw.quat = c.wheels[w].baseOrientation;
        rw.contact = c.wheels[w].groundContact ? 1 : 0;
        rw.detached = c.wheels[w].detached ? 1 : 0;
        if (rw.contact) flags |= static_cast<uint16_t>(1u << w);
    }
    if (c.wrecked) flags |= kReplayTrafficWrecked;
    if (c.active && type) flags |= kReplayTrafficActive;
    r.flags = flags;
    // The light word: the light flags with the hazard lights in the free bit 2, and above them the
    // beacons' level x 32 (1 while they run).
    r.lights = static_cast<uint16_t>((c.lightFlags & ~kHazardBit & 0x3F) | (c.controlFlags[2] ? kHazardBit : 0) |
                                     (c.controlFlags[5] ? kBeaconsOn : 0));
    r.indicator = c.indicatorPhase;
    const ModelRecord* m = BodyModel(c);
    r.model = m ? std::clamp(m->damageAmount, 0.0f, 1.0f) : 0.0f;
}

void Show(int32_t i, const ReplayCar& r, bool visible) {
    TrafficCar* car = CarAt(i);
    if (!car) return;
    TrafficCar& c = *car;
    const TrafficVehicleType* type = TypeOfCar(c);
    c.active = visible && type ? 1 : 0;
    // A truck's trailer is shown and hidden with it.
    if (Haenger* trailer = TrafficTrailer(c)) trailer->body.enabled = c.active;
    if (!c.active) return;
    c.wrecked = (r.flags & kReplayTrafficWrecked) ? 1 : 0;
    c.throttle = r.throttle;
    c.brake = r.brake;
    c.gear = static_cast<int32_t>(std::lround(r.gear));
    c.lightFlags = static_cast<uint16_t>(r.lights & 0x3F & ~kHazardBit);
    c.controlFlags[2] = (r.lights & kHazardBit) ? 1 : 0;
    // The indicator lamps stand for their switches in the lit half of the blink; in the dark half they
    // say nothing, and the switches stay as the last lit frame showed them.
    if (!c.controlFlags[2] && !(r.indicator > 0.5f)) {
        c.controlFlags[0] = (r.lights & 8) ? 1 : 0;
        c.controlFlags[1] = (r.lights & 0x10) ? 1 : 0;
    }
    c.controlFlags[5] = (r.lights >> 6) >= 16 ? 1 : 0;  // a blend at least half way up
    c.indicatorPhase = r.indicator;
    c.position = c.prevPosition = r.position;
    Mat3Transpose(r.orientation, c.rotation);
    c.prevRotation = c.rotation;
    if (ModelRecord* m = BodyModel(c)) m->damageAmount = r.model;
    c.steerAngle = c.steerTarget = r.steering;
    SetTrafficWheelAngles(c, *type);
    if (c.bodyCreated) ShowReplayBody(c.body, c.position * 0.1f, r.orientation, r.wheels, kReplayWheels);
    if (c.body.wheelCount > 2) c.wheelSpin = c.wheels[2].spinAngle;
}

// What Show overwrites.
struct Kept {
    uint8_t active = 0, wrecked = 0;
    Vec3 position{}, prevPosition{};
    Mat3 rotation{}, prevRotation{};
    float steerTarget = 0, steerAngle = 0, throttle = 0, brake = 0, indicatorPhase = 0, wheelSpin = 0;
    float wheelAngle[2] = {};
    int32_t gear = 1;
    uint16_t lightFlags = 0;
    uint8_t left = 0, right = 0, hazard = 0, beacons = 0;
    float model = 0;
    uint8_t trailerEnabled = 0;
    ReplayBodyPose body;
};
std::vector<Kept> gKept;

// The one list of what is kept: move(live, kept) for every field, in both directions. Fields of a
// model or trailer the car does not have stay at their defaults in the kept copy.
template <typename Move>
void KeptFields(TrafficCar& c, Kept& k, Move move) {
    move(c.active, k.active);
    move(c.wrecked, k.wrecked);
    move(c.position, k.position);
    move(c.prevPosition, k.prevPosition);
    move(c.rotation, k.rotation);
    move(c.prevRotation, k.prevRotation);
    move(c.steerTarget, k.steerTarget);
    move(c.steerAngle, k.steerAngle);
    move(c.throttle, k.throttle);
    move(c.brake, k.brake);
    move(c.indicatorPhase, k.indicatorPhase);
    move(c.wheelSpin, k.wheelSpin);
    move(c.wheelAngle[0], k.wheelAngle[0]);
    move(c.wheelAngle[1], k.wheelAngle[1]);
    move(c.gear, k.gear);
    move(c.lightFlags, k.lightFlags);
    move(c.controlFlags[0], k.left);
    move(c.controlFlags[1], k.right);
    move(c.controlFlags[2], k.hazard);
    move(c.controlFlags[5], k.beacons);
    if (ModelRecord* m = BodyModel(c)) move(m->damageAmount, k.model);
    if (Haenger* trailer = TrafficTrailer(c)) move(trailer->body.enabled, k.trailerEnabled);
}

void SaveLive() {
    const int32_t n = Count();
    gKept.assign(static_cast<size_t>(n), Kept{});
    for (int32_t i = 0; i < n; ++i) {
        TrafficCar& c = gTrafficCars[i];
        Kept& k = gKept[static_cast<size_t>(i)];
        KeptFields(c, k, [](auto& live, auto& kept) { kept = live; });
        KeepReplayBody(c.body, k.body);
    }
}

void RestoreLive() {
    const int32_t n = std::min(Count(), static_cast<int32_t>(gKept.size()));
    for (int32_t i = 0; i < n; ++i) {
        TrafficCar& c = gTrafficCars[i];
        Kept& k = gKept[static_cast<size_t>(i)];
        KeptFields(c, k, [](auto& live, const auto& kept) { live = kept; });
        GiveBackReplayBody(c.body, k.body);
    }
    gKept.clear();
}

}  // namespace

ReplayTrafficHooks TrafficReplayHooks() {
    ReplayTrafficHooks h;
    h.count = Count;
    h.body = [](int32_t i) -> RigidBody* {
        TrafficCar* c = CarAt(i);
        return c ? &c->body : nullptr;
    };
    h.parts = [](int32_t i) -> PartStateList* {
        TrafficCar* c = CarAt(i);
        return c ? &c->partStates : nullptr;
    };
    h.deform = [](int32_t i) -> DeformState* {
        TrafficCar* c = CarAt(i);
        return c ? &c->deform : nullptr;
    };
    h.trail = TrailOf;
    h.capture = Capture;
    h.show = Show;
    h.saveLive = SaveLive;
    h.restoreLive = RestoreLive;
    return h;
}
