#include "script/LevelScript.h"

#include <cstdlib>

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

bool LoadTriggerFile(const char*) { return true; }
