// The race menus on the null renderer, pressed as a player would: option rows that wrap or stop, the
// greyed race length, volumes heard at once, the track list's groups and filters, the car view's
// paints and pictures, and the results table.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "core/GameOptions.h"
#include "frontend/ChoiceWidgets.h"
#include "race/ProfileData.h"
#include "gui/Resource.h"
#include "gui/dataset/DataSetSource.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "race/MissionGoals.h"
#include "core/RaceState.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"
#include "race/RaceResults.h"
#include "shell/GameStartup.h"
#include "sound/SoundSys.h"
#include "Platform/audio/Audio.h"

namespace {

using fetest::FrontendTest;
using TalGui::kButtonBack;
using TalGui::kButtonConfirm;
using TalGui::kButtonDown;
using TalGui::kButtonLeft;
using TalGui::kButtonRight;
using TalGui::kButtonUp;

// Shared ground for the menu and results tests. A test sets values through Profile() and Race(),
// opens a screen, presses buttons and reads the same arrays back, so what it checks is what the
// screen wrote and not only what it shows. SetUp starts each test from a reset profile named
// "Tester".
class RaceMenus : public FrontendTest {
protected:
    // The menus' sounds play on a null sound device, so a test can see which one a press started.
    void SetUp() override {
        // The order matters: the backend is chosen before a device is made from it, and
        // gDirectSound is set before the base fixture sets up the front end.
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        gDirectSound = Platform::Audio::CreateSoundDevice();
        FrontendTest::SetUp();
        ResetProfile("Tester");
    }
    // Runs SetUp backwards: the front end goes while the sound device still exists, and only then
    // is the device released. The pointer is cleared so that nothing finds a released device
    // through it.
    void TearDown() override {
        FrontendTest::TearDown();
        if (gDirectSound) gDirectSound->Release();
        gDirectSound = nullptr;
    }
    // Adds rows to the loaded data set in its readable source form.
    void AddData(const std::string& source) {
        // A fatal assertion leaves only this helper, so after a parse error the calling test still
        // runs on, with the error text in its output.
        std::string error;
        ASSERT_TRUE(TFC::ParseDataSetSource(source, *gFrontEnd->dataSet, error)) << error;
    }
    // Presses the button; true when the press started the scroll sound.
    bool PressScrolls(TalGui::ButtonID button) {
        // This relies on Load giving the sound object that the menu itself plays; with a separate
        // copy, its state would tell nothing about the press. The Release at the end pays back
        // this Load.
        auto* sound = dynamic_cast<TalGui::Rsc_Sound*>(gFrontEnd->resources->Load("Sounds\\MenuScroll.wav", nullptr));
        EXPECT_NE(sound, nullptr);
        if (!sound) return false;
        // Stopped first, so that a sound still running from an earlier press is not taken for this
        // one.
        sound->Stop();
        // held is a bit mask and the button its bit number. The button is down for one step, the
        // sound is read, and a second step with nothing held makes the next call count as a new
        // press.
        Controller().held[1] = 1u << button;
        Step();
        const bool scrolled = sound->state != 0;
        Controller().held[1] = 0;
        Step();
        TalGui::Resource::Release(sound);
        return scrolled;
    }
    ProfileData& Profile() { return *gFrontEnd->profile; }
    RaceData& Race() { return *gFrontEnd->raceData; }
    // Gives an empty string for a null element, an element that is not a text, and a text without
    // a string. A missing element therefore fails a comparison instead of crashing the test.
    static std::string TextOf(const TalGui::Element* e) {
        auto* t = dynamic_cast<const TalGui::Elem_Text*>(e);
        return t && t->text ? t->text : "";
    }
    template <typename T>
    T* OpenOnly(TalGui::Dialog* screen) {
        // A wrong screen type is recorded as a failure without ending the test, and null is
        // returned; a caller that must not go on asserts on the result itself.
        auto* s = dynamic_cast<T*>(screen);
        EXPECT_NE(s, nullptr);
        return s;
    }
};

// ---- option lists -----------------------------------------------------------------------------------

TEST_F(RaceMenus, RowsWrapOrStopAtTheirEnds) {
    struct Case {
        // Counted from 0, so it is also the number of presses of "down" that lead from the first
        // row to this one.
        int32_t row;           // of the single-race screen, or of the game options (volume rows)
        bool gameOptions;
        int32_t option;
        int32_t start;
        TalGui::ButtonID button;
        int32_t expected;
        bool scrolls;
    };
    const Case cases[] = {
        {1, false, 4, 1, kButtonLeft, 30, true},     // race length 1 wraps to 30
        {1, false, 4, 30, kButtonRight, 1, true},    // and back
        {4, false, 7, 2, kButtonRight, 0, true},     // opponent strength wraps over its labels
        {8, true, 10, 100, kButtonRight, 100, false},  // effects volume stops at 100, silently
        {8, true, 10, 0, kButtonLeft, 0, false},       // and at 0
        {9, true, 12, 57, kButtonRight, 58, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Points into the live profile. The start value goes in before the screen opens, and the
        // stepped value is read from the same place afterwards.
        int32_t* options = c.gameOptions ? Profile().gameOptions : Profile().raceOptions;
        options[c.option] = c.start;
        // Static, so the address given to the game options stays valid however long a screen keeps
        // it.
        static struct : FE_GameOptions::Dlg_Params {
            void OnDone() override {}
        } noReturn;
        auto* screen = c.gameOptions ? NewGameOptions(Root(), &noReturn) : NewRaceOptions(Root());
        auto* list = OpenOnly<FE_OptionsBase>(screen);
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < c.row; ++i) Press(kButtonDown);
        // Focus ids are one above the row index: row 4 has id 5. If the focus stood elsewhere, the
        // next press would change another option.
        ASSERT_EQ(Focused(), c.row + 1);
        EXPECT_EQ(PressScrolls(c.button), c.scrolls);
        EXPECT_EQ(options[c.option], c.expected);
        // A row with labels shows a word in place of its number, so only rows without labels are
        // compared with the digits, such as "30" after the wrap from 1.
        if (!list->rowTable[c.row].labels)
            EXPECT_EQ(TextOf(list->rowElements[c.row].value), std::to_string(c.expected));
        // The step after Kill runs a frame with this screen ended before the next case opens its
        // own under the same root.
        list->Kill();
        Step();
    }
}

// Goes through three languages with three screens each. The language is selected before a screen
// opens, so its rows are built in that language.
TEST_F(RaceMenus, EveryRowOfTheOptionScreensHasItsTextsInEveryLanguage) {
    for (int32_t language : {kLanguageGerman, kLanguageEnglish, kLanguageFrench}) {
        gFrontEnd->SelectLanguage(language);
        using Open = TalGui::Dialog* (*)(TalGui::Element*);
        // The game options take a second argument, so a lambda without captures wraps them; it
        // converts to the same plain function pointer as the other two.
        const Open screens[] = {NewRaceOptions, NewSplitOptions,
                                [](TalGui::Element* parent) { return NewGameOptions(parent, nullptr); }};
        for (Open open : screens) {
            auto* list = OpenOnly<FE_OptionsBase>(open(Root()));
            ASSERT_NE(list, nullptr);
            for (int32_t r = 0; r < list->rowCount; ++r) {
                for (const TalGui::Element* e : {static_cast<TalGui::Element*>(list->rowElements[r].caption),
                                                 static_cast<TalGui::Element*>(list->rowElements[r].value)}) {
                    const std::string text = TextOf(e);
                    // A text counts as missing in three ways: it is empty, it is the data set's
                    // text for an empty cell, or it has "<<" anywhere in it.
                    EXPECT_FALSE(text.empty() || text == TFC::kEmptyCellText || text.find("<<") != std::string::npos)
                        << "row " << r << " in language " << language << ": " << text;
                }
            }
            list->Kill();
            Step();
        }
    }
}

// Display and stepping use different values. The stored 5 is shown as label 2, "Hard", the last
// one, but the profile is not changed by showing it.
TEST_F(RaceMenus, AStoredValueOutsideItsRangeShowsTheNearestLabelAndStepsFromItself) {
    Profile().raceOptions[7] = 5;  // opponent strength: labels for 0 .. 2
    auto* list = OpenOnly<FE_OptionsBase>(NewRaceOptions(Root()));
    gFrontEnd->dataSet->SelectLanguage(kLanguageEnglish);
    char text[kValueTextSize];
    EXPECT_STREQ(list->ValueText(4, text), "Hard");
    for (int i = 0; i < 4; ++i) Press(kButtonDown);
    Press(kButtonLeft);
    // 5 - 1 gives 4, which is still outside the labels. A step from the shown label would have
    // given 1.
    EXPECT_EQ(Profile().raceOptions[7], 4) << "the step starts from the stored 5";
}

// Loading brings several options into their ranges: 99 becomes 30, the slot 7 becomes 3 and the
// volume -3 becomes 0. The labelled option 7 is checked only through the text it shows.
TEST_F(RaceMenus, AProfileWithOptionsOutOfRangeLoadsAndShowsTheNearestLabel) {
    Profile().raceOptions[4] = 99;
    Profile().raceOptions[7] = 5;  // opponent strength: labels for 0 .. 2
    Profile().raceOptions[8] = 7;  // a controller slot that does not exist
    Profile().gameOptions[10] = -3;
    Profile().gameOptions[3] = 2;
    ASSERT_TRUE(SaveProfile());
    // Wipes the values in memory between saving and loading, so what is read below can only come
    // from the file.
    ResetProfile("Tester");
    ASSERT_TRUE(LoadProfileFile(MakeProfileFileName("Tester")));
    EXPECT_EQ(Profile().raceOptions[4], 30);
    EXPECT_EQ(Profile().raceOptions[8], 3);
    EXPECT_EQ(Profile().gameOptions[10], 0);
    EXPECT_EQ(Profile().gameOptions[3], 2) << "a value in range is kept";
    auto* list = OpenOnly<FE_OptionsBase>(NewRaceOptions(Root()));
    ASSERT_NE(list, nullptr);
    gFrontEnd->dataSet->SelectLanguage(kLanguageEnglish);
    char text[kValueTextSize];
    EXPECT_STREQ(list->ValueText(4, text), "Hard") << "the stored 5 shows the nearest label";
}

// Row 3 is the filter and row 4 the race length, with focus ids 4 and 5. Turning the filter on
// must recolour the row below while the screen is open, both its caption and its value.
TEST_F(RaceMenus, TheTrackFilterGreysTheRaceLengthAndFocusSkipsIt) {
    Profile().raceOptions[3] = 0;
    auto* split = OpenOnly<FE_SplitOptions>(NewSplitOptions(Root()));
    ASSERT_NE(split, nullptr);
    for (int i = 0; i < 3; ++i) Press(kButtonDown);
    ASSERT_EQ(Focused(), 4);
    Press(kButtonRight);
    EXPECT_EQ(Profile().raceOptions[3], 1);
    EXPECT_EQ(split->rowElements[4].caption->colour, kMenuTextDisabled);
    EXPECT_EQ(split->rowElements[4].value->colour, kMenuTextDisabled);
    Press(kButtonDown);
    EXPECT_EQ(Focused(), 6) << "the greyed race length is skipped";
    // Going up has to skip the greyed row as well: the next press of "right" turns the filter back
    // only if the focus went from 6 straight to 4.
    Press(kButtonUp);
    Press(kButtonRight);
    // The filter has two values here, so "right" wraps it from 1 to 0, and the race length can be
    // focused again.
    EXPECT_EQ(Profile().raceOptions[3], 0);
    EXPECT_EQ(split->rowElements[4].caption->colour, kMenuTextColour);
    Press(kButtonDown);
    EXPECT_EQ(Focused(), 5);
}

// The single-race screen has no filter row: the filter the split-screen screen left set greys its row
// 4, the opponent strength, which the focus then passes over; the race length stays.
TEST_F(RaceMenus, TheSingleRaceScreenGreysItsOpponentStrengthUnderTheFilter) {
    struct Case {
        int32_t filter;
        bool greyed;
    } const cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        Profile().raceOptions[3] = c.filter;
        auto* race = OpenOnly<FE_RaceOptions>(NewRaceOptions(Root()));
        ASSERT_NE(race, nullptr);
        ASSERT_EQ(race->rowCount, 6);
        EXPECT_EQ(race->rowTable[4].option, 7) << "row 4 is the opponent strength";
        EXPECT_EQ(race->rowElements[4].caption->colour, c.greyed ? kMenuTextDisabled : kMenuTextColour);
        EXPECT_EQ(race->rowElements[4].value->colour, c.greyed ? kMenuTextDisabled : kMenuTextColour);
        EXPECT_EQ(race->rowElements[1].caption->colour, kMenuTextColour) << "the race length stays";
        // Four presses from id 1 end on 5 when row 4 is free. When it is greyed the fourth press
        // goes from 4 to 6, the last row.
        for (int i = 0; i < 4; ++i) Press(kButtonDown);
        EXPECT_EQ(Focused(), c.greyed ? 6 : 5);
        race->Kill();
        Step();
    }
}

