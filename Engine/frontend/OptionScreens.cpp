// The option-list screens: the shared row column with its left/right stepping, the single-race and
// split-screen options (the profile's race options) and the game options (the profile's game options,
// whose volume rows are heard at once).
#include <cstdio>

#include "core/Log.h"
#include "race/ProfileData.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"

namespace {

// Captions and values sit in two columns: a value starts 336 units right of its caption's left
// edge, 16 units beyond the 320-wide caption.
constexpr float kRowStep = 36.0f;
constexpr float kRowWidth = 320.0f;
constexpr float kRowHeight = 42.0f;
constexpr float kValueOffset = 336.0f;
constexpr uint32_t kCaptionAlign = 34;  // right-aligned, vertically centred
constexpr uint32_t kValueAlign = 32;    // left-aligned, vertically centred

const char* const kOnOff[] = {"[134]", "[135]"};
const char* const kDifficulty[] = {"[606]", "[607]", "[608]"};
const char* const kMixedCars[] = {"[471]", "[472]"};
const char* const kShare[] = {"[134]", "[1058]", "[362]", "[1059]"};
const char* const kTrackFilter[] = {"[395]", "[394]"};
const char* const kLayout[] = {"[376]", "[377]"};
const char* const kGearbox[] = {"[360]", "[361]"};
const char* const kCamera[] = {"[230]", "[228]", "[461]", "[229]", "[963]"};
const char* const kSpeedUnit[] = {"[203]", "[204]"};

// Each row gives the option index, the caption's text id, the value labels, the minimum, the
// maximum and noWrap; a null label table shows the number itself. A label table needs one entry
// for each value from minimum to maximum, because ValueText indexes it by value minus minimum. The
// place in the table is the screen row, so moving a row also changes which one kDependentRow
// disables.
const OptionRow kRaceRows[] = {
    {1, 784, kOnOff, 0, 1, 0},
    {4, 392, nullptr, 1, 30, 0},
    {5, 26, nullptr, 1, 7, 0},
    {6, 470, kMixedCars, 0, 1, 0},
    {7, 214, kDifficulty, 0, 2, 0},
    {15, 469, kOnOff, 0, 1, 0},
};

const OptionRow kSplitRows[] = {
    {0, 1060, kOnOff, 0, 1, 0},
    {1, 784, kOnOff, 0, 1, 0},
    {2, 1057, kShare, 0, 3, 0},
    {3, 393, kTrackFilter, 0, 1, 0},
    {4, 392, nullptr, 1, 30, 0},
    {9, 458, kLayout, 0, 1, 0},
};

// The two volume rows set noWrap, so a step right at 100 stays at 100 instead of dropping to 0;
// the other rows wrap round.
const OptionRow kGameRows[] = {
    {0, 359, kGearbox, 0, 1, 0},
    {2, 224, kOnOff, 0, 1, 0},
    {3, 227, kCamera, 0, 4, 0},
    {5, 768, kOnOff, 0, 1, 0},
    {6, 379, kOnOff, 0, 1, 0},
    {7, 171, kSpeedUnit, 0, 1, 0},
    {8, 220, kOnOff, 0, 1, 0},
    {9, 765, kOnOff, 0, 1, 0},
    {10, 372, nullptr, 0, 100, 1},
    {12, 374, nullptr, 0, 100, 1},
};

// Takes the row count from the array type, so it follows the table when rows are added or removed.
template <size_t N>
constexpr int32_t Count(const OptionRow (&)[N]) {
    return static_cast<int32_t>(N);
}

ProfileData* Profile() { return gFrontEnd ? gFrontEnd->profile : nullptr; }

const char* Translate(const char* text) {
    return gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->Translate(text) : text;
}

static_assert(kProfileRaceOptions == kProfileGameOptions, "one bound serves both option blocks");

// Reads and writes one of the profile's sixteen options of a kind; indices outside are ignored.
int32_t ReadOption(const int32_t* options, int32_t index) {
    // A null block, which the screens pass when there is no profile, reads as 0 just like an index
    // out of range.
    return options && index >= 0 && index < kProfileRaceOptions ? options[index] : 0;
}
void WriteOption(int32_t* options, int32_t index, int32_t value) {
    if (options && index >= 0 && index < kProfileRaceOptions) options[index] = value;
}

}  // namespace

// ---- FE_OptionsBase ---------------------------------------------------------------------------------

