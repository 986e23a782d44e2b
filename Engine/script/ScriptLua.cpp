/*
 * Builds Lua states with a reduced library and runs their code under an instruction budget.
 * NewScriptState hands a ScriptStateInfo to Lua as the allocator's user data, and the count hook
 * and ScriptPCall find it again there. LoadScriptChunk leaves a compiled function on the stack,
 * which ScriptPCall then runs, refilling the budget on the outermost call and logging errors. The
 * helpers at the end convert between Lua numbers and the engine's float and int32_t.
 */
#include "script/ScriptLua.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/Log.h"

namespace {

constexpr int kHookStep = 1000;  // instructions between two budget checks
constexpr char kBytecodeSignature[] = "\x1bLua";

// Kept as the allocator's user data, so every coroutine of the state finds it.
struct ScriptStateInfo {
    // Instructions left for the current outermost call; BudgetHook counts it down.
    int64_t remaining = kScriptInstructionBudget;
    // Number of ScriptPCall calls now nested; the budget is refilled only when it is 0.
    int32_t callDepth = 0;
};

// Lua frees a block by asking for size 0 and expects null back; realloc with a null block serves
// new allocations.
void* ScriptAlloc(void*, void* block, size_t, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

ScriptStateInfo* InfoOf(lua_State* L) {
    void* ud = nullptr;
    const lua_Alloc alloc = lua_getallocf(L, &ud);
    // The user data is cast only when the allocator is ours, so a state made elsewhere yields null
    // and runs without a budget.
    return alloc == ScriptAlloc ? static_cast<ScriptStateInfo*>(ud) : nullptr;
}

void BudgetHook(lua_State* L, lua_Debug*) {
    ScriptStateInfo* info = InfoOf(L);
    if (!info) return;
    // The hook count is the number of instructions since the last check, so a thread at the normal
    // pace is charged 1000 and one at the failing pace 1.
    const int step = lua_gethookcount(L);
    info->remaining -= step;
    if (info->remaining < 0) {
        // From now on every instruction of this thread fails: a script that catches the error with
        // pcall gets it again at its next instruction, so each level of pcall can catch it only once
        // and the error reaches the engine.
        if (step != 1) lua_sethook(L, BudgetHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "%s", kScriptBudgetError);
    }
    // A coroutine left at the failing pace by an earlier call goes back to the normal one.
    if (step != kHookStep) lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
}

// Reached when an error is raised outside any protected call, where Lua has nowhere to return to.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    LogError("script", "unprotected Lua error: %s", message ? message : "?");
    std::abort();
}

// loadstring(s [, name]) that refuses bytecode; the result convention of the original (nil and a
// message on failure) is kept.
int SafeLoadString(lua_State* L) {
    size_t size = 0;
    const char* s = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, s);
    if (IsBytecodeChunk(s, size)) {
        lua_pushnil(L);
        lua_pushstring(L, "precompiled chunks are not loaded");
        return 2;
    }
    if (luaL_loadbuffer(L, s, size, name) == 0) return 1;
    lua_pushnil(L);
    // Slides nil under the compiler's message, giving the pair nil, message.
    lua_insert(L, -2);
    return 2;
}

// load(func [, name]): the pieces are gathered first, so the signature test sees the chunk's start.
int SafeLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        // Fetched by absolute index, since the buffer may keep pieces of its own on the stack
        // between rounds.
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    lua_pushcfunction(L, SafeLoadString);
    // Puts the function under the joined chunk, so chunk and name become its two arguments.
    lua_insert(L, -2);
    lua_pushstring(L, name);
    lua_call(L, 2, 2);
    return 2;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

void AppendTraceback(lua_State* L, std::string& out) {
    lua_Debug ar;
    out += "\nstack traceback:";
    // Level 0 is the handler itself.
    for (int level = 1; level < 24 && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Snl", &ar)) break;
        char line[320];
        if (ar.currentline > 0)
            std::snprintf(line, sizeof line, "\n\t%s:%d: in %s", ar.short_src, ar.currentline,
                          ar.name ? ar.name : (*ar.what == 'm' ? "main chunk" : "function"));
        else
            std::snprintf(line, sizeof line, "\n\t%s: in %s", ar.short_src, ar.name ? ar.name : "function");
        out += line;
    }
}

