// The one way the engine calls a script's global event function: looked up without metamethods,
// skipped when the script does not define it, called under the instruction budget with the error
// logged and dropped, and the stack left as it was.
#pragma once

#include <cstdint>
#include <initializer_list>

struct lua_State;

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

// Calls the global function name with the arguments. False when there is no state or the global is
// not a function (nothing was called); true when it was called, whether or not it raised an error.
bool CallScriptEvent(lua_State* L, const char* name, std::initializer_list<ScriptArg> args = {});
// Pushes Cars[index] of the state (nil when the table or the entry is missing).
void PushScriptCar(lua_State* L, int32_t index);
