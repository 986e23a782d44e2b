// What a new player meets first: the music of the first menu before any profile is loaded, the title
// screen that an untouched start menu gives way to, and the track view's "Change Track".
#include <cstring>

#include "FrontendFixture.h"
#include "gui/VideoResource.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "shell/GameStartup.h"

namespace {

using fetest::FrontendTest;

class FirstScreens : public FrontendTest {};

TEST_F(FirstScreens, TheFirstMenuPlaysTheMusicAtANewProfilesVolume) {
    gSoundVolumes[kVolumeMusic] = 0.0f;
    gFrontEnd->StartUp("");
    Step();
    ASSERT_NE(Screen<FE_StartMenu>(), nullptr);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic],
                    static_cast<float>(gFrontEnd->profile->gameOptions[kGameOptMusicVolume]) * 0.01f);
    EXPECT_GT(gSoundVolumes[kVolumeMusic], 0.0f);
}

TEST_F(FirstScreens, AnUntouchedStartMenuGivesWayToTheTitleScreen) {
    NewStartMenu(Root());
    Step();
    Step(50, 0.5f);  // 25 s, then a button: the wait starts again
    Press(TalGui::kButtonDown);
    Step(20, 0.5f);
    EXPECT_NE(Screen<FE_StartMenu>(), nullptr) << "a button restarts the wait";
    EXPECT_EQ(Screen<FE_InitialScreen>(), nullptr);
    Step(42, 0.5f);  // 31 s after the press
    EXPECT_EQ(Screen<FE_StartMenu>(), nullptr);
    auto* title = Screen<FE_InitialScreen>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(gFrontEnd->gamePhase, kPhaseTitle);
    EXPECT_FLOAT_EQ(title->attractDelay, 90.0f);
    bool video = false;
    for (TalGui::Element* e = title->firstChild; e; e = e->next)
        if (auto* v = dynamic_cast<TalGui::Elem_Video*>(e); v && v->video) video = true;
    EXPECT_TRUE(video) << "the title screen shows the attract video in a frame";
    Press(TalGui::kButtonStart);  // the keyboard's start leads back to the start menu
    EXPECT_NE(Screen<FE_StartMenu>(), nullptr);
}

TEST_F(FirstScreens, ARequesterOverTheStartMenuIsNotIdling) {
    NewStartMenu(Root());
    Step();
    FocusEntry(6);
    Press(TalGui::kButtonConfirm);  // the quit question
    Step(100, 0.5f);
    EXPECT_NE(Screen<FE_StartMenu>(), nullptr);
    EXPECT_EQ(Screen<FE_InitialScreen>(), nullptr);
}

TEST_F(FirstScreens, ChangeTrackStepsThroughTheTracksOfTheScenery) {
    gFrontEnd->raceData->trackRow = 1;
    NewTrackSel2(Root());
    Step();
    auto* view = Screen<FE_TrackSel2>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->changeText, nullptr) << "the demo town has two tracks";
    EXPECT_STREQ(view->trackName->text, "Demo Town circuit");
    Press(TalGui::kButtonDown);
    EXPECT_EQ(view->currentTrack, 2);
    EXPECT_STREQ(view->trackName->text, "Demo Town sprint");
    ASSERT_FALSE(gFrontEnd->missionsCasesData->IsTrackReleased(2));
    Press(TalGui::kButtonConfirm);  // confirm refuses the locked sprint
    EXPECT_EQ(Screen<FE_TrackSel2>(), view);
    EXPECT_EQ(gFrontEnd->raceData->trackRow, 1);
    Press(TalGui::kButtonDown);  // wraps round
    EXPECT_EQ(view->currentTrack, 1);
    Press(TalGui::kButtonUp);
    EXPECT_EQ(view->currentTrack, 2);
    Press(TalGui::kButtonUp);
    EXPECT_STREQ(view->trackName->text, "Demo Town circuit");
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Screen<FE_TrackSel2>(), nullptr);
    EXPECT_EQ(gFrontEnd->raceData->trackRow, 1);
}

}  // namespace
