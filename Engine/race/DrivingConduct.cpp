#include "race/DrivingConduct.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "race/RaceMessageSink.h"
#include "race/RaceTexts.h"
#include "world/RaceTrack.h"

namespace {

constexpr float kPushSpeed = 8.3f;       // m/s: a slower car pushes no one
constexpr float kFacing = 0.7f;
constexpr float kPeakLimit = 20.0f;
constexpr float kEpisodeEnd = 2.0f;      // seconds after the last touch
constexpr float kProvoked = 4.0f;        // the other car rammed this one less than this ago
constexpr float kHitTimerLimit = 10.0f;
constexpr float kOffRoadMargin = 25.0f;  // track units beyond the road's edge

enum { kClumsy = 0, kCheat = 1, kUnfair = 2 };

int32_t Facing(float f) { return f > kFacing ? 1 : (f < -kFacing ? -1 : 0); }

void Announce(const ScoreTarget& t, int32_t counter, int32_t points) {
    if (!t.ticker || t.carIndex < 0 || points <= 0) return;
    RaceSink::AppendTickerText(t.carIndex, RaceText(PenaltyText(counter, points)));
}

// Clumsiness of one contact kind: announced once the contact episode has been over for 2 s.
// The peak is kept in m/s of velocity change; the limits count km/h.
int32_t ClumsyOf(float time, float& peak, bool counts) {
    if (!(time > 2.0f)) return 0;
    int32_t p = 0;
    const float hardest = peak * kConductStrengthScale;
    if (hardest > kPeakLimit && counts)
        p = std::clamp(1 + static_cast<int32_t>((hardest - kPeakLimit) / 8.0f), 1, 4);
    peak = 0.0f;
    return p;
}

// Points of a closed push episode: floor(log2(sum) - 2) from a sum of 8 on.
int32_t EpisodePoints(float sum) {
    if (!(sum >= 8.0f)) return 0;
    return std::max(0, static_cast<int32_t>(std::floor(std::log2(sum) - 2.0f)));
}

int32_t EpisodeOf(float& timer, float& sum, float hitTimer, float dt) {
    if (timer < kEpisodeEnd) {
        timer += dt;
        if (timer < kEpisodeEnd) return 0;
        int32_t p = 0;
        if (hitTimer > kProvoked && sum >= 8.0f) {
            p = EpisodePoints(sum);
            sum = 0.0f;
        }
        return p;
    }
    sum = std::max(0.0f, sum - dt);
    return 0;
}

// How much faster than it could have driven on the road the car was through an off-road excursion.
int32_t CheatPointsOf(const CarScoring& s, const PenaltyInput& in) {
    if (!(s.offRoadTime > 0.2f && s.offRoadDistance > 4.0f)) return 0;
    if (!RaceTrackLoaded()) return 0;
    float gained = in.lapDistance - s.leaveLapDistance;
    const float length = gRaceTrack.length;
    if (gTrackIsLoop && length > 0.0f) {
        if (gained > length * 0.5f) gained -= length;
        if (gained < -length * 0.5f) gained += length;
    }
    if (!(gained * 0.1f > 1.0f)) return 0;
    const float v = s.offRoadDistance / s.offRoadTime;
    const int32_t n = gRaceTrack.count;
    float sumTime = 0.0f, sumLength = 0.0f;
    int32_t i = std::clamp(s.leaveIndex, 0, n - 1);
    const int32_t end = std::clamp(in.pointIndex, 0, n - 1);
    for (int32_t guard = 0; i != end && guard < n; ++guard) {
        int32_t next = i + 1;
        if (next >= n) {
            if (!gTrackIsLoop) break;
            next = 0;
        }
        const float segment = std::fabs(gRaceTrack.points[next].distance - gRaceTrack.points[i].distance);
        // The road's corner allows sqrt(r g grip) m/s: the stored radius is in metres, like the speeds. The
        // segment lengths stay in track units: only their ratio to the summed length counts.
        const float radius = std::fabs(gRaceTrack.points[i].radius);
        float limit = v;
        if (radius > 0.0f) limit = std::min(v, std::sqrt(radius * in.grip * in.gravity));
        if (limit > 0.0f && segment > 0.0f) {
            sumTime += segment / limit;
            sumLength += segment;
        }
        i = next;
    }
    if (!(sumLength > 0.0f)) return 0;
    // The road's pace (seconds per metre) over the metres gained.
    const float expected = sumTime / sumLength * gained * 0.1f;
    const float gain = expected - s.offRoadTime;
    const int32_t p = static_cast<int32_t>(std::floor(gain * 1.33f + 0.25f));
    return std::clamp(p, 0, 10);
}

}  // namespace

int32_t PenaltyText(int32_t counter, int32_t points) {
    static const int32_t kTexts[3][4] = {{553, 553, 554, 555}, {563, 564, 564, 565}, {566, 566, 567, 568}};
    return kTexts[std::clamp(counter, 0, 2)][std::clamp(points, 1, 4) - 1];
}

