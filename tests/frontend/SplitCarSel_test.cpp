// The split-screen car choice on the null renderer, driven per controller as the players would: who
// may join, what holds the start, what an unplugged controller does, the sounds of the arrows, and
// the race data the start fills (each player's car and name, the number of players).
#include <cctype>
#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "PluggedDevice.h"
#include "Platform/audio/Audio.h"
#include "frontend/RaceMenus.h"
#include "gui/Resource.h"
#include "gui/dataset/GuiDataSet.h"
#include "input/InputDevices.h"
#include "cars/CarData.h"
#include "core/RaceInfo.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "sound/SoundSys.h"

namespace {

using TalGui::kButtonBack;
using TalGui::kButtonConfirm;
using TalGui::kButtonDown;
using TalGui::kButtonLeft;
using TalGui::kButtonRight;
using TalGui::kButtonUp;

constexpr int32_t kSplitScreenMode = 21;

class SplitCarSel : public fetest::FrontendTest {
protected:
    void SetUp() override {
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        gDirectSound = Platform::Audio::CreateSoundDevice();
        FrontendTest::SetUp();
        ResetProfile("Tester");
        // Both demo cars to choose from: the van comes with the career, released here as by its end.
        gFrontEnd->missionsCasesData->ReleaseUnlockedItems(kReleaseAll);
        Race().gameKind = kKindSplitScreen;
        Race().trackRow = 1;
    }
    void TearDown() override {
        for (int k = 0; k < kMaxInputDevices; ++k) Unplug(k);
        FrontendTest::TearDown();
        if (gDirectSound) gDirectSound->Release();
        gDirectSound = nullptr;
    }
    RaceData& Race() { return *gFrontEnd->raceData; }
    ProfileData& Profile() { return *gFrontEnd->profile; }

    void Plug(int slot) { fetest::Plug(slot, device_); }
    void Unplug(int slot) { fetest::Unplug(slot, device_); }
    FE_SplitCarSel* Open() {
        auto* s = dynamic_cast<FE_SplitCarSel*>(NewSplitCarSel(Root()));
        EXPECT_NE(s, nullptr);
        Step();
        return s;
    }
    // One press and release on controller slot `slot` (GUI input slot + 1); the menu sound it
    // started (0 confirm, 1 step, 2 back, 3 scroll), or -1 for none.
    int PressOn(int slot, TalGui::ButtonID button) {
        static const char* const kSounds[] = {"Sounds\\MenuClick.wav", "Sounds\\MenuStep.wav", "Sounds\\MenuCancel.wav",
                                              "Sounds\\MenuScroll.wav"};
        std::vector<TalGui::Rsc_Sound*> sounds;
        for (const char* name : kSounds) {
            auto* s = dynamic_cast<TalGui::Rsc_Sound*>(gFrontEnd->resources->Load(name, nullptr));
            EXPECT_NE(s, nullptr) << name;
            if (s) s->Stop();
            sounds.push_back(s);
        }
        Controller().held[slot + 1] = 1u << button;
        Step();
        int played = -1;
        for (size_t i = 0; i < sounds.size(); ++i)
            if (sounds[i] && sounds[i]->state != 0 && played < 0) played = static_cast<int>(i);
        Controller().held[slot + 1] = 0;
        Step();
        for (auto* s : sounds)
            if (s) TalGui::Resource::Release(s);
        return played;
    }
    bool Open(FE_SplitCarSel* s) { return s && s->alive && Screen<FE_SplitCarSel>() == s; }
    int32_t CarOf(FE_SplitCarSel* s, int panel) {
        const CarEntry* e = s->cars[panel].CurrentCar();
        return e ? e->id : -1;
    }
    std::string Label(int number) {
        return std::string(gFrontEnd->dataSet->GetText(25)) + " " + std::to_string(number);
    }

    fetest::PluggedDevice device_;
};

TEST_F(SplitCarSel, PanelsFollowTheirControllersAndTheStartWaitsForEveryJoinedPlayer) {
    Plug(0);
    Plug(1);
    FE_SplitCarSel* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kNotJoined);
    EXPECT_EQ(s->panels[1].state, FE_SplitCarSel::kNotJoined);
    EXPECT_EQ(s->panels[2].state, FE_SplitCarSel::kNoController);
    EXPECT_EQ(s->panels[3].state, FE_SplitCarSel::kNoController);
    EXPECT_EQ(PressOn(2, kButtonConfirm), -1) << "a panel without a controller ignores everything";

