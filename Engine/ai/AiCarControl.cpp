/*
 * Closed-loop control of one car, worked out afresh each step from its record. ComputeAiPedals
 * weighs brake need and speed error against the grip a bend leaves over, then runs UpdateAiBoost,
 * which reads the resulting throttle. SteerTowardLateralTarget sums heading, bend, offset and skid
 * terms into one steering target. The two sides meet in the AutoStruct: a skid correction raises
 * CounterSteerLimit, which the pedals turn into less throttle, and a large steering target forbids
 * boost. Filters, ramps and timers live there too and advance by gFrameTime, so a second call in
 * the same step would advance them twice.
 */
#include "ai/AiCarControl.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCarValues.h"
#include "ai/AiTrack.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

namespace {

// Stands for no speed limit: caps are applied with min, and the speed error against it is so
// negative that full throttle follows.
constexpr float kNoTarget = 1000.0f;
constexpr float kBrakeHold = 0.25f;       // braking, once on, continues down to this need
constexpr float kBrakeStart = 0.98f;      // and starts only above this one
constexpr float kFinishedMaxSpeed = 16.67f;
constexpr float kKmh = 3.6f;
constexpr float kAiBrakeShare = 0.95f;
constexpr float kMaxSteer = 0.6f;
constexpr float kMinRadius = 5.0f;
constexpr float kRateFilter = 5.0f;       // per second
constexpr float kLateralStep = 48.0f;     // track units the filtered target may lead the car, at rate 1
constexpr float kNearLine = 8.0f;
constexpr float kBoostRetry = 0.3f;
constexpr int32_t kAidBrakesSetting = 2;  // control setting under which the driving aid brakes

float Clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }
float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

float MoveTowards(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

}  // namespace