TEST_F(RaceMenus, RaceOptionsLeadToTheTrackViewOrBackToTheMainMenu) {
    NewRaceOptions(Root());
    Press(kButtonConfirm);
    EXPECT_NE(Screen<FE_TrackSel2>(), nullptr);
    // The options must be gone and not merely covered, so each move checks both the screen that
    // opened and the one that closed.
    EXPECT_EQ(Screen<FE_RaceOptions>(), nullptr);
    Press(kButtonBack);
    ASSERT_NE(Screen<FE_RaceOptions>(), nullptr);
    Press(kButtonBack);
    EXPECT_NE(Screen<FE_MainDialog>(), nullptr);
    EXPECT_EQ(Screen<FE_RaceOptions>(), nullptr);
}

TEST_F(RaceMenus, VolumeRowsAreHeardAtOnceAndLeavingSilencesOnlyEffects) {
    // Counts the calls, so that a screen reporting its end twice would be noticed too.
    struct Back : FE_GameOptions::Dlg_Params {
        void OnDone() override { ++done; }
        int done = 0;
    } back;
    Profile().gameOptions[kGameOptEffectVolume] = 50;
    Profile().gameOptions[kGameOptMusicVolume] = 20;
    ApplySoundVolumes(-1.0f);
    MuteAllSounds(true);
    NewGameOptions(Root(), &back);
    // Eight presses lead to row 8, the effects volume, which has focus id 9.
    for (int i = 0; i < 8; ++i) Press(kButtonDown);
    ASSERT_EQ(Focused(), 9);
    Press(kButtonRight);
    EXPECT_EQ(Profile().gameOptions[kGameOptEffectVolume], 51);
    // The profile keeps whole percentages and the sound system fractions, so 51 is heard as 0.51.
    // The music is checked as well, since stepping one volume must leave the other at 0.20.
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeEffects], 0.51f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.20f);
    Press(kButtonBack);
    EXPECT_EQ(back.done, 1);
    EXPECT_EQ(Screen<FE_GameOptions>(), nullptr);
    // The silence is looked for two steps after the screen has closed. Only the volume in use
    // drops to 0; the profile keeps 51.
    Step(2);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeEffects], 0.0f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.20f);
    EXPECT_EQ(Profile().gameOptions[kGameOptEffectVolume], 51) << "leaving keeps the stepped value";
}

