/*
 * Carries torque from the engine curve to the wheels and wheel speed back to the engine.
 * UpdateEngine turns the wheel speeds into the engine speed the gearbox side asks for (C), picks a
 * gear, sets the clutch, and lets engine and gearbox side pull at each other through a torque
 * capped by the clutch. What passes becomes the wheels' driveTorque, beside their brakeTorque,
 * slipStiffness and wheelInertia. State lives in the car's body and its drive member;
 * previousTimeStep, previousEngineSpeed and previousWheelEngineSpeed must still hold the values of
 * the call before.
 */
#include "cars/Drivetrain.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

namespace {

constexpr float kBoostTorque = 3.0f;
constexpr float kBoostStep = 1.2f;
constexpr float kNitroBurnRate = 0.075f;
constexpr float kMinBrakeTorque = 2.0f;
constexpr float kShiftDelay = 0.5f;
// The sign of shiftTimer tells the last automatic shift: positive after a downshift holds back
// upshifts for 0.5 s, negative after an upshift holds back downshifts for 1.5 s, so the gearbox
// does not hunt between two gears.
constexpr float kDownShiftTimer = 0.5f;
constexpr float kUpShiftTimer = -1.5f;
constexpr float kClutchRate = 6.0f;
constexpr float kMinEngineSpeed = 100.0f;
constexpr float kMisfireThrottle = 0.25f;

// The player's effects volume (0.8 as the options start); 0 silences the limiter with every other effect.
float EffectsVolume() { return gSoundVolumes[kVolumeEffects]; }

float BrakeFactor(const CarPhysic& b) { return b.owner ? b.owner->carData.brakeFactor : 1.0f; }

// Tests the out-of-play flag; such cars skip the brake assists and shift automatically whatever
// the option says.
bool IsComputerCar(const CarPhysic& b) { return (b.carFlags & kCarFlagOutOfPlay) != 0; }

float Ratio(const CarPhysic& p, int32_t gear) {
    // Entry 0 belongs to gear -1 and entry 1 to neutral, so gear 2 reads entry 3; a gear outside
    // the table gives ratio 0 and thus no drive.
    const int32_t i = gear + 1;
    if (i < 0 || i >= kCarGearRatios) return 0.0f;
    return p.gearRatios[i];
}

bool WheelDriven(int16_t layout, int32_t w) {
    if (layout == kDriveFront) return w == 0 || w == 1;
    if (layout == kDriveAll) return w >= 0 && w < 4;
    return w == 2 || w == 3;
}

float WheelSpeed(const CarPhysic& b, int32_t w) { return b.wheels[w].spinSpeed; }

// Compares full-throttle wheel torque, curve torque times ratio, in this gear and the next lower
// one; the 5 percent handicap keeps a near tie in the present gear. Past the curve's end there is
// drag alone, so a downshift that would overrev loses. The loop can drop several gears in one
// step.
void ShiftDown(AutoStruct* car, float t) {
    CarPhysic& b = car->body;
    const CarPhysic& p = b;
    while (b.gear > 1) {
        const float q = Ratio(p, b.gear);
        const float lower = Ratio(p, b.gear - 1);
        if (!(LookupEngineTorque(car, lower * t, 1.0f) * lower * 0.95f > LookupEngineTorque(car, q * t, 1.0f) * q))
            return;
        int32_t j = b.gear - 1;
        while (j >= 1 && GearBlocked(p, j)) --j;
        if (j < 1) return;
        b.shiftTimer = kDownShiftTimer;
        EngageGear(b, j, kShiftDelay + DamageShiftDelay(b));
    }
}

void ShiftUp(AutoStruct* car, float t) {
    CarPhysic& b = car->body;
    const CarPhysic& p = b;
    const int32_t count = ForwardGearCount(p);
    while (b.gear < count) {
        const float q = Ratio(p, b.gear);
        const float higher = Ratio(p, b.gear + 1);
        if (!(LookupEngineTorque(car, higher * t, 1.0f) * higher * 0.95f > LookupEngineTorque(car, q * t, 1.0f) * q))
            return;
        // Blocked gears are stepped over; when no free one is left above, gear and timer stay as
        // they are.
        int32_t j = b.gear + 1;
        while (j <= count && GearBlocked(p, j)) ++j;
        if (j > count) return;
        b.shiftTimer = kUpShiftTimer;
        EngageGear(b, j, j == 1 ? 0.0f : kShiftDelay + DamageShiftDelay(b));
    }
}

void SetBrakeTorques(CarPhysic& b, float frontLoadFraction) {
    CarDriving& d = b.drive;
    float c = 1.0f;
    if (!IsComputerCar(b)) {
        // The first assist scales the foot brake from 35 percent at ramp 0 to full at ramp 1: ramp
        // 0.5 gives 0.25 * 0.65 + 0.35 = 0.51. The handbrake is not scaled by c.
        if (d.brakeAssist[0]) c = d.brakeAssistRamp * d.brakeAssistRamp * 0.65f + 0.35f;
        if (d.brakeAssist[1]) {
            const float faked = gFakedBrakeGrip;
            c *= d.brakeAssist[0] ? (faked - 1.0f) * d.brakeAssistRamp + 1.0f : faked;
        }
    }
    const float weight = b.mass * gPhysicsGravity;
    const float foot = (BrakeFactor(b) + 0.05f) * c * b.brake * b.wheels[0].grip * b.wheels[0].radius * weight;
    const float hand = b.handbrake * b.wheels[2].grip * b.wheels[2].radius * weight;
    // The stronger brake acts on the rear; the two do not add up. The balance follows the load
    // between 0.1 and 0.9: a front load share of 0.6 gives each front wheel 0.58 of foot and each
    // rear wheel 0.42 of rear.
    const float rear = std::max(hand, foot);
    const float g = 0.8f * frontLoadFraction + 0.1f;
    const float torques[kCarWheels] = {foot * g, foot * g, rear * (1.0f - g), rear * (1.0f - g), rear * 0.5f,
                                       rear * 0.5f};
    for (int32_t w = 0; w < kCarWheels; ++w) b.wheels[w].brakeTorque = std::max(torques[w], kMinBrakeTorque);
}

void SetSlipStiffness(CarPhysic& b) {
    const CarPhysic& p = b;
    auto stiffness = [&](int32_t w, float slip, float reduction) {
        // Above a rim speed of 10 the tyre stiffens with speed. Slip 0.1 gives 10 when slow; at
        // rim speed 30 with a reduction of 20 it is 10 * (20 / 20 + 1) = 20, and the slip result
        // falls to 0.05.
        const float x = std::fabs(b.wheels[w].spinSpeed * b.wheels[w].radius) - 10.0f;
        float k = slip > 0.0f ? 1.0f / slip : 0.0f;
        if (x > 0.0f && reduction > 0.0f) k *= x / reduction + 1.0f;
        b.wheels[w].slipStiffness = k;
        return k;
    };
    for (int32_t w = 0; w < 2; ++w) {
        const float k = stiffness(w, p.frontSlip, p.slipReductionFront);
        b.frontSlipResult = k > 0.0f ? 1.0f / k : 0.0f;
    }
    for (int32_t w = 2; w < 4; ++w) {
        const float k = stiffness(w, p.rearSlip, p.slipReductionRear);
        b.rearSlipResult = k > 0.0f ? 1.0f / k : 0.0f;
    }
    for (int32_t w = 4; w < kCarWheels; ++w) stiffness(w, (p.frontSlip + p.rearSlip) * 0.5f, (p.slipReductionFront + p.slipReductionRear) * 0.5f);
}

void UpdateClutch(CarPhysic& b, float C, float dt) {
    if (b.gear == 0) {
        b.clutch = 0.0f;
        return;
    }
    if (b.engineSpeed < 200.0f) {
        b.clutch = 0.0f;
        return;
    }
    // Once shut, the clutch is not eased again here; the checks above, a gear change, a shift
    // delay or a level 2 skid on a driven wheel open it.
    if (b.clutch >= 1.0f) return;
    const float M = b.maxEngineSpeed;
    const float O = 0.33f * M;
    if (b.engineSpeed < 0.2f * M && C < 0.2f * M) {
        b.clutch = 0.0f;
    } else if (C > b.engineSpeed) {
        // The wheels would turn the engine faster than it runs, so the clutch shuts at once,
        // without the rate limit below, if the engine is above 33 percent of its maximum.
        if (b.engineSpeed > O) b.clutch = 1.0f;
    } else if (M - O > 0.0f) {
        const float P = (b.previousEngineSpeed + b.engineSpeed) * 0.5f;
        const float L = std::clamp((P - C) / (M - O) * 0.66f, 0.0f, 0.5f);
        // More engine speed closes the clutch, more slip against the wheels opens it. With M =
        // 6000, P = 3000 and C = 1000, L is 0.33 and the target 0.09 + 0.51 = 0.59, approached by
        // at most 0.06 in a step of 0.01 s.
        const float target = std::clamp((0.5f - L) * 0.5f + (P - O) / (M - O) * 2.0f, 0.0f, 1.0f);
        const float step = kClutchRate * dt;
        b.clutch += std::clamp(target - b.clutch, -step, step);
    }
}

void RunRevLimiter(AutoStruct* car, float& torqueThrottle, float h, bool boosting) {
    CarPhysic& b = car->body;
    CarDriving& d = b.drive;
    const CarPhysic& p = b;
    const float g = boosting ? p.governedSpeedBoost : p.governedSpeed;
    const float cut = g - 0.01f * g + car->carData.DzbOffset;
    if (d.revLimiter == 0.0f && g > 0.0f && b.engineSpeed > cut) {
        const float current = std::fabs(Ratio(p, b.gear));
        const float first = std::fabs(Ratio(p, 1));
        const float f = current != 0.0f && first != 0.0f ? current / first : 1.0f;
        // A non-zero revLimiter means the throttle is cut, and its value is the engine speed that
        // ends the cut. Governed at 7200 without offset or boost, first gear cuts at 7128 and
        // resumes below 6728; a gear with half that ratio resumes below 6928.
        d.revLimiter = cut - p.governedSpeed / (boosting ? 28.0f : 18.0f) * f;
        if (car->sound.dzbSample >= 0 && gSoundEnabled) {
            const int32_t v = SoundSys::PlaySampleKeepOneFree(car->sound.dzbSample, 0, 1);
            if (v >= 0) SoundSys::SetVoiceVolume(v, EffectsVolume() * 0.5f);
        }
    } else if (d.revLimiter != 0.0f && b.engineSpeed < d.revLimiter) {
        d.revLimiter = 0.0f;
    }
    torqueThrottle = d.revLimiter != 0.0f ? 0.0f : h;
}

}  // namespace

