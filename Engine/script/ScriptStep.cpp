// The level script's share of the simulation step: the script timers and the cancel handler, with
// the scripted movers and the stunt camera's flight beside them.
#include "script/ScriptStep.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/EngineLibrary.h"
#include "script/LevelScript.h"
#include "core/ScriptLua.h"
#include "core/GameLoop.h"

uint8_t gCameraKeysActive = 0;
int32_t gCameraKeyCount = 0;
float gStuntCameraTimer = -1.0f;

namespace {

// Calls a timer's function once; false when the timer has to stop.
bool CallTimer(lua_State* L, int32_t functionRef, int32_t argCount) {
    const int nargs = PushScriptCallable(L, functionRef, argCount);
    if (nargs < 0 || !ScriptPCall(L, nargs, 1, "timer")) return false;
    const bool again = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return again;
}

}  // namespace

void UpdateScriptTimers() {
    LevelScript& s = gLevelScript;
    // By index, and the entry fetched again after every call: a timer function may add timers, which
    // join this pass and may move the array.
    int32_t runs = 0;
    for (size_t i = 0; i < s.timers.size() && runs < kMaxTimerRunsPerStep; ++i) {
        if (!s.timers[i].active) continue;
        s.timers[i].elapsed += gFrameTime;
        for (int32_t calls = 0; s.timers[i].active && s.timers[i].elapsed >= s.timers[i].period; ++calls, ++runs) {
            const ScriptTimer t = s.timers[i];
            if (!s.L) {
                s.timers[i].active = 0;
                break;
            }
            if (calls == kMaxTimerCallsPerStep || runs >= kMaxTimerRunsPerStep) {
                // The backlog of a period far below the step is dropped, not run.
                s.timers[i].elapsed = 0.0f;
                break;
            }
            const bool again = CallTimer(s.L, t.functionRef, t.argCount);
            ScriptTimer& after = s.timers[i];
            if (!again || after.period <= 0.0f) after.active = 0;
            if (after.active) after.elapsed -= after.period;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < s.timers.size(); ++i) {
        if (s.timers[i].active) {
            s.timers[kept++] = s.timers[i];
        } else if (s.L && s.timers[i].functionRef >= 0) {
            luaL_unref(s.L, LUA_REGISTRYINDEX, s.timers[i].functionRef);
        }
    }
    s.timers.resize(kept);
}

bool RunCancelHandler() {
    LevelScript& s = gLevelScript;
    if (!s.cancelHandlerPending) return false;
    s.cancelHandlerPending = 0;
    s.cancelElapsed = 0.0f;
    // Taken out first: the handler may install the next one.
    const int32_t ref = s.cancelRef;
    s.cancelRef = -1;
    if (s.L && ref >= 0) {
        lua_State* L = s.L;
        const int nargs = PushScriptCallable(L, ref, s.cancelArgCount);
        if (nargs >= 0 && ScriptPCall(L, nargs, 1, "cancel handler")) lua_pop(L, 1);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
    return true;
}

