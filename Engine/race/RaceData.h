// The front end's description of the next race: track, field of drivers, race mode and options,
// mission goals and, after the race, the results. The front-end interface object owns the one
// instance. IdList is the sorted id list that the data set stores as text ("3,5" or "#3").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cars/CarData.h"

namespace TFC {
class CF_NDDataSet;
}

constexpr int kRaceDataDrivers = 16;
constexpr int kRaceDataOpponentOrder = 32;
constexpr int kRaceDataGoals = 24;
constexpr int kRaceDataCaseStartValues = 12;

// Data-set tables the race data reads.
constexpr int32_t kTableDrivers = 9;
constexpr int32_t kTableTracks = 13;
constexpr int32_t kTableScenarios = 15;

// Game kinds of the race data.
constexpr int32_t kGameKindSingle = 0;
constexpr int32_t kGameKindCareer = 1;
constexpr int32_t kGameKindGoal = 4;
// The race values of a track that gives none of its own.
constexpr int32_t kDefaultRouteKind = 5;
constexpr float kDefaultTargetScale = 1.2f;

class IdList {
public:
    void Parse(const char* text);
    // Counts the non-zero numbers of text; stores them too when out is given.
    static int32_t ParseNumbers(const char* text, std::vector<int32_t>* out);
    // An empty list contains every id; an exclusion list inverts the answer.
    bool Contains(int32_t id) const;

    std::vector<int32_t> ids;
    uint8_t exclusion = 0;
};

struct DriverRecord {
    int32_t driverRow = 1;  // 1 = the player
    int32_t carRow = 0;
    int32_t driverValue = 0;
    int32_t one = 1;
    int32_t gridPosition = 1;
    int32_t lastFinish = 0;
    int32_t minusOne = -1;
    int32_t zero = 0;
    int32_t scorePoints = 0;
    std::string name;
    std::string timeText;
    std::string bestLapText;
};

// The profile's race choices that shape a single race's field (the front end reads them from the
// profile and hands them over).
struct RaceFieldChoices {
    int32_t opponents = 1;     // 0..15
    int32_t laps = 3;
    uint8_t mixedCars = 0;     // opponents in other cars of the player's class
    int32_t difficulty = 1;    // 0..2
    int32_t trafficLevel = 0;  // 0..3
    uint8_t profileFlag = 0;
    uint8_t boostOption = 0;
    int32_t* profileBoostOption = nullptr;  // where the profile keeps the boost switch; a single race clears it
    std::string playerName;
};

class RaceData {
public:
    explicit RaceData(TFC::CF_NDDataSet* dataSet);
    RaceData(const RaceData&) = delete;
    RaceData& operator=(const RaceData&) = delete;
    ~RaceData() = default;

    void Reset();
    // The field of a single (or career) race: the player's car, opponents from the driver table with
    // cars of the player's class, the grid by the last race's finishing order, laps and options.
    void BuildField(const RaceFieldChoices& choices);
    // The field of a split-screen race: count pairs of {player index, car row}.
    void BuildSplitScreenField(int32_t count, const int32_t (*pairs)[2], const RaceFieldChoices& choices);
    // 2 n swaps of the opponent order with the shared generator.
    void ShuffleDrivers();
    std::string GetDriverName(const DriverRecord& record) const;
    int32_t GetDriverValue(const DriverRecord& record) const;
    // The track name and value of the current track row.
    void ReadTrack();

    TFC::CF_NDDataSet* dataSet = nullptr;
    int32_t trackRow = 1;
    int32_t playerCarRow = 2;
    int32_t opponentOrder[kRaceDataOpponentOrder] = {};
    int32_t opponentOrderCount = 0;
    std::string trackName;
    float trackValue = 0.0f;
    int32_t raceMode = 1;
    int32_t numCars = 0;
    int32_t playerIndex = 0;
    int32_t laps = 0;
    int32_t opponentPerformance = 0;
    uint8_t profileFlag = 0;
    float boostBudget = 0.0f;
    int32_t trafficDensity = 0;
    int32_t carSetupValue = 0;
    uint8_t startOption = 0;
    uint8_t trackEndFlag = 1;
    int32_t passedValues[3] = {};
    int32_t waypointRouteKind = 5;
    float targetScale = 1.2f;
    float stopTime = 0.0f;
    DriverRecord drivers[kRaceDataDrivers];
    uint8_t Mission = 0;
    int32_t MissionID = 0;
    int32_t goalLimits[kRaceDataGoals] = {};
    uint8_t goalEnabled[kRaceDataGoals] = {};
    int32_t goalMet[kRaceDataGoals] = {};
    int32_t goalValues[kRaceDataGoals] = {};
    uint8_t missionSuccess = 0;
    int32_t bestLapCar = 0;
    int32_t gameKind = kGameKindSingle;
    IdList allowedOpponentCars;
    // Where a case started by the level script begins: the player's position (file units), then the
    // nine floats of its orientation.
    float caseStartValues[kRaceDataCaseStartValues] = {};
    uint8_t caseStartPresent = 0;

private:
    void PickOpponentCars(uint8_t mixedCars);
    void SortGrid();
};

// Stable insertion sort of {key, value} pairs by ascending key.
void SortKeyValuePairs(int32_t count, int32_t (*pairs)[2]);