// ---- track choice -----------------------------------------------------------------------------------

// Six tracks: A and C (locked) in scenery 1, B in scenery 2, D a mode track, E without scenery, F hidden.
constexpr const char kTracks[] = R"(
table 13
row 1  | 0 | 1 | 1 | 1 | 1 | 1 | 1
row 2  | 0 | 1 | 2 | 1 | 2 | 0 | 1
row 4  | "" | "A" | "B" | "C" | "D" | "E" | "F"
row 6  | 0 | 1 | 1 | 0 | 1 | 1 | 1
row 9  | 0 | 5000 | "1234.5" | 2.5
row 12 | 0 | 0 | 0 | 0 | 0 | 0 | 1
row 15 | 0 | 0 | 0 | 0 | 1 | 0 | 0
row 26 | "" | "" | "#2" | "" | "1"
table 15
row 5  | "" | "Town" | "Coast"
)";

// With filter 0, A and C form the first group and B the second; D is a mode track, E has no
// scenery and F is hidden. With filter 1 only D is left. The current track is given as a column,
// while the result names a group and a row inside it: column 3 becomes group 0, row 1.
TEST_F(RaceMenus, TracksAreGroupedBySceneryWithHiddenAndModeTracksLeftOut) {
    AddData(kTracks);
    struct Case {
        int32_t filter;
        int32_t current;
        std::vector<std::vector<int32_t>> groups;  // track columns per group
        int32_t group, selected;
    };
    const Case cases[] = {
        {0, 2, {{1, 3}, {2}}, 1, 0},
        {0, 3, {{1, 3}, {2}}, 0, 1},
        {0, 6, {{1, 3}, {2}}, 0, 0},  // a hidden current track: the first group and row
        {1, 1, {{4}}, 0, 0},
    };
    for (const Case& c : cases) {
        TrackChoice choice;
        choice.Build(c.current, c.filter);
        std::vector<std::vector<int32_t>> groups;
        for (const TrackGroup& g : choice.groups) {
            groups.emplace_back();
            // A group owns no tracks: it is a stretch of the shared entries, given by its first
            // index and its count.
            for (int32_t r = 0; r < g.count; ++r) groups.back().push_back(choice.entries[static_cast<size_t>(g.first + r)].column);
        }
        EXPECT_EQ(groups, c.groups) << "filter " << c.filter << " current " << c.current;
        EXPECT_EQ(choice.currentGroup, c.group);
        ASSERT_NE(choice.Group(), nullptr);
        EXPECT_EQ(choice.Group()->selected, c.selected);
    }
}