    // Player 1 joins, takes the other demo car and is ready: alone he never starts the race.
    EXPECT_EQ(PressOn(0, kButtonConfirm), 0);
    EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kChoosing);
    EXPECT_EQ(s->panels[1].state, FE_SplitCarSel::kNotJoined) << "only the pressing controller's panel moves";
    const int32_t first = CarOf(s, 0);
    EXPECT_EQ(PressOn(0, kButtonDown), 1);
    const int32_t chosen1 = CarOf(s, 0);
    EXPECT_NE(chosen1, first);
    EXPECT_EQ(Profile().splitSelections[0], chosen1) << "the choice is kept for next time";
    EXPECT_EQ(PressOn(0, kButtonConfirm), 0);
    EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kReady);
    Step(3);
    EXPECT_TRUE(Open(s));
    EXPECT_EQ(fetest::gRaceStarts, 0);

    // Player 2 joining holds the start until he is ready too.
    EXPECT_EQ(PressOn(1, kButtonConfirm), 0);
    Step(3);
    EXPECT_TRUE(Open(s));
    const int32_t chosen2 = CarOf(s, 1);
    Race().numCars = 0;
    EXPECT_EQ(PressOn(1, kButtonConfirm), 0);

    EXPECT_EQ(Screen<FE_SplitCarSel>(), nullptr);
    EXPECT_NE(Root()->FindById(kLoadingScreenId), nullptr);
    EXPECT_EQ(fetest::gRaceStarts, 1);
    EXPECT_EQ(Race().numCars, 2);
    EXPECT_EQ(Race().raceMode, kSplitScreenMode);
    EXPECT_EQ(Race().drivers[0].driverRow, 1);
    EXPECT_EQ(Race().drivers[0].carRow, chosen1);
    EXPECT_EQ(Race().drivers[0].name, Label(1));
    EXPECT_EQ(Race().drivers[1].driverRow, 2);
    EXPECT_EQ(Race().drivers[1].carRow, chosen2);
    EXPECT_EQ(Race().drivers[1].name, Label(2));
}

TEST_F(SplitCarSel, APlayerWhoDidNotJoinOrWasUnpluggedIsLeftOutOfTheField) {
    for (int k = 0; k < 4; ++k) Plug(k);
    FE_SplitCarSel* s = Open();
    ASSERT_NE(s, nullptr);
    // Players 1, 2 and 3 join; 1 and 2 are ready, 3 still chooses, 4 never joins.
    for (int k : {0, 1, 2}) EXPECT_EQ(PressOn(k, kButtonConfirm), 0);
    PressOn(2, kButtonDown);
    const int32_t car3 = CarOf(s, 2);
    for (int k : {0, 1}) EXPECT_EQ(PressOn(k, kButtonConfirm), 0);
    EXPECT_TRUE(Open(s)) << "player 3 has joined and is not ready";

    // Player 2's controller goes away: his panel falls back at the next frame.
    Unplug(1);
    Step();
    EXPECT_EQ(s->panels[1].state, FE_SplitCarSel::kNoController);
    EXPECT_TRUE(Open(s));
    EXPECT_EQ(PressOn(1, kButtonBack), -1);

    // Player 3 is ready: players 1 and 3 race, player 4 in his panel does not hold the start.
    EXPECT_EQ(PressOn(2, kButtonConfirm), 0);
    EXPECT_EQ(Screen<FE_SplitCarSel>(), nullptr);
    EXPECT_EQ(fetest::gRaceStarts, 1);
    ASSERT_EQ(Race().numCars, 2);
    EXPECT_EQ(Race().drivers[0].driverRow, 1);
    EXPECT_EQ(Race().drivers[1].driverRow, 3);
    EXPECT_EQ(Race().drivers[1].carRow, car3);
    EXPECT_EQ(Race().drivers[1].name, Label(3)) << "the car is named after the player who drives it";

    // The race the loading screen sets up: two views, each car driven by its own player's controller.
    gFrontEnd->BuildRaceSetup();
    EXPECT_EQ(gRaceInfo.SplitScreen, 1);
    EXPECT_EQ(gRaceInfo.NumCars, 2);
    EXPECT_EQ(gRaceInfo.Controller[0], 1);
    EXPECT_EQ(gRaceInfo.Controller[1], 3);
    gActiveController = -1;
    gPreferredController = -1;
}

TEST_F(SplitCarSel, ControllerReturningLetsThePlayerJoinAgain) {
    Plug(0);
    FE_SplitCarSel* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->panels[3].state, FE_SplitCarSel::kNoController);
    Plug(3);
    Step();
    EXPECT_EQ(s->panels[3].state, FE_SplitCarSel::kNotJoined);
    EXPECT_EQ(PressOn(3, kButtonConfirm), 0);
    EXPECT_EQ(s->panels[3].state, FE_SplitCarSel::kChoosing);
    gControllerSlots[4].present = 0;  // still listed, but unreadable: unplugged
    Step();
    EXPECT_EQ(s->panels[3].state, FE_SplitCarSel::kNoController);
}

