// Scripted players on the null renderer: the menu flow from the first screen, new and existing
// profiles, the direct race start, the saving and loading screens and the pause menu.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "FrontendFixture.h"
#include "Platform/win/Profile.h"
#include "frontend/ChunkFile.h"
#include "race/ProfileData.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/RaceData.h"
#include "shell/GameStartup.h"
#include "core/Random.h"
#include "sound/Music.h"

namespace {

using fetest::FrontendTest;
using fetest::gRaceStarts;

// Plays the menus with simulated presses, typing and frame steps, then checks which screens are
// open, where the focus is and what reached the profile and the disk. State is shared through
// globals such as gFrontEnd, the command line, the car choice flags and the quit flag, so tests
// set these before opening a screen that reads them. SaveProfileNamed puts profiles on disk but
// also replaces the one in memory, which leaves the last saved name current. FinishSaving has to
// run before a check that depends on the menu beneath having the focus back.
class Screens : public FrontendTest {
protected:
    void SaveProfileNamed(const char* name, int32_t musicVolume) {
        ResetProfile(name);
        // Set after ResetProfile, which restores the defaults. The volume serves as a marker:
        // values such as 44 or 31 differ from the default 20, so a test can tell which profile was
        // loaded.
        gFrontEnd->profile->gameOptions[kGameOptMusicVolume] = musicVolume;
        ASSERT_TRUE(SaveProfile());
    }
    // Runs frames until no saving screen is left.
    void FinishSaving() {
        // The limit of 200 frames turns a saving screen that never closes into a failed check
        // instead of an endless loop.
        for (int i = 0; i < 200 && Root()->FindById(kSavingScreenId); ++i) Step();
        ASSERT_EQ(Root()->FindById(kSavingScreenId), nullptr);
    }
};

TEST_F(Screens, TheFirstScreenOpensTheStartMenuWithContinueGreyWithoutProfiles) {
    gCommandLine = "";
    gFrontEnd->StartUp(gCommandLine);
    ASSERT_NE(Screen<FE_Startup>(), nullptr);
    Step();
    auto* start = Screen<FE_StartMenu>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Screen<FE_Startup>(), nullptr);
    EXPECT_EQ(gFrontEnd->gamePhase, kPhaseStartMenu);
    TalGui::Element* cont = start->FindById(1, start);
    ASSERT_NE(cont, nullptr);
    // A zero result means the focusable bit is cleared, which is why the focus starts on entry 2
    // and pressing up cannot reach entry 1.
    EXPECT_EQ(cont->flags & TalGui::kFlagFocusable, 0u);
    EXPECT_EQ(cont->colour, kMenuTextDisabled);
    EXPECT_EQ(Focused(), 2);
    Press(TalGui::kButtonUp);  // continue cannot take the focus
    EXPECT_EQ(Focused(), 2);
}

// Every start shuffles the soundtrack found in "Music" afresh: starts whose clocks seed the shared
// generator differently begin with different tracks. The playlist the music manager saved is not read.
TEST_F(Screens, EachStartShufflesTheSoundtrackAndNeverReadsTheSavedPlaylist) {
    std::filesystem::create_directories(SavedGame());
    // The saved list names a track outside the expected soundtrack, so reading it would make the
    // comparison of the track sets fail.
    testsupport::WriteFile(SavedGame() + "/Playlist.txt", fetest::Content().dir.file("Music/Mine.ogg") + "\n");
    const std::set<std::string> soundtrack = {fetest::Content().dir.file("Music/Track01.wma"),
                                              fetest::Content().dir.file("Music/Track02.wma")};
    std::set<std::string> firsts;
    for (uint32_t clock = 0; clock < 64; ++clock) {
        SCOPED_TRACE(clock);
        delete gFrontEnd;
        gFrontEnd = new FE_Interface();
        // Put back in each round so that the clock value is the only difference between starts;
        // otherwise the generator would carry on from the previous round.
        gRandomSeed = 7;  // as the program starts
        SeedRandomFrom(clock);
        MusicPlaylist::notBuilt = true;
        // A leftover entry that the rebuilt list must drop. With notBuilt set, the start has to
        // replace the list instead of keeping it.
        MusicPlaylist::tracks = {"/left/from/before.ogg"};
        gCommandLine = "";
        gFrontEnd->StartUp(gCommandLine);
        Step();
        ASSERT_NE(Screen<FE_StartMenu>(), nullptr);
        EXPECT_EQ(std::set<std::string>(MusicPlaylist::tracks.begin(), MusicPlaylist::tracks.end()), soundtrack);
        EXPECT_EQ(MusicPlaylist::index.load(), -1);
        // Calling front on an empty list is undefined, so a failed build is left to the set
        // comparison above to report.
        if (!MusicPlaylist::tracks.empty()) firsts.insert(MusicPlaylist::tracks.front());
    }
    EXPECT_EQ(firsts, soundtrack) << "each track opens some start";
}

