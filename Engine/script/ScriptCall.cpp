/*
 * Looks up a global function in a script state, pushes the given arguments and runs it through
 * ScriptPCall.
 */
#include "script/ScriptCall.h"

extern "C" {
#include <lua.h>
}

#include "core/ScriptLua.h"

void PushScriptCar(lua_State* L, int32_t index) {
    lua_pushstring(L, "Cars");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, index);
    // Drops the Cars table from under the entry, so exactly one value is left on either path.
    lua_remove(L, -2);
}

bool CallScriptEvent(lua_State* L, const char* name, std::initializer_list<ScriptArg> args, bool traceback) {
    return CallScriptEvent(L, name, args.begin(), static_cast<int32_t>(args.size()), traceback);
}

bool CallScriptEvent(lua_State* L, const char* name, const ScriptArg* args, int32_t count, bool traceback) {
    if (!L || !name) return false;
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return false;
    }
    // A null array counts as no arguments, whatever count says.
    if (!args || count < 0) count = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ScriptArg& a = args[i];
        // Each kind pushes one value, because count goes to ScriptPCall as the number of arguments
        // on the stack.
        switch (a.kind) {
            case ScriptArg::kNumber: ScriptPushFloat(L, a.number); break;
            case ScriptArg::kCar: PushScriptCar(L, a.car); break;
            case ScriptArg::kText: lua_pushstring(L, a.text ? a.text : ""); break;
        }
    }
    ScriptPCall(L, static_cast<int>(count), 0, name, traceback);
    return true;
}
