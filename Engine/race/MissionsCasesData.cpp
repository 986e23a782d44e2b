/*
 * Turns the career tables of the data set into case and start-location records, prepares a case
 * and its next mission for racing, and books what a finished case releases. Progress lives in the
 * records, but released state lives in the data-set cells themselves, which ApplyUnlockTable
 * writes and the Is...Released queries read. The usual path is StartCase, TakeScriptStartedCase,
 * BuildMissionRace for a mission, CompleteCase, then ReturnToCases. currentCase and selectedCase
 * are positions in the sorted case list, not case ids, so an id has to go through FindCaseIndex
 * first. Rebuilding the list can move the records, and BuildCases therefore ends by clearing the
 * progress and the selection.
 */
#include "race/MissionsCasesData.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cars/AutoStruct.h"
#include "gui/dataset/NDDataSet.h"
#include "race/DrivingStats.h"
#include "race/ProfileData.h"
#include "world/roads/Waypoints.h"

namespace {
// These types go into the upper 16 bits of a releasedItems entry, above the item's column: case 5
// becomes 5 + 65536 = 65541, and location 3 becomes 3 + 4 * 65536 = 262147.
constexpr int32_t kTypeCase = 1, kTypeCar = 2, kTypeTrack = 3, kTypeLocation = 4;
constexpr int32_t kCareerStartCaseId = 1;
constexpr int32_t kDefaultFirstCar = 2;

// Difficulty and currentMission are left as they are; callers that need them changed set them
// separately.
void ResetCaseProgress(CaseRecord& r) {
    r.progress = -1;
    r.result = -1;
    r.locked = 0;
    r.carFixed = 0;
    r.secondFlag = 0;
    r.chosenCar = -1;
}
}  // namespace

MissionsCasesData* gCareer = nullptr;

MissionsCasesData::MissionsCasesData(TFC::CF_NDDataSet* dataSet_) : dataSet(dataSet_) {
    Reset();
    gCareer = this;
}

MissionsCasesData::~MissionsCasesData() {
    // Clears the global only while it still points here, so destroying an older instance does not
    // unhook a newer one.
    if (gCareer == this) gCareer = nullptr;
}

bool CaseLocationPosition(const StartLocationEntry& location, Vec3& out) {
    return RouteStartPosition(location.startPoint, out);
}

// An empty cell and a missing data set both read as 0, so callers cannot tell them from a stored 0
// and use tests such as "above 0" for presence.
int32_t MissionsCasesData::Cell(int32_t table, int32_t row, int32_t item) const {
    if (!dataSet) return 0;
    const TFC::CF_NDCell& cell = dataSet->GetCellAt(table, row, item);
    return cell.IsNull() ? 0 : cell.ToInt();
}

// Counts the cells of the row including column 0. The loops over items start at 1, so a result of
// 0 or 1 gives them nothing to do.
int32_t MissionsCasesData::ItemCount(int32_t table, int32_t row) const {
    if (!dataSet) return 0;
    return dataSet->GetTable(table).GetRow(row).CellCount();
}

void MissionsCasesData::Reset() {
    cases.clear();
    locations.clear();
    currentCase = 0;
    StartCarIndex = -1;
    currentLocationRow = 1;
    // strncpy fills the rest of its 63 bytes with zeros, which also wipes a longer name left from
    // before.
    std::strncpy(ScenarioName, "undefined", sizeof ScenarioName - 1);
    MadCopFlag = 0;
    resetValue = -1;
    BuildCases();
    BuildCaseCarFilter(true);
}

