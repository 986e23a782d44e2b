// The career screens on the demo career, driven by menu buttons as a player drives them: the hub,
// the case list with its progress, the difficulty requester, the missions of a case driven one after
// another as each race ends, the case-completion screen with its releases, the start locations, and a
// profile that keeps the career across a restart.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "core/RaceSettings.h"
#include "frontend/CareerScreens.h"
#include "shell/LoadingThreads.h"
#include "frontend/Profiles.h"
#include "frontend/RaceMenus.h"
#include "gui/Resource.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"

namespace {

using fetest::FrontendTest;

int gMissionsWon = 0;
// The race ends with the mission won.
void WinMission(RaceData& race) {
    race.missionSuccess = 1;
    ++gMissionsWon;
}

class CareerScreens : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        std::filesystem::create_directories(SavedGame());
        ResetProfile("Casey");
        gFrontEnd->profileName->text = "Casey";
        savedBuilder_ = gResultsBuilder;
        gResultsBuilder = WinMission;
        gMissionsWon = 0;
    }
    void TearDown() override {
        gResultsBuilder = savedBuilder_;
        FrontendTest::TearDown();
    }

    MissionsCasesData& C() { return *gFrontEnd->missionsCasesData; }
    RaceData& R() { return *gFrontEnd->raceData; }
    CaseRecord& Case(int32_t id) { return C().cases[static_cast<size_t>(C().FindCaseIndex(id))]; }

    static void Texts(const TalGui::Element* e, std::vector<std::string>& out) {
        for (const TalGui::Element* c = e ? e->firstChild : nullptr; c; c = c->next) {
            if (auto* t = dynamic_cast<const TalGui::Elem_Text*>(c); t && t->text) out.push_back(t->text);
            Texts(c, out);
        }
    }
    static std::vector<std::string> Texts(const TalGui::Element* e) {
        std::vector<std::string> out;
        Texts(e, out);
        return out;
    }
    static bool Shows(const TalGui::Element* e, const std::string& text) {
        const std::vector<std::string> all = Texts(e);
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    static bool ShowsPart(const TalGui::Element* e, const std::string& part) {
        for (const std::string& t : Texts(e))
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    void FocusUp(int32_t id) {
        for (int i = 0; i < 10 && Focused() != id; ++i) Press(TalGui::kButtonUp);
        ASSERT_EQ(Focused(), id);
    }
    // The hub from the main menu's career entry.
    FE_CasesMain* OpenHub() {
        NewMainDialog(Root());
        Step();
        FocusUp(1);
        Press(TalGui::kButtonConfirm);
        return Screen<FE_CasesMain>();
    }
    // The loading screen has started the race; the race loads and ends, and the end of a case mission
    // leads on by itself.
    void MissionEnds() {
        ASSERT_NE(Screen<FE_Loading1>(), nullptr);
        FE_Interface::EngineNotification("LoadReadyRace", gFrontEnd, 0);
        Step();
        FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
        Step();
    }
    // The town's script starts the case during a drive through the town; the drive ends in the hub.
    void StartedInTown(int32_t id) {
        for (FE_CasesMain* hub = Screen<FE_CasesMain>(); hub; hub = Screen<FE_CasesMain>()) {
            hub->Kill();
            Step();
        }
        R().gameKind = kGameKindCareer;
        ASSERT_TRUE(C().StartCase(id, 2, true, &R()));
        FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
        Step();
        ASSERT_NE(Screen<FE_CasesMain>(), nullptr);
    }
    // The colour of the list row that shows the text.
    static uint32_t RowColour(const TalGui::Element* e, const std::string& text) {
        for (const TalGui::Element* c = e ? e->firstChild : nullptr; c; c = c->next) {
            if (auto* t = dynamic_cast<const TalGui::Elem_Text*>(c); t && t->text && text == t->text) return c->colour;
            if (const uint32_t colour = RowColour(c, text)) return colour;
        }
        return 0;
    }
    // Case `row` of the case list at the difficulty (1 easy .. 3 hard) from the hub.
    void ChooseCase(int32_t row, int32_t difficulty) {
        FocusUp(2);
        Press(TalGui::kButtonConfirm);
        ASSERT_NE(Screen<FE_CaseSel1>(), nullptr);
        for (int i = 0; i < row; ++i) Press(TalGui::kButtonDown);
        Press(TalGui::kButtonConfirm);
        ASSERT_NE(Screen<FE_CaseDiffi>(), nullptr);
        for (int i = 2; i < difficulty; ++i) Press(TalGui::kButtonDown);
        for (int i = difficulty; i < 2; ++i) Press(TalGui::kButtonUp);
        Press(TalGui::kButtonConfirm);
    }
    // Waits for the profile save the screen asked for.
    void Saved() {
        for (int i = 0; i < 200 && Screen<FE_Saving1>() == nullptr && !HasSaving(Root()); ++i) Step();
        for (int i = 0; i < 200 && HasSaving(Root()); ++i) Step();
        EXPECT_FALSE(HasSaving(Root()));
    }
    // The next mission of a case has the profile saved first; the loading screen follows.
    void SavedThenLoading() {
        ASSERT_NE(Screen<FE_WaitSave>(), nullptr) << "the next mission loads without a save";
        EXPECT_EQ(Screen<FE_Loading1>(), nullptr);
        Saved();
        for (int i = 0; i < 10 && Screen<FE_Loading1>() == nullptr; ++i) Step();
        ASSERT_NE(Screen<FE_Loading1>(), nullptr);
    }
    static bool HasImage(const TalGui::Element* e, const char* name) {
        for (const TalGui::Element* c = e ? e->firstChild : nullptr; c; c = c->next) {
            auto* img = dynamic_cast<const TalGui::Elem_Image*>(c);
            if ((img && c->alive && img->image && std::strstr(img->image->key, name)) || HasImage(c, name)) return true;
        }
        return false;
    }
    static bool HasSaving(const TalGui::Element* e) {
        for (const TalGui::Element* c = e ? e->firstChild : nullptr; c; c = c->next)
            if ((dynamic_cast<const FE_Saving1*>(c) && c->alive) || HasSaving(c)) return true;
        return false;
    }

    BuildResultsFn savedBuilder_ = nullptr;
};

TEST_F(CareerScreens, TheHubOffersWhatTheCareerHas) {
    FE_CasesMain* hub = OpenHub();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(Focused(), 3) << "the focus starts on the single race";
    EXPECT_TRUE(Shows(hub, "0%"));
    // No case 28 in the demo career: its entry is grey and the focus passes it by.
    TalGui::Element* special = hub->FindById(6, hub);
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->colour, kMenuTextDisabled);
    EXPECT_EQ(special->flags & TalGui::kFlagFocusable, 0u);
    Press(TalGui::kButtonDown);
    EXPECT_EQ(Focused(), 4);
    // Back leads to the main menu.
    Press(TalGui::kButtonDown);
    EXPECT_EQ(Focused(), 5);
    Press(TalGui::kButtonConfirm);
    EXPECT_NE(Screen<FE_MainDialog>(), nullptr);
}

