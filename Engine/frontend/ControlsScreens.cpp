/*
 * Lets a player pick one of four controller slots and then change that slot's settings and action
 * bindings. The slot list stores the choice in the profile and opens the settings screen for it.
 * That screen writes option values straight into the slot's device record, while captured bindings
 * go through an edit copy first. The capture requester runs on top of it and calls its OnNotify,
 * which makes the edit copy live and refreshes the rows. Mappings are saved when the settings
 * screen is left with a change pending, and the slot list loads them again whenever it is built.
 */
#include "frontend/ControlsScreens.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/ChoiceWidgets.h"
#include "race/ProfileData.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "input/ControllerMapping.h"
#include "input/InputDevices.h"
#include "shell/FrontEndInterface.h"

// The position in this table is the row number of the action list, and the text table below is
// read with the same index, so both must change together with kConfigurableActions. A row number
// is not an action id: 4, 5, 13 to 16 and 22 are left out, so row 4 is action 6.
const int32_t kConfigurableActionIds[kConfigurableActions] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20, 21, 23};
const int32_t kConfigurableActionTexts[kConfigurableActions] = {839, 840, 222, 233, 22,   238,  239,  235, 236,
                                                                241, 242, 1165, 1166, 1167, 1168, 1169, 765};

namespace {

constexpr int32_t kControllerOption = 8;  // race option of the profile: the player's controller slot
constexpr int32_t kSlots = 4;
constexpr uint32_t kPinColour = 0xFF80FF80;
constexpr float kRequesterHold = 2.0f;
// The action list starts 8 below the four option rows and shows ten rows of 36; the panel behind it
// reaches as far below the last row as it starts above the first, so that all ten lie inside its rim.
constexpr int32_t kVisibleActionRows = 10;
constexpr float kActionRowHeight = 36.0f;
constexpr float kActionListTop = 304.0f;
constexpr float kPanelTop = 286.0f;
// 2 * (304 - 286) + 10 * 36 = 396, so the panel reaches from 286 down to 682.
constexpr float kPanelHeight =
    2.0f * (kActionListTop - kPanelTop) + static_cast<float>(kVisibleActionRows) * kActionRowHeight;

const char* const kUseModeLabels[] = {"[827]", "[828]", "[244]"};
const char* const kOnOffLabels[] = {"[134]", "[135]"};
// The leading numbers 0 to 3 are the cases of GetValue and SetValue, so rows and cases must change
// together.
const OptionRow kControlRows[] = {
    {0, 835, kUseModeLabels, 0, 2, 0},
    {1, 367, kOnOffLabels, 0, 1, 0},
    {2, 843, kOnOffLabels, 0, 1, 0},
    {3, 853, nullptr, 0, 50, 1},
};

ProfileData* Profile() { return gFrontEnd ? gFrontEnd->profile : nullptr; }

// A stored value outside 0 to 3 counts as slot 0, as does a missing profile, so the result can
// index gInputDevices without another check.
int32_t PlayerSlot() {
    ProfileData* p = Profile();
    const int32_t s = p ? p->raceOptions[kControllerOption] : 0;
    return s >= 0 && s < kSlots ? s : 0;
}

// The range test comes first so that a bad slot number never indexes the device table.
bool SlotHasDevice(int32_t s) { return s >= 0 && s < kSlots && gInputDevices[s].device != nullptr; }

}  // namespace

// The buffer is filled only when no data set is loaded. Callers must use the returned pointer, not
// the buffer, and keep the buffer alive as long as they use that pointer.
const char* ActionNameText(int32_t action, char out[16]) {
    for (int32_t i = 0; i < kConfigurableActions; ++i)
        if (kConfigurableActionIds[i] == action) {
            if (gFrontEnd && gFrontEnd->dataSet) return gFrontEnd->dataSet->GetText(kConfigurableActionTexts[i]);
            std::snprintf(out, 16, "[%d]", kConfigurableActionTexts[i]);
            return out;
        }
    return "Error";
}

// ---- the slot list -------------------------------------------------------------------------------