void MissionsCasesData::BuildCases() {
    cases.clear();
    const int32_t rows = ItemCount(kTableCases, 1);
    const int32_t missionRows = ItemCount(kTableMissions, 31);
    presentCaseCount = 0;
    // Each column from 1 gets a record, even one without missions, so the ids run from 1 to
    // caseCount without a gap. The script queries rely on this for their range check.
    for (int32_t id = 1; id < rows; ++id) {
        CaseRecord r;
        r.id = id;
        r.sortKey = Cell(kTableCases, 3, id);
        for (int32_t m = 1; m < missionRows; ++m)
            if (Cell(kTableMissions, 31, m) == id) r.missions.push_back({m, Cell(kTableMissions, 32, m)});
        // The stable sort keeps missions with equal order values in table order, so the sequence
        // in which a case is driven does not vary between runs.
        std::stable_sort(r.missions.begin(), r.missions.end(),
                         [](const CaseMission& a, const CaseMission& b) { return a.order < b.order; });
        r.missionCount = static_cast<int32_t>(r.missions.size());
        r.present = (Cell(kTableCases, 1, id) > 0 && r.missionCount > 0) ? 1 : 0;
        if (dataSet) {
            const TFC::CF_NDCell& cars = dataSet->GetCellAt(kTableCases, 24, id);
            // Only a text cell is parsed. With anything else the list stays empty, which
            // BuildCaseCarFilter takes as no limit on the cars.
            if (!cars.IsNull() && (cars.Type() & TFC::kCellText)) r.allowedCars.Parse(cars.ToText());
        }
        presentCaseCount += r.present;
        cases.push_back(std::move(r));
    }
    caseCount = static_cast<int32_t>(cases.size());
    // Present cases come first, so index 0, the fallback of FindCaseIndex, is a playable case
    // whenever there is one. From here on a record's index has no fixed relation to its id.
    std::stable_sort(cases.begin(), cases.end(), [](const CaseRecord& a, const CaseRecord& b) {
        if (a.present != b.present) return a.present > b.present;
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        return a.id < b.id;
    });
    ResetProgress();
}

void MissionsCasesData::ResetProgress() {
    for (CaseRecord& r : cases) ResetCaseProgress(r);
    selectedCase = -1;
    // The first pass clears the release cells, the second releases the items of level 0, those
    // available from the start. In the reverse order the start items would be lost. Afterwards
    // releasedItems lists these start items.
    ReleaseUnlockedItems(kReleaseNone);
    ReleaseUnlockedItems(0);
}

void MissionsCasesData::ApplyUnlockTable(int32_t releasedRow, int32_t levelRow, int32_t level, int32_t type,
                                         int32_t table) {
    if (!dataSet) return;
    const int32_t rows = ItemCount(table, 1);
    for (int32_t item = 1; item < rows; ++item) {
        const int32_t itemLevel = Cell(table, levelRow, item);
        // Items of level 999 are skipped in every pass, even the one that clears, so their release
        // cell keeps the value the data set gave it.
        if (itemLevel == kReleaseAll) continue;
        TFC::CF_NDCell& cell = dataSet->GetCellAt(table, releasedRow, item);
        // The none and all levels write the cells without listing anything in releasedItems; only
        // a match on a specific level counts as news for the player.
        if (level == kReleaseNone) {
            cell.SetInt(0);
        } else if (level == kReleaseAll) {
            cell.SetInt(1);
        } else if (itemLevel == level) {
            // The old state is read before the cell is overwritten, so an item that was already
            // released is not reported a second time.
            const bool wasReleased = !cell.IsNull() && cell.ToInt() > 0;
            cell.SetInt(1);
            if (!wasReleased) releasedItems.push_back(item | type << 16);
        }
    }
}

void MissionsCasesData::ReleaseUnlockedItems(int32_t level) {
    // The list is emptied once for the four tables together, so it holds the result of the latest
    // call only. A caller that needs it must read it before the next release.
    releasedItems.clear();
    ApplyUnlockTable(4, 14, level, kTypeCase, kTableCases);
    ApplyUnlockTable(5, 6, level, kTypeCar, kTableCars);
    ApplyUnlockTable(6, 14, level, kTypeTrack, kTableTracks);
    ApplyUnlockTable(6, 14, level, kTypeLocation, kTableStartLocations);
}

int32_t MissionsCasesData::FindCaseIndex(int32_t id) const {
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].id == id) return static_cast<int32_t>(i);
    // An unknown id gives index 0, not an error. Callers must make sure the list is not empty
    // before indexing, and compare the id where the wrong case would do harm, as CompleteCase
    // does.
    return 0;
}

