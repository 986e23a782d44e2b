// The game options' rear-view mirror and minimap rows as a table: each row switched on the options
// screen reaches the HUD's switch when the options are applied, the mirror's key does the same during a
// race, and each choice comes back from the saved profile after the program starts again. The options
// screen's focused row lights up, caption and value together.
#include <string>

#include "FrontendFixture.h"
#include "core/GameOptions.h"
#include "frontend/Profiles.h"
#include "hud/HudFrame.h"
#include "hud/HudGadgets.h"
#include "hud/HudMirror.h"
#include "race/ProfileData.h"
#include "shell/GameStartup.h"

namespace {

using fetest::FrontendTest;

constexpr int32_t kMinimapRow = 4;  // game option 6
constexpr int32_t kMirrorRow = 6;   // game option 8
constexpr int32_t kVkF6 = 0x75;

class MirrorMinimapOptions : public FrontendTest {
protected:
    void TearDown() override {
        gControlOptionA = 0;
        gShowMinimap = 1;
        FrontendTest::TearDown();
    }
    // Steps a yes/no row of the game options screen once and leaves the screen.
    void StepRow(int32_t row) {
        static struct : FE_GameOptions::Dlg_Params {
            void OnDone() override {}
        } noReturn;
        NewGameOptions(Root(), &noReturn);
        Step();
        for (int i = 0; i < row; ++i) Press(TalGui::kButtonDown);
        ASSERT_EQ(Focused(), row + 1);
        Press(TalGui::kButtonRight);
        Press(TalGui::kButtonBack);
    }
    // Saves the profile, forgets it, and loads it again as the next program start would.
    void SaveAndLoadAgain() {
        ASSERT_TRUE(SaveProfile());
        ResetProfile("Someone else");
        gControlOptionA = 7;
        gShowMinimap = 7;
        std::vector<ProfileListEntry> list;
        ListProfiles(list);
        ASSERT_EQ(list.size(), 1u);
        ResetProfile(list[0].name.c_str());
        ASSERT_TRUE(LoadProfileFile(list[0].path));
        ApplyGameOptions(true);
    }
};

TEST_F(MirrorMinimapOptions, EachRowSwitchesItsGadgetAndIsKeptInTheProfile) {
    struct Case {
        const char* name;
        int32_t row;      // -1: the mirror's key during the race
        bool mirror;      // what is expected after the step
        bool minimap;
    };
    // A new profile starts with the mirror off and the minimap on.
    const Case cases[] = {
        {"mirror row on", kMirrorRow, true, true},
        {"minimap row off", kMinimapRow, true, false},
        {"mirror key off", -1, false, false},
        {"minimap row on", kMinimapRow, false, true},
        {"mirror key on", -1, true, true},
    };
    ResetProfile("Driver");
    ApplyGameOptions(true);
    ASSERT_EQ(gControlOptionA, 0);
    ASSERT_EQ(gShowMinimap, 1);
    ASSERT_FALSE(MirrorWanted()) << "nothing asks for the mirror";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.row >= 0) {
            StepRow(c.row);
            ApplyGameOptions(true);  // as before the race starts
        } else {
            ASSERT_TRUE(HandleDeveloperKey(kVkF6));
        }
        EXPECT_EQ(gControlOptionA != 0, c.mirror);
        EXPECT_EQ(MirrorWanted(), c.mirror);
        EXPECT_EQ(gShowMinimap != 0, c.minimap);
        SaveAndLoadAgain();
        EXPECT_EQ(gControlOptionA != 0, c.mirror) << "after a restart";
        EXPECT_EQ(gShowMinimap != 0, c.minimap) << "after a restart";
    }
}

}  // namespace

namespace {

// The focused row lights up: its caption and its value fade to the focus colour and grow together, and
// the row the focus left goes back to its grey and its size. Nothing else on the screen marks the focus.
TEST_F(MirrorMinimapOptions, TheFocusedCaptionAndItsValueLightUpTogether) {
    static struct : FE_GameOptions::Dlg_Params {
        void OnDone() override {}
    } noReturn;
    NewGameOptions(Root(), &noReturn);
    Step();
    auto* screen = Screen<FE_GameOptions>();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->rowElements, nullptr);
    const uint32_t grey = screen->rowElements[2].caption->colour;  // a row the test never focuses
    int32_t last = -1;
    for (int32_t row : {1, 3}) {
        SCOPED_TRACE(row);
        FocusEntry(row + 1);
        Step(20);  // a tenth of a second lights the row the whole way
        for (const TalGui::Elem_Text* e : {screen->rowElements[row].caption, screen->rowElements[row].value}) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->colour, e->focusColour);
            EXPECT_GT(e->scale, 1.2f);
        }
        if (last >= 0) {
            for (const TalGui::Elem_Text* e : {screen->rowElements[last].caption, screen->rowElements[last].value}) {
                EXPECT_EQ(e->colour, grey) << "the row the focus left";
                EXPECT_FLOAT_EQ(e->scale, 1.0f);
            }
        }
        last = row;
    }
    for (TalGui::Element* bg = screen->firstChild; bg; bg = bg->next)
        for (TalGui::Element* e = bg->firstChild; e; e = e->next)
            EXPECT_EQ(dynamic_cast<TalGui::Elem_Box*>(e), nullptr) << "no box among the rows";
    Press(TalGui::kButtonBack);
}

}  // namespace
