#include "race/RaceSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "cars/CarReset.h"
#include "cars/CarSetup.h"
#include "cars/CarStep.h"
#include "cars/Drivetrain.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/Random.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/RaceMessageSink.h"
#include "race/CarRace.h"
#include "race/Damage.h"
#include "race/MissionsCasesData.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/ScoreEvents.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/ResetPoints.h"
#include "race/RaceScriptEvents.h"
#include "render/Camera.h"
#include "sound/RaceSoundBank.h"
#include "sound/SoundSys.h"
#include "core/ViewState.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"
#include "world/roads/Waypoints.h"

using RaceSink::ResetPlayerHudState;

uint8_t* gRewindBuffer = nullptr;
int32_t gRewindBufferSize = 0;

float gAiDefaultMaxSpeed = kAiDefaultMaxSpeed;
float gAiRunUpDistance = kAiDefaultMaxSpeed * 70.0f;
float gAiPerformance[2] = {1.0f, 1.0f};
constexpr float kNoRaceSpeedLimit = 1000.0f;  // m/s: no limit
int32_t gStartLineIndex = -1;
int32_t gFinishLineIndex = -1;
uint8_t gTestCentre = 0;
uint8_t gTestCentreMode17 = 0;
uint8_t gDriftGoalShown = 0;
uint8_t& gCheckpointRace = gRaceDebugFlags[1];
uint8_t gLapsInHud = 0;
uint8_t gTimeFromZero = 0;
uint8_t gScoringActive = 0;
uint8_t gNoWorldContactScore = 0;
uint8_t gHeadStartActive = 0;