TEST_F(Screens, ANewPlayerGoesThroughTheSavingScreenToTheMainMenu) {
    NewStartMenu(Root());
    FocusEntry(2);
    Press(TalGui::kButtonConfirm);
    auto* entry = Below<FE_EnterPlayerName>(Screen<FE_StartMenu>());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->field, nullptr);
    Step(4);                 // the field takes typing after a few frames
    Type("Zed");             // the first edit replaces the default name
    Type("\r");
    auto* menu = Screen<FE_MainDialog>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Screen<FE_StartMenu>(), nullptr);
    EXPECT_EQ(gFrontEnd->profileName->text, "Zed");
    ASSERT_NE(Below<FE_Saving1>(menu), nullptr);
    FinishSaving();
    // The path is spelled out here instead of asking MakeProfileFileName, so a change to the
    // naming scheme fails this test even if saving and loading still agree with each other.
    EXPECT_TRUE(testsupport::FileExists(SavedGame() + "/Mirvalo_5A6564.sav"));
    EXPECT_EQ(gFrontEnd->gamePhase, kPhaseMainMenu);
    EXPECT_EQ(Focused(), 8) << "the main menu's first entry has the focus again";
}

TEST_F(Screens, ANameThatCouldBreakTheSettingsIsRefusedAndEscapeCancels) {
    NewStartMenu(Root());
    FocusEntry(2);
    Press(TalGui::kButtonConfirm);
    auto* start = Screen<FE_StartMenu>();
    Step(4);
    // An equals sign separates key and value in a settings file, and a player name is stored there
    // under LastName.
    Type("a=b\r");
    EXPECT_NE(Below<FE_EnterPlayerName>(start), nullptr) << "refused: the name screen stays";
    EXPECT_EQ(Screen<FE_MainDialog>(), nullptr);
    Type("\x1b");
    EXPECT_EQ(Below<FE_EnterPlayerName>(start), nullptr);
    EXPECT_NE(Screen<FE_StartMenu>(), nullptr);
}

TEST_F(Screens, AnExistingNameAsksBeforeOverwriting) {
    SaveProfileNamed("Zed", 44);
    NewStartMenu(Root());
    FocusEntry(2);
    Press(TalGui::kButtonConfirm);
    Step(4);
    Type("Zed\r");
    auto* start = Screen<FE_StartMenu>();
    ASSERT_NE(start, nullptr);
    ASSERT_NE(Below<FE_Requester1>(start), nullptr);
    EXPECT_EQ(Focused(), 2);
    Press(TalGui::kButtonConfirm);  // no: the start menu stays, the profile in memory is reset
    EXPECT_NE(Screen<FE_StartMenu>(), nullptr);
    EXPECT_EQ(gFrontEnd->profileName->text, "Zed");
    // The default 20, not the saved 44: the typed name is already current with fresh defaults when
    // the question is asked, and answering no does not load the old profile back.
    EXPECT_EQ(gFrontEnd->profile->gameOptions[kGameOptMusicVolume], 20);
}

