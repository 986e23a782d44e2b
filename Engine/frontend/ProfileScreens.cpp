// The player-name entry and the profile list with its load, copy, delete and cancel actions.
#include <string>
#include <vector>

#include "frontend/ChunkFile.h"
#include "race/ProfileData.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/Resource.h"
#include "gui/Widgets.h"
#include "gui/dataset/GuiDataSet.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"

namespace {

constexpr int32_t kProfileActionTitle = 493;
constexpr int32_t kDeleteTitle = 490;
constexpr int32_t kOverwriteTitle = 831;
constexpr int kTitleBuffer = 256;
constexpr float kRowTextHeight = 42.0f;
constexpr const char* kCurrentProfileMark = " ${FChen}";

const char* LanguageText(int32_t id) {
    return gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->GetText(id) : "";
}

// Returns a reference, so the case without a profile name needs the static empty string, which
// outlives the call.
const std::string& CurrentName() {
    static const std::string none;
    return gFrontEnd && gFrontEnd->profileName ? gFrontEnd->profileName->text : none;
}

// Loads the profile of a list entry from its own file and gives it the name.
void LoadEntryAs(const ProfileListEntry& entry, const char* name) {
    LoadListedProfile(entry);
    // Set after the load, because LoadListedProfile resets the profile under the entry's own name.
    // For a copy this is the step that makes later saves go to the new name's file.
    if (gFrontEnd && gFrontEnd->profileName) gFrontEnd->profileName->text = name;
}

void OpenMainMenuSaving(TalGui::Element* root) {
    // The saving dialog hangs on the new menu, so it is left out when the menu could not be
    // opened.
    if (TalGui::Dialog* menu = NewMainDialog(root)) NewSaving1(menu);
}

// A yes/no question with a name in its title; the title lives in the class's own buffer.
template <typename Params>
void AskAboutName(Params& ask, int32_t titleText, const std::string& name, TalGui::Dialog* owner) {
    static char title[kTitleBuffer];
    FormatWithName(LanguageText(titleText), name.c_str(), title, sizeof title);
    const char* const texts[] = {title, "[16]", "[17]"};
    ask.texts = texts;
    ask.count = 2;
    // texts[0] is the title and count covers only the answers behind it, so button 2 puts the
    // focus on the second answer and a quick confirm does not say yes.
    ask.focusButton = 2;
    NewRequester1(&ask, owner);
}

// Carries out a copy onto a name that is already taken: the source entry is loaded and renamed,
// and the next save then replaces the file of that name. Entry and name are held by value, so a
// clone does not depend on the dialog that asked.
class OverwriteProfileParams : public ConfirmParams {
public:
    void OnYes(TalGui::Dialog* list) override {
        LoadEntryAs(entry, newName.c_str());
        OpenMainMenuSaving(GuiRoot(list));
        list->Kill();
    }
    Dlg_Params* Clone() const override { return new OverwriteProfileParams(*this); }
    ProfileListEntry entry;
    std::string newName;
};

// Handles the name typed for a copy. The return value tells FE_EnterPlayerName whether to close
// itself.
class NewProfileNameParams : public FE_EnterPlayerName::Dlg_Params {
public:
    bool OnEnterPlayernameCompleted(TalGui::Dialog* opener, const char* name) override {
        if (!opener || !list) return true;
        opener->PlaySound(kSoundConfirm);
        ChunkFileReader existing;
        // A name counts as taken when its profile file can be opened. The question hangs on the
        // list, not on the name entry, which closes on the true below.
        if (existing.Open(MakeProfileFileName(name))) {
            OverwriteProfileParams ask;
            ask.entry = entry;
            ask.newName = name;
            AskAboutName(ask, kOverwriteTitle, name, list);
            return true;
        }
        LoadEntryAs(entry, name);
        OpenMainMenuSaving(GuiRoot(opener));
        opener->Kill();
        // The name entry is a child of the opener that was just killed, so it must not kill itself
        // as well.
        return false;
    }
    bool OnCancel(TalGui::Dialog* opener) override {
        if (opener) opener->PlaySound(kSoundBack);
        return true;
    }
    Dlg_Params* Clone() const override { return new NewProfileNameParams(*this); }
    ProfileListEntry entry;
    TalGui::Dialog* list = nullptr;
};

class DeleteProfileParams : public ConfirmParams {
public:
    void OnYes(TalGui::Dialog* list) override {
        DeleteListedProfile(entry);
        TalGui::Element* root = GuiRoot(list);
        // Deleting the profile in use leads to the start menu, since its file is gone. Otherwise a
        // new list screen opens, which reads the folder again and so no longer shows the deleted
        // entry.
        if (entry.name != CurrentName())
            NewProfileSel(root, 1);
        else
            NewStartMenu(root);
        list->Kill();
    }
    Dlg_Params* Clone() const override { return new DeleteProfileParams(*this); }
    ProfileListEntry entry;
};

class ProfileActionParams : public FE_Requester1::Dlg_Params {
public:
    void OnAction(int32_t answer, TalGui::Dialog* list) override {
        if (!list) return;
        // The numbers are the places of the answers in the texts that FE_ProfileSel passes: 1
        // load, 2 copy, 3 delete. Anything else, the fourth answer included, only plays the back
        // sound.
        switch (answer) {
            case 1:
                list->PlaySound(kSoundConfirm);
                LoadEntryAs(entry, entry.name.c_str());
                NewMainDialog(GuiRoot(list));
                list->Kill();
                break;
            case 2: {
                list->PlaySound(kSoundConfirm);
                NewProfileNameParams params;
                params.title = "[484]";
                params.initialText = entry.name;
                params.replace = 0;
                params.entry = entry;
                params.list = list;
                NewEnterPlayerName(&params, list);
                break;
            }
            case 3: {
                list->PlaySound(kSoundConfirm);
                DeleteProfileParams ask;
                ask.entry = entry;
                AskAboutName(ask, kDeleteTitle, entry.name, list);
                break;
            }
            default: list->PlaySound(kSoundBack); break;
        }
    }
    Dlg_Params* Clone() const override { return new ProfileActionParams(*this); }
    ProfileListEntry entry;
};

}  // namespace

