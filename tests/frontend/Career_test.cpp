// The demo career played through: the releases each finished case brings, the open cases and the
// marked start locations, and a profile that keeps all of it across a restart.
#include <algorithm>
#include <filesystem>

#include "FrontendFixture.h"
#include "frontend/Profiles.h"
#include "race/ProfileData.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/DrivingStats.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"

namespace {

using fetest::FrontendTest;

constexpr int32_t kFountain = 4;  // the town's collectable: start location row 4, collectable 1

class Career : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        std::filesystem::create_directories(SavedGame());
        ResetProfile("Career");
    }
    MissionsCasesData& C() { return *gFrontEnd->missionsCasesData; }
    RaceData& R() { return *gFrontEnd->raceData; }
    bool Released(int32_t type, int32_t id) {
        const auto& l = C().releasedItems;
        return std::find(l.begin(), l.end(), id | type << 16) != l.end();
    }
    const StartLocationEntry* Location(int32_t row) {
        for (const StartLocationEntry& e : C().locations)
            if (e.locationRow == row) return &e;
        return nullptr;
    }
};

TEST_F(Career, DemoCareerReleasesCaseByCase) {
    MissionsCasesData& c = C();
    ASSERT_EQ(c.presentCaseCount, 5);  // the open town, the town tour, the harbour run, the race school, the practice
    EXPECT_EQ(c.GetCompletionPercent(), 0);
    // A fresh career: the open town and the town tour, the saloon, the circuit and the market square.
    EXPECT_TRUE(c.IsCaseReleased(1));
    EXPECT_TRUE(c.IsCaseReleased(2));
    EXPECT_FALSE(c.IsCaseReleased(3));
    EXPECT_TRUE(c.IsCarReleased(1));
    EXPECT_FALSE(c.IsCarReleased(2));
    EXPECT_TRUE(c.IsTrackReleased(1));
    EXPECT_FALSE(c.IsTrackReleased(2));
    EXPECT_TRUE(c.IsLocationReleased(1));
    EXPECT_FALSE(c.IsLocationReleased(2));
    EXPECT_FALSE(c.IsLocationReleased(3));
    EXPECT_EQ(c.cases[c.FindCaseIndex(2)].missionCount, 2);
    EXPECT_EQ(c.cases[c.FindCaseIndex(3)].missions[0].missionRow, 3);

    c.ReturnToCases(&R());
    EXPECT_STREQ(c.ScenarioName, "DemoTown");
    EXPECT_EQ(R().gameKind, kGameKindCareer);
    EXPECT_EQ(R().playerCarRow, 1);
    ASSERT_EQ(c.locations.size(), 4u);
    ASSERT_NE(Location(1), nullptr);
    EXPECT_EQ(Location(1)->marked, 1) << "cases 1 and 2 start at the market square";
    EXPECT_EQ(Location(3)->marked, 0) << "case 3 is not released yet";
    EXPECT_EQ(Location(2)->kind, 1);
    EXPECT_EQ(c.locations[2].locationRow, 2) << "a location of kind 1 comes after the plain ones";
    EXPECT_EQ(c.locations.back().locationRow, kFountain) << "and a collectable after those";
    EXPECT_EQ(c.locations.back().kind, 2);

    ASSERT_TRUE(c.StartCase(2, 2, false, &R()));
    EXPECT_EQ(c.Mission, 1);
    EXPECT_EQ(c.selectedDifficulty, 1);
    EXPECT_EQ(c.CompleteCase(2, 1), 3);
    EXPECT_TRUE(Released(1, 3)) << "case 3";
    EXPECT_TRUE(Released(2, 2)) << "the van";
    EXPECT_FALSE(Released(2, 3)) << "the drone rides on its carrier: no car to announce";
    EXPECT_TRUE(c.IsCarReleased(2));
    EXPECT_TRUE(Released(4, 2)) << "the station";
    EXPECT_TRUE(c.ScriptIsCaseDone(2));
    EXPECT_FALSE(c.ScriptIsCaseOpen(2));
    EXPECT_TRUE(c.ScriptIsCaseOpen(3));
    EXPECT_EQ(Location(3)->marked, 0) << "the completion only releases";
    for (const int32_t mark : c.carFilter) EXPECT_EQ(mark, 0) << "and marks no car";
    c.SortLocations();  // as the next car confirmed does
    EXPECT_EQ(Location(3)->marked, 1) << "case 3 starts at the harbour";
    EXPECT_EQ(c.GetCompletionPercent(), 20);

    ASSERT_TRUE(c.StartCase(3, 3, true, &R()));
    EXPECT_EQ(c.Mission, 3);
    EXPECT_EQ(c.CompleteCase(3, 2), 2);
    EXPECT_TRUE(Released(3, 2)) << "the sprint";
    EXPECT_TRUE(Released(4, 3)) << "the harbour";
    EXPECT_EQ(c.GetCompletionPercent(), 40);
    // Releasing the same level again appends nothing, and an easier win keeps the better result.
    EXPECT_EQ(c.CompleteCase(3, 0), 0);
    EXPECT_EQ(c.cases[c.FindCaseIndex(3)].result, 2);

    // The profile keeps it: saved, the game starts afresh, the profile loads.
    ASSERT_TRUE(SaveProfile());
    ResetProfile("Career");
    EXPECT_FALSE(c.IsCaseReleased(3));
    EXPECT_FALSE(c.IsLocationReleased(3));
    EXPECT_FALSE(c.IsCarReleased(2));
    EXPECT_FALSE(c.IsTrackReleased(2));
    EXPECT_EQ(c.GetCompletionPercent(), 0);
    gFrontEnd->profileName->text = "Career";
    ASSERT_TRUE(LoadProfile());
    EXPECT_TRUE(c.IsCaseReleased(3));
    EXPECT_TRUE(c.IsLocationReleased(3));
    EXPECT_TRUE(c.IsCarReleased(2));
    EXPECT_TRUE(c.IsTrackReleased(2));
    EXPECT_EQ(c.GetCompletionPercent(), 40);
    EXPECT_TRUE(c.ScriptIsCaseDone(3));
}

