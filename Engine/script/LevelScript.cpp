#include "script/LevelScript.h"

#include <cstdlib>

#include "core/FileLayer.h"
#include "script/NamedObject.h"
#include "script/NamedObject.h"

extern "C" {
#include <lua.h>
}

void LevelScript::Init() {
    L = nullptr;
    for (void*& b : buffers) b = nullptr;
    cancelHandlerPending = 0;
    cancelDelay = cancelElapsed = 0;
}

void LevelScript::Clear(bool keepScriptState) {
    cancelHandlerPending = 0;
    cancelDelay = cancelElapsed = 0;
    if (!keepScriptState && L) {
        lua_close(L);
        L = nullptr;
    }
}

void LevelScript::Shutdown() {
    if (L) lua_close(L);
    L = nullptr;
    for (void*& b : buffers) {
        std::free(b);
        b = nullptr;
    }
}

Vec3* TriggerObstacle::GetPosition(Vec3* out) {
    *out = trigger ? trigger->centre : Vec3{0, 0, 0};
    return out;
}

Vec3* TriggerObstacle::GetVelocity(Vec3* out) {
    *out = {0, 0, 0};
    return out;
}

ObstacleBox* TriggerObstacle::GetBounds(ObstacleBox* out) {
    out->a = out->b = trigger ? trigger->centre : Vec3{0, 0, 0};
    return out;
}

void RegisterScenarioObjects() {}

// The triggers and the level's chunk are not read yet: the file only has to be there, and a level
// without one simply has no triggers.
bool LoadTriggerFile(const char* path) { return GameFileReadable(path); }

void NamedObj::Init(int32_t index) {
    if (index < 0 || index >= gNumNamedObjects || !gNamedObjects) return;
    NamedObj& o = gNamedObjects[index];
    o.position = o.initialPosition;
    for (int i = 0; i < 4; ++i) o.orientation[i] = o.initialOrientation[i];
    ClearScenarioRecordTail(&o);
}
