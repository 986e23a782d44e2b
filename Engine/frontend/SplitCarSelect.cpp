// The split-screen car choice: four panels in a 2 x 2 grid, panel i driven by controller slot i (the
// keyboard is slot 0). Each panel shows whether its controller is there, invites its player to join,
// lets him step classes (left, right) and cars (up, down) and marks him ready. The race starts as
// soon as two or more players have joined and all who joined are ready.
#include <cstdio>

#include <string>

#include "frontend/ChoiceWidgets.h"
#include "frontend/Profiles.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/TextLayout.h"
#include "core/Log.h"
#include "gui/dataset/GuiDataSet.h"
#include "input/InputDevices.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"

// A panel's index is also the index of its saved car in the profile, so the two counts have to
// stay equal.
static_assert(FE_SplitCarSel::kPanels == kProfileSplitPlayers, "one saved car per panel");

namespace {

constexpr uint32_t kBoxColour = 0xFF808080;
constexpr uint32_t kLightColour = 0xFFC0C0C0;
constexpr float kPanelW = 400.0f, kPanelH = 288.0f;
constexpr float kLineH = 24.06f;
constexpr float kArrowSize = 24.0f;
// RefreshPanel fits the car text's box at this multiple of the text's scale, which leaves room
// around the drawn name.
constexpr float kFitScale = 1.3833f;
constexpr float kFadeTime = 0.2f;
constexpr int32_t kPlayerLabelText = 25;
constexpr int32_t kDefaultSplitCar = 2;

const char* LanguageText(int32_t id) {
    return gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->GetText(id) : "";
}

// Returns null when the text can't be created. The align value replaces the text flags completely,
// so multi-line or word-wrap bits must be passed in with it.
TalGui::Elem_Text* PanelText(TalGui::Element* box, TalGui::Point at, TalGui::Point size, const char* font,
                             const char* text, uint32_t colour, uint32_t align, bool focusable) {
    TalGui::Elem_Text* e = TalGui::NewElemText(box, at, size, font, text, colour);
    if (!e) return nullptr;
    e->textFlags = align;
    if (focusable) {
        e->AddAnimator(new TalGui::FE_FocusAnim());
        e->flags |= TalGui::kFlagFocusReachable;
    }
    return e;
}

// Accepts null because parts of a panel may not exist, such as the class arrows when there is only
// one class.
void Show(TalGui::Element* e, bool visible) {
    if (e) SetElementVisible(e, visible);
}

// Falls back to the default car when there is no profile or the slot lies outside the saved ones.
int32_t SavedCar(int32_t slot) {
    if (gFrontEnd && gFrontEnd->profile && slot >= 0 && slot < kProfileSplitPlayers)
        return gFrontEnd->profile->splitSelections[slot];
    return kDefaultSplitCar;
}

}  // namespace

// A device whose state could not be read at the last poll counts as unplugged, as for the input poll.
bool ControllerSlotHasDevice(int32_t slot) {
    // The slot counts from 0 here, but gControllerSlots is read one entry further on: slot 0
    // checks gSlotDevices[0] and gControllerSlots[1]. The range check must stay first, since it
    // guards both array reads.
    return slot >= 0 && slot < kMaxInputDevices && gSlotDevices[slot] != nullptr &&
           gSlotDevices[slot]->device != nullptr && gControllerSlots[slot + 1].present != 0;
}

