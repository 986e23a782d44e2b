// The level script's cost per simulation step on the demo content, and the LuaObject binding's cost
// per field read and per method call.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

extern "C" {
#include <lua.h>
}

#include "BenchSupport.h"
#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "script/LevelScript.h"
#include "script/LuaObject.h"
#include "core/ScriptLua.h"
#include "script/ScriptStep.h"
#include "shell/FrameDriver.h"

namespace {

bool EnterDemoFolder() {
    return benchsupport::EnterDemoFolder();
}

// Sixteen cars drive laps through the demo's gate boxes; each step tests their segments, sends the
// events, runs the timers and one garbage-collection step, as the simulation step does.
void BM_ScriptStepDemoTown(benchmark::State& state) {
    LogSetStderrLevel(LogLevel::Off);
    if (!EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    gLevelScript.Clear(false);
    if (!LoadTriggerFile("Scenarios\\DemoTown\\V1\\DemoTown.trg")) {
        state.SkipWithError("demo trigger file did not load");
        return;
    }
    constexpr int kCars = 16;
    // Both arrays live across steps: each car's list and count from one step go back into the next
    // search. The 8 here is the same limit that is passed to the search below.
    TriggerState states[kCars][8] = {};
    int32_t counts[kCars] = {};
    float z[kCars];
    // Spreads the cars 60 units apart, car 0 at -500 and car 15 at 400, so they reach a given z on
    // different steps.
    for (int c = 0; c < kCars; ++c) z[c] = -500.0f + 60.0f * c;
    gFrameTime = 1.0f / 60.0f;
    for (auto _ : state) {
        for (int c = 0; c < kCars; ++c) {
            // A car moves 8 units a step until it is beyond 500, then returns to -500. Car 0
            // reaches 508 after 126 steps and jumps back on the 127th, so that one segment runs
            // backwards over the whole line.
            const float next = z[c] > 500.0f ? -500.0f : z[c] + 8.0f;
            const Vec3 from{static_cast<float>(c), 0, z[c]}, to{static_cast<float>(c), 0, next};
            // The count must be stored before the events are fired, because the next call takes
            // the same list and its new length.
            counts[c] = gLevelScript.FindTriggersOnSegment(from, to, kTriggerPlayerCars, states[c], counts[c], 8);
            gLevelScript.FireTriggerEvents(states[c], counts[c], "Cars", c, Vec3{0, 0, 1});
            z[c] = next;
        }
        UpdateScriptTimers();
        lua_gc(gLevelScript.L, LUA_GCSTEP, 0);
    }
    gLevelScript.Clear(false);
}
BENCHMARK(BM_ScriptStepDemoTown);

struct BenchRecord {
    float speed;
    int32_t hits;
};

// Declared ahead because the table and the method need each other: the table holds its address,
// and its body passes the table to the object check.
int BenchAddHits(lua_State* L);
// The header row comes first with the record's size, and a row with a null name ends the table.
// Field rows take their place from offsetof, so they follow changes to the struct's layout.
LuaMemberRow gBenchMembers[] = {
    {"Bench", sizeof(BenchRecord), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Speed", offsetof(BenchRecord, speed), kLuaFloat, nullptr, nullptr, 0, 1},
    {"Hits", offsetof(BenchRecord, hits), kLuaInt32, nullptr, nullptr, 0, 1},
    {"AddHits", 0, kLuaMethod, BenchAddHits, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};
int BenchAddHits(lua_State* L) {
    static_cast<BenchRecord*>(CheckLuaObject(L, 1, gBenchMembers))->hits += ScriptCheckInteger(L, 2);
    return 0;
}

// Runs a loop of 1000 operations on the object r; items are single operations.
void RunObjectLoop(benchmark::State& state, const char* body) {
    LogSetStderrLevel(LogLevel::Off);
    lua_State* L = NewScriptState();
    RegisterLuaObjectMetatable(L);
    BenchRecord record{49.9f, 0};
    PushLuaObject(gBenchMembers, L, &record);
    lua_setglobal(L, "r");
    // The chunk returns the loop as a function, so compiling happens once, outside the timing. The
    // body is pasted inside the loop and may add to the local s, which becomes the result.
    const std::string code = std::string("return function() local s = 0 for i = 1, 1000 do ") + body + " end return s end";
    // The call runs the chunk itself and leaves its one result, the loop function, on top of the
    // stack.
    if (!LoadScriptChunk(L, code.data(), code.size(), "=bench") || !ScriptPCall(L, 0, 1, "bench")) {
        state.SkipWithError("bench chunk failed");
        CloseScriptState(L);
        return;
    }
    // An absolute index stays valid while values are pushed above it. A call consumes the function
    // it runs, so each iteration calls a copy, and popping the result keeps the stack from
    // growing.
    const int loop = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, loop);
        ScriptPCall(L, 0, 1, "bench");
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    // The 1000 must match the loop bound written in the Lua text, or the rate per operation is
    // wrong.
    state.SetItemsProcessed(state.iterations() * 1000);
    CloseScriptState(L);
}

void BM_LuaObjectFieldRead(benchmark::State& state) { RunObjectLoop(state, "s = s + r.Speed"); }
BENCHMARK(BM_LuaObjectFieldRead);

void BM_LuaObjectMethodCall(benchmark::State& state) { RunObjectLoop(state, "r:AddHits(1)"); }
BENCHMARK(BM_LuaObjectMethodCall);

}  // namespace