bool GearBlocked(const CarPhysic& p, int32_t gear) {
    return gear >= 0 && gear < kCarBlockedGears && p.gearBlocked[gear] != 0;
}

int32_t ForwardGearCount(const CarPhysic& p) { return std::clamp<int32_t>(p.gearCount, 0, kCarMaxGears); }

float DamageShiftDelay(const CarPhysic& b) {
    const float damage = b.owner ? b.owner->damageGroups[1][8] : 0.0f;
    if (damage <= 0.0f) return 0.0f;
    return static_cast<float>(NextRandom() % 1000) * std::min(damage, 50.0f) * 0.003f;
}

// Both timers start equal, but UpdateEngine runs shiftDelay down at twice the clock: a delay of
// 0.5 holds the clutch open for about 0.25 s while the sound timer lasts 0.5 s.
void EngageGear(CarPhysic& b, int32_t gear, float delay) {
    b.gear = static_cast<int16_t>(gear);
    b.clutch = 0.0f;
    b.shiftDelay = delay;
    b.drive.shiftSoundTimer = delay;
}

int ComputeFirstFreeGear(const AutoStruct* car) {
    const CarPhysic& p = car->body;
    for (int32_t g = 1; g <= ForwardGearCount(p); ++g)
        if (!GearBlocked(p, g)) return g;
    return -2;
}