TEST_F(Screens, ContinueLoadsTheOnlyProfileOrListsSeveral) {
    SaveProfileNamed("Solo", 44);
    // Clears the current name and volume, so finding Solo and 44 afterwards proves that they were
    // read from the file.
    ResetProfile("");
    NewStartMenu(Root());
    EXPECT_EQ(Focused(), 1);
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Screen<FE_MainDialog>(), nullptr);
    EXPECT_EQ(gFrontEnd->profileName->text, "Solo");
    EXPECT_EQ(gFrontEnd->profile->gameOptions[kGameOptMusicVolume], 44);

    Screen<FE_MainDialog>()->Kill();
    SaveProfileNamed("Duo", 55);
    // Two saves in quick succession may carry the same file time. Moving Duo five seconds past
    // Solo fixes the order of the list as Duo, then Solo.
    const auto later = std::filesystem::last_write_time(MakeProfileFileName("Solo")) + std::chrono::seconds(5);
    std::filesystem::last_write_time(MakeProfileFileName("Duo"), later);
    NewStartMenu(Root());
    Press(TalGui::kButtonConfirm);
    auto* list = Screen<FE_ProfileSel>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->profiles.size(), 2u);
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Screen<FE_MainDialog>(), nullptr);
    EXPECT_EQ(gFrontEnd->profileName->text, "Solo") << "newest first: the second row is the older profile";
    EXPECT_EQ(gFrontEnd->profile->gameOptions[kGameOptMusicVolume], 44);
}

TEST_F(Screens, TheDirectStartPicksLastNameAndStartsTheRace) {
    SaveProfileNamed("First", 31);
    SaveProfileNamed("Second", 32);
    SaveProfileNamed("Third", 33);
    // Written in lower case on purpose, while the profile was saved as "First".
    Platform::ProfileWriteString("SaveGame", "LastName", "first", ConfigIni().c_str());
    // The direct start is requested through this flag and sets it back to 0 when it is taken, so
    // it works for one start menu only.
    gCarChoiceFlags[1] = 1;
    gFrontEndValue = 1;
    NewStartMenu(Root());
    EXPECT_EQ(Screen<FE_StartMenu>()->firstChild, nullptr) << "the direct start builds nothing";
    Step(3);
    EXPECT_EQ(gFrontEnd->profileName->text, "First") << "LastName matches ignoring case";
    // Third was saved last and left 33 in memory, so 31 shows that the matching file was loaded.
    EXPECT_EQ(gFrontEnd->profile->gameOptions[kGameOptMusicVolume], 31);
    EXPECT_EQ(Screen<FE_StartMenu>(), nullptr);
    EXPECT_EQ(Screen<FE_MainDialog>(), nullptr);
    ASSERT_NE(Screen<FE_Loading1>(), nullptr);
    EXPECT_EQ(gRaceStarts, 1);
    EXPECT_EQ(gCarChoiceFlags[1], 0);
    const RaceData& race = *gFrontEnd->raceData;
    EXPECT_EQ(race.gameKind, kKindSingleRace);
    EXPECT_EQ(race.playerCarRow, 1);
    EXPECT_EQ(race.trackName, "DemoTown");
    EXPECT_EQ(gFrontEnd->gamePhase, kPhaseRace);
}

TEST_F(Screens, TheDirectStartWithoutAMatchTakesTheNewestAndWithoutProfilesMakesOne) {
    SaveProfileNamed("Old", 31);
    SaveProfileNamed("New", 32);
    const auto later = std::filesystem::last_write_time(MakeProfileFileName("Old")) + std::chrono::seconds(5);
    std::filesystem::last_write_time(MakeProfileFileName("New"), later);
    Platform::ProfileWriteString("SaveGame", "LastName", "Nobody", ConfigIni().c_str());
    gCarChoiceFlags[1] = 1;
    NewStartMenu(Root());
    Step(3);
    EXPECT_EQ(gFrontEnd->profileName->text, "New");

    std::filesystem::remove_all(SavedGame());
    // Needed again because the first direct start used up the flag; without it an ordinary start
    // menu would open.
    gCarChoiceFlags[1] = 1;
    NewStartMenu(Root());
    Step(3);
    EXPECT_EQ(gFrontEnd->profileName->text, GetDefaultPlayerName());
    EXPECT_TRUE(testsupport::FileExists(MakeProfileFileName(GetDefaultPlayerName().c_str())));
}

TEST_F(Screens, TheSavingScreenShowsForAtLeastOneSecond) {
    auto* menu = NewMainDialog(Root());
    auto* saving = dynamic_cast<FE_Saving1*>(NewSaving1(menu));
    ASSERT_NE(saving, nullptr);
    float shown = 0.0f;
    while (Root()->FindById(kSavingScreenId) && shown < 5.0f) {
        Step(1, 0.05f);
        shown += 0.05f;
    }
    // The time is a sum of 0.05 steps, so twenty of them may land slightly under 1.0; the small
    // margin absorbs that. The upper bound leaves a few extra frames for closing.
    EXPECT_GE(shown, 1.0f - 1e-4f);
    EXPECT_LT(shown, 1.2f);
    EXPECT_TRUE(testsupport::FileExists(MakeProfileFileName(gFrontEnd->profileName->text.c_str())));
}

