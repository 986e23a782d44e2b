/*
 * Holds the helpers that the front-end screens share for focus, menus and the mission goal table.
 * The focus helpers follow an element to its gui and on to the controller, and do nothing or
 * return a neutral value when a link is missing. AddMenuItems builds a column of entries and
 * passes the starting one to FocusElement. AddGoalTable reads the race, the career and the texts
 * through gFrontEnd, walks a fixed table of rows and has FormatGoalValue write the numbers.
 * Nothing is remembered here between calls: the results live in the element tree and the
 * controller.
 */
#include "frontend/ScreenFramework.h"

#include <cstdio>
#include <cstring>

#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "gui/Widgets.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"

namespace {

constexpr float kMenuX = 853.0f;
constexpr float kMenuTop = 180.0f;
constexpr float kMenuEntryHeight = 42.0f;
constexpr float kMenuGapScale = 1.2f;
constexpr uint32_t kCentredBothWays = 0x21;

// Goal times are counted in tenths of a second, so a minute is 600.
constexpr int32_t kTenthsPerMinute = 600;
constexpr int32_t kSecondsText = 1074;
constexpr int32_t kMissionSucceededText = 129;
constexpr int32_t kMissionFailedText = 130;

// slot indexes the race's parallel goal arrays (enabled, limits, values, met), and kind picks the
// number format in FormatGoalValue.
struct GoalRow {
    int32_t slot;
    const char* caption;
    int32_t kind;
};
// The order here is the order on screen, which is why slot 15 can come last. A slot without an
// entry is never shown, even when its goal is enabled. Kinds 0 and 4 have no case of their own and
// print as plain numbers.
constexpr GoalRow kGoalRows[] = {
    {0, "[196]", 1},  {2, "[184]", 2},  {3, "[181]", 5},   {10, "[192]", 4}, {11, "[187]", 2}, {13, "[1066]", 3},
    {14, "[1082]", 4}, {16, "[190]", 4}, {17, "[185]", 4},  {18, "[198]", 4}, {19, "[1076]", 4}, {20, "[1073]", 4},
    {21, "[186]", 3}, {22, "[593]", 4}, {23, "[594]", 4}, {15, "[550]", 0},
};

TalGui::Elem_Text* GoalText(TalGui::Element* parent, float x, float y, float w, const char* font, const char* text,
                            uint32_t align, bool fit) {
    TalGui::Elem_Text* e = TalGui::NewElemText(parent, {x, y}, {w, kMenuEntryHeight}, font, text, kCaptionColour);
    if (!e) return nullptr;
    e->textFlags = align;
    if (fit) e->FitToText();
    return e;
}

}  // namespace

// Returns null for an element without a gui, which the screen factories accept as a parent and
// answer with null.
TalGui::Element* GuiRoot(const TalGui::Element* any) {
    return any && any->gui ? any->gui->topLevel : nullptr;
}

// The slot is checked because it indexes the controller's focus array. -1 stands for every case
// without an answer, including a slot that has no focus.
int32_t FocusedId(const TalGui::Element* any, int32_t slot) {
    if (!any || !any->gui || !any->gui->controller || slot < 0 || slot >= TalGui::kFocusSlots) return -1;
    const TalGui::Element* focused = any->gui->controller->focus[slot];
    return focused ? focused->id : -1;
}

// The focus goes to the element's own controllerSlot, so that has to be set before this call. Null
// is accepted, which lets callers pass on the result of a failed FindById.
void FocusElement(TalGui::Element* element) {
    if (element && element->gui && element->gui->controller)
        element->gui->controller->SetFocus(element, element->controllerSlot);
}

// The search starts at the first child, so the element's own id is not where it begins. An element
// without children gives false without searching.
bool SubtreeHasId(TalGui::Element* element, int32_t id) {
    return element && element->firstChild && element->FindById(id, element->firstChild) != nullptr;
}

// Changes the one visibility bit and leaves the other flags alone.
void SetElementVisible(TalGui::Element* element, bool visible) {
    if (!element) return;
    if (visible)
        element->flags |= TalGui::kFlagVisible;
    else
        element->flags &= ~TalGui::kFlagVisible;
}

// initialEntry is a position in entries, not an id; a value outside the list, such as -1, leaves
// the focus where it was.
void AddMenuItems(TalGui::Dialog* dialog, int32_t count, const MenuEntry* entries, int32_t initialEntry,
                  float verticalOffset) {
    if (!dialog || !entries) return;
    float y = verticalOffset + kMenuTop;
    for (int32_t i = 0; i < count; ++i) {
        TalGui::Elem_Text* e = TalGui::NewElemText(dialog, {kMenuX, y}, {0.0f, kMenuEntryHeight}, kMenuFontBold,
                                                   entries[i].text, kMenuTextColour);
        // gap is the distance to the next entry before scaling: with no offset and a gap of 30,
        // entries stand at 180 and 216. It is added before the null check, so an entry that could
        // not be made still keeps its place.
        y += entries[i].gap * kMenuGapScale;
        if (!e) continue;
        e->flags |= TalGui::kFlagFocusable;
        e->textFlags = kCentredBothWays;
        e->FitToText();
        e->id = entries[i].id;
        e->AddAnimator(new TalGui::FE_FocusAnim());
    }
    // The entry is found again by its id, so that id should be unique within the dialog.
    if (initialEntry >= 0 && initialEntry < count)
        FocusElement(dialog->FindById(entries[initialEntry].id, dialog));
}