FE_SplitCarSel::FE_SplitCarSel(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    background = NewBackGround(this, BackGroundParams{""});
    TFC::CF_NDDataSet* dataSet = gFrontEnd ? gFrontEnd->dataSet : nullptr;
    RaceData* race = gFrontEnd ? gFrontEnd->raceData : nullptr;
    // Each panel has a list of its own, so players step through cars independently. The lists are
    // built before the panels because the panel loop asks them for their class count.
    for (int i = 0; i < kPanels; ++i) cars[i].Build(dataSet, nullptr, SavedCar(i), true);

    for (int i = 0; i < kPanels; ++i) {
        Panel& p = panels[i];
        p.slot = i;
        const bool left = i % 2 == 0;
        // Even panels go left and the first two go on top: panel 2 lands at (190, 360), panel 3 at
        // (690, 360).
        const float x0 = left ? 190.0f : 690.0f;
        const float y0 = i < 2 ? 72.0f : 360.0f;
        p.box = TalGui::NewElemText(background, {x0, y0}, {kPanelW, kPanelH}, kMenuFontBold, "", kBoxColour);
        // A panel without a box keeps none of the parts below; the other panels are still built.
        if (!p.box) continue;
        // Everything in the panel hears the buttons of its own controller.
        p.box->controllerSlot = i + 1;

        // Car pictures are children of this area, and its last child is treated as the current
        // one. The area is 11.2 wider than the panel, and the surplus goes to the outer side: on
        // the left it runs from -11.2 to 400, on the right from 0 to 411.2.
        p.pictureArea = new TalGui::Elem_Ghost(p.box, gui);
        p.pictureArea->x = left ? -11.2f : 0.0f;
        p.pictureArea->y = 44.0f;
        p.pictureArea->w = 411.2f;
        p.pictureArea->h = 200.0f;
        p.pictureArea->AddAnimator(new TalGui::FE_KillZeroAlphaChildsAnim());

        char icon[32];
        std::snprintf(icon, sizeof icon, "Icons\\Player%d.tga", i + 1);
        TalGui::NewElemImage(p.box, {left ? 336.0f : 32.0f, 256.0f}, {32.0f, 32.0f}, icon);

        char label[64];
        std::snprintf(label, sizeof label, "%s %i", LanguageText(kPlayerLabelText), i + 1);
        // Kept beyond this loop because OnUpdate names the drivers from it again once the field is
        // known.
        labels[i] = label;
        if (race) race->drivers[i].name = labels[i];
        p.label = PanelText(p.box, {left ? 298.0f : 70.0f, 256.0f}, {32.0f, 32.0f}, kMenuFont, label, kLightColour,
                            left ? 0x12u : 0x10u, false);
        p.joinText = PanelText(p.box, {10.0f, 144.0f}, {380.0f, kLineH}, kMenuFont, "[957]", kLightColour, 0x11, true);
        p.noControllerText = PanelText(p.box, {10.0f, 144.0f}, {380.0f, 32.0f}, kMenuFont, "[956]", kLightColour,
                                       0x11 | TalGui::kTextMultiLine | TalGui::kTextWordWrap, false);
        p.carText = PanelText(p.box, {10.0f, 10.0f}, {380.0f, kLineH}, kMenuFontBold, "Class / Car", kBoxColour, 0x11,
                              true);
        if (p.carText) {
            const float y = p.carText->y + (p.carText->h - kArrowSize) * 0.5f + 3.0f;
            // Left and right step through classes, so with fewer than two these arrows are not
            // made.
            if (cars[i].GroupCount() >= 2) {
                p.leftArrow = NewArrowImage(p.box, {p.carText->x - 40.0f, y}, kArrowSize, 0.0f, 0.0f, 0.5f, 0.5f, true);
                p.rightArrow = NewArrowImage(p.box, {p.carText->x + p.carText->w + 16.0f, y}, kArrowSize, 0.5f, 0.0f,
                                             1.0f, 0.5f, true);
            }
            // Centres the arrow over the text: for x = 10 and a width of 380 this gives 10 + 190 -
            // 12 = 188.
            const float cx = p.carText->x + p.carText->w * 0.5f - kArrowSize * 0.5f;
            p.upArrow = NewArrowImage(p.box, {cx, p.carText->y - kArrowSize + 4.0f}, kArrowSize, 0.0f, 0.5f, 0.5f,
                                      1.0f, true);
            p.downArrow = NewArrowImage(p.box, {cx, p.carText->y + p.carText->h + 4.0f}, kArrowSize, 0.5f, 0.5f,
                                        1.0f, 1.0f, true);
        }
        p.readyText = PanelText(p.box, {10.0f, 144.0f}, {380.0f, 32.0f}, kMenuFont, "[385]", kLightColour, 0x11, true);
    }
    // State 0 lets each panel pick its first state from whether its controller is there. All parts
    // must exist by now, since this shows, hides and focuses them.
    for (int i = 0; i < kPanels; ++i) SetPanelState(i, 0);
    FocusElement(background ? background : this);
}

FE_SplitCarSel::~FE_SplitCarSel() {
    for (CarList& list : cars) list.Clear();
}

