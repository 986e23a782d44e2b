// Mission goals and failure limits: the running checks of every step and the final evaluation of the
// results. The goal block lives in the race record (core/RaceInfo.h); slot i is goal i.
#pragma once

#include <cstdint>

class RaceData;

// Goal slots with a meaning of their own.
constexpr int32_t kGoalLeadPos = 0;
constexpr int32_t kGoalMargin = 1;
constexpr int32_t kGoalMaxDamage = 2;
constexpr int32_t kGoalTime = 3;
constexpr int32_t kGoalLapTime = 4;
constexpr int32_t kGoalSpeedPasses = 5;
constexpr int32_t kGoalAverageSpeed = 6;
constexpr int32_t kGoalSpeedPassCount = 7;
constexpr int32_t kGoalDrift = 8;
constexpr int32_t kGoalHits = 9;
constexpr int32_t kGoalRaceMode = 10;
constexpr int32_t kGoalOpponentDamage = 11;
constexpr int32_t kGoalTargetReached = 12;
constexpr int32_t kGoalRamps = 13;
constexpr int32_t kGoalTankBooms = 14;
constexpr int32_t kGoalDamageCaused = 15;

// The language entry shown when the mission fails.
constexpr int32_t kTextMissionFailed = 575;
constexpr int32_t kRaceEventDamage = 0x8000;
constexpr int32_t kRaceEventMissionFailed = 0x10000;

// Every simulation step after the cars' race progress: drives the current objective, checks the goals
// that can fail during the race, reports the first failure of each limit ("OnFailure") and puts the
// player out when the script does not handle it.
void UpdateMissionGoals();
// The final evaluation (a mission race's results): GoalMet, GoalValue and MissionOk of the race
// record, copied into the front end's race data.
void EvaluateMissionGoals(RaceData& data);
// Copies each car's race position, lap and damage into its car record, where the script reads them.
void SyncCarRaceValues();