float LookupEngineTorque(const AutoStruct* car, float r, float b) {
    if (r < 0.0f || !(r == r)) return 0.0f;
    const CarPhysic& body = car->body;
    const CarPhysic& p = body;
    const bool boosting = body.drive.boost != 0;
    float s = p.torqueStep;
    // Boost stretches the curve over 20 percent more engine speed, and sliding by up to 15 percent
    // more.
    if (boosting) s *= kBoostStep;
    if (body.slideValue > 0.0f && body.speed > 1.0f)
        s *= 0.15f * std::min(1.0f, body.slideValue / body.speed) + 1.0f;
    float torque = 0.0f;
    if (s > 0.0f) {
        const float e = r / s;
        // The limit of 31 keeps i + 1 inside the 32 samples. With a step of 250 rpm, 3100 rpm
        // gives e = 12.4: 60 percent of sample 12 and 40 percent of sample 13.
        if (e < 31.0f) {
            const int32_t i = static_cast<int32_t>(std::floor(e));
            if (i >= 0 && i <= 30) torque = p.torqueCurve[i] + (e - i) * (p.torqueCurve[i + 1] - p.torqueCurve[i]);
        }
    }
    if (boosting) torque *= kBoostTorque;
    // Drag grows with engine speed, from 20 percent of the engine braking at full throttle to all
    // of it at none; boost does not multiply it.
    return torque * b - ((1.0f - b) * 0.8f + 0.2f) * r * kRpmToRadPerSec * p.engineBraking;
}

