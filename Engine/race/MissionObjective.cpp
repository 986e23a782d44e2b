/*
 * Runs the mission objective that is current: SetCurrentObjective installs it, Activate makes it
 * live, and UpdateCurrentObjective then steps it until its own tests turn the state into succeeded
 * or failed. No Update decides anything before Activate. Most tests compare the rounded distance
 * between the player's car and the target car and let a timer run while a condition lasts. Car
 * contacts arrive separately through OnRaceCarContact and CountCarHit, which inform the objective
 * directly and fill the hit matrix that the HitCount objective reads on its next step. The getters
 * only report state that the last step left behind.
 */
#include "race/MissionObjective.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"
#include "race/Damage.h"
#include "race/RaceMessageSink.h"
#include "race/RoutePoints.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

// Owns the objective: it is released with delete when it is replaced or cleared, so it has to come
// from new.
BaseMissObjective* gCurrentObjective = nullptr;
namespace {
int32_t gWaypointSelection = 0;  // the waypoint objective whose route is expanded
}  // namespace
uint8_t gCarBeingStopped[kRaceMaxCars];
uint8_t gCarStoppedNextTo[kRaceMaxCars];
int32_t gCarStoppingCar[kRaceMaxCars];
float gCarStopDriverTime[kRaceMaxCars];
int32_t gCarHits[kRaceMaxCars][kRaceMaxCars];
// Seconds until a hit between two cars can count again. Both [a][b] and [b][a] are set, so the
// order in which a contact names the cars does not matter.
float gCarHitCooldown[kRaceMaxCars][kRaceMaxCars];

namespace {

constexpr float kToEngine = 0.1f;  // file units to engine units
constexpr float kSlow = 1.0f;      // m/s: below this a car counts as standing
constexpr float kObjectiveWaypointSoundRange = 60.0f;

// Null when the player index names no car of this race, so callers test the result before they use
// it.
AutoStruct* PlayerCar() {
    return gPlayerCar >= 0 && gPlayerCar < RaceCarCount() ? &gCars[gPlayerCar] : nullptr;
}
AutoStruct* CarAt(int32_t i) { return i >= 0 && i < RaceCarCount() ? &gCars[i] : nullptr; }

// A timer that advances while cond holds and is reset otherwise; true when it passed limit.
bool RunTimer(bool cond, float& timer, float dt, float limit) {
    // The time must be unbroken, because one step without the condition drops it to zero. The
    // limit has to be exceeded, not just met: with dt 0.5 and limit 1.0 the third step in a row
    // returns true. The timer is left running after that, and callers clear it.
    if (!cond) {
        timer = 0.0f;
        return false;
    }
    timer += dt;
    return timer > limit;
}

}  // namespace

int32_t ObjectiveDistance(int32_t other) {
    const AutoStruct* p = PlayerCar();
    const AutoStruct* t = CarAt(other);
    // A missing car gives 0, the same as two cars at one spot, so it can never count as too far.
    if (!p || !t) return 0;
    const float d = Length(t->body.worldPosition - p->body.worldPosition) * kToEngine;
    // Rounds to the nearest whole unit: 74 file units are 7.4 and give 7, while 75 are 7.5 and
    // give 8.
    return static_cast<int32_t>(std::floor(d + 0.5f));
}

// ---- base ----

void BaseMissObjective::Activate() {
    // The state is set before the tests for the bar, so an objective without a target car still
    // becomes active and merely shows no bar.
    State = ReportedState = kObjActive;
    float nearMark = 0.0f, farMark = 0.0f;
    uint8_t mode = 0;
    if (!MarkerRange(nearMark, farMark, mode) || !CarAt(Target) || !PlayerCar()) return;
    RaceSink::ShowDistanceBar(gPlayerCar, Target, nearMark, farMark, mode);
    MarkerShown = 1;
}

void BaseMissObjective::RemoveObjectiveMarker() {
    // Fail, Succeed and the destructor all come through here; the flag makes every call after the
    // first do nothing.
    if (!MarkerShown) return;
    MarkerShown = 0;
    // Only the current objective's bar is on screen: a replaced objective's was replaced with it.
    if (gCurrentObjective == this || !gCurrentObjective || !gCurrentObjective->MarkerShown) RaceSink::HideDistanceBars();
}