namespace {

constexpr float kMphFactor = 0.6214268f;
constexpr float kKmhToMs = 0.2777778f;
constexpr float kMinOpponentPerformance = 40.0f;
constexpr float kGridMinSpacing = 4.0f;
constexpr float kGridExtraSpacing = 40.0f;
constexpr float kGridLateralMin = 25.0f;
constexpr float kFinishLineBack = 1500.0f;
constexpr float kGhostSeconds = 1.99f;
constexpr float kContactTimerStart = 10.0f;
constexpr int32_t kTrackRecordColumn = 17;

// Track-line pose at a distance along the track: position, basis (columns side, up, forward) and the
// lateral road edges there. A loop wraps the distance, an open line clamps it.
struct TrackPose {
    Vec3 position{};
    Mat3 basis = Mat3Identity();
    float left = 0.0f;   // negative
    float right = 0.0f;
    int32_t point = 0;
    float distance = 0.0f;
};

float WrapDistance(float d) {
    const float length = gRaceTrack.length;
    if (length <= 0.0f) return 0.0f;
    if (gTrackIsLoop) {
        d = std::fmod(d, length);
        if (d < 0.0f) d += length;
        return d;
    }
    return std::clamp(d, 0.0f, length);
}

// The first point whose distance is at least d (the end point N when none before it).
int32_t FirstPointAtLeast(float d) {
    const int32_t n = gRaceTrack.count;
    for (int32_t i = 0; i < n; ++i)
        if (gRaceTrack.points[i].distance >= d) return i;
    return n;
}

TrackPose PoseAtDistance(float d) {
    TrackPose pose;
    if (!RaceTrackLoaded()) return pose;
    d = WrapDistance(d);
    const int32_t n = gRaceTrack.count;
    int32_t e = std::clamp(FirstPointAtLeast(d) - 1, 0, n - 1);
    const TrackPoint& p0 = gRaceTrack.points[e];
    const TrackPoint& p1 = gRaceTrack.points[e + 1];
    const float span = p1.distance - p0.distance;
    const float t = span > 0.0f ? std::clamp((d - p0.distance) / span, 0.0f, 1.0f) : 0.0f;
    pose.position = p0.position * (1.0f - t) + p1.position * t;
    const TrackPoint& near = t < 0.5f ? p0 : p1;
    pose.basis = near.orientation;
    pose.left = static_cast<float>(near.lowerEdge) * 0.1f;
    pose.right = static_cast<float>(near.upperEdge) * 0.1f;
    pose.point = e;
    pose.distance = d;
    return pose;
}


void ClearRaceFlags() {
    gLeaderFinished = 0;
    gPlayerWon = 0;
    gPlayerOut = 0;
    gCountdownAligned = 0;
    gCarSwitched = 0;
    gSwitchedDamage = 0.0f;
    gSwitchCountdown = -1.0f;
    gMode8Decided = 0;
    gMode8Position = 0;
    gMode8Timer = 0.0f;
    gTargetHit = 0;
    gRaceEventFlags = 0;
}

void ResetRaceClocks() {
    gRaceTime = 0.0f;
    gRaceState = kRaceStartPhase;
    gCountdownStartTime = 0.0f;
    gRaceStartTime = 0.0f;
    gRaceStartFlag = 0;
    gLapFinishActive = 0;
    gRacePhase = 0;
    gStartCameraSkippable = 0;
    gEngineExitTime = -1.0f;
    gTrafficStartTime = 2.0f;
    gRewindOfferTime = 0.0f;
    gRaceFinished = 0;
}

float TrackRecordFromDataSet(int32_t row) {
    TFC::CF_NDDataSet* dataSet = GetGameDataSet();
    if (!dataSet) return 0.0f;
    TFC::CF_NDCell& cell = dataSet->GetCellAt(kTableTracks, row, kTrackRecordColumn);
    if (cell.IsNull()) return 0.0f;
    const float tenths = cell.ToFloat();
    return std::isfinite(tenths) ? tenths * 0.1f : 0.0f;
}

bool LapsShownInHud(int32_t mode) {
    switch (mode) {
    case 1: case 2: case 5: case 7: case 8: case 9: case 10: case 13: case 14: case 15: case 16: case 17: case 18:
        return true;
    default:
        return false;
    }
}

// The car's extents along its forward axis and its ride height, track units; from the body model's
// box when the car code left them unset.
void MeasureCar(const AutoStruct& car, CarRaceProgress& race) {
    if (race.FrontExtent != 0.0f || race.RearExtent != 0.0f) return;
    if (const ModelRecord* model = GetModel(car.bodyModel)) {
        race.FrontExtent = model->boundsMax.z;
        race.RearExtent = model->boundsMin.z;
        if (race.RideHeight == 0.0f) race.RideHeight = std::max(0.0f, -model->boundsMin.y);
    }
}

float CarLength(const CarRaceProgress& race) {
    if (race.TrailerRearExtent != 0.0f) return race.FrontExtent - 10.0f * race.TrailerRearExtent;
    return race.FrontExtent - race.RearExtent;
}

// Puts the car at the pose at rest (or rolling at speed along its forward axis) as a fresh ghost; the
// car's reset puts its driving state to a standstill and its trailer down at the hitch.
void PlaceCar(AutoStruct& car, const Vec3& position, const Mat3& basis, int32_t nearPoint, float speed) {
    car.trackPosition.pointIndex = std::max(nearPoint, 0);
    car.trackPosition.lateral = 0.0f;
    ResetCar(&car, position.x, position.y, position.z, basis, nearPoint);
    // On the grid the wheels touch nothing until the first physics step finds their ground: the record
    // the set-up brings up to date takes no contact from where the car stood before a restart.
    for (BodyWheel& w : car.body.wheels) w.groundContact = w.bottomedOut = 0;
    // A rolling or flying start sets the car going in third gear with its engine and wheels at that
    // speed; the body takes the pose and speed when the grid is complete.
    if (speed > 0.0f) {
        const Vec3 forward = Mat3Column(basis, 2);
        const float axis[3] = {forward.x, forward.y, forward.z};
        ComputeEngineRpm(&car, axis, speed);
    }
    car.body.speed = speed;
    CarRaceProgress& race = gCarRace[CarIndexOf(&car)];
    race.GhostTime = kGhostSeconds;
    race.Ghost = 1;
    race.PreviousRaceTime = gRaceTime;
    race.PreviousDistance = car.trackPosition.distance;
    race.PreviousPointIndex = car.trackPosition.pointIndex;
}

void ResetBoostAndTimers(AutoStruct& car, CarRaceProgress& race) {
    CarBoostAmount(car) = gRaceInfo.BoostBudget;
    race.BoostActive = 0;
    race.BoostRefillTimer = race.BoostRefillLeft = race.BoostIdleTime = 0.0f;
    race.BoostCounter = 0;
    race.BoostCounterB = 15;
    for (float& t : race.ContactTimers) t = kContactTimerStart;
    for (float& t : race.ContactCooldown) t = 0.0f;
    race.ContactHold = 0;
    race.RubberBand[0] = gAiPerformance[0] * gAiPerformance[0] * 10.0f;
    race.RubberBand[1] = 10.0f;
}

void ClearDamage(AutoStruct& car, CarRaceProgress& race) {
    for (DamageRecord& d : race.DamageRecords) d = DamageRecord{};
    race.Damage = 0.0f;
    race.EngineTemp = race.BrakeTemp = race.BrakeFade = 0.0f;
    std::memset(race.TyreBurst, 0, sizeof(race.TyreBurst));
    std::memset(race.LostGear, 0, sizeof(race.LostGear));
    race.LostGearCount = 0;
    car.misfireTimer = car.misfirePause = 0.0f;
    car.steeringPull = 1.0f;
    race.WreckTimer = -1.0f;
    race.SmokeTimer = 0.0f;
    race.HitByPlayer = 0;
    race.HavePreviousPosition = 0;
}

void AssignAiBehaviour(int32_t i, int32_t firstGridCar) {
    AutoStruct& car = gCars[i];
    CarRaceProgress& race = gCarRace[i];
    const RaceInfo& r = gRaceInfo;
    race.AiBehindTarget = 0;
    car.aiTarget = -1;
    if (!race.IsRacer) {
        car.aiMode = kAiIdle;
        car.body.carFlags &= ~kCarFlagHeldAtStart;
        return;
    }
    const int32_t gridPosition = i < kRaceMaxCars ? r.Grid[i].GridPosition : 0;
    const int32_t goal10 = r.GoalLimit[10];
    switch (r.RaceMode) {
    case 8:
        if (gridPosition == 1) {
            car.aiMode = kAiBlock;
        } else {
            car.aiMode = kAiPassTarget;
            car.aiTarget = firstGridCar;
        }
        break;
    case 13:
        if (i <= goal10) {
            car.aiMode = kAiAvoidBehind;
        } else {
            car.aiMode = kAiStationKeeping;
            car.aiTarget = firstGridCar;
            race.AiBehindTarget = 1;
        }
        break;
    case 14: car.aiMode = kAiAvoidBehind; break;
    case 15: car.aiMode = kAiBlock; break;
    case 16:
        if (gridPosition == 1) {
            car.aiMode = kAiRace;
        } else {
            car.aiMode = kAiStationKeeping;
            car.aiTarget = firstGridCar;
            race.AiBehindTarget = i & 1;
        }
        break;
    case 17:
        if (i == firstGridCar) {
            car.aiMode = kAiRace;
        } else {
            car.aiMode = kAiStationKeeping;
            car.aiTarget = firstGridCar;
            race.AiBehindTarget = i > 2 ? 1 : 0;
        }
        break;
    case 18:
        car.aiMode = kAiRam;
        car.aiTarget = gPlayerCar;
        break;
    default: car.aiMode = kAiRace; break;
    }
}

// A drone that is not an "EnemyDrone" belongs to the player's car before it and waits, held, for
// its launch.
void LinkDrone(int32_t i) {
    AutoStruct& car = gCars[i];
    CarRaceProgress& race = gCarRace[i];
    race.DroneActive = car.Drone;
    car.droneCar = -1;
    car.carrierCar = -1;
    if (!car.Drone || i == 0) return;
    if (std::memcmp(gRaceInfo.Grid[i].DriverName, "EnemyDrone", 11) == 0) return;
    for (int32_t k = 0; k < i; ++k) {
        if (k != gPlayerCar) continue;
        AutoStruct& owner = gCars[k];
        if (owner.Drone || owner.droneCar >= 0) continue;
        owner.droneCar = i;
        race.DroneActive = 0;
        car.droneMarker = 0;  // rides on its carrier, unseen, until it is sent out
        car.carrierCar = k;
        car.aiMode = kAiIdle;
        race.IsRacer = 1;
        car.body.carFlags |= kCarFlagHeldAtStart;
    }
}


constexpr float kBonusReferenceSpeed = 10.0f;  // m/s: the pace a bonus time asks for, a standing start included
constexpr float kBonusMinimum = 5.0f;          // seconds

// Races that run on bonus time (game types 4 and 5) start from nothing: a checkpoint that brings no
// time of its own credits the time to drive on to the next one at the reference pace (from the last,
// on a lap, to the first), so the race can be driven whatever the route.
void FillCheckpointBonusTimes() {
    if (!gWaypoints) return;
    const int32_t n = std::min(gWaypointCount, static_cast<int32_t>(kRaceMaxCheckpoints));
    // Gates on a lap: the last point stands at the line, where the first gate already is.
    const bool lapGates = gTimeFromZero && RaceTrackLoaded() && gTrackIsLoop && gRaceInfo.RaceMode == 5;
    const int32_t used = lapGates ? n - 1 : n;
    for (int32_t k = 0; k < used; ++k) {
        CheckpointEntry& c = gRaceInfo.Checkpoints[k];
        if (c.Time > 0.0f) continue;
        const int32_t next = k + 1 < used ? k + 1 : 0;
        if (next == k) continue;
        // Along the track line where the gates stand on it, else straight to the next point.
        float metres = Length(gWaypoints[next].pos - gWaypoints[k].pos) * 0.1f;
        const int32_t a = c.TrackPoint, b = gRaceInfo.Checkpoints[next].TrackPoint;
        if (RaceTrackLoaded() && a <= gRaceTrack.count && b <= gRaceTrack.count) {
            float along = gRaceTrack.points[b].distance - gRaceTrack.points[a].distance;
            if (along < 0.0f && gTrackIsLoop) along += gRaceTrack.length;
            if (along > 0.0f) metres = along * 0.1f;
        }
        c.Time = std::max(kBonusMinimum, std::ceil(metres / kBonusReferenceSpeed));
    }
}
}  // namespace

