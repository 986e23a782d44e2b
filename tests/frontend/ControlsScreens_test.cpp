// The controls screens with a scripted keyboard: the slot list, and a key captured for the throttle in
// the keyboard slot's settings that then drives the slot's throttle while the old key no longer does.
#include <gtest/gtest.h>

#include <string>

#include "FrontendFixture.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "Platform/win/Paths.h"
#include "frontend/ControlsScreens.h"
#include "gui/dataset/DataSetSource.h"
#include "input/ControllerMapping.h"
#include "core/GameLoop.h"
#include "input/InputDevices.h"

namespace {

using namespace Platform;

constexpr uint8_t kKeyJ = 0x24;  // the J key's keyboard code

int gPass = 0;
uint8_t gKey = 0;
// The player presses the key on the second poll of the capture and lets it go on the fourth.
void PressKeyOnce() {
    ++gPass;
    VirtualInput::SetKey(gKey, gPass >= 2 && gPass < 4);
}

class ControlsScreens : public fetest::FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        VirtualInput::Use(true);
        VirtualInput::Reset();
        VirtualInput::AddSystemDevices();
        InitInput();
        PollInput(false);
        PollInput(false);
        savedPump_ = gInputMessagePump;
    }
    void TearDown() override {
        gInputMessagePump = savedPump_;
        ReleaseInput();
        VirtualInput::Reset();
        VirtualInput::Use(false);
        FrontendTest::TearDown();
    }
    // The throttle of the keyboard's controller slot while `key` is held.
    float ThrottleWith(uint8_t key) {
        gFrameTime = 1.0f;  // a whole ramp per poll
        VirtualInput::SetKey(key, true);
        PollInput(false);
        PollInput(false);
        const float t = gControllerSlots[1].throttle;
        VirtualInput::SetKey(key, false);
        PollInput(false);
        PollInput(false);
        return t;
    }
    // Whether the keyboard slot's boost action is held while `key` is.
    bool BoostWith(uint8_t key) {
        VirtualInput::SetKey(key, true);
        PollInput(false);
        PollInput(false);
        const bool held = (gControllerSlots[1].actionBits & kActBoost) != 0;
        VirtualInput::SetKey(key, false);
        PollInput(false);
        PollInput(false);
        return held;
    }
    // Opens the keyboard slot's settings and captures `key` for `action` as the player would.
    FE_ControlsConfigPC* Capture(int32_t action, uint8_t key) {
        auto* screen = new FE_ControlsConfigPC(Root(), 0);
        Step(2);
        if (!screen->actionList) return screen;
        FocusElement(screen->actionList->FindById(kActionRowBase + action));
        gPass = 0;
        gKey = key;
        gInputMessagePump = PressKeyOnce;
        Press(TalGui::kButtonConfirm);  // opens the requester, whose first update captures
        Step(3);
        gInputMessagePump = savedPump_;
        return screen;
    }
    InputMessagePump savedPump_ = nullptr;
};

TEST(ControlsActions, NamesComeFromTheListAndOthersAreAnError) {
    char out[16];
    EXPECT_STREQ(ActionNameText(2, out), "[222]");
    EXPECT_STREQ(ActionNameText(23, out), "[765]");
    EXPECT_STREQ(ActionNameText(4, out), "Error");
    EXPECT_STREQ(ActionNameText(99, out), "Error");
}

// Each row of the action list: the action its confirm rebinds and the name it shows in two languages.
struct ActionRow {
    int32_t action;
    const char* german;
    const char* english;
};
const ActionRow kActionRows[kConfigurableActions] = {
    {0, "Links lenken", "Steer left"},       {1, "Rechts lenken", "Steer right"},
    {2, "Gas", "Throttle"},                  {3, "Bremse", "Brake"},
    {6, "Pause", "Pause"},                   {7, "Handbremse", "Handbrake"},
    {8, "Kamera wechseln", "Next camera"},   {9, "Hochschalten", "Gear up"},
    {10, "Herunterschalten", "Gear down"},   {11, "Auto zurücksetzen", "Reset car"},
    {12, "Rückblick", "Look back"},          {17, "Hupe", "Horn"},
    {18, "Lichthupe", "Flash lights"},       {19, "Warnblinker", "Hazard lights"},
    {20, "Blinker links", "Left indicator"}, {21, "Blinker rechts", "Right indicator"},
    {23, "Rückspulen", "Rewind"},
};

std::string RowCaption(FE_ControlsConfigPC* screen, int32_t row) {
    TalGui::Element* box = screen->actionList ? screen->actionList->FindById(kActionRowBase + row) : nullptr;
    auto* caption = box ? dynamic_cast<TalGui::Elem_Text*>(box->firstChild) : nullptr;
    return caption && caption->text ? caption->text : "";
}

