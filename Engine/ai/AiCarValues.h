// What the race AI reads of a car and writes into it, in one place: the car record grows with the
// car and race code, and these accessors are where the AI meets it. Positions are track units
// (engine units x 10), speeds m/s, the car's axes come from its physics body.
#pragma once

#include <cmath>
#include <cstdint>

#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarSetup.h"
#include "cars/Drivetrain.h"
#include "core/MathLib.h"
#include "race/CarRace.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "sound/RaceSoundBank.h"
#include "ai/RoadDriver.h"
#include "world/roads/RoadNet.h"

constexpr float kAiTrackToEngine = 0.1f;
constexpr float kAiEngineToTrack = 10.0f;
constexpr int32_t kAiDrivenFlag = kCarFlagAiDriven;
constexpr int32_t kAiHeldAtStartFlag = kCarFlagHeldAtStart;
// Default axle offsets (track units) for a car whose wheels are not set up.
constexpr float kAiDefaultFrontAxle = 13.0f;
constexpr float kAiDefaultRearAxle = -13.0f;

inline Vec3 AiCarPosition(const AutoStruct& c) { return c.body.position * kAiEngineToTrack; }
inline Vec3 AiCarSide(const AutoStruct& c) { return Mat3Row(c.body.rotation, 0); }
inline Vec3 AiCarUp(const AutoStruct& c) { return Mat3Row(c.body.rotation, 1); }
inline Vec3 AiCarForward(const AutoStruct& c) { return Mat3Row(c.body.rotation, 2); }
inline Vec3 AiCarVelocity(const AutoStruct& c) { return c.body.linearVelocity; }
inline float AiCarSpeed(const AutoStruct& c) { return Length(c.body.linearVelocity); }
inline float AiCarMass(const AutoStruct& c) {
    if (c.body.mass > 0.0f) return c.body.mass;
    return c.body.massCopy > 0.0f ? c.body.massCopy : 1000.0f;
}
// Gravity as a divisor: a script may set it to 0.
inline float AiGravityDivisor(float g) { return g > 0.1f ? g : 0.1f; }
inline float AiGripFactor(const AutoStruct& c) { return CarGripFactor(c); }
// The deceleration the car's brakes give, in g: the brake factor of its car data (1.0 for every car
// the data set describes; a record never filled from car data brakes as such a car). It divides the
// stopping distance, so it is kept at 0.1 or more.
constexpr float kAiStandardBrakeFactor = 1.0f;
constexpr float kAiLeastBrakeFactor = 0.1f;
inline float AiBrakeDecelFactor(const AutoStruct& c) {
    const float f = c.carData.brakeFactor;
    if (!(f > 0.0f)) return kAiStandardBrakeFactor;
    return f > kAiLeastBrakeFactor ? f : kAiLeastBrakeFactor;
}
// How much counter-steer the car needs against its own skid: the share by which its rear axle holds
// less than its front (the rear grip factor, and the rear tyres' slip against the front's, of the car
// set-up); a balanced or understeering car needs none.
inline float AiSkidCompensation(const AutoStruct& c) {
    const float front = c.body.frontSlip, rear = c.body.rearSlip;
    if (!(front > 0.0f) || !(rear > 0.0f)) return 0.0f;
    const float grip = c.body.rearGripFactor > 0.0f ? c.body.rearGripFactor : 1.0f;
    const float f = 1.0f - grip * front / rear;
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}
inline float AiAirDrag(const AutoStruct& c) { return c.body.airDrag; }
inline float AiTopSpeed(const AutoStruct& c) { return c.body.topSpeed; }
inline bool AiGearDisabled(const AutoStruct& c, int32_t gear) {
    return gear >= 0 && gear < kCarBlockedGears && c.body.gearBlocked[gear] != 0;
}
inline float AiNitroAmount(const AutoStruct& c) { return c.body.drive.nitroAmount; }
// What holds a boost back: how much the car slides (its slide value after the physics step, 0 gripping
// .. 1 fully sliding). A sliding car starts no boost (0.5) and a boost ends when it slides hard (0.9).
inline float AiBoostBlock(const AutoStruct& c) { return std::fabs(c.body.slideValue); }

inline bool AiIsAiDriven(const AutoStruct& c) { return (c.body.carFlags & kAiDrivenFlag) != 0; }
inline bool AiIsFinished(const AutoStruct& c) { return (c.body.carFlags & kCarFlagFinished) != 0; }
inline bool AiIsHeldAtStart(const AutoStruct& c) { return (c.body.carFlags & kAiHeldAtStartFlag) != 0; }
inline bool AiIsHardStopped(const AutoStruct& c) { return (c.body.carFlags & kCarFlagOutOfRace) != 0; }

// Bits 0..3: wheels 0..3 touch the ground.
inline int32_t AiWheelContactBits(const AutoStruct& c) {
    int32_t bits = 0;
    for (int32_t w = 0; w < 4; ++w)
        if (c.body.wheels[w].groundContact) bits |= 1 << w;
    return bits;
}
inline float AiWheelLoadSum(const AutoStruct& c) {
    float sum = 0.0f;
    for (int32_t w = 0; w < 4; ++w) sum += c.body.wheels[w].load;
    return sum;
}
// Longitudinal axle positions along the car's forward axis, track units (the wheel anchors of the
// car set-up; defaults for a car without them).
inline float AiFrontAxle(const AutoStruct& c) {
    const float z = c.body.frontAnchor.z;
    return z > 0.0f ? z : kAiDefaultFrontAxle;
}
inline float AiRearAxle(const AutoStruct& c) {
    const float z = c.body.rearAnchor.z;
    return z < 0.0f ? z : kAiDefaultRearAxle;
}

