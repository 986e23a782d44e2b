#include "ai/SpeedPlanner.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCarValues.h"
#include "ai/AiTrack.h"
#include "physics/PhysicsWorld.h"
#include "world/RaceTrack.h"

namespace {

constexpr float kNoTarget = 1000.0f;
constexpr float kRadiusClamp = 10000.0f;
constexpr float kGripMargin = 0.98f;
constexpr float kCrestFromDistance = 5.0f;    // m: crests nearer than this do not cut the grip
constexpr float kTargetWindow = 10.0f;        // m: points this near set the target directly
constexpr float kBoostTestDistance = 50.0f;   // m
constexpr float kHintStartFactor = 0.6f;      // hint mode brakes from 0.6 x speed metres ahead
constexpr float kPlayerEndSpeed = 4.0f;       // the player's hint at the end of an open track
constexpr float kBrakeTolerance = 0.01f;
constexpr float kHintNoSpeed = 0.1f;

float Clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }
float SqrtPos(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }

// Radius at a point between two track points through their curvatures; 0 straight.
float InterpolatedRadius(float r0, float r1, float f) {
    const float k = (r0 != 0.0f ? (1.0f - f) / r0 : 0.0f) + (r1 != 0.0f ? f / r1 : 0.0f);
    if (k == 0.0f) return 0.0f;
    return Clamp(1.0f / k, -kRadiusClamp, kRadiusClamp);
}

float SpeedByte(uint8_t b) { return (b == 0 || b == 255) ? 0.0f : static_cast<float>(b); }

}  // namespace

