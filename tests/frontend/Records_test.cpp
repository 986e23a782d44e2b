// The records the front-end interface object owns: profile defaults, the race data's reset and id
// lists, and the career's cases built from the game tables.
#include <gtest/gtest.h>

#include "race/ProfileData.h"
#include "gui/dataset/NDDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"

namespace {

TEST(ProfileDataRecord, ResetGivesTheDefaults) {
    ProfileData p;
    p.gameOptions[10] = 3;
    p.playerStats[8] = 9;
    p.Reset();
    EXPECT_EQ(p.gameOptions[10], 80);
    EXPECT_EQ(p.gameOptions[11], 20);
    EXPECT_EQ(p.gameOptions[12], 80);
    EXPECT_EQ(p.gameOptions[13], 100);
    EXPECT_EQ(p.raceOptions[4], 3);
    EXPECT_EQ(p.playerStats[8], 0);
    EXPECT_EQ(p.splitPlayers[3].d, 10);
    EXPECT_EQ(p.splitSelections[0], 2);
}

TEST(IdListRecord, ParsesAndContains) {
    const struct {
        const char* text;
        int32_t id;
        bool contained;
    } cases[] = {{"#3", 3, false}, {"#3", 4, true}, {"", 77, true},   {"0,5", 5, true},
                 {"0,5", 0, false}, {"1 2", 12, true}, {"7,3,5", 3, true}, {"99999999999999", 1, false}};
    for (const auto& c : cases) {
        IdList list;
        list.Parse(c.text);
        EXPECT_EQ(list.Contains(c.id), c.contained) << c.text << " " << c.id;
    }
    EXPECT_EQ(IdList::ParseNumbers("0,5,,7", nullptr), 2);
}

TEST(RaceDataRecord, ResetAndOpponentOrder) {
    TFC::CF_NDDataSet ds;
    TFC::CF_NDTabelle drivers;
    drivers.id = kTableDrivers;
    TFC::CF_NDRow names;
    names.id = 2;
    names.cells.resize(5);
    drivers.AddRow(names);
    ds.AddTable(drivers);
    RaceData race(&ds);
    EXPECT_EQ(race.opponentOrderCount, 4);
    EXPECT_EQ(race.opponentOrder[3], 4);
    EXPECT_EQ(race.drivers[15].lastFinish, 1);
    EXPECT_EQ(race.drivers[0].lastFinish, 16);
    EXPECT_EQ(race.drivers[0].name, "Driver #1");
    EXPECT_FLOAT_EQ(race.targetScale, 1.2f);
    EXPECT_EQ(race.waypointRouteKind, 5);
    RaceData empty(nullptr);
    EXPECT_EQ(empty.opponentOrderCount, 0);
}

TFC::CF_NDRow Row(int32_t id, std::initializer_list<int32_t> values) {
    TFC::CF_NDRow r;
    r.id = id;
    for (int32_t v : values) {
        TFC::CF_NDCell c;
        c.SetInt(v);
        r.cells.push_back(c);
    }
    return r;
}

TEST(MissionsCasesDataRecord, CasesWithoutMissionsAreNotPresent) {
    TFC::CF_NDDataSet ds;
    TFC::CF_NDTabelle cases;
    cases.id = kTableCases;
    cases.AddRow(Row(1, {0, 1, 1, 1}));    // cases 1..3 present
    cases.AddRow(Row(3, {0, 30, 10, 20}));  // sort keys
    cases.AddRow(Row(4, {0, 0, 0, 0}));     // released
    cases.AddRow(Row(14, {0, 999, 0, 5}));  // release levels
    ds.AddTable(cases);
    TFC::CF_NDTabelle missions;
    missions.id = kTableMissions;
    missions.AddRow(Row(31, {0, 1, 3, 1}));  // missions 1 and 3 of case 1, mission 2 of case 3
    missions.AddRow(Row(32, {0, 2, 1, 1}));
    ds.AddTable(missions);

    MissionsCasesData career(&ds);
    ASSERT_EQ(career.caseCount, 3);
    EXPECT_EQ(career.presentCaseCount, 2);
    // Present first, then by sort key: case 3 (key 20), case 1 (key 30), then case 2.
    EXPECT_EQ(career.cases[0].id, 3);
    EXPECT_EQ(career.cases[1].id, 1);
    EXPECT_EQ(career.cases[2].id, 2);
    ASSERT_EQ(career.cases[1].missionCount, 2);
    EXPECT_EQ(career.cases[1].missions[0].missionRow, 3);  // order key 1 before 2
    EXPECT_EQ(career.GetCompletionPercent(), 0);
    career.cases[0].result = 0;
    EXPECT_EQ(career.GetCompletionPercent(), 50);
    // Level 999 items are never changed; level 0 released at the reset.
    EXPECT_EQ(ds.GetCellAt(kTableCases, 4, 1).ToInt(), 0);
    EXPECT_EQ(ds.GetCellAt(kTableCases, 4, 2).ToInt(), 1);
    career.ReleaseUnlockedItems(kReleaseAll);
    EXPECT_EQ(ds.GetCellAt(kTableCases, 4, 1).ToInt(), 0);
    EXPECT_EQ(career.FindCaseIndex(1), 1);
    EXPECT_EQ(career.FindCaseIndex(42), 0);

    RaceData race(&ds);
    career.ReturnToCases(&race);
    EXPECT_EQ(career.currentCase, 1);
    EXPECT_EQ(career.cases[1].progress, 1);
    EXPECT_EQ(race.gameKind, kGameKindCareer);
    EXPECT_EQ(race.playerCarRow, 2);  // no released car in an empty car table
}

}  // namespace
