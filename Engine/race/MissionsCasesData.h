// The career state: the case records with their progress, the start locations of the current area,
// the cars the open cases allow and the release rules. The front-end interface object owns the one
// instance; its data comes from the game tables of the data set.
#pragma once

#include <cstdint>
#include <vector>

#include "cars/CarData.h"
#include "core/MathLib.h"
#include "race/RaceData.h"

namespace TFC {
class CF_NDDataSet;
}

// Data-set tables of the career; kTableCars (23) is the car data's (cars/CarData.h).
constexpr int32_t kTableCases = 18;
constexpr int32_t kTableMissions = 50;
constexpr int32_t kTableStartLocations = 113;

// Rows of the mission table: name, the track it is driven on, its opponents, its goal and the goal's limit.
constexpr int32_t kMissionNameRow = 2;
constexpr int32_t kMissionTrackRow = 3;
constexpr int32_t kMissionOpponentsRow = 5;
constexpr int32_t kMissionGoalRow = 6;
constexpr int32_t kMissionGoalLimitRow = 7;
constexpr int32_t kMissionModeRow = 8;  // the race mode; 0: the mission mode
constexpr int32_t kMissionRaceMode = 20;

// Release levels with a meaning of their own.
constexpr int32_t kReleaseNone = -1;
constexpr int32_t kReleaseAll = 999;
// Released when every collectable of the towns is found.
constexpr int32_t kReleaseAllCollectables = 777;

constexpr int32_t kScenarioNameSize = 64;

struct CaseMission {
    int32_t missionRow;
    int32_t order;
};

struct CaseRecord {
    int32_t id = 0;
    int32_t sortKey = 0;
    int32_t present = 0;
    int32_t progress = -1;    // -1 not started, 1 started
    int32_t result = -1;      // -1 not done, else the best result
    uint8_t carFixed = 0;
    uint8_t secondFlag = 0;
    std::vector<CaseMission> missions;
    int32_t missionCount = 0;
    int32_t locked = 0;
    int32_t difficulty = 2;  // 1 .. 3, kept in the profile
    int32_t chosenCar = -1;
    IdList allowedCars;
    // Missions won in the running attempt (0: none runs); the next one to drive is missions[currentMission].
    int32_t currentMission = 0;
    // Read by the end of a case mission.
    int32_t kind = 0;
    int32_t completion = 0;
    int32_t remaining = 0;
    // Set by the results screen when a mission of the case succeeded.
    uint8_t missionSucceeded = 0;
};

struct StartLocationEntry {
    uint8_t triggered = 0;  // served here: the car must leave before it is served again
    uint8_t marked = 0;
    int32_t startPoint = 0;
    int32_t locationRow = 0;
    int32_t value = 0;
    int32_t collectable = 0;
    int32_t released = 0;
    int32_t collected = 0;
    uint8_t kind = 0;
    float displayScale = 1.0f;  // the place's fade on the map and the HUD (0 .. 1)
};

class MissionsCasesData {
public:
    explicit MissionsCasesData(TFC::CF_NDDataSet* dataSet);
    MissionsCasesData(const MissionsCasesData&) = delete;
    MissionsCasesData& operator=(const MissionsCasesData&) = delete;
    ~MissionsCasesData();

