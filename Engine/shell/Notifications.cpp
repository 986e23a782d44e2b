/*
 * Carries events from the race to the front end. Each poster silences sound, and most of them also
 * freeze the race, clear the last dialog answer and copy the player's live options into the
 * profile, before a named notification goes out. EngineNotification later matches that name and
 * opens the fitting screen on the GUI's top-level element. Ending a race runs through EndRace,
 * whose work is done once per race under gQuitRacePosted, and HandleQuitRace then picks the screen
 * from the running case, the follow-up mission and the game kind.
 */
#include "shell/Notifications.h"

#include <strings.h>

#include <algorithm>

#include "core/Log.h"
#include "race/ProfileData.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "hud/HudSounds.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "shell/ScreenRegistry.h"
#include "input/InputDevices.h"
#include "sound/Music.h"
#include "sound/ScriptSounds.h"
#include "sound/SoundSys.h"

uint8_t gQuitRacePosted = 0;

namespace {

// Cells of the data set that the results screens read.
constexpr int32_t kResultTable = 3;
constexpr int32_t kResultTextRow = 2;
constexpr int32_t kResultLapRow = 4;
constexpr int32_t kResultColumn = 1;
constexpr int32_t kGameOptCameraKind = 3;
constexpr int32_t kGameOptDisplayFlag = 6;
constexpr int32_t kGameOptControlA = 8;

void Freeze() {
    if (gFrontEnd) gFrontEnd->frozenByDialog = 1;
}

// Sets the stored effect and ambient volumes to zero and also pushes silence to the script sounds,
// the HUD sounds and the sound output at once. The music volume is left as it is;
// MuteMusicAndEffects adds that.
void MuteEffects() {
    gVolumeDirty[0] = 1;
    gSoundVolumes[kVolumeEffects] = 0.0f;
    gSoundVolumes[kVolumeAmbient] = 0.0f;
    gMasterVolume = kVolumeSilent;
    ApplyVolumeToScriptSounds();
    SetHudSoundVolume(kVolumeSilent);
    if (gSoundOutput) gSoundOutput->SetVolume(kVolumeSilent);
}

void MuteMusicAndEffects() {
    gVolumeDirty[1] = 1;
    gSoundVolumes[kVolumeMusic] = 0.0f;
    MuteEffects();
}

// Copies the live camera kind, control option and display flag into the profile record in memory,
// the last two reduced to 0 or 1. Without a front end or a profile the choices are not kept.
void KeepChoices() {
    if (!gFrontEnd || !gFrontEnd->profile) return;
    int32_t* options = gFrontEnd->profile->gameOptions;
    options[kGameOptCameraKind] = gPlayerCameraKind[0];
    options[kGameOptControlA] = gControlOptionA != 0 ? 1 : 0;
    options[kGameOptDisplayFlag] = gOptionFlags[4] != 0 ? 1 : 0;
}

void ClearDialogAnswer() {
    if (gFrontEnd) gFrontEnd->dialogResult = 0;
}

// Null when the front end, its data set or the cell itself is absent, so callers test the result
// before writing.
TFC::CF_NDCell* ResultCell(int32_t row) {
    if (!gFrontEnd || !gFrontEnd->dataSet) return nullptr;
    TFC::CF_NDCell& cell = gFrontEnd->dataSet->GetCellAt(kResultTable, row, kResultColumn);
    return cell.IsNull() ? nullptr : &cell;
}

// Ends the race once; the text tells the results screen how it ended.
void EndRace(const char* how) {
    // The freeze is repeated on every call, while everything below the flag test happens only for
    // the first ending; a later call cannot replace the text of the first.
    Freeze();
    if (gQuitRacePosted) return;
    MuteEffects();
    if (gGameType == kGameTypeCareer)
        if (TFC::CF_NDCell* lap = ResultCell(kResultLapRow)) lap->SetInt(std::max(PlayerCarLap() - 1, 0));
    gQuitRacePosted = 1;
    ClearDialogAnswer();
    if (TFC::CF_NDCell* text = ResultCell(kResultTextRow)) text->SetString(how);
    KeepChoices();
}

TalGui::Element* RootOf(FE_Interface* frontEnd) {
    return frontEnd && frontEnd->gui ? frontEnd->gui->topLevel : nullptr;
}

// The mission just driven for the running case: a won one counts in the attempt, and what is left to
// drive (a lost mission is driven again) decides whether the case goes on.
void CountCaseMission(CaseRecord& c, RaceData& race) {
    // The builder runs before the mission outcome is read below. With 3 missions and completion 1,
    // a win sets currentMission to 2 and leaves 1; after a loss currentMission stands, so the same
    // mission still counts as left to drive.
    if (gResultsBuilder) gResultsBuilder(race);
    if (race.Mission && race.missionSuccess)
        c.currentMission = std::clamp(c.completion + 1, 0, c.missionCount);
    c.remaining = std::max(c.missionCount - c.currentMission, 0);
}

// Tests run from the most specific to the most general: a running case, then a follow-up mission,
// then the game kind. The sounds are stopped first, even if the records are missing and no screen
// opens.
void HandleQuitRace(FE_Interface* frontEnd, TalGui::Element* root) {
    MuteAllSounds(true);
    DestroySpeakerSounds();
    MissionsCasesData* career = frontEnd->missionsCasesData;
    RaceData* race = frontEnd->raceData;
    if (!career || !race) return;
    const int32_t slot = career->runningCaseSlot;
    if (slot >= 0 && slot < static_cast<int32_t>(career->cases.size())) {
        career->currentCase = slot;
        CaseRecord& c = career->cases[static_cast<size_t>(slot)];
        CountCaseMission(c, *race);
        c.result = career->runningCaseResult;
        // The slot is cleared once its result has been copied, so the next race to end is not
        // booked on this case again.
        career->runningCaseSlot = -1;
        if (c.remaining > 0) {
            c.completion = 0;
            race->gameKind = c.kind == 1 ? kGameKindCareer : kGameKindSingle;
            career->MadCopFlag = 0;
            // The next mission is always saved first: a win must outlast the game being closed during the
            // mission after it.
            OpenScreen(kScreenCaseGoesOn, root);
        } else {
            // The case is won: its completion screen books it and releases what it unlocks.
            OpenScreen(kScreenCaseGoesOn, root, 1);
        }
    } else if (slot >= 0) {
        // A slot outside the case records: the race cannot be matched to a case.
        career->runningCaseSlot = -1;
        OpenScreen(kScreenCasesMain, root);
    } else if (career->followUpMission > 0) {
        // The follow-up becomes the pending mission before ReturnToCases is called, and the
        // loading screen opens directly without passing through the case list.
        career->pendingMission = career->followUpMission;
        frontEnd->gamePhase = 4;
        race->gameKind = kGameKindCareer;
        career->ReturnToCases(race);
        if (frontEnd->profile) frontEnd->profile->AddToStat(kStatMissionsContinued, 1);
        OpenScreen(kScreenLoading, root);
    } else if (race->gameKind == kGameKindCareer) {
        OpenScreen(kScreenCasesMain, root);
    } else if (race->gameKind == kGameKindGoal) {
        OpenScreen(kScreenMissionGoal, root);
    } else {
        OpenScreen(kScreenRaceResults, root);
    }
}

}  // namespace