int32_t MissionsCasesData::FirstReleasedCar() const {
    const int32_t rows = ItemCount(kTableCars, 5);
    for (int32_t car = 1; car < rows; ++car)
        if (Cell(kTableCars, 5, car) != 0) return car;
    return kDefaultFirstCar;
}

int32_t MissionsCasesData::GetCompletionPercent() const {
    int32_t present = 0, done = 0;
    for (const CaseRecord& r : cases) {
        if (!r.present) continue;
        ++present;
        if (r.result >= 0) ++done;
    }
    // No present case: nothing to complete.
    if (present == 0) return 0;
    // Adding half the divisor rounds to the nearest percent: with 3 present cases, 1 done gives
    // (100 + 1) / 3 = 33 and 2 done give (200 + 1) / 3 = 67.
    return std::clamp((done * 100 + present / 2) / present, 0, 100);
}

void MissionsCasesData::BuildStartLocations() {
    locations.clear();
    // The selection is an index into the list being rebuilt, so it cannot outlive it.
    selectedLocation = -1;
    const int32_t area = Cell(kTableStartLocations, 2, currentLocationRow);
    if (dataSet) {
        const TFC::CF_NDCell& name = dataSet->GetCellAt(kTableScenarios, 2, area);
        if (!name.IsNull()) {
            std::strncpy(ScenarioName, name.ToText(), sizeof ScenarioName - 1);
            // strncpy writes no terminator when the name fills the space, so the last byte is set
            // by hand. An empty name cell leaves the previous name standing.
            ScenarioName[sizeof ScenarioName - 1] = 0;
        }
    }
    StartLocation = Cell(kTableStartLocations, 3, currentLocationRow);
    const int32_t rows = ItemCount(kTableStartLocations, 2);
    for (int32_t row = 1; row < rows; ++row) {
        if (Cell(kTableStartLocations, 2, row) != area) continue;
        const int32_t point = Cell(kTableStartLocations, 3, row);
        if (point < 1) continue;
        StartLocationEntry e;
        // The table counts start points from 1 and the entry from 0, so a cell of 5 becomes 4, and
        // cells below 1 are dropped above as having no point.
        e.startPoint = point - 1;
        e.locationRow = row;
        e.value = Cell(kTableStartLocations, 27, row);
        e.collectable = Cell(kTableStartLocations, 28, row);
        e.released = Cell(kTableStartLocations, 6, row) > 0 ? 1 : 0;
        // A collectable outranks a value: a place with both becomes kind 2. Kind 1 has only a
        // value above 0, and kind 0 has neither.
        e.kind = e.collectable != 0 ? 2 : e.value > 0 ? 1 : 0;
        e.collected = e.kind == 2 && !IsLocationCollectablePending(row) ? 1 : 0;
        locations.push_back(e);
    }
    SortLocations();
}

void MissionsCasesData::SortLocations() {
    // Sorting by row first is what makes the binary search below valid; the order the list ends up
    // with comes from the last sort.
    std::stable_sort(locations.begin(), locations.end(),
                     [](const StartLocationEntry& a, const StartLocationEntry& b) { return a.locationRow < b.locationRow; });
    for (StartLocationEntry& e : locations) e.marked = 0;
    for (const CaseRecord& c : cases) {
        if (!c.present || !IsCaseOpen(c.id)) continue;
        const int32_t row = Cell(kTableCases, 20, c.id);
        const auto it = std::lower_bound(locations.begin(), locations.end(), row,
                                         [](const StartLocationEntry& e, int32_t r) { return e.locationRow < r; });
        // lower_bound gives the first entry not below the row, which may be a different place,
        // hence the equality test. A case that starts in another area finds no entry and marks
        // nothing.
        if (it != locations.end() && it->locationRow == row) it->marked = 1;
    }
    std::stable_sort(locations.begin(), locations.end(), [](const StartLocationEntry& a, const StartLocationEntry& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.released != b.released) return a.released > b.released;
        return a.locationRow < b.locationRow;
    });
}

