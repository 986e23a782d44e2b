#include "ai/SpeedPlanner.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCarValues.h"
#include "ai/AiTrack.h"
#include "physics/PhysicsWorld.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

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

// Central dividers: where a divider lies within two seconds, the car is given a lateral target that
// keeps it off the divider: past it on the racing line's side when there is time to get there, else
// on its own side, hugging the divider's edge while the divider cuts it off from the line. Lateral
// values are track units (dm), + right. The rules are written for a car on the left half of the
// road; a car on the right half works in the mirror image (every lateral value negated).
class DividerRule {
public:
    static constexpr float kWindow = 2.0f;      // s ahead at the present speed
    static constexpr float kClearance = 2.0f;   // dm beyond the divider's edge
    static constexpr float kTooFast = 25.0f;    // dm/s of lateral speed: too much to cross over
    static constexpr float kBrisk = 15.0f;      // dm/s: from here the target is reached quickly

    DividerRule(AutoStruct& car, float speed) : c_(car), v_(speed) {
        const TrackPosition& tp = car.trackPosition;
        mirror_ = tp.lateral >= 0.0f ? -1.0f : 1.0f;
        y_ = tp.lateral * mirror_;
        line_ = tp.lineOffset * mirror_;
        w_ = std::max(0.0f, static_cast<float>(tp.divider) * kEdgeToTrack);
        beside_ = w_ > 0.0f;
        // Beside a divider the car is cut off from the racing line when the line lies beyond it.
        cutOff_ = beside_ && line_ > -w_;
    }

    // One point of the planner's walk, D metres ahead of the car.
    void Point(int32_t index, float D) {
        if (ended_) return;
        if (v_ <= 0.01f) return Finish();
        const float T = D / v_;
        if (T > kWindow) return Finish();
        const TrackPoint& p = gRaceTrack.points[index];
        const float pw = std::max(0.0f, static_cast<float>(p.divider) * kEdgeToTrack);
        const float L = p.lineOffset * mirror_;
        if (beside_) {
            if (pw > 0.0f) {
                w_ = std::max(w_, pw);
                if (!cutOff_ && L > -w_) cutOff_ = true;
                if (cutOff_) {
                    Set(std::min({y_ + (-w_ - y_) / (2.0f * T), -w_, line_}), 2.0f);
                    if (L < -w_) Finish();
                }
            } else {
                // Where the divider ends the car moves towards the line without passing it.
                if (cutOff_) Set(std::min(y_ + (-w_ - y_) / (2.0f * T), line_), 2.0f);
                Finish();
            }
            return;
        }
        if (pw <= 0.0f) return;
        // The divider ahead: how the racing line runs along it.
        w_ = std::max(w_, pw);
        const float L0 = L;
        float L1 = L;
        const int32_t n = gRaceTrack.count;
        int32_t j = index;
        for (int32_t guard = 0; guard <= n; ++guard) {
            const TrackPoint& q = gRaceTrack.points[j];
            const float qw = static_cast<float>(q.divider) * kEdgeToTrack;
            L1 = q.lineOffset * mirror_;
            if (qw <= 0.0f) break;
            w_ = std::max(w_, qw);
            if (L1 < -w_ || L1 > w_) break;
            if (gTrackIsLoop) {
                j = j + 1 >= n ? 0 : j + 1;
            } else if (j >= n) {
                break;
            } else {
                ++j;
            }
        }
        if (L0 >= w_) {
            // B1: the line passes on the far side from the divider's start.
            if (line_ > 0.0f) CrossOrKeep((w_ - y_ + kClearance) / T, T, y_);
        } else if (L1 <= 0.0f) {
            // B2: the line ends on the car's side.
            if (L0 <= -w_) {
                beside_ = true;  // beside the divider from the next point on
                cutOff_ = false;
                return;
            }
            if (T >= 1.0f) {
                float f = (L0 + w_) / T;
                if (y_ - line_ > -f) f *= 2.0f;
                Set(line_ - f, 2.0f);
            } else if (mirror_ > 0.0f || y_ > -w_) {
                Set(-w_ - kClearance, 2.0f);
            } else {
                Set(y_, 2.0f);
            }
        } else {
            // B3: the line crosses the divider's width and ends on the far side.
            const float s2 = (w_ - L0 + kClearance) / T;
            if (s2 >= kTooFast) {
                KeepOwnSide();
            } else if (T <= 1.0f) {
                Set(w_ + kClearance, 1.0f);
            } else if (T <= 1.5f) {
                const float s = (w_ - y_ + kClearance) / T;
                Set(y_ + 0.5f * s, s >= kBrisk ? 1.0f : 2.0f);
            } else {
                Set(line_ + 0.5f * s2, s2 >= kBrisk ? 1.0f : 2.0f);
            }
        }
        Finish();
    }

private:
    static constexpr float kEdgeToTrack = 0.1f;  // the divider's tenths

    void Set(float target, float rate) {
        c_.LateralTarget = target * mirror_;
        AiSteerMode(c_) = 1;
        c_.LateralRate = rate;
    }
    void KeepOwnSide() { Set(y_ <= -w_ ? y_ : -w_ - kClearance, 2.0f); }
    // Over to the far side beyond the divider when the needed lateral speed s allows, else stay.
    void CrossOrKeep(float s, float T, float from) {
        if (s >= kTooFast)
            KeepOwnSide();
        else if (T <= 1.0f)
            Set(w_ + kClearance, 1.0f);
        else
            Set(from + 0.5f * s, s >= kBrisk ? 1.0f : 2.0f);
    }
    void Finish() { ended_ = true; }

    AutoStruct& c_;
    float v_;
    float mirror_ = 1.0f;
    float y_ = 0.0f, line_ = 0.0f, w_ = 0.0f;
    bool beside_ = false, cutOff_ = false, ended_ = false;
};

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
    DividerRule divider(c, v);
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
        divider.Point(i, D);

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
