#include "shell/LoadingThreads.h"

#include <cstdio>

extern "C" {
#include <lua.h>
}

#include "cars/AutoStruct.h"
#include "render/Renderer.h"
#include "script/LevelScript.h"

std::atomic<uint8_t> gLoadingBusy{0};
std::atomic<uint8_t> gLoadingFailed{0};
std::atomic<uint8_t> gRaceUnloaded{1};

int32_t gCheckpointModels[7] = {-1, -1, -1, -1, -1, -1, -1};
int32_t gWaypointModels[7] = {-1, -1, -1, -1, -1, -1, -1};
int32_t gStdModels[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t gCollectableModels[4] = {-1, -1, -1, -1};
int32_t gStartLightModels[4] = {-1, -1, -1, -1};
int32_t gTargetMarkerModel = -1;
uint8_t gEnvMapActive = 0;

bool LoadingThreadOpen() { return false; }
void CloseLoadingThread() {}
void StartLoadingThread(bool) {}

void WaitAndUnloadRace(bool) {
    gRaceReady.store(0, std::memory_order_release);
    gRaceUnloaded.store(1, std::memory_order_release);
}

void FireDroneActionEvent(AutoStruct* car) {
    lua_State* L = gLevelScript.L;
    if (!L || !car) return;
    lua_getfield(L, LUA_GLOBALSINDEX, "OnDroneAction");
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "Cars");
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnumber(L, static_cast<lua_Number>(car->carIndex));
        lua_gettable(L, -2);
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        std::fprintf(stderr, "script event OnDroneAction: %s\n", message ? message : "error");
        lua_pop(L, 1);
    }
}
