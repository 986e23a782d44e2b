// The race-wide phases: the start phase with its countdown and the release of the cars, the running
// race, and the finish phase after which the race is over.
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "race/MissionsCasesData.h"
#include "race/RaceRules.h"
#include "race/RaceScriptEvents.h"
#include "race/RaceSetup.h"
#include "race/replay/Replay.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "core/ViewState.h"
#include "sound/SoundSys.h"
#include "world/RaceTrack.h"

namespace {

// The phase clock counts up, and a car's countdown is this value minus the clock, plus any
// offsets.
constexpr float kCountdownSeconds = 4.0f;
constexpr float kQuickReleaseSeconds = 1.0f;
constexpr float kFlyingLead = 4.5f;
constexpr float kOffTrackBack = 120.0f;
constexpr float kOffTrackOut = 240.0f;
constexpr float kFinishPhaseSeconds = 10.0f;
// The most seconds left to run once the result is decided, not a point on the clock.
constexpr float kFinishDecided = 4.0f;
constexpr float kFinishPlayerOut = 8.0f;
constexpr float kSplitScreenFinish = 5.0f;
constexpr float kShortFinish = 4.0f;
constexpr float kFallLimit = 10.0f;
// A FallReference at or below this switches the fall test off.
constexpr float kNoFallReference = -5000.0f;

bool Finished(const AutoStruct& car) { return (car.body.carFlags & kCarFlagFinished) != 0; }
bool Held(const AutoStruct& car) { return (car.body.carFlags & kCarFlagHeldAtStart) != 0; }
// A camera-key flight plays: the start flight towards the player's car, or a script's.
bool CameraFlightRuns() { return gReplayFlightHooks.running && gReplayFlightHooks.running(); }

// keepGear is used for a flying start: the car is already rolling, so its gear stays and SteerMode
// is cleared instead. A standing car is put into gear 1.
void ReleaseCar(AutoStruct& car, bool keepGear) {
    car.body.carFlags &= ~kCarFlagHeldAtStart;
    if (keepGear) {
        gCarRace[CarIndexOf(&car)].SteerMode = 0;
    } else {
        car.body.gear = 1;
    }
}

void ReleaseAll() {
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (Held(gCars[i])) ReleaseCar(gCars[i], false);
}

void SetAllCountdowns(float value) {
    for (int32_t i = 0; i < RaceCarCount(); ++i) gCarRace[i].StartCountdown = value;
}

float FlyingOffset() {
    // A zero top speed (race mode 17 without a minimum speed) gives no run-up and no offset.
    if (gAiDefaultMaxSpeed <= 0.0f) return 0.0f;
    // The result may be negative and then shortens the countdown. A difference of 3000 at a top
    // speed of 30 gives 100 * 0.1 - 6 = 4 seconds.
    return (gAiRunUpDistance - kGridFirstStep) / gAiDefaultMaxSpeed * 0.1f - 6.0f;
}

void UpdateOffTrack() {
    if (!RaceTrackLoaded() || gGameType == 6) return;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        CarRaceProgress& race = gCarRace[i];
        if (!race.IsRacer) continue;
        const TrackPosition& t = gCars[i].trackPosition;
        const float x = t.lateral, a = t.lowerEdge, b = t.upperEdge;
        // Leaving and returning use different limits, so a car near one of them does not flip the
        // flag back and forth. With an upper edge of 500 a car goes off beyond 740 and is back
        // only below 620; in between the flag keeps its value.
        if (race.OffTrack) {
            if (a - kOffTrackBack < x && x < b + kOffTrackBack) race.OffTrack = 0;
        } else if (x > b + kOffTrackOut || x < a - kOffTrackOut) {
            race.OffTrack = 1;
        }
    }
}

// Once per race a flying start delays the countdown so that the rolling field reaches the line as it
// ends.
void AlignFlyingCountdown(float& clock) {
    if (gCountdownAligned || !gRaceInfo.FlyingStart || !RaceTrackLoaded()) return;
    // Set before the checks below, so an attempt that finds no usable speed or player car is not
    // repeated.
    gCountdownAligned = 1;
    const float g = gAiDefaultMaxSpeed;
    if (g <= 0.0f || gPlayerCar < 0 || gPlayerCar >= RaceCarCount()) return;
    const int32_t line = std::clamp(gStartLineIndex, 0, gRaceTrack.count);
    float gap = gRaceTrack.points[line].distance - gCars[gPlayerCar].trackPosition.distance;
    // On a loop, a line that lies behind the car is reached by driving on round the lap.
    if (gTrackIsLoop && gap < 0.0f) gap += gRaceTrack.length;
    const float d = gap * 0.1f / g - kFlyingLead;
    // A negative clock lengthens the countdown. A gap of 3000 at speed 30 takes 10 seconds; less
    // the lead of 4.5, the clock starts at -5.5 and the countdown at 9.5 before other offsets. A
    // shorter approach than the lead leaves the clock alone.
    if (d > 0.0f) clock = -d;
}

