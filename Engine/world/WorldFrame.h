// The scenario world's per-frame work and drawing as the race frame calls it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"
#include "world/ModelDraw.h"

struct TrackPosition;
struct ModelNode;

extern float gEnvMapPhase;  // radians, 0 .. 2 pi

void UpdatePathScenery();
void UpdateAnimatedMaterials();
// Advances the environment-map phase; runs every race frame, also while frozen.
void UpdateEnvCubeMap();

// Draws the scenario for gCurrentCamera in the pass its flags name (race view, mirror, reflection,
// map view or shadow cascade). With lights the start gates blink, the lamps queue their glows and
// models pass their glows on. viewDistance (may be null) receives the view radius in units.
void DrawWorld(bool withLights, float* viewDistance);
// The race's passes that DrawWorld runs in its order: the grass after the sky; the debris shards after
// the .trx objects (not in the map view); in the main view after the skid marks the cars' ground
// shadows, the near traffic's, the trailers' and the driving line. The drawing of a race sets them at
// program start (scene/Grass.cpp); unset, the pass is left out.
struct WorldScenePasses {
    void (*grass)() = nullptr;
    void (*debris)() = nullptr;
    void (*carShadows)() = nullptr;
    void (*nearTraffic)() = nullptr;
    void (*trailerShadows)() = nullptr;
    void (*drivingLine)() = nullptr;
    void (*jumpZoneMarker)() = nullptr;  // game type 17: the marker over the jump zone
};
extern WorldScenePasses gWorldScenePasses;
// What the world drawing asks of the race for its markers. The race's drawing sets them at program
// start (scene/WaypointMarkers.cpp); unset, no location marker and no arrow over the next waypoint.
struct LocationMarker {
    int32_t route;     // the waypoint route whose first point is the place
    int32_t type;      // 0 location, 1 change point, 2 collectable
    float opacity;     // shown while above 0
    bool highlighted;  // an open case starts here, or it is the chosen place
};
struct WorldMarkerHooks {
    // Entry i of the career's start-location list; false past its end.
    bool (*location)(int32_t i, LocationMarker& out) = nullptr;
    // Game type 5: the waypoint after the car's current one; -1 before the start and once it finished.
    int32_t (*nextWaypoint)(int32_t car) = nullptr;
};
extern WorldMarkerHooks gWorldMarkerHooks;
// The racing-line arrows of game type 2 are shown (the player's racing-line aid; set by the race start).
extern uint8_t gOptionFlag508;
constexpr int32_t kRacingLineArrowPoints = 48;
// Places the racing-line arrows at the 48 track points after carPoint (wrapping on a loop, stopping at
// the end of an open track); returns how many were written to out.
int32_t RacingLineArrowPoints(int32_t carPoint, Vec3* positions, Mat3* rotations);

// When set, DrawWorld appends the name of each step it runs (tests compare the pass order).
extern std::vector<const char*>* gWorldDrawTrace;

// Updates the record with the nearest point of the race track line to (x, y, z).
void FindTrackPosition(TrackPosition& record, float x, float y, float z);

// Marker models are drawn between BeginModelPass and EndModelPass with DrawModelAt; GetModelNode
// reads a loaded model's node (all in ModelDraw.h).