bool BaseMissObjective::TargetValid() const { return Active() && CarAt(Target) != nullptr; }

bool BaseMissObjective::GetTimer(float&, float&, int32_t&) const { return false; }

bool BaseMissObjective::GetTargetCar(int32_t& car, int32_t& valid) const {
    if (!TargetValid()) return false;
    car = Target;
    valid = 1;
    return true;
}

// Reads the car's position at the time of the call, so the marker follows a moving target.
bool BaseMissObjective::GetTargetPos(Vec3& position, int32_t& valid) {
    if (!TargetValid()) return false;
    position = gCars[Target].body.worldPosition;
    valid = 1;
    return true;
}

bool BaseMissObjective::GetContactInfo(int32_t&, float&) const { return false; }
bool BaseMissObjective::GetWaypointPos(Vec3&) const { return false; }
bool BaseMissObjective::GetNextWaypointPos(Vec3&) const { return false; }

// ---- Stop ----

MissObj_Stop::MissObj_Stop(int32_t target, float maxDistance, float timeTooFar, float stopTime, float targetDriverTime)
    : MaxDistance(std::floor(maxDistance + 0.5f)), TimeTooFar(timeTooFar), StopTime(stopTime) {
    Target = target;
    if (Target >= 0 && Target < kRaceMaxCars) {
        // Written at creation rather than on activation, and only for a target that fits the
        // per-car arrays.
        gCarStoppingCar[Target] = gPlayerCar;
        gCarStopDriverTime[Target] = targetDriverTime;
    }
}

MissObj_Stop::~MissObj_Stop() {
    if (Target >= 0 && Target < kRaceMaxCars) gCarBeingStopped[Target] = gCarStoppedNextTo[Target] = 0;
}

void MissObj_Stop::Update(float dt) {
    AutoStruct* t = CarAt(Target);
    if (!t || Target >= kRaceMaxCars) return;
    // Both flags are cleared and set afresh on each step, so they do not stay up once the
    // objective is decided or the player has moved away.
    gCarBeingStopped[Target] = gCarStoppedNextTo[Target] = 0;
    if (!Active()) return;
    gCarBeingStopped[Target] = 1;
    const int32_t d = ObjectiveDistance(Target);
    // A limit of zero or less turns the distance test off. Beyond the limit the stop timer is
    // cleared too, so time spent beside the target cannot be saved up across a chase.
    if (MaxDistance > 0.0f && static_cast<float>(d) > MaxDistance) {
        Reason = 2;
        StopTimer = 0.0f;
        if (RunTimer(true, TooFarTimer, dt, TimeTooFar)) Fail();
        return;
    }
    TooFarTimer = 0.0f;
    // Held means a rounded distance of at most 7, so less than 7.5 engine units, with the target
    // itself almost standing. The player's own speed is not tested.
    const bool held = d < 8 && std::fabs(t->body.speed) < kSlow;
    Reason = held ? 1 : 0;
    if (held) gCarStoppedNextTo[Target] = 1;
    if (RunTimer(held, StopTimer, dt, StopTime)) Succeed();
}

void MissObj_Stop::Fail() {
    TooFarTimer = StopTimer = 0.0f;
    BaseMissObjective::Fail();
}

void MissObj_Stop::Succeed() {
    // The flag is set before the state changes and takes the caught car out of the race.
    if (AutoStruct* t = CarAt(Target)) t->body.carFlags |= kCarFlagOutOfRace;  // caught
    TooFarTimer = StopTimer = 0.0f;
    BaseMissObjective::Succeed();
}

bool MissObj_Stop::GetTimer(float& elapsed, float& limit, int32_t& textId) const {
    if (!Active()) return false;
    // At most one of the two timers is above zero after a step, since each branch of Update clears
    // the other's, so the order of these tests hides nothing.
    if (TooFarTimer > 0.0f) {
        elapsed = TooFarTimer, limit = TimeTooFar, textId = kTextTooFar;
        return true;
    }
    if (StopTimer > 0.0f) {
        elapsed = StopTimer, limit = StopTime, textId = kTextContact;
        return true;
    }
    return false;
}

// ---- Destroy ----