// Lets each car go when its own countdown runs out, so the countdowns must be written before this
// call. gRaceStartFlag is set with the first released racer, but the state changes to running only
// when no racer is held any more.
void ReleaseEachCar(float& clock) {
    const bool flying = gRaceInfo.FlyingStart != 0;
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (gCarRace[i].StartCountdown <= 0.0f && Held(gCars[i])) ReleaseCar(gCars[i], flying);
    int32_t racers = 0, released = 0;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        if (!gCarRace[i].IsRacer) continue;
        ++racers;
        if (!Held(gCars[i])) ++released;
    }
    gNumCarsAtStart = racers;
    if (released > 0) gRaceStartFlag = 1;
    // Also true when there are no racers, as both counts are then 0.
    if (released == racers) {
        gRaceState = kRaceRunning;
        clock = 0.0f;
    }
}

// Writes every car's StartCountdown from the shared clock, then releases the cars in the way the
// game type asks for: all together after 1 or 4 seconds, or one by one through ReleaseEachCar.
void RunStartPhase(float dt) {
    float& l = gCountdownStartTime;
    // A flyover stops the clock, yet the countdowns below are still written on each step.
    if (!gFlyoverActive) {
        AlignFlyingCountdown(l);
        l += dt;
    }
    const RaceInfo& r = gRaceInfo;
    const int32_t mode = gGameType;
    switch (mode) {
    case 2:
    case 10:
        // A fixed -1 is below the 4 seconds UpdateRaceState tests for, so gRacePhase stays 0
        // during this start.
        SetAllCountdowns(-1.0f);
        gLapFinishActive = mode == 10 ? 1 : 0;
        if (l > kQuickReleaseSeconds) {
            ReleaseAll();
            gRaceState = kRaceRunning;
            gRaceStartFlag = 1;
            l = 0.0f;
        }
        return;
    case 6:
        gLapFinishActive = 0;
        SetAllCountdowns(-1.0f);
        if (l > kQuickReleaseSeconds) {
            ReleaseAll();
            gRaceState = kRaceFreeDrive;
            gRaceStartFlag = 1;
            l = 0.0f;
        }
        return;
    case 17:
        gLapFinishActive = 0;
        // Type 17 takes the run-up offset whether or not FlyingStart is set.
        SetAllCountdowns(kCountdownSeconds - l + FlyingOffset());
        ReleaseEachCar(l);
        return;
    default: break;
    }
    // These types, and values outside 1 to 18, start all cars at once. Types 1, 5, 7 to 9, 13 to
    // 16 and 18 go on to the staggered or flying start below.
    if (mode == 3 || mode == 4 || mode == 11 || mode == 12 || mode < 1 || mode > 18) {
        SetAllCountdowns(kCountdownSeconds - l);
        if (l > kCountdownSeconds) {
            gLapFinishActive = 0;
            ReleaseAll();
            gRaceState = kRaceRunning;
            gRaceStartFlag = 1;
            l = 0.0f;
        }
        return;
    }
    gLapFinishActive = 1;
    const float offset = r.FlyingStart ? FlyingOffset() : 0.0f;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        float countdown = kCountdownSeconds - l;
        if (r.StaggeredStart) {
            const float interval = r.StaggerInterval;
            const int32_t threshold = r.HeadStartPosition;
            const int32_t grid = r.Grid[i].GridPosition;
            // Without a head-start position each place waits one interval more: an interval of 2
            // gives grid place 3 a countdown of 2 * 2 + 4 = 8 at clock 0. Otherwise there are two
            // groups: with HeadStartPosition 3 and interval 5, places 1 and 2 start from 4 and the
            // rest from 9.
            if (interval > 0.0f && threshold == 0)
                countdown = static_cast<float>(grid - 1) * interval + kCountdownSeconds - l;
            else
                countdown = grid < threshold ? kCountdownSeconds - l : interval + kCountdownSeconds - l;
        }
        gCarRace[i].StartCountdown = countdown + offset;
    }
    ReleaseEachCar(l);
}

// A drive through the career's town ends at a change point, or when the town's script started a case
// that waits for the drive to end.
bool CareerChangePointReached() {
    if (!gRaceInfo.CareerRace || !gCareer) return false;
    // A set start flag is not enough; a case must be selected too, and 0 is a valid index.
    return gCareer->changePointValue > 0 || (gCareer->startFlag && gCareer->selectedCase >= 0);
}

