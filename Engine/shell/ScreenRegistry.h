// The front end's screens as the shell opens them: by name. The front end registers an opener for each
// screen the shell needs at program start (frontend/ScreenOpeners.cpp); the shell never names a screen
// class. Names compare ignoring case; a name without an opener opens nothing.
#pragma once

#include <cstdint>

namespace TalGui {
class Element;
}  // namespace TalGui

// The element id of the loading screen, which "LoadReadyRace" finds from the GUI root and closes.
constexpr int32_t kLoadingScreenId = 666;

// Opens a screen on the root element; value carries what the screen needs (the slot of a lost
// controller), else 0.
using ScreenOpener = void (*)(TalGui::Element* root, int32_t value);

// Registers (or replaces) the opener of a name; false when the table is full or the name is empty.
bool RegisterScreen(const char* name, ScreenOpener opener);
// Opens the named screen; false when no opener is registered or the root is null.
bool OpenScreen(const char* name, TalGui::Element* root, int32_t value = 0);
// Whether the name has an opener.
bool ScreenRegistered(const char* name);

// The names the shell opens.
inline constexpr const char* kScreenStartup = "Startup";              // the first screen of a run
inline constexpr const char* kScreenLostPort = "LostPort";            // the lost-controller requester (slot)
inline constexpr const char* kScreenLostDefaultPort = "LostDefaultPort";
inline constexpr const char* kScreenBadDisc = "BadDisc";              // the load-failure screen
inline constexpr const char* kScreenEngineMenu = "EngineMenu";        // the pause menu
inline constexpr const char* kScreenLoading = "Loading";              // the loading screen of the next race
inline constexpr const char* kScreenCasesMain = "CasesMain";          // the career's case list
// What follows a mission of the current case: its next mission, saved first, or (value 1, the case
// won) its completion.
inline constexpr const char* kScreenCaseGoesOn = "CaseGoesOn";
inline constexpr const char* kScreenMissionGoal = "MissionGoal";      // the goal race's results
inline constexpr const char* kScreenRaceResults = "RaceResults";      // the race results
