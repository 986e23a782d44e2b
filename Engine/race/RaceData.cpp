#include "race/RaceData.h"

#include <algorithm>
#include <cstdio>

#include "gui/dataset/NDDataSet.h"

void IdList::Parse(const char* text) {
    ids.clear();
    exclusion = 0;
    if (text == nullptr) return;
    ParseNumbers(text, &ids);
    exclusion = text[0] == '#' ? 1 : 0;
    std::sort(ids.begin(), ids.end());
}

int32_t IdList::ParseNumbers(const char* text, std::vector<int32_t>* out) {
    if (text == nullptr) return 0;
    int32_t count = 0;
    int64_t number = 0;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Keeps a long digit run from overflowing; ids are far below this.
            if (number < INT32_MAX) number = std::min<int64_t>(number * 10 + (*p - '0'), INT32_MAX);
        } else if (*p == ',' || *p == 0) {
            if (number != 0) {
                ++count;
                if (out) out->push_back(static_cast<int32_t>(number));
            }
            number = 0;
            if (*p == 0) break;
        }
    }
    return count;
}

bool IdList::Contains(int32_t id) const {
    if (ids.empty()) return true;
    const bool found = std::binary_search(ids.begin(), ids.end(), id);
    return exclusion ? !found : found;
}

RaceData::RaceData(TFC::CF_NDDataSet* dataSet_) : dataSet(dataSet_) {
    Reset();
    int32_t n = 0;
    if (dataSet) n = dataSet->GetTable(kTableDrivers).GetRow(2).CellCount() - 1;
    n = std::clamp(n, 0, kRaceDataOpponentOrder);
    for (int32_t i = 0; i < n; ++i) opponentOrder[i] = i + 1;
    opponentOrderCount = n;
}

void RaceData::Reset() {
    trackRow = 1;
    playerCarRow = 2;
    trackName.clear();
    targetScale = 1.2f;
    raceMode = 1;
    startOption = 0;
    trackEndFlag = 1;
    for (int32_t& v : passedValues) v = 0;
    waypointRouteKind = 5;
    stopTime = 0.0f;
    for (int i = 0; i < kRaceDataDrivers; ++i) {
        drivers[i].lastFinish = kRaceDataDrivers - i;
        char name[32];
        std::snprintf(name, sizeof name, "Driver #%i", i + 1);
        drivers[i].name = name;
    }
    Mission = 0;
    MissionID = 0;
    for (int i = 0; i < kRaceDataGoals; ++i) {
        goalLimits[i] = 0;
        goalEnabled[i] = 0;
    }
    gameKind = kGameKindSingle;
}

// STAND-IN: the field of a single race with its opponents from the driver table replaces this.
void RaceData::BuildField() {
    // Track row 2 names the scenery column of table 15, whose row 5 is the scenery's name.
    constexpr int32_t kTracks = 13, kSceneryRow = 2, kSceneries = 15, kSceneryNameRow = 5;
    numCars = 1;
    playerIndex = 0;
    drivers[0].driverRow = 1;
    drivers[0].carRow = playerCarRow;
    if (!dataSet) return;
    const int32_t scenery = dataSet->GetCellAt(kTracks, kSceneryRow, trackRow).ToInt();
    const TFC::CF_NDCell& name = dataSet->GetCellAt(kSceneries, kSceneryNameRow, scenery);
    if (!name.IsNull()) trackName = name.ToText();
}