MissObj_Destroy::MissObj_Destroy(int32_t target, float maxDistance, float timeTooFar)
    : MaxDistance(std::floor(maxDistance + 0.5f)), TimeTooFar(timeTooFar) {
    Target = target;
    gRaceInfo.DestroyMode = 1;
}

MissObj_Destroy::~MissObj_Destroy() { gRaceInfo.DestroyMode = 0; }

void MissObj_Destroy::Update(float dt) {
    if (!Active()) return;
    const int32_t d = ObjectiveDistance(Target);
    // The distance is tested before the target's fate: while the player is too far away only the
    // failure timer runs, and a target that is out of the race is noticed once the player is back
    // in range.
    if (MaxDistance > 0.0f && static_cast<float>(d) > MaxDistance) {
        Reason = 2;
        if (RunTimer(true, Timer, dt, TimeTooFar)) Fail();
        return;
    }
    Timer = 0.0f;
    Reason = 0;
    const CarRaceProgress* r = Target >= 0 && Target < kRaceMaxCars ? &gCarRace[Target] : nullptr;
    // Success is read from the target's race progress, so it does not matter here what put the car
    // out.
    if (r && r->OutOfRace) {
        State = kObjSucceeded;
        RemoveObjectiveMarker();
    }
}

void MissObj_Destroy::Fail() {
    Timer = 0.0f;
    BaseMissObjective::Fail();
}

bool MissObj_Destroy::GetTimer(float& elapsed, float& limit, int32_t& textId) const {
    if (!Active() || !(Timer > 0.0f)) return false;
    elapsed = Timer, limit = TimeTooFar, textId = kTextTooFar;
    return true;
}

// ---- Observe / Follow ----

MissObj_Observe::MissObj_Observe(bool observe, int32_t target, float minDistance, float timeTooClose,
                                 float maxDistance, float timeTooFar, bool closeMarker)
    : MinDistance(std::floor(minDistance + 0.5f)), MaxDistance(std::floor(maxDistance + 0.5f)),
      TimeTooClose(timeTooClose), TimeTooFar(timeTooFar), ObserveFlag(observe ? 1 : 0),
      CloseMarker(!observe && closeMarker ? 1 : 0) {
    Target = target;
}

void MissObj_Observe::Update(float dt) {
    if (!Active()) return;
    const AutoStruct* p = PlayerCar();
    // Only Observe is given away by the siren, and it fails at once without a timer; Follow
    // ignores it.
    if (ObserveFlag && p && p->sirenOn) {
        Reason = 4;
        Fail();
        return;
    }
    const float d = static_cast<float>(ObjectiveDistance(Target));
    Reason = 0;
    // Each limit works only when above zero. If both tests hold, the later one wins and the car
    // counts as too far.
    if (MinDistance > 0.0f && d < MinDistance) Reason = 1;
    if (MaxDistance > 0.0f && d > MaxDistance) Reason = 2;
    const float limit = Reason == 1 ? TimeTooClose : TimeTooFar;
    // One timer serves both limits, and only a step with Reason 0 resets it. Reason picks the
    // limit it is measured against.
    if (RunTimer(Reason != 0, Timer, dt, limit)) Fail();
}

void MissObj_Observe::Fail() {
    Timer = 0.0f;
    BaseMissObjective::Fail();
}

void MissObj_Observe::OnCarContact(int32_t a, int32_t b, float) {
    const bool pair = (a == gPlayerCar && b == Target) || (b == gPlayerCar && a == Target);
    // Reason still holds the result of the last Update, so a touch fails the objective at once
    // only when the player was already too close. With no minimum distance a touch is ignored.
    if (pair && Active() && Reason == 1) {
        Reason = 3;
        Fail();
    }
}

bool MissObj_Observe::GetTimer(float& elapsed, float& limit, int32_t& textId) const {
    if (!Active() || !(Timer > 0.0f)) return false;
    const bool close = Reason == 1;
    elapsed = Timer, limit = close ? TimeTooClose : TimeTooFar, textId = close ? kTextTooClose : kTextTooFar;
    return true;
}

// ---- Contact ----