// The hub opens over the loaded race without unloading it, and X opens the mission list, which can
// mark any case done, in the cheat mode only.
TEST_F(CareerScreens, TheHubKeepsTheRaceAndOnlyTheCheatModeOpensTheMissionList) {
    for (const int32_t cheat : {0, 2}) {
        SCOPED_TRACE(cheat);
        gCheatMode = cheat;
        gRaceUnloaded.store(0);
        FE_CasesMain* hub = static_cast<FE_CasesMain*>(NewCasesMain(Root()));
        ASSERT_NE(hub, nullptr);
        Step();
        EXPECT_EQ(gRaceUnloaded.load(), 0);
        Press(TalGui::kButtonX);
        FE_MissCheat* list = Screen<FE_MissCheat>();
        EXPECT_EQ(list != nullptr, cheat != 0);
        EXPECT_EQ(Screen<FE_CasesMain>() == hub, cheat == 0);
        while (Root()->lastChild) Root()->lastChild->Kill();
        Step();
    }
    gCheatMode = 0;
}

TEST_F(CareerScreens, ACareerPlayedThroughItsTwoCasesReleasesWhatTheDataSetSays) {
    ASSERT_NE(OpenHub(), nullptr);
    EXPECT_FALSE(C().IsCaseReleased(3));
    EXPECT_FALSE(C().IsCarReleased(2));
    EXPECT_FALSE(C().IsTrackReleased(2));

    // The town tour is released but was never played: the list shows it dim and refuses it.
    FocusUp(2);
    Press(TalGui::kButtonConfirm);
    FE_CaseSel1* list = Screen<FE_CaseSel1>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(RowColour(list, "Town tour ${FChen}"), 0xFF604020u);
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Screen<FE_CaseSel1>(), list);
    EXPECT_EQ(Screen<FE_CaseDiffi>(), nullptr);
    EXPECT_EQ(Below<FE_Requester1>(list), nullptr);
    Press(TalGui::kButtonBack);

    // Started in the town, it is chosen at normal difficulty: its first mission, the checkpoint run.
    StartedInTown(2);
    ChooseCase(1, 2);
    EXPECT_EQ(fetest::gRaceStarts, 1);
    EXPECT_EQ(Case(2).difficulty, 2);
    EXPECT_EQ(R().Mission, 1);
    EXPECT_EQ(R().MissionID, 1);
    EXPECT_EQ(R().raceMode, kMissionRaceMode);
    EXPECT_EQ(R().numCars, 1);
    EXPECT_EQ(R().goalEnabled[kObjWaypoint], 1);
    MissionEnds();
    EXPECT_EQ(Case(2).currentMission, 1);
    // Won: the van chase follows, with the van.
    SavedThenLoading();
    EXPECT_EQ(fetest::gRaceStarts, 2);
    EXPECT_EQ(R().MissionID, 2);
    EXPECT_EQ(R().numCars, 2);
    EXPECT_EQ(R().goalEnabled[kObjStop], 1);
    MissionEnds();
    // The last mission won: the case is solved and lists what it released.
    EXPECT_EQ(Screen<FE_RaceResults>(), nullptr);
    FE_CaseDone* done = Screen<FE_CaseDone>();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(Shows(done, "New cases"));
    EXPECT_TRUE(Shows(done, "Harbour run"));
    EXPECT_TRUE(Shows(done, "New start locations"));
    EXPECT_TRUE(Shows(done, "Station"));
    EXPECT_FALSE(Shows(done, "Harbour"));
    EXPECT_TRUE(Shows(done, "New cars"));
    EXPECT_TRUE(Shows(done, "Sport - Roadster")) << "the van, by class and name";
    EXPECT_FALSE(Shows(done, "New tracks"));
    Saved();
    EXPECT_TRUE(C().IsCarReleased(2));
    EXPECT_EQ(Case(2).result, 1);
    EXPECT_EQ(Case(2).currentMission, 0);
    EXPECT_TRUE(C().IsCaseReleased(3));
    EXPECT_TRUE(C().IsLocationReleased(2));
    Press(TalGui::kButtonConfirm);
    FE_CasesMain* hub = Screen<FE_CasesMain>();
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(Shows(hub, "20%"));  // one of five cases: the town tour

    // The harbour run, started in the town, at hard difficulty; it lets the player choose the car first.
    // The completion marked no car as a case's: only a chosen start location does.
    StartedInTown(3);
    ChooseCase(2, 3);
    ASSERT_NE(Screen<FE_CarSel1>(), nullptr);
    EXPECT_FALSE(ShowsPart(Screen<FE_CarSel1>(), "${FChen}"));
    EXPECT_EQ(fetest::gRaceStarts, 2);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(fetest::gRaceStarts, 3);
    EXPECT_EQ(R().MissionID, 3);
    MissionEnds();
    // Won: the profile is saved and the second mission loads.
    SavedThenLoading();
    EXPECT_EQ(R().MissionID, 4);
    EXPECT_EQ(Case(3).currentMission, 1);

    // The game is closed during that mission and started again: the profile brings back the releases
    // and the running attempt.
    delete gFrontEnd;
    gFrontEnd = new FE_Interface();
    gFrontEnd->profileName->text = "Casey";
    ASSERT_TRUE(LoadProfile());
    EXPECT_TRUE(C().IsCaseReleased(3));
    EXPECT_TRUE(C().IsLocationReleased(2));
    EXPECT_FALSE(C().IsLocationReleased(3));
    EXPECT_TRUE(C().IsCarReleased(2)) << "the van stays released";
    EXPECT_FALSE(C().IsTrackReleased(2));
    EXPECT_EQ(Case(2).result, 1);
    EXPECT_EQ(Case(3).currentMission, 1);
    EXPECT_EQ(C().GetCompletionPercent(), 20);

    // The running case is marked in the list and carries on from its second mission.
    ASSERT_NE(OpenHub(), nullptr);
    FocusUp(2);
    Press(TalGui::kButtonConfirm);
    list = Screen<FE_CaseSel1>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Shows(list, "Harbour run ${Pin}"));
    EXPECT_TRUE(Shows(list, "Town tour ${HChen}"));
    EXPECT_EQ(RowColour(list, "Harbour run ${Pin}"), kMenuTextColour);
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonDown);
    EXPECT_TRUE(Shows(list, "50%"));
    EXPECT_TRUE(Shows(list, "2"));
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Below<FE_Requester1>(list), nullptr) << "start again or carry on";
    Press(TalGui::kButtonConfirm);  // carry on
    EXPECT_EQ(R().MissionID, 4);
    MissionEnds();
    done = Screen<FE_CaseDone>();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(Shows(done, "New tracks"));
    EXPECT_TRUE(Shows(done, "Demo Town sprint"));
    EXPECT_TRUE(Shows(done, "Harbour"));
    Saved();
    EXPECT_EQ(Case(3).result, 2);
    EXPECT_TRUE(C().IsLocationReleased(3));
    EXPECT_TRUE(C().IsTrackReleased(2));
    EXPECT_EQ(C().GetCompletionPercent(), 40);
    // Not the whole career: continue leads back to the hub.
    Press(TalGui::kButtonConfirm);
    EXPECT_NE(Screen<FE_CasesMain>(), nullptr);
    EXPECT_EQ(gFrontEnd->profile->raceOptions[14], 0);
}

