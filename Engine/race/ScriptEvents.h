// What the race rules tell the level script: the global event functions it may define, each sent
// with the cars as their script objects. A script that does not define an event is skipped; errors
// inside an event are logged and dropped, and the race goes on. Nothing is sent without a level script.
#pragma once

#include <cstdint>

struct lua_State;
class AutoStruct;

// The named global with no arguments: "OnLoadingDone" and "InitDialogFunctions" after a load,
// "OnDroneLaunched", "OnDroneReset", "OnWrecked".
void CallScriptFunction(lua_State* L, const char* name);
// "OnFailure"(reason); false when there is no level script or it has no "OnFailure" (the mission
// goals then put the player out at once), true otherwise, also when the call failed.
bool CallScriptOnFailure(const char* reason);
void CallScriptOnStateChanged(int32_t state, int32_t reason);
void CallScriptOnRaceFinished(const AutoStruct* car);
void CallScriptOnLapDone(const AutoStruct* car, int32_t lap);
void CallScriptOnWaypointDone(const AutoStruct* car, int32_t waypoint);
void CallScriptOnLocation(const AutoStruct* car, int32_t id);
void CallScriptOnChangePoint(const AutoStruct* car, int32_t id);
void CallScriptOnCollectable(const AutoStruct* car, int32_t number, int32_t collected);
void CallScriptOnHitCountCollision(const AutoStruct* car, const AutoStruct* other, int32_t count);

// Tells the level script when the car drives into, through or out of a trigger box this step (the
// segment from its previous to its current position; the car's hit list carries the held states from
// step to step). Every step for every car.
void TestCarTriggers(AutoStruct* car);
// Forgets every car's trigger hits (a new race).
void ClearCarTriggerHits();