void ComputeAiPedals(AutoStruct* car) {
    if (!car) return;
    AutoStruct& c = *car;
    const float dt = gFrameTime;
    const float g = gPhysicsGravity;
    const bool ai = AiIsAiDriven(c);
    const float v = AiCarSpeed(c);
    const float mass = AiCarMass(c);

    // Acceleration the tyres can give: wheel load per mass, at most g, times grip. The bend takes
    // v * v / radius of it: with A 9, 20 m/s and radius 100, 4 is used, 5 is left and q is 0.56.
    const float A = std::min(g, AiWheelLoadSum(c) / mass) * AiGripFactor(c) * (ai ? c.GripUsage : 0.9f);
    float Al = c.CornerRadius != 0.0f ? A - v * v / std::fabs(c.CornerRadius) : A;
    Al = std::max(Al, 0.5f);
    // Without wheel load there is no grip to share out.
    const float q = A > 0.0f ? std::min(1.0f, Al / A) : 0.0f;

    float b = 0.0f;
    // BrakeCmd still holds the last step's value here, which makes the two thresholds a
    // hysteresis: a need of 0.5 keeps a braking car braking but does not start it.
    if ((c.BrakeCmd > kBrakeHold && c.BrakeNeed > kBrakeHold) || (c.BrakeCmd <= kBrakeHold && c.BrakeNeed > kBrakeStart))
        b = c.BrakeNeed;

    // The planned speed counts only while there is some need to brake; otherwise the car may
    // accelerate past it.
    float target = (c.BrakeNeed > 0.1f && c.PlanTargetSpeed < kNoTarget) ? c.PlanTargetSpeed : kNoTarget;
    if (ai) target = std::min(target, c.SpeedCap);
    if (AiIsFinished(c)) target = std::min(target, kFinishedMaxSpeed);
    c.EffTargetSpeed = target;

    float throttle;
    if (b < kBrakeHold) {
        const float e = (v - target) * kKmh;
        if (e > 1.0f) {
            throttle = 0.0f;
            b = 0.0f;
        } else if (e < -5.0f) {
            b = 0.0f;
            throttle = q > 0.0f ? 1.0f : 0.0f;
        } else {
            b = 0.0f;
            // Between 5 km/h below the target and 1 km/h above it the throttle falls linearly,
            // meeting both neighbouring branches without a jump: at 2 km/h below, 1 - 3/6 = 0.5.
            throttle = Clamp(1.0f - std::min(1.0f, (e + 5.0f) / 6.0f), 0.0f, 1.0f);
        }
    } else {
        b = Clamp(b, 0.0f, 1.0f);
        throttle = 0.0f;
    }
    // Stored before the grip limits below, so the hysteresis of the next step follows the need and
    // not the reduced pedal.
    c.BrakeCmd = b;
    c.ThrottleCmd = throttle;
    if (c.BrakeNeed >= 1.0f) AiSetClutch(c, 0.0f);

    // Braking shares the grip with cornering, but 0.3 stays available even when q is 0.
    b = std::min(b, std::max(q, 0.3f));
    const float throttleLimit = std::min(1.0f, 3.0f * q);

    // Drivers with a lower GripUsage get back to full power late. LiftTimer fills four times as
    // fast as it drains: at GripUsage 0.9, k is 0.1 and M 2.5, so 0.63 s off full throttle fills
    // it and cuts the throttle by about 10 %. The 0.001 keeps the divisor above zero at GripUsage
    // 1.
    if (ai) {
        const float k = 1.0f - c.GripUsage;
        const float M = 25.0f * k;
        if (throttle < 1.0f)
            c.LiftTimer += 4.0f * dt;
        else
            c.LiftTimer -= dt;
        c.LiftTimer = Clamp(c.LiftTimer, 0.0f, std::max(M, 0.0f));
        throttle *= 1.0f - c.LiftTimer / (M + 0.001f) * k;
    }
    // The root softens the limit: it starts to bite once q is below 1/3, and a limit of 0.25 still
    // allows half throttle.
    throttle = std::min(throttle, std::sqrt(std::max(throttleLimit, 0.0f)));

    // Raised by the steering in a skid, and fades by 1 per second: 0.5 leaves at most 0.75
    // throttle. Away from steer mode 0 it is dropped at once.
    if (AiSteerMode(c) == 0 && !AiNoWorldContactScore() && c.CounterSteerLimit > 0.0f) {
        throttle = std::min(throttle, 1.0f - c.CounterSteerLimit * c.CounterSteerLimit);
        c.CounterSteerLimit = std::max(0.0f, c.CounterSteerLimit - dt);
    } else {
        c.CounterSteerLimit = 0.0f;
    }

    if (ai) {
        // MinBrake comes after the grip limit and may therefore exceed it.
        b = std::min(1.0f, std::max(b, c.MinBrake));
        const float scale = c.BrakeScale > 0.0f ? c.BrakeScale : 1.0f;
        AiSetPedals(c, throttle, b / scale * kAiBrakeShare);
    } else {
        // The driving aid only takes throttle away from the player; with the control setting 2 it
        // also brakes for them where they brake too little.
        const float aidBrake = b * kAiBrakeShare;
        if (gControlOptionBValue == kAidBrakesSetting && c.body.brake < aidBrake) c.body.brake = aidBrake;
        if (throttle < c.body.throttle) c.body.throttle = throttle;
    }
    // Must follow the pedals: the boost decision reads body.throttle.
    UpdateAiBoost(car);
}