// Moves a panel to a state and makes visibility, focus and picture match. State 0 is a request,
// never stored: it resolves to kNotJoined or kNoController depending on the device.
void FE_SplitCarSel::SetPanelState(int32_t index, int32_t state) {
    if (index < 0 || index >= kPanels) return;
    Panel& p = panels[index];
    if (state == 0) state = ControllerSlotHasDevice(p.slot) ? kNotJoined : kNoController;
    // Only real changes are logged. The names are indexed from kNoController, so their order has
    // to follow the state values up to kReady.
    if (state != p.state) {
        static const char* const kStateNames[] = {"has no controller", "may join", "chooses a car", "is ready"};
        const bool named = state >= kNoController && state <= kReady;
        LogInfo("frontend", "split-screen player %d %s", index + 1, named ? kStateNames[state - kNoController] : "?");
    }
    p.state = state;
    const bool choosing = state == kChoosing;
    Show(p.noControllerText, state == kNoController);
    Show(p.joinText, state == kNotJoined);
    Show(p.carText, choosing);
    Show(p.leftArrow, choosing);
    Show(p.rightArrow, choosing);
    Show(p.readyText, state == kReady);
    // The up and down arrows are only hidden here. Whether they show while choosing depends on the
    // class's car count, which RefreshPanel checks.
    if (!choosing) {
        Show(p.upArrow, false);
        Show(p.downArrow, false);
    }
    // The box takes the focus when the state has no text to focus, as with no controller.
    TalGui::Element* focus = p.box;
    switch (state) {
        case kNotJoined: focus = p.joinText; break;
        case kChoosing: focus = p.carText; break;
        case kReady: focus = p.readyText; break;
        default: break;
    }
    if (focus) FocusElement(focus);
    // A panel back at the invitation shows no car, so its last picture fades out.
    if (state == kNotJoined && p.pictureArea && p.pictureArea->lastChild)
        FadeOutPicture(p.pictureArea->lastChild, kFadeTime);
    if (choosing) RefreshPanel(index);
}

// Brings name, arrows, saved choice and picture in line with the list's current car. Without a
// current car the panel stays as it was.
void FE_SplitCarSel::RefreshPanel(int32_t index) {
    if (index < 0 || index >= kPanels) return;
    Panel& p = panels[index];
    const CarEntry* e = cars[index].CurrentCar();
    const CarGroup* group = cars[index].CurrentGroup();
    if (!e) return;
    const std::string text = CarShownName(e->name, e->className);
    if (p.carText) {
        p.carText->SetText(text.c_str());
        const float scale = p.carText->scale;
        // The larger scale is set only while the box is measured, then put back so the text draws
        // at its normal size. The arrows follow the new box: with x = 100 and a width of 200 they
        // go to 60 and 316.
        p.carText->scale = scale * kFitScale;
        p.carText->FitToText();
        p.carText->scale = scale;
        if (p.leftArrow) p.leftArrow->x = p.carText->x - 40.0f;
        if (p.rightArrow) p.rightArrow->x = p.carText->x + p.carText->w + 16.0f;
    }
    const bool several = group && group->count >= 2;
    Show(p.upArrow, several);
    Show(p.downArrow, several);
    // The choice is stored at every step, not just when the player is ready, so reopening this
    // screen starts from the last car shown.
    if (gFrontEnd && gFrontEnd->profile && p.slot < kProfileSplitPlayers)
        gFrontEnd->profile->splitSelections[p.slot] = e->id;

    if (!p.pictureArea) return;
    std::string path;
    if (!CarImagePath(e->picture, path)) return;
    TalGui::Element* old = p.pictureArea->lastChild;
    // Nothing to do if the same picture is already there, fully opaque and not animated. A player
    // who leaves and rejoins during the fade-out fails this test and gets a fresh picture.
    if (old && path == p.picturePath && (old->colour >> 24) == 0xFF && !old->firstAnimator) return;
    TalGui::Elem_Image* picture =
        TalGui::NewElemImage(p.pictureArea, {0.0f, 0.0f}, {p.pictureArea->w, p.pictureArea->h}, path.c_str());
    if (!picture) return;
    // Set only once the new picture exists, so the path keeps describing the picture that is
    // shown.
    p.picturePath = path;
    if (old) FadeOutPicture(old, kFadeTime);
    // With an old picture the two cross-fade over 0.2 seconds; the first one appears with no fade
    // time.
    FadeInPicture(picture, old ? kFadeTime : 0.0f);
}