// The list opens on the track in Race().trackRow. C is the second track of "Town", so row 1 has
// the focus and the first confirm acts on it.
TEST_F(RaceMenus, TheSceneryListRefusesALockedTrackAndTakesAReleasedOneWithItsCarList) {
    AddData(kTracks);
    Race().gameKind = kKindSingleRace;
    Race().trackRow = 3;  // C, locked
    auto* list = OpenOnly<FE_TrackSel1>(NewTrackSel1(Root()));
    ASSERT_NE(list->list, nullptr);
    // A locked track differs from a released one in two ways: the marker behind its name and the
    // colour of its row.
    EXPECT_EQ(TextOf(list->list->rows[1]), "C ${Schloss}");
    EXPECT_EQ(list->list->rows[1]->colour, 0xFF604020u);
    EXPECT_EQ(TextOf(list->sceneryText), "Town");
    ASSERT_NE(list->leftArrow, nullptr) << "two groups: arrows";
    Press(kButtonConfirm);
    EXPECT_EQ(Screen<FE_TrackSel1>(), list) << "a locked track is refused";
    EXPECT_EQ(Race().trackRow, 3);
    Press(kButtonRight);  // the next scenery: B
    EXPECT_EQ(TextOf(list->sceneryText), "Coast");
    Press(kButtonConfirm);
    EXPECT_EQ(Race().trackRow, 2);
    // Track 2 has "#2" as its car list in the table above, which means all cars but number 2.
    // Choosing the track also hands this list on to the race.
    EXPECT_FALSE(Race().allowedOpponentCars.Contains(2));
    EXPECT_TRUE(Race().allowedOpponentCars.Contains(1));
    EXPECT_NE(Screen<FE_CarSel1>(), nullptr);
}