// out must have room for kGoalTextSize characters; longer text is cut off. For example, 3 gives
// "3." as kind 1, "3%" as kind 2 and "3 x" as kind 3.
void FormatGoalValue(int32_t kind, int32_t value, char out[kGoalTextSize]) {
    switch (kind) {
        case 1: std::snprintf(out, kGoalTextSize, "%i.", value); break;
        case 2: std::snprintf(out, kGoalTextSize, "%i%%", value); break;
        case 3: std::snprintf(out, kGoalTextSize, "%i x", value); break;
        case 5:
            // From one minute up the time has minutes: 754 gives 754 / 600 = 1, 75 % 60 = 15 and
            // 4, so "1:15.4". Below that, 599 gives "59.9" followed by the unit text.
            if (value >= kTenthsPerMinute) {
                std::snprintf(out, kGoalTextSize, "%i:%02d.%01d", value / kTenthsPerMinute, (value / 10) % 60,
                              value % 10);
            } else {
                const char* unit = gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->GetText(kSecondsText) : "";
                std::snprintf(out, kGoalTextSize, "%d.%01d %s", value / 10, value % 10, unit);
            }
            break;
        default: std::snprintf(out, kGoalTextSize, "%i", value); break;
    }
}

void AddGoalTable(TalGui::Element* parent, bool showResults) {
    if (!parent || !gFrontEnd || !gFrontEnd->raceData || !gFrontEnd->missionsCasesData || !gFrontEnd->dataSet) return;
    const RaceData& race = *gFrontEnd->raceData;
    const MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    // Races of this kind and races without a mission get no table, and neither does the case with
    // id 1 further down. Returning early adds nothing to the parent.
    if (race.gameKind == kKindCaseAtLocation || !race.Mission) return;
    const int32_t index = career.currentCase;
    if (index < 0 || index >= static_cast<int32_t>(career.cases.size())) return;
    const CaseRecord& c = career.cases[static_cast<size_t>(index)];
    if (c.id == 1) return;

    TalGui::IDataSet& data = *gFrontEnd->dataSet;
    const std::string title = data.GetText(TFC::CF_NDReference{kTableCases, 7, c.id});
    std::string subtitle;
    // The index is clamped into the list: with three missions, 5 becomes 2 and -1 becomes 0. An
    // empty list must be left out beforehand, as the clamp would still give 0.
    if (!c.missions.empty()) {
        const int32_t mission = c.missions[static_cast<size_t>(std::max(0, std::min(career.Mission,
                                                                   static_cast<int32_t>(c.missions.size()) - 1)))]
                                    .missionRow;
        subtitle = data.GetText(TFC::CF_NDReference{kTableMissions, 2, mission});
    }
    // Keeps the same words from appearing twice, one line below the other.
    if (subtitle == title) subtitle.clear();
    // Texts from the data set are shown as they stand, never read as "[id]" references again.
    auto plain = [](TalGui::Elem_Text* e, const std::string& text) {
        if (e) {
            e->SetText(text.c_str());
            e->FitToText();
        }
    };
    // Created empty and unfitted, because the size can only be fitted once plain has set the real
    // text.
    plain(GoalText(parent, kMenuX, 120.0f, 0.0f, kMenuFontBold, "", 18, false), title);
    plain(GoalText(parent, kMenuX, 156.0f, 0.0f, kMenuFontBold, "", 18, false), subtitle);

    float y = 207.0f;
    if (showResults) {
        // The two numbers of a row are what the mission asked and what the player did; with a place
        // or a count they could be read either way round.
        GoalText(parent, 563.0f, y, 100.0f, kMenuFont, "[1195]", 16, false);
        GoalText(parent, 688.0f, y, 100.0f, kMenuFont, "[1196]", 16, false);
        y += kMenuEntryHeight;
    }
    char text[kGoalTextSize];
    for (const GoalRow& row : kGoalRows) {
        // A disabled goal is skipped before y moves on, so the rows close up without gaps.
        if (!race.goalEnabled[row.slot]) continue;
        GoalText(parent, 243.0f, y, 300.0f, kMenuFont, row.caption, 18, false);
        FormatGoalValue(row.kind, race.goalLimits[row.slot], text);
        if (text[0]) GoalText(parent, 563.0f, y, 100.0f, kMenuFont, text, 16, false);
        if (showResults) {
            const int32_t achieved = race.goalValues[row.slot];
            // A negative value means there is no number to show. The cell stays empty, but the
            // mark beside it is still drawn.
            if (achieved >= 0) {
                FormatGoalValue(row.kind, achieved, text);
                if (text[0]) GoalText(parent, 688.0f, y, 100.0f, kMenuFont, text, 16, false);
            }
            // The mark comes from goalMet; the two numbers are not compared here.
            TalGui::NewElemImage(parent, {813.0f, y}, {40.0f, 40.0f},
                                 race.goalMet[row.slot] ? "Icons\\CheckMark.tga" : "Icons\\CheckMarkRed.tga");
        }
        y += kMenuEntryHeight;
    }
    if (showResults) {
        char ref[16];
        // Unlike the title, this is meant to be read as a text reference, "[129]" or "[130]". It
        // stands right below the last row: with three goals the headings are at 207, the rows at
        // 249, 291 and 333, and this line at 375.
        std::snprintf(ref, sizeof ref, "[%d]", race.missionSuccess ? kMissionSucceededText : kMissionFailedText);
        GoalText(parent, 803.0f, y, 0.0f, kMenuFont, ref, 18, true);
        TalGui::NewElemImage(parent, {813.0f, y}, {40.0f, 40.0f},
                             race.missionSuccess ? "Icons\\CheckMark.tga" : "Icons\\CheckMarkRed.tga");
    }
}