FE_ControlsConfig1::FE_ControlsConfig1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "[137]";
    NewBackGround(this, bg);
    ProfileData* p = Profile();
    // A last controller of 1 to 3 replaces the slot stored in the profile; 0 leaves the stored
    // slot alone.
    const int32_t last = gui && gui->controller ? gui->controller->lastController : 0;
    if (p && last > 0 && last < kSlots) p->raceOptions[kControllerOption] = last;
    // Runs after the line above, since the slot just taken over may have no device either; slot 0
    // is then the fallback.
    if (p && !SlotHasDevice(PlayerSlot())) p->raceOptions[kControllerOption] = 0;
    const int32_t player = PlayerSlot();
    for (int32_t i = 0; i < kSlots; ++i) {
        const float y = 206.0f + 60.0f * static_cast<float>(i);
        const bool present = SlotHasDevice(i);
        const char* name = present ? gInputDevices[i].instance.instanceName : "...";
        TalGui::Elem_Text* e = TalGui::NewElemText(this, {356.0f, y}, {320.0f, 42.0f}, kMenuFontBold, "",
                                                   present ? kMenuTextColour : kMenuTextDisabled);
        // A device that reports an empty name shows the same dots as an empty slot.
        e->SetText(name[0] ? name : "...");
        e->textFlags = 32;
        // Ids are one above the slot index; OnButtonDownEvent takes the one off again.
        e->id = i + 1;
        if (present) {
            e->flags |= TalGui::kFlagFocusable;
            // Reads the slot's mapping afresh, which also drops edits that the settings screen
            // left unsaved.
            LoadControlMappings(i);
        }
        e->AddAnimator(new TalGui::FE_FocusAnim());
        char number[16];
        std::snprintf(number, sizeof number, i == player ? "${Pin}%i." : "%i.", i + 1);
        TalGui::Elem_Text* n = TalGui::NewElemText(this, {308.0f, y}, {32.0f, 42.0f}, kMenuFontBold, "",
                                                   i == player ? kPinColour : kCaptionColour);
        n->SetText(number);
        n->textFlags = 34;
    }
    FocusElement(FindById(player + 1, this));
}

void FE_ControlsConfig1::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    const int32_t id = FocusedId(this, slot);
    if (button == TalGui::kButtonConfirm) {
        // Ids outside 1 to 4 belong to no slot, so Confirm does nothing there.
        if (id < 1 || id > kSlots) return;
        PlaySound(kSoundConfirm);
        if (ProfileData* p = Profile()) p->raceOptions[kControllerOption] = id - 1;
        // The next screen hangs from the gui root, because this dialog goes away right after
        // opening it.
        TalGui::Element* root = GuiRoot(this);
        NewControlsConfigPC(root, id - 1);
        Kill();
    } else if (button == TalGui::kButtonBack && slot == 0) {
        PlaySound(kSoundBack);
        NewMainDialog(GuiRoot(this));
        Kill();
    }
}

// ---- one slot's settings -------------------------------------------------------------------------

TalGui::Element* FE_ControlsConfigPC::ListParams::CreateRow(TalGui::Elem_List1* list, TalGui::Point position,
                                                            TalGui::Point size, int32_t row) {
    // The box is the focusable unit and holds two texts, the action name first and the binding
    // second. OnNotify finds the binding as the second child, so the order must stay. With the row
    // width of 880 the name gets 430 and the binding starts at 440.
    TalGui::Element* box = TalGui::NewElemText(list, position, size, kMenuFontBold, "", kMenuTextColour);
    if (row < 0 || row >= kConfigurableActions) return box;
    const float half = size.x * 0.5f;
    char name[16];
    TalGui::Elem_Text* caption = NewRowText(box, {0.0f, 0.0f}, {half - 10.0f, size.y},
                                            ActionNameText(kConfigurableActionIds[row], name), 42.0f, 34,
                                            kMenuTextColour, 0xFFFFFFFF);
    char binding[96];
    screen->BindingText(kConfigurableActionIds[row], binding, sizeof binding);
    TalGui::Elem_Text* value =
        NewRowText(box, {half, 0.0f}, {half, size.y}, binding, 42.0f, 32, kMenuTextColour, 0xFFFFFFFF);
    // The focus lands on the box, so OnFocusGained copies the focus flag to both texts; each
    // therefore has its own animator.
    caption->AddAnimator(new TalGui::FE_FocusAnim());
    value->AddAnimator(new TalGui::FE_FocusAnim());
    return box;
}