void SteerTowardLateralTarget(AutoStruct* car, bool direct) {
    if (!car || !RaceTrackLoaded()) return;
    AutoStruct& c = *car;
    const float dt = gFrameTime;
    const float g = gPhysicsGravity;
    const TrackPosition& tp = c.trackPosition;
    const AiLimits lim = AiTrackLimits(tp);
    const float y = tp.lateral;
    const float line = tp.lineOffset;
    float steer = 0.0f;

    // Outside the track limits the car is forced into mode 1, with its rate held to at most 1. A
    // lower rate means a brisker move, as the lead and the correction below show.
    if (y > lim.right || y < lim.left) {
        const bool wasLine = AiSteerMode(c) == 0;
        if (wasLine || c.LateralRate > 1.0f) c.LateralRate = 1.0f;
        AiSteerMode(c) = 1;
        if (y < lim.left || wasLine) c.LateralTarget = line;
    }

    c.LateralRate = Clamp(c.LateralRate, 0.2f, 4.0f);
    if (c.LineBlend > 0.0f)
        c.FilteredRate = MoveTowards(c.FilteredRate, c.LateralRate, kRateFilter * dt);
    else
        c.FilteredRate = c.LateralRate;

    // LineBlend is the weight of LateralTarget against the racing line. It reaches 1 in half a
    // second; back in mode 0 it fades at 0.5 per second, or 2 near the line, and at 0 the lateral
    // filter restarts from the car's own position.
    if (AiSteerMode(c) == 1) {
        c.LineBlend = std::min(1.0f, c.LineBlend + 2.0f * dt);
    } else if (c.LineBlend > 0.0f) {
        c.LateralTarget = line;
        c.LineBlend -= (std::fabs(y - line) < kNearLine ? 2.0f : 0.5f) * dt;
        if (c.LineBlend <= 0.0f) {
            c.LineBlend = 0.0f;
            c.FilteredLateral = y;
            c.LeftRamp = c.RightRamp = 0.0f;
        }
    }

    if (c.LineBlend > 0.0f) {
        if (direct) {
            c.FilteredLateral = c.LateralTarget;
        } else {
            // The target leads the car by at most s, scaled by a ramp that takes a second to fill
            // and restarts when the side changes. At rate 2, half a second into a move, that is
            // 0.5 * 24 = 12 track units.
            const float s = kLateralStep / std::max(c.FilteredRate, 0.2f);
            float step = c.LateralTarget - y;
            if (step < 0.0f) {
                c.LeftRamp = std::min(1.0f, c.LeftRamp + dt);
                c.RightRamp = 0.0f;
                step = std::max(step, -c.LeftRamp * s);
            } else if (step > 0.0f) {
                c.RightRamp = std::min(1.0f, c.RightRamp + dt);
                c.LeftRamp = 0.0f;
                step = std::min(step, c.RightRamp * s);
            }
            c.FilteredLateral = y + step;
        }
        c.FilteredLateral = Clamp(c.FilteredLateral, lim.left, lim.right);
        // Keeps the target on the side of the divider where the car is now: with divider 5 and the
        // car at 20, a target of -30 becomes 5.
        if (lim.divider > 0.0f)
            c.FilteredLateral = y >= 0.0f ? std::max(c.FilteredLateral, lim.divider) : std::min(c.FilteredLateral, -lim.divider);
    }

    float radius = 0.0f;
    if (c.CornerRadius != 0.0f) {
        // The path runs parallel to the line, so its radius changes by the offset: radius 50 with
        // a target 100 track units to the right gives 40. Zero stays reserved for a straight.
        radius = c.CornerRadius - (c.FilteredLateral - line) * c.LineBlend * kAiTrackToEngine;
        if (std::fabs(radius) < kMinRadius) radius = Sign(radius) * kMinRadius;
    }

    const Vec3 forward = AiCarForward(c);
    const float rearAxle = AiRearAxle(c);
    const float wheelbase = std::max(1.0f, AiFrontAxle(c) - rearAxle);
    const Vec3 rearPoint = AiCarPosition(c) + forward * rearAxle;
    // A copy, so that looking up the rear axle's track frame leaves the car's own trackPosition
    // alone.
    TrackPosition rear = tp;
    FindTrackFrame(rear, rearPoint.x, rearPoint.y, rearPoint.z);
    const Vec3 tSide = Mat3Column(rear.orientation, 0);
    const Vec3 tUp = Mat3Column(rear.orientation, 1);
    const Vec3 tForward = Mat3Column(rear.orientation, 2);
    const Vec3 meanVelocity = (AiCarVelocity(c) + c.PreviousVelocity) * 0.5f;
    const float uf = Dot(meanVelocity, tForward);
    const float ul = Dot(meanVelocity, tSide);

    const float target = Clamp((1.0f - c.LineBlend) * line + c.LineBlend * c.FilteredLateral, lim.left, lim.right);
    float d = (target - rear.lateral) * kAiTrackToEngine;
    // Beyond one engine unit the offset counts by its root, 9 as 3, so a distant target does not
    // swing the car hard across.
    if (std::fabs(d) > 1.0f) d = Sign(d) * std::sqrt(std::fabs(d));

    Vec3 flat = forward - tUp * Dot(forward, tUp);
    const float flatLength = Length(flat);
    if (flatLength > 0.0001f) {
        flat = flat * (1.0f / flatLength);
        const float side = Dot(flat, tSide);
        const float ahead = Dot(flat, tForward);
        // Steers against the angle between car and track. From about 84 degrees on the quotient is
        // useless, so full lock turns the car back.
        steer = ahead > 0.1f ? -std::atan(side / ahead) : (side > 0.0f ? -kMaxSteer : kMaxSteer);
    }
    AiSetHeadingSteer(c, steer);

    const float previousYaw = c.YawRateTarget;
    c.YawRateTarget = 0.0f;
    if (radius != 0.0f) {
        c.YawRateTarget += uf / radius;
        steer += std::asin(Clamp(wheelbase * kAiTrackToEngine / radius, -1.0f, 1.0f));
    }

    float w = uf * uf * 0.037037f;
    if (c.LineBlend > 0.0f && c.FilteredRate < 4.0f)
        w /= ((4.0f / Clamp(c.FilteredRate, 0.5f, 4.0f)) * 0.33f + 0.67f) * c.LineBlend + (1.0f - c.LineBlend);
    // Sideways speed towards the target damps the correction, and w softens it with speed: with
    // wheelbase 26 and no blending, an offset of 1 gives about 0.2 rad at standstill and 0.03 at
    // 27 m/s.
    const float correction = Clamp(std::atan((d - ul * 0.1f) / (((w + 5.0f) / wheelbase) * 25.0f)), -0.3f, 0.3f);
    steer += correction;
    c.YawRateTarget += uf * correction / (wheelbase * kAiTrackToEngine);

    if (c.YawRateTarget != 0.0f) {
        const float r = uf / c.YawRateTarget;
        if (r != 0.0f) {
            const float tilt = tSide.y * g * 2.8f;
            float a = std::max(0.0f, uf * uf / std::fabs(r) + (r > 0.0f ? tilt : -tilt));
            // The floor keeps the divisor up when the wheels carry little or no load.
            const float load = std::max(3.33f, AiWheelLoadSum(c) / AiCarMass(c));
            const float scale = AiGripFactor(c) * (c.BrakeScale > 0.0f ? c.BrakeScale : 1.0f) * load;
            a = std::min(1.5f, a / scale);
            const float s = std::min(1.0f, a * a * AiSkidCompensation(c) * 0.5f);
            steer += r >= 0.0f ? std::asin(s) : -std::asin(s);
        }
    }

    const float v = AiCarSpeed(c);
    // A car following its target turns about tUp with the opposite sign, so the sum is the yaw
    // error. Averaging two targets evens out steps between frames.
    float e = (previousYaw + c.YawRateTarget) * 0.5f + Dot(c.body.angularVelocity, tUp);
    if (std::fabs(e) > 0.0001f && uf > 0.0f) {
        e = Clamp(e, -5.0f, 5.0f);
        // Small errors are squared with their sign kept, 0.5 to 0.25, which calms the steering
        // near the target.
        if (std::fabs(e) < 1.0f) e = e * std::fabs(e);
        const float k = std::min(1.0f, v / 15.0f);
        const float s = std::asin(Clamp(wheelbase * kAiTrackToEngine / (uf + 1.0f) * e * k, -1.0f, 1.0f));
        // A correction against the wanted turn means the car turns too far: 0.05 rad sets the
        // limit to 0.6, which holds the throttle to 0.64.
        if (s * c.YawRateTarget < 0.0f) c.CounterSteerLimit = std::max(c.CounterSteerLimit, std::min(1.0f, 12.0f * std::fabs(s)));
        steer += 2.0f * s;
    }

    AiSetSteeringTarget(c, Clamp(steer, -kMaxSteer, kMaxSteer));
    AiUpdateSteering(c);
}

