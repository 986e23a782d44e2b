/*
 * Turns data-set tables and the profile's race choices into the description of the next race.
 * BuildField and BuildSplitScreenField both start a fresh level script, read the track, fill the
 * first numCars driver records, let SortGrid turn lastFinish into grid positions and then set the
 * race options. They rely on trackRow and lastFinish, and BuildField also on playerCarRow, being
 * set beforehand. Without a data set, driver and car lookups give empty names and zeros.
 */
#include "race/RaceData.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>

#include "core/Random.h"
#include "gui/dataset/NDDataSet.h"
#include "race/RaceScriptEvents.h"

// The '#' needs no handling in ParseNumbers, which skips it: "#7,3" gives ids {3, 7} with
// exclusion 1. Null text leaves an empty list, which admits every id.
void IdList::Parse(const char* text) {
    ids.clear();
    exclusion = 0;
    if (text == nullptr) return;
    ParseNumbers(text, &ids);
    exclusion = text[0] == '#' ? 1 : 0;
    // Contains uses a binary search, which needs ascending order.
    std::sort(ids.begin(), ids.end());
}

// Builds a number digit by digit and closes it at a comma or at the terminating zero, so the last
// one needs no comma after it. Other characters are skipped without ending the number: "1 2,5"
// gives 12 and 5.
int32_t IdList::ParseNumbers(const char* text, std::vector<int32_t>* out) {
    if (text == nullptr) return 0;
    int32_t count = 0;
    int64_t number = 0;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Keeps a long digit run from overflowing; ids are far below this.
            if (number < INT32_MAX) number = std::min<int64_t>(number * 10 + (*p - '0'), INT32_MAX);
        } else if (*p == ',' || *p == 0) {
            // Zero stands for an empty field, so ",,4,0" yields just 4 and id 0 cannot be listed.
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
    // Tested before the exclusion flag, so a lone "#" admits every id as well.
    if (ids.empty()) return true;
    const bool found = std::binary_search(ids.begin(), ids.end(), id);
    return exclusion ? !found : found;
}

RaceData::RaceData(TFC::CF_NDDataSet* dataSet_) : dataSet(dataSet_) {
    Reset();
    int32_t n = 0;
    // Driver rows count from 1, so the highest row is one less than the cell count: 6 cells give
    // rows 1 to 5. The clamp below turns an empty row's -1 into 0 and keeps the list within
    // opponentOrder.
    if (dataSet) n = dataSet->GetTable(kTableDrivers).GetRow(2).CellCount() - 1;
    n = std::clamp(n, 0, kRaceDataOpponentOrder);
    for (int32_t i = 0; i < n; ++i) opponentOrder[i] = i + 1;
    opponentOrderCount = n;
}