// The two lists treat a single group differently: the track list plays the scroll sound and builds
// its list anew, while the car list stays silent and keeps the list it has. This runs on the demo
// data without added tracks.
TEST_F(RaceMenus, ASingleGroupHasNoArrowsYetLeftAndRightRebuildItsList) {
    Race().gameKind = kKindSingleRace;
    auto* tracks = OpenOnly<FE_TrackSel1>(NewTrackSel1(Root()));  // the demo: one track in one scenery
    ASSERT_EQ(tracks->choice.groups.size(), 1u);
    EXPECT_EQ(tracks->leftArrow, nullptr);
    // Kept only to compare addresses; the list behind it may be gone after the press, so it must
    // not be read through.
    const TalGui::Elem_List1* before = tracks->list;
    EXPECT_TRUE(PressScrolls(kButtonRight));
    EXPECT_NE(tracks->list, before) << "the same group, built again";
    EXPECT_EQ(tracks->choice.currentGroup, 0);
    tracks->Kill();
    Step();

    auto* cars = OpenOnly<FE_CarSel1>(NewCarSel1(Root(), nullptr));  // both demo cars in one class
    ASSERT_EQ(cars->cars.GroupCount(), 1);
    before = cars->list;
    EXPECT_FALSE(PressScrolls(kButtonLeft)) << "one class: left and right do nothing";
    EXPECT_EQ(cars->list, before);
}

// Every track shows the common track picture, loaded afresh as the view steps through the group.
TEST_F(RaceMenus, TheTrackViewShowsTheLengthInKilometresAndTheTrackPicture) {
    AddData(kTracks);
    gFrontEnd->dataSet->SelectLanguage(kLanguageEnglish);
    struct Case {
        // The lengths are stored in metres, as numbers or as quoted text: "1234.5" is 1.2345 km
        // and shows as 1.23, and 2.5 m rounds down to 0.00.
        int32_t track;
        const char* name;
        const char* length;
        const char* picture;
    } const cases[] = {{1, "A", "5.00 km", "::Track_Velmora.tga"},
                       {2, "B", "1.23 km", "::Track_Velmora.tga"},
                       {3, "C", "0.00 km", "::Track_Velmora.tga"}};  // C is locked: named as it stands
    for (const Case& c : cases) {
        Race().trackRow = c.track;
        auto* view = OpenOnly<FE_TrackSel2>(NewTrackSel2(Root()));
        EXPECT_EQ(TextOf(view->trackName), c.name);
        EXPECT_EQ(TextOf(view->lengthText), c.length);
        ASSERT_NE(view->picture, nullptr);
        ASSERT_NE(view->picture->image, nullptr) << c.picture;
        // Only the end of the key is compared, since the image's key may have a folder in front of
        // it.
        EXPECT_NE(std::string(view->picture->image->key).find(c.picture), std::string::npos)
            << view->picture->image->key;
        // The hint for changing the track appears only if the group has another one to go to: A
        // and C share "Town", while B is alone in "Coast".
        EXPECT_EQ(view->changeText != nullptr, c.track != 2) << "scenery 1 holds two tracks";
        view->Kill();
        Step();
    }
}

// ---- car choice -------------------------------------------------------------------------------------