// A mission won: the profile is saved before the next mission loads, so a game closed during that
// mission keeps the win and the case's car.
TEST_F(CareerScreens, AMissionWonBeforeTheNextRaceSurvivesARestart) {
    StartedInTown(2);
    ChooseCase(1, 1);  // the town tour, easy
    MissionEnds();
    EXPECT_EQ(Case(2).currentMission, 1);
    const int32_t car = Case(2).chosenCar;
    SavedThenLoading();
    EXPECT_EQ(R().MissionID, 2);

    // The game is closed during the second mission and started again.
    delete gFrontEnd;
    gFrontEnd = new FE_Interface();
    gFrontEnd->profileName->text = "Casey";
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(Case(2).currentMission, 1);
    EXPECT_EQ(Case(2).chosenCar, car);
    EXPECT_EQ(Case(2).difficulty, 1) << "still easy";

    ASSERT_NE(OpenHub(), nullptr);
    FocusUp(2);
    Press(TalGui::kButtonConfirm);
    FE_CaseSel1* list = Screen<FE_CaseSel1>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Shows(list, "Town tour ${Pin}"));
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Below<FE_Requester1>(list), nullptr) << "start again or carry on";
    Press(TalGui::kButtonConfirm);  // carry on
    EXPECT_EQ(R().MissionID, 2) << "the case goes on after the mission won";
    EXPECT_EQ(R().opponentPerformance, 65) << "at the easy difficulty";
}

