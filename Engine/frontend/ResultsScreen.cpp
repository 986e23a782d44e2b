// The results after a single or split-screen race: one row per car in finishing order (the player's
// placing marked with ">", the best lap in green), or the mission's goal table; confirm saves the
// profile on the way back to the main menu.
#include <algorithm>
#include <cstdio>

#include "race/ProfileData.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"
#include "shell/FrontEndInterface.h"

namespace {

constexpr float kRowHeight = 50.0f;
constexpr float kFirstRowY = 180.0f;
constexpr uint32_t kBestLapColour = 0xFF40FF40;
constexpr float kButtonX = 853.0f;
constexpr float kLowerButtonY = 592.0f;
constexpr float kButtonStep = 36.0f;

TalGui::Elem_Text* ResultText(TalGui::Element* parent, float x, float y, float w, const std::string& text,
                              uint32_t align, uint32_t colour) {
    TalGui::Elem_Text* e = TalGui::NewElemText(parent, {x, y}, {w, kRowHeight}, kMenuFont, "", colour);
    if (!e) return nullptr;
    // Driver names and times are shown as they stand.
    e->SetText(text.c_str());
    e->textFlags = align;
    return e;
}

// Adds one focusable entry in the lower menu column. The flags value 33 is 0x21, the same one the
// framework's menu entries use, and the width of 0 is left for FitToText to settle.
TalGui::Elem_Text* Button(TalGui::Element* parent, float y, const char* text, int32_t id) {
    TalGui::Elem_Text* e = TalGui::NewElemText(parent, {kButtonX, y}, {0.0f, 42.0f}, kMenuFontBold, text, kMenuTextColour);
    if (!e) return nullptr;
    e->textFlags = 33;
    e->FitToText();
    e->flags |= TalGui::kFlagFocusable;
    e->id = id;
    e->AddAnimator(new TalGui::FE_FocusAnim());
    return e;
}

}  // namespace

FE_RaceResults::FE_RaceResults(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    // Runs ahead of the reads below, so that whatever the builder leaves in the race data is what
    // the rows and buttons are made from.
    if (gResultsBuilder && gFrontEnd && gFrontEnd->raceData) gResultsBuilder(*gFrontEnd->raceData);
    BackGroundParams bg;
    bg.caption = "[7]";
    TalGui::Element* background = NewBackGround(this, bg);
    RaceData* race = gFrontEnd ? gFrontEnd->raceData : nullptr;
    MissionsCasesData* career = gFrontEnd ? gFrontEnd->missionsCasesData : nullptr;
    // Stays null when no valid case is selected, and each use below checks for that. It points
    // into the career's vector, so it must not outlive a change to the number of cases.
    CaseRecord* currentCase = nullptr;
    if (career && career->currentCase >= 0 && career->currentCase < static_cast<int32_t>(career->cases.size()))
        currentCase = &career->cases[static_cast<size_t>(career->currentCase)];

    if (race && race->Mission) {
        AddGoalTable(background, true);
        // Success is only recorded here, never taken back: a later failure of the same case leaves
        // the mark as it was.
        if (race->missionSuccess && currentCase) currentCase->missionSucceeded = 1;
    } else if (race) {
        const bool split = race->gameKind == kKindSplitScreen;
        // The counts come from the race: kept inside the sixteen records.
        const int32_t cars = std::clamp(race->numCars, 0, kRaceDataDrivers);
        for (int32_t i = 0; i < cars; ++i) {
            const DriverRecord& d = race->drivers[i];
            // The row follows the finishing place, not the index of the record: a car that came
            // third stands at 2 * 50 + 180 = 280 wherever it is in the array. The clamp keeps an
            // unset place of 0 from landing above the first row.
            const float y = static_cast<float>(std::clamp(d.lastFinish, 1, kRaceDataDrivers) - 1) * kRowHeight + kFirstRowY;
            char place[16];
            std::snprintf(place, sizeof place, i == race->playerIndex && !split ? ">%i." : "%i.", d.lastFinish);
            ResultText(background, 120.0f, y, 60.0f, place, 18, kCaptionColour);
            ResultText(background, 200.0f, y, 400.0f, d.name, 16, kCaptionColour);
            ResultText(background, 600.0f, y, 120.0f, d.timeText, 16, kCaptionColour);
            // bestLapCar is an index into the driver records, like i, and not a finishing place. A
            // value outside the listed cars leaves every row in the normal colour.
            ResultText(background, 824.0f, y, 120.0f, d.bestLapText, 16,
                       i == race->bestLapCar ? kBestLapColour : kCaptionColour);
        }
        // The index is checked before the record is read, as playerIndex need not name one of the
        // listed cars.
        const bool playerWon = race->playerIndex >= 0 && race->playerIndex < cars &&
                               race->drivers[race->playerIndex].lastFinish == 1;
        // The win is counted while the screen is being built, so building it twice for one race
        // would count it twice. Split-screen races and missions add nothing.
        if (!split && playerWon && gFrontEnd && gFrontEnd->profile) gFrontEnd->profile->raceOptions[kRaceOptWins] += 1;
    }
    if (race) {
        // The race just driven is not yet in completion, hence the + 1. With three races,
        // completion 0 gives 1 < 3 and another race follows; completion 2 gives 3 < 3 and the case
        // has none left.
        nextRace = race->gameKind == kKindCase && currentCase && currentCase->completion + 1 < currentCase->remaining;
        failedMission = race->Mission && !race->missionSuccess;
    }
    // Two buttons stand at 556 and 592, a single one at 592. A failed mission decides the first
    // button even when nextRace is set too.
    const bool second = nextRace || failedMission;
    TalGui::Elem_Text* first = failedMission ? Button(background, second ? kLowerButtonY - kButtonStep : kLowerButtonY,
                                                      "[467]", 3)
                                             : Button(background, second ? kLowerButtonY - kButtonStep : kLowerButtonY,
                                                      "[1033]", 1);
    if (second) Button(background, kLowerButtonY, "[1034]", 2);
    if (first)
        FocusElement(first);
    else
        FocusElement(this);
}

// Every button leads to the main menu; the profile is saved on the way.
void FE_RaceResults::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    if (button != TalGui::kButtonConfirm) return;
    PlaySound(kSoundConfirm);
    // The saving screen is opened as a child of the new menu, so the menu has to exist first. Both
    // come before Kill because GuiRoot reads the gui through this screen.
    if (TalGui::Dialog* menu = NewMainDialog(GuiRoot(this))) NewSaving1(menu);
    Kill();
}