// Moves to the finish phase when every car is done or, outside split screen, as soon as the player
// finishes.
void RunRunningPhase() {
    const int32_t n = RaceCarCount();
    int32_t done = 0;
    // Cars that are not racers count as done, so one that CountCarsInRace has struck out cannot
    // hold up the end.
    for (int32_t i = 0; i < n; ++i)
        if (Finished(gCars[i]) || !gCarRace[i].IsRacer) ++done;
    bool enter = false;
    if (gRaceInfo.SplitScreen) {
        enter = done == n;
    } else {
        const bool playerFinished = gPlayerCar >= 0 && gPlayerCar < n && Finished(gCars[gPlayerCar]);
        enter = playerFinished || done == n;
    }
    if (enter) {
        gRaceState = kRaceFinishPhase;
        // The finish phase uses the same clock as the start phase and needs it to begin at 0.
        gCountdownStartTime = 0.0f;
        return;
    }
    // A change point of the career's town ends the drive there.
    if (CareerChangePointReached() && gPlayerCar >= 0 && gPlayerCar < n) {
        gRaceState = kRaceFinishPhase;
        gCountdownStartTime = 0.0f;
        // The player has not finished by itself here, so the flag is set by hand; RunFinishPhase
        // and CountCarsInRace both read it.
        gCars[gPlayerCar].body.carFlags |= kCarFlagFinished;
    }
}

// Returns true once the phase has lasted long enough. The limits are tried in order: a
// non-negative gEngineExitTime, then 5 seconds for split screen, then 4 for types without special
// handling, and at most about 10 for the others.
bool RunFinishPhase(float dt) {
    float& t = gCountdownStartTime;
    t += dt;
    if (gEngineExitTime >= 0.0f) return t > gEngineExitTime;
    if (gRaceInfo.SplitScreen) return t > kSplitScreenFinish;
    const int32_t mode = gGameType;
    if (mode != 1 && mode != 3 && mode != 4 && mode != 7 && mode != 8 && mode != 9 && mode != 17) return t > kShortFinish;

    const int32_t n = RaceCarCount();
    gNumCarsAtStart = 0;
    bool allFinished = true;
    for (int32_t i = 0; i < n; ++i) {
        if (!gCarRace[i].IsRacer) continue;
        ++gNumCarsAtStart;
        CarControls& c = gCars[i].controls;
        // Cleared on every step of the phase for each racer, the player included, rather than once
        // on entry.
        c.buttons = 0;
        c.steering = c.throttle = c.brake = 0.0f;
        allFinished = allFinished && Finished(gCars[i]);
    }
    float h = kFinishDecided;
    bool playerOut = false, playerFailed = false;
    if (gPlayerCar >= 0 && gPlayerCar < n) {
        AutoStruct& player = gCars[gPlayerCar];
        CarRaceProgress& race = gCarRace[gPlayerCar];
        playerOut = race.OutOfRace != 0;
        playerFailed = (player.body.carFlags & kCarFlagOutOfRace) != 0;
        if (mode == 3 && gRaceInfo.WaypointRouteKind == 2 && playerOut) h = kFinishPlayerOut;
        if (mode == 17) {
            if (playerOut) h = kFinishPlayerOut;
            // With a FallReference of 50 the player counts as fallen below a height of 40, and is
            // then put out of the race and given the longer remaining time.
            if (race.FallReference > kNoFallReference && player.body.worldPosition.y < race.FallReference - kFallLimit) {
                h = kFinishPlayerOut;
                SetCarOut(&player, kWreckTargetRun, 2.0f);
            }
        }
    }
    // Moves the clock forward but never back, so at most h seconds remain: h = 4 lifts it to 6, h
    // = 8 to 2. Repeating this on later steps changes nothing, because the clock is already past
    // that mark.
    if (allFinished || playerOut || playerFailed) t = std::max(t, kFinishPhaseSeconds - h);
    return t > kFinishPhaseSeconds;
}

}  // namespace

void (*gAiRubberBandHook)() = nullptr;