float GridSpacing(float maxCarLength) { return std::max((maxCarLength + kGridExtraSpacing) * 0.5f, kGridMinSpacing); }

void ApplyRaceOverrides() {
    RaceInfo& r = gRaceInfo;
    auto speedShown = [](int32_t kmh) {
        return gSpeedUnitMph ? static_cast<int32_t>(std::floor(static_cast<float>(kmh) * kMphFactor + 0.5f)) : kmh;
    };
    if (r.GoalEnabled[6]) r.AverageSpeedTarget = speedShown(r.GoalLimit[6]);
    if (r.GoalEnabled[3]) r.TimeLimit = r.GoalLimit[3];
    if (r.GoalEnabled[5]) r.SpeedPassLimit = speedShown(r.GoalLimit[5]);
    if (r.GoalEnabled[4] && r.TotalLaps > 1) r.RollingStartDistance = 300;
    if (r.GoalEnabled[11]) r.OpponentDamageLimit = static_cast<float>(r.GoalLimit[11]);
    if (r.GoalEnabled[13]) r.NumRamps = r.GoalLimit[13];
    if (r.GoalEnabled[14]) r.TankBoomTarget = r.GoalLimit[14];
    // Only an enabled goal replaces the front end's 80 km/h: a disabled goal's limit of 0 would stop
    // the opponents of a target run.
    if (r.GoalEnabled[12]) r.MinSpeed = static_cast<float>(r.GoalLimit[12]);
    if (r.GoalEnabled[15]) r.DamageCausedLimit = r.GoalLimit[15];
}

