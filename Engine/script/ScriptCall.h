// The one way the engine calls a script's global event function: looked up without metamethods,
// skipped when the script does not define it, called under the instruction budget with the error
// logged and dropped, and the stack left as it was.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "race/RaceScriptEvents.h"  // ScriptArg

struct lua_State;

// Calls the global function name with the arguments. False when there is no state or the global is
// not a function (nothing was called); true when it was called, whether or not it raised an error.
// The race's events log an error's message alone; the engine's own calls (loading, the drone) ask for
// the traceback too.
bool CallScriptEvent(lua_State* L, const char* name, std::initializer_list<ScriptArg> args = {}, bool traceback = false);
bool CallScriptEvent(lua_State* L, const char* name, const ScriptArg* args, int32_t count, bool traceback = false);
// Pushes Cars[index] of the state (nil when the table or the entry is missing).
void PushScriptCar(lua_State* L, int32_t index);
