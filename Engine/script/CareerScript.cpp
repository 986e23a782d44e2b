/*
 * Gives a Lua level script a table with the career's values and methods, and carries the player's
 * answer to a requester back into the script. Each method gets the career from argument 1, so
 * argument counts include the object itself. Registration measures the field offsets once and then
 * publishes the table as a global. A requester's callback waits in the Lua registry and in a slot
 * of gPending until AnswerScriptRequester finds it by id, or until DropScriptRequests clears the
 * slots of a closing state.
 */
#include "script/CareerScript.h"

#include <cstddef>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/Log.h"
#include "core/ScriptLua.h"
#include "race/MissionsCasesData.h"
#include "script/LevelScript.h"
#include "script/LuaObject.h"

CareerScriptHooks gCareerScriptHooks;

namespace {

constexpr int32_t kRequesterMaxTexts = 6;
// When all slots are taken, a further requester is logged and dropped.
constexpr int32_t kMaxPendingRequests = 8;

// A requester's callback waiting for the player's answer.
struct PendingRequest {
    // Null marks the slot as free, so the other two fields mean something only while this is set.
    lua_State* L = nullptr;
    // Registry reference that keeps the callback from being garbage collected while the requester
    // is open.
    int32_t ref = LUA_NOREF;
    int32_t id = 0;
};
PendingRequest gPending[kMaxPendingRequests];
// Starts at 1, so no request shares the 0 that a free slot holds.
int32_t gNextRequestId = 1;

int32_t Args(lua_State* L) { return lua_gettop(L); }
bool IsNumber(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
// Numbers count as text because Lua converts them to strings on request.
bool IsText(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || IsNumber(L, i); }

MissionsCasesData* Career(lua_State* L) {
    return static_cast<MissionsCasesData*>(CheckLuaObject(L, 1, gMissionsCasesDataMembers));
}

// A script number as an int32, truncated; false when it is not finite or does not fit.
bool Integer(lua_State* L, int i, int32_t* out) { return IsNumber(L, i) && ScriptToInteger(L, i, out); }

// DialogText(text, box, seconds): the box number 1 or 2 chooses the side.
int CareerDialogText(lua_State* L) {
    MissionsCasesData* career = Career(L);
    // Four arguments: the career object, the text, the box and the seconds. A call of another
    // shape is ignored without a script error.
    if (!career || Args(L) != 4 || !IsText(L, 2) || !IsNumber(L, 3) || !IsNumber(L, 4)) return 0;
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    if (!text || length == 0 || !gCareerScriptHooks.showDialogText) return 0;
    int32_t box = 0;
    if (!ScriptToInteger(L, 3, &box)) return 0;
    const float seconds = ScriptToFloat(L, 4);
    // The text is copied before the call: the hook may run a garbage step.
    const std::string shown(text, length);
    gCareerScriptHooks.showDialogText(shown.c_str(), box - 1, seconds);
    return 0;
}

// Requester(texts, number, callback).
int CareerRequester(lua_State* L) {
    MissionsCasesData* career = Career(L);
    if (!career || Args(L) != 4 || !lua_istable(L, 2) || !IsNumber(L, 3) || !lua_isfunction(L, 4)) return 0;
    if (!gCareerScriptHooks.openRequester) return 0;
    std::string texts[kRequesterMaxTexts];
    int32_t count = 0;
    // Reads entries 1 to 6 and stops at the first that is not text, so a hole ends the list.
    // {"Quit?", "Yes", "No"} gives a count of 3: one title and two buttons.
    for (; count < kRequesterMaxTexts; ++count) {
        lua_rawgeti(L, 2, count + 1);
        const bool text = IsText(L, -1);
        if (text) {
            size_t length = 0;
            // A number is converted in place on the stack, which changes only the pushed copy and
            // not the script's table.
            const char* s = lua_tolstring(L, -1, &length);
            texts[count].assign(s ? s : "", s ? length : 0);
        }
        lua_pop(L, 1);
        if (!text) break;
    }
    if (count == 0) return 0;
    int32_t number = 0;
    // An unusable button number does not stop the requester; it opens with 0.
    if (!ScriptToInteger(L, 3, &number)) number = 0;
    // The slot is looked for before the callback is referenced, so a full table leaves no
    // reference behind in the registry.
    PendingRequest* slot = nullptr;
    for (PendingRequest& p : gPending)
        if (p.L == nullptr) {
            slot = &p;
            break;
        }
    if (!slot) {
        LogError("script", "too many open requesters; this one is dropped");
        return 0;
    }
    // luaL_ref pops the value it stores, so it is given a copy of the callback.
    lua_pushvalue(L, 4);
    slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    slot->L = L;
    slot->id = gNextRequestId++;
    if (gNextRequestId <= 0) gNextRequestId = 1;
    const char* pointers[kRequesterMaxTexts];
    for (int32_t i = 0; i < count; ++i) pointers[i] = texts[i].c_str();
    // The slot is filled before this call, so an answer given from inside the hook would already
    // find its request. When the hook fails, the reference is released and the slot freed, as no
    // answer will come.
    if (!gCareerScriptHooks.openRequester(pointers, count, number, slot->id)) {
        luaL_unref(L, LUA_REGISTRYINDEX, slot->ref);
        *slot = PendingRequest{};
    }
    return 0;
}

// SelectLocation(location row).
int CareerSelectLocation(lua_State* L) {
    MissionsCasesData* career = Career(L);
    if (!career) return 0;
    int32_t row = 0;
    if (Args(L) != 2 || !Integer(L, 2, &row)) {
        // A malformed call is not ignored: it clears the current selection. StartCase does the
        // same.
        career->selectedLocation = -1;
        return 0;
    }
    career->SelectLocation(row, career->raceData);
    return 0;
}

// StartCase(case id, difficulty, start at once).
int CareerStartCase(lua_State* L) {
    MissionsCasesData* career = Career(L);
    if (!career) return 0;
    int32_t id = 0, difficulty = 0;
    if (Args(L) != 4 || !Integer(L, 2, &id) || !Integer(L, 3, &difficulty) || lua_type(L, 4) != LUA_TBOOLEAN) {
        career->selectedLocation = -1;
        return 0;
    }
    career->StartCase(id, difficulty, lua_toboolean(L, 4) != 0, career->raceData);
    return 0;
}

// Shared body of the two case questions, which differ only in the member function passed in. The
// && chain stops at the first failure, so the query runs only with a valid id, and wrong arguments
// answer false instead of raising an error.
int CaseQuery(lua_State* L, bool (MissionsCasesData::*query)(int32_t) const) {
    MissionsCasesData* career = Career(L);
    int32_t id = 0;
    const bool result = career && Args(L) == 2 && Integer(L, 2, &id) && (career->*query)(id);
    lua_pushboolean(L, result ? 1 : 0);
    return 1;
}

int CareerIsCaseOpen(lua_State* L) { return CaseQuery(L, &MissionsCasesData::ScriptIsCaseOpen); }
int CareerIsCaseDone(lua_State* L) { return CaseQuery(L, &MissionsCasesData::ScriptIsCaseDone); }

// Writes into each field row the distance in bytes from the start of the career object to that
// field; a field 24 bytes in gets offset 24. The walk starts after the header row and ends at the
// row with a null name. A new field row needs its name added to this chain as well, or its offset
// stays at -1.
void MeasureMembers(const MissionsCasesData& c) {
    auto at = [&](const void* field) {
        return static_cast<int32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&c));
    };
    for (LuaMemberRow* row = gMissionsCasesDataMembers + 1; row->name; ++row) {
        if (row->kind == kLuaMethod) continue;
        const char* n = row->name;
        const void* f = nullptr;
        if (!std::strcmp(n, "Case")) f = &c.Case;
        else if (!std::strcmp(n, "Mission")) f = &c.Mission;
        else if (!std::strcmp(n, "Difficulty")) f = &c.Difficulty;
        else if (!std::strcmp(n, "ScenarioName")) f = c.ScenarioName;
        else if (!std::strcmp(n, "StartLocation")) f = &c.StartLocation;
        else if (!std::strcmp(n, "StartCarIndex")) f = &c.StartCarIndex;
        else if (!std::strcmp(n, "Language")) f = &c.Language;
        else if (!std::strcmp(n, "NumCollectables")) f = &c.NumCollectables;
        else if (!std::strcmp(n, "MadCopFlag")) f = &c.MadCopFlag;
        if (f) row->offset = at(f);
    }
}

}  // namespace