void SetupRace() {
    gRaceInfo = gRaceInfoSaved;
    RaceInfo& r = gRaceInfo;
    if (gAiRaceSetupHook) gAiRaceSetupHook();
    r.NumCars = std::clamp(r.NumCars, 0, kRaceMaxCars);
    r.MissionOk = 1;
    for (int i = 0; i < kRaceGoals; ++i) {
        r.GoalMet[i] = 1;
        r.GoalReported[i] = 0;
        r.GoalValue[i] = 0;
        r.ObjectiveCount[i] = 0;
    }
    r.DamageCaused = 0;
    gPlayerCar = r.PlayerIndex;
    ClearCarTriggerHits();
    // The career's places start afresh: none chosen, no change point reached. In a career race the
    // place the player starts at counts as served already (it would end the drive at once otherwise)
    // and is hidden until the player has left it; every other place is shown.
    if (gCareer) {
        gCareer->selectedLocation = -1;
        gCareer->changePointValue = 0;
        for (StartLocationEntry& e : gCareer->locations) {
            const bool here = r.CareerRace && e.startPoint + 1 == gCareer->StartLocation;
            e.triggered = here ? 1 : 0;
            if (r.CareerRace) e.displayScale = here ? 0.0f : 1.0f;
        }
    }
    r.ObjectiveTarget = r.HitCountTarget = 1;
    r.PlayerControlEnabled = 1;
    r.DestroyDamageFactor = 5.0f;
    gGameType = r.RaceMode;
    r.DestroyMode = r.RaceMode == 13 ? 1 : 0;
    r.HitCountMode = r.RaceMode == 14 ? 1 : 0;

    // Start points on waypoint routes.
    const int32_t n = RaceCarCount();
    const bool haveTrack = RaceTrackLoaded();
    for (int32_t i = 0; i < n && i < kRaceMaxCars; ++i) {
        RaceGridEntry& g = r.Grid[i];
        g.StartSlot = -1;
        int32_t route = -1;
        if (i == r.PlayerIndex) {
            // The player starts on the scenario's start route only where there is no race track; a
            // case that begins elsewhere hands its start pose to the placement instead.
            if (!haveTrack) route = r.StartRoute - 1;
        } else {
            route = g.RouteIndex;
        }
        if (route >= 0 && route < gWaypointRoutes.routeCount) {
            const WaypointRoute& w = gWaypointRoutes.routes[route];
            const bool playerWithExpanded = i == r.PlayerIndex && gWaypointCount > 0;
            if (!playerWithExpanded && w.firstPoint >= 0 && w.firstPoint < gWaypointRoutes.pointCount)
                g.StartSlot = w.firstPoint;
        }
    }

    gTestCentre = strcasecmp(r.ScenarioName, "testcenter") == 0 && (r.RaceMode == 1 || r.RaceMode == 17) ? 1 : 0;
    gTestCentreMode17 = gTestCentre && r.RaceMode == 17 ? 1 : 0;
    gNoWorldContactScore = r.SuppressWorldContactScore;
    gScoringActive = r.ScoringEnabled;
    // A countdown still sounding from the race before is cut off.
    StopCountdownVoice();
    ClearRaceFlags();

    if (r.RaceMode == 17)
        gAiDefaultMaxSpeed = r.MinSpeed > 0.0f ? r.MinSpeed * kKmhToMs + 1.0f : 0.0f;
    else
        gAiDefaultMaxSpeed = kAiDefaultMaxSpeed;
    gAiRunUpDistance = gAiDefaultMaxSpeed * 70.0f;
    gViewCar = r.PlayerIndex;
    gCameraRecords[0].followedCar = r.PlayerIndex;
    // A reset the player asked for in the race before does not fade the new one out; the car sounds
    // start again from the new race's state.
    if (r.PlayerIndex >= 0 && r.PlayerIndex < kMaxCars) gCars[r.PlayerIndex].resetTimer = 0.0f;
    gSoundSnap = 1;

    r.TrackRecordTime = TrackRecordFromDataSet(r.TrackRecordRow);
    r.TrackRecordCar = -1;
    r.OpponentLevelLive = r.OpponentLevelSaved;

    gDriftGoalShown = gTestCentre || r.GoalEnabled[8] ? 1 : 0;
    gCheckpointRace = r.RaceMode == 3 || r.RaceMode == 4 ? 1 : 0;
    // The test centre gives no speed advice; the damage switch of a developer run does not outlive it.
    gRaceDebugFlags[0] = gScenarioFlags[0] ? 1 : 0;
    gRaceDebugFlags[2] = 0;
    gLapsInHud = LapsShownInHud(r.RaceMode) && !gTestCentre ? 1 : 0;
    gTimeFromZero = r.RaceMode == 4 || r.RaceMode == 5 ? 1 : 0;
    if (gTimeFromZero) FillCheckpointBonusTimes();
    const float percent = std::max(static_cast<float>(r.OpponentPerformance), kMinOpponentPerformance);
    gAiPerformance[0] = gAiPerformance[1] = percent * 0.01f;
    LogDebug("race", "Using Default-GegPerf %i%%", static_cast<int>(percent));

    for (int32_t i = 0; i < kRaceMaxCars; ++i) {
        CarRaceProgress& race = gCarRace[i];
        const float front = race.FrontExtent, rear = race.RearExtent, ride = race.RideHeight, trailer = race.TrailerRearExtent;
        race = CarRaceProgress{};
        ResetCarScoring(gCarScoring[i]);
        race.FrontExtent = front;
        race.RearExtent = rear;
        race.RideHeight = ride;
        race.TrailerRearExtent = trailer;
        race.WreckTimer = -1.0f;
        race.StartCountdown = -1.0f;
        race.CheckpointIndex = -1;
        race.FallReference = -10000.0f;
    }
    for (int32_t i = 0; i < n; ++i) {
        AutoStruct& car = gCars[i];
        CarRaceProgress& race = gCarRace[i];
        car.active = 1;
        car.inRace = 1;
        car.finishedOrOut = 0;
        // A car of the race is put back on the track when it leaves it or gets stuck, and is kept
        // level in the air.
        car.respawnEnabled = 1;
        race.IsRacer = 1;
        race.PositionFixed = 0;
        car.NitroAllowed = 0;
        const int16_t participation = i < kRaceMaxCars ? r.Grid[i].Participation : 0;
        if (participation == 0 || i == r.PlayerIndex) {
            car.body.carFlags |= kCarFlagHeldAtStart;
        } else {
            race.IsRacer = 0;
            if (participation == 1) car.active = car.inRace = 0;
        }
        // Every car starts at the field's default strength, with the AI's grip planned from it.
        car.PerfFactor = car.GripUsage = gAiPerformance[0];
        car.speedLimit = r.OpponentMaxSpeed > 0.0f ? r.OpponentMaxSpeed : kNoRaceSpeedLimit;
        car.jolt = car.peakImpact = 0.0f;
        // Knocks taken while loading or in a previous race count for no clumsiness here.
        car.body.drive.bodyContactPeak = car.body.drive.worldContactPeak = 0.0f;
        car.hitFlag = 0;
        car.roadPosition = RoadPosition{};
        car.respawnValid = 0;
        car.respawnRoadSegment = -1;
        car.respawnPoseTaken = 0;
        // A car blown up in the race before starts whole: it may blow up again and reports no wreck.
        car.destructionStage = kDestructionIdle;
        car.destructionTimer = 0.0f;
        car.carState = 0;
        car.carStateWord = 0;
        car.respawnStoreTimer = 0.0f;
        car.forceRespawnStore = 0;
        // Hurting the car costs its owner points from what its model is worth.
        race.CarValue = race.CarValueReported = CarModelValue(car);
    }
    gNumCarsAtStart = gNumCars;
    for (int32_t i = 0; i < n; ++i) ResetPlayerHudState(i);
    if (RaceTrackLoaded())
        for (int32_t p = 0; p < gRaceTrack.storedCount; ++p)
            for (float& t : gRaceTrack.points[p].carValues) t = 0.0f;

    gPlayerCar = r.PlayerIndex;
    ResetRaceClocks();

    // The expanded waypoint route starts hidden, or shown between its ends for the any-order course.
    if (gWaypoints && gWaypointCount > 0) {
        for (int32_t w = 0; w < gWaypointCount; ++w) {
            RouteWaypoint& p = gWaypoints[w];
            const bool shown = r.CheckpointVariant && w > 0 && w < gWaypointCount - 1;
            p.marked = shown ? 1 : 0;
            p.display = shown ? 1.0f : 0.0f;
            p.timer = -1.0f;
        }
        if (!r.CheckpointVariant && r.FinalStopFinish && gWaypointCount > 1) {
            gWaypoints[1].marked = 1;
            gWaypoints[1].display = 1.0f;
        }
    }

    ResetCarsForRace();
    // Nothing else names the place a reset on the track line goes back to: each race keeps the track
    // point where its cars last stood steady, so a stuck car returns there, not to the grid.
    for (int32_t i = 0; i < n; ++i) {
        gCars[i].keepTrackIndex = RaceTrackLoaded() ? 1 : 0;
        UpdateCarResetPoint(&gCars[i]);
    }

    PublishCarRaceValues();
    const int32_t player = r.PlayerIndex;
    gHeadStartActive = r.HeadStartDistance > 0 && player >= 0 && player < kRaceMaxCars &&
                               r.Grid[player].GridPosition > r.HeadStartPosition
                           ? 1
                           : 0;
}

