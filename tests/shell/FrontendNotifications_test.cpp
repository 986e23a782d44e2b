// The notification queue, the posters of the race and the answers of the in-race dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "race/ProfileData.h"
#include "frontend/ScreenFactory.h"
#include "frontend/CareerScreens.h"
#include "frontend/Screens.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "script/LevelScript.h"
#include "core/RaceState.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "sound/ScriptSounds.h"
#include "shell/Notifications.h"

namespace {

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        gFrontEnd = new FE_Interface();
        gLoadingStartsRace = nullptr;  // the loading screens here start no real load
        gQuitRacePosted = 0;
        gGameType = 0;
        gVolumeDirty[0] = gVolumeDirty[1] = 0;
        // The result cells that the end of a race writes.
        TFC::CF_NDTabelle table;
        table.id = 3;
        for (int row : {2, 4}) {
            TFC::CF_NDRow r;
            r.id = row;
            r.cells.resize(2);
            table.AddRow(r);
        }
        gFrontEnd->dataSet->AddTable(table);
        ApplySoundVolumes(-1.0f);
    }
    void TearDown() override {
        gLoadingStartsRace = savedStart_;
        // A case mission built here opens a fresh level script, which no race of these tests runs.
        gLevelScript.Clear(false);
        delete gFrontEnd;
        gFrontEnd = nullptr;
        gQuitRacePosted = 0;
        gGameType = 0;
        gVolumeDirty[0] = gVolumeDirty[1] = 0;
    }
    TalGui::Element* root() { return gFrontEnd->root; }
    int Screens() {
        int n = 0;
        for (TalGui::Element* e = root()->firstChild; e; e = e->next)
            n += e->alive && dynamic_cast<TalGui::Dialog*>(e) ? 1 : 0;
        return n;
    }
    template <typename T>
    T* LastScreen() {
        return dynamic_cast<T*>(root()->lastChild);
    }
    std::string ResultText() { return gFrontEnd->dataSet->GetCellAt(3, 2, 1).ToText(); }
    StartRaceFn savedStart_ = gLoadingStartsRace;
};

TEST_F(Notifications, NamesMatchIgnoringCaseAndUnknownNamesAreIgnored) {
    FE_Interface::PostNotification("badDISC", 0);
    FE_Interface::PostNotification("NoSuchThing", 0);
    FE_Interface::PostNotification("SignIn", 0);
    gFrontEnd->DrainNotifications();
    EXPECT_TRUE(gFrontEnd->notifications.empty());
    EXPECT_EQ(Screens(), 1);
    EXPECT_NE(LastScreen<FE_BadDisc>(), nullptr);
}

TEST_F(Notifications, OldestFirstAndPostsWhileDrainingInTheSamePass) {
    NewLoading1(root());
    FE_Interface::PostNotification("EngineMenu", 0);
    FE_Interface::PostNotification("loadreadyrace", 0);
    FE_Interface::PostNotification("BadDisc", 0);
    gFrontEnd->DrainNotifications();
    // Pause menu, loading screen closed by the second, then the load failure.
    TalGui::Element* first = root()->firstChild;
    while (first && !dynamic_cast<TalGui::Dialog*>(first)) first = first->next;  // past the resource cache
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<FE_EngineMenu1*>(first), nullptr);
    EXPECT_EQ(root()->FindById(kLoadingScreenId) && root()->FindById(kLoadingScreenId)->alive, false);
    EXPECT_NE(LastScreen<FE_BadDisc>(), nullptr);
    // A drained record is not handled again.
    const int before = Screens();
    gFrontEnd->DrainNotifications();
    EXPECT_EQ(Screens(), before);
}

TEST_F(Notifications, LoadReadyRaceWithoutALoadingScreenDoesNothing) {
    FE_Interface::PostNotification("LoadReadyRace", 0);
    gFrontEnd->DrainNotifications();
    EXPECT_EQ(Screens(), 0);
}