FE_EnterPlayerName::FE_EnterPlayerName(TalGui::Dialog* openerDialog, const Dlg_Params* p)
    : Dialog(openerDialog, openerDialog ? openerDialog->gui : nullptr), opener(openerDialog) {
    TalGui::Elem_Image* panel = TalGui::NewElemImage(this, {0, 0}, {783.0f, 577.0f}, "BGrounds\\Fleck02.tga");
    if (gui) gui->CenterElement(panel);
    TalGui::NewElemImage(this, {panel->x + 197.0f, panel->y + 290.0f}, {22.0f, 62.0f}, "BGrounds\\Ecken_L.tga");
    TalGui::NewElemImage(this, {panel->x + 562.0f, panel->y + 290.0f}, {22.0f, 62.0f}, "BGrounds\\Ecken_R.tga");
    // Without parameters only the panel and its corners appear, and the dialog itself takes the
    // focus.
    if (!p) {
        FocusElement(this);
        return;
    }
    TalGui::Elem_Text* title =
        TalGui::NewElemText(panel, {140.0f, 210.0f}, {503.0f, 42.0f}, kMenuFont, p->title, kCaptionColour);
    title->textFlags = 0x321;
    title->FitToText();
    field = TalGui::NewElemEditText(panel, {210.0f, 332.0f}, {363.0f, 42.0f}, "");
    field->SetText(p->initialText.c_str());
    field->textFlags = 0x301;
    field->untouched = p->replace;
    // A name that is to be edited rather than replaced starts with the caret behind its last
    // character.
    if (!p->replace) field->caret = field->Length();
    field->FitToText();
    field->observer = this;
    FocusElement(field);
    // A copy of its own, deleted in the destructor, because callers such as ProfileActionParams
    // pass a local object that is gone when the player finishes typing.
    params = p->Clone();
}

FE_EnterPlayerName::~FE_EnterPlayerName() { delete params; }

void FE_EnterPlayerName::OnEditDone(const char* text) {
    // An empty name is ignored without a sound and the dialog stays open.
    if (!params || !text || !text[0]) return;
    // The game starts with the player "Config.ini" names last, and that file cannot take every name.
    if (!IsValidProfileName(text)) {
        PlaySound(kSoundBack);
        return;
    }
    const std::string name = text;  // the field dies if the action closes the opener
    if (params->OnEnterPlayernameCompleted(opener, name.c_str())) Kill();
}