// Won, then lost: the lost mission is driven again, and after the player has left the case through
// the pause menu the case list carries on from it.
TEST_F(CareerScreens, AfterAFailedMissionTheCaseGoesOnFromThatMission) {
    StartedInTown(4);
    ChooseCase(3, 2);  // the race school
    const int32_t id = C().cases[static_cast<size_t>(C().currentCase)].id;
    const int32_t first = R().MissionID;
    MissionEnds();
    SavedThenLoading();
    const int32_t second = R().MissionID;
    EXPECT_NE(second, first);
    gResultsBuilder = [](RaceData& race) { race.missionSuccess = 0; };
    MissionEnds();
    EXPECT_EQ(Case(id).currentMission, 1);
    SavedThenLoading();
    EXPECT_EQ(R().MissionID, second) << "the lost mission again, not the first";

    // The player leaves the case for the main menu and comes back to it through the case list.
    FE_Interface::EngineNotification("LoadReadyRace", gFrontEnd, 0);
    Step();
    LeaveRaceToMenus(NewEngineMenu1(Root()));
    Step();
    EXPECT_EQ(C().runningCaseSlot, -1) << "the next race is no case's";
    ASSERT_NE(Screen<FE_MainDialog>(), nullptr);
    FocusUp(1);
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Screen<FE_CasesMain>(), nullptr);
    EXPECT_EQ(Case(id).currentMission, 1);
    FocusUp(2);
    Press(TalGui::kButtonConfirm);
    FE_CaseSel1* list = Screen<FE_CaseSel1>();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i) Press(TalGui::kButtonDown);
    EXPECT_TRUE(Shows(list, "17%"));
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Below<FE_Requester1>(list), nullptr) << "start again or carry on";
    Press(TalGui::kButtonConfirm);  // carry on
    EXPECT_EQ(R().MissionID, second) << "the lost mission again, not the first";
}