// Controller slots count from 1 here, so slot 3 drives panel 2; others are ignored. What a button
// does depends on that panel's state alone.
void FE_SplitCarSel::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    if (slot < 1 || slot > kPanels) return;
    const int32_t index = slot - 1;
    Panel& p = panels[index];
    CarList& list = cars[index];
    switch (p.state) {
        case kNotJoined:
            if (button == TalGui::kButtonConfirm) {
                PlaySound(kSoundConfirm);
                SetPanelState(index, kChoosing);
            } else if (button == TalGui::kButtonBack) {
                PlaySound(kSoundBack);
                // Back from any panel that has not joined leaves the screen for everyone, even if
                // others are choosing. The root is looked up and the next screen opened before
                // Kill, after which this object must not be touched.
                NewTrackSel1(GuiRoot(this));
                Kill();
            }
            return;
        case kChoosing:
            switch (button) {
                case TalGui::kButtonConfirm:
                    PlaySound(kSoundConfirm);
                    SetPanelState(index, kReady);
                    return;
                case TalGui::kButtonBack:
                    PlaySound(kSoundBack);
                    SetPanelState(index, kNotJoined);
                    return;
                case TalGui::kButtonLeft:
                case TalGui::kButtonRight: {
                    const int32_t count = list.GroupCount();
                    if (count < 1) return;
                    PlaySound(kSoundScroll);
                    list.currentGroup = TalGui::CycledIndex(list.currentGroup, count, button != TalGui::kButtonLeft);
                    RefreshPanel(index);
                    return;
                }
                case TalGui::kButtonUp:
                case TalGui::kButtonDown: {
                    const CarGroup* group = list.CurrentGroup();
                    // With a single car in the class there is nothing to step to, so neither sound
                    // nor refresh follows.
                    if (!group || group->count < 2) return;
                    PlaySound(kSoundStep);
                    if (button == TalGui::kButtonUp)
                        list.PreviousCar();
                    else
                        list.NextCar();
                    RefreshPanel(index);
                    return;
                }
                default: return;
            }
        case kReady:
            // A ready player can only step back to choosing; the car can't be changed while ready.
            if (button == TalGui::kButtonBack) {
                PlaySound(kSoundBack);
                SetPanelState(index, kChoosing);
            }
            return;
        default: return;
    }
}

bool FE_SplitCarSel::OnUpdate(float) {
    for (int i = 0; i < kPanels; ++i) {
        const bool present = ControllerSlotHasDevice(panels[i].slot);
        // Equal values mean state and device disagree: either the panel says no controller and one
        // is present, or it says otherwise and none is. The reset makes a player whose controller
        // drops out lose the joined or ready state.
        if ((panels[i].state == kNoController) == present) SetPanelState(i, 0);
    }
    int32_t ready = 0, joined = 0;
    for (const Panel& p : panels) {
        if (p.state == kReady) ++ready;
        if (p.state == kChoosing || p.state == kReady) ++joined;
    }
    // Panels that have not joined don't hold up the start: two joined and both ready starts the
    // race, three joined with two ready waits.
    if (joined < 2 || ready != joined) return true;

    // Holds pairs of slot and car id, packed without gaps: with panels 0 and 2 ready, rows 0 and 1
    // hold slots 0 and 2 and count is 2. Rows from count on are not filled.
    int32_t field[kPanels][2];
    int32_t count = 0;
    for (int i = 0; i < kPanels; ++i) {
        const CarEntry* e = cars[i].CurrentCar();
        if (panels[i].state != kReady || !e) continue;
        field[count][0] = panels[i].slot;
        field[count][1] = e->id;
        ++count;
    }
    if (RaceData* race = gFrontEnd ? gFrontEnd->raceData : nullptr) {
        // The constructor named the drivers by panel, but the field is packed. With panels 0 and 2
        // racing, driver 1 must now carry the label of panel 2, so the names are set again after
        // the field is built.
        race->BuildSplitScreenField(count, field, ProfileFieldChoices());
        // Each car of the field is named after the player who drives it, whichever panels joined.
        for (int32_t k = 0; k < count; ++k) race->drivers[k].name = labels[field[k][0]];
    }
    // The loading screen opens even without race data; only the field setup above is skipped then.
    NewLoading1(GuiRoot(this));
    return false;
}
