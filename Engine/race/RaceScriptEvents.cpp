/*
 * Turns race events into calls of named script functions through one table of hooks. Each event
 * function packs its cars, numbers or text into a short argument list for Call, which forwards it
 * at once; nothing is queued here. Every hook is tested before use, so an unset one is simply
 * passed over.
 */
#include "race/RaceScriptEvents.h"

#include <initializer_list>

#include "cars/AutoStruct.h"

ScriptEventHooks gScriptEventHooks;

namespace {

ScriptArg CarArg(const AutoStruct* car) { return ScriptArg::Car(CarIndexOf(car)); }
// Numbers travel as float, exact for whole values up to 16777216; larger ones may be rounded.
ScriptArg IntArg(int32_t value) { return ScriptArg::Number(static_cast<float>(value)); }

// The argument array lives only for the duration of the call and a text argument is a bare
// pointer, so a hook that keeps either must copy it.
bool Call(const char* name, std::initializer_list<ScriptArg> args = {}) {
    return gScriptEventHooks.callEvent &&
           gScriptEventHooks.callEvent(name, args.begin(), static_cast<int32_t>(args.size()));
}

}  // namespace

void CallScriptOnWrecked() { Call("OnWrecked"); }

bool CallScriptOnFailure(const char* reason) {
    return Call("OnFailure", {ScriptArg::Text(reason)});
}

void CallScriptOnStateChanged(int32_t state, int32_t reason) {
    Call("OnStateChanged", {IntArg(state), IntArg(reason)});
}

void CallScriptOnRaceFinished(const AutoStruct* car) { Call("OnRaceFinished", {CarArg(car)}); }

void CallScriptOnLapDone(const AutoStruct* car, int32_t lap) {
    Call("OnLapDone", {CarArg(car), IntArg(lap)});
}

void CallScriptOnWaypointDone(const AutoStruct* car, int32_t waypoint) {
    Call("OnWaypointDone", {CarArg(car), IntArg(waypoint)});
}

void CallScriptOnLocation(const AutoStruct* car, int32_t id) {
    Call("OnLocation", {CarArg(car), IntArg(id)});
}

void CallScriptOnChangePoint(const AutoStruct* car, int32_t id) {
    Call("OnChangePoint", {CarArg(car), IntArg(id)});
}

void CallScriptOnCollectable(const AutoStruct* car, int32_t number, int32_t collected) {
    Call("OnCollectable", {CarArg(car), IntArg(number), IntArg(collected)});
}

void CallScriptOnHitCountCollision(const AutoStruct* car, const AutoStruct* other, int32_t count) {
    Call("OnHitCountCollision", {CarArg(car), CarArg(other), IntArg(count)});
}

void ClearCarTriggerHits() {
    if (gScriptEventHooks.clearCarTriggerHits) gScriptEventHooks.clearCarTriggerHits();
}

void StartFreshLevelScript() {
    if (gScriptEventHooks.freshState) gScriptEventHooks.freshState();
}

// A set hook's value passes through unchanged, so test for below 0, not for exactly -1.
float LevelScriptStuntCameraTimer() { return gScriptEventHooks.stuntCameraTimer ? gScriptEventHooks.stuntCameraTimer() : -1.0f; }

bool LevelScriptCancelPending() { return gScriptEventHooks.cancelHandlerPending && gScriptEventHooks.cancelHandlerPending(); }