FE_ControlsConfigPC::FE_ControlsConfigPC(TalGui::Element* parent, int32_t slot)
    : FE_OptionsBase(parent, OptionsInit{4, kControlRows, "[137]"}), slotNumber(slot) {
    // Must be set before the list is created, because CreateRow asks the screen for the binding
    // texts.
    rows.screen = this;
    // Only a device of kind 1 can change its use mode; for other kinds row 0 is disabled below.
    const bool controller = SlotHasDevice(slot) && gInputDevices[slot].kind == 1;
    BuildRows(310.0f, 152.0f, controller ? 0 : 1);
    SetRowEnabled(0, controller);
    SetRowEnabled(2, SlotHasDevice(slot) && gInputDevices[slot].hasFF);
    TalGui::Element* bg = background ? background : this;
    TalGui::NewElemImage(bg, {122.0f, kPanelTop}, {1080.0f, kPanelHeight}, "BGrounds\\ControlsConfigArea.tga");
    if (SlotHasDevice(slot)) {
        TalGui::Elem_Text* name =
            NewFittedText(bg, {640.0f, 110.0f}, {0.0f, 42.0f}, kMenuFontBold, "", kCaptionColour, 33);
        if (name) {
            name->SetText(gInputDevices[slot].instance.instanceName);
            name->FitToText();
        }
        // The edit copy starts out equal to the live mapping. OnNotify copies the whole array
        // back, so without this step actions that were never captured would be overwritten with
        // stale entries.
        std::memcpy(gInputDevices[slot].editMapping, gInputDevices[slot].mapping, sizeof gInputDevices[slot].mapping);
    }
    rows.rowCount = kConfigurableActions;
    rows.visibleRows = kVisibleActionRows;
    // Action rows get the ids 100 to 116, clear of the option rows' 1 to 4.
    rows.idBase = kActionRowBase;
    rows.initialSelection = 0;
    rows.rowWidth = 880.0f;
    rows.rowHeight = kActionRowHeight;
    actionList = TalGui::NewElemList1(bg, &rows);
    if (actionList) {
        actionList->x = 200.0f;
        actionList->y = kActionListTop;
    }
}

// Reads the live mapping, not the edit copy, so a fresh capture shows only after OnNotify has
// copied it over.
void FE_ControlsConfigPC::BindingText(int32_t action, char* out, size_t size) const {
    if (!SlotHasDevice(slotNumber) || action < 0 || action >= kActionCount) {
        std::snprintf(out, size, "---");
        return;
    }
    const ActionMapping& m = gInputDevices[slotNumber].mapping[action];
    // On slot 0 a keyboard key gets no mark. On slot 2 a key labelled "A" becomes "${Tastchen} A",
    // and an entry without a label shows "---".
    const bool keyOnPad = slotNumber > 0 && m.Typ == kMapKey && m.Device == kMapKeyboard;
    std::snprintf(out, size, "%s%s", keyOnPad ? "${Tastchen} " : "", m.Label[0] ? m.Label : "---");
}

int32_t FE_ControlsConfigPC::GetValue(int32_t row) {
    if (!SlotHasDevice(slotNumber)) return 0;
    const InputDevice& d = gInputDevices[slotNumber];
    switch (row) {
    case 0: return d.useMode;
    case 1: return d.autoReturn;
    case 2: return d.useFF;
    case 3: return d.deadZone;
    default: return 0;
    }
}

// Takes hold in the device record at once, without the edit copy that bindings go through.
void FE_ControlsConfigPC::SetValue(int32_t row, int32_t value) {
    if (!SlotHasDevice(slotNumber)) return;
    InputDevice& d = gInputDevices[slotNumber];
    switch (row) {
    case 0: d.useMode = value; break;
    case 1: d.autoReturn = value; break;
    case 2: d.useFF = value; break;
    case 3: d.deadZone = value; break;
    default: break;
    }
}

// Only sets the flag that makes OnOtherButton save on leaving.
void FE_ControlsConfigPC::OnValueChanged(int32_t, int32_t) { changed = 1; }

bool FE_ControlsConfigPC::OnUpdate(float) {
    if (SlotHasDevice(slotNumber)) return true;
    // The device went away: nothing is saved; the slot list reloads what the files hold.
    NewControlsConfig1(GuiRoot(this));
    return false;
}

// The requester calls this after each capture, whether or not another action lost its control. The
// slot argument is ignored in favour of slotNumber.
void FE_ControlsConfigPC::OnNotify(int32_t) {
    if (!SlotHasDevice(slotNumber)) return;
    InputDevice& d = gInputDevices[slotNumber];
    // Every entry goes live, not only the listed ones: a capture that took its control from an action this screen
    // does not list (boost, siren, the action key) cleared that action in the edit copy, and keeping its live entry
    // would let one control drive two actions.
    std::memcpy(d.mapping, d.editMapping, sizeof d.mapping);
    // Has to follow the copy and precede the row update, because BindingText shows the labels of
    // the live mapping.
    GetActionLabel(slotNumber, false);
    if (!actionList || !actionList->rows) return;
    // The rows keep their place and the focus stays where it is (a requester naming a lost binding holds it).
    char binding[96];
    for (int32_t row = 0; row < kConfigurableActions && row < actionList->rowCount; ++row) {
        TalGui::Element* box = actionList->rows[row];
        // The second child is the binding text that CreateRow added. All rows are refreshed
        // because one capture can change two of them: the action that gained the control and the
        // one that lost it.
        auto* value = box && box->firstChild ? dynamic_cast<TalGui::Elem_Text*>(box->firstChild->next) : nullptr;
        if (!value) continue;
        BindingText(kConfigurableActionIds[row], binding, sizeof binding);
        value->SetText(binding);
    }
}