TEST_F(Notifications, PauseFreezesMutesAndKeepsTheInRaceChoices) {
    gFrontEnd->dialogResult = 2;
    gFrontEnd->mapViewMode = 1;
    gPlayerCameraKind[0] = 3;
    gControlOptionA = 5;
    gOptionFlags[4] = 0;
    PostEngineMenu(7);
    EXPECT_EQ(gFrontEnd->frozenByDialog, 1);
    EXPECT_EQ(gFrontEnd->mapViewMode, 0);
    EXPECT_EQ(gFrontEnd->dialogResult, 0);
    EXPECT_EQ(gSoundVolumes[kVolumeMusic], 0.0f);
    EXPECT_EQ(gSoundVolumes[kVolumeEffects], 0.0f);
    EXPECT_EQ(gMasterVolume, kVolumeSilent);
    EXPECT_EQ(gFrontEnd->profile->gameOptions[3], 3);
    EXPECT_EQ(gFrontEnd->profile->gameOptions[8], 1);
    EXPECT_EQ(gFrontEnd->profile->gameOptions[6], 0);
    ASSERT_EQ(gFrontEnd->notifications.size(), 1u);
    EXPECT_EQ(gFrontEnd->notifications.front()->name, "EngineMenu");
    EXPECT_EQ(gFrontEnd->notifications.front()->value, 7);
    gFrontEnd->DrainNotifications();
    EXPECT_NE(LastScreen<FE_EngineMenu1>(), nullptr);
    // The race resumes: the sound comes back with a restore.
    ApplySoundVolumes(-1.0f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.2f);
}

TEST_F(Notifications, ALostControllerAsksAndTheAnswerResumesTheRace) {
    PostLostPort(2);
    EXPECT_EQ(gFrontEnd->frozenByDialog, 1);
    ASSERT_EQ(gFrontEnd->notifications.front()->value, 2);
    gFrontEnd->DrainNotifications();
    auto* requester = LastScreen<FE_Requester1>();
    ASSERT_NE(requester, nullptr);
    EXPECT_EQ(requester->params->focusButton, 0) << "a notice answered with confirm";
    requester->OnButtonDownEvent(TalGui::kButtonConfirm, 0);
    EXPECT_EQ(gFrontEnd->dialogResult, 1);

    gFrontEnd->dialogResult = 0;
    PostLostDefaultPort();
    gFrontEnd->DrainNotifications();
    LastScreen<FE_Requester1>()->OnButtonDownEvent(TalGui::kButtonConfirm, 0);
    EXPECT_EQ(gFrontEnd->dialogResult, 1);
}

TEST_F(Notifications, ALoadFailureLeavesTheMusicAndDoesNotFreeze) {
    PostBadDisc();
    EXPECT_EQ(gFrontEnd->frozenByDialog, 0);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.2f);
    EXPECT_EQ(gSoundVolumes[kVolumeEffects], 0.0f);
}

TEST_F(Notifications, ARaceEndsOnceEvenWithATimeOutInTheSameFrame) {
    gGameType = kGameTypeCareer;
    PostQuitRace();
    SetTimeOutState();
    PostQuitRace();
    EXPECT_EQ(gFrontEnd->frozenByDialog, 1);
    EXPECT_EQ(ResultText(), "QuitRace");
    EXPECT_EQ(gFrontEnd->dataSet->GetCellAt(3, 4, 1).ToInt(), 0);
    ASSERT_EQ(gFrontEnd->notifications.size(), 1u);
    EXPECT_EQ(gFrontEnd->notifications.front()->name, "QuitRace");
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.2f);  // the music plays on

    gQuitRacePosted = 0;
    SetTimeOutState();
    EXPECT_EQ(ResultText(), "TimeOut");
    EXPECT_EQ(gFrontEnd->notifications.size(), 1u);
}

TEST_F(Notifications, QuitRaceOpensTheScreenOfTheGameKind) {
    struct Case {
        int32_t gameKind;
        const char* screen;
    };
    for (const Case& c : {Case{0, "results"}, Case{4, "goal"}, Case{1, "hub"}}) {
        gFrontEnd->raceData->gameKind = c.gameKind;
        FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
        TalGui::Element* s = root()->lastChild;
        const char* got = dynamic_cast<FE_RaceResults*>(s) ? "results"
                          : dynamic_cast<FE_SpielZiel*>(s) ? "goal"
                          : dynamic_cast<FE_CasesMain*>(s) ? "hub"
                                                             : "other";
        EXPECT_STREQ(got, c.screen) << c.gameKind;
        EXPECT_EQ(gVolumeDirty[0], 1);
        EXPECT_EQ(gVolumeDirty[1], 0);
    }
}

void WinMission(RaceData& race) { race.missionSuccess = 1; }
void LoseMission(RaceData& race) { race.missionSuccess = 0; }