void MissionsCasesData::BuildCaseCarFilter(bool clearOnly) {
    const int32_t carRows = std::max(ItemCount(kTableCars, 1), 0);
    // The filter is indexed directly by car column, so slot 0 exists but stays 0.
    carFilter.assign(static_cast<size_t>(carRows), 0);
    if (clearOnly) return;
    const int32_t area = Cell(kTableStartLocations, 2, currentLocationRow);
    for (const CaseRecord& c : cases) {
        // Only cases of the current area that can still be played add their cars. Two such cases
        // allowing cars 2, 5 and 5, 7 leave 2, 5 and 7 set.
        if (c.result >= 0 || c.locked != 0 || !IsCaseReleased(c.id) || GetCaseGroup(c.id) != area) continue;
        if (c.allowedCars.ids.empty()) {
            // An empty list allows every car, so nothing more can be added.
            for (int32_t car = 1; car < carRows; ++car) carFilter[static_cast<size_t>(car)] = 1;
            return;
        }
        for (int32_t car = 1; car < carRows; ++car)
            if (c.allowedCars.Contains(car)) carFilter[static_cast<size_t>(car)] = 1;
    }
}

bool MissionsCasesData::IsCaseReleased(int32_t caseRow) const { return Cell(kTableCases, 4, caseRow) > 0; }

bool MissionsCasesData::IsLocationReleased(int32_t row) const { return Cell(kTableStartLocations, 6, row) > 0; }

int32_t MissionsCasesData::GetCaseGroup(int32_t caseRow) const { return Cell(kTableCases, 15, caseRow); }

int32_t MissionsCasesData::GetLocationGroup(int32_t row) const { return Cell(kTableStartLocations, 2, row); }

bool MissionsCasesData::IsLocationCollectablePending(int32_t row) const {
    const int32_t n = Cell(kTableStartLocations, 28, row);
    // A number outside 1 to 12 has no slot in the profile and is never pending. Without a profile,
    // a number in range counts as not yet found.
    if (n < 1 || n > kProfileCollectables) return false;
    const ProfileData* profile = gStatsProfile;
    return !(profile && profile->collectables[n - 1] != 0);
}

bool MissionsCasesData::IsCaseOpen(int32_t id) const {
    if (cases.empty()) return false;
    const CaseRecord& c = cases[static_cast<size_t>(FindCaseIndex(id))];
    // The car tested is the one chosen for the current case, not for the case asked about, so the
    // answer can change whenever currentCase or its car does.
    const CaseRecord& current = cases[static_cast<size_t>(std::clamp<int32_t>(currentCase, 0, caseCount - 1))];
    return c.result < 0 && c.locked == 0 && IsCaseReleased(c.id) && c.allowedCars.Contains(current.chosenCar);
}

int32_t MissionsCasesData::CompleteCase(int32_t id, int32_t result) {
    if (cases.empty()) return 0;
    CaseRecord& c = cases[static_cast<size_t>(FindCaseIndex(id))];
    if (c.id != id) return 0;
    // Keeps the better of the two results: a stored 3 stays 3 after a later 1. Any value from 0 up
    // makes the case count as done.
    c.result = std::max(c.result, result);
    c.currentMission = 0;
    // Only the release: the case-car marks belong to the start location just chosen, and the start places
    // are marked anew when the next car is confirmed.
    ReleaseUnlockedItems(id);
    return static_cast<int32_t>(releasedItems.size());
}