TEST_F(Screens, AFailedSaveAsksAndTheAnswerClosesTheSavingScreen) {
    // Replaces the write function used for chunk files with one that fails at once, so the error
    // path runs without a damaged disk.
    gChunkFileWrite = [](int, const void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    auto* menu = NewMainDialog(Root());
    auto* saving = dynamic_cast<FE_Saving1*>(NewSaving1(menu));
    // Thirty frames of 0.05 make 1.5 seconds, which is past the second the saving screen is shown
    // at least.
    Step(30, 0.05f);
    // Restored before the first ASSERT, because a failing ASSERT leaves the test and later tests
    // would then inherit the failing writer.
    gChunkFileWrite = ::write;
    ASSERT_NE(Root()->FindById(kSavingScreenId), nullptr);
    EXPECT_EQ(saving->state, FE_Saving1::kFailed);
    ASSERT_NE(Below<FE_Requester1>(saving), nullptr);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Root()->FindById(kSavingScreenId), nullptr);
    EXPECT_NE(Screen<FE_MainDialog>(), nullptr);
}

TEST_F(Screens, TheLoadingCaptionPulsesOncePerSecondAtAnyFrameRate) {
    for (float dt : {0.01f, 0.033f, 0.1f}) {
        auto* loading = dynamic_cast<FE_Loading1*>(NewLoading1(Root()));
        ASSERT_NE(loading, nullptr);
        ASSERT_NE(loading->caption, nullptr);
        uint32_t darkest = 0xFFFFFFFF, brightest = 0;
        std::vector<float> darkTimes;
        float t = 0.0f, previousGrey = -1.0f;
        bool falling = false;
        for (int i = 0; t < 3.0f; ++i) {
            Step(1, dt);
            t += dt;
            const uint32_t c = loading->caption->colour;
            darkest = std::min(darkest, c);
            brightest = std::max(brightest, c);
            const float grey = static_cast<float>(c & 0xFF);
            // A dark point is recorded on the first rise after a fall. With greys 200, 150, 150,
            // 160 the fall is noted at the first 150, the equal value keeps it, and 160 records
            // the time.
            if (previousGrey >= 0.0f && grey > previousGrey && falling) darkTimes.push_back(t);
            falling = previousGrey >= 0.0f && grey < previousGrey ? true : grey > previousGrey ? false : falling;
            previousGrey = grey;
        }
        // Compared as whole numbers, the top byte weighs most, so this also fails if that byte
        // ever drops below FF.
        EXPECT_GE(darkest, 0xFF808080u) << dt;
        EXPECT_LE(brightest, 0xFFFFFFFFu);
        EXPECT_GT(brightest, 0xFFF0F0F0u) << dt;
        ASSERT_GE(darkTimes.size(), 2u) << dt;
        // A turning point is only noticed at a frame boundary, so the distance between two of them
        // may be off by up to one frame.
        for (size_t k = 1; k < darkTimes.size(); ++k) EXPECT_NEAR(darkTimes[k] - darkTimes[k - 1], 1.0f, dt + 1e-3f);
        // Closes this loading screen before the next frame time is tried. Each of the three rounds
        // starts one race, which gives the count checked at the end.
        FE_Interface::EngineNotification("LoadReadyRace", gFrontEnd, 0);
        EXPECT_EQ(Root()->FindById(kLoadingScreenId), nullptr);
    }
    EXPECT_EQ(gRaceStarts, 3);
}

TEST_F(Screens, ThePauseMenuOffersWhatTheGameKindAllows) {
    const struct {
        int32_t kind;
        int entries;
    } cases[] = {{kKindCaseAtLocation, 4}, {kKindClosingCase, 1}, {kKindSingleRace, 5}};
    for (const auto& c : cases) {
        gFrontEnd->raceData->gameKind = c.kind;
        auto* menu = NewEngineMenu1(Root());
        int entries = 0;
        // Only children with a positive id count as entries; captions and decoration are left out.
        for (TalGui::Element* e = menu->firstChild; e; e = e->next) entries += e->id > 0 ? 1 : 0;
        EXPECT_EQ(entries, c.entries) << c.kind;
        EXPECT_EQ(Focused(), 1);
        // Cleared in every round, so that the 1 expected below cannot be left over from the
        // previous game kind.
        gFrontEnd->dialogResult = 0;
        Press(TalGui::kButtonBack);
        EXPECT_EQ(gFrontEnd->dialogResult, 1) << "back continues the race";
        EXPECT_EQ(Screen<FE_EngineMenu1>(), nullptr);
    }
}

