// The rules every Lua state of the game follows, in one place so that the level script and the
// short-lived configuration states answer the same questions the same way:
// - only the base (with coroutines), table, string and math libraries; no dofile, loadfile or
//   string.dump, and no chunk that starts with the bytecode signature is ever loaded, whether from a
//   file or through load/loadstring (Lua 5.1 runs bytecode unchecked);
// - an instruction budget and a wall-clock deadline per call from the engine stop a runaway script
//   with a Lua error, and a byte cap on the state's memory stops one that grows without end;
// - the library functions whose work the interpreter cannot count are replaced by bounded ones:
//   unpack and string.rep refuse results beyond their limits, the pattern functions (find, match,
//   gmatch, gsub) count their steps against the budget and refuse patterns nested too deep, xpcall
//   runs its handler under the budget, and newproxy (the only way to a script finalizer, which the
//   interpreter runs with the budget off) is gone;
// - the engine reads script values only through raw accesses or inside a protected call;
// - errors are turned into one log line with a traceback and dropped;
// - numbers cross at 32-bit float width: reads are narrowed with NaN and overflow handled, counts
//   and indices go through one checked integer conversion, and floats are pushed as the shortest
//   decimal that reads back as the same float (49.9f arrives in Lua as 49.9, not 49.900001525879).
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Instructions one call from the engine may run (nested engine calls share the outer budget).
constexpr int32_t kScriptInstructionBudget = 20'000'000;
// The error text a script gets when it runs out of budget.
constexpr const char* kScriptBudgetError = "script ran too long";

// Bytes a state may hold (the level script, the HUD files and the object tables alike).
constexpr size_t kScriptMemoryCap = size_t{64} << 20;
// Wall-clock time one call from the engine may take, whatever it spends its time on.
constexpr int32_t kScriptCallDeadlineMs = 1000;
// The longest string string.rep makes, and the longest pattern the pattern functions take.
constexpr size_t kScriptMaxRepBytes = size_t{16} << 20;
constexpr size_t kScriptMaxPatternBytes = 4096;
// Values unpack may return at once (Lua's own stack limit lies a little above).
constexpr int kScriptMaxUnpack = 7000;
// The error text a script gets when it runs out of memory.
constexpr const char* kScriptMemoryError = "not enough memory";

// A new state with the libraries and rules above; null when out of memory. The memory cap holds
// inside calls made through ScriptPCall and while chunks compile; the engine's own pushes between
// calls are never refused.
lua_State* NewScriptState(size_t memoryCap = kScriptMemoryCap);
// Closes a state made by NewScriptState (also takes a plain luaL_newstate state); null is harmless.
void CloseScriptState(lua_State* L);

// True when the bytes start like a precompiled chunk.
bool IsBytecodeChunk(const char* bytes, size_t size);
// Compiles a source chunk and leaves its function on the stack; a bytecode chunk or a syntax error is
// logged with the chunk name and nothing is pushed.
bool LoadScriptChunk(lua_State* L, const char* bytes, size_t size, const char* chunkName);
// Calls the function below the nargs arguments in protected mode under the instruction budget. On
// success the nresults results are left on the stack; on an error the message (with its traceback when
// asked for) goes to the log under context and the stack loses the function and its arguments. Either
// way nothing else on the stack changes.
bool ScriptPCall(lua_State* L, int nargs, int nresults, const char* context, bool traceback = true);

// Pushes t[key] of the table at tableIndex, metamethods included, inside a protected call under the
// budget; on an error the log names the file and context, nil is pushed and false returned.
bool ScriptGetField(lua_State* L, int tableIndex, const char* key, const char* context);

// Number at the index narrowed to float: NaN and non-numbers give 0, values beyond the float range
// the largest float of their sign.
float ScriptToFloat(lua_State* L, int index);
// The checked integer conversion: true when the value is a finite number (or numeric string) whose
// truncation fits int32; out is left alone otherwise.
bool ScriptToInteger(lua_State* L, int index, int32_t* out);
// Argument forms of the two reads: a missing or wrong argument raises Lua's argument error.
float ScriptCheckFloat(lua_State* L, int arg);
int32_t ScriptCheckInteger(lua_State* L, int arg);
// Double to float with the same rules as ScriptToFloat.
float NarrowToFloat(double value);
// Pushes a float as its shortest decimal form.
void ScriptPushFloat(lua_State* L, float value);
void ScriptPushInteger(lua_State* L, int32_t value);