bool MissionsCasesData::BuildMissionRace(RaceData* race, const RaceFieldChoices& choices) {
    if (!race || currentCase < 0 || currentCase >= static_cast<int32_t>(cases.size())) return false;
    CaseRecord& c = cases[static_cast<size_t>(currentCase)];
    if (c.missions.empty()) return false;
    // A position outside the mission list starts the case again from its first mission.
    if (c.currentMission < 0 || c.currentMission >= c.missionCount) c.currentMission = 0;
    const int32_t mission = c.missions[static_cast<size_t>(c.currentMission)].missionRow;
    const int32_t track = Cell(kTableMissions, kMissionTrackRow, mission);
    // A mission without a track leaves the one already set in the race data. The car works alike:
    // the case's choice comes first, then StartCarIndex, else the race keeps its own.
    if (track >= 1) race->trackRow = track;
    if (c.chosenCar >= 1)
        race->playerCarRow = c.chosenCar;
    else if (StartCarIndex >= 1)
        race->playerCarRow = StartCarIndex;
    RaceFieldChoices field = choices;
    // One driver slot is held back for the player, so the opponents never exceed kRaceDataDrivers
    // - 1.
    field.opponents = std::clamp(Cell(kTableMissions, kMissionOpponentsRow, mission), 0, kRaceDataDrivers - 1);
    // The record keeps difficulty as 1 to 3, the race field uses 0 to 2.
    field.difficulty = std::clamp(c.difficulty - 1, 0, 2);
    field.mixedCars = 0;
    race->BuildField(field);
    // Mode, mission and goals are written after BuildField, so these values stand whatever the
    // field setup put there.
    const int32_t mode = Cell(kTableMissions, kMissionModeRow, mission);
    race->raceMode = mode > 0 ? mode : kMissionRaceMode;
    race->Mission = 1;
    race->MissionID = mission;
    std::fill(std::begin(race->goalEnabled), std::end(race->goalEnabled), uint8_t{0});
    std::fill(std::begin(race->goalLimits), std::end(race->goalLimits), 0);
    const int32_t goal = Cell(kTableMissions, kMissionGoalRow, mission);
    // An empty goal cell reads as goal 0, so the limit decides: only a limit above 0 switches a
    // goal on. Since the arrays were just cleared, at most one goal is active.
    if (goal >= 0 && goal < kRaceDataGoals && Cell(kTableMissions, kMissionGoalLimitRow, mission) > 0) {
        race->goalEnabled[goal] = 1;
        race->goalLimits[goal] = Cell(kTableMissions, kMissionGoalLimitRow, mission);
    }
    race->missionSuccess = 0;
    Case = c.id;
    Mission = c.currentMission;
    Difficulty = field.difficulty;
    c.progress = 1;
    // The results screen's counter and total: this mission's place in the case and the case's length.
    c.completion = c.currentMission;
    // For the second mission of three, completion is 1 and remaining is 3: it holds the full
    // length, not the number still to drive.
    c.remaining = c.missionCount;
    c.missionSucceeded = 0;
    return true;
}

// Outside a career game, or when the row is not in the list, the selection ends up as -1.
void MissionsCasesData::SelectLocation(int32_t row, const RaceData* race) {
    selectedLocation = -1;
    if (!race || race->gameKind != kGameKindCareer) return;
    for (size_t i = 0; i < locations.size(); ++i)
        if (locations[i].locationRow == row) {
            selectedLocation = static_cast<int32_t>(i);
            locations[i].marked = 1;
            return;
        }
}

bool MissionsCasesData::StartCase(int32_t id, int32_t difficulty, bool flag, RaceData* race) {
    selectedLocation = -1;
    if (!race || race->gameKind != kGameKindCareer || cases.empty()) return false;
    const int32_t index = FindCaseIndex(id);
    CaseRecord& c = cases[static_cast<size_t>(index)];
    // Must come before the fields set below, which it would otherwise wipe. The result returns to
    // -1, so a case played again counts as not done until CompleteCase books it; the case with id
    // 1 keeps its state.
    if (c.id != kCareerStartCaseId) ResetCaseProgress(c);
    // Difficulty 3 is held as 2 here and goes back into the record as 3; a value of 0 or less ends
    // up as the easiest, 0 here and 1 in the record.
    selectedDifficulty = std::clamp(difficulty - 1, 0, 2);
    selectedCase = index;
    startFlag = flag ? 1 : 0;
    // The case's start data for the race: its first mission, its car and its difficulty.
    currentCase = index;
    Case = c.id;
    Difficulty = selectedDifficulty;
    c.difficulty = selectedDifficulty + 1;
    Mission = c.missions.empty() ? 0 : c.missions.front().missionRow;
    race->MissionID = Mission;
    // The reset has just set chosenCar to -1 for the other cases, so only the case with id 1 can
    // keep its earlier car.
    if (c.chosenCar < 1 || !c.allowedCars.Contains(c.chosenCar)) c.chosenCar = StartCarIndex >= 1 ? StartCarIndex : FirstReleasedCar();
    race->playerCarRow = c.chosenCar;
    c.progress = 1;
    // The case begins where the player's car stands now.
    caseStartPoseValid = 0;
    // Without a valid player car the pose stays marked as not taken, and CopyCaseStartData then
    // leaves the race data untouched.
    if (gPlayerCar >= 0 && gPlayerCar < RaceCarCount()) {
        const CarPhysic& body = gCars[gPlayerCar].body;
        const Vec3& p = body.worldPosition;
        caseStartPose[0] = p.x;
        caseStartPose[1] = p.y;
        caseStartPose[2] = p.z;
        std::copy(std::begin(body.orientation.m), std::end(body.orientation.m), caseStartPose + 3);
        caseStartPoseValid = 1;
    }
    CopyCaseStartData(race);
    return true;
}