// The flag has to be read before EndRace sets it; read afterwards, the notification would never be
// sent.
void PostQuitRace() {
    const bool first = !gQuitRacePosted;
    EndRace("QuitRace");
    if (first) FE_Interface::PostNotification("QuitRace", 0);
}

// Ends the race with its own text but sends no notification from here.
void SetTimeOutState() { EndRace("TimeOut"); }

void PostEngineMenu(int32_t value) {
    Freeze();
    if (gFrontEnd) gFrontEnd->mapViewMode = 0;
    gMapViewMode = 0;
    MuteMusicAndEffects();
    ClearDialogAnswer();
    KeepChoices();
    FE_Interface::PostNotification("EngineMenu", value);
}

void PostLostDefaultPort() {
    Freeze();
    MuteMusicAndEffects();
    ClearDialogAnswer();
    KeepChoices();
    FE_Interface::PostNotification("LostDefaultPort", 0);
}

void PostLostPort(int32_t slot) {
    Freeze();
    MuteMusicAndEffects();
    ClearDialogAnswer();
    KeepChoices();
    FE_Interface::PostNotification("LostPort", slot);
}

// Leaves the music playing, posts nothing and does not store the options, unlike the menu and port
// posters.
void FreezeRaceForRequester() {
    Freeze();
    MuteEffects();
    ClearDialogAnswer();
}

void PostBadDisc() {
    MuteEffects();
    FE_Interface::PostNotification("BadDisc", 0);
}

// Names are compared without regard to case. An unknown name is only logged, and without a
// top-level element the notification is dropped before the log line.
void FE_Interface::EngineNotification(const char* name, FE_Interface* frontEnd, int32_t value) {
    if (!name || !frontEnd) return;
    TalGui::Element* root = RootOf(frontEnd);
    if (!root) return;
    LogInfo("shell", "engine notification %s", name);
    if (strcasecmp(name, "LostPort") == 0) {
        OpenScreen(kScreenLostPort, root, value);
    } else if (strcasecmp(name, "LostDefaultPort") == 0) {
        OpenScreen(kScreenLostDefaultPort, root);
    } else if (strcasecmp(name, "BadDisc") == 0) {
        OpenScreen(kScreenBadDisc, root);
    } else if (strcasecmp(name, "LoadReadyRace") == 0) {
        // Opens no screen: the loading screen is told that the race is ready, if it is still
        // there.
        if (TalGui::Element* loading = root->FindById(kLoadingScreenId)) loading->OnNotify(0);
    } else if (strcasecmp(name, "EngineMenu") == 0) {
        OpenScreen(kScreenEngineMenu, root);
    } else if (strcasecmp(name, "QuitRace") == 0) {
        HandleQuitRace(frontEnd, root);
    }
}

// Writes the digits from the lowest up, with a point before every fourth, seventh and so on, then
// reverses the text. 1234567 is first written as 765.432.1 and comes out as 1.234.567. The sign is
// dropped, and 0 gives one digit because the loop body runs at least once.
char* FormatThousands(int64_t value, char* destination) {
    // The magnitude as unsigned, so that the lowest int64 has one too.
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int n = 0, digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) destination[n++] = '.';
        destination[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
        ++digits;
    } while (v != 0);
    destination[n] = 0;
    std::reverse(destination, destination + n);
    return destination;
}