// A collectable found in a drive stays found: the town's places are built anew at every start-location
// choice and after a case, and the found ones do not come back, also after the game starts afresh with
// the profile loaded.
TEST_F(Career, AFoundCollectableStaysFoundAcrossARestart) {
    MissionsCasesData& c = C();
    ASSERT_EQ(gStatsProfile, gFrontEnd->profile) << "the career's places read the front end's profile";
    c.ReturnToCases(&R());
    ASSERT_NE(Location(kFountain), nullptr);
    EXPECT_EQ(Location(kFountain)->collectable, 1);
    EXPECT_EQ(Location(kFountain)->collected, 0) << "not found yet";
    EXPECT_TRUE(c.IsLocationCollectablePending(kFountain));
    EXPECT_FALSE(c.IsLocationCollectablePending(1)) << "the market square holds no collectable";

    // Found in a drive: the race's places mark the profile's flag of collectable 1.
    gFrontEnd->profile->collectables[0] = 1;
    ASSERT_TRUE(SaveProfile());
    ResetProfile("Career");
    c.ReturnToCases(&R());
    EXPECT_EQ(Location(kFountain)->collected, 0) << "a fresh profile has found nothing";
    gFrontEnd->profileName->text = "Career";
    ASSERT_TRUE(LoadProfile());
    c.ReturnToCases(&R());
    EXPECT_FALSE(c.IsLocationCollectablePending(kFountain));
    EXPECT_EQ(Location(kFountain)->collected, 1) << "the collectable came back after the restart";
}

TEST_F(Career, CaseScriptOperationsCheckTheirGame) {
    MissionsCasesData& c = C();
    R().gameKind = kGameKindSingle;
    EXPECT_FALSE(c.StartCase(1, 1, false, &R())) << "only in a career game";
    EXPECT_EQ(c.selectedCase, -1);
    c.ReturnToCases(&R());
    c.SelectLocation(2, &R());
    ASSERT_GE(c.selectedLocation, 0);
    EXPECT_EQ(c.locations[static_cast<size_t>(c.selectedLocation)].locationRow, 2);
    EXPECT_EQ(c.locations[static_cast<size_t>(c.selectedLocation)].marked, 1);
    c.SelectLocation(99, &R());
    EXPECT_EQ(c.selectedLocation, -1);
    EXPECT_FALSE(c.ScriptIsCaseOpen(0));
    EXPECT_FALSE(c.ScriptIsCaseDone(4));
    // The car filter of the town: case 1 allows every car.
    c.BuildCaseCarFilter(false);
    ASSERT_GE(c.carFilter.size(), 3u);
    EXPECT_EQ(c.carFilter[1], 1);
    EXPECT_EQ(c.carFilter[2], 1);
}

}  // namespace
