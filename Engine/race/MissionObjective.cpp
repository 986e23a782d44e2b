#include "race/MissionObjective.h"

#include <cstdio>

extern "C" {
#include <lua.h>
}

BaseMissObjective* gCurrentObjective = nullptr;
int32_t gObjectivePoints[8] = {};

void FinishCurrentObjective() {
    BaseMissObjective* o = gCurrentObjective;
    if (!o || !o->counts || (o->state != 0 && o->state != 1)) return;
    o->state = o->TestSuccess() ? 2 : 3;
    if (o->state == 2 && o->type >= 0 && o->type < 8) gObjectivePoints[o->type] += o->points;
}

void CallScriptFunction(lua_State* L, const char* name) {
    if (!L || !name) return;
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    if (lua_pcall(L, 0, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        std::fprintf(stderr, "script event %s: %s\n", name, message ? message : "error");
        lua_pop(L, 1);
    }
}
