// Mission objectives: one objective at a time is current (gCurrentObjective). The level script builds
// one with RaceInfos:SetObjective, the mission goals activate and update it every step and report its
// state changes to the script; the HUD and the race drawing read it through the query operations.
//
// Distances are between the cars' positions in engine units (a tenth of the world's file units),
// rounded to whole units before they are compared. Timers are in seconds.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "core/RaceInfo.h"
#include "race/RaceScriptEvents.h"

// Objective types (also the index of RaceInfo::ObjectiveCount).
constexpr int32_t kObjStop = 16;
constexpr int32_t kObjDestroy = 17;
constexpr int32_t kObjObserve = 18;
constexpr int32_t kObjFollow = 19;
constexpr int32_t kObjContact = 20;
constexpr int32_t kObjHitCount = 21;
constexpr int32_t kObjWaypoint = 22;
constexpr int32_t kObjEscape = 23;
constexpr int32_t kObjMarker = -1;

// Objective states.
constexpr int32_t kObjNew = 0;
constexpr int32_t kObjActive = 1;
constexpr int32_t kObjSucceeded = 2;
constexpr int32_t kObjFailed = 3;
constexpr int32_t kObjRaceFinished = 4;  // the player finished the race while it was active

// Caption ids of the running timer bar (rows of the language table).
constexpr int32_t kTextWaypointStop = 582;
constexpr int32_t kTextContact = 584;
constexpr int32_t kTextTooClose = 589;
constexpr int32_t kTextTooFar = 590;
constexpr int32_t kTextEscape = 595;

class BaseMissObjective {
public:
    virtual ~BaseMissObjective() { RemoveObjectiveMarker(); }
    // Sets the state and shows the distance bar between the player and the target.
    virtual void Activate();
    virtual void Update(float dt) { (void)dt; }
    virtual void Fail() {
        RemoveObjectiveMarker();
        State = kObjFailed;
    }
    virtual void Succeed() {
        RemoveObjectiveMarker();
        State = kObjSucceeded;
    }
    // The distance bar's near and far marks and its mode (1 a chase); false shows none.
    virtual bool MarkerRange(float& nearMark, float& farMark, uint8_t& mode) const {
        nearMark = farMark = 0.0f, mode = 0;
        return true;
    }
    // Hides the distance bar when this objective shows one.
    void RemoveObjectiveMarker();
    virtual int32_t GetType() const = 0;
    virtual bool IsSucceeded() const { return true; }
    // The running bar: elapsed time, its limit and the caption's text id.
    virtual bool GetTimer(float& elapsed, float& limit, int32_t& textId) const;
    virtual bool GetTargetCar(int32_t& car, int32_t& valid) const;
    // The target car's position in file units; valid is 1 (the marker model drawn above it).
    virtual bool GetTargetPos(Vec3& position, int32_t& valid);
    virtual bool GetContactInfo(int32_t& car, float& tolerance) const;
    virtual bool GetWaypointPos(Vec3& position) const;
    virtual bool GetNextWaypointPos(Vec3& position) const;
    // A contact between cars a and b (the car-car contact handler).
    virtual void OnCarContact(int32_t a, int32_t b, float strength) { (void)a, (void)b, (void)strength; }

    uint8_t Started = 0;
    uint8_t Counts = 0;
    int32_t State = kObjNew;
    int32_t ReportedState = kObjNew;
    int32_t Reason = 0;
    int32_t Points = 1;
    int32_t Target = -1;  // target car; -1 none (Waypoint)
    uint8_t MarkerShown = 0;

    bool Active() const { return State == kObjActive; }

protected:
    bool TargetValid() const;
};

// The rounded distance in engine units between the player's car and car `other`.
int32_t ObjectiveDistance(int32_t other);

class MissObj_Stop : public BaseMissObjective {
public:
    MissObj_Stop(int32_t target, float maxDistance, float timeTooFar, float stopTime, float targetDriverTime = 0.0f);
    ~MissObj_Stop() override;
    void Update(float dt) override;
    void Fail() override;
    void Succeed() override;
    int32_t GetType() const override { return kObjStop; }
    bool IsSucceeded() const override { return State == kObjSucceeded; }
    bool GetTimer(float& elapsed, float& limit, int32_t& textId) const override;
    bool MarkerRange(float& n, float& f, uint8_t& mode) const override { return n = 0, f = MaxDistance, mode = 0, true; }

    float MaxDistance, TimeTooFar, StopTime;
    float TooFarTimer = 0, StopTimer = 0;
};

class MissObj_Destroy : public BaseMissObjective {
public:
    MissObj_Destroy(int32_t target, float maxDistance, float timeTooFar);
    ~MissObj_Destroy() override;
    void Update(float dt) override;
    void Fail() override;
    int32_t GetType() const override { return kObjDestroy; }
    bool IsSucceeded() const override { return State == kObjSucceeded; }
    bool GetTimer(float& elapsed, float& limit, int32_t& textId) const override;

    bool MarkerRange(float& n, float& f, uint8_t& mode) const override { return n = 0, f = MaxDistance, mode = 0, true; }

    float MaxDistance, TimeTooFar;
    float Timer = 0;
};

// Observe (stay near without being seen) and Follow.
class MissObj_Observe : public BaseMissObjective {
public:
    MissObj_Observe(bool observe, int32_t target, float minDistance, float timeTooClose, float maxDistance,
                    float timeTooFar, bool closeMarker);
    void Update(float dt) override;
    void Fail() override;
    int32_t GetType() const override { return ObserveFlag ? kObjObserve : kObjFollow; }
    bool IsSucceeded() const override { return State != kObjFailed; }
    bool GetTimer(float& elapsed, float& limit, int32_t& textId) const override;
    void OnCarContact(int32_t a, int32_t b, float strength) override;
    // With the close marker the bar warns of coming too close: a chase bar up to the minimum.
    bool MarkerRange(float& n, float& f, uint8_t& mode) const override {
        n = CloseMarker ? 0.0f : MinDistance, f = CloseMarker ? MinDistance : MaxDistance, mode = CloseMarker;
        return true;
    }