TEST_F(RaceMenus, CarImageNamesStayInsideThePictureFolder) {
    // The first folder of a reference is replaced by the picture folder and any deeper folder is
    // kept. Refused are steps to a parent folder, a rest that starts at a root or names a drive,
    // and an empty rest. After a refusal the path is not looked at.
    struct Case {
        const char* reference;
        bool ok;
        const char* path;
    } const cases[] = {
        {"Autos\\Coupe.tga", true, "CarImages\\Coupe.tga"},
        {"Coupe.tga", true, "CarImages\\Coupe.tga"},
        {"a\\sub\\Coupe.tga", true, "CarImages\\sub\\Coupe.tga"},
        {"a\\..\\..\\Config.ini", false, ""},
        {"a\\/etc/passwd", false, ""},
        {"a\\C:\\x.tga", false, ""},
        {"a\\", false, ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(CarImagePath(c.reference, path), c.ok) << c.reference;
        if (c.ok) EXPECT_EQ(path, c.path);
    }
}

TEST_F(RaceMenus, PaintsWrapAndChooseTheCarViewImages) {
    Race().gameKind = kKindSingleRace;
    // The view opens with the paint stored here, so this makes it start at paint 0.
    gCarChoice[1] = 0;
    auto* view = OpenOnly<FE_CarSel2>(NewCarSel2(Root()));
    ASSERT_NE(view->picture, nullptr);
    // Looks the image up again at each call, because a change of paint may put another image into
    // the picture. Without an image it gives an empty name.
    auto imageName = [&] { return std::string(view->picture->image ? view->picture->image->key : ""); };
    EXPECT_NE(imageName().find("Demo_metallic.tga"), std::string::npos) << imageName();
    // The table keeps the colour in the upper three bytes. Shifting drops the lowest byte and full
    // alpha is set on top: 0x11223344 would become 0xFF112233.
    EXPECT_EQ(view->picture->colour, 0xFF000000u | (gPaintColourTable[0].value >> 8));
    Press(kButtonLeft);
    // One step to the left of paint 0 is 28, the last paint, and one to the right of 28 is 0
    // again.
    EXPECT_EQ(view->paint, 28);
    EXPECT_NE(imageName().find("Demo_diffuse.tga"), std::string::npos) << "paint 28 is plain";
    Press(kButtonRight);
    EXPECT_EQ(view->paint, 0);
    for (int i = 0; i < 10; ++i) Press(kButtonRight);
    EXPECT_EQ(view->paint, 10);
    EXPECT_EQ(TextOf(view->paintName), gPaintColourTable[10].name);
}

// Car 2 is both the preferred car and locked, so the view has to fall back to car 1. The locked
// car can still be reached and looked at, only not taken.
TEST_F(RaceMenus, ALockedPreferredCarIsNotChosenAndConfirmOnALockedCarKeepsThePaint) {
    AddData("table 23\ncell 5 2 | 0\n");  // the Roadster is locked
    Race().gameKind = kKindSingleRace;
    Race().playerCarRow = 2;
    gCarChoice[1] = 0;
    auto* view = OpenOnly<FE_CarSel2>(NewCarSel2(Root()));
    EXPECT_EQ(view->currentCar, 1) << "the first released car, not the locked one";
    Press(kButtonDown);  // to the Roadster
    EXPECT_EQ(view->cars.CurrentCar()->id, 2);
    Press(kButtonRight);
    Press(kButtonConfirm);
    EXPECT_EQ(Screen<FE_CarSel2>(), view) << "a locked car is refused";
    // The step to the right made paint 0 into 1. Confirm stores the paint even when it refuses the
    // car, so the two must not be expected to change together.
    EXPECT_EQ(gCarChoice[1], 1u) << "but the paint is taken";
    EXPECT_EQ(fetest::gRaceStarts, 0);
    Press(kButtonUp);
    Press(kButtonConfirm);
    EXPECT_EQ(Race().playerCarRow, 1);
    EXPECT_EQ(fetest::gRaceStarts, 1) << "the loading screen starts the race";
    EXPECT_NE(Root()->FindById(kLoadingScreenId), nullptr);
}

TEST_F(RaceMenus, TheCarListFollowsTheFocusAndFiltersByTheTrack) {
    Race().gameKind = kKindSingleRace;
    // The list of allowed cars is passed by address and so has to outlive the screen; null, as
    // further down, means no filter.
    IdList onlyTwo;
    onlyTwo.Parse("2");
    auto* list = OpenOnly<FE_CarSel1>(NewCarSel1(Root(), &onlyTwo));
    ASSERT_NE(list->list, nullptr);
    EXPECT_EQ(list->list->rowCount, 1);
    EXPECT_EQ(list->currentCar, 2);
    EXPECT_EQ(list->leftArrow, nullptr) << "one class: no arrows";
    list->Kill();
    Step();
    list = OpenOnly<FE_CarSel1>(NewCarSel1(Root(), nullptr));
    ASSERT_EQ(list->list->rowCount, 2);  // the saloon and the van; the drone rides on its carrier
    Race().playerCarRow = 0;
    Press(kButtonDown);
    EXPECT_EQ(list->currentCar, 2);
    Press(kButtonUp);
    EXPECT_EQ(list->currentCar, 1);
    Press(kButtonBack);
    // The car list was opened directly here, so "back" does not return to an earlier screen but
    // opens the track list itself.
    EXPECT_NE(Screen<FE_TrackSel1>(), nullptr);
}

// ---- results ----------------------------------------------------------------------------------------

struct FieldCar {
    int32_t position;
    const char* name;
};
// The builder receives only the race data, so a test passes its field through these globals and
// has to set them before it creates the screen.
std::vector<FieldCar> gField;
// An index into gField and not a finishing position: 1 means the second entry, wherever that car
// finished.
int32_t gFieldBestLap = 0;
int gResultBuilds = 0;

// Stands in for the real builder. It writes the cars in the order of gField and leaves the sorting
// by position to the screen, which is what the tests check.
void FillField(RaceData& race) {
    ++gResultBuilds;
    race.numCars = static_cast<int32_t>(gField.size());
    race.bestLapCar = gFieldBestLap;
    for (size_t i = 0; i < gField.size(); ++i) {
        race.drivers[i].lastFinish = gField[i].position;
        race.drivers[i].name = gField[i].name;
        race.drivers[i].timeText = "1:00.00";
        race.drivers[i].bestLapText = "0:30.00";
    }
}

class Results : public RaceMenus {
protected:
    void SetUp() override {
        RaceMenus::SetUp();
        // Saved here and put back in TearDown, which also covers the tests that set a builder of
        // their own.
        savedBuilder_ = gResultsBuilder;
        gResultsBuilder = FillField;
        gResultBuilds = 0;
    }
    void TearDown() override {
        gResultsBuilder = savedBuilder_;
        RaceMenus::TearDown();
    }
    // The result rows as "placing name", top to bottom.
    std::vector<std::string> Rows(FE_RaceResults* screen, uint32_t* bestLapColour = nullptr) {
        // Rows are recognised by their place: x 120 is the column of placings, with the name as
        // the next sibling, and x 824 is the column of best laps. Moving a column in the layout
        // means changing these numbers.
        std::vector<std::pair<float, std::string>> rows;
        TalGui::Element* bg = screen->firstChild;
        for (TalGui::Element* e = bg->firstChild; e; e = e->next) {
            if (e->x == 120.0f) rows.push_back({e->y, TextOf(e) + " " + TextOf(e->next)});
            if (e->x == 824.0f && bestLapColour && e->colour != kCaptionColour) *bestLapColour = e->colour;
        }
        // Sorts by height, because the order of the child elements need not be the order on the
        // screen.
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r.second);
        return out;
    }
    BuildResultsFn savedBuilder_ = nullptr;
};

