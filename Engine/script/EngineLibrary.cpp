/*
 * Builds the "Engine" table that level scripts call for banners, random numbers, scenario objects,
 * timers, data cells and the cancel handler. Timer and cancel callbacks share one scheme:
 * TakeCallable stores the function, with any extra arguments, under a registry reference, and
 * PushScriptCallable later unpacks it using the same argument count. Timers and the cancel handler
 * live in gLevelScript, while visibility counters and the capture mode are separate globals. Some
 * functions raise a Lua error on wrong arguments; others return nil or false, or do nothing.
 */
#include "script/EngineLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "Platform/win/Paths.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/RaceMessageSink.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "script/LevelScript.h"
#include "core/ScriptLua.h"
#include "script/ScriptStep.h"
#include "script/SoundLibrary.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "core/Random.h"
#include "sound/Music.h"
#include "sound/ScriptSounds.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"

namespace {

// Just above 2^-24, so the largest 24-bit draw gives a value a hair above 1 as the game always had.
constexpr float kRandomScale = 5.9604652e-8f;
// Position of the data set cell that EngineMuckt writes.
constexpr int32_t kEngineStateTable = 3, kEngineStateRow = 2, kEngineStateColumn = 1;

// A value as banner or cell text: strings and numbers as Lua converts them, anything else empty.
std::string ScriptText(lua_State* L, int index) {
    const int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return std::string();
    size_t size = 0;
    // lua_tolstring turns a number into a string in place, so it works on a copy and the caller's
    // argument keeps its type.
    lua_pushvalue(L, index);
    const char* s = lua_tolstring(L, -1, &size);
    // Longer text is cut to kScriptTextMax bytes.
    std::string text(s, size < static_cast<size_t>(kScriptTextMax) ? size : kScriptTextMax);
    lua_pop(L, 1);
    return text;
}

TFC::CF_NDDataSet* ScriptDataSet() { return GetGameDataSet(); }

// Script messages go nowhere in a release game.
int EngineMsgOut(lua_State*) { return ReturnZero(); }

// A banner in the full-screen view's layer; a second argument delays its start by that many seconds.
int EngineTextOut(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 1 || n > 2) return 0;
    const std::string text = ScriptText(L, 1);
    RaceSink::ScriptTextOut(text.c_str(), n == 2, n == 2 ? ScriptToFloat(L, 2) : 0.0f);
    return 0;
}

// Without arguments the result runs from 0 to about 1, with one from 0 to a, with two from a to b.
// For Random(10, 20) a draw of 0.25 gives 10 + 0.25 * 10 = 12.5. A call with more than two
// arguments returns nil before drawing, so it does not advance the random sequence.
int EngineRandom(lua_State* L) {
    const int n = lua_gettop(L);
    if (n > 2) return lua_pushnil(L), 1;
    const float r = static_cast<float>(NextRandom()) * kRandomScale;
    if (n == 0) return ScriptPushFloat(L, r), 1;
    const float a = ScriptToFloat(L, 1);
    if (n == 1) return ScriptPushFloat(L, a * r), 1;
    const float b = ScriptToFloat(L, 2);
    ScriptPushFloat(L, a + r * (b - a));
    return 1;
}

int EngineClearObjects(lua_State*) {
    ClearDynamicObjects();
    return 0;
}

// "Scenarios\<scenario>\V<variant>\<folder><name>[.<ext>]": the name (a string, or a number as Lua
// writes it) keeps its own extension when it has one. False for any other value, which has no text,
// and for a path the gate refuses: a script's name is outside input and must not leave the data folder.
bool ScenarioFilePath(lua_State* L, const char* folder, const char* extension, std::string& out) {
    if (lua_gettop(L) != 1 || !lua_isstring(L, 1)) return false;
    const char* name = lua_tostring(L, 1);
    char path[512];
    const bool hasExtension = std::strchr(name, '.') != nullptr;
    // With folder "Dyn\" and extension ".dyn", the name "gates" ends as "Dyn\gates.dyn", while
    // "gates.old" stays as it is. A dot anywhere in the name counts as an extension.
    const int written = std::snprintf(path, sizeof path, "Scenarios\\%s\\V%i\\%s%s%s", gScenarioName, gScenarioVariant,
                                      folder, name, hasExtension ? "" : extension);
    std::string host;
    // snprintf returns the length it needed, so a result of at least the buffer size means the
    // path was cut, and a cut path is refused. The host path serves only this check; the caller
    // gets the game path.
    if (written <= 0 || written >= static_cast<int>(sizeof path) || !Platform::SafeGamePath("", path, host)) {
        LogWarning("script", "script file name refused: %s", name);
        return false;
    }
    out = path;
    return true;
}