// An action row is a container: its name and its binding light up with it.
void FE_ControlsConfigPC::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    if (!closing) {
        const auto mark = [this](TalGui::Element* row, bool on) {
            // Limits the marking to direct children of the action list with ids 100 to 116; option
            // rows and other dialogs pass through unchanged.
            if (!row || !actionList || row->parent != actionList || row->id < kActionRowBase ||
                row->id >= kActionRowBase + kConfigurableActions)
                return;
            for (TalGui::Element* c = row->firstChild; c; c = c->next) {
                if (on) c->flags |= TalGui::kFlagFocused;
                else c->flags &= ~TalGui::kFlagFocused;
            }
        };
        if (oldFocus != newFocus) mark(oldFocus, false);
        mark(newFocus, true);
    }
    FE_OptionsBase::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_ControlsConfigPC::OnOtherButton(TalGui::ButtonID button, int32_t slot) {
    const int32_t id = FocusedId(this, slot);
    // The option rows and the action list are separate groups, so this step and the next join
    // them: Down on option row 4 goes to the first action row, and Up on that row goes back.
    if (button == TalGui::kButtonDown && id == 4 && actionList) {
        PlaySound(kSoundStep);
        FocusElement(actionList->FindById(kActionRowBase));
        return;
    }
    if (button == TalGui::kButtonUp && id == kActionRowBase) {
        PlaySound(kSoundStep);
        FocusElement(FindById(4, this));
        return;
    }
    if (button == TalGui::kButtonConfirm && id >= kActionRowBase && id < kActionRowBase + kConfigurableActions) {
        PlaySound(kSoundConfirm);
        // The focused id leads to the action through the table: id 104 is row 4, which is action
        // 6.
        NewGiaReq1(this, slotNumber, kConfigurableActionIds[id - kActionRowBase]);
        // Set as soon as the requester opens, so leaving the screen later saves even if the
        // capture changed nothing.
        changed = 1;
        return;
    }
    // Confirm on an option row leaves the screen just as Back does.
    if (button == TalGui::kButtonBack || (button == TalGui::kButtonConfirm && id >= 1 && id <= 4)) {
        PlaySound(kSoundBack);
        // Must come before the slot list is built, because its constructor loads the mappings
        // again and would replace unsaved changes.
        if (changed) SaveControlMappings(slotNumber);
        NewControlsConfig1(GuiRoot(this));
        Kill();
    }
}

// ---- the capture requester -----------------------------------------------------------------------

FE_GiaReq1::FE_GiaReq1(FE_ControlsConfigPC* screen, int32_t slot, int32_t act)
    : Dialog(screen, screen ? screen->gui : nullptr), slotNumber(slot), action(act), caller(screen) {
    TalGui::Elem_Image* back = TalGui::NewElemImage(this, {0.0f, 0.0f}, {783.0f, 577.0f}, "BGrounds\\Fleck02.tga");
    if (gui && back) gui->CenterElement(back);
    text = TalGui::NewElemText(back ? static_cast<TalGui::Element*>(back) : this, {135.0f, 220.0f}, {540.0f, 60.0f},
                               kMenuFont, "[855]", kCaptionColour);
    if (text) text->textFlags = 785;
    // The requester takes the focus and its button handler is empty, so presses meant for the
    // capture do not operate the screen below.
    FocusElement(this);
}

// The first update runs the capture; later ones only count down the time the message stays up. If
// no action lost its control, countdown is still 0 and the first call already returns false, which
// ends the dialog.
bool FE_GiaReq1::OnUpdate(float dt) {
    if (captured) {
        countdown -= dt;
        return countdown > 0.0f;
    }
    captured = true;
    const int32_t lost = CaptureBinding(slotNumber, action);
    if (lost >= 0 && lost < kActionCount) {
        PlaySound(kSoundConfirm);
        char name[16];
        const char* n = ActionNameText(lost, name);
        std::string message;
        // Both lookups have a fallback for null, since building a std::string from a null pointer
        // is undefined.
        const char* translated = gui && gui->dataSet ? gui->dataSet->Translate(n) : n;
        const char* head = gui && gui->dataSet ? gui->dataSet->Translate("[856]") : "[856]";
        message = std::string(head ? head : "") + "\n" + (translated ? translated : n);
        if (text) text->SetText(message.c_str());
        countdown = kRequesterHold;
    }
    // Called with or without a lost action, as the new binding must go live in both cases.
    if (caller) caller->OnNotify(slotNumber);
    return countdown > 0.0f;
}