    void Reset();
    void BuildCases();
    void ResetProgress();
    void ApplyUnlockTable(int32_t releasedRow, int32_t levelRow, int32_t level, int32_t type, int32_t table);
    void ReleaseUnlockedItems(int32_t level);
    int32_t FindCaseIndex(int32_t id) const;
    int32_t FirstReleasedCar() const;
    int32_t GetCompletionPercent() const;
    void BuildStartLocations();
    void BuildCaseCarFilter(bool clearOnly);
    // Released: the release cell of the car (table 23 row 5) or track (table 13 row 6) is above 0.
    bool IsCarReleased(int32_t column) const;
    bool IsTrackReleased(int32_t column) const;
    bool IsCaseReleased(int32_t caseRow) const;
    bool IsLocationReleased(int32_t locationRow) const;
    int32_t GetCaseGroup(int32_t caseRow) const;
    int32_t GetLocationGroup(int32_t locationRow) const;
    // The location's collectable (1 .. 12) is not found yet in the player's profile (gStatsProfile).
    bool IsLocationCollectablePending(int32_t locationRow) const;
    // The case is not done, not locked, released, and allows the chosen car of the current case.
    bool IsCaseOpen(int32_t id) const;
    // Marks the locations where an open case starts and orders them: kind, released first, row.
    void SortLocations();
    // The player finished a case with a result: it is done (a result below 0 books nothing), and what
    // its completion releases is released. Returns the number of items released (listed in releasedItems).
    int32_t CompleteCase(int32_t id, int32_t result);
    // The race data of the current case's next mission (track, opponents, goal, difficulty, car) from
    // the mission table; false when the case has no mission left to drive.
    bool BuildMissionRace(RaceData* race, const RaceFieldChoices& choices);
    // Script operations of the career (argument checks as the script view makes them).
    void SelectLocation(int32_t locationRow, const RaceData* race);
    // Prepares case `id` at difficulty 1 .. 3 for its start; false outside a career game.
    bool StartCase(int32_t id, int32_t difficulty, bool flag, RaceData* race);
    bool ScriptIsCaseOpen(int32_t id) const;
    bool ScriptIsCaseDone(int32_t id) const;
    // The selected case's start data into the race data: the player's car pose as the case starts,
    // the player's name and grid values; marks the case start values present.
    void CopyCaseStartData(RaceData* race) const;
    // A case started by the level script that the front end has yet to start; false when none waits.
    // On true, the case is current and the wait is over.
    bool TakeScriptStartedCase();
    // The career hub: case 28 becomes current, without a rebuild of the start locations.
    void SelectCase28(RaceData* race);
    // After a case mission: the case with id 1 becomes current and started again; race gets its car
    // and the career game kind.
    void ReturnToCases(RaceData* race);

    TFC::CF_NDDataSet* dataSet = nullptr;
    int32_t currentCase = 0;
    int32_t Mission = 0;
    int32_t Difficulty = 0;
    int32_t Case = 0;
    int32_t StartCarIndex = -1;
    int32_t currentLocationRow = 1;
    char ScenarioName[kScenarioNameSize] = {};
    int32_t StartLocation = 0;
    int32_t resetValue = -1;
    int32_t selectedCase = -1;
    int32_t selectedDifficulty = 0;
    uint8_t startFlag = 0;
    uint8_t MadCopFlag = 0;
    int32_t progressValue = -1;
    int32_t Language = 0;
    int32_t NumCollectables = 0;
    uint8_t progressFlag = 1;
    std::vector<int32_t> releasedItems;  // item id | type << 16
    std::vector<int32_t> carFilter;
    std::vector<CaseRecord> cases;
    int32_t presentCaseCount = 0;
    int32_t progressLevel = 1;
    int32_t caseCount = 0;
    std::vector<StartLocationEntry> locations;
    int32_t selectedLocation = -1;
    // The mission a case started from the mission list begins with (-1: its next one).
    int32_t startMission = -1;
    // Set by a change point of the town the player stopped at (above 0: the drive ends there).
    int32_t changePointValue = 0;
    // The start location the player chose (table 113 column) and the cars allowed there.
    IdList locationCarFilter;
    // The front end's race data, which the level script's operations fill; set by its owner.
    RaceData* raceData = nullptr;
    // The player's car pose when the level script started the selected case (position, then the
    // nine orientation floats) and whether it was taken.
    float caseStartPose[kRaceDataCaseStartValues] = {};
    uint8_t caseStartPoseValid = 0;

    // Read by the end of a race: the career case that the race belonged to.
    int32_t pendingMission = 0;
    int32_t runningCaseSlot = -1;
    int32_t runningCaseResult = 0;
    int32_t followUpMission = 0;

private:
    // Case `id` (the first record when none has it) becomes current and started, with its car.
    void MakeCaseCurrent(int32_t id, RaceData* race);
    int32_t Cell(int32_t table, int32_t row, int32_t item) const;
    int32_t ItemCount(int32_t table, int32_t row) const;
};

// The front end's career, for the race and the HUD: the places of the running case. Set while the
// one instance lives; null without it.
extern MissionsCasesData* gCareer;
// Where the location's route starts (file units); false when the scenario has no such route.
bool CaseLocationPosition(const StartLocationEntry& location, Vec3& out);