float PlanRaceLineSpeed(AutoStruct* car, int32_t hint) {
    if (!car || !RaceTrackLoaded()) return 1.0f;
    AutoStruct& c = *car;
    const TrackPosition& tp = c.trackPosition;
    const int32_t n = gRaceTrack.count;
    const bool loop = gTrackIsLoop != 0;
    const float lapLength = gRaceTrack.lineLength;
    const float g = gPhysicsGravity;
    const float grip = AiGripFactor(c);
    const bool ai = AiIsAiDriven(c);
    const bool planHint = hint != 0;
    const float usage = (ai && !planHint) ? c.GripUsage : 1.0f;
    const float v = AiCarSpeed(c);
    const float mass = AiCarMass(c);
    const float drag = AiAirDrag(c);

    const int32_t here = std::clamp(tp.pointIndex, 0, n - 1);
    const TrackPoint& p0 = gRaceTrack.points[here];
    const TrackPoint& p1 = gRaceTrack.points[here + 1];
    const float f = Clamp(tp.fraction, 0.0f, 1.0f);
    c.CornerRadius = InterpolatedRadius(p0.radius, p1.radius, f);
    c.CornerRadius2 = InterpolatedRadius(p0.lineRadius, p1.lineRadius, f);

    c.PlanTargetSpeed = kNoTarget;
    c.BrakeNeed = 0.0f;
    c.BoostAllowed = 1;
    c.BoostForced = 0;
    c.Overspeed = 0.0f;

    // Where a finished car stops, as racing-line distance ahead of the car (track units).
    bool park = c.ParkDistance >= 0.0f;
    float parkAhead = 0.0f;
    if (park) {
        parkAhead = AiWrapHalfLap(c.ParkDistance - tp.lineDistance, lapLength);
    }

    const float startDistance = planHint ? kHintStartFactor * v : 0.0f;
    float vs = v;
    float vy = c.body.linearVelocity.y;
    float D = 0.0f;
    float previous = tp.lineDistance;
    float lapOffset = 0.0f;
    bool boostUnderTest = true;
    int32_t inspected = 0;
    int32_t i = here;
    // A closed line is walked at most once round; the simulated speed normally ends it much sooner.
    for (int32_t guard = 0; guard <= n + 1; ++guard) {
        ++i;
        bool end = false;
        if (loop) {
            if (i >= n) {
                i -= n;
                lapOffset += lapLength;
            }
        } else if (i >= n) {
            i = n;
            end = true;
        }
        const TrackPoint& p = gRaceTrack.points[i];
        ++inspected;
        const float pointDistance = p.lineDistance + lapOffset;
        const float ds = (pointDistance - previous) * kAiTrackToEngine;
        previous = pointDistance;
        if (ds > 0.0f) D += ds;

        const float slope = Clamp(p.orientation(1, 2), -1.0f, 1.0f);
        const float bank = Clamp(p.orientation(1, 0), -0.99f, 0.99f);
        const float level = SqrtPos(1.0f - slope * slope);
        float a = grip * g * usage * kGripMargin * level / std::sqrt(1.0f - std::fabs(bank));

        if (vs > 1.0f && ds > 0.0f) {
            const float dt = level * ds / vs;
            if (dt > 0.0f) {
                vy -= g * dt;
                const float need = std::max(0.0f, (slope * vs - vy) / dt);
                vy += need * dt;
                const float crest = Clamp(need / AiGravityDivisor(g), 0.2f, 2.0f);
                if (D > kCrestFromDistance && crest < 1.0f) a *= crest;
            }
        }

        float vmax;
        float demand = 0.0f;
        const float R = p.radius;
        if (R == 0.0f) {
            vmax = a <= 0.0f ? 1.0f : kNoTarget;
        } else {
            const float ac = vs * vs / std::fabs(R);
            const float bankLevel = SqrtPos(1.0f - bank * bank);
            if (R <= 0.0f) {
                a += bank * grip * ac;
                demand = (ac - bank * g) * bankLevel;
            } else {
                a -= bank * grip * ac;
                demand = (bank * g + ac) * bankLevel;
            }
            vmax = SqrtPos(std::fabs(R) * a);
        }

        bool forcedStop = false;
        const float maxByte = SpeedByte(p.maxSpeedByte);
        if (maxByte > 0.0f) vmax = std::min(vmax, maxByte);
        const float minByte = SpeedByte(p.minSpeedByte);
        if (minByte > 0.0f) {
            c.LiftTimer = 0.0f;
            if (minByte > vmax) {
                vmax = minByte;
            } else if (v < minByte) {
                c.PlanTargetSpeed = std::max(c.PlanTargetSpeed, minByte);
                if (D < (minByte - v) + 10.0f) {
                    c.BoostForced = 1;
                    forcedStop = true;
                }
            }
        }
        if (end) vmax = ai ? 0.0f : std::min(vmax, kPlayerEndSpeed);
        if (p.scriptMark) vmax = 0.0f;
        if (park && (pointDistance - tp.lineDistance) >= parkAhead) vmax = 0.0f;

        if (D < kTargetWindow) c.PlanTargetSpeed = std::min(c.PlanTargetSpeed, vmax);

        const float along = std::max(0.0f, a - demand);
        if (boostUnderTest) {
            if (D >= kBoostTestDistance)
                boostUnderTest = false;
            else if (along / (grip * AiGravityDivisor(g)) < 0.1f)
                c.BoostAllowed = 0;
        }

        if (D >= startDistance && ds > 0.0f) {
            float sq = vs * vs;
            sq -= 2.0f * g * slope * ds;
            sq = std::max(0.0f, sq);
            sq -= 2.0f * along * ds;
            sq = std::max(0.0f, sq);
            if (mass > 0.0f) sq -= 2.0f * (drag * sq * 0.6f / mass) * ds;
            vs = SqrtPos(sq);
        }

        if (vs >= v - kBrakeTolerance) {
            if (inspected == 1 && vmax == 0.0f) {
                c.PlanTargetSpeed = 0.0f;
                c.BrakeNeed = 1.0f;
            }
        } else {
            if (vmax < v) {
                c.Overspeed = std::max(c.Overspeed, vs - vmax);
                const float ratio = (v - vmax) / (v - vs);  // v - vs > 0.01 here
                const float q = ratio * ratio;
                if (q > c.BrakeNeed) {
                    c.BrakeNeed = q;
                    c.PlanTargetSpeed = std::min(c.PlanTargetSpeed, vmax);
                }
                c.BoostAllowed = 0;
            }
        }

        if (vs <= 0.0f || end || forcedStop) break;
    }
    c.PlannedDistance = D;
    c.PlannedPoints = inspected;
    return v / std::max(c.PlanTargetSpeed, kHintNoSpeed);
}