TEST_F(CareerScreens, CaseProgressReadsAsThePlayerExpects) {
    struct Row {
        int32_t missions, current, result, language;
        const char* shown;
    };
    const Row rows[] = {{4, 1, -1, 3, "25%"}, {3, 2, -1, 3, "67%"}, {2, 0, 1, 3, "100%"},
                        {3, 2, -1, 4, "67 %"}, {0, 0, -1, 3, ""}};
    for (const Row& r : rows) {
        CaseRecord& c = Case(2);
        c.missionCount = r.missions;
        c.currentMission = r.current;
        c.result = r.result;
        gFrontEnd->language = r.language;
        FE_CaseSel1* list = dynamic_cast<FE_CaseSel1*>(NewCaseSel1(Root()));
        ASSERT_NE(list, nullptr);
        Step();
        Press(TalGui::kButtonDown);
        ASSERT_EQ(list->currentCase, C().FindCaseIndex(2));
        ASSERT_NE(list->progressText, nullptr);
        EXPECT_STREQ(list->progressText->text ? list->progressText->text : "", r.shown) << r.shown;
        list->Kill();
        Step();
    }
}

TEST_F(CareerScreens, StartLocationsOfTheTownLeadToTheCarsAllowedThere) {
    FE_CasesMain* hub = OpenHub();
    ASSERT_NE(hub, nullptr);
    FocusUp(1);
    Press(TalGui::kButtonConfirm);
    FE_TargetSel1* places = Screen<FE_TargetSel1>();
    ASSERT_NE(places, nullptr);
    EXPECT_EQ(R().gameKind, kKindCaseAtLocation);
    ASSERT_EQ(places->groups.size(), 1u);
    EXPECT_EQ(places->leftArrow, nullptr) << "one town, no arrows";
    EXPECT_TRUE(Shows(places, "DemoTown"));
    // The first scenery group shows the motorway pictures, whatever its scenery.
    EXPECT_TRUE(HasImage(places->previewFrame, "SceneSel_BAB_BG"));
    EXPECT_FALSE(HasImage(places->previewFrame, "SceneSel_City_BG"));
    // The released market square first, the locked harbour, then the station (a marked place).
    EXPECT_TRUE(Shows(places, "Market square"));
    EXPECT_TRUE(Shows(places, "Harbour ${Schloss}"));
    ASSERT_EQ(places->groups[0].count, 3);
    EXPECT_EQ(places->Entry(0)->column, 1);
    EXPECT_EQ(places->Entry(1)->column, 3);
    EXPECT_EQ(places->Entry(2)->column, 2);
    // A locked place cannot be chosen; left and right keep the one town.
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Screen<FE_TargetSel1>(), places);
    Press(TalGui::kButtonRight);
    places = Screen<FE_TargetSel1>();
    ASSERT_NE(places, nullptr);
    EXPECT_EQ(places->currentGroup, 0);
    EXPECT_EQ(places->currentRow, 1) << "the group keeps its row";
    Press(TalGui::kButtonUp);
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Screen<FE_CarSel1>(), nullptr);
    EXPECT_EQ(C().currentLocationRow, 1);
    EXPECT_STREQ(C().ScenarioName, "DemoTown");
    // The car is chosen: the open town's patrol loads.
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(fetest::gRaceStarts, 1);
    EXPECT_EQ(R().MissionID, 5);
    EXPECT_EQ(R().raceMode, 6) << "a free drive through the town";
    // Back from the car list returns to the places.
    FE_Interface::EngineNotification("LoadReadyRace", gFrontEnd, 0);
    FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
    Step();
    EXPECT_NE(Screen<FE_CasesMain>(), nullptr) << "the open town ends in the hub";
}

