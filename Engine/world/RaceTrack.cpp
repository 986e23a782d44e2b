#include "world/RaceTrack.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/RaceState.h"
#include "world/TrackAnalysis.h"
#include "world/TrackFile.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

RaceTrack gRaceTrack;
uint8_t gTrackIsLoop = 0;
char gLoadedTrackFile[kTrackPathSize] = "";
TrackObject* gTrackObjects = nullptr;
int32_t gNumTrackObjects = 0;
TrackObjectCell* gTrackObjectCells = nullptr;
int32_t gNumTrackObjectCells = 0;
float gWorldMinCoord = 100000.0f;
float gWorldMaxCoord = -100000.0f;

namespace {

constexpr float kFallbackLength = 32.0f;
constexpr float kStartGateDistance = 480.0f;
constexpr float kFinishGateMargin = 1000.0f;
constexpr int32_t kWaypointSpacing = 94;
constexpr int32_t kOpenRouteTail = 50;
constexpr int32_t kWaypointModeRoute = 5;

bool GameTypeIn(std::initializer_list<int32_t> types) {
    for (int32_t t : types)
        if (static_cast<int32_t>(gGameType) == t) return true;
    return false;
}

void ResetSavedCheckpoints() {
    for (CheckpointEntry& c : gRaceInfoSaved.Checkpoints) {
        c.TrackPoint = static_cast<uint16_t>(-1);
        c.Value = 0;  // the bits of 0.0f
    }
}

// The waypoint fields the track line gives a route point; model and third value by the caller.
void SetRouteWaypoint(RouteWaypoint& w, const TrackPoint& p) {
    std::memset(&w, 0, sizeof w);
    w.pos = p.position;
    std::memcpy(w.orient, p.orientation.m, sizeof w.orient);
    w.markerModel = -1;
    w.display = 0.0f;
    w.timer = -1.0f;
}

void LinkRoute() {
    for (int32_t k = 0; k + 1 < gWaypointCount; ++k) {
        gWaypoints[k].hasNext = 1;
        gWaypoints[k].nextPos = gWaypoints[k + 1].pos;
    }
}

// Game types 5 and 9 drive through waypoints spread along the track line.
bool BuildRouteFromTrack() {
    if (!RaceTrackLoaded()) return true;
    const int32_t n = gRaceTrack.count;
    const int32_t m = gTrackIsLoop ? n : n - kOpenRouteTail;
    ResetSavedCheckpoints();
    if (m < 1) return true;
    const int32_t k = (m + kWaypointSpacing - 1) / kWaypointSpacing;
    FreeSelectedWaypoints();
    gWaypoints = new (std::nothrow) RouteWaypoint[k];
    if (!gWaypoints) {
        LogError("world", "out of memory for a route of %d waypoints", k);
        return false;
    }
    gWaypointCount = k;
    for (int32_t s = 0; s < k; ++s) {
        const int32_t point = s < k - 1 ? kWaypointSpacing * s : m - 1;
        RouteWaypoint& w = gWaypoints[s];
        SetRouteWaypoint(w, gRaceTrack.points[point]);
        const bool end = s == 0 || s == k - 1;
        w.model = -1;
        w.value3 = end ? int16_t(-1) : int16_t(0);
        if (s < kRaceMaxCheckpoints) {
            gRaceInfoSaved.Checkpoints[s].TrackPoint = static_cast<uint16_t>(point);
            gRaceInfoSaved.Checkpoints[s].Value = 0;
            gRaceInfoSaved.Checkpoints[s].Time = 0.0f;
        }
    }
    LinkRoute();
    return true;
}

// A point-to-point race on an open line without a route gets one waypoint at each end.
bool BuildPointToPointRoute() {
    if (!gRaceInfo.PointToPoint) return true;
    gRaceInfo.PointToPoint = gRaceInfoSaved.PointToPoint = 0;
    if (gWaypoints || !RaceTrackLoaded() || gTrackIsLoop) return true;
    gWaypoints = new (std::nothrow) RouteWaypoint[2];
    if (!gWaypoints) {
        LogError("world", "out of memory for a point-to-point route");
        return false;
    }
    gWaypointCount = 2;
    SetRouteWaypoint(gWaypoints[0], gRaceTrack.points[0]);
    SetRouteWaypoint(gWaypoints[1], gRaceTrack.points[gRaceTrack.count]);
    for (int k = 0; k < 2; ++k) gWaypoints[k].model = -1;
    LinkRoute();
    gRaceInfo.WaypointMode = gRaceInfoSaved.WaypointMode = kWaypointModeRoute;
    gRaceInfo.PointToPoint = gRaceInfoSaved.PointToPoint = 1;
    return true;
}

// Without a track file the race runs on a short open line at the scenario's start pose.
bool BuildFallbackLine() {
    RaceTrack& t = gRaceTrack;
    t.points = new (std::nothrow) TrackPoint[2];
    if (!t.points) return false;
    std::memset(t.points, 0, 2 * sizeof(TrackPoint));
    t.points[0].position = gScenarioStartPose.position;
    t.points[0].orientation = gScenarioStartPose.orientation;
    t.points[1] = t.points[0];
    t.points[1].position.z += kFallbackLength;
    t.storedCount = 2;
    t.count = 1;
    t.length = t.lineLength = kFallbackLength;
    gTrackIsLoop = 0;
    return true;
}

void PlaceGates() {
    const RaceTrack& t = gRaceTrack;
    if (gTrackIsLoop) {
        gStartGatePoint = 0;
        gFinishGatePoint = -1;
        return;
    }
    int32_t start = 0;
    while (start < t.count && t.points[start].distance < kStartGateDistance) ++start;
    gStartGatePoint = start;
    int32_t finish = t.count;
    while (finish > 0 && t.points[finish].distance > t.length - kFinishGateMargin) --finish;
    gFinishGatePoint = finish;
}

}  // namespace

