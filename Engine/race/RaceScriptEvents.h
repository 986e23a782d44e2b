// What the race rules tell the level script: the global event functions it may define, each sent
// with the cars as their script objects. A script that does not define an event is skipped; errors
// inside an event are logged and dropped, and the race goes on. Nothing is sent without a level script.
// The level script lives above the race: it takes the events through the hooks it sets at program start
// (script/LevelScriptEvents.cpp).
#pragma once

#include <cstdint>

class AutoStruct;

// One argument of an event: a number, a car (the element Cars[index] of the script's global table,
// nil when there is none) or a text.
struct ScriptArg {
    enum Kind : uint8_t { kNumber, kCar, kText };
    Kind kind;
    float number;
    int32_t car;
    const char* text;

    static ScriptArg Number(float value) { return ScriptArg{kNumber, value, -1, nullptr}; }
    static ScriptArg Car(int32_t index) { return ScriptArg{kCar, 0.0f, index, nullptr}; }
    static ScriptArg Text(const char* value) { return ScriptArg{kText, 0.0f, -1, value}; }
};

// The level script's side of the events; unset, nothing is sent.
struct ScriptEventHooks {
    // Calls the level script's global function name with the arguments; false when there is no level
    // script or it does not define the function, true when it was called.
    bool (*callEvent)(const char* name, const ScriptArg* args, int32_t count) = nullptr;
    // Forgets every car's trigger hits.
    void (*clearCarTriggerHits)() = nullptr;
    // Whether the level script's cancel handler waits to run.
    bool (*cancelHandlerPending)() = nullptr;
    // Closes the level script's Lua state and opens an empty one.
    void (*freshState)() = nullptr;
    // Seconds until the script's stunt camera ends its flight, below 0 when none flies.
    float (*stuntCameraTimer)() = nullptr;
};
extern ScriptEventHooks gScriptEventHooks;

// "OnWrecked", without arguments: the player's car is wrecked.
void CallScriptOnWrecked();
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

// Forgets every car's trigger hits (a new race; script/LevelScriptEvents.h tests them).
void ClearCarTriggerHits();
// A new race's script starts from nothing: what a level script left in its globals, timers and triggers
// in an earlier race is gone (the race's load runs the scripts into the new state).
void StartFreshLevelScript();
// Seconds until the level script's camera flight ends; -1 when none flies or there is no level script.
float LevelScriptStuntCameraTimer();
// Whether the level script's cancel handler waits to run (false without a level script).
bool LevelScriptCancelPending();