TEST_F(CareerScreens, ANewPlayerDrivesTheSaloonUntilTheCareerReleasesTheVan) {
    // The single race's car list: the van is listed locked and cannot be taken.
    R().gameKind = kKindSingleRace;
    FE_CarSel1* cars = static_cast<FE_CarSel1*>(NewCarSel1(Root(), nullptr));
    ASSERT_NE(cars, nullptr);
    Step();
    EXPECT_EQ(cars->currentCar, 1) << "the saloon, though the race data names the van";
    EXPECT_TRUE(Shows(cars, "Roadster ${Schloss}"));
    Press(TalGui::kButtonDown);
    EXPECT_EQ(cars->currentCar, 2);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Screen<FE_CarSel1>(), cars) << "a locked car is refused";
    EXPECT_EQ(fetest::gRaceStarts, 0);
    Press(TalGui::kButtonUp);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(fetest::gRaceStarts, 1);
    EXPECT_EQ(R().playerCarRow, 1);
    // The single race's track list offers the sprint only once the career has released it.
    ASSERT_FALSE(C().IsTrackReleased(2));
    FE_TrackSel1* tracks = static_cast<FE_TrackSel1*>(NewTrackSel1(Root()));
    ASSERT_NE(tracks, nullptr);
    Step();
    EXPECT_TRUE(Shows(tracks, "Demo Town sprint ${Schloss}"));
    tracks->Kill();
    Step();
    C().ReleaseUnlockedItems(3);
    tracks = static_cast<FE_TrackSel1*>(NewTrackSel1(Root()));
    Step();
    EXPECT_TRUE(Shows(tracks, "Demo Town sprint"));
}

// The mission list opens on the current case, even one without missions; the case is named once a
// mission of it has the focus, in the box fitted to the first text.
TEST_F(CareerScreens, TheMissionListOpensOnTheCurrentCase) {
    CaseRecord& tour = Case(2);
    tour.missions.clear();
    tour.missionCount = 0;
    C().currentCase = C().FindCaseIndex(2);
    auto* list = dynamic_cast<FE_MissCheat*>(NewMissCheat(Root()));
    ASSERT_NE(list, nullptr);
    Step();
    EXPECT_EQ(list->currentCase, C().FindCaseIndex(2));
    ASSERT_NE(list->list, nullptr);
    EXPECT_EQ(list->list->rowCount, 0);
    ASSERT_NE(list->caseText, nullptr);
    EXPECT_STREQ(list->caseText->text, "Mission case");
    const float width = list->caseText->w;
    Press(TalGui::kButtonRight);
    EXPECT_EQ(list->currentCase, C().FindCaseIndex(3));
    EXPECT_TRUE(Shows(list, "Harbour sprint (03)"));
    EXPECT_STREQ(list->caseText->text, "Harbour run");
    EXPECT_EQ(list->caseText->w, width);
}