MissObj_Contact::MissObj_Contact(int32_t target, float requiredTime, float tolerance)
    : RequiredTime(std::floor(requiredTime)), Tolerance(tolerance) {
    Target = target;
}

void MissObj_Contact::Update(float dt) {
    if (!Active()) return;
    AutoStruct* p = PlayerCar();
    AutoStruct* t = CarAt(Target);
    // The cheap distance test spares the box test for cars 50 or more engine units apart, and also
    // ensures that both pointers are valid before they are dereferenced.
    const bool near = p && t && Length(t->body.worldPosition - p->body.worldPosition) * kToEngine < 50.0f;
    const bool contact = near && TestSideBoxContact(*p, *t, Tolerance);
    Reason = contact ? 1 : 0;
    gRaceModeFlag453[0] = contact ? 1 : 0;
    if (!contact) {
        // Contact has to be continuous; a single step apart starts the count again.
        ContactTime = 0.0f;
        return;
    }
    ContactTime += dt;
    if (ContactTime >= RequiredTime) {
        ContactTime = 0.0f;
        gRaceModeFlag453[0] = 0;  // done: the contact hint goes with it
        Succeed();
    }
}

bool MissObj_Contact::GetTimer(float& elapsed, float& limit, int32_t& textId) const {
    if (!Active() || !(ContactTime > 0.0f)) return false;
    elapsed = ContactTime, limit = RequiredTime, textId = kTextContact;
    return true;
}

bool MissObj_Contact::GetContactInfo(int32_t& car, float& tolerance) const {
    if (!Active()) return false;
    car = Target, tolerance = Tolerance;
    return true;
}

// ---- HitCount ----

MissObj_HitCount::MissObj_HitCount(int32_t target, int32_t requiredHits) : RequiredHits(requiredHits) {
    Target = target;
    // Update adds each hit to the type's counter itself, so points for the success would count on
    // top of them.
    Points = 0;  // its hits are counted one by one
    gRaceInfo.HitCountMode = 1;
    gRaceInfo.HitCountTarget = target;
    if (gPlayerCar >= 0 && gPlayerCar < kRaceMaxCars && target >= 0 && target < kRaceMaxCars)
        gCarHits[gPlayerCar][target] = 0;
}

MissObj_HitCount::~MissObj_HitCount() { gRaceInfo.HitCountMode = 0; }

void MissObj_HitCount::Update(float) {
    if (!Active() || gPlayerCar < 0 || gPlayerCar >= kRaceMaxCars || Target < 0 || Target >= kRaceMaxCars) return;
    const int32_t hits = gCarHits[gPlayerCar][Target];
    // Works on the difference from the last step, so hits that fell between two updates are all
    // added, while the script gets one call with the new total.
    if (hits != HitsSeen) {
        gRaceInfo.ObjectiveCount[kObjHitCount] += hits - HitsSeen;
        HitsSeen = hits;
        CallScriptOnHitCountCollision(PlayerCar(), CarAt(Target), hits);
    }
    if (HitsSeen >= RequiredHits) {
        Reason = 1;
        Succeed();
    }
}

// ---- Waypoint ----

