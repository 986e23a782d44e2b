// What every front-end screen shares: the fixed ids the game searches for, the menu sounds, the game
// phases and kinds the screens set, the menu column and goal table builders, and the small steps of
// answering a button (which element has the focus, where the GUI root is).
//
// A screen acts on a button by playing its sound, opening the next screen under the GUI root and
// then killing itself; nothing of the screen is touched after the kill.
#pragma once

#include <cstdint>

#include "gui/Element.h"
#include "shell/ScreenRegistry.h"  // kLoadingScreenId, which the shell searches for too

class FE_Interface;

// Fixed element ids the game searches for from the GUI root.
constexpr int32_t kSavingScreenId = 667;
constexpr int32_t kDialogTextId = 1231611;

// Menu sounds (TalGui::Element::PlaySound).
constexpr int32_t kSoundConfirm = 0;
constexpr int32_t kSoundStep = 1;
constexpr int32_t kSoundBack = 2;
constexpr int32_t kSoundScroll = 3;

// Game phase of the front-end interface object.
constexpr int32_t kPhaseTitle = 0;
constexpr int32_t kPhaseStartMenu = 2;
constexpr int32_t kPhaseMainMenu = 3;
constexpr int32_t kPhaseRace = 4;
constexpr int32_t kPhaseSplitScreen = 5;

// Game kind of the race data as the menus set it.
constexpr int32_t kKindCase = 0;
constexpr int32_t kKindCaseAtLocation = 1;
constexpr int32_t kKindSingleRace = 2;
constexpr int32_t kKindSplitScreen = 3;
constexpr int32_t kKindClosingCase = 4;

// Colours of menu texts.
constexpr uint32_t kMenuTextColour = 0xFF808080;
constexpr uint32_t kMenuTextDisabled = 0xFF606060;
constexpr uint32_t kCaptionColour = 0xFFC0C0C0;

constexpr const char* kMenuFont = "Fonts\\VecFont.vtf";
constexpr const char* kMenuFontBold = "Fonts\\VecFont_B.vtf";

// Goal values are formatted into buffers of this size.
constexpr int kGoalTextSize = 80;

// One entry of a menu column: a "[id]" text, the element id it carries, the distance to the next.
struct MenuEntry {
    const char* text;
    int32_t id;
    float gap;
};

// Adds a column of menu entries centred on x = 853 from y = verticalOffset + 180 down; when
// initialEntry is 0 or more, that entry gets the focus.
void AddMenuItems(TalGui::Dialog* dialog, int32_t count, const MenuEntry* entries, int32_t initialEntry,
                  float verticalOffset);
// The mission title and goal table of the current case (nothing outside a mission).
void AddGoalTable(TalGui::Element* parent, bool showResults);
// kind 1 a placing, 2 a percentage, 3 a count, 5 a time in tenths, else a number.
void FormatGoalValue(int32_t kind, int32_t value, char out[kGoalTextSize]);
void SetElementVisible(TalGui::Element* element, bool visible);

// The top-level element list every screen is created in (the root of the GUI); null without one.
TalGui::Element* GuiRoot(const TalGui::Element* any);
// Id of the element that holds the focus of the controller slot; -1 when none does.
int32_t FocusedId(const TalGui::Element* any, int32_t slot);
// Gives the element the focus of its controller slot.
void FocusElement(TalGui::Element* element);
// The element's subtree holds an element with that id.
bool SubtreeHasId(TalGui::Element* element, int32_t id);