TEST_F(Screens, LeavingTheGameOptionsReopensTheMenuThatOpenedThem) {
    gFrontEnd->raceData->gameKind = kKindSingleRace;
    const struct {
        const char* name;
        TalGui::Dialog* (*open)(TalGui::Element*);
        bool pause;
    } cases[] = {
        {"main menu", [](TalGui::Element* p) { return NewMainDialog(p); }, false},
        {"pause menu", [](TalGui::Element* p) { return NewEngineMenu1(p); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = [&] { return c.pause ? Screen<FE_EngineMenu1>() != nullptr : Screen<FE_MainDialog>() != nullptr; };
        // Confirm is tried without moving the focus first, so the options must open with the focus
        // on an entry that leaves them.
        for (TalGui::ButtonID leave : {TalGui::kButtonBack, TalGui::kButtonConfirm}) {
            c.open(Root());
            FocusEntry(3);
            Press(TalGui::kButtonConfirm);
            ASSERT_NE(Screen<FE_GameOptions>(), nullptr);
            EXPECT_FALSE(shown()) << "the opener closes under the options";
            Press(leave);
            EXPECT_EQ(Screen<FE_GameOptions>(), nullptr);
            EXPECT_TRUE(shown());
            // Removes the reopened menu, so the next round starts with a single opener and shown
            // cannot find an old one.
            if (c.pause) Screen<FE_EngineMenu1>()->Kill();
            else Screen<FE_MainDialog>()->Kill();
            Step();
        }
    }
}

TEST_F(Screens, LeavingTheRaceAsksOutsideACaseAndReturnsToTheMainMenu) {
    gFrontEnd->raceData->gameKind = kKindSingleRace;
    gFrontEnd->gamePhase = kPhaseRace;
    NewEngineMenu1(Root());
    FocusEntry(4);
    Press(TalGui::kButtonConfirm);
    ASSERT_NE(Below<FE_Requester1>(Screen<FE_EngineMenu1>()), nullptr);
    // The question opens with the focus on no; left moves it to yes.
    Press(TalGui::kButtonLeft);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Screen<FE_EngineMenu1>(), nullptr);
    EXPECT_NE(Screen<FE_MainDialog>(), nullptr);

    gFrontEnd->raceData->gameKind = kKindCaseAtLocation;
    NewEngineMenu1(Root());
    FocusEntry(4);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Screen<FE_EngineMenu1>(), nullptr) << "a case at a start location leaves without asking";
}

TEST_F(Screens, ALoadFailureClosesTheLoadingScreenAndReturnsToTheMainMenu) {
    NewLoading1(Root());
    FE_Interface::EngineNotification("BadDisc", gFrontEnd, 0);
    EXPECT_EQ(Root()->FindById(kLoadingScreenId), nullptr);
    ASSERT_NE(Screen<FE_BadDisc>(), nullptr);
    Press(TalGui::kButtonConfirm);
    EXPECT_NE(Screen<FE_MainDialog>(), nullptr);
}

TEST_F(Screens, AScriptTextBoxClosesAfterItsTime) {
    FE_DialogText::Record record;
    record.text = "[15] stays as written";
    // With a time of zero the box exists after opening and is gone after the first frame.
    record.displayTime = 0.0f;
    NewDialogText(Root(), record);
    ASSERT_NE(Root()->FindById(kDialogTextId), nullptr);
    Step();
    EXPECT_EQ(Root()->FindById(kDialogTextId), nullptr);
}