MissObj_WayPoint::MissObj_WayPoint(int32_t route, float timeLimit, float stopTime, int32_t startIndex,
                                   int32_t countLimit)
    : Route(route), Countdown(stopTime), StopTime(stopTime), TimeLimit(timeLimit) {
    gRaceInfo.WaypointRouteKind = 5;
    // The script numbers routes from 1, the selection from 0.
    SelectWaypointRoute(route - 1, 5);
    static int32_t selections = 0;
    // The number tells the destructor whether the expanded route is still this objective's own.
    Selection_ = ++selections;
    gWaypointSelection = Selection_;
    // Shortens the route: a limit of 3 on a route of 10 points makes the third point the last one,
    // where the player has to stop. A limit above the route's length is ignored.
    if (countLimit > 0 && countLimit <= gWaypointCount) gWaypointCount = countLimit;
    // The markers say where the player must stop: every point with a stop time, else only the last.
    if (gWaypoints)
        for (int32_t i = 0; i < gWaypointCount; ++i) {
            const bool stop = stopTime > 0.0f || i == gWaypointCount - 1;
            const int32_t model = gWaypointModels[stop ? kWaypointModelStop : kWaypointModelPlain];
            gWaypoints[i].markerModel = static_cast<int16_t>(model >= 0 && model <= INT16_MAX ? model : -1);
        }
    AutoStruct* p = PlayerCar();
    if (gWaypointCount >= 2 && p && startIndex == 0) {
        const Vec3 d = gWaypoints[0].pos - p->body.worldPosition;
        // A player who already stands on the first point, within 10 file units or one engine unit,
        // starts with the second. This applies only to a route of two or more points and a start
        // index of 0.
        if (Length(d) < 10.0f) startIndex = 1;
    }
    // The inner max keeps the upper bound at 0 for an empty route, since clamp needs a range that
    // is not reversed.
    Index = std::clamp(startIndex, 0, std::max(0, gWaypointCount - 1));
    FirstIndex = Index;
    if (gWaypoints)
        for (int32_t i = 0; i < gWaypointCount; ++i) {
            gWaypoints[i].marked = i == Index ? 1 : 0;
            gWaypoints[i].display = i == Index ? 1.0f : 0.0f;
        }
    if (p && timeLimit > 0.0f) gCarRace[gPlayerCar].TimeLeft = timeLimit;
    // The HUD shows the route's rows from now until the objective goes, decided or not.
    gRaceStateExtraB = timeLimit > 0.0f ? 2 : 1;
    gWaypointNextIndex = Index;
    // Holds the last point passed, so it is -1 when the route starts at its first point.
    if (p) gCarRace[gPlayerCar].CheckpointIndex = Index - 1;
}

MissObj_WayPoint::~MissObj_WayPoint() {
    // A new objective is built before the old one is deleted. If the old one has selection 4 and
    // the new one 5, the old destructor sees 5 and leaves the new route alone.
    if (gWaypointSelection != Selection_) return;  // a later objective selected its own route
    gWaypointSelection = 0;
    FreeSelectedWaypoints();
    gWaypointRouteIndex = -1;
    gRaceStateExtraB = 0;
}

void MissObj_WayPoint::Activate() { State = ReportedState = kObjActive; }

void MissObj_WayPoint::Update(float dt) {
    TooFast = 0;
    AtPoint = 0;
    if (!Active()) return;
    AutoStruct* p = PlayerCar();
    if (!p || !gWaypoints || Index < 0 || Index >= gWaypointCount) return;
    // The clock is the player's driving clock from the moment the objective was activated.
    const float clock = gCarRace[gPlayerCar].DrivingClock;
    // A negative start means not yet set. It is taken on the first active step, so driving time
    // from before that does not use up the limit.
    if (ClockStart < 0.0f) ClockStart = clock;
    Elapsed = clock - ClockStart;
    if (TimeLimit > 0.0f) {
        gCarRace[gPlayerCar].TimeLeft = std::max(0.0f, TimeLimit - Elapsed);
        if (Elapsed > TimeLimit) {
            State = kObjFailed;
            return;
        }
    }
    Reason = 0;
    const bool last = Index == gWaypointCount - 1;
    const bool stopPoint = StopTime > 0.0f || last;
    const Vec3 d = p->body.worldPosition - gWaypoints[Index].pos;
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    // The zone is an upright cylinder in file units: 72 around the point, from 5 below it to 50
    // above, or 100 above where the player may drive through. Leaving it restores the full stop
    // time.
    if (!(horizontal < 72.0f && d.y > -5.0f && d.y < (stopPoint ? 50.0f : 100.0f))) {
        Countdown = StopTime;
        return;
    }
    AtPoint = 1;
    Reason = 1;
    if (stopPoint) {
        // Moving inside the zone also restarts the countdown, so with a stop time of 3 seconds the
        // player must stand for 3 seconds in one go.
        if (std::fabs(p->body.speed) >= kSlow) {
            TooFast = 1;
            Countdown = StopTime;
            return;
        }
        // A last point without a stop time is reached on the first step at which the player stands
        // in its zone.
        if (StopTime > 0.0f) {
            Countdown -= dt;
            if (Countdown > 0.0f) return;
        }
    }
    // Reached.
    PlayWaypointSampleAt(gWaypoints[Index].pos, kObjectiveWaypointSoundRange);
    CallScriptOnWaypointDone(p, Index);
    gWaypoints[Index].marked = 0;
    gWaypoints[Index].timer = gGameTime;
    // The index moves on before the shared copies are written, so the next point and the last one
    // passed always differ by one.
    ++Index;
    gWaypointNextIndex = Index;
    gCarRace[gPlayerCar].CheckpointIndex = Index - 1;
    Reason = 0;
    if (Index < gWaypointCount) {
        gWaypoints[Index].marked = 1;
        gWaypoints[Index].display = 1.0f;
        Countdown = StopTime;
    } else {
        Succeed();
    }
}