FE_OptionsBase::FE_OptionsBase(TalGui::Element* parent, const OptionsInit& init)
    : Dialog(parent, parent ? parent->gui : nullptr),
      rowTable(init.rows),
      title(init.title),
      parentElement(parent),
      rowCount(init.rows ? init.rowCount : 0) {
    // Only the background is made here. The rows need GetValue, which the derived classes supply
    // and which a base constructor cannot reach, so the derived constructors call BuildRows
    // themselves.
    BackGroundParams bg;
    bg.caption = title;
    background = NewBackGround(this, bg);
}

FE_OptionsBase::~FE_OptionsBase() {
    // Set before the array goes, so that a focus change during teardown returns from OnFocusGained
    // without looking into rowElements.
    closing = 1;
    delete[] rowElements;
    rowElements = nullptr;
}

void FE_OptionsBase::OnKill() { closing = 1; }

// Makes one caption and one value text per table row and keeps the pairs in rowElements, which the
// other methods index by row. The initial text comes from ValueText, so the screen shows what the
// profile holds at this moment.
void FE_OptionsBase::BuildRows(float x, float y, int32_t initialRow) {
    controllerSlot = 0;
    delete[] rowElements;
    rowElements = new RowElements[static_cast<size_t>(rowCount > 0 ? rowCount : 0)];
    if (!background) {
        BackGroundParams bg;
        bg.caption = title;
        background = NewBackGround(this, bg);
    }
    char value[kValueTextSize];
    for (int32_t r = 0; r < rowCount; ++r) {
        const OptionRow& row = rowTable[r];
        // With y at 125, the tenth row (r = 9) lands at 125 + 36 * 9 = 449.
        const float rowY = y + kRowStep * static_cast<float>(r);
        char caption[16];
        std::snprintf(caption, sizeof caption, "[%d]", row.caption);
        TalGui::Elem_Text* c =
            TalGui::NewElemText(background, {x, rowY}, {kRowWidth, kRowHeight}, kMenuFontBold, caption, kMenuTextColour);
        TalGui::Elem_Text* v =
            TalGui::NewElemText(background, {x + kValueOffset, rowY}, {kRowWidth, kRowHeight}, kMenuFontBold, "",
                                kMenuTextColour);
        if (c) {
            // Only the caption can take the focus. Its id is the row plus one, which
            // OnButtonDownEvent and OnFocusGained turn back into a row by subtracting one.
            c->flags |= TalGui::kFlagFocusable;
            c->textFlags = kCaptionAlign;
            c->id = r + 1;
            c->AddAnimator(new TalGui::FE_FocusAnim());
        }
        if (v) {
            // A value shows as it stands: a label is translated here, never read as a reference again.
            v->SetText(ValueText(r, value));
            v->textFlags = kValueAlign;
            v->AddAnimator(new TalGui::FE_FocusAnim());
        }
        rowElements[r] = {c, v};
    }
    // Comes after the loop, because OnFocusGained recognises a row by comparing the element with
    // the captions stored in rowElements.
    if (initialRow >= 0 && initialRow < rowCount) FocusElement(rowElements[initialRow].caption);
}

// Returns the caller's buffer, which is an empty string for a row outside the table.
const char* FE_OptionsBase::ValueText(int32_t row, char buffer[kValueTextSize]) {
    buffer[0] = 0;
    if (row < 0 || row >= rowCount) return buffer;
    const OptionRow& r = rowTable[row];
    const int32_t v = GetValue(row);
    if (r.labels) {
        // The clamp keeps the label index inside its table and affects the display alone: a stored
        // camera value of 9 shows the label for 4, and the profile still holds 9.
        const int32_t index = v < r.minimum ? r.minimum : (v > r.maximum ? r.maximum : v);
        std::snprintf(buffer, kValueTextSize, "%s", Translate(r.labels[index - r.minimum]));
    } else {
        std::snprintf(buffer, kValueTextSize, "%i", v);
    }
    return buffer;
}

// Disabling recolours both texts and takes the focus flag from the caption. The value needs no
// flag change, as BuildRows never made it focusable.
void FE_OptionsBase::SetRowEnabled(int32_t row, bool enabled) {
    if (!rowElements || row < 0 || row >= rowCount) return;
    for (TalGui::Elem_Text* e : {rowElements[row].caption, rowElements[row].value}) {
        if (!e) continue;
        e->colour = enabled ? kMenuTextColour : kMenuTextDisabled;
        if (e == rowElements[row].caption) {
            if (enabled)
                e->flags |= TalGui::kFlagFocusable;
            else
                e->flags &= ~TalGui::kFlagFocusable;
        }
    }
}