int EngineAddObjects(lua_State* L) {
    std::string path;
    // The loader runs only when the path was accepted, so the script sees false both for a refused
    // name and for a failed load.
    lua_pushboolean(L, ScenarioFilePath(L, "Dyn\\", ".dyn", path) && LoadDynObjects(path.c_str()));
    return 1;
}

int EngineAddTrigger(lua_State* L) {
    std::string path;
    lua_pushboolean(L, ScenarioFilePath(L, "", ".trg", path) && LoadTriggerFile(path.c_str(), false));
    return 1;
}

// Visibility is a count and not a switch: two shows need two hides to get back to where they
// started. The index must be from 0 to kScriptGroupCount - 1; anything else raises a script error,
// and luaL_error does not return.
int ShowCounter(lua_State* L, int32_t* counters) {
    int32_t index = 0;
    if (lua_gettop(L) != 2 || !lua_isnumber(L, 1) || lua_type(L, 2) != LUA_TBOOLEAN || !ScriptToInteger(L, 1, &index) ||
        index < 0 || index >= kScriptGroupCount)
        return luaL_error(L, "group index between 0 and %d and a bool expected!", kScriptGroupCount - 1);
    counters[index] += lua_toboolean(L, 2) ? 1 : -1;
    return 0;
}

int EngineShowGroup(lua_State* L) { return ShowCounter(L, gGroupVisible); }
int EngineShowMarker(lua_State* L) { return ShowCounter(L, gMarkerVisible); }

