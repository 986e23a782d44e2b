// The places of the career's town in a career race: a place serves the player who stops at it once
// (a location repairs the car, a change point ends the drive, a collectable is counted in the
// profile), fades in while the player is away and out once served, and a place without a route in
// the scenario is never served.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/DrivingStats.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceRules.h"
#include "world/roads/Waypoints.h"

namespace {

class CaseLocations : public ::testing::Test {
protected:
    void SetUp() override {
        savedRoutes_ = gWaypointRoutes;
        // Three routes, each starting at its own place along the x axis, 1000 units apart.
        routes_ = {{"a", 0, 1}, {"b", 1, 1}, {"c", 2, 1}};
        points_.assign(3, WaypointRecord{});
        for (int i = 0; i < 3; ++i) points_[static_cast<size_t>(i)].pos = Vec3{1000.0f * static_cast<float>(i + 1), 0, 0};
        gWaypointRoutes = WaypointRouteTable{routes_.data(), points_.data(), 3, 3};
        career_ = std::make_unique<MissionsCasesData>(nullptr);
        gRaceInfo.CareerRace = 1;
        gNumCars = 1;
        gPlayerCar = 0;
        gFrameTime = 0.25f;
        savedProfile_ = gStatsProfile;
        profile_ = ProfileData{};
        gStatsProfile = &profile_;
        Place(0, 0, 0);
        Place(1, 1, 0);
        Place(2, 2, 5);
        Place(7, 0, 0);  // no such route
    }
    void TearDown() override {
        career_.reset();
        gWaypointRoutes = savedRoutes_;
        gRaceInfo.CareerRace = 0;
        gNumCars = 0;
        gStatsProfile = savedProfile_;
        gCars[0].body.worldPosition = Vec3{0, 0, 0};
        gCars[0].body.speed = 0.0f;
        gCarRace[0] = CarRaceProgress{};
    }
    void Place(int32_t route, uint8_t kind, int32_t collectable) {
        StartLocationEntry e;
        e.startPoint = route;
        e.locationRow = route + 1;
        e.kind = kind;
        e.value = 4;
        e.collectable = collectable;
        e.released = 1;
        e.displayScale = 0.0f;
        career_->locations.push_back(e);
    }
    StartLocationEntry& At(size_t i) { return career_->locations[i]; }
    void DriveTo(float x, float speed) {
        gCars[0].body.worldPosition = Vec3{x, 0, 0};
        gCars[0].body.speed = speed;
        UpdateCaseLocations();
    }

    WaypointRouteTable savedRoutes_;
    std::vector<WaypointRoute> routes_;
    std::vector<WaypointRecord> points_;
    std::unique_ptr<MissionsCasesData> career_;
    ProfileData profile_{};
    ProfileData* savedProfile_ = nullptr;
};

TEST_F(CaseLocations, APlaceServesThePlayerWhoStopsThereOnce) {
    ASSERT_EQ(gCareer, career_.get());
    DriveTo(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(At(0).displayScale, 0.25f) << "away: the place fades in";
    EXPECT_FLOAT_EQ(At(3).displayScale, 0.0f) << "no route, nothing shown";

    // Passing a location too fast serves nothing; stopping repairs the car, once.
    gCarRace[0].Damage = 40.0f;
    EXPECT_EQ(gCarRace[0].StopHint, 0);
    DriveTo(1020.0f, 5.0f);
    EXPECT_EQ(At(0).triggered, 0);
    EXPECT_FLOAT_EQ(gCarRace[0].Damage, 40.0f);
    EXPECT_EQ(gCarRace[0].StopHint, 1) << "the HUD asks the player to stop here";
    DriveTo(1020.0f, 0.5f);
    EXPECT_EQ(At(0).triggered, 1);
    EXPECT_FLOAT_EQ(gCarRace[0].Damage, 0.0f);
    EXPECT_EQ(gCarRace[0].StopHint, 0);
    DriveTo(1020.0f, 5.0f);
    EXPECT_EQ(gCarRace[0].StopHint, 0) << "a place that has served the car asks nothing more";
    gCarRace[0].Damage = 10.0f;
    DriveTo(1020.0f, 0.0f);
    EXPECT_FLOAT_EQ(gCarRace[0].Damage, 10.0f) << "served once until the car leaves";
    DriveTo(1500.0f, 9.0f);
    EXPECT_EQ(At(0).triggered, 0);
    EXPECT_EQ(gCarRace[0].StopHint, 0) << "away from every place";

    // A change point ends the drive there.
    EXPECT_EQ(career_->changePointValue, 0);
    DriveTo(2010.0f, 0.0f);
    EXPECT_EQ(career_->changePointValue, 4);

    // In the free drive through the town the race ends there.
    const int32_t savedState = gRaceState;
    gRaceState = kRaceFreeDrive;
    EXPECT_TRUE(UpdateRaceState());
    career_->changePointValue = 0;
    EXPECT_FALSE(UpdateRaceState());
    gRaceState = savedState;
    career_->changePointValue = 4;

    // A collectable is counted in the profile and not offered again.
    DriveTo(3000.0f, 0.0f);
    EXPECT_EQ(At(2).collected, 1);
    EXPECT_EQ(profile_.collectables[4], 1);
    const float fade = At(2).displayScale;
    DriveTo(0.0f, 0.0f);
    EXPECT_LT(At(2).displayScale, fade) << "a collected place fades out";
}

TEST_F(CaseLocations, OnlyTheSelectedPlaceTakesPartAndOnlyInACareerRace) {
    career_->selectedLocation = 1;
    DriveTo(1000.0f, 0.0f);
    EXPECT_EQ(At(0).triggered, 0) << "not the selected place";
    DriveTo(2000.0f, 0.0f);
    EXPECT_EQ(career_->changePointValue, 4);

    DriveTo(1000.0f, 5.0f);
    EXPECT_EQ(gCarRace[0].StopHint, 0) << "a place that does not take part asks nothing";

    career_->selectedLocation = -1;
    career_->changePointValue = 0;
    At(1).triggered = 0;
    gRaceInfo.CareerRace = 0;
    DriveTo(2000.0f, 0.0f);
    EXPECT_EQ(career_->changePointValue, 0) << "a single race has no places";
}

TEST_F(CaseLocations, ACarWhoseMotionBlewUpIsNearNoPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float x : {nan, inf, -inf}) {
        DriveTo(x, 0.0f);
        gCars[0].body.speed = nan;
        UpdateCaseLocations();
        for (size_t i = 0; i < career_->locations.size(); ++i) EXPECT_EQ(At(i).triggered, 0) << x << " " << i;
        EXPECT_EQ(career_->changePointValue, 0);
        EXPECT_EQ(At(2).collected, 0);
    }
}

}  // namespace
