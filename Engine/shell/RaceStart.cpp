// The race start from the menus: the front end's race data becomes the race record, and the loading
// thread is started either as a quick reload (the scenario stays) or after an unload.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "race/ProfileData.h"
#include "gui/Controller.h"
#include "race/DrivingStats.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "input/InputDevices.h"
#include "shell/LoadingThreads.h"
#include "cars/AutoStruct.h"
#include "world/WorldFrame.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr int kRaceOptController = 8;
constexpr int32_t kMenuModeSplitScreen = 21;
constexpr int32_t kMenuModeAnyOrderRoute = 19;
constexpr int32_t kRaceModeLaps = 1;
constexpr int32_t kRaceModeRoute = 3;
constexpr int32_t kRaceModeRouteLaps = 20;
constexpr const char* kPlateText = "KL-RZ2047";
constexpr const char* kNoName = "none";
constexpr float kOpponentDamageLimit = 100.0f;
constexpr float kMinSpeedKmh = 80.0f;

void CopyText(char* destination, size_t size, const std::string& text) {
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(destination, text.data(), n);
    destination[n] = 0;
}

void CopyText(char* destination, size_t size, const char* text) {
    std::strncpy(destination, text, size - 1);
    destination[size - 1] = 0;
}

void FillGridEntry(RaceGridEntry& entry, const DriverRecord& driver) {
    entry.PlayerNumber = driver.driverRow;
    entry.CarModel = std::max(driver.carRow, 1);
    entry.PaintIndex = driver.driverValue;
    entry.RimIndex = driver.one;
    entry.Reserved = 0;
    CopyText(entry.PlateText, sizeof entry.PlateText, kPlateText);
    CopyText(entry.PaintName, sizeof entry.PaintName, kNoName);
    CopyText(entry.RimName, sizeof entry.RimName, kNoName);
    CopyText(entry.DriverName, sizeof entry.DriverName, driver.name);
    entry.GridPosition = static_cast<int16_t>(std::clamp(driver.gridPosition, 0, 32767));
    entry.RouteIndex = static_cast<int16_t>(std::clamp(driver.minusOne, -32768, 32767));
    entry.Participation = static_cast<int16_t>(std::clamp(driver.zero, -32768, 32767));
}

}  // namespace

// The GUI names the device that pressed Start at the title screen as its index + 1 (0 is every
// device); the profile keeps the device index itself, as the controls screen stores it, so that the
// keyboard's Start does not hand the car to the first pad.
int32_t StoreMenuController(FE_Interface& fe) {
    if (!fe.profile) return -1;
    int32_t* options = fe.profile->raceOptions;
    if (fe.controller && fe.controller->activeController > 0)
        options[kRaceOptController] = fe.controller->activeController - 1;
    return options[kRaceOptController];
}

// A slot chosen in the menus survives in the profile; a slot whose device has gone falls back to
// the first one so the race is never driven by a controller that is not there. A value past the four
// slots leaves the controller the input already has.
static void ChooseRaceController(FE_Interface& fe) {
    if (!fe.profile) return;
    SelectController(StoreMenuController(fe));
}