void FE_EnterPlayerName::OnEditCancel() {
    if (!params) return;
    // The parameters decide here as well: true closes this dialog, false leaves it.
    if (params->OnCancel(opener)) Kill();
}

TalGui::Element* FE_ProfileSel::ListParams::CreateRow(TalGui::Elem_List1* list, TalGui::Point position,
                                                      TalGui::Point size, int32_t row) {
    std::string text;
    // A row outside the list still gets an element, with an empty text.
    if (row >= 0 && row < static_cast<int32_t>(profiles.size())) {
        text = profiles[static_cast<size_t>(row)].name;
        if (mode == 1 && text == CurrentName()) text += kCurrentProfileMark;
    }
    TalGui::Elem_Text* e = TalGui::NewElemText(list, position, size, kMenuFontBold, "", kMenuTextColour);
    // A profile name is shown as it stands, never read as a "[id]" text reference.
    e->SetText(text.c_str());
    e->focusColour = 0xFFFFFFFF;
    e->textFlags = 33;
    // Scales the font so that a line is 42 units high: a line height of 21 gives 2.0. A missing
    // font or a zero height takes the fixed 10 instead of dividing by zero.
    e->textSize = e->font && e->font->lineHeight() != 0.0f ? kRowTextHeight / e->font->lineHeight() : 10.0f;
    return e;
}

FE_ProfileSel::FE_ProfileSel(TalGui::Element* parent, int32_t listMode)
    : Dialog(parent, parent ? parent->gui : nullptr), mode(listMode) {
    // The entries come newest first, so the initial selection 0 is the profile written last.
    ListProfiles(profiles);
    BackGroundParams bg;
    bg.caption = mode == 1 ? "[460]" : "[94]";
    background = NewBackGround(this, bg);
    ListParams rows;
    rows.rowCount = static_cast<int32_t>(profiles.size());
    rows.visibleRows = 10;
    // Row ids start at 1, which is why OnButtonDownEvent subtracts one from the focused id.
    rows.idBase = 1;
    rows.initialSelection = 0;
    rows.rowWidth = 500.0f;
    rows.rowHeight = 36.0f;
    rows.flyIn = 1;
    rows.corners = 1;
    // The rows get a copy of the same vector, so a row number means the same entry in the list and
    // in this dialog.
    rows.profiles = profiles;
    rows.mode = mode;
    list = TalGui::NewElemList1(background, &rows);
    if (list) {
        list->x = 200.0f;
        list->y = 200.0f;
        FocusElement(list);
    } else {
        FocusElement(this);
    }
    if (gFrontEnd) gFrontEnd->gamePhase = kPhaseStartMenu;
    if (mode == 1) NewSaving1(this);
}

void FE_ProfileSel::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    TalGui::Element* root = GuiRoot(this);
    if (button == TalGui::kButtonBack) {
        PlaySound(kSoundBack);
        if (mode == 1)
            NewMainDialog(root);
        else
            NewStartMenu(root);
        Kill();
        return;
    }
    if (button != TalGui::kButtonConfirm) return;
    const int32_t row = FocusedId(this, slot) - 1;
    if (row < 0 || row >= static_cast<int32_t>(profiles.size())) return;
    // Refers into this dialog's own vector, so every use has to come before Kill.
    const ProfileListEntry& entry = profiles[static_cast<size_t>(row)];
    PlaySound(kSoundConfirm);
    if (mode == 0) {
        LoadEntryAs(entry, entry.name.c_str());
        // The loaded profile brings its own volume options, which have to be applied before its
        // menu opens.
        ApplySoundVolumes(-1.0f);
        NewMainDialog(root);
        Kill();
        return;
    }
    static char title[kTitleBuffer];
    FormatWithName(LanguageText(kProfileActionTitle), entry.name.c_str(), title, sizeof title);
    // The title and then the four answers; their order is what ProfileActionParams::OnAction
    // switches on.
    static const char* const texts[] = {title, "[486]", "[830]", "[492]", "[3]"};
    ProfileActionParams ask;
    ask.entry = entry;
    ask.texts = texts;
    ask.count = 4;
    ask.focusButton = 1;
    NewRequester1(&ask, this);
}