// Left and right step the focused row by one: the new value is stored, the text refreshed and
// OnValueChanged told, in that order, so the hook finds the profile already up to date.
void FE_OptionsBase::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    const int32_t row = FocusedId(this, slot) - 1;
    if (button != TalGui::kButtonLeft && button != TalGui::kButtonRight) {
        // Handed on before the row is checked, so confirm and back work even when no row has the
        // focus.
        OnOtherButton(button, slot);
        return;
    }
    if (row < 0 || row >= rowCount || !rowElements) return;
    const OptionRow& r = rowTable[row];
    const int32_t a = GetValue(row);
    int32_t b = a;
    if (button == TalGui::kButtonLeft) {
        b = a - 1;
        // Laps run from 1 to 30: left at 1 gives 0, which is below the minimum and becomes 30. A
        // volume at 0 would give -1 and stays at 0.
        if (b < r.minimum) b = r.noWrap ? r.minimum : r.maximum;
    } else {
        b = a + 1;
        if (b > r.maximum) b = r.noWrap ? r.maximum : r.minimum;
    }
    // At the end of a noWrap row the value does not change and the step is silent, though it is
    // still stored and reported.
    if (b != a) PlaySound(kSoundScroll);
    SetValue(row, b);
    LogInfo("frontend", "option row %d set to %d", row + 1, b);
    char text[kValueTextSize];
    // The text is read back through GetValue rather than made from b, so it shows what was really
    // stored; without a profile that is 0.
    if (rowElements[row].value) rowElements[row].value->SetText(ValueText(row, text));
    OnValueChanged(row, b);
}

// Since only captions take the real focus, the value's focus flag is moved here by hand, so that
// both texts of a row carry the same state for their focus animators.
void FE_OptionsBase::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    if (closing) return;
    auto rowOf = [this](const TalGui::Element* e) {
        // An id alone does not prove a row, as other elements may use the same numbers; the parent
        // and the stored caption pointer must match too.
        if (!e || !rowElements || e->parent != background) return -1;
        const int32_t r = e->id - 1;
        return r >= 0 && r < rowCount && rowElements[r].caption == e ? r : -1;
    };
    if (const int32_t r = rowOf(oldFocus); r >= 0 && rowElements[r].value)
        rowElements[r].value->flags &= ~TalGui::kFlagFocused;
    const int32_t newRow = rowOf(newFocus);
    if (newRow >= 0 && rowElements[newRow].value) rowElements[newRow].value->flags |= TalGui::kFlagFocused;
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

// ---- race and split-screen options ------------------------------------------------------------------

int32_t FE_RaceOptionsBase::GetValue(int32_t row) {
    ProfileData* p = Profile();
    return row >= 0 && row < rowCount ? ReadOption(p ? p->raceOptions : nullptr, rowTable[row].option) : 0;
}

void FE_RaceOptionsBase::SetValue(int32_t row, int32_t value) {
    ProfileData* p = Profile();
    if (row >= 0 && row < rowCount) WriteOption(p ? p->raceOptions : nullptr, rowTable[row].option, value);
}

void FE_RaceOptionsBase::OnValueChanged(int32_t row, int32_t value) {
    // The table's option decides, not the row number, so the hook acts only on a screen that has
    // the filter row.
    if (closing || row < 0 || row >= rowCount) return;
    if (rowTable[row].option == kRaceOptTrackFilter) ApplyDependentRow(value);
}

// Row 4 of either screen takes part only while the track filter (race option 3) is 0: the race length
// of the split-screen race, the opponent strength of the single race (whose screen has no filter row,
// so the split-screen screen's choice stands there).
void FE_RaceOptionsBase::ApplyDependentRow(int32_t filterValue) { SetRowEnabled(kDependentRow, filterValue == 0); }

// Confirm goes on to the track selection and back returns to the main menu. Either way the new
// screen hangs on the GUI root, not on this dialog, so it outlives the Kill below; other buttons
// leave the screen open.
void FE_RaceOptionsBase::OnOtherButton(TalGui::ButtonID button, int32_t) {
    TalGui::Element* root = GuiRoot(this);
    if (button == TalGui::kButtonConfirm) {
        PlaySound(kSoundConfirm);
        OpenNext(root);
    } else if (button == TalGui::kButtonBack) {
        PlaySound(kSoundBack);
        NewMainDialog(root);
    } else {
        return;
    }
    Kill();
}