void (*gRaceStartFlightHook)() = nullptr;
void (*gAiRaceSetupHook)() = nullptr;
void (*gRaceLineCursorHook)(AutoStruct* car) = nullptr;

void ResetCarsForRace() {
    RaceInfo& r = gRaceInfo;
    LoadDamageTuning();
    const int32_t n = RaceCarCount();
    const bool haveTrack = RaceTrackLoaded();

    // Phase A: cars with a start point are placed now, the others join the automatic grid.
    SortPairInt grid[kRaceMaxCars];
    int32_t gridCount = 0;
    float maxLength = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        AutoStruct& car = gCars[i];
        CarRaceProgress& race = gCarRace[i];
        MeasureCar(car, race);
        const int16_t slot = i < kRaceMaxCars ? r.Grid[i].StartSlot : -1;
        const bool startPose = i == r.PlayerIndex && r.UseStartPose;
        if (slot < 0 && !startPose) {
            grid[gridCount++] = SortPairInt{i < kRaceMaxCars ? r.Grid[i].GridPosition : 0, i};
            maxLength = std::max(maxLength, CarLength(race));
            continue;
        }
        Vec3 position{};
        Mat3 basis = Mat3Identity();
        if (startPose) {
            position = Vec3{r.StartPose.Position[0], r.StartPose.Position[1], r.StartPose.Position[2]};
            for (int k = 0; k < 9; ++k) basis.m[k] = r.StartPose.Orientation[k];
        } else if (slot < gWaypointRoutes.pointCount) {
            const WaypointRecord& w = gWaypointRoutes.points[slot];
            for (int k = 0; k < 9; ++k) basis.m[k] = w.orient[k];
            position = w.pos + Mat3Column(basis, 1) * race.RideHeight;
        }
        const bool rolling = i == r.PlayerIndex && r.RollingStart;
        PlaceCar(car, position, basis, 0, rolling ? gAiDefaultMaxSpeed : 0.0f);
        if (rolling) race.StartSpeedFlag = 1;
        car.aiMode = kAiIdle;
        race.IsRacer = i == r.PlayerIndex ? 1 : 0;
    }
    // Equal grid positions keep car order.
    std::stable_sort(grid, grid + gridCount, [](const SortPairInt& a, const SortPairInt& b) { return a.key < b.key; });

    const float s = GridSpacing(maxLength);
    gStartLineIndex = gFinishLineIndex = -1;

    // The grid base on the track line.
    bool standing = false;
    float firstStep = 0.0f;
    float baseDistance = 0.0f;
    if (haveTrack) {
        const int32_t pointCount = gRaceTrack.count;
        const float length = gRaceTrack.length;
        if (r.RollingStartDistance != 0) r.HeadStartDistance = 0;
        if (!gTrackIsLoop) {
            standing = !r.FlyingStart;
            const float d = static_cast<float>(r.NumCars) * s + kGridFirstStep;
            const float d1 = r.FlyingStart ? d + gAiRunUpDistance : d;
            gStartLineIndex = FirstPointAtLeast(d1);
            if (r.RaceMode == 5) {
                // The finish index comes from the waypoint count; it must name a point of this line.
                const int64_t index = static_cast<int64_t>(std::max(gWaypointCount - 1, 0)) * 94;
                gFinishLineIndex = static_cast<int32_t>(std::min<int64_t>(index, pointCount));
            } else {
                gFinishLineIndex = pointCount;
                if (r.RaceMode != 17 && !r.FinalStopFinish) {
                    int32_t k = pointCount;
                    while (k > 0 && gRaceTrack.points[k].distance > length - kFinishLineBack) --k;
                    // A short line keeps its finish beyond its start line.
                    gFinishLineIndex = std::max(k, std::min(gStartLineIndex + 1, pointCount));
                }
            }
            baseDistance = gRaceTrack.points[std::min(FirstPointAtLeast(d), pointCount)].distance;
        } else {
            gStartLineIndex = 0;
            gFinishLineIndex = -1;
        }
        if ((r.Mission && r.RollingStartDistance >= 1) || (r.FlyingStart && gTrackIsLoop)) {
            float left = static_cast<float>(r.RollingStartDistance) * 10.0f + (r.FlyingStart ? gAiRunUpDistance : 0.0f);
            int32_t k = std::max(pointCount - 1, 0);
            while (k > 0 && left > 0.0f) {
                left -= gRaceTrack.points[k].distance - gRaceTrack.points[k - 1].distance;
                --k;
            }
            baseDistance = gRaceTrack.points[k].distance;
            standing = false;
            firstStep = kGridFirstStep;
        } else if (standing) {
            baseDistance = 0.0f;
            firstStep = 0.0f;
        } else {
            if (gTrackIsLoop) baseDistance = 0.0f;
            firstStep = kGridFirstStep;
        }
    } else {
        firstStep = r.FlyingStart ? kGridFirstStep : 0.0f;
    }

    // Phase B: the grid cars, from the back with a standing start, from the front otherwise.
    float distance = baseDistance;
    bool wrappedPastLine[kRaceMaxCars] = {};
    for (int32_t k = 0; k < gridCount; ++k) {
        const int32_t listIndex = standing ? gridCount - 1 - k : k;
        const int32_t i = grid[listIndex].value;
        const int32_t place = listIndex + 1;
        AutoStruct& car = gCars[i];
        CarRaceProgress& race = gCarRace[i];
        if (i < kRaceMaxCars) r.Grid[i].GridPosition = static_cast<int16_t>(place);
        race.Position = place;
        const float step = k == 0 ? firstStep : s;
        float carDistance;
        if (standing) {
            distance += step;
            carDistance = distance;
            if (r.Mission && r.HeadStartDistance >= 1 && place == r.HeadStartPosition && haveTrack) {
                carDistance = distance + static_cast<float>(r.HeadStartDistance) * 10.0f;
                if (carDistance >= gRaceTrack.length) {
                    carDistance -= gRaceTrack.length;
                    wrappedPastLine[i] = true;
                }
            }
        } else {
            distance -= step;
            carDistance = distance;
        }
        Vec3 position{};
        Mat3 basis = Mat3Identity();
        float left = 0.0f, right = 0.0f;
        int32_t nearPoint = 0;
        if (haveTrack) {
            const TrackPose pose = PoseAtDistance(carDistance);
            position = pose.position;
            basis = pose.basis;
            left = pose.left;
            right = pose.right;
            nearPoint = pose.point;
        } else {
            position = Vec3{0.0f, 0.0f, carDistance};
        }
        float offset = 0.0f;
        if (gridCount >= 2) {
            if (place % 2 == 0)
                offset = std::min(std::max(0.5f * right, kGridLateralMin), right);
            else
                offset = std::max(std::min(0.5f * left, -kGridLateralMin), left);
        }
        const Vec3 side = Mat3Column(basis, 0), up = Mat3Column(basis, 1), forward = Mat3Column(basis, 2);
        position = position + side * offset + up * race.RideHeight - forward * race.FrontExtent;
        if ((r.RaceMode == 3 || r.RaceMode == 4) && gWaypoints && gWaypointCount > 0) {
            const RouteWaypoint& w = gWaypoints[0];
            for (int m = 0; m < 9; ++m) basis.m[m] = w.orient[m];
            position = w.pos + Mat3Column(basis, 1) * race.RideHeight;
        }
        const bool startSpeed = (r.FlyingStart || r.RollingStart) && race.IsRacer;
        PlaceCar(car, position, basis, nearPoint, startSpeed ? gAiDefaultMaxSpeed : 0.0f);
        if (startSpeed) race.StartSpeedFlag = 1;
    }

    // Phase C: lap state, timers and AI behaviour per car.
    const int32_t firstGridCar = gridCount > 0 ? grid[0].value : 0;
    for (int32_t i = 0; i < n; ++i) {
        AutoStruct& car = gCars[i];
        CarRaceProgress& race = gCarRace[i];
        CopyCarPoseToBody(&car.body);
        // The record from the placed body: the kept velocity becomes the start speed, so the first
        // step measures no jump from standstill (the body's lean and the camera would kick).
        UpdateCarTrackPosition(&car, 0.0f);
        race.PreviousDistance = car.trackPosition.distance;
        race.PreviousPointIndex = car.trackPosition.pointIndex;
        race.PreviousLapDistance = car.trackPosition.distance;
        race.CheckpointIndex = r.FinalStopFinish ? 0 : -1;
        race.NextCheckpointIndex = race.CheckpointIndex + 1;
        race.CheckpointFade = 1.0f;
        car.body.carFlags &= ~(kCarFlagFinished | kCarFlagOutOfRace | 0x1000000);
        if (r.Mission && r.HeadStartDistance >= 1 && race.Position == 1 && wrappedPastLine[i]) {
            race.LapCounter = race.Lap = 1;
            race.NoFirstLapTime = 1;
        } else {
            race.LapCounter = 0;
            race.Lap = r.RaceMode == 5 ? 1 : 0;
        }
        race.TimeLeft = gTimeFromZero ? 0.0f : static_cast<float>(r.TimeLimit) * 0.1f;
        RestoreLostGears(car, race);
        ClearDamage(car, race);
        ResetBoostAndTimers(gCars[i], race);
        AssignAiBehaviour(i, firstGridCar);
        LinkDrone(i);
        // The driver character of the grid entry: "Darun" has a part of its own in the story.
        race.IsDarun = i < kRaceMaxCars && strcasecmp(r.Grid[i].DriverName, "Darun") == 0 ? 1 : 0;
        // The script's car flags belong to the race that set them: a restart keeps the cars, not them.
        car.RespawnAltMode = car.NoRespawnHere = car.IgnoreBlocking = 0;
        car.NoChase2Camera = car.NoChaseForTrucks = car.NoWaterCheck = 0;
        car.NoWheelDetach = car.IsInCarPark = car.HallEffect = 0;
    }
    r.RubberBandMode = r.PlayerIndex >= 0 && r.PlayerIndex < kRaceMaxCars && r.Grid[r.PlayerIndex].GridPosition == 1 ? 2 : 1;

    // Phase D: mission damage goal, score counters and the car's place on its racing line.
    for (int32_t i = 0; i < n; ++i) {
        CarRaceProgress& race = gCarRace[i];
        race.DamageGoalCar = i != r.PlayerIndex && r.Mission && r.GoalEnabled[11] && gCars[i].aiMode != kAiStationKeeping;
        race.DamageGoalTimer = 0.0f;
        if (i < kRaceMaxCars) {
            RaceGridEntry& g = r.Grid[i];
            g.UnfairPoints = g.OvertakePoints = g.CheatPoints = g.DriftPoints = g.ClumsyPoints = 0;
            g.ScoreValue = 0.0f;
            g.ScoreCounterA = g.ScoreCounterB = 0;
        }
        if (gRaceLineCursorHook) gRaceLineCursorHook(&gCars[i]);
    }

    // The race-start flight towards the player's car (the race views build it).
    if (gRaceStartFlightHook) gRaceStartFlightHook();
}

void FreeRewindBuffer() {
    delete[] gRewindBuffer;
    gRewindBuffer = nullptr;
    gRewindBufferSize = 0;
    gRewindAvailable = 0;
}