// The end of a case mission counts a won mission in the case's attempt and leads on: to the next
// mission (or the lost one again), saved first, as a case of the list, or, with the last
// mission won, to the case's completion.
TEST_F(Notifications, QuitRaceContinuesACareer) {
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    career.cases.resize(2);
    CaseRecord& c = career.cases[1];
    c.id = 1;
    c.missions = {{7, 1}, {8, 2}};
    c.missionCount = 2;
    const BuildResultsFn savedBuilder = gResultsBuilder;
    struct Row {
        int32_t driven;  // the mission driven, from 0
        bool won;
        int32_t attempt;
        bool caseDone;
        int32_t nextMission;
    };
    const Row rows[] = {
        {0, true, 1, false, 8},   // the first won: the second follows
        {1, false, 1, false, 8},  // the second lost: driven again
        {1, true, 0, true, 0},    // the last won: the case is done, its attempt over
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.driven * 10 + r.won);
        c.currentMission = r.driven;
        c.completion = r.driven;
        c.remaining = 2;
        c.kind = 0;
        career.runningCaseSlot = 1;
        career.runningCaseResult = 0;
        career.MadCopFlag = 1;
        gFrontEnd->raceData->Mission = 1;
        gFrontEnd->raceData->MissionID = 0;
        gResultsBuilder = r.won ? WinMission : LoseMission;
        FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
        EXPECT_EQ(career.currentCase, 1);
        EXPECT_EQ(c.currentMission, r.attempt);
        EXPECT_EQ(career.MadCopFlag, r.caseDone ? 1 : 0);
        if (r.caseDone) {
            EXPECT_NE(LastScreen<FE_CaseDone>(), nullptr);
            EXPECT_EQ(career.runningCaseSlot, -1);
        } else {
            EXPECT_EQ(c.result, 0);
            EXPECT_NE(LastScreen<FE_WaitSave>(), nullptr) << "saved before the next mission";
            EXPECT_EQ(gFrontEnd->raceData->gameKind, kGameKindSingle);
            EXPECT_EQ(gFrontEnd->raceData->MissionID, r.nextMission);
            EXPECT_EQ(career.runningCaseSlot, 1) << "the next mission is the case's too";
        }
    }
    gResultsBuilder = savedBuilder;

    // A follow-up mission of a single race.
    career.runningCaseSlot = -1;
    career.followUpMission = 12;
    gFrontEnd->raceData->gameKind = 0;
    FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
    EXPECT_EQ(career.pendingMission, 12);
    EXPECT_EQ(gFrontEnd->gamePhase, 4);
    EXPECT_EQ(gFrontEnd->raceData->gameKind, 1);
    EXPECT_EQ(gFrontEnd->profile->playerStats[kStatMissionsContinued], 1);
    EXPECT_EQ(c.progress, 1);
    EXPECT_NE(LastScreen<FE_Loading1>(), nullptr);

    // A running slot that names no case record does not reach outside the records.
    career.followUpMission = 0;
    career.runningCaseSlot = 40;
    FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
    EXPECT_EQ(career.runningCaseSlot, -1);

    // A case mission that failed to load was never driven: the race after it is not the case's.
    career.runningCaseSlot = 1;
    FE_Interface::PostNotification("BadDisc", 0);
    gFrontEnd->DrainNotifications();
    ASSERT_NE(LastScreen<FE_BadDisc>(), nullptr);
    EXPECT_EQ(career.runningCaseSlot, -1);
}

TEST_F(Notifications, WaitSaveWaitsForTheSavingScreen) {
    // Another screen's saving screen does not hold it; its own one, shown for a second, does.
    auto* other = new FE_BadDisc(root());
    other->id = kSavingScreenId;
    FE_WaitSave::Create(root());
    float waited = 0.0f;
    while (!root()->FindById(kLoadingScreenId) && waited < 3.0f) {
        gFrontEnd->GuiStep(0.1f);
        waited += 0.1f;
    }
    EXPECT_NE(root()->FindById(kLoadingScreenId), nullptr);
    EXPECT_GE(waited, 1.0f);
    EXPECT_TRUE(other->alive);
}

TEST_F(Notifications, QueuedRecordsAreFreedWithTheFrontEnd) {
    FE_Interface::PostNotification("BadDisc", 1);
    FE_Interface::PostNotification("BadDisc", 2);
    // The sanitizer's leak check sees what TearDown's delete leaves behind.
    EXPECT_EQ(gFrontEnd->notifications.size(), 2u);
}

TEST(FormatThousands, GroupsOfThree) {
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {{0, "0"},          {999, "999"},           {1000, "1.000"}, {-1000, "1.000"},
                 {1234567, "1.234.567"}, {100000, "100.000"}, {INT64_MIN, "9.223.372.036.854.775.808"}};
    for (const auto& c : cases) {
        char out[32];
        EXPECT_STREQ(FormatThousands(c.value, out), c.text) << c.value;
    }
}

}  // namespace