TEST_F(Results, RowsStandInFinishingOrderWithThePlayerMarkedAndTheWinCounted) {
    gField = {{1, "Me"}, {3, "Bea"}, {2, "Cid"}};
    gFieldBestLap = 1;
    Race().gameKind = kKindSingleRace;
    Race().playerIndex = 0;
    Profile().raceOptions[kRaceOptWins] = 4;
    auto* screen = FE_RaceResults::Create(Root());
    // Creating the screen must build the results exactly once.
    EXPECT_EQ(gResultBuilds, 1);
    uint32_t green = 0;
    // Bea is second in the field but third in the race, so the rows show that the screen sorts.
    // The green best lap is hers, by index 1.
    EXPECT_EQ(Rows(screen, &green), (std::vector<std::string>{">1. Me", "2. Cid", "3. Bea"}));
    EXPECT_EQ(green, 0xFF40FF40u) << "the best lap of the last car is green";
    EXPECT_EQ(Profile().raceOptions[kRaceOptWins], 5);
    TalGui::Element* button = Root()->FindById(1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->y + button->h * 0.5f, 592.0f + 21.0f) << "one button, at 592";
    Press(kButtonBack);
    EXPECT_EQ(Screen<FE_RaceResults>(), screen) << "back does nothing";
    Press(kButtonConfirm);
    auto* menu = Screen<FE_MainDialog>();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(Below<FE_Saving1>(menu), nullptr) << "the profile is saved on the way";
}

// The player index points at P2, who won. There is still no ">" and no counted win, so the kind of
// race decides this and not the placing.
TEST_F(Results, ASplitScreenRaceMarksNoOneAndCountsNothing) {
    gField = {{2, "P1"}, {1, "P2"}};
    gFieldBestLap = 0;
    Race().gameKind = kKindSplitScreen;
    Race().playerIndex = 1;
    Profile().raceOptions[kRaceOptWins] = 0;
    auto* screen = FE_RaceResults::Create(Root());
    EXPECT_EQ(Rows(screen), (std::vector<std::string>{"1. P2", "2. P1"}));
    EXPECT_EQ(Profile().raceOptions[kRaceOptWins], 0);
}

TEST_F(Results, PositionsFromTheRaceStayOnTheScreen) {
    gField = {{99, "Far"}, {-4, "Neg"}};
    Race().gameKind = kKindSingleRace;
    // The field has two cars, so index 5 lies beyond it.
    Race().playerIndex = 5;  // no such car: nobody is marked, nothing counted
    auto* screen = FE_RaceResults::Create(Root());
    // A position of 99 taken as it stands would put the row far below the screen; rows are 50
    // apart from 180 on, and none may lie below 930.
    for (TalGui::Element* e = screen->firstChild->firstChild; e; e = e->next)
        if (e->x == 120.0f) EXPECT_LE(e->y, 180.0f + 15 * 50.0f);
    // A fresh profile record gives the count to expect, since the reset profile starts from the
    // same defaults.
    EXPECT_EQ(Profile().raceOptions[kRaceOptWins], ProfileData().raceOptions[kRaceOptWins]);
}

// The texts on the results' background by row (top to bottom), each row's texts left to right.
std::vector<std::string> ScreenLines(const TalGui::Element* screen) {
    // Each text is kept with the height of its middle and its x, so that texts of different sizes
    // on one line still meet. Texts with an id other than 0 are left out, and a null screen gives
    // no lines.
    std::vector<std::pair<std::pair<float, float>, std::string>> texts;
    const TalGui::Element* bg = screen ? screen->firstChild : nullptr;
    for (const TalGui::Element* e = bg ? bg->firstChild : nullptr; e; e = e->next)
        if (auto* t = dynamic_cast<const TalGui::Elem_Text*>(e); t && t->text && t->text[0] && t->id == 0)
            texts.push_back({{e->y + e->h * 0.5f, e->x}, t->text});
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> lines;
    // Far above any text, so the first one starts a line.
    float row = -1e9f;
    for (const auto& [at, text] : texts) {
        // Heights are measured from the first text of a line, with 4 units allowed: after a text
        // at 200, one at 203 joins it and one at 205 starts a new line.
        if (at.first - row > 4.0f || lines.empty()) {
            lines.push_back(text);
            row = at.first;
        } else {
            lines.back() += " " + text;
        }
    }
    return lines;
}