// Advances the race by one step and returns true when it is over. Free drive returns before the
// phase switch, so ending at a change point does not set gRaceFinished here.
bool UpdateRaceState() {
    const float dt = gFrameTime;
    // A flyover holds gRaceTime still, while gRaceStartTime below runs on regardless.
    if (!gFlyoverActive) gRaceTime += dt;
    UpdateOffTrack();
    gRaceStartTime += dt;
    if (gRaceState == kRaceFreeDrive) {
        PublishCarRaceValues();
        // A free drive through the career's town ends at a change point.
        return CareerChangePointReached();
    }

    // The opponents' pace is set before the phase runs, so that a car the phase releases starts with it.
    if (gAiRubberBandHook) gAiRubberBandHook();
    bool over = false;
    switch (gRaceState) {
    case kRaceStartPhase: RunStartPhase(dt); break;
    case kRaceRunning: RunRunningPhase(); break;
    case kRaceFinishPhase: over = RunFinishPhase(dt); break;
    default: break;
    }

    // Worked out afresh after the phase has run, so it follows a state change in the same step.
    // While a flyover holds the clock at 0, an unshifted countdown is exactly 4 and gives 1; as
    // soon as the clock moves it drops back to 0. Flying or staggered starts can stay at 1 longer.
    gRacePhase = 0;
    if (gRaceState == kRaceStartPhase && gPlayerCar >= 0 && gPlayerCar < RaceCarCount() &&
        gCarRace[gPlayerCar].StartCountdown >= kCountdownSeconds)
        gRacePhase = 1;
    else if (gRaceState == kRaceFinishPhase)
        gRacePhase = 2;
    // The start flight (or a script's flight before the countdown) may be skipped while it plays; in its
    // last second it hands over to the race view, so no overlay then.
    const float stunt = LevelScriptStuntCameraTimer();
    gStartCameraSkippable =
        gRacePhase == 1 && !gRaceInfo.Mission && CameraFlightRuns() && (stunt < 0.0f || stunt > 1.0f) ? 1 : 0;
    if (over) gRaceFinished = 1;
    // Comes after the phase so that the published values include this step's releases and
    // countdowns.
    PublishCarRaceValues();
    return over;
}

void CountCarsInRace() {
    gNumCarsAtStart = 0;
    const int32_t n = RaceCarCount();
    // A car that has just finished keeps the best place no earlier finisher holds, in finishing order:
    // the place of the last ranking is a step old, so a car that passed another on the line would
    // otherwise finish behind the car it beat.
    bool taken[kRaceMaxCars + 1] = {};
    int32_t fresh[kRaceMaxCars];
    int32_t freshCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const CarRaceProgress& race = gCarRace[i];
        // Fixed places are reserved before any are handed out. With 1 and 3 taken, two new
        // finishers get 2 and 4.
        if (race.PositionFixed && race.Position >= 1 && race.Position <= kRaceMaxCars) taken[race.Position] = true;
        else if (Finished(gCars[i]) && race.IsRacer && !race.OutOfRace) fresh[freshCount++] = i;
    }
    // More progress means further past the line, hence the better place; equal progress keeps car
    // order.
    std::stable_sort(fresh, fresh + freshCount, [](int32_t a, int32_t b) { return gCarRace[a].Progress > gCarRace[b].Progress; });
    int32_t next = 1;
    for (int32_t k = 0; k < freshCount; ++k) {
        while (next <= kRaceMaxCars && taken[next]) ++next;
        if (next > kRaceMaxCars) break;
        gCarRace[fresh[k]].Position = next;
        taken[next] = true;
    }
    for (int32_t i = 0; i < n; ++i) {
        CarRaceProgress& race = gCarRace[i];
        // Must precede the count below, so that a car going out now is no longer included. Only
        // type 7 fixes its place for being out.
        if (race.OutOfRace) {
            race.IsRacer = 0;
            if (gGameType == 7) race.PositionFixed = 1;
        }
        // Set only after the places are given out, so the next call treats these cars as earlier
        // finishers.
        if (Finished(gCars[i])) race.PositionFixed = 1;
        if (race.IsRacer) ++gNumCarsAtStart;
    }
}

// Passes the player's role to the next car, wrapping from the last to the first, and leaves the
// old car to the computer. Player index, view car and camera must all follow gPlayerCar.
void SwitchToNextCar() {
    const int32_t n = RaceCarCount();
    if (n <= 0 || gPlayerCar < 0 || gPlayerCar >= n) return;
    AutoStruct& old = gCars[gPlayerCar];
    // Read before gPlayerCar changes, so it is the damage of the car being left.
    gSwitchedDamage = gCarRace[gPlayerCar].Damage;
    old.body.carFlags |= kCarFlagAiDriven;
    // Kept aside because the next line overwrites it. With a single car the old and the new one
    // are the same, and it simply gets its controller back.
    const int32_t controller = gRaceInfo.Controller[gPlayerCar];
    gRaceInfo.Controller[gPlayerCar] = kControllerComputer;

    gPlayerCar = gPlayerCar + 1 < n ? gPlayerCar + 1 : 0;
    gRaceInfo.PlayerIndex = gPlayerCar;
    gViewCar = gPlayerCar;
    gCameraRecords[0].followedCar = gPlayerCar;

    AutoStruct& next = gCars[gPlayerCar];
    gRaceInfo.Controller[gPlayerCar] = controller;
    next.body.carFlags &= ~kCarFlagAiDriven;
    gCarRace[gPlayerCar].DamageGoalCar = 0;
    gSoundSnap = 1;
    gCameraRecords[0].cutFlag = 1;
    gCarSwitched = 1;
}