TEST_F(Screens, TheProfileListDeletesAnotherProfileOrReturnsToTheStartMenu) {
    SaveProfileNamed("Keep", 40);
    SaveProfileNamed("Gone", 41);
    // Makes Keep the current profile, so that deleting Gone is the case of another profile and
    // deleting Keep later is the case of the current one.
    ResetProfile("Keep");
    NewProfileSel(Root(), 1);
    FinishSaving();
    auto* list = Screen<FE_ProfileSel>();
    ASSERT_NE(list, nullptr);
    int gone = -1;
    for (size_t i = 0; i < list->profiles.size(); ++i)
        if (list->profiles[i].name == "Gone") gone = static_cast<int>(i);
    ASSERT_GE(gone, 0);
    // Both files may have nearly the same time, so the row of Gone is looked up and reached by
    // that many presses instead of being assumed.
    for (int i = 0; i < gone; ++i) Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);  // the action requester: load, copy, delete, cancel
    for (int i = 0; i < 2; ++i) Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);  // delete
    Press(TalGui::kButtonLeft);     // yes
    Press(TalGui::kButtonConfirm);
    EXPECT_FALSE(testsupport::FileExists(MakeProfileFileName("Gone")));
    // Looked up afresh, because the pointer from before the deletion may no longer belong to an
    // open screen.
    auto* again = Screen<FE_ProfileSel>();
    ASSERT_NE(again, nullptr);
    FinishSaving();
    EXPECT_EQ(again->profiles.size(), 1u);

    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonLeft);
    Press(TalGui::kButtonConfirm);
    EXPECT_NE(Screen<FE_StartMenu>(), nullptr) << "deleting the current profile returns to the start menu";
}

TEST_F(Screens, CopyingAProfileUnderANewNameKeepsBoth) {
    SaveProfileNamed("Orig", 47);
    NewProfileSel(Root(), 1);
    FinishSaving();
    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonDown);
    Press(TalGui::kButtonConfirm);  // copy
    auto* list = Screen<FE_ProfileSel>();
    ASSERT_NE(Below<FE_EnterPlayerName>(list), nullptr);
    Step(4);
    // Here typing extends the name, giving Orig2, unlike the new player screen, where the first
    // edit replaces the suggested name.
    Type("2\r");  // the caret starts after the old name
    ASSERT_NE(Screen<FE_MainDialog>(), nullptr);
    FinishSaving();
    EXPECT_EQ(gFrontEnd->profileName->text, "Orig2");
    EXPECT_TRUE(testsupport::FileExists(MakeProfileFileName("Orig")));
    EXPECT_TRUE(testsupport::FileExists(MakeProfileFileName("Orig2")));
    EXPECT_EQ(gFrontEnd->profile->gameOptions[kGameOptMusicVolume], 47);
}

TEST_F(Screens, BackOnTheMainMenuSavesOverTheStartMenu) {
    ResetProfile("Back");
    NewMainDialog(Root());
    FocusEntry(7);
    Press(TalGui::kButtonConfirm);
    auto* start = Screen<FE_StartMenu>();
    ASSERT_NE(start, nullptr);
    // The saving screen hangs below the start menu, so the menu is already open while the profile
    // is still being written.
    EXPECT_NE(Below<FE_Saving1>(start), nullptr);
    FinishSaving();
    EXPECT_TRUE(testsupport::FileExists(MakeProfileFileName("Back")));
}

TEST_F(Screens, TheLanguageScreenWritesGlobalOptionsAlsoOnBack) {
    NewLanguage(Root());
    // Entry ids are one less than the language numbers: choosing entry 3 below gives language 4.
    EXPECT_EQ(Focused(), gFrontEnd->language - 1);
    Press(TalGui::kButtonBack);
    EXPECT_TRUE(testsupport::FileExists(GlobalOptionsFileName()));
    ASSERT_NE(Screen<FE_StartMenu>(), nullptr);

    Screen<FE_StartMenu>()->Kill();
    NewLanguage(Root());
    FocusEntry(3);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(gFrontEnd->language, 4);
    // Reading a text back shows that the data set itself changed language, not just the stored
    // number.
    EXPECT_STREQ(gFrontEnd->dataSet->GetText(16), "Oui");
}

TEST_F(Screens, QuitAsksFirst) {
    NewStartMenu(Root());
    FocusEntry(6);
    Press(TalGui::kButtonConfirm);
    // Choosing the entry only opens the question; the flag must stay 0 until yes is confirmed.
    EXPECT_EQ(gQuitRequested, 0);
    Press(TalGui::kButtonLeft);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(gQuitRequested, 1);
}

}  // namespace
