// The keyboard slot's settings as a player reads them: the actions by name, the focused action row lit
// up while the player moves through the list, and every row inside the panel drawn for them.
#include <gtest/gtest.h>

#include <cstring>

#include "FrontendFixture.h"
#include "Platform/input/VirtualInput.h"
#include "frontend/ControlsScreens.h"
#include "gui/Widgets.h"
#include "gui/dataset/GuiDataSet.h"
#include "input/InputDevices.h"

namespace {

using namespace Platform;

class ControlsRead : public fetest::FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        VirtualInput::Use(true);
        VirtualInput::Reset();
        VirtualInput::AddSystemDevices();
        InitInput();
        PollInput(false);
    }
    void TearDown() override {
        ReleaseInput();
        VirtualInput::Reset();
        VirtualInput::Use(false);
        FrontendTest::TearDown();
    }
    FE_ControlsConfigPC* OpenKeyboardSettings() {
        NewControlsConfig1(Root());
        Step(2);
        Press(TalGui::kButtonConfirm);
        return Screen<FE_ControlsConfigPC>();
    }
    static TalGui::Elem_Text* Part(TalGui::Element* row, int n) {
        TalGui::Element* e = row ? row->firstChild : nullptr;
        for (int i = 0; e && i < n; ++i) e = e->next;
        return dynamic_cast<TalGui::Elem_Text*>(e);
    }
};

TEST_F(ControlsRead, ActionsAreNamedAndTheFocusedRowLightsUp) {
    FE_ControlsConfigPC* screen = OpenKeyboardSettings();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->actionList, nullptr);
    TalGui::Element* first = screen->actionList->FindById(kActionRowBase);
    ASSERT_NE(first, nullptr);
    TalGui::Elem_Text* name = Part(first, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->text, gFrontEnd->dataSet->GetText(kConfigurableActionTexts[0]));
    EXPECT_EQ(std::strchr(name->text, '['), nullptr) << name->text;

    FocusEntry(4);  // the last option row
    Press(TalGui::kButtonDown);
    ASSERT_EQ(Focused(), kActionRowBase);
    EXPECT_NE(Part(first, 0)->flags & TalGui::kFlagFocused, 0u) << "the action's name";
    EXPECT_NE(Part(first, 1)->flags & TalGui::kFlagFocused, 0u) << "its binding";
    Press(TalGui::kButtonDown);
    ASSERT_EQ(Focused(), kActionRowBase + 1);
    EXPECT_EQ(Part(first, 0)->flags & TalGui::kFlagFocused, 0u) << "the row left behind goes dark";
    TalGui::Element* second = screen->actionList->FindById(kActionRowBase + 1);
    EXPECT_NE(Part(second, 0)->flags & TalGui::kFlagFocused, 0u);
}

// Ten action rows show at a time, and the rows shown lie inside the panel behind the list.
TEST_F(ControlsRead, EveryRowShownLiesInsideThePanel) {
    FE_ControlsConfigPC* screen = OpenKeyboardSettings();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->actionList, nullptr);
    EXPECT_EQ(screen->actionList->visibleRows, 10);
    const TalGui::Elem_Image* panel = nullptr;
    for (TalGui::Element* e = screen->background->firstChild; e; e = e->next)
        if (auto* image = dynamic_cast<TalGui::Elem_Image*>(e); image && image->w == 1080.0f) panel = image;
    ASSERT_NE(panel, nullptr) << "the panel behind the action list";
    const float kPanelTop = panel->y, kPanelBottom = panel->y + panel->h;
    FocusEntry(4);
    Press(TalGui::kButtonDown);
    // Scroll to the end of the list: the rows shown are always inside the panel.
    for (int i = 0; i < kConfigurableActions + 2; ++i) {
        for (TalGui::Element* row = screen->actionList->firstChild; row; row = row->next) {
            if (!row->alive || row->id < kActionRowBase) continue;
            const float top = screen->actionList->y + row->y;
            EXPECT_GE(top, kPanelTop) << "row " << row->id;
            EXPECT_LE(top + row->h, kPanelBottom) << "row " << row->id;
        }
        Press(TalGui::kButtonDown);
    }
}

}  // namespace
