// The level script's side of the race events (race/RaceScriptEvents.h): the hooks set here at program start
// call the script's global functions, and the cars' trigger hits are tested each step. Every program that
// links the engine links this file (Engine/CMakeLists.txt names mirvalo_script_event_hand_offs).
#include "script/LevelScriptEvents.h"

#include <algorithm>

#include "cars/AutoStruct.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "race/RaceScriptEvents.h"
#include "script/LevelScript.h"
#include "script/ScriptStep.h"
#include "script/ScriptCall.h"

extern "C" void mirvalo_script_event_hand_offs() {}

namespace {

constexpr int32_t kCarTriggerHits = 8;
constexpr uint32_t kClassPlayerCar = 0x20000000u;  // a car without the computer flag
constexpr uint32_t kClassAiCar = 0x10000000u;

struct CarTriggerHits {
    TriggerState list[kCarTriggerHits];
    int32_t count;
};
CarTriggerHits gCarTriggerHits[kRaceMaxCars];

}  // namespace

void CallScriptFunction(lua_State* L, const char* name) { CallScriptEvent(L, name, {}, true); }

void ClearScriptCarTriggerHits() {
    for (CarTriggerHits& h : gCarTriggerHits) h = CarTriggerHits{};
}

void TestCarTriggers(AutoStruct* car) {
    const int32_t index = car ? CarIndexOf(car) : -1;
    if (index < 0 || index >= kRaceMaxCars || !gLevelScript.L) return;
    CarTriggerHits& hits = gCarTriggerHits[index];
    const CarPhysic& body = car->body;
    const uint32_t mask = (body.carFlags & kCarFlagAiDriven) ? kClassAiCar : kClassPlayerCar;
    const Vec3 from = body.previousWorldPosition, to = body.worldPosition;
    hits.count = gLevelScript.FindTriggersOnSegment(from, to, mask, hits.list, hits.count, kCarTriggerHits);
    if (hits.count <= 0) return;
    // The unit direction of travel; a step too short to have one sends its difference as it stands.
    Vec3 direction = to - from;
    const float length = Length(direction);
    if (length > 1e-6f) direction = direction * (1.0f / length);
    // The events may run script that changes the list (a trigger switched off), so a copy is fired.
    TriggerState fired[kCarTriggerHits];
    const int32_t n = std::min(hits.count, kCarTriggerHits);
    std::copy(hits.list, hits.list + n, fired);
    for (int32_t i = 0; i < n; ++i)
        gLevelScript.FireTriggerEvent(fired[i].trigger, fired[i].state, "Cars", index, direction);
}

namespace {

bool CallLevelScriptEvent(const char* name, const ScriptArg* args, int32_t count) {
    return CallScriptEvent(gLevelScript.L, name, args, count);
}

struct SetScriptEventHooks {
    SetScriptEventHooks() {
        gScriptEventHooks.callEvent = CallLevelScriptEvent;
        gScriptEventHooks.clearCarTriggerHits = ClearScriptCarTriggerHits;
        gScriptEventHooks.cancelHandlerPending = [] { return gLevelScript.cancelHandlerPending != 0; };
        gScriptEventHooks.stuntCameraTimer = [] { return gStuntCameraTimer; };
        gScriptEventHooks.freshState = [] {
            gLevelScript.Clear(false);
            gLevelScript.OpenState();
        };
    }
} gSetScriptEventHooks;

}  // namespace