// Reads (function, number, extra...) and leaves a registry reference to the function or to its
// argument table; raises the argument errors of CreateTimer.
int32_t TakeCallable(lua_State* L, int32_t* argCount, float* period) {
    // CreateTimer(f, 2.5, "a", "b") gives a period of 2.5 and an argument count of 2, and the
    // reference names a table with func = f, [0] = "a" and [1] = "b". Without extra arguments the
    // reference names the function itself, so the count must be kept with it to tell the two forms
    // apart.
    if (lua_type(L, 1) != LUA_TFUNCTION) {
        const char* got = lua_type(L, 1) == LUA_TNONE ? "no value" : luaL_typename(L, 1);
        luaL_argerror(L, 1, lua_pushfstring(L, "%s expected, got %s", "function", got));
    }
    *period = ScriptCheckFloat(L, 2);
    const int n = lua_gettop(L);
    *argCount = n > 2 ? n - 2 : 0;
    if (*argCount == 0) {
        lua_pushvalue(L, 1);
    } else {
        lua_createtable(L, *argCount, 1);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "func");
        for (int i = 0; i < *argCount; ++i) {
            lua_pushvalue(L, 3 + i);
            // The keys start at 0, unlike usual Lua lists, and PushScriptCallable reads them back
            // the same way.
            lua_rawseti(L, -2, i);
        }
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

int EngineCreateTimer(lua_State* L) {
    int32_t argCount = 0;
    float period = 0;
    const int32_t ref = TakeCallable(L, &argCount, &period);
    const int32_t id = AddScriptTimer(ref, argCount, period);
    if (id < 0) {
        // No timer took the reference over, so it is released here; otherwise the registry would
        // hold the function for as long as the state lives.
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        lua_pushnil(L);
    } else {
        ScriptPushInteger(L, id);
    }
    return 1;
}

int EngineKillTimer(lua_State* L) {
    // An unknown id is ignored, as the result is not passed on to the script.
    RemoveScriptTimer(ScriptCheckInteger(L, 1));
    return 0;
}

int EngineStartRecording(lua_State*) {
    gCaptureMode = 1;
    return 0;
}

int EngineStopRecording(lua_State*) {
    gCaptureMode = 0;
    return 0;
}

// The cell of the first three arguments, or null when they are not numbers or there is no data set.
TFC::CF_NDCell* ArgumentCell(lua_State* L) {
    TFC::CF_NDDataSet* dataSet = ScriptDataSet();
    int32_t table = 0, row = 0, column = 0;
    // The type itself is tested, so a numeric string such as "3" is refused although Lua could
    // convert it.
    for (int i = 1; i <= 3; ++i)
        if (lua_type(L, i) != LUA_TNUMBER) return nullptr;
    if (!dataSet || !ScriptToInteger(L, 1, &table) || !ScriptToInteger(L, 2, &row) || !ScriptToInteger(L, 3, &column))
        return nullptr;
    TFC::CF_NDCell& cell = dataSet->GetCellAt(table, row, column);
    // The pointer leads into the data set, which keeps ownership; callers use it at once and do
    // not store it.
    return cell.IsNull() ? nullptr : &cell;
}

int EngineGetCellData(lua_State* L) {
    const int n = lua_gettop(L);
    TFC::CF_NDCell* cell = n == 3 || n == 4 ? ArgumentCell(L) : nullptr;
    if (!cell) return lua_pushnil(L), 1;
    if (cell->Type() == TFC::kCellInt) {
        ScriptPushInteger(L, cell->ToInt());
    } else if (cell->Type() == TFC::kCellFloat) {
        ScriptPushFloat(L, cell->ToFloat());
    } else if (cell->Type() & TFC::kCellText) {
        // A true fourth argument fetches the text through the data set's GetText, by reference,
        // instead of taking the cell's own text. ArgumentCell has already converted the same three
        // numbers.
        if (n == 4 && lua_toboolean(L, 4)) {
            TFC::CF_NDReference ref;
            ScriptToInteger(L, 1, &ref.table);
            ScriptToInteger(L, 2, &ref.row);
            ScriptToInteger(L, 3, &ref.column);
            const std::string text = ScriptDataSet()->GetText(ref);
            lua_pushlstring(L, text.data(), text.size());
        } else {
            lua_pushstring(L, cell->ToText());
        }
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int EngineSetCellData(lua_State* L) {
    TFC::CF_NDCell* cell = lua_gettop(L) == 4 ? ArgumentCell(L) : nullptr;
    if (!cell) return 0;
    // The cell's type decides how the fourth argument is read, so writing a value does not change
    // an integer cell into a text cell or the other way round.
    if (cell->Type() == TFC::kCellInt) {
        int32_t value = 0;
        ScriptToInteger(L, 4, &value);
        cell->SetInt(value);
    } else if (cell->Type() == TFC::kCellFloat) {
        cell->SetFloat(ScriptToFloat(L, 4));
    } else if (cell->Type() & TFC::kCellText) {
        cell->SetString(ScriptText(L, 4).c_str());
    }
    return 0;
}

int EngineMuckt(lua_State* L) {
    TFC::CF_NDDataSet* dataSet = ScriptDataSet();
    if (!dataSet) return 0;
    TFC::CF_NDCell& cell = dataSet->GetCellAt(kEngineStateTable, kEngineStateRow, kEngineStateColumn);
    if (cell.IsNull()) return 0;
    // Any argument count other than one writes "Script". The temporary string lives until the end
    // of the whole statement, so its pointer is still valid inside SetString.
    cell.SetString(lua_gettop(L) == 1 ? ScriptText(L, 1).c_str() : "Script");
    return 0;
}

int EngineSetOnCancel(lua_State* L) {
    int32_t argCount = 0;
    float timeout = 0;
    // Taken first because it can raise an argument error, which then leaves the present cancel
    // handler untouched.
    const int32_t ref = TakeCallable(L, &argCount, &timeout);
    // The earlier handler is dealt with before its fields are overwritten below.
    RunCancelHandler();
    LevelScript& s = gLevelScript;
    if (ref < 0) return 0;
    // A reference still held after that run is released, but only in the state that made it, since
    // a reference means nothing in another state's registry.
    if (s.cancelRef >= 0 && s.L == L) luaL_unref(L, LUA_REGISTRYINDEX, s.cancelRef);
    s.cancelHandlerPending = 1;
    s.cancelRef = ref;
    s.cancelArgCount = argCount;
    s.cancelDelay = timeout;
    s.cancelElapsed = 0;
    return 0;
}

// Leaves the handler's fields to RunCancelHandler and changes none of them itself.
int EngineClearOnCancel(lua_State*) {
    RunCancelHandler();
    return 0;
}

int EngineCancelDialogs(lua_State*) {
    DestroySpeakerSounds();
    GuiManager* gui = GetGameGui();
    // Kill deletes the element, so the search ends; the bound only guards a broken tree.
    for (int guard = 0; gui && gui->topLevel && guard < 4096; ++guard) {
        // Each search yields one box, so the loop repeats until no element with this id is left.
        TalGui::Element* box = gui->topLevel->FindById(kScriptTextBoxId);
        if (!box) break;
        box->Kill();
    }
    return 0;
}

// The names scripts see, each with its function; the null pair tells luaL_register where the list
// ends.
const luaL_Reg kEngineFunctions[] = {
    {"MsgOut", EngineMsgOut},
    {"TextOut", EngineTextOut},
    {"Random", EngineRandom},
    {"ClearObjects", EngineClearObjects},
    {"AddObjects", EngineAddObjects},
    {"AddTrigger", EngineAddTrigger},
    {"ShowGroup", EngineShowGroup},
    {"ShowMarker", EngineShowMarker},
    {"CreateTimer", EngineCreateTimer},
    {"KillTimer", EngineKillTimer},
    {"StartRecording", EngineStartRecording},
    {"StopRecording", EngineStopRecording},
    {"GetCellData", EngineGetCellData},
    {"SetCellData", EngineSetCellData},
    {"Muckt", EngineMuckt},
    {"SetOnCancel", EngineSetOnCancel},
    {"ClearOnCancel", EngineClearOnCancel},
    {"CancelDialogs", EngineCancelDialogs},
    {nullptr, nullptr},
};

}  // namespace

void OpenEngineLibrary(lua_State* L) {
    luaL_register(L, "Engine", kEngineFunctions);
    // luaL_register leaves the library table on the stack; popping it keeps the stack level for
    // the libraries opened next.
    lua_pop(L, 1);
    OpenStuntCameraLibrary(L);
    OpenSoundLibrary(L);
}

// Returns -1 for a bad reference, when the ids are used up, or when memory runs out. In these
// cases the reference still belongs to the caller, which must release it.
int32_t AddScriptTimer(int32_t functionRef, int32_t argCount, float period) {
    LevelScript& s = gLevelScript;
    if (functionRef < 0 || s.nextTimerId < 0) return -1;
    // Room is made beforehand so that push_back does not allocate, and a lack of memory becomes -1
    // instead of an exception passing through Lua's C code. Growing moves the array, so pointers
    // to timers do not survive an added one.
    if (s.timers.size() == s.timers.capacity()) {
        try {
            s.timers.reserve(s.timers.size() + kScriptTimerStep);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    const int32_t id = s.nextTimerId;
    s.timers.push_back(ScriptTimer{1, id, functionRef, argCount, period, 0.0f});
    // Ids only grow, which keeps the array sorted; the last id stays unused.
    s.nextTimerId = id == INT32_MAX ? -1 : id + 1;
    return id;
}

bool RemoveScriptTimer(int32_t id) {
    std::vector<ScriptTimer>& timers = gLevelScript.timers;
    // The binary search depends on the array being sorted by id.
    auto at = std::lower_bound(timers.begin(), timers.end(), id,
                               [](const ScriptTimer& t, int32_t wanted) { return t.id < wanted; });
    if (at == timers.end() || at->id != id) return false;
    // The entry is only marked, so the other timers keep their positions. Its function reference
    // is not released here.
    at->active = 0;
    return true;
}

// Leaves the function and its arguments on the stack, ready for a Lua call, and returns the
// argument count. On -1 the stack is as it was before. For two stored arguments the order is
// function, [0], [1].
int PushScriptCallable(lua_State* L, int32_t functionRef, int32_t argCount) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, functionRef);
    if (argCount > 0) {
        if (lua_type(L, -1) != LUA_TTABLE || !lua_checkstack(L, argCount + 2)) {
            lua_pop(L, 1);
            return -1;
        }
        // An absolute index, because the pushes that follow shift the relative ones.
        const int table = lua_gettop(L);
        lua_pushstring(L, "func");
        lua_rawget(L, table);
        for (int i = 0; i < argCount; ++i) lua_rawgeti(L, table, i);
        lua_remove(L, table);
    }
    // With two arguments the function sits at -3. If it is not a function, all three values are
    // popped.
    if (lua_type(L, -1 - (argCount > 0 ? argCount : 0)) != LUA_TFUNCTION) {
        lua_pop(L, 1 + (argCount > 0 ? argCount : 0));
        return -1;
    }
    return argCount;
}