// Runs at the point of the error, before the stack unwinds, so the failing calls can still be
// listed.
int TracebackHandler(lua_State* L) {
    std::string text;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        text = lua_tostring(L, 1);
    else
        text = "(error object is not a string)";
    AppendTraceback(L, text);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

lua_State* NewScriptState() {
    ScriptStateInfo* info = new (std::nothrow) ScriptStateInfo;
    if (!info) return nullptr;
    lua_State* L = lua_newstate(ScriptAlloc, info);
    if (!L) {
        delete info;
        return nullptr;
    }
    // Set before the libraries open, because OpenLibrary uses unprotected calls.
    lua_atpanic(L, Panic);
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, SafeLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, SafeLoadString);
    lua_setglobal(L, "loadstring");
    // Without string.dump a script cannot produce bytecode from its own functions.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
    return L;
}

void CloseScriptState(lua_State* L) {
    if (!L) return;
    // Read while the state is still open, and freed after lua_close.
    ScriptStateInfo* info = InfoOf(L);
    lua_close(L);
    delete info;
}

bool IsBytecodeChunk(const char* bytes, size_t size) {
    // Lua 5.1 treats any chunk whose first byte is ESC as binary, whatever follows.
    (void)kBytecodeSignature;
    return size > 0 && bytes && bytes[0] == kBytecodeSignature[0];
}

// On success the compiled function stays on the stack for the caller to run; on failure the stack
// is as before. Null bytes compile as an empty chunk.
bool LoadScriptChunk(lua_State* L, const char* bytes, size_t size, const char* chunkName) {
    if (!L) return false;
    if (IsBytecodeChunk(bytes, size)) {
        LogWarning("script", "%s: precompiled chunk refused", chunkName ? chunkName : "?");
        return false;
    }
    if (luaL_loadbuffer(L, bytes ? bytes : "", bytes ? size : 0, chunkName ? chunkName : "?") != 0) {
        const char* message = lua_tostring(L, -1);
        LogWarning("script", "%s", message ? message : "chunk does not compile");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool ScriptPCall(lua_State* L, int nargs, int nresults, const char* context) {
    ScriptStateInfo* info = InfoOf(L);
    // A nested call shares what is left of the outer budget, so a script cannot gain instructions
    // by calling back through the engine.
    if (info && info->callDepth == 0) {
        info->remaining = kScriptInstructionBudget;
        lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
    }
    // The handler goes under the function and its arguments. With 5 values on the stack and 2
    // arguments, the function is at 3; the handler takes 3 and the function moves to 4.
    const int functionIndex = lua_gettop(L) - nargs;
    lua_pushcfunction(L, TracebackHandler);
    lua_insert(L, functionIndex);
    if (info) ++info->callDepth;
    const int status = lua_pcall(L, nargs, nresults, functionIndex);
    if (info) --info->callDepth;
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        LogWarning("script", "%s: %s", context ? context : "script", message ? message : "error");
        // After an error no results are on the stack, so a caller may pop results only when this
        // returns true.
        lua_pop(L, 1);
    }
    lua_remove(L, functionIndex);
    return status == 0;
}

// NaN becomes 0 and values beyond the float range stop at its ends, so 1e39 gives the largest
// float.
float NarrowToFloat(double value) {
    if (std::isnan(value)) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

float ScriptToFloat(lua_State* L, int index) { return NarrowToFloat(lua_tonumber(L, index)); }

bool ScriptToInteger(lua_State* L, int index, int32_t* out) {
    if (!lua_isnumber(L, index)) return false;
    // Truncating before the range test lets 2147483647.9 through as 2147483647. On failure out is
    // not written.
    const double v = std::trunc(lua_tonumber(L, index));
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

float ScriptCheckFloat(lua_State* L, int arg) { return NarrowToFloat(luaL_checknumber(L, arg)); }

int32_t ScriptCheckInteger(lua_State* L, int arg) {
    // Raises the error for a non-number first, which leaves the range as the one reason for the
    // next test to fail.
    luaL_checknumber(L, arg);
    int32_t value = 0;
    if (!ScriptToInteger(L, arg, &value)) luaL_argerror(L, arg, "integer out of range");
    return value;
}

// Goes through the shortest decimal text of the float, so 0.1f reaches the script as 0.1 and not
// as 0.10000000149.
void ScriptPushFloat(lua_State* L, float value) {
    if (!std::isfinite(value)) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return;
    }
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr = 0;
    lua_pushnumber(L, std::strtod(text, nullptr));
}

void ScriptPushInteger(lua_State* L, int32_t value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