TEST_F(ControlsScreens, EveryActionRowNamesTheActionItRebinds) {
    for (int32_t language : {kLanguageGerman, kLanguageEnglish}) {
        gFrontEnd->SelectLanguage(language);
        auto* screen = new FE_ControlsConfigPC(Root(), 0);
        Step();
        for (int32_t row = 0; row < kConfigurableActions; ++row) {
            const ActionRow& r = kActionRows[row];
            std::string expected;
            ASSERT_TRUE(TFC::Utf8ToWindows1252(language == kLanguageGerman ? r.german : r.english, expected));
            EXPECT_EQ(RowCaption(screen, row), expected) << "row " << row << " in language " << language;
        }
        screen->Kill();
        Step();
    }
    // Confirm on a row captures a key for the action that row names; these keys are bound to nothing.
    const uint8_t freeKeys[kConfigurableActions] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                                    0x0B, 0x0C, 0x0D, 0x16, 0x17, 0x18, 0x24, 0x31};
    auto* screen = new FE_ControlsConfigPC(Root(), 0);
    Step();
    for (int32_t row = 0; row < kConfigurableActions; ++row) {
        FocusElement(screen->actionList->FindById(kActionRowBase + row));
        ASSERT_EQ(Focused(), kActionRowBase + row);
        gPass = 0;
        gKey = freeKeys[row];
        gInputMessagePump = PressKeyOnce;
        Press(TalGui::kButtonConfirm);
        gInputMessagePump = savedPump_;
        const FE_GiaReq1* requester = Below<FE_GiaReq1>(screen);
        EXPECT_TRUE(requester == nullptr || !requester->alive) << "a free key closes the requester at once";
        const ActionMapping& m = gInputDevices[0].mapping[kActionRows[row].action];
        EXPECT_EQ(m.Typ, kMapKey) << "row " << row;
        EXPECT_EQ(m.Index, gKey) << "row " << row << " rebinds action " << kActionRows[row].action;
    }
}

TEST_F(ControlsScreens, OnlyTheKeyboardSlotIsFocusableWithoutControllers) {
    NewControlsConfig1(Root());
    Step(2);
    auto* list = Screen<FE_ControlsConfig1>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Focused(), 1);
    for (int id = 2; id <= 4; ++id) {
        TalGui::Element* e = list->FindById(id, list);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->flags & TalGui::kFlagFocusable) << id;
    }
    Press(TalGui::kButtonConfirm);
    auto* settings = Screen<FE_ControlsConfigPC>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->slotNumber, 0);
    EXPECT_EQ(Focused(), 2) << "row 0 is for game controllers: the focus starts on row 1";
}

// The option rows' highlight goes with the focus into the action list and comes back with it: "Dead
// zone" must not stay lit as a second focus while an action row is.
TEST_F(ControlsScreens, TheOptionRowsHighlightLeavesWithTheFocusIntoTheActionList) {
    auto* screen = new FE_ControlsConfigPC(Root(), 0);
    Step(2);
    ASSERT_NE(screen->actionList, nullptr);
    for (int i = 0; i < 8 && Focused() != 4; ++i) Press(TalGui::kButtonDown);
    ASSERT_EQ(Focused(), 4) << "the dead-zone row";
    const FE_OptionsBase::RowElements& deadZone = screen->rowElements[3];
    Step(30);
    EXPECT_TRUE(deadZone.value->flags & TalGui::kFlagFocused);
    EXPECT_EQ(deadZone.caption->colour, deadZone.caption->focusColour);

    Press(TalGui::kButtonDown);
    ASSERT_EQ(Focused(), kActionRowBase);
    Step(30);
    for (const TalGui::Elem_Text* e : {deadZone.caption, deadZone.value}) {
        EXPECT_FALSE(e->flags & TalGui::kFlagFocused);
        EXPECT_NE(e->colour, e->focusColour) << "no highlight left on the option rows";
        EXPECT_FLOAT_EQ(e->scale, 1.0f);
    }

    Press(TalGui::kButtonUp);
    ASSERT_EQ(Focused(), 4);
    Step(30);
    EXPECT_TRUE(deadZone.value->flags & TalGui::kFlagFocused);
    EXPECT_EQ(deadZone.value->colour, deadZone.value->focusColour) << "back on the dead-zone row";
}