TEST_F(CareerScreens, TheCareerCompletedWithoutAClosingCaseLeadsBackToTheHub) {
    // The demo career has no closing case: no other case is taken for it. One without missions (the
    // practice standing in for it, outside the completion) is made ready but has no race to start.
    for (const bool emptyClosingCase : {false, true}) {
        SCOPED_TRACE(emptyClosingCase ? "a closing case without missions" : "no closing case");
        ResetProfile("Casey");
        if (emptyClosingCase) {
            CaseRecord& practice = Case(5);
            practice.id = 49;
            practice.present = 0;
            practice.missions.clear();
            practice.missionCount = 0;
        } else {
            Case(5).result = 0;
        }
        // Every case but the harbour run solved; the mission list's X marks it solved too.
        for (int32_t id : {1, 2, 4}) Case(id).result = 0;
        C().ReleaseUnlockedItems(2);
        C().currentCase = C().FindCaseIndex(3);
        FE_MissCheat* list = dynamic_cast<FE_MissCheat*>(NewMissCheat(Root()));
        ASSERT_NE(list, nullptr);
        Step();
        EXPECT_TRUE(Shows(list, "Harbour sprint (03)"));
        Press(TalGui::kButtonX);
        FE_CaseDone* done = Screen<FE_CaseDone>();
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(C().GetCompletionPercent(), 100);
        EXPECT_EQ(done->careerCompleted, 1);
        EXPECT_EQ(gFrontEnd->profile->raceOptions[14], 1) << "the career is marked completed once";
        const CaseRecord first = C().cases[0];
        Saved();
        Press(TalGui::kButtonConfirm);
        EXPECT_NE(Screen<FE_CasesMain>(), nullptr);
        EXPECT_EQ(fetest::gRaceStarts, 0);
        EXPECT_EQ(C().cases[0].result, first.result);
        EXPECT_EQ(C().cases[0].chosenCar, first.chosenCar);
        if (emptyClosingCase) EXPECT_EQ(Case(49).chosenCar, 2);
        else EXPECT_EQ(R().gameKind, kKindCase);
        while (Root()->lastChild) Root()->lastChild->Kill();
        Step();
    }
}

// With a closing case in the career, the completion that brings the career to 100 % starts it in car
// 2 without a difficulty; its race ends in the game-goal screen, the case booked at no difficulty, and
// the career is completed once.
TEST_F(CareerScreens, TheClosingCaseRunsOnceAndEndsInTheGameGoal) {
    CaseRecord& practice = Case(5);
    practice.id = 49;  // the practice stands in for the closing case, outside the completion
    practice.present = 0;
    for (int32_t id : {1, 2, 4}) Case(id).result = 0;
    C().ReleaseUnlockedItems(2);
    C().currentCase = C().FindCaseIndex(3);
    ASSERT_NE(NewMissCheat(Root()), nullptr);
    Step();
    Press(TalGui::kButtonX);
    FE_CaseDone* done = Screen<FE_CaseDone>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->careerCompleted, 1);
    Saved();
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(fetest::gRaceStarts, 1);
    EXPECT_EQ(R().gameKind, kKindClosingCase);
    EXPECT_EQ(R().playerCarRow, 2);
    EXPECT_EQ(Case(49).difficulty, 0) << "none, kept one up";
    MissionEnds();
    EXPECT_NE(Screen<FE_SpielZiel>(), nullptr);
    EXPECT_EQ(Screen<FE_CaseDone>(), nullptr);
    EXPECT_EQ(Case(49).result, -1) << "not booked at easy";
    EXPECT_EQ(gFrontEnd->profile->raceOptions[14], 1);
    EXPECT_EQ(fetest::gRaceStarts, 1);
}

TEST(CompareStartLocations, OrdersSelectableThenGroupKindReleasedAndColumn) {
    struct Pair {
        LocationChoiceEntry a, b;
        bool aFirst;
        const char* why;
    };
    // column, group, kind, selectable, released
    const Pair pairs[] = {
        {{9, 5, 2, 1, 0}, {1, 1, 0, 0, 1}, true, "selectable first"},
        {{9, 1, 1, 1, 0}, {1, 2, 0, 1, 1}, true, "lower group first"},
        {{9, 1, 0, 1, 0}, {1, 1, 1, 1, 1}, true, "plain before marked"},
        {{9, 1, 0, 1, 1}, {1, 1, 0, 1, 0}, true, "released first"},
        {{1, 1, 0, 1, 1}, {9, 1, 0, 1, 1}, true, "lower column first"},
        {{4, 1, 0, 1, 1}, {4, 1, 0, 1, 1}, false, "equal entries are not ordered"},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(CompareStartLocations(p.a, p.b), p.aFirst) << p.why;
        if (p.aFirst) EXPECT_FALSE(CompareStartLocations(p.b, p.a)) << p.why;
    }
}

}  // namespace
