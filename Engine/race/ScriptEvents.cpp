#include "race/ScriptEvents.h"

#include "cars/AutoStruct.h"
#include "script/LevelScript.h"
#include "script/ScriptCall.h"

namespace {

ScriptArg CarArg(const AutoStruct* car) { return ScriptArg::Car(CarIndexOf(car)); }
ScriptArg IntArg(int32_t value) { return ScriptArg::Number(static_cast<float>(value)); }

}  // namespace

void CallScriptFunction(lua_State* L, const char* name) { CallScriptEvent(L, name); }

bool CallScriptOnFailure(const char* reason) {
    return CallScriptEvent(gLevelScript.L, "OnFailure", {ScriptArg::Text(reason)});
}

void CallScriptOnStateChanged(int32_t state, int32_t reason) {
    CallScriptEvent(gLevelScript.L, "OnStateChanged", {IntArg(state), IntArg(reason)});
}

void CallScriptOnRaceFinished(const AutoStruct* car) { CallScriptEvent(gLevelScript.L, "OnRaceFinished", {CarArg(car)}); }

void CallScriptOnLapDone(const AutoStruct* car, int32_t lap) {
    CallScriptEvent(gLevelScript.L, "OnLapDone", {CarArg(car), IntArg(lap)});
}

void CallScriptOnWaypointDone(const AutoStruct* car, int32_t waypoint) {
    CallScriptEvent(gLevelScript.L, "OnWaypointDone", {CarArg(car), IntArg(waypoint)});
}

void CallScriptOnLocation(const AutoStruct* car, int32_t id) {
    CallScriptEvent(gLevelScript.L, "OnLocation", {CarArg(car), IntArg(id)});
}

void CallScriptOnChangePoint(const AutoStruct* car, int32_t id) {
    CallScriptEvent(gLevelScript.L, "OnChangePoint", {CarArg(car), IntArg(id)});
}

void CallScriptOnCollectable(const AutoStruct* car, int32_t number, int32_t collected) {
    CallScriptEvent(gLevelScript.L, "OnCollectable", {CarArg(car), IntArg(number), IntArg(collected)});
}

void CallScriptOnHitCountCollision(const AutoStruct* car, const AutoStruct* other, int32_t count) {
    CallScriptEvent(gLevelScript.L, "OnHitCountCollision", {CarArg(car), CarArg(other), IntArg(count)});
}
