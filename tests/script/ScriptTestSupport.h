// Shared by the scripting tests: running Lua text in a state and a fresh level script.
#pragma once

#include <string>

extern "C" {
#include <lua.h>
}

#include "script/LevelScript.h"
#include "core/ScriptLua.h"

namespace scripttest {

// Compiles and runs the text; false when it does not compile or raises an error.
inline bool RunLua(lua_State* L, const std::string& code) {
    return LoadScriptChunk(L, code.data(), code.size(), "=test") && ScriptPCall(L, 0, 0, "test");
}

// The value of a global expression as a number (NaN when it is not one).
inline double Number(lua_State* L, const std::string& expression) {
    const std::string code = "return " + expression;
    if (!LoadScriptChunk(L, code.data(), code.size(), "=test") || !ScriptPCall(L, 0, 1, "test")) return 0.0 / 0.0;
    const double v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0 / 0.0;
    lua_pop(L, 1);
    return v;
}

inline std::string Text(lua_State* L, const std::string& expression) {
    const std::string code = "return tostring(" + expression + ")";
    if (!LoadScriptChunk(L, code.data(), code.size(), "=test") || !ScriptPCall(L, 0, 1, "test")) return "<error>";
    std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return v;
}

// The error message of the code, empty when it runs. The message is caught inside Lua, so the
// engine's handler does not log it.
inline std::string ErrorOf(lua_State* L, const std::string& code) {
    const std::string wrapped = "local ok, e = pcall(function() " + code + " end) return ok and '' or tostring(e)";
    return Text(L, "(function() " + wrapped + " end)()");
}

// A level script with an empty state and an 8 x 8 grid (+-4096 script units).
inline void FreshLevelScript() {
    gLevelScript.Clear(false);
    gLevelScript.gridWidth = 8;
    gLevelScript.gridHeight = 8;
    gLevelScript.Reserve(0, 0);
}

}  // namespace scripttest