void MissionsCasesData::CopyCaseStartData(RaceData* race) const {
    if (!race || !caseStartPoseValid) return;
    std::copy(std::begin(caseStartPose), std::end(caseStartPose), race->caseStartValues);
    race->caseStartPresent = 1;
    // The player drives the case from the front of the field under the profile's name.
    const int32_t player = race->playerIndex;
    if (player >= 0 && player < kRaceDataDrivers) race->drivers[static_cast<size_t>(player)].gridPosition = 1;
}

bool MissionsCasesData::TakeScriptStartedCase() {
    // Hands out a waiting case once: the flag and the selection are cleared here, so a second call
    // returns false. A case started with a false flag is never handed out.
    if (!startFlag || selectedCase < 0 || selectedCase >= static_cast<int32_t>(cases.size())) return false;
    currentCase = selectedCase;
    selectedCase = -1;
    startFlag = 0;
    CaseRecord& c = cases[static_cast<size_t>(currentCase)];
    c.currentMission = 0;
    c.difficulty = selectedDifficulty + 1;
    // The wait is over even when this returns false for a case without missions; currentCase has
    // already moved to it.
    return !c.missions.empty();
}

// The range check keeps unknown ids away from FindCaseIndex, which would answer for the first
// record instead.
bool MissionsCasesData::ScriptIsCaseOpen(int32_t id) const { return id >= 1 && id <= caseCount && IsCaseOpen(id); }

bool MissionsCasesData::ScriptIsCaseDone(int32_t id) const {
    if (id < 1 || id > caseCount) return false;
    return cases[static_cast<size_t>(FindCaseIndex(id))].result >= 0;
}

void MissionsCasesData::SelectCase28(RaceData* race) {
    constexpr int32_t kHubCaseId = 28;
    // MakeCaseCurrent indexes the list without a check of its own, so its callers must rule out an
    // empty one.
    if (cases.empty()) return;
    MakeCaseCurrent(kHubCaseId, race);
    if (race) race->gameKind = kGameKindSingle;
}

bool MissionsCasesData::IsCarReleased(int32_t column) const { return Cell(kTableCars, 5, column) > 0; }

bool MissionsCasesData::IsTrackReleased(int32_t column) const { return Cell(kTableTracks, 6, column) > 0; }

void MissionsCasesData::MakeCaseCurrent(int32_t id, RaceData* race) {
    currentCase = FindCaseIndex(id);
    CaseRecord& c = cases[static_cast<size_t>(currentCase)];
    c.progress = 1;
    // A case without missions is only marked as started; its lock and car stay as they were, and
    // so does the car in the race data.
    if (c.missionCount > 0) {
        c.locked = 0;
        if (!c.carFixed) {
            const int32_t car = FirstReleasedCar();
            if (race) race->playerCarRow = car;
            StartCarIndex = car;
            c.chosenCar = car;
        }
    }
}

void MissionsCasesData::ReturnToCases(RaceData* race) {
    if (cases.empty()) return;
    // Has to run before the locations are built: SortLocations marks places through IsCaseOpen,
    // which tests the chosen car of the case that is current by then.
    MakeCaseCurrent(kCareerStartCaseId, race);
    BuildStartLocations();
    if (race) race->gameKind = kGameKindCareer;
}
