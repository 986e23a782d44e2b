// The requester and the plain screen that stands where a screen is still to come.
#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/GuiManager.h"
#include "gui/Widgets.h"
#include "gui/dataset/GuiDataSet.h"
#include "shell/FrontEndInterface.h"

namespace {

constexpr float kPanelW = 910.0f, kPanelH = 700.0f;
constexpr float kTextX = 200.0f, kTextW = 510.0f, kLineH = 42.0f;
constexpr float kTitleY = 180.0f, kMessageY = 360.0f;
constexpr float kButtonsY = 400.0f, kButtonStepY = 36.0f, kColumnX = 455.0f, kTitleGap = 21.0f;
constexpr uint32_t kRowFlags = 0x74;     // focusable, focus colour, left and right move the focus
constexpr uint32_t kColumnFlags = 0x54;  // focusable, focus colour, up and down move the focus
constexpr uint32_t kWrapFlag = 0x200, kMultiLineFlag = 0x100;

// A field of 0 means the caller set no alignment, so the fallback is used as it is. For other
// values the wrap bit brings the multi-line bit with it: 0x211 becomes 0x311, while 0x11 stays
// 0x11.
uint32_t TitleAlignment(int32_t field, uint32_t fallback) {
    if (field == 0) return fallback;
    uint32_t a = static_cast<uint32_t>(field);
    if (a & kWrapFlag) a |= kMultiLineFlag;
    return a;
}

// Index 0 is the title and 1 to count are the button or line texts, so a non-null array needs
// count + 1 entries. A null array or a null entry reads as an empty string.
const char* TextAt(const FE_Requester1::Dlg_Params& p, int32_t i) { return p.texts && p.texts[i] ? p.texts[i] : ""; }

}  // namespace

FE_Requester1::FE_Requester1(TalGui::Dialog* ownerDialog, Dlg_Params& p)
    : Dialog(ownerDialog, ownerDialog ? ownerDialog->gui : nullptr), owner(ownerDialog) {
    TalGui::Elem_Image* panel = TalGui::NewElemImage(this, {0, 0}, {kPanelW, kPanelH}, "BGrounds\\Fleck.tga");
    if (gui) gui->CenterElement(panel);
    // Set before anything is focused, because FocusElement takes the slot from the element it is
    // given. Zero or a negative slot keeps the dialog's own value.
    if (p.controllerSlot > 0) controllerSlot = p.controllerSlot;
    panel->controllerSlot = controllerSlot;

    // A non-zero focusButton builds a title with buttons; zero builds one block of text.
    // OnButtonDownEvent tests the same field to decide how to read the answer.
    if (p.focusButton != 0) {
        TalGui::Elem_Text* title =
            TalGui::NewElemText(panel, {kTextX, kTitleY}, {kTextW, kLineH}, kMenuFont, TextAt(p, 0), kCaptionColour);
        title->textFlags = TitleAlignment(p.alignment, 0x311);
        title->FitToText();
        const int32_t n = std::max(p.count, 0);
        float stepX, stepY, posX, posY;
        uint32_t extra;
        // One or two buttons share the text width: two get steps of 255 and stand at 327.5 and
        // 582.5, one stands at 455. The test on n keeps zero buttons from dividing by zero.
        if (n <= 2) {
            stepX = n > 0 ? kTextW / static_cast<float>(n) : 0.0f;
            stepY = 0.0f;
            posX = kTextX + stepX * 0.5f;
            posY = kButtonsY;
            extra = kRowFlags;
        } else {
            stepX = 0.0f;
            stepY = kButtonStepY;
            posX = kColumnX;
            // Moves the column up by half a step per button, so four start at 400 - 72 = 328. The
            // limit below then keeps the first one clear of a tall title.
            posY = kButtonsY - 18.0f * static_cast<float>(n);
            extra = kColumnFlags;
        }
        posY = std::max(posY, title->y + title->h + kTitleGap);
        int32_t nextId = 1;
        for (int32_t i = 1; i <= n; ++i) {
            const char* text = TextAt(p, i);
            // An empty text makes no button but still takes up its position. Ids count the buttons
            // made, so for "A", "", "B" the last has id 2, and both focusButton and the answer use
            // that numbering.
            if (text[0] != 0) {
                TalGui::Elem_Text* b =
                    TalGui::NewElemText(panel, {posX, posY}, {0.0f, kLineH}, kMenuFontBold, text, kMenuTextColour);
                b->flags |= extra;
                b->textFlags = 0x21;
                b->FitToText();
                b->id = nextId++;
                b->AddAnimator(new TalGui::FE_FocusAnim());
            }
            posX += stepX;
            posY += stepY;
        }
        TalGui::Element* focus = FindById(p.focusButton, panel);
        FocusElement(focus ? focus : this);
    } else {
        // Each part is translated before joining, as a reference inside the joined string would no
        // longer stand alone. Title T with lines A and B gives "T\n\nA\nB\n".
        std::string joined;
        for (int32_t i = 0; i <= std::max(p.count, 0); ++i) {
            const char* t = TextAt(p, i);
            joined += gui && gui->dataSet ? gui->dataSet->Translate(t) : t;
            joined += i == 0 ? "\n\n" : "\n";
        }
        TalGui::Elem_Text* text =
            TalGui::NewElemText(panel, {kTextX, kMessageY}, {kTextW, kLineH}, kMenuFont, "", kCaptionColour);
        text->SetText(joined.c_str());
        text->textFlags = TitleAlignment(p.alignment, 0x321);
        text->FitToText();
        if (p.count == 0 && p.controllerSlot >= 1 && p.controllerSlot <= 4) {
            char image[32];
            std::snprintf(image, sizeof image, "Icons\\Player%d.tga", p.controllerSlot);
            TalGui::NewElemImage(panel, {439.0f, 200.0f}, {32.0f, 32.0f}, image);
        }
        FocusElement(this);
    }
    // The caller's text array is needed only while this constructor runs. Clearing the pointer
    // before cloning keeps it out of the stored copy, and also changes the caller's struct, which
    // needs its texts set again before another use.
    p.texts = nullptr;
    params = p.Clone();
}

FE_Requester1::~FE_Requester1() { delete params; }

void FE_Requester1::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    // Null once an answer has been taken, so a second press cannot run the action twice.
    if (!params) return;
    int32_t answer;
    if (params->focusButton != 0) {
        if (button != TalGui::kButtonConfirm) return;
        // Read before Kill, while the focus still stands on the chosen button. It is -1 when the
        // slot has no focused element.
        answer = FocusedId(this, slot);
    } else if (button == TalGui::kButtonConfirm) {
        answer = 1;
    } else if (button == TalGui::kButtonBack) {
        answer = 2;
    } else {
        return;
    }
    // The requester is gone before the action runs, so the action may focus or open what it likes.
    Dlg_Params* action = params;
    // Copied to a local because no member may be touched after Kill. Clearing params hands the
    // action over to this function; otherwise the destructor would delete it as well.
    TalGui::Dialog* ownerDialog = owner;
    params = nullptr;
    Kill();
    action->OnAction(answer, ownerDialog);
    delete action;
}
