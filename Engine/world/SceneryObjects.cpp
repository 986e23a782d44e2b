// The scenery object tables. The object values come from the chunk "stdstuff\ObjValues.lua" (stored
// as "ObjValues.lc"), run in a private Lua state that has only the math library: every global it
// assigns lands in one table. The view distances are not read yet: that table is marked loaded but
// stays empty, so every object type keeps the "no entry" view distances.
#include "world/SceneryObjects.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/FileLayer.h"


// STAND-IN: the view-distance tables read from their scripts; until then they stay empty.
void ApplyObjViewDists() {
    if (!gObjViewDists.loaded) gObjViewDists.loaded = true;
}

namespace {

constexpr const char* kObjValuesChunk = "stdstuff\\ObjValues.lua";
// A chunk that runs longer than this is stopped instead of freezing the start-up.
constexpr int kInstructionLimit = 10000000;

void StopRunaway(lua_State* L, lua_Debug*) { luaL_error(L, "too many instructions"); }

int Panic(lua_State* L) {
    LogError("world", "%s: Lua panic: %s", kObjValuesChunk, lua_tostring(L, -1));
    return 0;
}

// Reads the chunk's bytes; empty when the file is missing or unreadable.
std::string ReadChunk() {
    FileReader* f = FileReader::OpenCompiledScript(kObjValuesChunk);
    if (!f) return {};
    std::string text(static_cast<size_t>(f->fileSize), '\0');
    const int32_t got = text.empty() ? 0 : FileReader::Read(text.data(), f, f->fileSize);
    FileReader::Close(f);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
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
    const std::string chunk = ReadChunk();
    if (chunk.empty()) return;
    lua_State* L = luaL_newstate();
    if (!L) return;
    lua_atpanic(L, Panic);
    lua_sethook(L, StopRunaway, LUA_MASKCOUNT, kInstructionLimit);
    lua_pushcfunction(L, luaopen_math);
    lua_pushstring(L, LUA_MATHLIBNAME);
    lua_call(L, 1, 0);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), kObjValuesChunk) != 0) {
        LogError("world", "%s: %s", kObjValuesChunk, lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_GLOBALSINDEX, "ObjValues");
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");
    lua_getfield(L, LUA_GLOBALSINDEX, "math");
    lua_setfield(L, -2, "math");
    lua_setfenv(L, -2);
    if (lua_pcall(L, 0, 0, 0) != 0) {
        LogError("world", "%s: %s", kObjValuesChunk, lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "ObjValues");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // Keys as text (lua_tostring would turn a number key into a string in place and upset
            // lua_next, so numbers are copied first).
            const int keyType = lua_type(L, -2);
            if ((keyType == LUA_TSTRING || keyType == LUA_TNUMBER) && lua_isnumber(L, -1)) {
                lua_pushvalue(L, -2);
                const char* key = lua_tostring(L, -1);
                const lua_Integer value = lua_tointeger(L, -2);
                if (key && value >= 1) gObjValues.entries.emplace(ObjValueKey(key), std::vector<float>{static_cast<float>(value)});
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    lua_close(L);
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