TEST_F(ControlsScreens, AKeyCapturedForTheThrottleDrivesIt) {
    const ActionMapping before = gInputDevices[0].mapping[2];
    ASSERT_EQ(before.Typ, kMapKey);
    const uint8_t oldKey = static_cast<uint8_t>(before.Index);
    EXPECT_GT(ThrottleWith(oldKey), 0.5f) << "the shipped key drives the throttle";
    ASSERT_NE(oldKey, kKeyJ);
    EXPECT_EQ(ThrottleWith(kKeyJ), 0.0f);

    auto* screen = Capture(2, kKeyJ);
    ASSERT_NE(screen->actionList, nullptr);
    EXPECT_EQ(gInputDevices[0].mapping[2].Index, kKeyJ);
    EXPECT_EQ(screen->changed, 1);

    EXPECT_GT(ThrottleWith(kKeyJ), 0.5f) << "the new key drives the throttle";
    EXPECT_EQ(ThrottleWith(oldKey), 0.0f) << "the old one no longer does";

    Press(TalGui::kButtonBack);
    EXPECT_NE(Screen<FE_ControlsConfig1>(), nullptr);
    const std::string saved = testsupport::ReadFile(Platform::ResolvePath(CtrlMappingsPath()));
    EXPECT_NE(saved.find(std::to_string(kKeyJ)), std::string::npos) << "the mapping file holds the new key";
}

// The brake's key captured for the throttle: the brake loses it (its row shows "---" at once) and the requester
// names it for two seconds, during which it holds the screen: confirm opens no second requester and back does
// not leave. Then the focus is back on the throttle's row.
TEST_F(ControlsScreens, AKeyAnotherActionHoldsIsTakenAndTheRequesterHoldsTheScreenMeanwhile) {
    const ActionMapping brake = gInputDevices[0].mapping[3];
    ASSERT_EQ(brake.Typ, kMapKey);
    const uint8_t brakeKey = static_cast<uint8_t>(brake.Index);
    auto* screen = Capture(2, brakeKey);
    ASSERT_NE(screen->actionList, nullptr);
    EXPECT_EQ(gInputDevices[0].mapping[2].Index, brakeKey);
    EXPECT_EQ(gInputDevices[0].mapping[3].Typ, kMapNone);
    TalGui::Element* brakeRow = screen->actionList->FindById(kActionRowBase + 3);
    ASSERT_NE(brakeRow, nullptr);
    auto* brakeBinding = dynamic_cast<TalGui::Elem_Text*>(brakeRow->firstChild->next);
    ASSERT_NE(brakeBinding, nullptr);
    EXPECT_STREQ(brakeBinding->text, "---");

    FE_GiaReq1* requester = Below<FE_GiaReq1>(screen);
    ASSERT_NE(requester, nullptr);
    EXPECT_EQ(Controller().focus[0], requester) << "the requester holds the focus";
    for (TalGui::ButtonID button : {TalGui::kButtonConfirm, TalGui::kButtonBack, TalGui::kButtonDown}) {
        Press(button);
        EXPECT_EQ(Below<FE_GiaReq1>(screen), requester) << "button " << button;
        int requesters = 0;
        for (TalGui::Element* e = screen->firstChild; e; e = e->next) requesters += dynamic_cast<FE_GiaReq1*>(e) != nullptr;
        EXPECT_EQ(requesters, 1) << "button " << button;
        EXPECT_EQ(Screen<FE_ControlsConfigPC>(), screen) << "button " << button;
        EXPECT_EQ(Screen<FE_ControlsConfig1>(), nullptr) << "button " << button;
    }
    EXPECT_EQ(gInputDevices[0].mapping[2].Index, brakeKey) << "nothing captured again";

    for (int i = 0; i < 1000 && Below<FE_GiaReq1>(screen); ++i) Step();
    EXPECT_EQ(Below<FE_GiaReq1>(screen), nullptr) << "the requester closes after its two seconds";
    EXPECT_EQ(Focused(), kActionRowBase + 2) << "the throttle's row has the focus again";
    Press(TalGui::kButtonBack);
    EXPECT_NE(Screen<FE_ControlsConfig1>(), nullptr);
}

// Boost keeps its key off the screen's list; taking that key for the throttle takes it from boost, so that one key
// does not drive both.
TEST_F(ControlsScreens, AKeyTakenFromAnUnlistedActionLeavesIt) {
    const ActionMapping boost = gInputDevices[0].mapping[16];
    ASSERT_EQ(boost.Typ, kMapKey);
    ASSERT_EQ(boost.Index, kKeyLShift) << "the shipped boost key";
    ASSERT_TRUE(BoostWith(kKeyLShift));

    auto* screen = Capture(2, kKeyLShift);
    ASSERT_NE(screen->actionList, nullptr);
    EXPECT_EQ(gInputDevices[0].mapping[2].Index, kKeyLShift);
    EXPECT_EQ(gInputDevices[0].mapping[16].Typ, kMapNone) << "boost lost its key on the live table too";
    EXPECT_GT(ThrottleWith(kKeyLShift), 0.5f);
    EXPECT_FALSE(BoostWith(kKeyLShift)) << "the key no longer boosts";
}

}  // namespace
