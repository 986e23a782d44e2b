// A case started by the town's own script, as a player meets it: the open-town patrol of the demo
// career, the car stopped at the market square, the dispatcher's story text and question, "Yes", and
// the drive ends in the career hub, which stands over the town still loaded; the tour, now open, then
// loads its first mission.
#include <gtest/gtest.h>

#include <cmath>

#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
#include "core/RaceInfo.h"
#include "frontend/CareerScreens.h"
#include "frontend/ScreenFramework.h"
#include "frontend/Screens.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "script/LevelScript.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/RaceFrame.h"

namespace {

constexpr int32_t kMarketSquareRow = 1;
constexpr int32_t kTownTour = 2;

class ScriptStartedCase : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        gRaceFrameCalls.postLostDefaultPort = [] {};
        gFrameDriverCalls.clock = [] { return gLastFrameMs + 16; };
    }
    void TearDown() override {
        gRaceFrameCalls = DefaultRaceFrameCalls();
        RaceFixture::TearDown();
    }
    TalGui::Element* Root() { return gFrontEnd->gui ? gFrontEnd->gui->topLevel : nullptr; }
    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) gFrontEnd->RunPass(lastTick_);
    }
    template <typename T>
    T* Find() {
        for (TalGui::Element* e = Root() ? Root()->firstChild : nullptr; e; e = e->next) {
            if (auto* s = dynamic_cast<T*>(e); s && e->alive) return s;
            for (TalGui::Element* c = e->firstChild; c; c = c->next)
                if (auto* s = dynamic_cast<T*>(c); s && c->alive) return s;
        }
        return nullptr;
    }
    void WaitForTheRace() {
        ASSERT_TRUE(PassUntil([] { return !gLoadingBusy.load() && !LoadingThreadOpen(); })) << "the load never ended";
        ASSERT_FALSE(gLoadingFailed.load());
        Pass(3);
    }
    // The car set down at rest at the place, facing as it faced.
    static void PutCar(const Vec3& at) {
        AutoStruct& car = gCars[gPlayerCar];
        const Mat3 facing = car.body.orientation;
        ResetCar(&car, at.x, at.y, at.z, facing, car.trackPosition.pointIndex);
    }
};

TEST_F(ScriptStartedCase, TheTownDispatcherOpensTheTownTourAndTheDriveEndsInTheHub) {
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    RaceData& race = *gFrontEnd->raceData;
    gFrontEnd->profileName->text = "Alice";
    // The hub's open town: case 1 at the market square.
    career.ReturnToCases(&race);
    ASSERT_EQ(career.currentLocationRow, kMarketSquareRow);
    ASSERT_TRUE(StartCaseMission(Root()));
    WaitForTheRace();
    ASSERT_TRUE(gRaceInfo.CareerRace);
    ASSERT_NE(gLevelScript.L, nullptr);

    const StartLocationEntry* square = nullptr;
    for (const StartLocationEntry& e : career.locations)
        if (e.locationRow == kMarketSquareRow) square = &e;
    ASSERT_NE(square, nullptr);
    Vec3 at;
    ASSERT_TRUE(CaseLocationPosition(*square, at));

    // Away from the square and back, at rest: the place serves the car.
    PutCar(at + Vec3{300.0f, 0.0f, 0.0f});
    Pass(2);
    PutCar(at);
    ASSERT_TRUE(PassUntil([&] { return Find<FE_Requester1>() != nullptr; })) << "no question from the dispatcher";
    EXPECT_NE(Find<FE_DialogText>(), nullptr) << "the dispatcher's story text";
    EXPECT_TRUE(gFrontEnd->frozenByDialog);

    // "Yes" (the focused first button).
    FE_Requester1* ask = Find<FE_Requester1>();
    ASSERT_EQ(FocusedId(ask, 0), 1);
    ask->OnButtonDownEvent(TalGui::kButtonConfirm, 0);
    ASSERT_EQ(career.selectedCase, career.FindCaseIndex(kTownTour)) << "the script's callback started no case";

    // The drive ends in the hub, over the town: no case loads by itself.
    ASSERT_TRUE(PassUntil([this] { return Find<FE_CasesMain>() != nullptr; })) << "the drive never ended in the hub";
    EXPECT_FALSE(gRaceUnloaded.load()) << "the hub stands over the loaded town";
    EXPECT_NE(gLevelScript.L, nullptr) << "the town's script state stays open";
    EXPECT_TRUE(gRaceInfo.CareerRace);
    const CaseRecord& tour = career.cases[static_cast<size_t>(career.currentCase)];
    EXPECT_EQ(tour.id, kTownTour);
    EXPECT_EQ(tour.secondFlag, 1) << "open for the case list";
    EXPECT_EQ(career.selectedCase, -1);

    // Chosen (as the difficulty choice starts it), the tour's first mission loads.
    Find<FE_CasesMain>()->Kill();
    ASSERT_TRUE(StartCaseMission(Root()));
    ASSERT_TRUE(PassUntil([] { return gRaceInfo.Mission && gRaceInfo.MissionID == 1 && !gLoadingBusy.load() &&
                                      !LoadingThreadOpen(); }))
        << "the mission never loaded";
    Pass(3);
    EXPECT_EQ(career.Case, kTownTour);
    ASSERT_NE(gCurrentObjective, nullptr) << "the checkpoint run's objective";
    EXPECT_EQ(gCurrentObjective->GetType(), kObjWaypoint);
}

}  // namespace