void UpdateAiBoost(AutoStruct* car) {
    if (!car) return;
    AutoStruct& c = *car;
    const float dt = gFrameTime;
    c.BoostActive = 0;
    if (!gRaceInfo.BoostEnabled && !c.BoostForced) {
        if (AiIsAiDriven(c)) AiSetBoost(c, false);
        return;
    }

    const bool forced = c.BoostForced != 0;
    const bool script = AiScriptModuleActive(c);
    const float throttle = c.body.throttle;
    // These tests only withdraw BoostAllowed; nothing here grants it, so it has to be set before
    // the call.
    if ((AiNitroAmount(c) <= 0.0f && !forced) || !AiIsAiDriven(c) || AiIsHeldAtStart(c)) c.BoostAllowed = 0;
    if (c.ObstacleCar < 0 && throttle < 1.0f) c.BoostAllowed = 0;
    if (std::fabs(AiSteeringTarget(c)) > 0.1f) c.BoostAllowed = 0;

    if (c.BoostTime <= 0.0f) {
        const bool ready = c.BoostAllowed && c.body.gear >= 2 && AiBoostBlock(c) < 0.5f && c.BoostCooldown <= 0.0f &&
                           AiBoostsUsed(c) < AiBoostsAllowed(c);
        // Readiness must last through BoostDelay without a break, as losing it restarts the 0.3 s.
        // A forced boost skips the delay but not the readiness.
        if (ready && (c.BoostDelay <= 0.0f || forced)) {
            c.BoostActive = 1;
            c.BoostTime = 2.0f + static_cast<float>(NextRandom() % 1000) * 0.003f;
            c.BoostExtra = 1.0f - 0.5f * c.GripUsage;
            if (!script && !forced) ++AiBoostsUsed(c);
            // A boost the road forces on a race without boosts is silent.
            if (gRaceInfo.BoostEnabled) AiPlayBoostSound(c);
            c.BoostCooldown = 1.0f + static_cast<float>(NextRandom() % 1000) * 0.002f;
            // Cars further ahead wait longer: position 2 of 8 adds 6 s.
            if (!script) c.BoostCooldown += static_cast<float>(gNumCarsAtStart - AiRacePosition(c));
            if (AiNitroAmount(c) < 0.1f && !forced) c.BoostCooldown += 30.0f;
        } else if (!ready) {
            c.BoostDelay = kBoostRetry;
        } else {
            c.BoostDelay -= dt;
        }
    } else {
        if ((c.BoostAllowed && AiBoostBlock(c) < 0.9f && throttle >= 1.0f) || forced) {
            // BoostExtra runs down from the start of the boost and so acts as its minimum length:
            // at GripUsage 0.8 a boost that loses its conditions after 0.2 s still lasts to about
            // 0.6 s, and a later loss ends it at once.
            c.BoostActive = 1;
        } else if (c.BoostExtra > 0.0f) {
            c.BoostActive = 1;
            c.BoostTime = c.BoostExtra;
        } else {
            c.BoostTime = 0.0f;
        }
        c.BoostDelay = kBoostRetry;
    }

    // Under the driving aid the player's own boost button keeps the boost.
    if (AiIsAiDriven(c)) AiSetBoost(c, c.BoostActive != 0);
    c.BoostTime = std::max(0.0f, c.BoostTime - dt);
    c.BoostExtra = std::max(0.0f, c.BoostExtra - dt);
    // The cooldown runs only between boosts, so the full pause follows the end of one.
    if (c.BoostTime <= 0.0f) c.BoostCooldown -= dt;
}