FE_RaceOptions::FE_RaceOptions(TalGui::Element* parent)
    : FE_RaceOptionsBase(parent, OptionsInit{Count(kRaceRows), kRaceRows, "[57]"}) {
    BuildRows(280.0f, 190.0f, 0);
    // Has to follow BuildRows, since SetRowEnabled does nothing while there are no row elements.
    if (!closing) ApplyDependentRow(ReadOption(Profile() ? Profile()->raceOptions : nullptr, kRaceOptTrackFilter));
}

void FE_RaceOptions::OpenNext(TalGui::Element* root) { NewTrackSel2(root); }

namespace {
// Sliding pictures of the split-screen options: x, y, w, h, texture rectangle, delay, duration.
constexpr float kSplitTiles[] = {
    750,  354, 214, 314, 5 / 512.0f,   5 / 512.0f,   219 / 512.0f, 319 / 512.0f, 0.12f, 0.1f,
    948,  348, 243, 323, 229 / 512.0f, 5 / 512.0f,   472 / 512.0f, 328 / 512.0f, 0.22f, 0.1f,
    767,  543, 133, 123, 5 / 512.0f,   329 / 512.0f, 138 / 512.0f, 452 / 512.0f, 0.32f, 0.1f,
    1033, 521, 158, 159, 148 / 512.0f, 338 / 512.0f, 306 / 512.0f, 497 / 512.0f, 0.42f, 0.1f,
};
}  // namespace

FE_SplitOptions::FE_SplitOptions(TalGui::Element* parent)
    : FE_RaceOptionsBase(parent, OptionsInit{Count(kSplitRows), kSplitRows, "[457]"}) {
    BuildRows(280.0f, 226.0f, 0);
    if (!closing) ApplyDependentRow(ReadOption(Profile() ? Profile()->raceOptions : nullptr, kRaceOptTrackFilter));
    TalGui::AddFadingImage("Animations\\SplitScreen_BG.tga", {700.0f, 300.0f}, background);
    // The 4 must match the ten-value rows of kSplitTiles. Texture edges are pixels over 512, and
    // the first tile's 219 - 5 = 214 equals its width on screen.
    TalGui::AddSlidingImages(4, kSplitTiles, background, "Animations\\SplitScreen.tga");
}

void FE_SplitOptions::OpenNext(TalGui::Element* root) { NewTrackSel1(root); }

// ---- game options -----------------------------------------------------------------------------------

FE_GameOptions::FE_GameOptions(TalGui::Element* parent, Dlg_Params* done_)
    : FE_OptionsBase(parent, OptionsInit{Count(kGameRows), kGameRows, "[5]"}), done(done_) {
    BuildRows(280.0f, 125.0f, 0);
}

FE_GameOptions::~FE_GameOptions() {
    // The volume rows made the effects audible over the menus; the menus are silent again.
    MuteAllSounds(true);
}

int32_t FE_GameOptions::GetValue(int32_t row) {
    ProfileData* p = Profile();
    return row >= 0 && row < rowCount ? ReadOption(p ? p->gameOptions : nullptr, rowTable[row].option) : 0;
}

void FE_GameOptions::SetValue(int32_t row, int32_t value) {
    ProfileData* p = Profile();
    if (row >= 0 && row < rowCount) WriteOption(p ? p->gameOptions : nullptr, rowTable[row].option, value);
}

void FE_GameOptions::OnValueChanged(int32_t row, int32_t) {
    if (row < 0 || row >= rowCount) return;
    const int32_t option = rowTable[row].option;
    // Covers the whole range of volume options by index, so it relies on those constants staying
    // next to each other.
    if (option >= kGameOptEffectVolume && option <= kGameOptMasterVolume) ApplySoundVolumes(-1.0f);
}

// Confirm and back do the same here: each step was stored as it was made, so there is nothing left
// to accept or undo.
void FE_GameOptions::OnOtherButton(TalGui::ButtonID button, int32_t) {
    if (button != TalGui::kButtonConfirm && button != TalGui::kButtonBack) return;
    PlaySound(kSoundBack);
    if (done) done->OnDone();
    Kill();
}
