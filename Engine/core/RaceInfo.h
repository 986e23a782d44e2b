// The race record: the one description of the race being run, filled by the front end from the menu
// choices, restored from its saved copy at every (re)start, and read and written by the race rules,
// the opponent AI, the HUD, replay and the level script while the race runs.
#pragma once

#include <cstdint>

constexpr int kRaceMaxCars = 16;
constexpr int kRaceGoals = 24;
constexpr int kRaceMaxCheckpoints = 48;
constexpr int kRaceObjectiveParams = 5;

// Controller values of RaceInfo::Controller.
constexpr int32_t kControllerComputer = -1;
constexpr int32_t kControllerDetached = -2;  // a player whose controller is not attached

struct RaceGridEntry {
    int32_t PlayerNumber;  // controller number in split screen
    int32_t CarModel;      // row of the car table, at least 1
    int32_t PaintIndex;
    int32_t RimIndex;
    int32_t Reserved;
    char PlateText[32];
    char PaintName[32];
    char RimName[32];
    char DriverName[64];
    int16_t GridPosition;    // 1-based
    int16_t FinishPosition;
    int16_t Participation;   // 0 races, 1 not in the race, other present but not racing
    int16_t RouteIndex;      // 0-based waypoint route, -1 none
    int16_t StartSlot;       // -1 automatic grid
    int16_t Padding;
    int32_t UnfairPoints;
    int32_t OvertakePoints;
    int32_t CheatPoints;
    int32_t DriftPoints;
    int32_t KeptCounter;     // not cleared by the set-up
    int32_t ClumsyPoints;
    float ScoreValue;
    int32_t ScoreCounterA;
    int32_t ScoreCounterB;
    int32_t ReloadAction;    // what the quick reload does with the car (kReloadKeep ..)
};

// RaceGridEntry::ReloadAction, written by the quick reload against the previous race's grid.
constexpr int32_t kReloadKeep = 0;
constexpr int32_t kReloadCar = 1;
constexpr int32_t kReloadRemove = 2;
constexpr int32_t kReloadNew = 3;

struct CheckpointEntry {
    uint16_t TrackPoint;
    uint32_t Value;
    float Time;  // bonus time or reference split time, seconds
};

struct RaceStartPose {
    float Position[3];
    float Orientation[9];  // column-major: side, up, forward axes
};

struct RaceInfo {
    // Identification and set-up.
    char ScenarioName[64];
    int32_t ScenarioVariant;
    int32_t StartRoute;
    int32_t TrackRecordRow;
    int32_t RaceMode;
    int32_t NumCars;
    int32_t PlayerIndex;
    int32_t ObjectiveTarget;
    int32_t HitCountTarget;
    int32_t TotalLaps;
    uint8_t ShowDrivingLine;
    int32_t ArcadeLevel;
    int32_t OpponentLevelLive;
    int32_t OpponentLevelSaved;
    int32_t OpponentPerformance;
    int32_t RubberBandMode;
    int32_t TrafficLevel;
    uint8_t SplitScreen;
    uint8_t SuppressWorldContactScore;
    uint8_t ScoringEnabled;
    float TrackRecordTime;
    int32_t TrackRecordCar;
    float RaceTimeLimit;
    uint8_t CheckpointVariant;
    uint8_t CareerRace;
    uint8_t UseStartPose;
    RaceStartPose StartPose;
    uint8_t Mission;
    int32_t MissionID;
    uint8_t StaggeredStart;
    int32_t HeadStartPosition;
    float StaggerInterval;
    int32_t HeadStartDistance;
    int32_t RollingStartDistance;
    uint8_t BoostEnabled;
    float BoostBudget;

    // Mission goals.
    uint8_t GoalEnabled[kRaceGoals];
    int32_t GoalLimit[kRaceGoals];
    int32_t GoalValue[kRaceGoals];
    int32_t ObjectiveCount[kRaceGoals];
    uint8_t GoalMet[kRaceGoals];
    uint8_t GoalReported[kRaceGoals];
    uint8_t MissionOk;

    // Values derived from the goals and live race parameters.
    int32_t TimeLimit;  // tenths
    int32_t SpeedPassLimit;
    int32_t AverageSpeedTarget;
    int32_t MissionArcadeLevel;
    int32_t MissionArcadeExtra;
    float OpponentMaxSpeed;
    float DebugScale;
    uint8_t TrafficFlag;
    uint8_t FlyingStart;
    uint8_t RollingStart;
    uint8_t FinalStopFinish;
    float OpponentDamageLimit;
    float StopTime;
    int32_t ObjectiveParams[kRaceObjectiveParams];
    int32_t WaypointRouteKind;
    float TargetScale;
    int32_t TargetTrackPoint;
    float MinSpeed;
    uint8_t DestroyOverDamage;
    uint8_t DestroyOpponentsOverDamage;
    uint8_t DestroyFinishedOpponents;
    int32_t NumRamps;
    int32_t TankBoomTarget;
    int32_t DamageCausedLimit;
    uint8_t DestroyMode;
    uint8_t HitCountMode;
    uint8_t PlayerControlEnabled;
    float DestroyDamageFactor;

    // Grid and controllers.
    RaceGridEntry Grid[kRaceMaxCars];
    // Per car: 0 the first player's controller (slot 0), 1 .. 4 a split-screen player's slot,
    // -1 computer, -2 a player whose controller is not attached.
    int32_t Controller[kRaceMaxCars];
    CheckpointEntry Checkpoints[kRaceMaxCheckpoints];

    // Point-to-point race: the track loader turns an open track line into a two-waypoint route.
    uint8_t PointToPoint;
    int32_t WaypointMode;  // how the race's waypoint route is used (5: a route to drive through)

    // Race values the heads-up display shows or feeds.
    int32_t DamageCaused;    // raised by score points while the race counts it
    int32_t ScoreCounter;    // score points of the race while ScoringEnabled
};

extern RaceInfo gRaceInfo;
extern RaceInfo gRaceInfoSaved;
// The record of the race before the current set-up; the quick reload compares the cars with it.
extern RaceInfo gPreviousRaceInfo;

// The controller slot (0 .. 4) that drives the car, else -1 (computer, detached, a value out of
// range or a car index outside the record), so the value can index the controller slots safely.
int32_t RaceCarControllerSlot(int32_t car);
