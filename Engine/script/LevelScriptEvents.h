// The level script's side of the race events (race/RaceScriptEvents.h), and the events the engine sends the
// level script by name.
#pragma once

struct lua_State;
class AutoStruct;

// The named global with no arguments: "OnLoadingDone" and "InitDialogFunctions" after a load,
// "OnDroneLaunched", "OnDroneReset", "OnWrecked".
void CallScriptFunction(lua_State* L, const char* name);

// Tells the level script when the car drives into, through or out of a trigger box this step (the
// segment from its previous to its current position; the car's hit list carries the held states from
// step to step). Every step for every car.
void TestCarTriggers(AutoStruct* car);
// Forgets every car's trigger hits (a new race).
void ClearScriptCarTriggerHits();
