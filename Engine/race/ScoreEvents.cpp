/*
 * Runs three small state machines for each car, one each for places gained, drifts and jumps, all
 * sharing the car's ring of events. An event opens as running, moves to ending once the feat
 * stops, and then becomes booked if it pays or over if it does not. Between steps nothing holds a
 * pointer to an event; the rules find it again by its kind and state. EndScoreEvents is the shared
 * penalty: a foul noticed by one rule cancels the open events of the others too. Ageing comes last
 * in a step, counts down the display times and removes freed entries, and ScoreJump relies on that
 * countdown to time its booking.
 */
#include "race/ScoreEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "race/RaceMessageSink.h"
#include "race/RaceTexts.h"
#include "race/replay/Replay.h"

CarScoring gCarScoring[kRaceMaxCars];

namespace {

constexpr int32_t kDriftRewindCamera = 2;
constexpr float kDriftRewindDelay = 1.0f;

constexpr float kDisplayTime = 5.0f;
constexpr float kOvertakeWindow = 3.0f;
constexpr float kDriftIntensity = 0.25f;
constexpr float kDriftSpeed = 7.0f;
constexpr float kTrackLateralLimit = 120.0f;
constexpr int32_t kOvertakeText = 562;

void ClearEvent(ScoreEvent& e) { e = ScoreEvent{}; }

void Cancel(ScoreEvent& e) {
    // Only a positive value is negated, so cancelling the same event twice cannot turn it back
    // into a gain.
    if (e.value > 0.0f) e.value = -e.value;
}

// The newest event of a kind that is running or ending, searched from the newest entry.
ScoreEvent* NewestOpen(CarScoring& s, int16_t kind) {
    // The index counts from the ring's head, so the highest one is the newest entry wherever the
    // array wraps.
    for (int i = static_cast<int>(s.ring.count) - 1; i >= 0; --i) {
        ScoreEvent& e = s.ring.At(i);
        if (e.kind == kind && (e.state == kScoreRunning || e.state == kScoreEnding)) return &e;
    }
    return nullptr;
}

// A booked feat pays into the grid entry and the car's own totals only: the car's score points are
// what the damage it causes is worth, and a mission's damage-caused limit is kept from them.
void Book(ScoreEvent& e) {
    // EndScoreEvents skips booked events, so a foul after this point no longer takes the feat
    // back.
    e.state = kScoreBooked;
    e.counted = 1;
}

// Removes the part of v along up, which must have unit length. ScoreDrift passes the car's own up
// axis, ScoreJump the world's.
Vec3 Horizontal(Vec3 v, Vec3 up) { return v - up * Dot(v, up); }

float HorizontalDistance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Adds distance along the track times slide intensity to the running drift: 2 units at intensity
// 0.4 add 0.8. Moving backwards along the track or straying too far sideways cancels every open
// event of the car, not only this drift.
void AddDriftStep(CarScoring& s, ScoreEvent& e, float D, float I, float lateral) {
    if (D < 0.0f || std::fabs(lateral) > kTrackLateralLimit) {
        EndScoreEvents(s);
        return;
    }
    s.driftAmount += std::fabs(D * I);
    // A drift that resumes gets its full waiting time again when it next stops.
    s.driftEndTimer = 0.0f;
    e.value = std::floor(s.driftAmount);
    // Points are 16 bits wide, so the value is capped before the cast.
    e.points = static_cast<int16_t>(std::min(e.value, 32767.0f));
}

}  // namespace

void ResetScoreEvents(CarScoring& s) {
    s.ring.count = 0;
    s.ring.head = 0;
    for (ScoreEvent& e : s.ring.entries) ClearEvent(e);
}

// Brings a car's scoring to its starting state. The contact timers have to be set after the plain
// clear, which leaves them at zero instead of 10.
void ResetCarScoring(CarScoring& s) {
    s = CarScoring{};
    for (int j = 0; j < kRaceMaxCars; ++j) {
        s.rearTimer[j] = s.sideTimer[j] = s.headOnTimer[j] = 10.0f;
        s.hitTimer[j] = 10.0f;
        s.rearSum[j] = s.hitSum[j] = s.sideSum[j] = 0.0f;
    }
    ResetScoreEvents(s);
}

