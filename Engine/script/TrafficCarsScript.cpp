/*
 * Hands each traffic car to the level scripts as a Lua object and routes the object's methods back
 * to the TrafficCar it wraps, so a script can read a car's index or blow it up.
 */
#include "script/TrafficCarsScript.h"

#include <lauxlib.h>
#include <lua.h>

#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "core/ScriptLua.h"
#include "script/LuaObject.h"

namespace {

TrafficCar* MethodTrafficCar(lua_State* L) { return static_cast<TrafficCar*>(CheckLuaObject(L, 1, gTrafficCarMembers)); }

int TrafficCarIndex(lua_State* L) {
    ScriptPushInteger(L, MethodTrafficCar(L)->ownIndex);
    return 1;
}

// Explode([delay]): the explosion countdown starts at the delay in seconds (0 when absent).
int TrafficCarExplode(lua_State* L) {
    TrafficCar* car = MethodTrafficCar(L);
    // The type test accepts a real Lua number only, so a numeric string such as "2" counts as
    // absent and gives 0.
    const float delay = lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TNUMBER ? ScriptToFloat(L, 2) : 0.0f;
    StartTrafficExplosion(*car, delay);
    return 0;
}

}  // namespace

LuaMemberRow gTrafficCarMembers[] = {
    {"TrafficCar", static_cast<int32_t>(sizeof(TrafficCar)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Index", 0, kLuaMethod, TrafficCarIndex, nullptr, 0, 0},
    {"Explode", 0, kLuaMethod, TrafficCarExplode, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

void RegisterTrafficCarTable(lua_State* L) {
    lua_pushstring(L, "TrafficCars");
    lua_newtable(L);
    // lua_rawseti pops the pushed object, which leaves the table on top again for the next car and
    // for the final lua_rawset.
    for (int32_t i = 0; gTrafficCars && i < gNumTrafficCars; ++i)
        if (PushLuaObject(gTrafficCarMembers, L, &gTrafficCars[i])) lua_rawseti(L, -2, i);
    lua_rawset(L, LUA_GLOBALSINDEX);
}
