// The "Engine" library of the level script: messages, random numbers, scenery objects and trigger
// files, scenery groups and markers, timers, frame capture, data-set cells and the cancel handler.
// Timers and the cancel handler live in gLevelScript and run from the simulation step.
#pragma once

#include <cstdint>

struct lua_State;

// Registers the library into the state (the level script does so when it creates its state).
void OpenEngineLibrary(lua_State* L);

// A timer over a registry reference (the function, or an argument table); the timer id, or -1 when
// the reference is none or the timers are full.
int32_t AddScriptTimer(int32_t functionRef, int32_t argCount, float period);
// Marks the timer for removal; false when no timer has the id.
bool RemoveScriptTimer(int32_t id);
// Pushes a timer's or handler's function with its arguments; returns the argument count, or -1 (with
// nothing pushed) when the reference no longer holds a function.
int PushScriptCallable(lua_State* L, int32_t functionRef, int32_t argCount);

constexpr int32_t kScriptTextMax = 255;  // characters kept of a banner or state text
constexpr int32_t kScriptGroupCount = 256;
constexpr int32_t kScriptTextBoxId = 1231611;  // every script text box of the front end