// Leaves numCars, laps and the opponent order as they were; the first two are set by the Build
// methods.
void RaceData::Reset() {
    trackRow = 1;
    playerCarRow = 2;
    trackName.clear();
    targetScale = kDefaultTargetScale;
    raceMode = 1;
    startOption = 0;
    trackEndFlag = 1;
    passedValues[0] = passedValues[1] = passedValues[2] = 0;
    waypointRouteKind = kDefaultRouteKind;
    stopTime = 0.0f;
    for (int i = 0; i < kRaceDataDrivers; ++i) {
        // Counts down from 16 for driver 0 to 1 for driver 15, so without an earlier result
        // SortGrid puts driver 0, the player in BuildField, last on the grid.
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

void RaceData::ReadTrack() {
    // The track's scenery row (table 13 column 2) names the scenery whose column 2 is its name, the
    // column the career reads the scenario's name from too.
    constexpr int32_t kTrackScenery = 2, kTrackValue = 3, kSceneryName = 2;
    if (!dataSet) return;
    const int32_t scenery = dataSet->GetCellAt(kTableTracks, kTrackScenery, trackRow).ToInt();
    const TFC::CF_NDCell& name = dataSet->GetCellAt(kTableScenarios, kSceneryName, scenery);
    // A null cell keeps the previous trackName.
    if (!name.IsNull()) trackName = name.ToText();
    trackValue = dataSet->GetCellAt(kTableTracks, kTrackValue, trackRow).ToFloat();
}

void SortKeyValuePairs(int32_t count, int32_t (*pairs)[2]) {
    for (int32_t i = 1; i < count; ++i) {
        const int32_t key = pairs[i][0], value = pairs[i][1];
        int32_t j = i - 1;
        // The strict comparison never moves a pair past an equal key, which is what keeps ties in
        // input order.
        for (; j >= 0 && pairs[j][0] > key; --j) {
            pairs[j + 1][0] = pairs[j][0];
            pairs[j + 1][1] = pairs[j][1];
        }
        pairs[j + 1][0] = key;
        pairs[j + 1][1] = value;
    }
}

// Swapping within the first n entries keeps each driver row exactly once; a and b may coincide,
// and that swap changes nothing.
void RaceData::ShuffleDrivers() {
    const int32_t n = opponentOrderCount;
    if (n < 2) return;
    for (int32_t k = 0; k < 2 * n; ++k) {
        const int32_t a = NextRandom() % n;
        const int32_t b = NextRandom() % n;
        std::swap(opponentOrder[a], opponentOrder[b]);
    }
}

std::string RaceData::GetDriverName(const DriverRecord& record) const {
    constexpr int32_t kDriverName = 2;
    if (!dataSet) return {};
    const TFC::CF_NDCell& cell = dataSet->GetCellAt(kTableDrivers, kDriverName, record.driverRow);
    return cell.IsNull() ? std::string() : std::string(cell.ToText());
}

int32_t RaceData::GetDriverValue(const DriverRecord& record) const {
    constexpr int32_t kDriverValue = 3;
    if (!dataSet) return 0;
    const TFC::CF_NDCell& cell = dataSet->GetCellAt(kTableDrivers, kDriverValue, record.driverRow);
    if (cell.IsNull()) return 0;
    const uint8_t type = cell.Type();
    // A cell of another type counts as 0 even if it is not null.
    return type == TFC::kCellFloat || type == TFC::kCellText ? cell.ToInt() : 0;
}

namespace {

int32_t CarCell(TFC::CF_NDDataSet* set, int32_t column, int32_t car) {
    return set ? set->GetCellAt(kTableCars, column, car).ToInt() : 0;
}

// The driver value of a car: table 30 column 80 at the car's physics row (table 23 column 2).
int32_t CarDriverValue(TFC::CF_NDDataSet* set, int32_t car) {
    constexpr int32_t kCarPhysicsRow = 2, kPhysicsDriverValue = 80;
    if (!set) return 0;
    return set->GetCellAt(kTableCarPhysics, kPhysicsDriverValue, CarCell(set, kCarPhysicsRow, car)).ToInt();
}

}  // namespace

// Gives every car the player's car row first, which is also the result when mixed cars are off.
// Otherwise candidates are sorted by their class difference from the player's car, and opponents
// are picked outwards from it. numCars and playerIndex must be set already.
void RaceData::PickOpponentCars(uint8_t mixedCars) {
    for (int32_t i = 0; i < numCars; ++i) drivers[i].carRow = playerCarRow;
    if (!mixedCars || !dataSet || numCars < 2) return;
    constexpr int32_t kPresent = 1, kClassValue = 4, kGroup = 7, kKindColumn = 42, kMaxClassGap = 50;
    const int32_t lastRow = dataSet->GetTable(kTableCars).GetRow(kPresent).CellCount() - 1;
    const int32_t playerClass = CarCell(dataSet, kClassValue, playerCarRow);
    const int32_t playerKind = CarCell(dataSet, kKindColumn, playerCarRow);
    std::vector<std::array<int32_t, 2>> candidates;
    bool playerListed = false;
    for (int32_t u = 1; u <= lastRow; ++u) {
        const int32_t key = CarCell(dataSet, kClassValue, u) - playerClass;
        const bool isPlayer = u == playerCarRow;
        // The player's own row skips the filter, because the picks need it as their centre. With a
        // player class of 300, other cars must lie within 250 to 350.
        if (!isPlayer && (std::abs(key) > kMaxClassGap || CarCell(dataSet, kPresent, u) == 0 ||
                          CarCell(dataSet, kGroup, u) == 0 || CarCell(dataSet, kKindColumn, u) != playerKind ||
                          !allowedOpponentCars.Contains(u)))
            continue;
        playerListed = playerListed || isPlayer;
        candidates.push_back({key, u});
    }
    // Covers a player row outside 1..lastRow. It also keeps n at least 1, which the modulo below
    // depends on.
    if (!playerListed) candidates.push_back({0, playerCarRow});
    const int32_t n = static_cast<int32_t>(candidates.size());
    // Relies on a std::array of two ints having the layout of int32_t[2], so the vector is sorted
    // in place.
    SortKeyValuePairs(n, reinterpret_cast<int32_t(*)[2]>(candidates.data()));
    int32_t p = 0;
    while (p < n && candidates[p][1] != playerCarRow) ++p;
    // Alternately the next candidate below and the next above the player's car, wrapping round.
    int32_t below = p, above = p;
    for (int32_t i = 0, k = 0; i < numCars; ++i) {
        if (i == playerIndex) continue;
        int32_t pick;
        if (k++ % 2 == 0) {
            // Adding n avoids a negative index at 0. With five candidates and the player at index
            // 2, the picks run 1, 3, 0, 4, 4, 0; with one candidate everybody gets the player's
            // car.
            below = (below - 1 + n) % n;
            pick = below;
        } else {
            above = (above + 1) % n;
            pick = above;
        }
        drivers[i].carRow = candidates[pick][1];
    }
}

// Turns lastFinish values into places without gaps: 16, 15 and 14 for drivers 0 to 2 become grid
// positions 3, 2 and 1.
void RaceData::SortGrid() {
    int32_t pairs[kRaceDataDrivers][2];
    const int32_t n = std::clamp(numCars, 0, kRaceDataDrivers);
    for (int32_t i = 0; i < n; ++i) {
        pairs[i][0] = drivers[i].lastFinish;
        pairs[i][1] = i;
    }
    SortKeyValuePairs(n, pairs);
    for (int32_t k = 0; k < n; ++k) drivers[pairs[k][1]].gridPosition = k + 1;
}

namespace {

void StartRecord(DriverRecord& d) {
    d.one = 1;
    // Provisional: SortGrid replaces it once all records are filled.
    d.gridPosition = d.lastFinish;
    d.minusOne = -1;
    d.zero = 0;
}

// Indexed by the clamped difficulty, so a value of 5 gives 100 here and 95 in the split-screen
// table.
constexpr int32_t kOpponentPercent[3] = {65, 75, 100};
constexpr int32_t kSplitOpponentPercent[3] = {65, 75, 95};
constexpr int32_t kTrafficPercent[4] = {0, 40, 70, 100};
constexpr int32_t kSplitScreenCarSetup = 50;
constexpr int32_t kRaceModeSplitScreen = 21;

}  // namespace

void RaceData::BuildField(const RaceFieldChoices& c) {
    StartFreshLevelScript();
    ReadTrack();
    // The player comes on top of the opponents: 15 of them make 16 cars, the size of drivers.
    numCars = std::clamp(c.opponents, 0, kRaceDataDrivers - 1) + 1;
    playerIndex = 0;
    PickOpponentCars(c.mixedCars);
    ShuffleDrivers();
    for (int32_t i = 0; i < numCars; ++i) {
        DriverRecord& d = drivers[i];
        if (i == playerIndex) {
            d.driverRow = 1;
            d.driverValue = CarDriverValue(dataSet, playerCarRow);
            d.name = c.playerName;
        } else {
            // Opponents start at index 1, so the first takes opponentOrder[1]. The modulo reuses
            // drivers when the field outgrows the list: with 3 entries, car 4 takes entry 1 again.
            d.driverRow = opponentOrderCount > 0 ? opponentOrder[i % opponentOrderCount] : 1;
            // The name and value lookups read driverRow, so it has to be set first.
            d.name = GetDriverName(d);
            d.driverValue = GetDriverValue(d);
        }
        StartRecord(d);
    }
    SortGrid();
    laps = c.laps;
    boostBudget = 0.0f;
    // A single race runs without boost, and the next split-screen race starts with the switch off.
    if (c.profileBoostOption) *c.profileBoostOption = 0;
    carSetupValue = 0;
    opponentPerformance = kOpponentPercent[std::clamp(c.difficulty, 0, 2)];
    profileFlag = c.profileFlag;
    trafficDensity = kTrafficPercent[std::clamp(c.trafficLevel, 0, 3)];
    Mission = 0;
    raceMode = 1;
    caseStartPresent = 0;
}

// Rows come straight from the pairs, so no cars are picked or shuffled and the names stay
// untouched. Player index 0 becomes driver row 1. The array must hold count pairs, of which at
// most 16 are read.
void RaceData::BuildSplitScreenField(int32_t count, const int32_t (*pairs)[2], const RaceFieldChoices& c) {
    StartFreshLevelScript();
    ReadTrack();
    numCars = std::clamp(count, 0, kRaceDataDrivers);
    // The first pair's player index becomes playerIndex; with no pairs the array is not read.
    playerIndex = numCars > 0 ? pairs[0][0] : 0;
    for (int32_t i = 0; i < numCars; ++i) {
        DriverRecord& d = drivers[i];
        d.driverRow = pairs[i][0] + 1;
        d.carRow = pairs[i][1];
        d.driverValue = CarDriverValue(dataSet, d.carRow);
        StartRecord(d);
    }
    SortGrid();
    laps = c.laps;
    boostBudget = c.boostOption ? 1.0f : 0.0f;
    carSetupValue = kSplitScreenCarSetup;
    opponentPerformance = kSplitOpponentPercent[std::clamp(c.difficulty, 0, 2)];
    profileFlag = c.profileFlag;
    trafficDensity = kTrafficPercent[std::clamp(c.trafficLevel, 0, 3)];
    Mission = 0;
    raceMode = kRaceModeSplitScreen;
    caseStartPresent = 0;
}
