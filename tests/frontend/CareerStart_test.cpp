// A case of the career started at a start location begins there, in the running game: a new player
// goes from the main menu to the career hub, picks the town patrol, a start location and a car, and
// the race loads with the player's car standing on the first point of that location's route, facing
// along it. The place it starts at does not serve the player at once (the station would end the
// drive), and the player leaves through the pause menu to try the next place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HeadlessGame.h"
#include "Platform/input/KeyCodes.h"
#include "cars/AutoStruct.h"
#include "frontend/CareerScreens.h"
#include "core/RaceInfo.h"
#include "gui/Controller.h"
#include "race/MissionsCasesData.h"
#include "world/roads/Waypoints.h"

namespace {

using namespace Platform;

class CareerStart : public headless::HeadlessGame {
protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        // The race frames last as long as drawn frames do: the car's drivetrain does not take steps
        // of a fraction of a millisecond calmly (its motion can blow up and the car be put back).
        frameMs_ = 10;
    }
    void WaitFor(const std::type_info& screen) {
        const bool came = PassUntil([&] { return OnTop(screen); });
        TalGui::Element* top = Top();
        ASSERT_TRUE(came) << "expected " << screen.name() << ", on top: " << (top ? typeid(*top).name() : "nothing");
    }
    bool RaceRuns() { return gRaceReady.load() && !gFrontEnd->frozenByDialog; }
};

TEST_F(CareerStart, TheCarStartsAtTheChosenLocation) {
    WaitFor(typeid(FE_StartMenu));
    PressKey(kKeyReturn);  // a new player
    Pass(4);
    for (const char* c = "Pat\r"; *c; ++c) {
        gFrontEnd->controller->StoreChar(*c);
        Pass();
    }
    WaitFor(typeid(FE_MainDialog));
    MissionsCasesData* career = gFrontEnd->missionsCasesData;
    ASSERT_NE(career, nullptr);
    // Every place of the town open, as late in the career.
    career->ReleaseUnlockedItems(kReleaseAll);

    // Table 113 column, its name, and the town's waypoint route it names (from 0).
    struct Place {
        int32_t column;
        const char* name;
        int32_t route;
    } const places[] = {{1, "market square", 2}, {2, "station (a change point)", 3}, {3, "harbour", 4}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        // The location list opens on the place chosen last.
        career->currentLocationRow = place.column;
        PressKey(kKeyUp);  // the career, above the single race
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_CasesMain));
        PressKey(kKeyUp);
        PressKey(kKeyUp);  // the town patrol, above the case list
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_TargetSel1));
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_CarSel1));
        PressKey(kKeyReturn);
        ASSERT_TRUE(PassUntil([this] { return RaceRuns(); })) << "the race never ran";

        EXPECT_EQ(gRaceInfo.CareerRace, 1);
        EXPECT_EQ(career->StartLocation, place.route + 1);
        ASSERT_LT(place.route, gWaypointRoutes.routeCount);
        const WaypointRoute& route = gWaypointRoutes.routes[place.route];
        ASSERT_GE(route.pointCount, 2);
        const Vec3 first = gWaypointRoutes.points[route.firstPoint].pos;
        const Vec3 second = gWaypointRoutes.points[route.firstPoint + 1].pos;
        const CarPhysic& body = gCars[gPlayerCar].body;
        EXPECT_NEAR(body.worldPosition.x, first.x, 2.0f);
        EXPECT_NEAR(body.worldPosition.z, first.z, 2.0f);
        EXPECT_GT(body.worldPosition.y, first.y - 2.0f);
        EXPECT_LT(body.worldPosition.y, first.y + 30.0f) << "on the road, not dropped from the sky";
        Vec3 along = second - first;
        along = along * (1.0f / std::sqrt(Dot(along, along)));
        EXPECT_GT(Dot(Mat3Column(body.orientation, 2), along), 0.95f) << "facing along the route";

        // The place the car stands at is served already and hidden; the others are shown.
        for (const StartLocationEntry& e : career->locations) {
            const bool here = e.locationRow == place.column;
            EXPECT_EQ(e.triggered, here ? 1 : 0) << e.locationRow;
        }
        // Some frames of the start.
        for (int k = 0; k < 20; ++k) {
            Platform::SleepMs(frameMs_);
            Pass();
        }
        EXPECT_TRUE(RaceRuns()) << "standing at the start location does not end the drive";
        EXPECT_EQ(career->changePointValue, 0);

        // The pause menu's last entry leaves the town for the main menu.
        PressKey(kKeyEscape);
        WaitFor(typeid(FE_EngineMenu1));
        for (int i = 0; i < 3; ++i) PressKey(kKeyDown);
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_MainDialog));
    }
}

}  // namespace
