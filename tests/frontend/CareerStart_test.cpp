// A case of the career started at a start location, in the running game: a new player goes from the
// main menu to the career hub, picks the town patrol, a start location and a car, and the race loads.
// The town has a race track, so the player's car starts on its grid wherever the place is; the chosen
// place counts as served and is hidden (the station would end the drive), and the player leaves
// through the pause menu to try the next place. The town sprint that the career releases is raced in
// a single race.
#include <gtest/gtest.h>

#include <string>

#include "HeadlessGame.h"
#include "Platform/input/KeyCodes.h"
#include "cars/AutoStruct.h"
#include "frontend/CareerScreens.h"
#include "core/RaceInfo.h"
#include "gui/Controller.h"
#include "race/MissionsCasesData.h"
#include "race/RaceScriptEvents.h"
#include "world/RaceTrack.h"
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
    // From the hub, the town patrol at the chosen start location in the first car, until it runs.
    void PatrolFromTheHub() {
        PressKey(kKeyUp);
        PressKey(kKeyUp);  // the town patrol, above the case list
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_TargetSel1));
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_CarSel1));
        PressKey(kKeyReturn);
        ASSERT_TRUE(PassUntil([this] { return RaceRuns(); })) << "the race never ran";
    }
    template <typename T>
    static bool Shown(const TalGui::Element* e) {
        for (const TalGui::Element* c = e ? e->firstChild : nullptr; c; c = c->next)
            if ((c->alive && dynamic_cast<const T*>(c)) || Shown<T>(c)) return true;
        return false;
    }
    // From the start menu, a new player of that name reaches the main menu.
    void NewPlayer(const std::string& name) {
        WaitFor(typeid(FE_StartMenu));
        PressKey(kKeyReturn);
        Pass(4);  // the edit field takes typing after a few frames
        for (const char c : name + "\r") {
            gFrontEnd->controller->StoreChar(c);
            Pass();
        }
        WaitFor(typeid(FE_MainDialog));
    }
};

TEST_F(CareerStart, TheChosenLocationIsServedAndTheCarStartsOnTheGrid) {
    ASSERT_NO_FATAL_FAILURE(NewPlayer("Pat"));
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
    bool haveGridStart = false;
    Vec3 gridStart{};
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        // The location list opens on the place chosen last.
        career->currentLocationRow = place.column;
        if (!OnTop(typeid(FE_CasesMain))) {
            PressKey(kKeyUp);  // the career, above the single race
            PressKey(kKeyReturn);
            WaitFor(typeid(FE_CasesMain));
        }
        ASSERT_NO_FATAL_FAILURE(PatrolFromTheHub());

        EXPECT_EQ(gRaceInfo.CareerRace, 1);
        EXPECT_EQ(career->StartLocation, place.route + 1);
        ASSERT_LT(place.route, gWaypointRoutes.routeCount);
        ASSERT_TRUE(RaceTrackLoaded());
        EXPECT_EQ(gRaceInfo.Grid[gPlayerCar].StartSlot, -1) << "beside a race track the grid places the player";
        const Vec3 at = gCars[gPlayerCar].body.worldPosition;
        if (!haveGridStart) {
            gridStart = at;
            haveGridStart = true;
        }
        EXPECT_LT(Length(at - gridStart), 1.0f) << "the place chosen does not move the start";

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

        // The pause menu's last entry leaves the town for the main menu, which unloads it.
        PressKey(kKeyEscape);
        WaitFor(typeid(FE_EngineMenu1));
        for (int i = 0; i < 3; ++i) PressKey(kKeyDown);
        PressKey(kKeyReturn);
        WaitFor(typeid(FE_MainDialog));
        EXPECT_TRUE(gRaceUnloaded.load()) << "the main menu is reached with the town unloaded";
    }
}

// The town's dispatcher offers the town tour; "Yes" ends the drive in the career hub, which stands over
// the town still loaded, and the case list, which refused the tour before, now starts it.
TEST_F(CareerStart, ACaseStartedInTheTownIsThenStartedFromTheCaseList) {
    ASSERT_NO_FATAL_FAILURE(NewPlayer("Kim"));
    MissionsCasesData* career = gFrontEnd->missionsCasesData;
    ASSERT_NE(career, nullptr);
    PressKey(kKeyUp);  // the career, above the single race
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_CasesMain));

    // The tour is released but was never played: the case list refuses it.
    PressKey(kKeyUp);  // the case list, above the single race
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_CaseSel1));
    PressKey(kKeyDown);
    PressKey(kKeyReturn);
    Pass(4);
    EXPECT_TRUE(OnTop(typeid(FE_CaseSel1))) << "a case never played starts in the town first";
    PressKey(kKeyEscape);
    WaitFor(typeid(FE_CasesMain));

    // The town patrol from the market square.
    ASSERT_NO_FATAL_FAILURE(PatrolFromTheHub());

    // The car stops at the market square: the dispatcher asks over the frozen town.
    CallScriptOnLocation(&gCars[gPlayerCar], 1);
    ASSERT_TRUE(PassUntil([] { return gFrontEnd->frozenByDialog && Shown<FE_Requester1>(gFrontEnd->root); }));
    // "Yes", pressed again until it is taken: the case waits and the drive ends in the hub.
    ASSERT_TRUE(PassUntil([&] {
        if (career->startFlag || !Shown<FE_Requester1>(gFrontEnd->root)) return true;
        PressKey(kKeyReturn);
        return false;
    }));
    WaitFor(typeid(FE_CasesMain));
    EXPECT_FALSE(gRaceUnloaded.load()) << "the hub stands over the town";
    EXPECT_EQ(career->cases[static_cast<size_t>(career->currentCase)].id, 2);

    PressKey(kKeyUp);
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_CaseSel1));
    PressKey(kKeyDown);
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_CaseDiffi));
}

// The town sprint, once the career has released it, is a single race of its own: a point-to-point
// line from the south-west corner to the dead end.
TEST_F(CareerStart, TheReleasedSprintIsRacedAlone) {
    ASSERT_NO_FATAL_FAILURE(NewPlayer("Sam"));
    gFrontEnd->missionsCasesData->ReleaseUnlockedItems(3);  // as the harbour run does
    gFrontEnd->raceData->trackRow = 2;                       // the track view opens on it
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_RaceOptions));
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_TrackSel2));
    PressKey(kKeyReturn);
    WaitFor(typeid(FE_CarSel2));
    PressKey(kKeyReturn);
    ASSERT_TRUE(PassUntil([this] { return RaceRuns(); })) << "the race never ran";
    EXPECT_NE(std::string(gLoadedTrackFile).find("DemoTown_02.trk"), std::string::npos) << gLoadedTrackFile;
    EXPECT_FALSE(gTrackIsLoop);
    EXPECT_EQ(gFrontEnd->raceData->playerCarRow, 1) << "the saloon: the van is not released";
    for (int k = 0; k < 20; ++k) {
        Platform::SleepMs(frameMs_);
        Pass();
    }
    EXPECT_TRUE(RaceRuns());
}

}  // namespace
