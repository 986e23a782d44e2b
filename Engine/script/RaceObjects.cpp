// The script view of the race objects: RaceInfos over the race record, Cars over the race's cars, and
// the tables of the road traffic, the trains and the animated rail objects, plus the PlayerStats
// library. Every object is a writable LuaObject over the live record.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <strings.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "ai/DynRaceLine.h"
#include "ai/RailObjects.h"
#include "ai/RoadDriver.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/NumberConvert.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/DrivingStats.h"
#include "race/MissionGoals.h"
#include "race/MissionsCasesData.h"
#include "race/MissionObjective.h"
#include "race/ProfileData.h"
#include "race/RaceMessageSink.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "script/CareerScript.h"
#include "script/LevelScript.h"
#include "script/LuaObject.h"
#include "script/ObstacleRegistry.h"
#include "script/RaceObjects.h"
#include "script/TrafficCarsScript.h"
#include "core/ScriptLua.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

namespace {

// 1 / 3.6: 90 km/h becomes 25 m/s.
constexpr float kKmhToMs = 0.2777778f;

// For methods called with a colon the object itself is argument 1, so a count of 2 means one real
// argument.
int32_t Args(lua_State* L) { return lua_gettop(L); }
bool OneNumber(lua_State* L) { return Args(L) == 2 && lua_type(L, 2) == LUA_TNUMBER; }
// One number, or a string Lua reads as a number.
bool OneNumeric(lua_State* L) { return Args(L) == 2 && lua_isnumber(L, 2); }
bool OneBool(lua_State* L) { return Args(L) == 2 && lua_type(L, 2) == LUA_TBOOLEAN; }

// ---- RaceInfos ----

int RaceSetCountdown(lua_State* L) {
    if (gRaceState != 0) return 0;
    const RaceInfo& r = gRaceInfo;
    float base = 4.0f;
    // A player index outside the grid counts as position 1, which gives (1 - 1) x interval = 0 in
    // the first stagger case.
    const int32_t g = gPlayerCar >= 0 && gPlayerCar < kRaceMaxCars ? r.Grid[gPlayerCar].GridPosition : 1;
    if (r.StaggeredStart) {
        // Grid position 3 with an interval of 2 gives (3 - 1) x 2 + 4 = 8, so with 4 seconds asked
        // for the start time becomes 4.
        if (r.StaggerInterval > 0.0f && r.HeadStartPosition == 0)
            base = static_cast<float>(g - 1) * r.StaggerInterval + 4.0f;
        else if (g >= r.HeadStartPosition)
            base = r.StaggerInterval - gCountdownStartTime + 4.0f;
    }
    // The speed test keeps the division from zero. A run-up of 1320 at speed 30 gives 1200 / 30 x
    // 0.1 - 6 = -2, which brings a base of 4 down to 2.
    if (r.FlyingStart && gAiDefaultMaxSpeed > 0.0f) base += (gAiRunUpDistance - 120.0f) / gAiDefaultMaxSpeed * 0.1f - 6.0f;
    // Without a number the 4 seconds cancel the base of 4, so a plain start gets the time 0.
    const float seconds = OneNumber(L) ? ScriptToFloat(L, 2) : 4.0f;
    gCountdownStartTime = base - seconds;
    gCountdownAligned = 1;
    return 0;
}

int RaceSetEngineExit(lua_State* L) {
    if (!OneNumber(L)) return 0;
    const float t = ScriptToFloat(L, 2);
    // In race state 2 the time is counted from the countdown's start time: 5 with a start time of
    // 3 is stored as 8. In the other states it is kept as given.
    gEngineExitTime = gRaceState == 2 ? t + gCountdownStartTime : t;
    return 0;
}

int RaceExitDemo(lua_State*) { return ReturnZero(); }

// The numbers from argument 3 on; false when one is not of the accepted type.
bool ReadNumbers(lua_State* L, int first, int count, float* out, bool numericStrings) {
    // Stops at the first bad argument with the earlier ones already written. out must hold count
    // values; the callers here ask for at most seven, the size of their array.
    for (int i = 0; i < count; ++i) {
        const int idx = first + i;
        if (numericStrings ? !lua_isnumber(L, idx) : lua_type(L, idx) != LUA_TNUMBER) return false;
        out[i] = ScriptToFloat(L, idx);
    }
    return true;
}

// Without kind the text goes through "%s", so a percent sign in it is not taken as a format; with
// kind the format must hold one %s. The error jumps out of the caller, which therefore must not
// hold freshly allocated memory at that point.
[[noreturn]] void ObjectiveError(lua_State* L, const char* format, const char* kind = nullptr) {
    if (kind) luaL_error(L, format, kind);
    luaL_error(L, "%s", format);
    std::abort();  // luaL_error does not return
}

// Car 0 is refused: with four cars the targets 1 to 3 pass. NaN fails the comparisons.
bool ValidTarget(float t) { return t >= 1.0f && t < static_cast<float>(gNumCars); }

// Argument 2 names the type and its values start at argument 3. Apart from Marker and Waypoint, a
// type has two forms: a long one with its numbers given, and a short one with just the target,
// which takes the rest from the race record. A branch sets kind, checks its arguments, tests the
// ranges and creates the objective last, since a failed check leaves by a Lua error.
int BuildObjective(lua_State* L, bool counts) {
    const int n = Args(L);
    if (n < 2) ObjectiveError(L, "Not enough Params for SetObjective()\n");
    const char* type = lua_tostring(L, 2);
    if (!type) type = "";
    const int numbers = n - 2;
    RaceInfo& r = gRaceInfo;
    int32_t* p = r.ObjectiveParams;
    // Zeroed, so numbers that a form leaves out read as 0; Escape and Waypoint rely on it when
    // called with three numbers.
    float v[7] = {};
    auto is = [&](const char* name) { return strcasecmp(type, name) == 0; };
    auto needMode20 = [&](const char* message) {
        if (gGameType != 20) ObjectiveError(L, message);
    };
    BaseMissObjective* made = nullptr;
    // The name the errors of the branch below use. Every number stored as an integer passes the
    // checked conversion first: a script can hand over infinity or 1e30, which no int holds.
    const char* kind = "";
    // Captures kind by reference, so a branch must set kind before its first conversion for the
    // error to name the right type.
    auto toInt = [&](float x) {
        int32_t out = 0;
        if (!ToInt32Checked(x, &out)) ObjectiveError(L, "Invalid Params for SetObjective(\"%s\")\n", kind);
        return out;
    };

    if (is("Observe") || is("Follow")) {
        kind = is("Observe") ? "Observe" : "Follow";
        const bool observe = is("Observe");
        const char* name = observe ? "Observe" : "Follow";
        // The sixth value is for Follow alone; Observe with six is a wrong count. It is meant as a
        // boolean, so ReadNumbers below stops after five.
        const bool sixth = !observe && numbers == 6;
        if (numbers != 5 && numbers != 1 && !sixth) ObjectiveError(L, "Wrong number of Params for SetObjective(\"%s\")\n", name);
        if (!ReadNumbers(L, 3, numbers == 1 ? 1 : 5, v, false))
            ObjectiveError(L, "Wrong Param types for SetObjective(\"%s\")\n", name);
        if (numbers == 1) {
            v[1] = static_cast<float>(p[0]), v[2] = static_cast<float>(p[2]);
            v[3] = static_cast<float>(p[1]), v[4] = static_cast<float>(p[3]);
        } else {
            // The record groups the values differently from the arguments: ("Follow", 1, 50, 5,
            // 200, 10) stores 50, 200, 5, 10. The short form above undoes this same order.
            p[0] = toInt(v[1]), p[1] = toInt(v[3]);
            p[2] = toInt(v[2]), p[3] = toInt(v[4]);
        }
        r.ObjectiveTarget = toInt(v[0]);
        // Argument 8 is the sixth value, after five from argument 3 on; anything but a boolean
        // true gives false.
        const bool closeMarker = sixth && lua_type(L, 8) == LUA_TBOOLEAN && lua_toboolean(L, 8);
        // v[3] at zero or below passes as long as it differs from v[1]. Above zero it must exceed
        // v[1], so 50 with 200 passes and 50 with 40 is refused.
        if (!ValidTarget(v[0]) || v[2] < 0.0f || v[4] < 0.0f || v[1] == v[3] || (v[3] > 0.0f && v[3] <= v[1]))
            ObjectiveError(L, "Invalid Params for SetObjective(\"%s\")\n", name);
        made = new MissObj_Observe(observe, r.ObjectiveTarget, v[1], v[2], v[3], v[4], closeMarker);
    } else if (is("Escape")) {
        kind = "Escape";
        if (numbers != 3 && numbers != 5 && numbers != 1)
            ObjectiveError(L, "Wrong number of Params for SetObjective(\"%s\")\n", "Escape");
        if (!ReadNumbers(L, 3, numbers, v, false)) ObjectiveError(L, "Wrong Param types for SetObjective(\"%s\")\n", "Escape");
        if (numbers == 1) {
            // Escape keeps its first pair in p[1] and p[3], the places Observe and Follow use for
            // their second pair.
            v[1] = static_cast<float>(p[1]), v[2] = static_cast<float>(p[3]);
        } else {
            p[1] = toInt(v[1]), p[3] = toInt(v[2]);
            // With three numbers v[3] and v[4] are still 0, so both places are cleared rather than
            // left from an earlier objective.
            p[0] = toInt(v[3]), p[2] = toInt(v[4]);
        }
        if (numbers != 5) v[3] = v[4] = 0.0f;
        r.ObjectiveTarget = toInt(v[0]);
        if (!ValidTarget(v[0]) || v[2] < 0.0f || !(v[1] > 0.0f))
            ObjectiveError(L, "Invalid Params for SetObjective(\"%s\")\n", "Escape");
        made = new MissObj_Escape(r.ObjectiveTarget, v[1], v[2], v[3], v[4]);
    } else if (is("Destroy")) {
        kind = "Destroy";
        needMode20("RaceMode must be #20 for SetObjective(\"Destroy\")\n");
        if (numbers != 3 && numbers != 1) ObjectiveError(L, "Wrong number of Params for SetObjective(\"Destroy\")\n");
        if (!ReadNumbers(L, 3, numbers, v, false)) ObjectiveError(L, "Wrong Param types for SetObjective(\"Destroy\")\n");
        if (numbers == 1) v[1] = static_cast<float>(p[1]), v[2] = static_cast<float>(p[3]);
        else p[1] = toInt(v[1]), p[3] = toInt(v[2]);
        r.ObjectiveTarget = toInt(v[0]);
        if (!ValidTarget(v[0]) || v[2] < 0.0f || !(v[1] > 0.0f))
            ObjectiveError(L, "Invalid Params for SetObjective(\"Destroy\")\n");
        made = new MissObj_Destroy(r.ObjectiveTarget, v[1], v[2]);
    } else if (is("Stop")) {
        kind = "Stop";
        needMode20("RaceMode must be #20 for SetObjective(\"Stop\")\n");
        if (numbers != 7 && numbers != 1) ObjectiveError(L, "Wrong number of Params for SetObjective(\"Stop\")\n");
        if (!ReadNumbers(L, 3, numbers, v, false)) ObjectiveError(L, "Wrong Param types for SetObjective(\"Stop\")\n");
        if (numbers == 1) {
            // The short form leaves goals 2 and 11 as they are; just the objective's own values
            // come back from the record.
            v[1] = static_cast<float>(p[1]), v[2] = static_cast<float>(p[3]), v[3] = static_cast<float>(p[4]);
            v[4] = r.StopTime;
        } else {
            p[1] = toInt(v[1]), p[3] = toInt(v[2]), p[4] = toInt(v[3]);
            r.StopTime = v[4];
            r.GoalLimit[11] = toInt(v[5]);
            r.GoalEnabled[11] = r.GoalLimit[11] > 0;
            // Unlike goal 11, goal 2 keeps its earlier limit and switch when the number is zero or
            // below. Scripts read this limit as MaxDamage.
            if (v[6] > 0.0f) {
                r.GoalLimit[2] = toInt(v[6]);
                r.GoalEnabled[2] = 1;
            }
        }
        r.ObjectiveTarget = toInt(v[0]);
        if (!ValidTarget(v[0]) || v[1] < 0.0f || v[2] < 0.0f || v[4] < 0.0f)
            ObjectiveError(L, "Invalid Params for SetObjective(\"Stop\")\n");
        // The constructor takes v[4], the stop time, before v[3].
        made = new MissObj_Stop(r.ObjectiveTarget, v[1], v[2], v[4], v[3]);
    } else if (is("HitCount")) {
        kind = "HitCount";
        needMode20("RaceMode must be #20 for SetObjective(\"HitCount\")\n");
        if (numbers != 4 && numbers != 1) ObjectiveError(L, "Wrong number of Params for SetObjective(\"HitCount\")\n");
        if (!ReadNumbers(L, 3, numbers, v, false)) ObjectiveError(L, "Wrong Param types for SetObjective(\"HitCount\")\n");
        if (numbers == 1) {
            v[1] = static_cast<float>(r.GoalLimit[9]);
        } else {
            r.GoalLimit[11] = toInt(v[2]);
            r.GoalEnabled[11] = r.GoalLimit[11] > 0;
            r.GoalLimit[2] = toInt(v[3]);
            r.GoalEnabled[2] = r.GoalLimit[2] > 0;
        }
        r.ObjectiveTarget = toInt(v[0]);
        r.HitCountTarget = toInt(v[0]);
        if (!ValidTarget(v[0]) || !(v[1] >= 1.0f)) ObjectiveError(L, "Invalid Params for SetObjective(\"HitCount\")\n");
        // The conversions raise a Lua error on a bad number, so they run before anything is allocated.
        const int32_t target = toInt(v[0]), hits = toInt(v[1]);
        made = new MissObj_HitCount(target, hits);
    } else if (is("Contact")) {
        kind = "Contact";
        needMode20("RaceMode must be #20 for SetObjective(\"Contact\")\n");
        if (numbers != 3 && numbers != 1) ObjectiveError(L, "Wrong number of Params for SetObjective(\"Contact\")\n");
        if (!ReadNumbers(L, 3, numbers, v, false)) ObjectiveError(L, "Wrong Param types for SetObjective(\"Contact\")\n");
        if (numbers == 1) {
            v[1] = r.StopTime, v[2] = r.TargetScale;
        } else {
            // The scale comes as a percentage: 150 becomes 1.5. The record keeps the scaled value,
            // so the short form must not scale it again.
            v[2] *= 0.01f;
            r.StopTime = v[1], r.TargetScale = v[2];
        }
        r.ObjectiveTarget = toInt(v[0]);
        // These two values never pass toInt, so the negated comparisons do the work of refusing
        // NaN, which a plain test for zero or below would let through.
        if (!ValidTarget(v[0]) || !(v[1] > 0.0f) || !(v[2] > 0.0f))
            ObjectiveError(L, "Invalid Params for SetObjective(\"Contact\")\n");
        made = new MissObj_Contact(r.ObjectiveTarget, v[1], v[2]);
    } else if (is("Marker")) {
        kind = "Marker";
        if (numbers != 1) ObjectiveError(L, "Wrong number of Params for SetObjective(\"Marker\")\n");
        v[0] = ScriptToFloat(L, 3);
        r.ObjectiveTarget = toInt(v[0]);
        if (!ValidTarget(v[0])) ObjectiveError(L, "Invalid Params for SetObjective(\"Marker\")\n");
        made = new MissObj_Marker(r.ObjectiveTarget);
    } else if (is("Waypoint")) {
        kind = "Waypoint";
        needMode20("RaceMode must be #20 for SetObjective(\"Waypoint\")\n");
        // There is no short form, as this branch stores nothing in the race record to read back.
        // Strings that read as numbers are accepted here, unlike in the other branches that use
        // ReadNumbers.
        if (numbers != 3 && numbers != 5) ObjectiveError(L, "Wrong number of Params for SetObjective(\"Waypoint\")\n");
        if (!ReadNumbers(L, 3, numbers, v, true)) ObjectiveError(L, "Wrong Param types for SetObjective(\"Waypoint\")\n");
        // Routes count from 1 here, so with three routes 1 to 3 pass; the count itself is allowed,
        // unlike in ValidTarget.
        const bool routeOk = v[0] >= 1.0f && v[0] <= static_cast<float>(gWaypointRoutes.routeCount);
        if (!routeOk || v[1] < 0.0f || v[2] < 0.0f || v[3] < 0.0f || v[4] < 0.0f)
            ObjectiveError(L, "Invalid Params for SetObjective(\"Waypoint\")\n");
        const int32_t route = toInt(v[0]), first = toInt(v[3]), last = toInt(v[4]);
        made = new MissObj_WayPoint(route, v[1], v[2], first, last);
    } else {
        luaL_error(L, "Unknown type \"%s\" for SetObjective()\n", type);
    }
    // The new objective is handed over here and not touched again. The unknown-type branch cannot
    // get this far, because luaL_error does not return.
    SetCurrentObjective(made, counts);
    return 0;
}

int RaceSetObjective(lua_State* L) { return BuildObjective(L, true); }
// Same parsing and the same writes to the race record; just the counts flag passed on to
// SetCurrentObjective differs.
int RaceSetObjectiveTemp(lua_State* L) { return BuildObjective(L, false); }

int RaceSetObjectiveResult(lua_State* L) {
    // A number is refused although lua_tostring would convert it. Without a current objective, and
    // for any other word, the call does nothing.
    if (Args(L) != 2 || lua_type(L, 2) != LUA_TSTRING || !gCurrentObjective) return 0;
    const char* text = lua_tostring(L, 2);
    if (strcasecmp(text, "Failure") == 0) gCurrentObjective->Fail();
    else if (strcasecmp(text, "Success") == 0) gCurrentObjective->Succeed();
    return 0;
}

int RaceSetOppMaxSpeed(lua_State* L) {
    if (OneNumeric(L)) gRaceInfo.OpponentMaxSpeed = ScriptToFloat(L, 2) * kKmhToMs;
    return 0;
}

int RaceFinishRace(lua_State*) {
    if (gRaceState == 2 || gPlayerCar < 0 || gPlayerCar >= RaceCarCount()) return 0;
    gCars[gPlayerCar].body.carFlags |= kCarFlagFinished;
    gCars[gPlayerCar].FinishState = 1;
    return 0;
}

int RaceWaypointsNum(lua_State* L) {
    int32_t count = 0;
    if (OneNumber(L)) {
        const float i = ScriptToFloat(L, 2);
        // Range-checked as a float, because casting NaN or a huge number to int is undefined. 2.7
        // then truncates to car 2.
        if (i >= 0.0f && i < static_cast<float>(RaceCarCount())) {
            // The route the car drives now: the player's start route or one a script gave it later.
            const int32_t route = AiRoadModuleOf(gCars[static_cast<int32_t>(i)]).WaypointRouteIndex;
            if (route >= 0 && route < gWaypointRoutes.routeCount && gWaypointRoutes.routes)
                count = gWaypointRoutes.routes[route].pointCount;
        }
    }
    // A bad argument, a car out of range and a car without a valid route give 0, not nil.
    ScriptPushInteger(L, count);
    return 1;
}

int RaceStartTraffic(lua_State* L) {
    if (OneNumber(L)) gTrafficStartTime = gRaceStartTime + ScriptToFloat(L, 2);
    return 0;
}

int RaceSetStopTime(lua_State* L) {
    if (!OneNumeric(L)) return 0;
    gRaceInfo.StopTime = ScriptToFloat(L, 2);
    // The first and last waypoint keep their models: of five, indexes 1 to 3 change. Below three
    // there is nothing in between.
    if (gWaypoints && gWaypointCount >= 3)
        for (int32_t i = 1; i < gWaypointCount - 1; ++i)
            gWaypoints[i].markerModel =
                static_cast<int16_t>(gWaypointModels[gRaceInfo.StopTime > 0.0f ? kWaypointModelStop : kWaypointModelPlain]);
    return 0;
}

int RaceSetPlayerControlEnabled(lua_State* L) {
    if (OneBool(L)) gRaceInfo.PlayerControlEnabled = lua_toboolean(L, 2) ? 1 : 0;
    return 0;
}

int RaceSetDestroyDamageFactor(lua_State* L) {
    if (OneNumeric(L)) gRaceInfo.DestroyDamageFactor = ScriptToFloat(L, 2);
    return 0;
}

int RaceShowMirror(lua_State* L) {
    if (OneBool(L)) RaceSink::ShowMirror(lua_toboolean(L, 2) != 0);
    return 0;
}

// ---- Cars ----

AutoStruct* MethodCar(lua_State* L);

int CarIndex(lua_State* L) {
    ScriptPushInteger(L, CarIndexOf(MethodCar(L)));
    return 1;
}

int CarIsPlayer(lua_State* L) {
    lua_pushboolean(L, !(MethodCar(L)->body.carFlags & kCarFlagAiDriven));
    return 1;
}

int CarName(lua_State* L) {
    const int32_t i = CarIndexOf(MethodCar(L));
    // One byte longer than the field and zeroed, so a name that fills the whole field still ends
    // in a null. A car outside the grid gives an empty string.
    char name[sizeof gRaceInfo.Grid[0].DriverName + 1] = {};
    if (i >= 0 && i < kRaceMaxCars) std::memcpy(name, gRaceInfo.Grid[i].DriverName, sizeof gRaceInfo.Grid[i].DriverName);
    lua_pushstring(L, name);
    return 1;
}

int CarSetBack(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    float delay = OneNumeric(L) ? ScriptToFloat(L, 2) : 2.0f;
    // The negated test catches NaN along with zero and negative delays, so the timer starts above
    // zero in each case.
    if (!(delay >= 0.001f)) delay = 0.001f;
    car->setBackTimer = delay;
    // Back to the last place the car stood upright and steady (at the latest its start).
    car->setBackPosition = car->respawnPosition;
    // The car counts as done with its race until then: the stuck rule leaves it alone.
    car->FinishState = 1;
    return 0;
}

int CarSetKiModule(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    if (Args(L) < 2) return 0;
    const char* mode = lua_tostring(L, 2);
    if (!mode) return 0;
    const bool hasValue = Args(L) >= 3 && lua_isnumber(L, 3);
    const float value = hasValue ? ScriptToFloat(L, 3) : 0.0f;
    AiRoadModule& m = AiRoadModuleOf(*car);
    m.NoUTurn = 0;
    if (strcasecmp(mode, "Cruising") == 0) {
        SelectAiModuleCruising(car);
    } else if (strcasecmp(mode, "Idle") == 0) {
        car->aiMode = 7;
    } else if (strcasecmp(mode, "Waypoint") == 0 || strcasecmp(mode, "WaypointCruise") == 0) {
        SelectAiModuleWaypoint(car, strcasecmp(mode, "WaypointCruise") == 0, hasValue ? value : 0.0f);
    } else if (strcasecmp(mode, "WaypointStopTime") == 0) {
        // Works on a running waypoint module only. The target advances even when no new stop time
        // is given.
        if (m.ModuleActive && m.ModuleKind == kAiModuleWaypoint) {
            if (hasValue) m.WaypointStopTime = value;
            AdvanceWaypointTarget(car);
        }
    } else if (strcasecmp(mode, "MaxSpeed") == 0) {
        const float v = value * kKmhToMs;
        // 1000 m/s is the ceiling and also the fallback for a missing, zero or negative value; 90
        // km/h gives 25 m/s.
        m.ModuleMaxSpeed = !hasValue || !(v > 0.0f) || v > 1000.0f ? 1000.0f : v;
    } else if (strcasecmp(mode, "Visibility") == 0) {
        // The || binds tighter than the ?:, so a missing third argument means on. By Lua's rules
        // the number 0 also counts as true.
        car->active = Args(L) < 3 || lua_toboolean(L, 3) ? 1 : 0;
    } else if (strcasecmp(mode, "AllowBypassRoads") == 0) {
        m.AllowBypass = Args(L) < 3 || lua_toboolean(L, 3) ? 1 : 0;
    } else if (strcasecmp(mode, "GegPerf") == 0) {
        // A percentage held between 40 and 100: 85 gives 0.85, 20 gives 0.4 and 150 gives 1.
        if (hasValue) car->PerfFactor = std::clamp(value * 0.01f, 0.4f, 1.0f);
    } else if (strcasecmp(mode, "Hunt") == 0) {
        // The Idle mode is set first, so a call without a target car, or with one that is refused,
        // leaves the car idle.
        car->aiMode = 7;
        if (hasValue) {
            const float distance = Args(L) >= 4 && lua_isnumber(L, 4) ? ScriptToFloat(L, 4) : 10.0f;
            SelectAiModuleHunt(car, ToInt32Saturated(value), distance);  // out of range: refused there
        }
    }
    return 0;
}

// The obstacles of this step as the dynamic racing lines of the road-network drivers see them.
const bool kDynObstacleSourceSet = [] {
    // The lambdas capture nothing and read the registry when they are called, so they can be set
    // before any list exists.
    gDynObstacleSource.count = [] { return ObstacleGrid::Count(); };
    gDynObstacleSource.at = [](int32_t i) { return ObstacleGrid::ObjectOfId(ObstacleGrid::IdAt(i)); };
    // Goes by the trailer's place in the pool, so it also answers for a trailer that is not in
    // this step's list.
    gDynObstacleSource.trailer = [](int32_t t) {
        return t >= 0 ? ObstacleGrid::ObjectOfId((kObstacleIdTrailer << kObstacleIdKindShift) + t) : nullptr;
    };
    return true;
}();

int CarSetSpeedMarker(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    // A boolean switches the marker and keeps the last speed; a number sets the speed and switches
    // the marker on.
    if (OneBool(L)) {
        car->speedMarkerFlag = lua_toboolean(L, 2) ? 1 : 0;
    } else if (OneNumeric(L)) {
        const float kmh = ScriptToFloat(L, 2);
        car->speedMarkerSpeed = gSpeedUnitMph ? kmh * 0.6214268f : kmh;
        car->speedMarkerFlag = 1;
    }
    return 0;
}

int CarSetSiren(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    // Unlike the marker setter, this raises a Lua error on wrong arguments. The false returned
    // below means no working siren, not a wrong call.
    if (Args(L) != 3 || lua_type(L, 2) != LUA_TBOOLEAN || lua_type(L, 3) != LUA_TBOOLEAN)
        luaL_error(L, "2 booleans expected as parameters!");
    // No siren: none fitted, or damage has wound it down.
    if (!car->hasLightParts || !(car->lightPhase > 0.0f)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool siren = lua_toboolean(L, 2), lights = lua_toboolean(L, 3);
    car->sirenOn = siren || lights ? 1 : 0;
    // State 1 is the siren, with or without lights, and 2 is the lights alone: the arguments
    // false, true give sirenOn 1 with state 2.
    car->sirenState = siren ? 1 : (lights ? 2 : 0);
    lua_pushboolean(L, 1);
    return 1;
}

int CarExplode(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    float delay = Args(L) >= 2 ? ScriptToFloat(L, 2) : 0.0f;
    if (!std::isfinite(delay)) delay = 0.0f;  // a countdown that never runs out would never blow up
    StartCarDestruction(car, delay);
    return 0;
}

int CarBelowIndex(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    // The first match in index order wins, so with several matching cars the lowest index is
    // returned.
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        const AutoStruct& other = gCars[i];
        if (&other == car || !other.active) continue;
        const Vec3 d = car->body.worldPosition - other.body.worldPosition;
        const Mat3& m = other.body.orientation;
        // The dot products with the three columns turn the offset into the other car's own axes,
        // so the box test holds however that car is turned.
        const float x = Dot(d, Mat3Column(m, 0)), y = Dot(d, Mat3Column(m, 1)), z = Dot(d, Mat3Column(m, 2));
        // The other car's own box, in the same units as the positions.
        const float* box = other.obstacleBounds;
        const Vec3 lo{box[0], box[1], box[2]}, hi{box[3], box[4], box[5]};
        // x and z get 3 units of margin on both sides. y is measured from the box's low bound
        // alone: with lo.y at -8 it must lie between -18 and -5.
        if (x >= lo.x - 3 && x <= hi.x + 3 && z >= lo.z - 3 && z <= hi.z + 3 && y >= lo.y - 10 && y <= lo.y + 3) {
            ScriptPushInteger(L, i);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int CarSetDirt(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    if (!OneBool(L)) luaL_error(L, "AutoStruct_SetDirt(): 1 boolean expected as parameters!");
    car->dirtDirection = lua_toboolean(L, 2) ? 1 : -1;
    return 0;
}

int CarRepair(lua_State* L) {
    RepairCar(MethodCar(L));
    return 0;
}

int CarGetDistanceTo(lua_State* L) {
    AutoStruct* car = MethodCar(L);
    AutoStruct* other = static_cast<AutoStruct*>(CheckLuaObject(L, 2, gCarMembers));
    // A gap of 250 position units is returned as 25.
    ScriptPushFloat(L, Length(car->body.worldPosition - other->body.worldPosition) * 0.1f);
    return 1;
}

// ---- trains and rail objects ----

TrainBody* MethodTrain(lua_State* L);
AniXBody* MethodHeli(lua_State* L);

int TrainIndex(lua_State* L) {
    ScriptPushInteger(L, TrainNumberOf(MethodTrain(L)));
    return 1;
}

// SetSpeed(kmh, acceleration) takes exactly two numbers.
bool TwoNumbers(lua_State* L) {
    return Args(L) == 3 && lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER;
}

int TrainSetSpeed(lua_State* L) {
    TrainBody* train = MethodTrain(L);
    if (TwoNumbers(L)) SetTrainSpeed(*train, ScriptToFloat(L, 2), ScriptToFloat(L, 3));
    return 0;
}

int HeliIndex(lua_State* L) {
    // The distance from the start of the pool is the index, which works because the objects in
    // Helis lie over elements of gAniXBodies. It equals the object's key in Helis.
    ScriptPushInteger(L, static_cast<int32_t>(MethodHeli(L) - gAniXBodies));
    return 1;
}

int HeliSetSpeed(lua_State* L) {
    AniXBody* heli = MethodHeli(L);
    if (TwoNumbers(L)) SetAniXSpeed(*heli, ScriptToFloat(L, 2), ScriptToFloat(L, 3));
    return 0;
}

int HeliSetVisible(lua_State* L) {
    AniXBody* heli = MethodHeli(L);
    if (OneBool(L)) SetAniXVisible(*heli, lua_toboolean(L, 2) != 0);
    return 0;
}

// ---- PlayerStats ----

// The flag belongs to the player's profile, so a mission's choice lasts into later races and saves;
// without a profile (no front end) there is nothing to keep it in and it reads false.
int StatsSetRedHerringFlag(lua_State* L) {
    // A library function called with a dot, so the flag is argument 1 with no object before it.
    // Anything but a single true, a colon call included, stores 0.
    const int32_t flag = Args(L) == 1 && lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1) ? 1 : 0;
    if (ProfileData* profile = gStatsProfile) profile->playerStats[kStatRedHerringFlag] = flag;
    return 0;
}

int StatsGetRedHerringFlag(lua_State* L) {
    const ProfileData* profile = gStatsProfile;
    lua_pushboolean(L, profile && profile->playerStats[kStatRedHerringFlag] != 0);
    return 1;
}

const luaL_Reg kPlayerStats[] = {
    {"SetRedHerringFlag", StatsSetRedHerringFlag},
    {"GetRedHerringFlag", StatsGetRedHerringFlag},
    {nullptr, nullptr},
};

}  // namespace

// The order of the member rows is free, since preparation sorts them in place; for the same reason
// the table cannot be const. Goal values are reached as single array elements: MaxDamage lies 2 x
// 4 = 8 bytes into GoalLimit, which is GoalLimit[2]. Scripts may write TankBooms and RampsDone,
// both in GoalValue, while the other fields are read-only.
LuaMemberRow gRaceInfoMembers[] = {
    {"RaceInfo", static_cast<int32_t>(sizeof(RaceInfo)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Mission", static_cast<int32_t>(offsetof(RaceInfo, Mission)), kLuaBool, nullptr, nullptr, 0, 0},
    {"MissionID", static_cast<int32_t>(offsetof(RaceInfo, MissionID)), kLuaInt32, nullptr, nullptr, 0, 0},
    {"TotalLaps", static_cast<int32_t>(offsetof(RaceInfo, TotalLaps)), kLuaInt32, nullptr, nullptr, 0, 0},
    {"LeadPos", static_cast<int32_t>(offsetof(RaceInfo, GoalLimit)), kLuaInt32, nullptr, nullptr, 0, 0},
    {"MaxDamage", static_cast<int32_t>(offsetof(RaceInfo, GoalLimit) + 2 * sizeof(int32_t)), kLuaInt32, nullptr, nullptr, 0, 0},
    {"MaxDamageCaused", static_cast<int32_t>(offsetof(RaceInfo, GoalLimit) + 15 * sizeof(int32_t)), kLuaInt32, nullptr, nullptr, 0, 0},
    {"NumRamps", static_cast<int32_t>(offsetof(RaceInfo, NumRamps)), kLuaInt32, nullptr, nullptr, 0, 0},
    {"TankBooms", static_cast<int32_t>(offsetof(RaceInfo, GoalValue) + 14 * sizeof(int32_t)), kLuaInt32, nullptr, nullptr, 0, 1},
    {"RampsDone", static_cast<int32_t>(offsetof(RaceInfo, GoalValue) + 13 * sizeof(int32_t)), kLuaInt32, nullptr, nullptr, 0, 1},
    {"SetCountdown", 0, kLuaMethod, RaceSetCountdown, nullptr, 0, 0},
    {"SetEngineExit", 0, kLuaMethod, RaceSetEngineExit, nullptr, 0, 0},
    {"ExitDemo", 0, kLuaMethod, RaceExitDemo, nullptr, 0, 0},
    {"SetObjective", 0, kLuaMethod, RaceSetObjective, nullptr, 0, 0},
    {"SetObjectiveTemp", 0, kLuaMethod, RaceSetObjectiveTemp, nullptr, 0, 0},
    {"SetObjectiveResult", 0, kLuaMethod, RaceSetObjectiveResult, nullptr, 0, 0},
    {"SetOppMaxSpeed", 0, kLuaMethod, RaceSetOppMaxSpeed, nullptr, 0, 0},
    {"FinishRace", 0, kLuaMethod, RaceFinishRace, nullptr, 0, 0},
    {"WaypointsNum", 0, kLuaMethod, RaceWaypointsNum, nullptr, 0, 0},
    {"StartTraffic", 0, kLuaMethod, RaceStartTraffic, nullptr, 0, 0},
    {"SetStopTime", 0, kLuaMethod, RaceSetStopTime, nullptr, 0, 0},
    {"SetPlayerControlEnabled", 0, kLuaMethod, RaceSetPlayerControlEnabled, nullptr, 0, 0},
    {"SetDestroyDamageFactor", 0, kLuaMethod, RaceSetDestroyDamageFactor, nullptr, 0, 0},
    {"ShowMirror", 0, kLuaMethod, RaceShowMirror, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// The car record is not a plain struct: the field offsets are measured on a car of the pool when the
// table is first registered (rows with offset -1 until then).
LuaMemberRow gCarMembers[] = {
    {"Car", static_cast<int32_t>(sizeof(AutoStruct)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"RespawnAltMode", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"NoRespawnHere", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"IgnoreBlocking", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"NoChase2Camera", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"NoChaseForTrucks", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"NoWaterCheck", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"NoWheelDetach", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"IsInCarPark", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"HallEffect", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"NitroAllowed", -1, kLuaBool, nullptr, nullptr, 0, 1},
    {"Position", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"Lap", -1, kLuaInt32, nullptr, nullptr, 0, 0},
    {"Damage", -1, kLuaFloat, nullptr, nullptr, 0, 0},
    {"Index", 0, kLuaMethod, CarIndex, nullptr, 0, 0},
    {"IsPlayer", 0, kLuaMethod, CarIsPlayer, nullptr, 0, 0},
    {"Name", 0, kLuaMethod, CarName, nullptr, 0, 0},
    {"SetBack", 0, kLuaMethod, CarSetBack, nullptr, 0, 0},
    {"SetKiModule", 0, kLuaMethod, CarSetKiModule, nullptr, 0, 0},
    {"SetSpeedMarker", 0, kLuaMethod, CarSetSpeedMarker, nullptr, 0, 0},
    {"SetSiren", 0, kLuaMethod, CarSetSiren, nullptr, 0, 0},
    {"Explode", 0, kLuaMethod, CarExplode, nullptr, 0, 0},
    {"BelowIndex", 0, kLuaMethod, CarBelowIndex, nullptr, 0, 0},
    {"SetDirt", 0, kLuaMethod, CarSetDirt, nullptr, 0, 0},
    {"Repair", 0, kLuaMethod, CarRepair, nullptr, 0, 0},
    {"GetDistanceTo", 0, kLuaMethod, CarGetDistanceTo, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// Holds methods only, so scripts cannot reach the record's fields. The object stands for the first
// car of a train.
LuaMemberRow gTrainMembers[] = {
    {"Train", static_cast<int32_t>(sizeof(TrainBody)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Index", 0, kLuaMethod, TrainIndex, nullptr, 0, 0},
    {"SetSpeed", 0, kLuaMethod, TrainSetSpeed, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

LuaMemberRow gHeliMembers[] = {
    {"Heli", static_cast<int32_t>(sizeof(AniXBody)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Index", 0, kLuaMethod, HeliIndex, nullptr, 0, 0},
    {"SetSpeed", 0, kLuaMethod, HeliSetSpeed, nullptr, 0, 0},
    {"SetVisible", 0, kLuaMethod, HeliSetVisible, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

namespace {

// Declared before the methods and defined after the tables, because these functions need the
// tables' addresses while the tables need the methods. A wrong object raises a Lua error, so
// callers go on without a test.
TrainBody* MethodTrain(lua_State* L) { return static_cast<TrainBody*>(CheckLuaObject(L, 1, gTrainMembers)); }
AniXBody* MethodHeli(lua_State* L) { return static_cast<AniXBody*>(CheckLuaObject(L, 1, gHeliMembers)); }

AutoStruct* MethodCar(lua_State* L) { return static_cast<AutoStruct*>(CheckLuaObject(L, 1, gCarMembers)); }

// Must run before gCarMembers is first pushed: preparation wants each field inside the record, and
// an offset of -1 is not. Rows are matched by name, so their order does not matter. One car is
// enough, because the layout is the same for each.
void MeasureCarMembers() {
    const AutoStruct& c = gCars[0];
    auto at = [&](const void* field) {
        return static_cast<int32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&c));
    };
    for (LuaMemberRow* row = gCarMembers + 1; row->name; ++row) {
        if (row->kind == kLuaMethod) continue;
        const char* n = row->name;
        const void* f = nullptr;
        if (!std::strcmp(n, "RespawnAltMode")) f = &c.RespawnAltMode;
        else if (!std::strcmp(n, "NoRespawnHere")) f = &c.NoRespawnHere;
        else if (!std::strcmp(n, "IgnoreBlocking")) f = &c.IgnoreBlocking;
        else if (!std::strcmp(n, "NoChase2Camera")) f = &c.NoChase2Camera;
        else if (!std::strcmp(n, "NoChaseForTrucks")) f = &c.NoChaseForTrucks;
        else if (!std::strcmp(n, "NoWaterCheck")) f = &c.NoWaterCheck;
        else if (!std::strcmp(n, "NoWheelDetach")) f = &c.NoWheelDetach;
        else if (!std::strcmp(n, "IsInCarPark")) f = &c.IsInCarPark;
        else if (!std::strcmp(n, "HallEffect")) f = &c.HallEffect;
        else if (!std::strcmp(n, "NitroAllowed")) f = &c.NitroAllowed;
        else if (!std::strcmp(n, "Position")) f = &c.Position;
        else if (!std::strcmp(n, "Lap")) f = &c.Lap;
        else if (!std::strcmp(n, "Damage")) f = &c.Damage;
        // A data row with no branch above keeps its -1, so a new field needs both a row and a
        // branch.
        if (f) row->offset = at(f);
    }
}

// Sets the global to the value on top and pops it, without metamethods: registration runs outside a
// protected call.
void SetGlobalRaw(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    // The stack goes from value, name to name, value, the order lua_rawset wants; it then pops
    // both.
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

}  // namespace

// Fills the globals of the level script. The objects point at the live records, so later changes
// show without registering again, and the pools must outlive the Lua values. Each table built here
// leaves the stack as it found it.
void RegisterScenarioObjects() {
    lua_State* L = gLevelScript.L;
    if (!L) return;
    // Once per program run: the offsets stay good for later Lua states, which use the same table.
    static bool measured = false;
    if (!measured) {
        MeasureCarMembers();
        measured = true;
    }
    SyncCarRaceValues();
    // On failure nothing is pushed, so the global may be set only after a success; otherwise the
    // pop would take some other value.
    if (PushLuaObject(gRaceInfoMembers, L, &gRaceInfo)) SetGlobalRaw(L, "RaceInfos");
    else LogError("script", "the race record's script table does not prepare");
    lua_newtable(L);
    // Keys start at 0, so ipairs, which starts at 1, skips the first car. A push that fails leaves
    // the new table on top and a gap at that key.
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (PushLuaObject(gCarMembers, L, &gCars[i])) lua_rawseti(L, -2, i);
    SetGlobalRaw(L, "Cars");
    RegisterTrafficCarTable(L);
    // Trains are numbered over their first cars only.
    lua_newtable(L);
    // A train without a first car is skipped, which leaves a gap rather than moving the later
    // numbers down.
    for (int32_t i = 0, n = TrainCount(); i < n; ++i)
        if (TrainBody* first = TrainFirstCar(i); first && PushLuaObject(gTrainMembers, L, first)) lua_rawseti(L, -2, i);
    SetGlobalRaw(L, "Trains");
    lua_newtable(L);
    for (int32_t i = 0; i < gNumAniXBodies && i < kMaxAniXBodies; ++i)
        if (PushLuaObject(gHeliMembers, L, &gAniXBodies[i])) lua_rawseti(L, -2, i);
    SetGlobalRaw(L, "Helis");
    lua_newtable(L);
    // After the two pushes the library table lies at -3, below the name and the function.
    for (const luaL_Reg* f = kPlayerStats; f->name; ++f) {
        lua_pushstring(L, f->name);
        lua_pushcfunction(L, f->func);
        lua_rawset(L, -3);
    }
    SetGlobalRaw(L, "PlayerStats");
    RegisterCareerTable(L, gCareer);
}