bool MissObj_WayPoint::GetTimer(float& elapsed, float& limit, int32_t& textId) const {
    if (!Active() || !(StopTime > 0.0f) || !(Countdown > 0.0f) || !AtPoint || TooFast) return false;
    // The countdown runs down but the bar fills up: a stop time of 5 with 3.5 left gives 1.5
    // elapsed.
    elapsed = StopTime - Countdown, limit = StopTime, textId = kTextWaypointStop;
    return true;
}

bool MissObj_WayPoint::GetWaypointPos(Vec3& position) const {
    // Gives no position while the player is inside the point's zone, as there is nothing left to
    // head for.
    if (!Active() || AtPoint || !gWaypoints || Index < 0 || Index >= gWaypointCount) return false;
    position = gWaypoints[Index].pos;
    return true;
}

bool MissObj_WayPoint::GetNextWaypointPos(Vec3& position) const {
    // The bounds keep Index + 1 inside the route: with 5 points, index 3 still gives point 4, and
    // index 4 has no successor.
    if (!Active() || !gWaypoints || Index < -1 || Index > gWaypointCount - 2) return false;
    position = gWaypoints[Index + 1].pos;
    return true;
}

// ---- Escape ----

MissObj_Escape::MissObj_Escape(int32_t target, float escapeDistance, float escapeTime, float catchDistance,
                               float catchTime)
    : EscapeDistance(std::floor(escapeDistance + 0.5f)), EscapeTime(escapeTime), CatchDistance(catchDistance),
      CatchTime(catchTime) {
    Target = target;
}

void MissObj_Escape::Update(float dt) {
    if (!Active()) return;
    // For the first 5 active seconds being close does not count as caught. A player who starts and
    // stays inside the catch distance with a catch time of 3 fails after about 8 seconds.
    Grace = std::max(0.0f, Grace - dt);
    const float d = static_cast<float>(ObjectiveDistance(Target));
    Reason = 0;
    if (EscapeDistance > 0.0f && d > EscapeDistance) Reason = 1;
    // Tested second, so being caught wins if both distances apply at once.
    if (CatchDistance > 0.0f && d < CatchDistance && Grace <= 0.0f) Reason = 2;
    if (Reason == 0) {
        Timer = 0.0f;
        return;
    }
    // Shared by escape and capture; only a step between the two distances clears it, and Reason
    // decides which limit ends it and how.
    Timer += dt;
    if (Reason == 1 && Timer > EscapeTime) Succeed();
    else if (Reason == 2 && Timer > CatchTime) Fail();
}

void MissObj_Escape::Fail() {
    Timer = 0.0f;
    BaseMissObjective::Fail();
}

void MissObj_Escape::Succeed() {
    Timer = 0.0f;
    BaseMissObjective::Succeed();
}

bool MissObj_Escape::GetTimer(float& elapsed, float& limit, int32_t& textId) const {
    if (!Active() || !(Timer > 0.0f)) return false;
    const bool caught = Reason == 2;
    elapsed = Timer, limit = caught ? CatchTime : EscapeTime, textId = caught ? kTextTooClose : kTextEscape;
    return true;
}

// ---- Marker ----

MissObj_Marker::MissObj_Marker(int32_t target) { Target = target; }

// ---- the current objective ----

namespace {
// Objectives replaced while one of them runs its update (the script replaced it from an event the
// update sent): deleted once the update is over.
std::vector<BaseMissObjective*> gRetiredObjectives;
bool gObjectiveUpdating = false;
}  // namespace

