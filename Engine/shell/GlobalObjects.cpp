// The game's long-lived objects: fixed arrays and single objects that exist for the whole process.
// They are defined here, in one unit, so that they are built in this order before the program's
// entry runs and torn down in the reverse order after it returns; each array is built from its
// first element to its last and destroyed from its last to its first. Nothing here allocates
// during a race: loaders fill these objects and unloaders empty them.
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "hud/HudSounds.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/OverlayFonts.h"
#include "script/LevelScript.h"
#include "core/CellGrid.h"
#include "core/Random.h"
#include "world/SceneryObjects.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {
// Runs its work once, when it is built or destroyed: the exit function of the object before it.
struct AtBuild {
    explicit AtBuild(void (*f)()) { f(); }
};
struct AtExit {
    explicit AtExit(void (*f)()) : f_(f) {}
    ~AtExit() { f_(); }
    void (*f_)();
};
}  // namespace

AutoStruct gCars[kMaxCars];
// gGammaTable (core/Random.cpp) is zero until here, where it is filled in its place of the order.
static AtBuild gGammaTableFill(InitGammaTable);
Haenger gTrailers[kMaxTrailers];
CameraRecord gCameraRecords[kCameraRecordCount];
static AtExit gCameraRecordsExit([] {
    for (int32_t i = kCameraRecordCount - 1; i >= 0; --i) gCameraRecords[i].ReleaseObjects();
});
SinglePylon gPylons[kMaxPylons];
// gCellGrid (core/CellGrid.cpp) holds no buffers until a race loads; its buffers are freed here.
static AtExit gCellGridExit(FreeCellGrid);
// The debug drawing's sphere mesh (physics/PhysicsWorld.cpp) is built here and freed at exit.
static AtBuild gDebugSphereBuild(BuildDebugSphere);
static AtExit gDebugSphereExit(FreeDebugSphere);
ObjValueTable gObjValues;
RoadNetEng gRoadNet;
ObjViewDistTable gObjViewDists;
AniXBody gAniXBodies[kMaxAniXBodies];
TrainBody gTrains[kMaxTrains];
LevelScript gLevelScript;
static AtBuild gLevelScriptInit([] { gLevelScript.Init(); });
static AtExit gLevelScriptExit([] { gLevelScript.Shutdown(); });
TriggerObstacle gTriggerObstacles[kMaxTriggerObstacles];
MarkerTrigger gMarkerTriggers[kMaxMarkerTriggers] = {};
VecFont gFonts[kOverlayFontCount];
WaypointRouteTable gWaypointRoutes;
// The HUD sound list (hud/HudSounds.cpp) is made here, so that it outlives the exit function after it,
// which frees its nodes.
static AtBuild gHudSoundsBuild(ClearHudSoundList);
static AtExit gHudSoundsExit(ClearHudSoundList);
