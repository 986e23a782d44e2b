/*
 * Connects the cars' physics state with the scoring code and serves the places of a career race.
 * UpdateCarScoring and ScoreCarPenalties gather a car's motion, contacts and track position into
 * plain inputs and pass them on with its gCarScoring entry, which carries state from step to step.
 * Contacts between two cars arrive through a hook instead. UpdateCaseLocations works on the
 * player's car alone and starts a place's action when the car stops near it.
 */
#include "race/RaceRules.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "physics/PhysicsWorld.h"
#include "cars/CarContacts.h"
#include "race/CarRace.h"
#include "race/DrivingStats.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceScriptEvents.h"
#include "race/DrivingConduct.h"
#include "race/RaceSetup.h"
#include "race/RoutePoints.h"
#include "race/ScoreEvents.h"
#include "world/RaceTrack.h"

namespace {

// Wheels 0 and 2 are one side of the car, 1 and 3 the other.
int32_t AirborneSides(const AutoStruct& car) {
    // A side counts only when both its wheels are off the ground, so the result is 0, 1 or 2. With
    // only wheels 1 and 3 down the bits are 0xA: the first mask finds nothing, and the result is
    // 1.
    const int32_t ground = car.body.carFlags & kWheelsOnGroundAll;
    return ((ground & 0x5) == 0 ? 1 : 0) + ((ground & 0xA) == 0 ? 1 : 0);
}

// An index of -1 means the body belongs to no race car, and the other fields then keep their
// defaults. The track fields are filled only with a track loaded.
FacingCar FacingOf(CarPhysic* body) {
    FacingCar f;
    AutoStruct* car = body ? body->owner : nullptr;
    f.index = car ? CarIndexOf(car) : -1;
    if (f.index < 0 || f.index >= kRaceMaxCars) {
        f.index = -1;
        return f;
    }
    f.scoring = &gCarScoring[f.index];
    f.position = body->position;
    f.forward = Mat3Row(body->rotation, 2);
    f.speed = body->speed;
    if (RaceTrackLoaded()) {
        f.trackSide = Mat3Column(car->trackPosition.orientation, 0);
        f.trackDirection = Mat3Column(car->trackPosition.orientation, 2);
        f.lateral = car->trackPosition.lateral;
    }
    return f;
}

// Every contact between two cars reaches their push and ram records.
[[maybe_unused]] const bool kContactScoreSet = [] {
    gCarContactScore = [](CarPhysic* a, CarPhysic* b, float strength, Vec3 pushA, Vec3 pushB) {
        if (!a || !b) return;
        TestCarFacing(FacingOf(a), FacingOf(b), pushA, pushB, strength * kConductStrengthScale);
    };
    return true;
}();

}  // namespace

// Call it once per car and step: it replaces the stored velocity, and a second call would measure
// the acceleration against the same step.
ScoreSample GatherScoreSample(AutoStruct& car, CarScoring& s, float dt) {
    const CarRaceProgress* race = CarRaceOf(&car);
    const CarPhysic& b = car.body;
    ScoreSample in;
    in.dt = dt;
    in.now = gRaceTime;
    if (race) {
        in.position = race->Position;
        in.previousPosition = race->PreviousPosition;
        in.ghostTime = race->GhostTime;
        in.damage = race->Damage;
    }
    in.carContactTime = b.drive.sinceBodyContact;
    in.worldContactTime = b.drive.sinceWorldContact;
    in.velocity = b.linearVelocity;
    in.side = Mat3Row(b.rotation, 0);
    in.up = Mat3Row(b.rotation, 1);
    in.forward = Mat3Row(b.rotation, 2);
    // The change of velocity over the step, seen along the car's side axis: 0.2 m/s in 0.02 s
    // gives 10 m/s². The first sample has nothing to compare with, and a dt of 0 would divide by
    // zero.
    if (s.havePreviousVelocity && dt > 0.0f) in.lateralAcceleration = Dot((in.velocity - s.previousVelocity) * (1.0f / dt), in.side);
    s.previousVelocity = in.velocity;
    s.havePreviousVelocity = 1;
    in.grip = CarGripFactor(car);
    in.gravity = gPhysicsGravity;
    in.haveTrack = RaceTrackLoaded();
    if (in.haveTrack) {
        in.trackDirection = Mat3Column(car.trackPosition.orientation, 2);
        in.trackPoint = car.trackPosition.position;
        in.trackLateral = car.trackPosition.lateral;
    }
    in.position3 = b.worldPosition;
    in.stopped = b.speed <= 2.5f;
    // A stopped car lifts no side: one lying on its roof would otherwise start and spoil a jump every step.
    in.airborneSides = in.stopped ? 0 : AirborneSides(car);
    return in;
}

// On a loaded track nothing is scored before the first lap begins. AI-driven cars get their top
// speed noted and then leave, so only the others reach ScoreCarStep.
void UpdateCarScoring(AutoStruct* car) {
    const int32_t index = CarIndexOf(car);
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || index < 0 || index >= kRaceMaxCars || !gScoringActive) return;
    if (RaceTrackLoaded() && race->Lap == 0) return;
    race->TopSpeed = std::max(race->TopSpeed, car->body.speed);
    if (car->body.carFlags & kCarFlagAiDriven) return;
    CarScoring& s = gCarScoring[index];
    const ScoreSample in = GatherScoreSample(*car, s, gFrameTime);
    ScoreTarget t;
    t.carIndex = index;
    t.grid = &gRaceInfo.Grid[index];
    ScoreCarStep(s, in, t);
}