void ComputeEngineRpm(AutoStruct* car, const float axis[3], float v) {
    CarPhysic& b = car->body;
    const CarPhysic& p = b;
    b.worldVelocity = Vec3{axis[0], axis[1], axis[2]} * v;
    b.controlFrameValue = 1.0f;
    b.gear = static_cast<int16_t>(std::min<int32_t>(3, ForwardGearCount(p)));
    // The tyre radius is in tenths of the speed's length unit: speed 30 on radius 3 spins at 30 /
    // 0.3 = 100 rad/s.
    const float front = p.frontTyreRadius > 0.0f ? v / (p.frontTyreRadius * 0.1f) : 0.0f;
    const float rear = p.rearTyreRadius > 0.0f ? v / (p.rearTyreRadius * 0.1f) : 0.0f;
    b.wheels[0].spinSpeed = b.wheels[1].spinSpeed = b.wheelAngularSpeed[0] = b.wheelAngularSpeed[1] = front;
    b.wheels[2].spinSpeed = b.wheels[3].spinSpeed = b.wheelAngularSpeed[2] = b.wheelAngularSpeed[3] = rear;
    const float w = p.driveLayout == kDriveFront ? front : (p.driveLayout == kDriveAll ? (2 * rear + 2 * front) / 4 : rear);
    b.engineSpeed = b.lookupEngineSpeed = Ratio(p, b.gear) * w * kRadPerSecToRpm;
}