// The car's race record (a spare one for a record outside the car array, so callers need no test).
inline CarRaceProgress& AiRace(const AutoStruct& c) {
    static CarRaceProgress spare{};
    CarRaceProgress* race = CarRaceOf(&c);
    return race ? *race : spare;
}
inline int32_t& AiSteerMode(const AutoStruct& c) { return AiRace(c).SteerMode; }  // 0 racing line, 1 LateralTarget
inline int32_t& AiBehindTarget(const AutoStruct& c) { return AiRace(c).AiBehindTarget; }
inline float& AiRaceDistance(const AutoStruct& c) { return AiRace(c).Progress; }
inline int32_t& AiRacePosition(const AutoStruct& c) { return AiRace(c).Position; }
inline uint8_t& AiStartSpeedFlag(const AutoStruct& c) { return AiRace(c).StartSpeedFlag; }
inline int32_t& AiBoostsUsed(const AutoStruct& c) { return AiRace(c).BoostCounter; }
inline int32_t& AiBoostsAllowed(const AutoStruct& c) { return AiRace(c).BoostCounterB; }
// The rubber band's sums: time integral of PerfFactor squared, and the time.
inline float& AiPerfIntegral(const AutoStruct& c) { return AiRace(c).RubberBand[0]; }
inline float& AiPerfTime(const AutoStruct& c) { return AiRace(c).RubberBand[1]; }
inline bool AiIsWrecked(const AutoStruct& c) { return AiRace(c).WreckTimer >= 0.0f; }
inline float AiRaceSpeedLimit(const AutoStruct& c) { return c.speedLimit; }
// The car linked to this one: a carrier's drone, else a drone's carrier; -1 none.
inline int32_t AiLinkedCar(const AutoStruct& c) { return c.droneCar >= 0 ? c.droneCar : c.carrierCar; }

// Inputs: into the car and into its controller record, which the car's controls copy from at the
// start of the next step.
inline void AiSetPedals(AutoStruct& c, float throttle, float brake) {
    c.body.throttle = c.controls.throttle = throttle;
    c.body.brake = c.controls.brake = brake;
}
inline void AiSetHandbrake(AutoStruct& c, bool on) { c.body.handbrake = on ? 1.0f : 0.0f; }
inline bool AiHandbrake(const AutoStruct& c) { return c.body.handbrake > 0.0f; }
inline void AiSetSteeringTarget(AutoStruct& c, float target) { c.body.steeringTarget = c.controls.steering = target; }
inline float AiSteeringTarget(const AutoStruct& c) { return c.body.steeringTarget; }
// The heading part of the steering alone, in the car's second steering field.
inline void AiSetHeadingSteer(AutoStruct& c, float steer) { c.body.aiSteerValues[1] = steer; }
inline void AiSetClutch(AutoStruct& c, float clutch) { c.body.clutch = clutch; }
inline void AiSetBoost(AutoStruct& c, bool on) { c.body.drive.boost = on ? 1 : 0; }
// Moves the steering angle towards its target.
inline void AiUpdateSteering(AutoStruct& c) { UpdateSteering(&c.body, false); }

// A script AI module (the road-network driver) drives the car.
inline bool AiScriptModuleActive(const AutoStruct& c) { return AiRoadModuleOf(c).ModuleActive != 0; }
// The car's width value that the road links' widths are held against (route search, cruising): its
// real width, file units, from its box. A link whose width is above it is left out.
inline void AiCarLocalBox(const AutoStruct& c, Vec3& lo, Vec3& hi);
inline float AiCarWidthValue(const AutoStruct& c) {
    Vec3 lo, hi;
    AiCarLocalBox(c, lo, hi);
    return hi.x - lo.x;
}
inline void AiPlayBoostSound(AutoStruct& c) { PlayBoostSound(&c); }
// The race set-up's flag that world contacts do not score (the counter-steer limit then stays off).
inline bool AiNoWorldContactScore() { return gNoWorldContactScore != 0; }

// The car's box in its own frame (track units): x across, y up, z along; a saloon's size while the
// car set-up has given it none.
inline void AiCarLocalBox(const AutoStruct& c, Vec3& lo, Vec3& hi) {
    const float* b = c.obstacleBounds;
    if (b[3] > b[0] && b[5] > b[2]) {
        lo = Vec3{b[0], b[1], b[2]};
        hi = Vec3{b[3], b[4], b[5]};
        return;
    }
    lo = Vec3{-9.0f, 0.0f, -22.0f};
    hi = Vec3{9.0f, 14.0f, 22.0f};
}
// The car follows the race track line (not a car left off it by a reset or a script).
inline bool AiOnTrackLine(const AutoStruct&) { return true; }
// The car's body model carries a part of type 20 (a third axle: a truck, which does not brake for
// light obstacles). The car loader sets the third-axle byte from that part.
inline bool AiHasHeavyBumper(const AutoStruct& c) { return c.thirdAxle != 0; }
// Sets the car rolling at a new speed along its forward axis: wheels, gear and engine follow, and
// the physics body takes the velocity.
inline void AiSetCarSpeed(AutoStruct& c, float speed) {
    const Vec3 f = Mat3Row(c.body.rotation, 2);
    const float axis[3] = {f.x, f.y, f.z};
    ComputeEngineRpm(&c, axis, speed);
    CopyCarPoseToBody(&c.body);
}