void UpdateCurrentObjective(float dt) {
    // The local pointer keeps naming the objective being stepped even when a script event inside
    // Update makes another one current.
    BaseMissObjective* o = gCurrentObjective;
    if (!o) return;
    gObjectiveUpdating = true;
    o->Update(dt);
    gObjectiveUpdating = false;
    for (BaseMissObjective* r : gRetiredObjectives) delete r;
    gRetiredObjectives.clear();
}

void SetCurrentObjective(BaseMissObjective* objective, bool counts) {
    if (gCurrentObjective) {
        // Must run before the pointer changes and the object goes, because it decides the
        // objective that is still current.
        FinishCurrentObjective();
        // Deleting now would destroy the object whose Update is still on the call stack, so it
        // waits in the list.
        if (gObjectiveUpdating) gRetiredObjectives.push_back(gCurrentObjective);
        else delete gCurrentObjective;
    }
    gCurrentObjective = objective;
    if (objective) objective->Counts = counts ? 1 : 0;
}

void FinishCurrentObjective() {
    BaseMissObjective* o = gCurrentObjective;
    if (!o || !o->Counts || o->State == kObjSucceeded || o->State == kObjFailed) return;
    // An undecided objective is settled by its type: Observe, Follow and Marker succeed unless
    // they have failed, while the others need a success already recorded and so fail here.
    // ReportedState follows along, which leaves no change to report.
    o->State = o->ReportedState = o->IsSucceeded() ? kObjSucceeded : kObjFailed;
    const int32_t type = o->GetType();
    // The range test also keeps out Marker, whose type of -1 is no index.
    if (o->State == kObjSucceeded && type >= 0 && type < kRaceGoals) gRaceInfo.ObjectiveCount[type] += o->Points;
}

void ClearCurrentObjective() {
    if (!gCurrentObjective) return;
    FinishCurrentObjective();
    delete gCurrentObjective;
    gCurrentObjective = nullptr;
}

bool OnRaceCarContact(int32_t a, int32_t b, float strength) {
    MarkHitByPlayer(a, b);
    // A brush is no contact for a mission: only a touch of some strength reaches the objective and the
    // hit count.
    if (!(std::fabs(strength) >= kObjectiveContact)) return false;
    return CountCarHit(a, b, strength);
}

bool CountCarHit(int32_t a, int32_t b, float strength) {
    // The objective hears of the contact before the hit rules apply, so a touch that is no hit can
    // still fail an Observe or Follow objective.
    if (gCurrentObjective && gCurrentObjective->Active()) gCurrentObjective->OnCarContact(a, b, std::fabs(strength));
    if (!gRaceInfo.HitCountMode || a < 0 || b < 0 || a >= kRaceMaxCars || b >= kRaceMaxCars || a == b) return false;
    const int32_t target = gRaceInfo.HitCountTarget;
    if (a != target && b != target) return false;
    const AutoStruct* ca = CarAt(a);
    const AutoStruct* cb = CarAt(b);
    // Both cars must be moving faster than 1, so running into a parked target is no hit.
    if (!ca || !cb || !(std::fabs(ca->body.speed) > 1.0f) || !(std::fabs(cb->body.speed) > 1.0f)) return false;
    // The strength must be above the limit: exactly 0.6 reaches the objective but does not count
    // as a hit.
    if (!(std::fabs(strength) > kHitStrength) || gCarHitCooldown[a][b] > 0.0f) return false;
    // The hit is entered for both cars, whichever struck the other, so the player's row holds it
    // in either order.
    ++gCarHits[a][b];
    ++gCarHits[b][a];
    gCarHitCooldown[a][b] = gCarHitCooldown[b][a] = 1.0f;
    return true;
}

void StepCarHitCooldowns(float dt) {
    // Stops at zero, so a pair that has been quiet for long is simply ready again.
    for (auto& row : gCarHitCooldown)
        for (float& c : row) c = std::max(0.0f, c - dt);
}

void ClearMissionCarState() {
    for (int32_t i = 0; i < kRaceMaxCars; ++i) {
        gCarBeingStopped[i] = gCarStoppedNextTo[i] = 0;
        for (int32_t j = 0; j < kRaceMaxCars; ++j) gCarHits[i][j] = 0, gCarHitCooldown[i][j] = 0.0f;
    }
}