// Returns a cleared entry at the newest end of the ring. With head 3 and count 5 that is slot (3 +
// 5) % 8 = 0. A full ring gives up its oldest entry, whatever its state. The caller must set the
// state, because NewestOpen does not find the cleared value 0.
ScoreEvent& AddScoreEvent(CarScoring& s, int16_t kind) {
    ScoreRing& r = s.ring;
    ScoreEvent* e;
    if (r.count < kScoreRingSize) {
        e = &r.entries[(r.head + r.count) % kScoreRingSize];
        ++r.count;
    } else {
        e = &r.entries[r.head];
        r.head = static_cast<uint16_t>((r.head + 1) % kScoreRingSize);
    }
    ClearEvent(*e);
    e->kind = kind;
    return *e;
}

// Cancels all running and ending events and drops the drift sums and the overtake window. It
// changes states only and leaves the ring's order and count alone, so ScoreJump may call it while
// looping over the ring.
void EndScoreEvents(CarScoring& s) {
    s.driftAmount = 0.0f;
    s.driftDuration = 0.0f;
    s.overtakeWindow = -1.0f;
    for (int i = 0; i < s.ring.count; ++i) {
        ScoreEvent& e = s.ring.At(i);
        if (e.state != kScoreRunning && e.state != kScoreEnding) continue;
        Cancel(e);
        // A running event has display time -1, so its state is tested as well; otherwise a
        // cancelled drift or jump would vanish without being shown.
        if (e.displayTime > 0.0f || e.state == kScoreRunning) e.displayTime = kDisplayTime;
        e.counted = 0;
        e.state = kScoreOver;
    }
}

void ScoreOvertakes(CarScoring& s, const ScoreSample& in, const ScoreTarget& t) {
    // Positive when places were gained: from 5th to 3rd gives 2.
    const int32_t g = in.previousPosition - in.position;
    // An open event collects further gains until three seconds pass without a change of position.
    // Losing a place, or gaining one within a second of a contact, cancels it.
    if (ScoreEvent* e = NewestOpen(s, kScoreOvertake)) {
        if (g == 0) {
            if (!(s.overtakeWindow > 0.0f)) return;
            s.overtakeWindow -= in.dt;
            if (s.overtakeWindow > 0.0f) {
                if (e->state == kScoreRunning) {
                    // Ageing sets the display time of a running event to -1, so the countdown has
                    // to start afresh when the event changes to ending.
                    e->state = kScoreEnding;
                    e->displayTime = kDisplayTime;
                }
                return;
            }
            s.overtakeWindow = -1.0f;
            e->state = kScoreOver;
            if (s.pendingPlaces < 1) {
                s.pendingPlaces = 0;
                return;
            }
            // A gain needs more than 1 s since the last contact and the window then runs for 3 s,
            // so more than 4 s here means no contact came in between.
            if (in.carContactTime > 4.0f) {
                const int32_t p = s.pendingPlaces;
                int32_t total = p;
                if (t.grid) total = (t.grid->OvertakePoints += p);
                char line[64];
                std::snprintf(line, sizeof line, "*** Score: UeberholPunkte: +%i (%i)\n", p, total);
                (void)line;
                if (t.ticker && t.carIndex >= 0) {
                    const std::string text = std::to_string(p) + RaceText(kOvertakeText);
                    RaceSink::AppendTickerText(t.carIndex, text.c_str());
                }
                e->value = static_cast<float>(p);
                // The grid entry gets one point per place, the event ten: two places give 2 and
                // 20.
                e->points = static_cast<int16_t>(std::min(p * 10, 32767));
                Book(*e);
                s.pendingPlaces = 0;
            } else {
                e->value = static_cast<float>(s.pendingPlaces);
                EndScoreEvents(s);
            }
        } else if (g < 1 || in.carContactTime <= 1.0f) {
            Cancel(*e);
            e->state = kScoreOver;
            e->points = 0;
            s.pendingPlaces = 0;
            s.overtakeWindow = -1.0f;
        } else {
            s.pendingPlaces += g;
            e->value = static_cast<float>(s.pendingPlaces);
            e->displayTime = kDisplayTime;
            s.overtakeWindow = kOvertakeWindow;
        }
        return;
    }
    if (g > 0 && in.carContactTime > 1.0f) {
        s.pendingPlaces = g;
        ScoreEvent& e = AddScoreEvent(s, kScoreOvertake);
        e.state = kScoreRunning;
        e.value = static_cast<float>(g);
        e.displayTime = kDisplayTime;
        e.startTime = in.now;
        s.overtakeWindow = kOvertakeWindow;
    }
}

