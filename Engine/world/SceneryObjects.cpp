// The scenery object tables. The object values come from the chunk "stdstuff\ObjValues.lua" and the
// view distances from "stdstuff\ObjViewDists.lua" (stored as ".lc" files), each run in a private Lua
// state that has only the math library: every global the chunk assigns lands in one table.
#include "world/SceneryObjects.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/ScriptLua.h"
#include "render/Camera.h"
#include "world/scenario/QuadFile.h"

namespace {

constexpr const char* kObjValuesChunk = "stdstuff\\ObjValues.lua";
constexpr const char* kObjViewDistsChunk = "stdstuff\\ObjViewDists.lua";
constexpr float kScriptToEngine = 10.0f;
constexpr float kSplitFactorMany = 0.5f, kSplitFactorTwo = 0.75f;
// Reads the chunk's bytes; empty when the file is missing or unreadable (or bytecode, which the
// file layer refuses).
std::string ReadChunk(const char* name) {
    FileReader* f = FileReader::OpenCompiledScript(name);
    if (!f) return {};
    std::string text(static_cast<size_t>(f->fileSize), '\0');
    const int32_t got = text.empty() ? 0 : FileReader::Read(text.data(), f, f->fileSize);
    FileReader::Close(f);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Runs the chunk with a fresh table as its globals (also reachable as the global tableName) and
// leaves that table on the stack of the returned state; null when there is no chunk or it does not
// compile. The caller closes the state.
lua_State* RunTableChunk(const char* name, const char* tableName) {
    const std::string chunk = ReadChunk(name);
    if (chunk.empty()) return nullptr;
    // The game's one kind of script state (memory cap, budget, bounded libraries); the chunk itself
    // sees only the math library through its private globals.
    lua_State* L = NewScriptState();
    if (!L) return nullptr;
    if (!LoadScriptChunk(L, chunk.data(), chunk.size(), name)) {
        CloseScriptState(L);
        return nullptr;
    }
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_GLOBALSINDEX, tableName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");
    lua_pushstring(L, "math");
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "math");
    lua_setfenv(L, -2);
    // A failing chunk keeps what it assigned before the error; the call logs why with the name.
    ScriptPCall(L, 0, 0, name);
    lua_pushstring(L, tableName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    return L;
}

// The key of the pair on the stack (key at -2) as text; number keys are copied first so that
// lua_next is not upset by a key turned into a string in place.
std::string PairKey(lua_State* L) {
    const int keyType = lua_type(L, -2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) return {};
    lua_pushvalue(L, -2);
    const char* key = lua_tostring(L, -1);
    std::string out = key ? key : "";
    lua_pop(L, 1);
    return out;
}

float TableNumber(lua_State* L, int index) {
    lua_rawgeti(L, -1, index);
    const float v = lua_isnumber(L, -1) ? ScriptToFloat(L, -1) : 0.0f;
    lua_pop(L, 1);
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

std::string ObjValueKey(const char* name) {
    std::string key(name ? name : "");
    if (key.size() > kObjValueNameLength) key.resize(kObjValueNameLength);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void LoadObjValues() {
    gObjValues.loaded = true;
    lua_State* L = RunTableChunk(kObjValuesChunk, "ObjValues");
    if (!L) return;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            const std::string key = PairKey(L);
            int32_t value = 0;
            if (!key.empty() && ScriptToInteger(L, -1, &value)) {
                if (value >= 1) gObjValues.entries.emplace(ObjValueKey(key.c_str()), std::vector<float>{static_cast<float>(value)});
            }
            lua_pop(L, 1);
        }
    }
    CloseScriptState(L);
}

void LoadObjViewDists() {
    lua_State* L = RunTableChunk(kObjViewDistsChunk, "ObjViewDists");
    if (!L) return;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            const std::string key = PairKey(L);
            if (!key.empty() && lua_istable(L, -1)) {
                float d1 = TableNumber(L, 1) * kScriptToEngine, d2 = TableNumber(L, 2) * kScriptToEngine;
                if (d1 != 0.0f || d2 != 0.0f) {
                    if (d1 == 0.0f) d1 = kViewDistanceUnlimited;
                    if (d2 == 0.0f || d2 > d1) d2 = d1;
                    gObjViewDists.entries.emplace(ObjValueKey(key.c_str()), std::vector<float>{d1, d2});
                }
            }
            lua_pop(L, 1);
        }
    }
    CloseScriptState(L);
}

void ApplyObjViewDists() {
    if (!gObjViewDists.loaded) {
        LoadObjViewDists();
        gObjViewDists.loaded = true;
    }
    const float f = !gRaceInfo.SplitScreen ? 1.0f : gViewCount > 2 ? kSplitFactorMany : kSplitFactorTwo;
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        ObjectType& t = gObjectTypes[i];
        t.viewDist1 = t.viewDist2 = kViewDistanceUnlimited;
        const auto it = gObjViewDists.entries.find(ObjValueKey(t.name));
        if (it == gObjViewDists.entries.end() || it->second.size() < 2) continue;
        t.viewDist1 = it->second[0] * f;
        t.viewDist2 = it->second[1] * f;
    }
}

void FreeObjValues() {
    if (!gObjValues.loaded) return;
    gObjValues.entries.clear();
    gObjValues.loaded = false;
}

void FreeObjViewDists() {
    if (!gObjViewDists.loaded) return;
    gObjViewDists.entries.clear();
    gObjViewDists.loaded = false;
}
