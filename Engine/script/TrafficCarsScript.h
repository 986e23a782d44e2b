// The script view of the road traffic: the global table TrafficCars, one "TrafficCar" object per
// traffic car of the race (key 0 the first), with the methods Index and Explode([delay]).
#pragma once

struct LuaMemberRow;
struct lua_State;

extern LuaMemberRow gTrafficCarMembers[];

// Builds TrafficCars in the level's Lua state (empty while the race has no traffic).
void RegisterTrafficCarTable(lua_State* L);