    float MinDistance, MaxDistance, TimeTooClose, TimeTooFar;
    float Timer = 0;
    uint8_t ObserveFlag, CloseMarker;
};

class MissObj_Contact : public BaseMissObjective {
public:
    MissObj_Contact(int32_t target, float requiredTime, float tolerance);
    void Update(float dt) override;
    int32_t GetType() const override { return kObjContact; }
    bool IsSucceeded() const override { return State == kObjSucceeded; }
    bool GetTimer(float& elapsed, float& limit, int32_t& textId) const override;
    bool GetContactInfo(int32_t& car, float& tolerance) const override;

    float RequiredTime, ContactTime = 0, Tolerance;
};

class MissObj_HitCount : public BaseMissObjective {
public:
    MissObj_HitCount(int32_t target, int32_t requiredHits);
    ~MissObj_HitCount() override;
    void Update(float dt) override;
    int32_t GetType() const override { return kObjHitCount; }
    bool IsSucceeded() const override { return State == kObjSucceeded; }

    int32_t RequiredHits, HitsSeen = 0;
};

class MissObj_WayPoint : public BaseMissObjective {
public:
    // points: the route in file units; stopTime per point; timeLimit overall (0 none).
    MissObj_WayPoint(int32_t route, float timeLimit, float stopTime, int32_t startIndex, int32_t countLimit);
    ~MissObj_WayPoint() override;
    void Activate() override;
    void Update(float dt) override;
    int32_t GetType() const override { return kObjWaypoint; }
    bool IsSucceeded() const override { return State == kObjSucceeded; }
    bool GetTimer(float& elapsed, float& limit, int32_t& textId) const override;
    bool GetWaypointPos(Vec3& position) const override;
    bool GetNextWaypointPos(Vec3& position) const override;
    bool MarkerRange(float&, float&, uint8_t&) const override { return false; }

    int32_t Route, Index = 0;
    int32_t FirstIndex = 0;  // the route point the objective started from
    float Countdown, StopTime, TimeLimit, Elapsed = 0;
    float ClockStart = -1.0f;
    uint8_t AtPoint = 0, TooFast = 0;

private:
    int32_t Selection_ = 0;  // which selection of the expanded route is this objective's
};

class MissObj_Escape : public BaseMissObjective {
public:
    MissObj_Escape(int32_t target, float escapeDistance, float escapeTime, float catchDistance, float catchTime);
    void Update(float dt) override;
    void Fail() override;
    void Succeed() override;
    int32_t GetType() const override { return kObjEscape; }
    bool IsSucceeded() const override { return State == kObjSucceeded; }
    bool GetTimer(float& elapsed, float& limit, int32_t& textId) const override;
    bool MarkerRange(float& n, float& f, uint8_t& mode) const override {
        return n = EscapeDistance, f = CatchDistance > 0.0f ? CatchDistance : 0.0f, mode = 1, true;
    }
    // The pursuer is no car to head for: neither the marker above it nor the driving hint.
    bool GetTargetCar(int32_t&, int32_t&) const override { return false; }
    bool GetTargetPos(Vec3&, int32_t&) override { return false; }

    float EscapeDistance, EscapeTime, Timer = 0, CatchDistance, CatchTime, Grace = 5.0f;
};

class MissObj_Marker : public BaseMissObjective {
public:
    explicit MissObj_Marker(int32_t target);
    int32_t GetType() const override { return kObjMarker; }
};

extern BaseMissObjective* gCurrentObjective;

// Makes the objective current (null: none); the old one is finished and deleted.
void SetCurrentObjective(BaseMissObjective* objective, bool counts);
// Updates the current objective; one that the script replaces meanwhile is deleted afterwards.
void UpdateCurrentObjective(float dt);
// Decides the current objective when it counts and is undecided; a success adds its points to the
// objective counter of its type. Sends no script event.
void FinishCurrentObjective();
// Finishes and deletes the current objective (a world unload or reload).
void ClearCurrentObjective();

// Per car: a Stop objective is stopping it; the player stands next to it (its road driver reacts).
extern uint8_t gCarBeingStopped[kRaceMaxCars];
extern uint8_t gCarStoppedNextTo[kRaceMaxCars];
// What a Stop objective tells its target at creation: who stops it and how long its driver stands
// still once spun round (seconds).
extern int32_t gCarStoppingCar[kRaceMaxCars];
extern float gCarStopDriverTime[kRaceMaxCars];
// gCarHits[a][b]: the hits car a has made on car b while a HitCount objective runs.
extern int32_t gCarHits[kRaceMaxCars][kRaceMaxCars];
// The contact strength above which a car-car contact counts as a hit.
constexpr float kHitStrength = 0.6f;
// A car-car contact (set as the physics' car-contact hook): the Observe objective's touch and the hit
// count, with a cool-down of a second per pair.
// True when the contact counted as a hit.
bool CountCarHit(int32_t a, int32_t b, float strength);
// The weakest car-car contact the mission objective and the hit count take; a weaker one is a brush.
constexpr float kObjectiveContact = 0.6f;
// The race's side of every car-car contact: the hit-by-player mark for any touch, the objective and the hit
// counts for a touch of kObjectiveContact or more; true when the hit counted.
bool OnRaceCarContact(int32_t a, int32_t b, float strength);
void StepCarHitCooldowns(float dt);
// A new race: no car is being stopped, no hit counted.
void ClearMissionCarState();