// Read-only rows; the offsets are measured on the career object when the table is first registered
// (the record is not a plain struct).
LuaMemberRow gMissionsCasesDataMembers[] = {
    {"MissionsCasesData", static_cast<int32_t>(sizeof(MissionsCasesData)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Case", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"Mission", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"Difficulty", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"ScenarioName", -1, kLuaChars, nullptr, nullptr, kScenarioNameSize, 0},
    {"StartLocation", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"StartCarIndex", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"Language", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"NumCollectables", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"MadCopFlag", -1, kLuaBool, nullptr, nullptr, 0, 0},
    {"Requester", 0, kLuaMethod, CareerRequester, nullptr, 0, 0},
    {"DialogText", 0, kLuaMethod, CareerDialogText, nullptr, 0, 0},
    {"SelectLocation", 0, kLuaMethod, CareerSelectLocation, nullptr, 0, 0},
    {"StartCase", 0, kLuaMethod, CareerStartCase, nullptr, 0, 0},
    {"IsCaseOpen", 0, kLuaMethod, CareerIsCaseOpen, nullptr, 0, 0},
    {"IsCaseDone", 0, kLuaMethod, CareerIsCaseDone, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

void RegisterCareerTable(lua_State* L, MissionsCasesData* career) {
    if (!L || !career) return;
    static bool measured = false;
    // Once is enough: the offsets depend on the class layout and not on the particular object, and
    // the member table is shared by all states.
    if (!measured) {
        MeasureMembers(*career);
        measured = true;
    }
    if (!PushLuaObject(gMissionsCasesDataMembers, L, career)) {
        LogError("script", "the career's script table does not prepare");
        return;
    }
    // lua_rawset wants the key below the value, so the name is pushed and then moved under the
    // table that PushLuaObject left on top.
    lua_pushstring(L, "MissionsCasesData");
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void AnswerScriptRequester(int32_t request, int32_t button) {
    for (PendingRequest& p : gPending) {
        if (p.L == nullptr || p.id != request) continue;
        // The slot is copied and freed before the callback runs, so the callback can open another
        // requester in it, and a second answer with the same id finds nothing.
        const PendingRequest taken = p;
        p = PendingRequest{};
        lua_State* L = taken.L;
        // Only the running level script answers; a request of another state is just forgotten.
        if (L != gLevelScript.L) return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, taken.ref);
        // The reference can go before the call because the function is now on the stack, which
        // keeps it alive.
        luaL_unref(L, LUA_REGISTRYINDEX, taken.ref);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        ScriptPushInteger(L, button);
        ScriptPCall(L, 1, 0, "requester callback");
        return;
    }
}

// A slot left behind would stay taken, and it could match a later state that happened to get the
// same address.
void DropScriptRequests(lua_State* L) {
    for (PendingRequest& p : gPending)
        if (p.L == L) p = PendingRequest{};
}
