// The script view of the race objects (RegisterScenarioObjects in script/LevelScript.h makes the globals).
#pragma once

#include <cstdint>

struct LuaMemberRow;

extern LuaMemberRow gRaceInfoMembers[];
extern LuaMemberRow gCarMembers[];
extern LuaMemberRow gTrainMembers[];
extern LuaMemberRow gHeliMembers[];