// The gates stand at the start and finish of the line; without a line there is nothing to mark.
void SetupTrackStart() {
    if (!RaceTrackLoaded()) {
        gStartGatePoint = gFinishGatePoint = -1;
        return;
    }
    PlaceGates();
}

namespace {

bool FinishLoad() {
    if (GameTypeIn({5, 9}) && !BuildRouteFromTrack()) return false;
    return BuildPointToPointRoute();
}

}  // namespace

int32_t TrackCellOf(float x, float z) {
    const int32_t w = gScenarioGridWidth, h = gScenarioGridHeight;
    if (w <= 0 || h <= 0) return -1;
    // Objects off the grid go to its edge cell: they are still found by the arrow search there. A NaN
    // position lands in the first cell.
    const float fx = std::floor(x / 1024.0f) + static_cast<float>(w / 2);
    const float fz = std::floor(z / 1024.0f) + static_cast<float>(h / 2);
    const int32_t cx = !(fx >= 0.0f) ? 0 : fx >= static_cast<float>(w) ? w - 1 : static_cast<int32_t>(fx);
    const int32_t cz = !(fz >= 0.0f) ? 0 : fz >= static_cast<float>(h) ? h - 1 : static_cast<int32_t>(fz);
    return cz * w + cx;
}

void FreeTrackObjects() {
    delete[] gTrackObjects;
    gTrackObjects = nullptr;
    gNumTrackObjects = 0;
    delete[] gTrackObjectCells;
    gTrackObjectCells = nullptr;
    gNumTrackObjectCells = 0;
}

void FreeRaceTrack() {
    RaceTrack& t = gRaceTrack;
    delete[] t.points;
    delete[] t.sections;
    delete[] t.lights;
    t = RaceTrack{};
    gTrackIsLoop = 0;
    gLoadedTrackFile[0] = 0;
}

bool LoadRaceTrack(const char* scenarioName, int32_t trackNumber) {
    if (!scenarioName) scenarioName = "";
    char base[kTrackPathSize];
    const int used = std::snprintf(base, sizeof base, "Scenarios\\%s\\V%i\\Tracks\\%s_%02d", scenarioName,
                                   gScenarioVariant, scenarioName, trackNumber);
    std::string host;
    // The name comes from the race record and the data set: a path that does not fit or leaves the
    // data folder is refused rather than cut or followed.
    if (used < 0 || used + 4 >= static_cast<int>(sizeof base) || !Platform::SafeGamePath("", base, host)) {
        LogError("world", "track path for \"%s\" track %d refused", scenarioName, trackNumber);
        FreeTrackObjects();
        FreeRaceTrack();
        return false;
    }
    char tob[kTrackPathSize], trk[kTrackPathSize];
    std::snprintf(tob, sizeof tob, "%s.tob", base);
    std::snprintf(trk, sizeof trk, "%s.trk", base);

    FreeTrackObjects();
    if (!GameTypeIn({3, 6, 20})) LoadTrackObjectFile(tob);
    FreeSelectedWaypoints();

    // A mission starts on the waypoint route of that number; when the scenario also has a track line
    // of that number, the line is loaded as well: nothing gives a mission's computer car a route, so
    // without it the car would stand near the world's origin with no line to drive.
    const bool mission = GameTypeIn({20});
    if (mission) {
        FreeRaceTrack();
        const int32_t route = trackNumber - 1;
        if (!(route >= 0 && route < gWaypointRoutes.routeCount && gWaypointRoutes.routes[route].pointCount >= 1))
            return false;
    }
    if (GameTypeIn({3, 4})) {
        FreeRaceTrack();
        if (!SelectWaypointRoute(trackNumber - 1, gRaceInfo.WaypointMode)) {
            LogError("world", "%s: no waypoint route %d for the race", scenarioName, trackNumber - 1);
            return false;
        }
        ResetSavedCheckpoints();
        return FinishLoad();
    }

    gScenarioFlags[0] = strcasecmp(scenarioName, "testcenter") == 0 &&
                        (gScenarioTrackNumber == 1 || gScenarioTrackNumber == 17);
    if (RaceTrackLoaded() && std::strcmp(trk, gLoadedTrackFile) == 0) {
        AnalyseTrackCorners();  // the track objects were read again
        return FinishLoad();
    }

    FreeRaceTrack();
    std::snprintf(gLoadedTrackFile, sizeof gLoadedTrackFile, "%s", trk);
    const TrackLineLoad line = LoadTrackLineFile(trk);
    if (mission && line != TrackLineLoad::Loaded) {
        FreeRaceTrack();
        return true;
    }
    switch (line) {
        case TrackLineLoad::Failed:
            return false;
        case TrackLineLoad::Missing:
            LogInfo("world", "%s: no track line, a short line at the start pose stands in", trk);
            if (!BuildFallbackLine()) {
                LogError("world", "%s: out of memory for the fallback line", trk);
                FreeRaceTrack();
                return false;
            }
            break;
        case TrackLineLoad::Loaded:
            gScenarioStartPose.position = gRaceTrack.points[1].position;
            gScenarioStartPose.orientation = gRaceTrack.points[1].orientation;
            break;
    }
    PlaceGates();
    ComputeTrackPointRadii();
    SmoothTrackFileRadii();
    SmoothTrackLineRadii();
    SmoothTrackLineRadii();
    AnalyseTrackCorners();
    return FinishLoad();
}