// Unlike UpdateCarScoring, this also runs for AI-driven cars and while scoring is off; the state
// of gScoringActive is passed on in the input, and ticker is set only for cars not driven by the
// AI.
void ScoreCarPenalties(AutoStruct* car) {
    const int32_t index = CarIndexOf(car);
    if (index < 0 || index >= kRaceMaxCars) return;
    CarScoring& s = gCarScoring[index];
    PenaltyInput in;
    in.dt = gFrameTime;
    in.scoring = gScoringActive != 0;
    in.worldContactsCount = gNoWorldContactScore == 0;
    in.testCentre = gTestCentre != 0;
    in.racers = std::min<int32_t>(gRaceInfo.NumCars, kRaceMaxCars);
    in.self = index;
    in.haveTrack = RaceTrackLoaded();
    if (in.haveTrack) {
        in.lateral = car->trackPosition.lateral;
        in.lowerEdge = car->trackPosition.lowerEdge;
        in.upperEdge = car->trackPosition.upperEdge;
        in.pointIndex = car->trackPosition.pointIndex;
        in.lapDistance = car->trackPosition.distance;
    }
    in.odometer = car->drivenDistance;  // metres
    in.grip = CarGripFactor(*car);
    in.gravity = gPhysicsGravity;
    ScoreTarget t;
    t.carIndex = index;
    t.grid = &gRaceInfo.Grid[index];
    t.ticker = !(car->body.carFlags & kCarFlagAiDriven);
    ScorePenalties(s, car->body.drive, in, t);
}

// Each place serves a stop once. The triggered mark blocks it until the player is 50 units away or
// the place no longer takes part. displayScale fades in over a second while the player is far off,
// and out once the place is served or drops out.
void UpdateCaseLocations() {
    MissionsCasesData* career = gCareer;
    if (!gRaceInfo.CareerRace || !career || career->locations.empty()) return;
    if (gPlayerCar < 0 || gPlayerCar >= gNumCars || gPlayerCar >= kMaxCars) return;
    AutoStruct& car = gCars[gPlayerCar];
    uint8_t& stopHint = gCarRace[gPlayerCar].StopHint;
    // Cleared before the early return below, so the hint lasts only for steps in which a place
    // asks for a stop.
    stopHint = 0;
    const Vec3 player = car.body.worldPosition;
    // A car whose motion has blown up to infinity or NaN stands nowhere: it is near no place (a NaN
    // distance would pass every test below and serve them all at once).
    if (!std::isfinite(player.x) || !std::isfinite(player.y) || !std::isfinite(player.z) || !std::isfinite(car.body.speed))
        return;
    const float dt = gFrameTime;
    constexpr float kServeDistance = 50.0f;  // file units
    constexpr float kServeSpeed = 1.0f;      // m/s
    for (size_t i = 0; i < career->locations.size(); ++i) {
        StartLocationEntry& e = career->locations[i];
        Vec3 at;
        if (!CaseLocationPosition(e, at)) {
            e.displayScale = 0.0f;
            continue;
        }
        // A selected location excludes all others. Without one, the places released and not yet
        // collected take part.
        const bool takesPart = career->selectedLocation >= 0 ? static_cast<int32_t>(i) == career->selectedLocation
                                                              : e.released != 0 && e.collected == 0;
        if (!takesPart) {
            e.triggered = 0;
            e.displayScale = std::max(0.0f, e.displayScale - dt);
            continue;
        }
        if (Length(at - player) >= kServeDistance) {
            e.triggered = 0;
            e.displayScale = std::min(1.0f, e.displayScale + dt);
            continue;
        }
        if (e.triggered) {
            e.displayScale = std::max(0.0f, e.displayScale - dt);
            continue;
        }
        if (std::fabs(car.body.speed) > kServeSpeed) {
            stopHint = 1;  // the place serves a car that stops there
            continue;
        }
        // Set before the action, so a car that stays put does not start it again in the next step.
        e.triggered = 1;
        switch (e.kind) {
            case 0:
                CallScriptOnLocation(&car, e.locationRow);
                RepairCar(&car);
                break;
            case 1:
                CallScriptOnChangePoint(&car, e.locationRow);
                career->changePointValue = std::max(e.value, 1);
                break;
            case 2: {
                ProfileData* profile = gStatsProfile;
                // Collectables are numbered from 1, the profile's flags from 0.
                if (e.collectable >= 1 && e.collectable <= kProfileCollectables && profile)
                    profile->collectables[e.collectable - 1] = 1;
                e.collected = 1;
                // Counted after the flag is set, so the find just made is included and the last
                // one releases the items.
                const int32_t found = CountCollectedFlags();
                if (found == kProfileCollectables) career->ReleaseUnlockedItems(kReleaseAllCollectables);
                CallScriptOnCollectable(&car, e.collectable, found);
                break;
            }
            default: continue;
        }
        PlayWaypointSampleAt(at);
    }
}

int32_t CountCollectedFlags() {
    const ProfileData* profile = gStatsProfile;
    if (!profile) return 0;
    int32_t found = 0;
    for (int32_t flag : profile->collectables) found += flag != 0 ? 1 : 0;
    return found;
}