// Measures the slide by the angle between the car's heading and its travel, weighted by how much
// of the grip the sideways acceleration uses. A drift pays only after it has been over for a
// second without a contact; within the first half second it can resume as the same event.
void ScoreDrift(CarScoring& s, const ScoreSample& in, const ScoreTarget& t) {
    const Vec3 hv = Horizontal(in.velocity, in.up);
    const float V = Length(hv);
    const Vec3 dir = V > 1e-6f ? hv * (1.0f / V) : Vec3{};
    // Rounding can push the dot product just past 1, where asin would return NaN.
    float A = std::asin(std::clamp(Dot(in.side, dir), -1.0f, 1.0f));
    // The slide counts only against the way the car is pushed: counter-steer.
    if (!((A > 0.0f && in.lateralAcceleration < 0.0f) || (A < 0.0f && in.lateralAcceleration > 0.0f))) A = 0.0f;
    const float gripG = in.grip * in.gravity;
    // With acceleration 9, grip 1, gravity 12 and an angle of 0.5 rad this is 0.75 * 0.5 = 0.375,
    // above the 0.25 a drift needs.
    const float I = gripG > 0.0f ? std::fabs(in.lateralAcceleration) / gripG * std::fabs(A) : 0.0f;
    // The speed along the track; it is negative when the car slides against the track's direction.
    const float F = Dot(in.trackDirection, dir) * V;
    // True for a contact during the drift or in the second before it: 3 s into a drift, a contact
    // 3.5 s ago still counts, since 4 > 3.5.
    const bool crash = s.driftDuration + 1.0f > in.worldContactTime || s.driftDuration + 1.0f > in.carContactTime;
    const bool drifting = I > kDriftIntensity && V > kDriftSpeed;

    ScoreEvent* e = NewestOpen(s, kScoreDrift);
    if (e && e->state == kScoreRunning) {
        s.driftDuration += in.dt;
        s.driftBackwards = 0;
        if (s.driftAmount > 10.0f) e->counted = 1;
        if (!drifting || crash) {
            e->state = kScoreEnding;
            e->displayTime = kDisplayTime;
            // The event is already ending here, a state EndScoreEvents also cancels. A drift that
            // just straightens out stays open, and only the car's facing is noted for the check
            // half a second later.
            if (crash || V <= kDriftSpeed) EndScoreEvents(s);
            else s.driftBackwards = Dot(in.forward, in.trackDirection) < 0.0f ? 1 : 0;
            s.lastForwardRate = F;
        } else {
            AddDriftStep(s, *e, in.dt * F, I, in.trackLateral);
        }
    } else if (e) {
        s.driftEndTimer += in.dt;
        if (s.driftEndTimer >= 1.0f) {
            // An amount of 37 gives floor(7.4) - 1 = 6 points. Below 10 the result is under 1, so
            // nothing is paid and CompactScoreEvents drops the event.
            const int32_t sc = static_cast<int32_t>(std::floor(s.driftAmount * 0.2f)) - 1;
            if (sc >= 1) {
                if (t.grid) t.grid->DriftPoints += sc;
                e->value = std::floor(s.driftAmount);
                e->points = static_cast<int16_t>(std::min(e->value, 32767.0f));
                s.driftPointTotal += e->points;
                s.driftCount += 1;
                // Scores 1 to 9 have their own bucket; the tenth takes 10 and above.
                s.driftHistogram[std::min(sc, 10) - 1] += 1;
                if (sc > 6) {
                    // The first long drift is measured against itself and so passes. Only drifts
                    // that reach the average enter it, so the bar never falls: after 50 and 60 the
                    // next needs 55.
                    const float average = s.longDriftCount > 0 ? s.longDriftSum / s.longDriftCount : s.driftAmount;
                    if (s.driftAmount >= average) {
                        s.longDriftSum += s.driftAmount;
                        s.longDriftCount += 1;
                        // The rewind is offered a second on, from 3 s before the drift began.
                        RequestAutoRewind(kDriftRewindCamera, kDriftRewindDelay, e->startTime - 3.0f);
                    }
                }
                Book(*e);
            }
            e->counted = 1;
            // A new drift can start only from an amount of exactly zero.
            s.driftAmount = 0.0f;
            if (e->state != kScoreBooked) e->state = kScoreOver;
        } else if (crash) {
            EndScoreEvents(s);
        } else if (s.driftEndTimer >= 0.5f) {
            if (s.driftBackwards) EndScoreEvents(s);
        } else if (drifting) {
            e->state = kScoreRunning;
            AddDriftStep(s, *e, in.dt * F, I, in.trackLateral);
        }
    } else if (drifting && F > 0.0f && std::fabs(in.trackLateral) < kTrackLateralLimit && s.driftAmount == 0.0f) {
        ScoreEvent& n = AddScoreEvent(s, kScoreDrift);
        n.state = kScoreRunning;
        n.displayTime = -1.0f;
        n.startTime = in.now;
        s.driftAmount = in.dt * F * I;
        s.driftDuration = in.dt;
        s.driftEndTimer = 0.0f;
    }
    if (s.driftEndTimer >= 1.5f || s.ring.count == 0) s.driftDuration = 0.0f;
}