TEST_F(SplitCarSel, ArrowsAndBackStepThroughTheStatesWithTheirSounds) {
    Plug(0);
    FE_SplitCarSel* s = Open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cars[0].GroupCount(), 1) << "the demo: both cars in one class";
    EXPECT_EQ(s->panels[0].leftArrow, nullptr) << "one class: no class arrows";
    EXPECT_EQ(PressOn(0, kButtonUp), -1) << "not joined: arrows do nothing";
    PressOn(0, kButtonConfirm);

    struct Case {
        TalGui::ButtonID button;
        int sound;
        bool carChanges;
    };
    const Case cases[] = {
        {kButtonLeft, 3, false}, {kButtonRight, 3, false},  // a single class: scroll sound, same class
        {kButtonUp, 1, true},    {kButtonDown, 1, true},
    };
    for (const Case& c : cases) {
        const int32_t before = CarOf(s, 0);
        EXPECT_EQ(PressOn(0, c.button), c.sound) << c.button;
        EXPECT_EQ(s->cars[0].currentGroup, 0);
        EXPECT_EQ(CarOf(s, 0) != before, c.carChanges) << c.button;
        EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kChoosing);
    }

    // A class of one car: up and down do nothing and play nothing.
    IdList onlyTwo;
    onlyTwo.Parse("2");
    s->cars[0].Build(gFrontEnd->dataSet, &onlyTwo, 2, true);
    s->RefreshPanel(0);
    for (TalGui::ButtonID b : {kButtonUp, kButtonDown}) {
        EXPECT_EQ(PressOn(0, b), -1);
        EXPECT_EQ(CarOf(s, 0), 2);
    }
    EXPECT_FALSE(s->panels[0].upArrow->flags & TalGui::kFlagVisible);

    // Ready, back to choosing, back to not joined, and back again leaves for the track choice.
    EXPECT_EQ(PressOn(0, kButtonConfirm), 0);
    EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kReady);
    EXPECT_EQ(PressOn(0, kButtonBack), 2);
    EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kChoosing);
    EXPECT_EQ(PressOn(0, kButtonBack), 2);
    EXPECT_EQ(s->panels[0].state, FE_SplitCarSel::kNotJoined);
    EXPECT_EQ(PressOn(0, kButtonBack), 2);
    EXPECT_EQ(Screen<FE_SplitCarSel>(), nullptr);
    EXPECT_NE(Screen<FE_TrackSel1>(), nullptr);
    EXPECT_EQ(fetest::gRaceStarts, 0);
}

TEST_F(SplitCarSel, EachSlotStartsWithItsLastChosenCar) {
    Plug(0);
    Plug(1);
    FE_SplitCarSel* s = Open();
    ASSERT_NE(s, nullptr);
    PressOn(1, kButtonConfirm);
    PressOn(1, kButtonDown);
    const int32_t chosen = CarOf(s, 1);
    const int32_t other = CarOf(s, 0);
    ASSERT_NE(chosen, other) << "slot 1 moved off the default car";
    s->Kill();
    Step();
    s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CarOf(s, 1), chosen);
    EXPECT_EQ(CarOf(s, 0), other);
}

// A car is shown by class and name, or by its name alone when the class reads the same; an empty
// class is no exception.
TEST_F(SplitCarSel, AJoinedPlayerSeesTheCarByClassAndName) {
    Plug(0);
    FE_SplitCarSel* s = Open();
    ASSERT_NE(s, nullptr);
    const CarEntry* e = s->cars[0].CurrentCar();
    ASSERT_NE(e, nullptr);
    const int32_t car = e->id;
    const std::string name = e->name;
    ASSERT_FALSE(name.empty());
    s->Kill();
    Step();
    TFC::CF_NDRow& classes = gFrontEnd->dataSet->GetTable(kTableCars).GetRow(52);
    ASSERT_GT(classes.CellCount(), car);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Row {
        std::string className, shown;
    };
    for (const Row& r : {Row{"Rally", "Rally - " + name}, Row{upper, name}, Row{"", " - " + name}}) {
        classes.cells[static_cast<size_t>(car)].SetString(r.className.c_str());
        s = Open();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(PressOn(0, kButtonConfirm), 0);
        ASSERT_EQ(CarOf(s, 0), car);
        ASSERT_NE(s->panels[0].carText, nullptr);
        EXPECT_STREQ(s->panels[0].carText->text, r.shown.c_str()) << "class \"" << r.className << '"';
        s->Kill();
        Step();
    }
}

TEST_F(SplitCarSel, TheTrackChoiceOfTheSplitScreenFlowOpensIt) {
    Plug(0);
    Plug(1);
    ASSERT_NE(NewTrackSel1(Root()), nullptr);
    Step();
    Press(kButtonConfirm);
    EXPECT_NE(Screen<FE_SplitCarSel>(), nullptr);
}

}  // namespace