void UpdateEngine(AutoStruct* car) {
    if (!car) return;
    CarPhysic& b = car->body;
    CarDriving& d = b.drive;
    const CarPhysic& p = b;
    const float dt = gFrameTime;

    // previousEngineSpeed was stored before the last call changed the speed, so this is the rate
    // that call produced.
    b.engineSpeedRate = b.previousTimeStep > 0.0f ? (b.engineSpeed - b.previousEngineSpeed) / b.previousTimeStep : 0.0f;

    const float l0 = b.wheels[0].load, l1 = b.wheels[1].load, l2 = b.wheels[2].load, l3 = b.wheels[3].load;
    const float a = std::clamp((l0 + l1 + 0.01f) / (l2 + l3 + 0.01f + l0 + l1 + 0.01f), 0.0f, 1.0f);
    SetBrakeTorques(b, a);
    SetSlipStiffness(b);

    // Boost and nitro.
    if (!d.noNitro) {
        if (d.nitroAmount <= 0.0f) d.boost = 0;
        // An amount of 1 lasts about 13 s. When it runs out, this step still boosts and the next
        // call ends it.
        if (d.boost) d.nitroAmount = std::max(0.0f, d.nitroAmount - dt * kNitroBurnRate);
    }
    const bool boosting = d.boost != 0;
    const float m = boosting ? kBoostTorque : 1.0f;

    const int16_t previousLayout = d.layout;
    d.layout = p.driveLayout;
    // With gControlOptionB, a car already on four driven wheels keeps them in first gear until it
    // slows to 2.5; hence the old layout is read before it is overwritten.
    if ((boosting && b.gear > 1) || (gControlOptionB && (b.gear > 1 || (previousLayout == kDriveAll && b.speed > 2.5f))))
        d.layout = kDriveAll;

    // Must come before the idle governor, which may raise the throttle again so that a held car
    // keeps idling.
    if (car->startHold > 0.0f) b.throttle = 0.0f;

    const float idle = std::min(750.0f, b.maxEngineSpeed * 0.18f);
    if (idle > 0.0f) {
        const float o = std::clamp((idle - b.engineSpeed) / (idle * 1.1f), 0.0f, 1.0f);
        if (o > b.throttle) b.throttle = o;
    }

    float t;
    if (d.layout == kDriveFront) t = (WheelSpeed(b, 0) + WheelSpeed(b, 1)) * 0.5f;
    else if (d.layout == kDriveAll) t = (WheelSpeed(b, 0) + WheelSpeed(b, 1) + WheelSpeed(b, 2) + WheelSpeed(b, 3)) * 0.25f;
    else t = (WheelSpeed(b, 2) + WheelSpeed(b, 3)) * 0.5f;
    t = std::max(t * kRadPerSecToRpm, 20.0f);
    const float C = Ratio(p, b.gear) * t;

    d.shiftSoundTimer = std::max(0.0f, d.shiftSoundTimer - dt);
    if (b.shiftTimer > 0.0f) b.shiftTimer = std::max(0.0f, b.shiftTimer - dt);
    else if (b.shiftTimer < 0.0f) b.shiftTimer = std::min(0.0f, b.shiftTimer + dt);

    bool drivenGated = false;
    for (int32_t w = 0; w < kCarWheels; ++w) {
        const uint8_t level = b.wheelSkid[w];
        // A gated driven wheel blocks automatic shifts for this step, as its spin says little
        // about the car's speed.
        d.wheelGate[w] = (level == 2 || (level == 1 && (b.gear == 1 || !b.wheels[w].groundContact))) ? 1 : 0;
        if (WheelDriven(d.layout, w)) {
            if (level == 2) b.clutch = 0.0f;
            if (d.wheelGate[w]) drivenGated = true;
        }
    }

    const bool automatic = gOptionFlags[6] != 0 || IsComputerCar(b);
    if (!drivenGated && automatic && b.gear > 0) {
        if (b.shiftTimer >= 0.0f && b.gear > 1) ShiftDown(car, t);
        if (b.shiftTimer <= 0.0f && b.gear < ForwardGearCount(p)) ShiftUp(car, t);
    }

    if (dt > 0.0f) UpdateClutch(b, C, dt);

    float h = boosting ? 1.0f : b.throttle;
    if (b.shiftDelay > 0.0f) {
        b.clutch = 0.0f;
        h = 0.0f;
        b.shiftDelay = std::max(0.0f, b.shiftDelay - 2.0f * dt);
    }
    if (car->speedLimit > 0.0f) {
        const float x = (b.speed - car->speedLimit) * 3.6f;
        // Fades the throttle over a band of 2 around the limit: full at 1 below, half at the
        // limit, none from 1 above. Standing after the boost's full throttle, it holds boosted
        // cars too.
        if (x > -1.0f) h *= 1.0f - (std::min(x, 1.0f) + 1.0f) * 0.5f;
    }
    if (car->misfireTimer > 0.0f) {
        h = std::min(h, kMisfireThrottle);
        d.boost = 0;
        d.boostTimer = 0.0f;
    }
    if (car->carState) h = 0.0f;
    b.effectiveThrottle = h;

    b.previousEngineSpeed = b.engineSpeed;
    const float Jm = p.engineInertia * m;
    const float K = b.gear != 0 ? p.clutchCapacity * b.clutch * m : 0.0f;

    // The gearbox side drags the engine along as the wheels change speed.
    if (Jm > 0.0f && b.previousTimeStep > 0.0f) {
        // The torque the engine needs to follow the gearbox side's change since the last call,
        // hence the last step's time. A shift makes C jump, but the open clutch then makes K 0 and
        // keeps the jump from the engine.
        const float k = Jm * (C - b.previousWheelEngineSpeed) * kRpmToRadPerSec / b.previousTimeStep;
        const float transmitted = std::clamp(k, -K, K);
        b.engineSpeed += b.previousTimeStep * transmitted * kRadPerSecToRpm / Jm;
    }
    b.lookupEngineSpeed = b.engineSpeed;

    float torqueThrottle = h;
    RunRevLimiter(car, torqueThrottle, h, boosting);

    const float E = LookupEngineTorque(car, b.lookupEngineSpeed, torqueThrottle);
    const float q = dt > 0.0f ? (b.engineSpeed - C) * kRpmToRadPerSec / dt : 0.0f;
    // The clutch torque that would bring the engine exactly to C in this step. With Jm 0.2, E 150,
    // dt 0.01, engine 3000 and C 2900 it is about 359: a K of 400 locks the two together, a K of
    // 300 slips and leaves the engine near 2928.
    const float need = Jm * q + E;
    const float N = std::fabs(need) < K ? need : std::copysign(K, need);
    if (Jm > 0.0f) b.engineSpeed += (E - N) * dt * kRadPerSecToRpm / Jm;
    b.engineSpeed = std::max(b.engineSpeed, kMinEngineSpeed);
    b.engineTorque = E;
    b.clutchTorque = N;
    b.previousWheelEngineSpeed = C;

    // Limited-slip split over the driven wheels, weighted by their loads.
    const float P = Ratio(p, b.gear) * N;
    const float lock = std::clamp(p.diffLock, 0.0f, 1.0f);
    auto share = [&](int32_t own, int32_t other) {
        const float wo = std::max(b.wheels[own].load, 0.0f) + 1.0f;
        const float wt = std::max(b.wheels[other].load, 0.0f) + 1.0f;
        // Lock 0 splits evenly, lock 1 by load. Loads 2999 and 999 with lock 0.4 give 0.75 * 0.4 +
        // 0.3 = 0.6 and 0.4; the added 1 avoids dividing by zero when both wheels are unloaded.
        return wo / (wo + wt) * lock + (1.0f - lock) * 0.5f;
    };
    for (int32_t w = 0; w < kCarWheels; ++w) b.wheels[w].driveTorque = 0.0f;
    if (d.layout == kDriveFront) {
        b.wheels[0].driveTorque = share(0, 1) * P;
        b.wheels[1].driveTorque = share(1, 0) * P;
    } else if (d.layout == kDriveAll) {
        const float f = 1.0f - car->carData.rearDriveShare / 100.0f;
        b.wheels[0].driveTorque = share(0, 1) * P * f;
        b.wheels[1].driveTorque = share(1, 0) * P * f;
        b.wheels[2].driveTorque = share(2, 3) * P * (1.0f - f);
        b.wheels[3].driveTorque = share(3, 2) * P * (1.0f - f);
    } else {
        b.wheels[2].driveTorque = share(2, 3) * P;
        b.wheels[3].driveTorque = share(3, 2) * P;
    }

    const float r = Ratio(p, b.gear);
    for (int32_t w = 0; w < 4; ++w) {
        // With the clutch biting, a driven wheel also has to turn the engine, whose inertia counts
        // by the ratio squared and is shared among the driven wheels.
        float inertia = b.wheels[w].radius * 3.0f;
        if (WheelDriven(d.layout, w) && b.clutch != 0.0f && b.gear != 0)
            inertia += std::fabs(r * r * Jm) * (d.layout == kDriveAll ? 0.25f : 0.5f);
        b.wheels[w].wheelInertia = inertia;
    }
    // Stored last, because the steps above still need the previous call's time.
    b.previousTimeStep = dt;
}