void ScoreJump(CarScoring& s, const ScoreSample& in, const ScoreTarget& t) {
    bool onTrack = true;
    if (in.haveTrack) {
        const Vec3 hv = Horizontal(in.velocity, Vec3{0, 1, 0});
        const Vec3 td = Horizontal(in.trackDirection, Vec3{0, 1, 0});
        const float lv = Length(hv), lt = Length(td);
        // A cosine below 0.5 means the car flies more than 60 degrees off the track's direction.
        // The length checks avoid a division by zero.
        if (lv > 1e-4f && lt > 1e-6f && Dot(hv, td) / (lv * lt) < 0.5f) onTrack = false;
        if (HorizontalDistance(in.position3, in.trackPoint) > 250.0f) onTrack = false;
    }
    const bool airborne = in.airborneSides >= 2;
    const float damage = std::floor(in.damage);
    bool current = false;
    for (int i = 0; i < s.ring.count; ++i) {
        ScoreEvent& e = s.ring.At(i);
        if (e.kind != kScoreJump) continue;
        // Both damage figures are rounded down: a take-off at 12.9 is stored as 12, and the jump
        // is spoiled once damage reaches 18.
        const bool spoiled = in.stopped || !onTrack || damage > e.takeOffDamage + 5.0f || in.ghostTime > 0.0f;
        if (e.state == kScoreRunning) {
            current = true;
            if (airborne) {
                if (spoiled) {
                    e.displayTime = kDisplayTime;
                    EndScoreEvents(s);
                } else {
                    e.value = HorizontalDistance(in.position3, e.takeOff) * 0.1f;
                    e.points = static_cast<int16_t>(std::min(std::floor(e.value), 32767.0f));
                }
            } else {
                if (spoiled) {
                    EndScoreEvents(s);
                } else if (e.value < 5.0f) {
                    e.state = kScoreFree;
                } else {
                    e.state = kScoreEnding;
                    e.counted = 1;
                }
                e.displayTime = kDisplayTime;
            }
        } else if (e.state == kScoreEnding) {
            current = true;
            if (spoiled) {
                // A foul just after landing still costs the jump, because it is not booked yet.
                EndScoreEvents(s);
            } else if (!airborne && e.displayTime <= 4.0f) {
                e.points = static_cast<int16_t>(std::min(std::floor(e.value), 32767.0f));
                s.jumpDistanceTotal += e.points;
                s.jumpCount += 1;
                s.jumpSum += e.value;
                s.jumpSumCount += 1;
                s.longestJump = std::max(s.longestJump, e.value);
                Book(e);
            }
        }
    }
    // An ending jump counts as current too, so a bounce after landing does not open a second
    // event.
    if (!current && airborne) {
        ScoreEvent& e = AddScoreEvent(s, kScoreJump);
        e.state = kScoreRunning;
        e.displayTime = -1.0f;
        e.takeOff = Vec3{in.position3.x, 0.0f, in.position3.z};
        e.takeOffDamage = damage;
        e.startTime = in.now;
    }
}