void FE_Interface::BuildRaceSetup() {
    ChooseRaceController(*this);
    // Every race set up here has its driving hints and its blinking track lights.
    gRaceOptionFlag = 1;
    gStatsProfile = profile;
    RaceInfo& r = gRaceInfo;
    std::memset(&r, 0, sizeof r);
    ApplyGameOptions(gRaceReady.load(std::memory_order_acquire) != 0);
    if (!raceData) return;
    RaceData& d = *raceData;

    CopyText(r.ScenarioName, sizeof r.ScenarioName, d.trackName);
    r.ScenarioVariant = -1;
    r.StartRoute = d.trackRow;
    r.TrackRecordRow = 1;
    r.RaceMode = d.raceMode;
    r.NumCars = std::clamp(d.numCars, 0, kRaceMaxCars);
    r.PlayerIndex = d.playerIndex;
    r.TotalLaps = d.laps;
    r.ShowDrivingLine = d.profileFlag;
    gOptionFlag508 = d.profileFlag;  // the racing-line aid shows its arrows too
    r.OpponentLevelLive = r.OpponentLevelSaved = r.OpponentPerformance = d.opponentPerformance;
    r.RubberBandMode = 2;
    r.SuppressWorldContactScore = 0;
    r.ScoringEnabled = 1;
    r.TrackRecordTime = 0.0f;
    r.TrackRecordCar = -1;
    r.RaceTimeLimit = 0.0f;
    r.CareerRace = d.gameKind == kGameKindCareer ? 1 : 0;
    r.UseStartPose = d.caseStartPresent;
    if (r.UseStartPose) {
        for (int i = 0; i < 3; ++i) r.StartPose.Position[i] = static_cast<float>(d.caseStartValues[i]);
        for (int i = 0; i < 9; ++i) r.StartPose.Orientation[i] = static_cast<float>(d.caseStartValues[3 + i]);
    }
    r.Mission = d.Mission;
    r.MissionID = d.MissionID;
    r.StaggeredStart = 0;
    r.HeadStartPosition = d.passedValues[0];
    r.HeadStartDistance = d.passedValues[1];
    r.RollingStartDistance = 0;
    r.BoostEnabled = d.boostBudget > 0.0f ? 1 : 0;
    r.BoostBudget = d.boostBudget;
    for (int i = 0; i < kRaceGoals; ++i) {
        r.GoalEnabled[i] = d.goalEnabled[i];
        r.GoalLimit[i] = d.goalLimits[i];
    }
    r.MissionArcadeLevel = -1;
    r.MissionArcadeExtra = -1;
    r.OpponentMaxSpeed = 0.0f;
    r.DebugScale = 1.0f;
    r.TrafficFlag = 0;
    r.FinalStopFinish = d.trackEndFlag == 0 ? 1 : 0;
    r.OpponentDamageLimit = kOpponentDamageLimit;
    r.StopTime = d.stopTime;
    r.WaypointRouteKind = d.waypointRouteKind;
    r.TargetScale = d.targetScale;
    r.TargetTrackPoint = d.passedValues[2];
    r.MinSpeed = kMinSpeedKmh;
    r.NumRamps = 0;
    r.TankBoomTarget = 0;

    // The two menu-only modes are folded into real race modes, in the race data too, so a restart
    // from the results screen sees what the race ran as.
    if (d.raceMode == kMenuModeSplitScreen) {
        d.raceMode = r.RaceMode = kRaceModeLaps;
        r.SplitScreen = 1;
    }
    if (d.raceMode == kMenuModeAnyOrderRoute) {
        d.raceMode = r.RaceMode = kRaceModeRoute;
        r.CheckpointVariant = 1;
    }
    // The menu's start option is a rolling start on routes and a flying start elsewhere.
    if (r.RaceMode == kRaceModeRouteLaps || r.RaceMode == kRaceModeRoute)
        r.RollingStart = d.startOption;
    else
        r.FlyingStart = d.startOption;

    for (int32_t i = 0; i < r.NumCars; ++i) FillGridEntry(r.Grid[i], d.drivers[i]);
    if (r.PlayerIndex >= 0 && r.PlayerIndex < kRaceMaxCars) r.Grid[r.PlayerIndex].Participation = 0;

    for (int32_t i = 0; i < r.NumCars; ++i) {
        if (r.SplitScreen)
            r.Controller[i] = r.Grid[i].PlayerNumber;
        else
            r.Controller[i] = i == r.PlayerIndex ? 0 : kControllerComputer;
    }

    gPlayerCar = r.PlayerIndex;
    gGameType = r.RaceMode;
    ApplyRaceOverrides();
}

bool FE_Interface::StartRace() {
    gPreviousRaceInfo = gRaceInfo;
    BuildRaceSetup();
    gRaceInfoSaved = gRaceInfo;
    if (gScenarioLoaded[0] && strcasecmp(gScenarioName, gRaceInfo.ScenarioName) == 0) {
        StartLoadingThread(true);
        return true;
    }
    WaitAndUnloadRace(true);
    ApplySoundVolumes(-1.0f);
    StartLoadingThread(false);
    return false;
}