// A race of three as the race rules end it: the winner's time, the gap of the car on its lap with a
// "+" behind it, and the laps of the car a lap down.
TEST_F(Results, TheRowsOfARaceShowTheWinnersTimeAndTheGapsBehindIt) {
    // Puts the real builder in place of FillField, so the times come from the race state set
    // below.
    gResultsBuilder = BuildRaceResults;
    const int32_t keptType = gGameType;
    gGameType = 0;
    gRaceInfo.NumCars = 3;
    gRaceInfo.Mission = 0;
    // Cid has the smallest clock but one lap less, so he shows 3 - 2 = 1 lap and not a time. Bea
    // is on the winner's lap and shows 102.5 - 100 = 2.5 seconds. The winner's own 100 seconds
    // read 1:40.00.
    const struct {
        const char* name;
        float clock;
        int32_t lap;
    } cars[] = {{"Me", 100.0f, 3}, {"Bea", 102.5f, 3}, {"Cid", 95.0f, 2}};
    Race().numCars = 3;
    Race().gameKind = kKindSingleRace;
    Race().playerIndex = 0;
    Race().Mission = 0;
    for (int32_t i = 0; i < 3; ++i) {
        // The placings are given outright; the clocks decide only what is shown.
        gRaceInfo.Grid[i].FinishPosition = i + 1;
        gCarRace[i] = CarRaceProgress{};
        gCarRace[i].RaceClock = cars[i].clock;
        gCarRace[i].Lap = cars[i].lap;
        gCarRace[i].BestLapTime = 30.0f + static_cast<float>(i);
        Race().drivers[i].name = cars[i].name;
    }
    auto* screen = FE_RaceResults::Create(Root());
    // The game type is global and is needed only while the screen is built, so it is put back
    // before any check can end the test.
    gGameType = keptType;
    const std::vector<std::string> lines = ScreenLines(screen);
    for (const char* line : {">1. Me 1:40.00 0:30.00", "2. Bea 0:02.50+ 0:31.00", "3. Cid 1 lap+ 0:32.00"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " in " << testing::PrintToString(lines);
}

// A mission's goal table under its results: each goal shows what was asked (under "Goal") and what the
// player did (under "Result"), with the mission's outcome at the end.
TEST_F(Results, AMissionShowsWhatWasAskedAndWhatWasDone) {
    // An empty builder leaves the goal values set below as they are.
    gResultsBuilder = [](RaceData&) {};
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    career.currentCase = career.FindCaseIndex(2);  // the town tour
    career.Mission = 0;
    Race().gameKind = kKindCase;
    Race().Mission = 1;
    Race().goalEnabled[kGoalLeadPos] = 1;
    // The limit 1 is what was asked and the value 3 is what was reached, which gives the line
    // "Place 1. 3.".
    Race().goalLimits[kGoalLeadPos] = 1;
    Race().goalValues[kGoalLeadPos] = 3;
    Race().goalMet[kGoalLeadPos] = 0;
    Race().missionSuccess = 0;
    auto* screen = FE_RaceResults::Create(Root());
    const std::vector<std::string> lines = ScreenLines(screen);
    // A line that is not found gives the number of lines. "Less than" therefore checks the order
    // and also that the earlier line exists; the later one needs its own check against the size.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("Goal Result"), at("Place 1. 3.")) << testing::PrintToString(lines);
    EXPECT_LT(at("Place 1. 3."), static_cast<std::ptrdiff_t>(lines.size())) << testing::PrintToString(lines);
    EXPECT_LT(at("Place 1. 3."), at("Mission failed")) << testing::PrintToString(lines);
    EXPECT_LT(at("Mission failed"), static_cast<std::ptrdiff_t>(lines.size())) << testing::PrintToString(lines);
}

// After a mission every button, "Try again" and "Next race" too, leads to the main menu with the
// profile saved on the way; the results move no case on.
TEST_F(Results, AfterAMissionEveryButtonLeadsToTheMainMenu) {
    gResultsBuilder = [](RaceData&) {};
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    career.currentCase = career.FindCaseIndex(2);  // the town tour, at its first mission
    // A reference and not a copy, so the check after leaving the results sees any change made to
    // the career's own record.
    CaseRecord& tour = career.cases[static_cast<size_t>(career.currentCase)];
    struct Row {
        uint8_t won;
        int32_t button;
        const char* why;
    };
    const Row rows[] = {{0, 3, "try again"}, {0, 2, "next race after a failure"}, {1, 1, "continue"},
                        {1, 2, "next race after a win"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // The record is set back for each row, so that no row depends on the one before.
        tour.currentMission = 0;
        tour.completion = 0;
        tour.remaining = 2;
        Race().gameKind = kKindCase;
        Race().Mission = 1;
        Race().missionSuccess = r.won;
        FE_RaceResults* screen = FE_RaceResults::Create(Root());
        ASSERT_NE(screen, nullptr);
        Step();
        // One press is enough to reach the wanted button from where the focus starts; the
        // assertion after it stops the test if the focus landed elsewhere.
        if (Focused() != r.button) Press(kButtonDown);
        ASSERT_EQ(Focused(), r.button);
        Press(kButtonConfirm);
        auto* menu = Screen<FE_MainDialog>();
        ASSERT_NE(menu, nullptr);
        EXPECT_NE(Below<FE_Saving1>(menu), nullptr) << "the profile is saved on the way";
        EXPECT_EQ(Screen<FE_RaceResults>(), nullptr);
        // Holds for the two won rows as well: confirming the results does not move the case on to
        // its next mission.
        EXPECT_EQ(tour.currentMission, 0);
        // Closed before the next round, whose search for the main menu would otherwise find this
        // one.
        menu->Kill();
        Step();
    }
}

}  // namespace