// Frees finished events too small to show and closes the gaps in the ring. Returns true as long as
// an over event of notable size remains, so one failure is reported on each step until its display
// time runs out.
bool CompactScoreEvents(CarScoring& s) {
    ScoreRing& r = s.ring;
    bool finished = false;
    for (int i = 0; i < r.count; ++i) {
        ScoreEvent& e = r.At(i);
        if (e.state != kScoreOver) continue;
        float threshold;
        switch (e.kind) {
            case 1: threshold = 1.0f; break;
            case 2:
            case 3: threshold = 10.0f; break;
            case 4: threshold = 5.0f; break;
            default: continue;
        }
        // Cancelled values are negative, so their size is compared.
        if (std::fabs(e.value) >= threshold) finished = true;
        else e.state = kScoreFree;
    }
    // Move the used entries together from the head on, keeping their order.
    ScoreEvent kept[kScoreRingSize];
    // The survivors are gathered in a copy first, and the head stays where it is.
    int n = 0;
    for (int i = 0; i < r.count; ++i)
        if (r.At(i).state != kScoreFree) kept[n++] = r.At(i);
    for (int i = 0; i < kScoreRingSize; ++i) {
        if (i < n) r.At(i) = kept[i];
        else ClearEvent(r.At(i));
    }
    r.count = static_cast<uint16_t>(n);
    return finished;
}

void AgeScoreEvents(CarScoring& s, float dt) {
    int32_t n = 0;
    for (int i = 0; i < s.ring.count; ++i) {
        ScoreEvent& e = s.ring.At(i);
        switch (e.state) {
            case kScoreRunning:
                // The combo timer therefore measures the time since an event was last running.
                s.comboTimer = 0.0f;
                e.displayTime = -1.0f;
                break;
            case kScoreEnding:
                if (e.displayTime > 0.0f) e.displayTime -= dt;
                if (e.counted) ++n;
                break;
            case kScoreOver:
            case kScoreBooked:
                if (e.state == kScoreBooked && e.counted) ++n;
                if (e.displayTime > 0.0f) e.displayTime -= dt;
                if (e.displayTime < 0.0f) e.state = kScoreFree;
                break;
            default: break;
        }
    }
    n = std::min(n, 5);
    if (CompactScoreEvents(s)) {
        // A negative count fails the n > 1 test below, so no combo closes while a failed event is
        // still in the ring.
        n = -n;
        s.displayValue = static_cast<int16_t>(-std::abs(s.displayValue));
        s.comboTotal = 0;
    }
    for (float& d : s.displayTimers) {
        // A negative timer is off; one that runs out is set to exactly -1.
        if (d < 0.0f) continue;
        d -= dt;
        if (d <= 0.0f) d = -1.0f;
    }
    s.comboTimer += dt;
    if (s.comboTimer > 5.0f && n > 1) {
        int32_t sum = 0;
        for (int k = 1; k <= s.ring.count; ++k) {
            ScoreEvent& e = s.ring.At(k - 1);
            sum += k * e.step;
            e.step = 0;
            e.state = kScoreFree;
        }
        if (sum > 0) {
            s.comboTotal += n;
            s.comboCount += 1;
        }
        // The loop has freed all entries, so this empties the ring and the same feats cannot count
        // towards another combo.
        CompactScoreEvents(s);
    }
}

void ScoreCarStep(CarScoring& s, const ScoreSample& in, const ScoreTarget& t) {
    ScoreOvertakes(s, in, t);
    ScoreDrift(s, in, t);
    ScoreJump(s, in, t);
    AgeScoreEvents(s, in.dt);
}