void TestCarFacing(const FacingCar& a, const FacingCar& b, Vec3 pushA, Vec3 pushB, float amount) {
    if (!a.scoring || !b.scoring || a.index < 0 || b.index < 0 || a.index >= kRaceMaxCars || b.index >= kRaceMaxCars)
        return;
    Vec3 d = a.position - b.position;
    const float len = Length(d);
    if (len < 1e-4f) return;
    d = d * (1.0f / len);
    const int32_t sa = Facing(Dot(b.forward, d));    // +1: a lies ahead of b
    const int32_t sb = Facing(-Dot(a.forward, d));   // +1: b lies ahead of a
    CarScoring& A = *a.scoring;
    CarScoring& B = *b.scoring;
    if (sa == 0 && sb == 0) {
        const float s = (Dot(pushA, a.trackSide) + Dot(pushB, b.trackSide)) * (b.lateral - a.lateral);
        if (s <= 0.0f && b.speed > kPushSpeed) {
            B.sideTimer[a.index] = 0.0f;
            B.sideSum[a.index] += amount;
        } else if (s > 0.0f && a.speed > kPushSpeed) {
            A.sideTimer[b.index] = 0.0f;
            A.sideSum[b.index] += amount;
        }
    } else if (sa != 0 && sb != 0 && sa * sb < 0) {
        const FacingCar& front = sa > 0 ? a : b;
        const FacingCar& back = sa > 0 ? b : a;
        back.scoring->rearTimer[front.index] = 0.0f;
        back.scoring->rearSum[front.index] += amount;
        front.scoring->hitTimer[back.index] = 0.0f;
        front.scoring->hitSum[back.index] += amount;
    } else if (sa == 1 && sb == 1) {
        const bool aAgainst = Dot(a.trackDirection, a.forward) < 0.0f;
        const bool bAgainst = Dot(b.trackDirection, b.forward) < 0.0f;
        if (aAgainst == bAgainst) return;
        const FacingCar& wrong = aAgainst ? a : b;
        const FacingCar& other = aAgainst ? b : a;
        if (!(wrong.speed > kPushSpeed)) return;
        wrong.scoring->rearTimer[other.index] = 0.0f;
        wrong.scoring->rearSum[other.index] += amount;
        wrong.scoring->headOnTimer[other.index] = 0.0f;
    }
}

void ScorePenalties(CarScoring& s, CarDriving& contacts, const PenaltyInput& in, const ScoreTarget& t) {
    char line[64];
    // Clumsiness: hard hits on the world and on movable bodies.
    const int32_t world =
        ClumsyOf(contacts.sinceWorldContact, contacts.worldContactPeak, in.scoring && in.worldContactsCount);
    const int32_t cars = ClumsyOf(contacts.sinceBodyContact, contacts.bodyContactPeak, in.scoring);
    for (const int32_t p : {world, cars}) {
        if (p <= 0) continue;
        const int32_t total = t.grid ? (t.grid->ClumsyPoints += p) : p;
        std::snprintf(line, sizeof line, "*** Score: MissGeschickPt: +%i (%i)\n", p, total);
        Announce(t, kClumsy, p);
    }

    // Cheating: an excursion off the road that gained more than driving round would have.
    if (in.scoring && !in.testCentre && in.haveTrack) {
        const bool outside = in.lateral < in.lowerEdge - kOffRoadMargin || in.lateral > in.upperEdge + kOffRoadMargin;
        if (outside) {
            if (!s.offRoad) {
                s.offRoad = 1;
                s.offRoadDistance = 0.0f;
                s.offRoadTime = 0.0f;
                s.leaveIndex = in.pointIndex;
                s.leaveLapDistance = in.lapDistance;
            }
            s.offRoadDistance += std::max(0.0f, in.odometer - s.previousOdometer);
            s.offRoadTime += in.dt;
        } else if (s.offRoad) {
            s.offRoad = 0;
            const int32_t p = CheatPointsOf(s, in);
            if (p > 0) {
                const int32_t total = t.grid ? (t.grid->CheatPoints += p) : p;
                std::snprintf(line, sizeof line, "*** Score:    MogelPunkte: +%i (%i)\n", p, total);
                Announce(t, kCheat, p);
            }
        }
    }
    s.previousOdometer = in.odometer;

    // Unfair driving: ramming from behind and pushing sideways, unless the other car started it.
    if (in.scoring) {
        int32_t points = 0;
        for (int32_t j = 0; j < std::min(in.racers, kRaceMaxCars); ++j) {
            if (j == in.self) continue;
            s.hitTimer[j] = std::min(s.hitTimer[j] + in.dt, kHitTimerLimit);
            s.hitSum[j] = 0.0f;
            points += EpisodeOf(s.rearTimer[j], s.rearSum[j], s.hitTimer[j], in.dt);
            points += EpisodeOf(s.sideTimer[j], s.sideSum[j], s.hitTimer[j], in.dt);
        }
        points = std::min(points, 4);
        if (points > 0) {
            const int32_t total = t.grid ? (t.grid->UnfairPoints += points) : points;
            std::snprintf(line, sizeof line, "*** Score:         Unfair: +%i (%i)\n", points, total);
            Announce(t, kUnfair, points);
        }
    }
    (void)line;
}
