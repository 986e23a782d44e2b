/*
 * Passes race happenings on to named functions of the level script and matches each car's movement
 * against the script's triggers. The senders wrap their arguments as script values, a car by its
 * index, and leave the call to CallScriptEvent. TestCarTriggers keeps a hit list per car index
 * between calls, so ClearCarTriggerHits has to run before another race reuses those indices.
 */
#include "race/ScriptEvents.h"

#include <algorithm>

#include "cars/AutoStruct.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "script/LevelScript.h"
#include "script/ScriptCall.h"

namespace {

ScriptArg CarArg(const AutoStruct* car) { return ScriptArg::Car(CarIndexOf(car)); }
// Numbers reach the script as floats, so integers are exact only up to 16777216.
ScriptArg IntArg(int32_t value) { return ScriptArg::Number(static_cast<float>(value)); }

constexpr int32_t kCarTriggerHits = 8;
constexpr uint32_t kClassPlayerCar = 0x20000000u;  // a car without the computer flag
constexpr uint32_t kClassAiCar = 0x10000000u;

// The first count entries of list are the valid ones.
struct CarTriggerHits {
    TriggerState list[kCarTriggerHits];
    int32_t count;
};
CarTriggerHits gCarTriggerHits[kRaceMaxCars];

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

void ClearCarTriggerHits() {
    for (CarTriggerHits& h : gCarTriggerHits) h = CarTriggerHits{};
}

void TestCarTriggers(AutoStruct* car) {
    // A null car becomes -1, so the range test below rejects it before the hit table is indexed.
    const int32_t index = car ? CarIndexOf(car) : -1;
    if (index < 0 || index >= kRaceMaxCars || !gLevelScript.L) return;
    CarTriggerHits& hits = gCarTriggerHits[index];
    const CarPhysic& body = car->body;
    const uint32_t mask = (body.carFlags & kCarFlagAiDriven) ? kClassAiCar : kClassPlayerCar;
    const Vec3 from = body.previousWorldPosition, to = body.worldPosition;
    // The list and its count go in as the last step left them and come back updated, which is how
    // held states carry over.
    hits.count = gLevelScript.FindTriggersOnSegment(from, to, mask, hits.list, hits.count, kCarTriggerHits);
    if (hits.count <= 0) return;
    Vec3 direction{0.0f, 0.0f, 0.0f};
    const Vec3 moved = to - from;
    const float length = Length(moved);
    // A car that stood still keeps the zero direction, which avoids dividing by zero. A move of
    // (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
    if (length > 1e-6f) direction = moved * (1.0f / length);
    // The events may run script that changes the list (a trigger switched off), so a copy is fired.
    TriggerState fired[kCarTriggerHits];
    // Bounds the copy to the array's eight entries and fixes the loop's length before any script
    // runs.
    const int32_t n = std::min(hits.count, kCarTriggerHits);
    std::copy(hits.list, hits.list + n, fired);
    for (int32_t i = 0; i < n; ++i)
        gLevelScript.FireTriggerEvent(fired[i].trigger, fired[i].state, "Cars", index, direction);
}
